/*
 * Checks the Core syntax trees by building small ones by hand and comparing their printed text
 * with exact strings. The helpers at the top make constructors, global variables and integer
 * literals; the tests pass these through the mk functions and then through the show functions, so
 * a change in spacing, parentheses or order of the output fails here. Further tests build trees
 * 100000 levels deep to exercise printing and release, and look up the data constructors that
 * belong to a type value. No parser, renamer or checker runs, and the tests share no state.
 */
#include "Haskell/Core.hpp"

#include <gtest/gtest.h>

namespace kovra::haskell {
namespace {

// Gives the constructor one empty field name per argument, so fields and arity agree in length.
// The count is the number of constructors in the whole type, not of arguments: Just has arity 1
// and count 2.
DataConP con(const std::string& module, const std::string& name, int arity, int count) {
    auto c = std::make_shared<CoreDataCon>();
    c->module = module;
    c->occName = name;
    c->arity = arity;
    c->fields.assign(arity, "");
    c->typeConCount = count;
    return c;
}

CoreExpr gv(const std::string& module, const std::string& name) { return mkVar(mkGlobalVar(module, name)); }
CoreExpr lit(long n) { return mkLit(CoreLit::integerLit(n)); }

TEST(Core, VariablesPrintQualifiedGlobalsAndPlainLocals) {
    CoreVarP g = mkGlobalVar("Lists", "myMap");
    CoreVarP op = mkGlobalVar("Theory.Prelude", "|-");
    CoreVarP x = mkLocalVar("x");
    // The second argument marks the variable as invented rather than written by a user; it
    // defaults to false, as x shows.
    CoreVarP ds = mkLocalVar("ds", true);
    EXPECT_EQ(g->printedName(), "Lists.myMap");
    EXPECT_EQ(op->printedName(), "Theory.Prelude.|-");
    EXPECT_EQ(x->printedName(), "x");
    EXPECT_TRUE(x->isLocal());
    EXPECT_FALSE(g->isLocal());
    EXPECT_TRUE(ds->invented);
    EXPECT_FALSE(x->invented);
    EXPECT_TRUE(x->isId);
    EXPECT_EQ(x->varType(), nullptr);  // no checker: no type
    // printedName gives the bare name, while showVar puts parentheses around the whole qualified
    // operator. The name [] is not treated as an operator, so it gets none.
    EXPECT_EQ(showVar(*op), "(Theory.Prelude.|-)");
    CorePrintOptions plain;
    plain.qualified = false;
    plain.marks = true;
    EXPECT_EQ(showVar(*op, plain), "(|-)");
    // The star comes from the marks option and goes only on invented variables.
    EXPECT_EQ(showVar(*ds, plain), "ds*");
    EXPECT_EQ(showVar(*mkGlobalVar("Prelude", "[]")), "Prelude.[]");
    EXPECT_EQ(con("Prelude", "Just", 1, 2)->name(), "Prelude.Just");
}

TEST(Core, LiteralsPrintAndCompare) {
    using K = CoreLit::Kind;
    struct Row {
        CoreLit lit;
        const char* text;
    };
    const Row rows[] = {
        {CoreLit::character(U'a'), "'a'"},
        {CoreLit::character(U'\n'), "'\\n'"},
        {CoreLit::string("a\"b"), "\"a\\\"b\""},
        {CoreLit::integerLit(-7), "-7"},
        {CoreLit::integerLit(mpz_class("123456789012345678901234567890"), K::MachInt64),
         "123456789012345678901234567890"},
        {CoreLit::integerLit(3, K::MachWord), "3"},
        {CoreLit::fractional(mpq_class(3, 6)), "1/2"},  // exact and reduced
        {CoreLit::fractional(mpq_class(-5, 2), K::MachFloat), "-5/2"},
    };
    for (const Row& r : rows) EXPECT_EQ(showLit(r.lit), r.text);
    CoreLit null;
    // This kind carries no value, so setting the kind on a default literal is enough.
    null.kind = K::MachNullAddr;
    EXPECT_EQ(showLit(null), "__NULL");
    CoreLit label;
    label.kind = K::MachLabel;
    label.str = "f";
    EXPECT_EQ(showLit(label), "__label \"f\"");
    EXPECT_STREQ(litKindName(K::LitInteger), "LitInteger");
    EXPECT_STREQ(litKindName(K::MachChar), "MachChar");
    EXPECT_TRUE(equalLit(CoreLit::integerLit(2), CoreLit::integerLit(2)));
    // The kind is part of a literal's identity: the same number 2 as an Integer and as a machine
    // integer is not equal.
    EXPECT_FALSE(equalLit(CoreLit::integerLit(2), CoreLit::integerLit(2, K::MachInt)));
    EXPECT_TRUE(equalLit(CoreLit::fractional(mpq_class(1, 2)), CoreLit::fractional(mpq_class(2, 4))));
}

TEST(Core, EveryExpressionVariantPrints) {
    CoreVarP x = mkLocalVar("x"), y = mkLocalVar("y"), xs = mkLocalVar("xs");
    DataConP cons = con("Prelude", ":", 2, 2), nil = con("Prelude", "[]", 0, 2);
    // applications: a spine, arguments parenthesised; negative literals in argument position
    CoreExpr app = mkApps(gv("Prelude", "+"), {mkApp(gv("T", "f"), mkVar(x)), lit(-1)});
    EXPECT_EQ(showCore(app), "(Prelude.+) (T.f x) (-1)");
    // nested lambdas merge; a lambda as an argument is parenthesised
    CoreExpr lam = mkLams({x, y}, mkVar(x));
    EXPECT_EQ(showCore(lam), "\\x y -> x");
    EXPECT_EQ(showCore(mkApp(gv("T", "g"), lam)), "T.g (\\x y -> x)");
    // let: one group, NonRec or Rec
    EXPECT_EQ(showCore(mkLet(mkNonRec(x, lit(1)), mkVar(x))), "let { x = 1 } in x");
    // mkGroup chooses the kind of the group itself: these two bindings, where x refers to y,
    // become Rec, while the single x = 1 below becomes NonRec.
    EXPECT_EQ(showCore(mkLet(mkGroup({{x, mkVar(y)}, {y, lit(2)}}), mkVar(x))), "let rec { x = y; y = 2 } in x");
    EXPECT_EQ(mkGroup({{x, lit(1)}}).kind, CoreBind::Kind::NonRec);
    // case: DEFAULT, constructor and literal alternatives; the case binder on request
    CoreExpr cs = mkCase(mkVar(xs), mkLocalVar("wild", true), nullptr,
                         {defaultAlt(lit(0)), dataAlt(cons, {x, y}, mkVar(x)), dataAlt(nil, {}, lit(1))});
    EXPECT_EQ(showCore(cs), "case xs of { DEFAULT -> 0; (:) x y -> x; [] -> 1 }");
    CorePrintOptions withBinder;
    withBinder.caseBinders = true;
    EXPECT_EQ(showCore(cs, withBinder), "case xs of wild { DEFAULT -> 0; (:) x y -> x; [] -> 1 }");
    // The case binder and the type may both be null when nothing needs them.
    EXPECT_EQ(showCore(mkCase(lit(1), nullptr, nullptr, {litAlt(CoreLit::integerLit(1), lit(2))})),
              "case 1 of { 1 -> 2 }");
    EXPECT_EQ(showCore(mkCase(lit(1), nullptr, nullptr, {})), "case 1 of {}");
    // casts, ticks, types and coercions, which only Core built by hand contains
    EXPECT_EQ(showCore(mkCast(mkVar(x), "co1")), "cast(x, co1)");
    EXPECT_EQ(showCore(mkTick("scc", mkVar(x))), "tick(scc, x)");
    EXPECT_EQ(showCore(mkApps(gv("GHC.Base", "id"), {mkType(tList(tUnit())), mkCoercion("co2")})),
              "GHC.Base.id @([()]) co(co2)");
    CoreExpr c = mkCast(mkVar(x), "k");
    EXPECT_EQ(c->tag, CoreNode::Tag::Cast);
    // A cast keeps the expression it wraps in body, and it is the same variable object, not a
    // copy.
    EXPECT_EQ(c->body->var, x);
}

TEST(Core, ModulesPrintBindingsThenFixities) {
    CoreModule m;
    m.name = "T";
    CoreVarP f = mkGlobalVar("T", "f"), g = mkGlobalVar("T", "g");
    m.binds.push_back(mkNonRec(f, lit(1)));
    m.binds.push_back(mkRec({{f, mkVar(g)}, {g, mkVar(f)}}));
    m.fixities.push_back(FixityDecl{"+++", Fixity{Assoc::Right, 5}, {}});
    m.fixities.push_back(FixityDecl{"elem", Fixity{Assoc::None, 4}, {}});
    // In a module a Rec group spreads over several lines, while showCoreBind puts the same group
    // on one. Assoc::None prints as infix, and a name such as elem gets no backquotes.
    EXPECT_EQ(showCoreModule(m), "T.f = 1\nrec {\n  T.f = T.g\n  T.g = T.f\n}\ninfixr 5 +++\ninfix 4 elem\n");
    EXPECT_EQ(showCoreBind(m.binds[1]), "rec { T.f = T.g; T.g = T.f }");
}

// Deep Core prints and is freed without recursion along its depth.
TEST(Core, DeepExpressionsPrintAndFree) {
    const int n = 100000;
    DataConP cons = con("Prelude", ":", 2, 2);
    CoreExpr consV = gv("Prelude", ":");
    CoreExpr list = gv("Prelude", "[]");
    for (int i = 0; i < n; ++i) list = mkApps(consV, {lit(1), list});  // deep along the argument
    std::string s = showCore(list);
    // Each cell prints the 15 characters of the counted piece, less one because the outermost cell
    // has no opening parenthesis; then come the final [] and n - 1 closing parentheses. For n = 2
    // that is 30 - 1 + 10 + 1 = 40.
    EXPECT_EQ(s.size(), n * std::string("((Prelude.:) 1 ").size() - 1 + std::string("Prelude.[]").size() + (n - 1));
    CoreExpr chain = lit(0);
    for (int i = 0; i < n; ++i) chain = mkApps(gv("Prelude", "+"), {chain, lit(1)});  // deep along the function
    EXPECT_EQ(showCore(chain).substr(0, 25), "(Prelude.+) ((Prelude.+) ");
    CoreVarP x = mkLocalVar("x");
    CoreExpr nest = mkVar(x);
    for (int i = 0; i < n; ++i) {
        // Rotating through the wrappers makes the depth run through lambda bodies, right sides of
        // lets, case alternatives, ticks and casts in one tree, so a recursive step in any of
        // these would be met about 25000 times.
        switch (i % 4) {
        case 0: nest = mkLam(x, nest); break;
        case 1: nest = mkLet(mkNonRec(x, nest), mkVar(x)); break;
        case 2: nest = mkCase(mkVar(x), nullptr, nullptr, {dataAlt(cons, {x, x}, nest)}); break;
        default: nest = mkTick("t", mkCast(nest, "c")); break;
        }
    }
    // Only a lower bound, since every round adds at least one character; the point is that
    // printing finishes.
    EXPECT_GT(showCore(nest).size(), static_cast<std::size_t>(n));
    // a shared tail survives the release of one of the lists that hold it
    CoreExpr shared = list;
    CoreExpr other = mkApps(consV, {lit(2), shared});
    // Dropping list frees nothing yet, because shared holds the same cells. Dropping chain and
    // nest releases whole deep trees, where nested destructors could exhaust the stack. Dropping
    // other must free its own cell, the one with 2, and stop at the shared tail.
    list = nullptr;
    chain = nullptr;
    nest = nullptr;
    other = nullptr;
    EXPECT_EQ(showCore(shared).substr(0, 16), "(Prelude.:) 1 ((");
}

TEST(Core, ConstructorsOfATypeValue) {
    // Writes each constructor as module.name/arity followed by a space. A missing result becomes
    // "none", which keeps it distinct from an empty list of constructors, which would give an
    // empty string.
    auto names = [](const std::optional<std::vector<DataConRef>>& cs) {
        if (!cs) return std::string("none");
        std::string r;
        for (const DataConRef& c : *cs) r += c.module + "." + c.info.name + "/" + std::to_string(c.info.arity) + " ";
        return r;
    };
    EXPECT_EQ(names(dataConsOfType(tList(tVar(freshTyVar("a"))))), "Prelude.[]/0 Prelude.:/2 ");
    EXPECT_EQ(names(dataConsOfType(tTuple({tUnit(), tUnit()}))), "Prelude.(,)/2 ");
    EXPECT_EQ(names(dataConsOfType(tUnit())), "Prelude.()/0 ");
    auto boolInfo = std::make_shared<TyConInfo>();
    boolInfo->module = "Prelude";
    boolInfo->name = "Bool";
    boolInfo->kind = kStar();
    // The constructors are expected back in the order given here, False before True.
    boolInfo->dataCons = {{"False", 0, {}}, {"True", 0, {}}};
    TyCon boolTc = boolInfo;
    EXPECT_EQ(names(dataConsOfType(tCon(boolTc))), "Prelude.False/0 Prelude.True/0 ");
    // quantifiers, context and synonyms are looked through
    auto strInfo = std::make_shared<TyConInfo>();
    strInfo->module = "Prelude";
    strInfo->name = "Bools";
    strInfo->kind = kStar();
    strInfo->sort = TyConInfo::Sort::Synonym;
    // The synonym stands for a list of Bool, so the lookup must give the constructors of the list,
    // the outermost type after expansion, and not False and True.
    strInfo->synRhs = tList(tCon(boolTc));
    Scheme s = quantifyAll({}, tSyn(strInfo, {}));
    EXPECT_EQ(names(dataConsOfType(s)), "Prelude.[]/0 Prelude.:/2 ");
    // functions, variables and primitive types have none
    EXPECT_EQ(names(dataConsOfType(tFun(tUnit(), tUnit()))), "none");
    EXPECT_EQ(names(dataConsOfType(tVar(freshTyVar("a")))), "none");
    auto intInfo = std::make_shared<TyConInfo>();
    intInfo->module = "Prelude";
    intInfo->name = "Int";
    intInfo->kind = kStar();
    // The Primitive sort sets this type apart from a data type: the expected answer is no result
    // at all rather than an empty list.
    intInfo->sort = TyConInfo::Sort::Primitive;
    EXPECT_EQ(names(dataConsOfType(tCon(intInfo))), "none");
}

}  // namespace
}  // namespace kovra::haskell
