/*
 * Exercises the type representation from construction to unification: printing and parsing,
 * equality, substitution, unification, one-way matching and splitting of function types. Fixture
 * supplies a small world of constructors and turns Haskell type texts into schemes through the
 * real parser, so that expectations can be written as source text. Quantified variables appear as
 * tGen indices, while unification and substitution work on variables with ids. Several tests use
 * very long types or variable runs to show that the operations cope with them.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "Haskell/Parser.hpp"
#include "Haskell/Types.hpp"

using namespace kovra;
using namespace kovra::haskell;

namespace {

// Each call allocates a new TyConInfo, even for a module and name used before. The equality tests
// depend on this: two separate Prelude.Int constructors must still compare equal. The kind is
// derived from the arity, so only constructors whose parameters all have kind * can be built here.
TyCon mkCon(const std::string& module, const std::string& name, int arity,
            std::vector<DataConInfo> cons = {}) {
    auto c = std::make_shared<TyConInfo>();
    c->module = module;
    c->name = name;
    c->arity = arity;
    c->kind = kStarN(arity);
    c->dataCons = std::move(cons);
    return c;
}

// Setting the sort is what lets conv tell a synonym from an ordinary constructor. A right-hand
// side may ignore the parameters, as Const does in the unification test.
TyCon mkSyn(const std::string& module, const std::string& name, int arity, const Ty& rhs) {
    auto c = std::make_shared<TyConInfo>();
    c->module = module;
    c->name = name;
    c->arity = arity;
    c->kind = kStarN(arity);
    c->sort = TyConInfo::Sort::Synonym;
    c->synRhs = rhs;
    return c;
}

// Members are initialised in declaration order, so the constructors must stay above the types and
// the name map built from them.
struct Fixture {
    TyCon intC = mkCon("Prelude", "Int", 0);
    TyCon boolC = mkCon("Prelude", "Bool", 0, {{"False", 0, {}}, {"True", 0, {}}});
    TyCon charC = mkCon("Prelude", "Char", 0);
    TyCon maybeC = mkCon("Prelude", "Maybe", 1, {{"Nothing", 0, {}}, {"Just", 1, {""}}});
    TyCon eitherC = mkCon("Prelude", "Either", 2);
    TyCon ioC = mkCon("Prelude", "IO", 1);
    TyCon infC = mkCon("Theory.Prelude", "Inference", 0);
    // The Char inside String is a second constructor object, not charC. Tests that equate String
    // with [Char] therefore also check comparison by module and name.
    TyCon stringC = mkSyn("Prelude", "String", 0, tList(tCon(mkCon("Prelude", "Char", 0))));
    Ty Int = tCon(intC), Bool = tCon(boolC), Char = tCon(charC), Inf = tCon(infC);
    Ty String = tSyn(stringC, {});

    // Syntax types to types: type variables become quantifiers (in order of first occurrence).
    std::map<std::string, TyCon> cons{{"Int", intC},       {"Bool", boolC}, {"Char", charC},
                                      {"Maybe", maybeC},   {"Either", eitherC}, {"IO", ioC},
                                      {"Inference", infC}, {"String", stringC}};
    // A variable's position is its tGen index. The list is shared by the conversions of one parsed
    // text, so that the context refers to the same quantifiers as the type.
    std::vector<std::string> vars;

    // Recurses over the syntax tree and appends to vars as it meets new variables, so the order of
    // the visits decides the numbering. A kind without a case gives a null type.
    Ty conv(const haskell::Type& t) {
        using K = haskell::Type::Kind;
        switch (t.kind) {
        case K::Var: {
            // For a -> b -> a the three look-ups give the indices 0, 1 and 0.
            auto it = std::find(vars.begin(), vars.end(), t.name.name);
            if (it == vars.end()) {
                vars.push_back(t.name.name);
                return tGen(static_cast<int>(vars.size()) - 1);
            }
            return tGen(static_cast<int>(it - vars.begin()));
        }
        case K::Con: {
            const std::string& n = t.name.name;
            // Built-in names are handled before the look-up, because the map has no entries for
            // them and at() throws on an unknown name.
            if (n == "()") return tUnit();
            if (n == "[]") return tCon(tcList());
            if (n == "->") return tCon(tcArrow());
            // The name of a tuple constructor is its commas in parentheses: (,) has three
            // characters and arity 2. The unit name, also starting with a parenthesis, has already
            // returned above.
            if (n.front() == '(') return tCon(tcTuple(static_cast<int>(n.size()) - 1));
            TyCon c = cons.at(n);
            // No arguments are passed, which fits String, the only synonym in the map. A synonym
            // with parameters would need its arguments gathered in the application case.
            return c->sort == TyConInfo::Sort::Synonym ? tSyn(c, {}) : tCon(c);
        }
        case K::App: {
            // Applications nest to the left: Either with the parts Int and Bool becomes (Either
            // Int) Bool.
            Ty f = conv(*t.fun);
            for (const auto& a : t.parts) f = tAp(f, conv(*a));
            return f;
        }
        case K::Fun: {
            // The last part is the result and those before it are the arguments: parts a, b, c
            // give the arguments a, b and the result c. There must be at least one part, since
            // back() needs a non-empty vector.
            std::vector<Ty> ps;
            for (const auto& p : t.parts) ps.push_back(conv(*p));
            Ty r = ps.back();
            ps.pop_back();
            return tFuns(ps, r);
        }
        case K::List: return tList(conv(*t.parts[0]));
        case K::Tuple: {
            std::vector<Ty> ps;
            for (const auto& p : t.parts) ps.push_back(conv(*p));
            return tTuple(ps);
        }
        default: return nullptr;
        }
    }
    // Parses one text into a scheme. The type is converted before the context, so numbering
    // follows first occurrence in the type: in Monad m => m a -> m (), m is 0 and a is 1.
    Scheme parse(const std::string& text) {
        auto q = parseType("t.hs", text);
        EXPECT_TRUE(q.isOk()) << text << ": " << (q ? "" : q.message());
        // Without the reset, variables of the previous text would keep their indices and shift
        // those of this one.
        vars.clear();
        Scheme s;
        s.type = conv(*q.value().type);
        // Classes are not looked up: each is placed in Prelude, and just the first argument of a
        // constraint is converted.
        for (const auto& a : q.value().context) s.context.push_back(Pred{"Prelude", a.cls.name, conv(*a.args[0])});
        // Copied after the context, which may have added variables that the type does not mention.
        s.names = vars;
        return s;
    }
};

// The static local makes every call return the same variable, created at the first call.
Ty a() {
    static Ty t = tVar(freshTyVar("a"));
    return t;
}

}  // namespace

TEST(Types, PrintsBothFormsAndParsesBack) {
    Fixture f;
    // The table below builds its schemes by hand from these two indices, so printing is tested
    // apart from the parser. The names in each scheme supply the letters.
    Ty g0 = tGen(0), g1 = tGen(1);
    struct Case {
        Scheme s;
        const char* unqualified;
        const char* qualified;
    } cases[] = {
        {Scheme{{"a"}, {Pred{"Prelude", "Num", g0}}, tFun(g0, g0)}, "Num a => a -> a", "Prelude.Num a => a -> a"},
        {Scheme{{"a", "b"}, {}, tFuns({tFun(g0, g1), tList(g0)}, tList(g1))}, "(a -> b) -> [a] -> [b]",
         "(a -> b) -> [a] -> [b]"},
        {Scheme{{}, {}, f.Inf}, "Inference", "Theory.Prelude.Inference"},
        {Scheme{{"a", "b"}, {}, tAps(tCon(f.eitherC), {tAp(tCon(f.maybeC), g0), tFun(g0, g1)})},
         "Either (Maybe a) (a -> b)", "Prelude.Either (Prelude.Maybe a) (a -> b)"},
        {Scheme{{"a"}, {Pred{"Prelude", "Eq", g0}, Pred{"Prelude", "Show", g0}}, tFun(g0, f.String)},
         "(Eq a, Show a) => a -> String", "(Prelude.Eq a, Prelude.Show a) => a -> Prelude.String"},
        {Scheme{{"a"}, {}, tTuple({g0, tUnit(), tList(tList(f.Char))})}, "(a, (), [[Char]])",
         "(a, (), [[Prelude.Char]])"},
        {Scheme{{"m", "a"}, {Pred{"Prelude", "Monad", g0}}, tFun(tAp(g0, g1), tAp(g0, tUnit()))},
         "Monad m => m a -> m ()", "Prelude.Monad m => m a -> m ()"},
        {Scheme{{}, {}, tFun(tFun(f.Int, f.Int), tFun(f.Int, f.Int))}, "(Int -> Int) -> Int -> Int",
         "(Prelude.Int -> Prelude.Int) -> Prelude.Int -> Prelude.Int"},
        {Scheme{{"a"}, {Pred{"Prelude", "Show", tList(g0)}}, tAp(tCon(f.ioC), tUnit())}, "Show [a] => IO ()",
         "Prelude.Show [a] => Prelude.IO ()"},
        {Scheme{{"a"}, {}, tAp(tCon(tcArrow()), g0)}, "(->) a", "(->) a"},
        {Scheme{{"a"}, {}, tAp(tCon(tcTuple(2)), g0)}, "(,) a", "(,) a"},
        {Scheme{{}, {}, tCon(tcList())}, "[]", "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(showScheme(c.s), c.unqualified);
        EXPECT_EQ(showScheme(c.s, Qualify::Qualified), c.qualified);
        // Only the unqualified text is read back, since the fixture's map is keyed by bare names.
        // Comparison is by equalScheme, as parsing builds new type nodes.
        Scheme back = f.parse(c.unqualified);
        EXPECT_TRUE(equalScheme(back, c.s)) << c.unqualified << " came back as " << showScheme(back);
    }
}

TEST(Types, SchemeNamesAvoidFreeVariablesAndFillGaps) {
    TyVar v = freshTyVar("a");
    // The free variable already prints as a, so the quantifier that asks for a moves on to b, and
    // the next one gets c.
    Scheme s{{"a", ""}, {}, tFuns({tGen(0), tVar(v)}, tGen(1))};
    EXPECT_EQ(showScheme(s), "b -> a -> c");
    // A variable created without a name prints as t followed by its id.
    TyVar anon = freshTyVar();
    EXPECT_EQ(showType(tList(tVar(anon))), "[t" + std::to_string(anon.id) + "]");
}

TEST(Types, EqualityUpToRenamingOfBoundVariables) {
    Fixture f;
    EXPECT_TRUE(equalScheme(f.parse("a -> b -> a"), f.parse("x -> y -> x")));
    // The index patterns differ: 0, 1, 0 against 0, 1, 1.
    EXPECT_FALSE(equalScheme(f.parse("a -> b -> a"), f.parse("a -> b -> b")));
    EXPECT_FALSE(equalScheme(f.parse("a -> a"), f.parse("a -> b")));
    EXPECT_TRUE(equalScheme(f.parse("Eq a => a -> Bool"), f.parse("Eq b => b -> Bool")));
    EXPECT_FALSE(equalScheme(f.parse("Eq a => a -> Bool"), f.parse("Show a => a -> Bool")));
    // A constraint is part of the scheme, so dropping it makes the schemes unequal even though the
    // types agree.
    EXPECT_FALSE(equalScheme(f.parse("Eq a => a -> Bool"), f.parse("a -> Bool")));
    // Synonyms are transparent to equality, constructors compare by module and name.
    EXPECT_TRUE(equalScheme(f.parse("String -> Int"), f.parse("[Char] -> Int")));
    EXPECT_TRUE(equalType(tCon(mkCon("Prelude", "Int", 0)), f.Int));
    EXPECT_FALSE(equalType(tCon(mkCon("Other", "Int", 0)), f.Int));
}

TEST(Types, SplitsOffQuantifiersConstraintsAndArguments) {
    Fixture f;
    FunSplit s = splitFunTypes(f.parse("Eq a => a -> Inference"));
    // The constraint counts as an argument next to the ordinary one, giving 2, while args[0] is
    // still the first ordinary argument.
    EXPECT_EQ(s.argumentCount(), 2u);
    EXPECT_EQ(showType(s.result, Qualify::Qualified), "Theory.Prelude.Inference");
    EXPECT_EQ(showType(s.args[0]), "a");
    s = splitFunTypes(f.parse("(a -> b) -> Maybe a -> b"));
    ASSERT_EQ(s.args.size(), 2u);
    EXPECT_EQ(showType(s.args[0]), "a -> b");
    EXPECT_EQ(showType(s.result), "b");
    // A synonym for a function type is looked through; one for the result type is kept.
    TyCon rule = mkSyn("Theory.Rules", "Rule", 0, tFun(f.Int, f.Inf));
    // Bool -> Rule expands to Bool -> Int -> Inference, hence two arguments.
    s = splitFunTypes(monoScheme(tFun(f.Bool, tSyn(rule, {}))));
    EXPECT_EQ(s.args.size(), 2u);
    EXPECT_EQ(showType(s.result, Qualify::Qualified), "Theory.Prelude.Inference");
    // String does not expand to a function, so the split stops there and the synonym's own name
    // survives in the result.
    s = splitFunTypes(monoScheme(tFun(f.Bool, f.String)));
    EXPECT_EQ(showType(s.result, Qualify::Qualified), "Prelude.String");
    // Dropping quantifiers is deterministic: twice gives equal types.
    Scheme p = f.parse("a -> a");
    EXPECT_TRUE(equalType(dropQuantifiers(p).type, dropQuantifiers(p).type));
    // The quantifiers are gone but the text is still a -> a, so the variables put in their place
    // carry the old names.
    EXPECT_TRUE(dropQuantifiers(p).names.empty());
    EXPECT_EQ(showScheme(dropQuantifiers(p)), "a -> a");
}

// Tuple constructors: one per arity up to 62, so that types of tuples share it; a bigger tuple
// gets one of its own, equal to any other of its arity.
TEST(Types, TupleConstructors) {
    // The sizes sit on both sides of the sharing limit: 62 is the last shared arity and 63 the
    // first that is not.
    for (int n : {2, 3, 62, 63, 100}) {
        const TyCon c = tcTuple(n);
        // Arity n takes n - 1 commas, so 3 gives (,,).
        const std::string name = "(" + std::string(n - 1, ',') + ")";
        EXPECT_EQ(c->module + "." + c->name, "Prelude." + name);
        EXPECT_EQ(c->arity, n);
        EXPECT_TRUE(equalKind(c->kind, kStarN(n))) << n;
        ASSERT_EQ(c->dataCons.size(), 1u);
        EXPECT_EQ(c->dataCons[0].name, name);
        EXPECT_EQ(c->dataCons[0].arity, n);
        EXPECT_EQ(c->dataCons[0].fields.size(), static_cast<std::size_t>(n));
        EXPECT_TRUE(sameTyCon(c, tcTuple(n))) << n;
        // Compares the handles, unlike sameTyCon above: up to 62 a second call returns the very
        // same constructor, beyond that a new one.
        EXPECT_EQ(c == tcTuple(n), n <= 62) << n;
    }
    EXPECT_FALSE(sameTyCon(tcTuple(2), tcTuple(3)));
    EXPECT_FALSE(sameTyCon(tcTuple(63), tcTuple(64)));
}

TEST(Types, DataConstructorsReachableFromAType) {
    Fixture f;
    // The head is found through the application, so Maybe Int leads to the data constructors of
    // Maybe.
    TyCon tc = headTyCon(tAp(tCon(f.maybeC), f.Int));
    ASSERT_TRUE(tc);
    ASSERT_EQ(tc->dataCons.size(), 2u);
    EXPECT_EQ(tc->dataCons[1].name, "Just");
    EXPECT_EQ(tc->dataCons[1].arity, 1);
    // The synonym is expanded first, so the head of String is the list constructor.
    EXPECT_EQ(headTyCon(f.String)->name, "[]");
    EXPECT_EQ(headTyCon(tList(f.Int))->dataCons[1].name, ":");
    // A type headed by a variable has no constructor, and the result is null.
    EXPECT_FALSE(headTyCon(a()));
}

TEST(Types, UnificationIsMostGeneral) {
    Fixture f;
    TyVar x = freshTyVar(), y = freshTyVar(), z = freshTyVar();
    Ty X = tVar(x), Y = tVar(y), Z = tVar(z);
    // (x -> [y]) ~ (Int -> [x]) gives x := Int, y := Int.
    auto s = mgu(tFun(X, tList(Y)), tFun(f.Int, tList(X)));
    ASSERT_TRUE(s.isOk()) << s.message();
    // The argument sides give x := Int; then [y] against [x] makes y equal to x, which is already
    // Int.
    EXPECT_EQ(showType(s.value().apply(tTuple({X, Y}))), "(Int, Int)");
    // Variables to variables stay general.
    s = mgu(tFun(X, Y), tFun(Y, Z));
    ASSERT_TRUE(s.isOk());
    // Applying the result to a tuple of all three variables shows their final values side by side;
    // splitApp takes the components out again.
    Ty r = s.value().apply(tTuple({X, Y, Z}));
    auto parts = splitApp(r).second;
    EXPECT_TRUE(equalType(parts[0], parts[1]) && equalType(parts[1], parts[2]));
    // Equality alone would also hold if all three had become one concrete type; the tag shows that
    // they are still a variable.
    EXPECT_EQ(parts[0]->tag, TypeNode::Tag::Var);
    // Higher-kinded: m a ~ Maybe Int.
    TyVar m = freshTyVar();
    s = mgu(tAp(tVar(m), X), tAp(tCon(f.maybeC), f.Int));
    ASSERT_TRUE(s.isOk());
    // Type application is matched part by part, so m is bound to the unapplied constructor and x
    // to Int.
    EXPECT_EQ(showType(s.value().apply(tVar(m))), "Maybe");
    // Through synonyms; the binding keeps the synonym for printing.
    s = mgu(X, f.String);
    ASSERT_TRUE(s.isOk());
    EXPECT_EQ(showType(s.value().apply(tFun(X, X))), "String -> String");
    EXPECT_TRUE(mgu(f.String, tList(f.Char)).isOk());
    // Triangular bindings are resolved transitively.
    Subst t;
    // unify returns an error or nothing, so a false result means success. All three calls extend
    // the same substitution.
    ASSERT_FALSE(unify(t, X, tList(Y)));
    ASSERT_FALSE(unify(t, Y, tList(Z)));
    ASSERT_FALSE(unify(t, Z, f.Int));
    // x leads to [y], y to [z] and z to Int, giving [[Int]].
    EXPECT_EQ(showType(t.apply(X)), "[[Int]]");
}

TEST(Types, VariableChainsStayShort) {
    // A run of fresh variables unified left to right, as the elements of a long list literal are:
    // each younger variable is bound to the oldest directly (binding the left one would make a
    // chain as long as the run).
    std::vector<Ty> vs;
    for (int i = 0; i < 100000; ++i) vs.push_back(tVar(freshTyVar()));
    Subst s;
    // At step i the left variable already resolves to the first one, so the right one is bound
    // straight to that.
    for (std::size_t i = 0; i + 1 < vs.size(); ++i) ASSERT_FALSE(unify(s, vs[i], vs[i + 1]));
    // The first variable is the representative of the whole run and must stay unbound.
    EXPECT_FALSE(s.lookup(vs[0]->var));
    for (std::size_t i = 1; i < vs.size(); ++i) {
        // Looks at the stored binding itself, because apply would give the same answer for a long
        // chain.
        const Ty* b = s.lookup(vs[i]->var);
        ASSERT_TRUE(b);
        ASSERT_EQ((*b)->var.id, vs[0]->var.id) << i;
    }
    // rigid variables are never bound, whichever side they are on
    Ty r = tVar(freshTyVar("r", true)), v = tVar(freshTyVar());
    Subst t;
    // The rigid variable stands on the left, so the binding has to go the other way, from v to r.
    ASSERT_FALSE(unify(t, r, v));
    EXPECT_FALSE(t.lookup(r->var));
    EXPECT_EQ(showType(t.apply(v)), "r");
}

// Checks Subst against std::map as the reference, with ids chosen by hand instead of taken from
// freshTyVar.
TEST(Types, SubstitutionsBindLikeAMap) {
    // Bindings of ids near each other, far apart, below the first one and bound again: every
    // look-up and the count agree with a plain map after each step, on seeded random sequences.
    Fixture f;
    const Ty values[] = {f.Int, f.Bool, tList(f.Char)};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937_64 rng(seed);
        // The start varies with the seed and can be small, in which case the ids below it may
        // become negative.
        const std::int64_t start = static_cast<std::int64_t>(rng() % 1'000'000);
        std::map<std::int64_t, Ty> ref;
        std::vector<std::int64_t> ids;
        Subst s;
        for (int step = 0; step < 400; ++step) {
            std::int64_t id = 0;
            // The five cases cover a dense window of 64 ids, ids up to 2999 below the start, ids
            // up to 99,999 above it, an id bound before, and a steadily rising run.
            switch (rng() % 5) {
            case 0: id = start + static_cast<std::int64_t>(rng() % 64); break;
            case 1: id = start - static_cast<std::int64_t>(rng() % 3000); break;
            case 2: id = start + static_cast<std::int64_t>(rng() % 100'000); break;
            case 3: id = ids.empty() ? start : ids[rng() % ids.size()]; break;
            default: id = start + step; break;
            }
            const Ty& t = values[rng() % 3];
            s.bind(TyVar{id, "", false}, t);
            // Assignment replaces an earlier value without adding an entry, so the size check also
            // requires that binding an id again is not counted twice.
            ref[id] = t;
            ids.push_back(id);
            ASSERT_EQ(s.size(), ref.size()) << seed << " " << step;
            // The neighbours of the new id would reveal a binding stored in the wrong place, and
            // the random earlier id one that was lost.
            for (std::int64_t probe : {id, id - 1, id + 1, ids[rng() % ids.size()]}) {
                const Ty* got = s.lookup(TyVar{probe, "", false});
                auto it = ref.find(probe);
                // Presence is compared first, so that the iterator is dereferenced only when the
                // map has the id.
                ASSERT_EQ(got != nullptr, it != ref.end()) << seed << " " << step << " " << probe;
                if (got) {
                    ASSERT_EQ(*got, it->second) << seed << " " << step << " " << probe;
                }
            }
        }
        // The steps probe just a few ids each; the final sweep covers all of them, including those
        // bound early and not looked at since.
        for (const auto& [id, t] : ref) {
            const Ty* got = s.lookup(TyVar{id, "", false});
            ASSERT_TRUE(got && *got == t) << seed << " " << id;
        }
    }
}

TEST(Types, UnificationFailuresHaveCompilerTexts) {
    Fixture f;
    TyVar x = freshTyVar();
    Ty X = tVar(x);
    // a is the expected type and b the actual one, in the order in which the messages name them.
    // For nested types the text shows the innermost mismatch: [Int] against [Bool] reports Int and
    // Bool.
    struct Case {
        Ty a, b;
        const char* text;
    } cases[] = {
        {f.Int, f.Bool, "Couldn't match expected type `Int' with actual type `Bool'"},
        {X, tList(X), "Occurs check: cannot construct the infinite type: a ~ [a]"},
        {tList(X), X, "Occurs check: cannot construct the infinite type: a ~ [a]"},
        {tList(f.Int), tList(f.Bool), "Couldn't match expected type `Int' with actual type `Bool'"},
        {tFun(f.Int, f.Int), tList(f.Int), "Couldn't match expected type `Int -> Int' with actual type `[Int]'"},
        {tVar(freshTyVar("a", true)), f.Int,
         "Couldn't match type `a' with `Int'\n  `a' is a rigid type variable bound by a type signature"},
    };
    for (const auto& c : cases) {
        // The two occurs-check cases swap their sides but share one text, so the variable is
        // reported first whichever side it was on.
        auto s = mgu(c.a, c.b);
        ASSERT_TRUE(s.isFail());
        EXPECT_EQ(s.message(), c.text);
    }
    // With the outer types.
    Subst s;
    auto e = unify(s, tList(f.Int), tList(f.Bool));
    ASSERT_TRUE(e);
    // Passing the outer types adds the last two lines, which put the inner mismatch back into its
    // context.
    EXPECT_EQ(unifyErrorText(*e, s, tList(f.Int), tList(f.Bool)),
              "Couldn't match expected type `Int' with actual type `Bool'\n"
              "Expected type: [Int]\n  Actual type: [Bool]");
    // A synonym that drops its argument does not trip the occurs check.
    TyCon konst = mkSyn("M", "Const", 1, f.Int);
    // Const x expands to Int, so x occurs only in an argument that disappears and no infinite type
    // arises.
    EXPECT_TRUE(mgu(X, tSyn(konst, {X})).isOk());
    // Such a binding must not lead back to its variable through the synonym's argument, directly
    // or through other bindings: applying the substitution has to end.
    {
        Subst s1;
        ASSERT_FALSE(unify(s1, X, tSyn(konst, {X})));
        EXPECT_EQ(showType(s1.apply(X)), "Int");
        TyVar b = freshTyVar("b");
        Subst s2;
        ASSERT_FALSE(unify(s2, tVar(b), tSyn(konst, {X})));
        // b is bound to Const x, so [b] mentions x on the surface; expanded it is just [Int]. A
        // binding that kept the synonym would send apply from x to b and back to x without end.
        ASSERT_FALSE(unify(s2, X, tList(tVar(b))));
        EXPECT_EQ(showType(s2.apply(X)), "[Int]");
        // The binding of b still shows the synonym, now with x replaced by [Int], while x itself
        // was bound to the expanded form.
        EXPECT_EQ(showType(s2.apply(tFun(tVar(b), X))), "Const [Int] -> [Int]");
    }
}

TEST(Types, MatchingIsOneWay) {
    Fixture f;
    // Filled by matchGen, with the type for quantifier i at index i. It is cleared between the
    // cases so that each starts without earlier bindings.
    std::vector<Ty> binds;
    // Instance head Eq [g0] against Eq [Maybe Int].
    EXPECT_TRUE(matchGen(tList(tGen(0)), tList(tAp(tCon(f.maybeC), f.Int)), binds));
    EXPECT_EQ(showType(binds[0]), "Maybe Int");
    binds.clear();
    // The same quantifier would have to be both Int and Bool.
    EXPECT_FALSE(matchGen(tTuple({tGen(0), tGen(0)}), tTuple({f.Int, f.Bool}), binds));
    binds.clear();
    // The repeated quantifier meets String and then [Char], which agree once the synonym is
    // expanded.
    EXPECT_TRUE(matchGen(tTuple({tGen(0), tGen(0)}), tTuple({f.String, tList(f.Char)}), binds));
    binds.clear();
    // A variable on the right is not instantiated, so the concrete pattern Int does not match it.
    EXPECT_FALSE(matchGen(f.Int, tVar(freshTyVar()), binds));
    TyVar x = freshTyVar();
    auto s = match(tFun(tVar(x), tVar(x)), tFun(f.Int, f.Int));
    ASSERT_TRUE(s);
    EXPECT_EQ(showType(s->apply(tVar(x))), "Int");
    // With the sides swapped the pattern has no variables, and match does not bind x to make the
    // types agree.
    EXPECT_FALSE(match(tFun(f.Int, f.Int), tFun(tVar(x), tVar(x))));
}

// Runs the main operations on a function type and a tuple with 100,000 parts each, long enough
// that recursion along the spine would risk exhausting the stack.
TEST(Types, LongSpinesNeedNoRecursion) {
    Fixture f;
    const int n = 100000;
    std::vector<Ty> args;
    TyVar x = freshTyVar("x");
    // Even positions hold x and odd ones Int, so each makes up half of the arguments.
    for (int i = 0; i < n; ++i) args.push_back(i % 2 ? f.Int : tVar(x));
    Ty arrows = tFuns(args, f.Bool);
    Ty tuple = tTuple(args);
    // Printing, equality, variables, substitution, unification, splitting.
    std::string text = showType(arrows);
    // The repeated piece has 12 characters and occurs 50,000 times; the final Bool adds 4, for
    // 600,004 in all.
    EXPECT_EQ(text.size(), static_cast<std::size_t>(n / 2 * std::string("x -> Int -> ").size() + 4));
    EXPECT_EQ(showType(tuple).substr(0, 10), "(x, Int, x");
    EXPECT_TRUE(equalType(arrows, tFuns(args, f.Bool)));
    // x occurs 50,000 times but is listed once.
    EXPECT_EQ(typeVars(tuple).size(), 1u);
    Subst s;
    s.bind(x, f.Char);
    Ty applied = s.apply(arrows);
    EXPECT_EQ(showType(applied).substr(0, 15), "Char -> Int -> ");
    TyVar y = freshTyVar();
    std::vector<Ty> args2 = args;
    // n - 2 is even, so y replaces an x almost at the end, and unification has to walk nearly the
    // whole spine to find it.
    args2[n - 2] = tVar(y);
    Subst u;
    EXPECT_FALSE(unify(u, tFuns(args2, f.Bool), arrows));
    EXPECT_EQ(showType(u.apply(tVar(y))), "x");
    EXPECT_EQ(splitFunTypes(monoScheme(arrows)).args.size(), static_cast<std::size_t>(n));
    Scheme q = quantifyAll({}, tuple);
    EXPECT_TRUE(equalScheme(q, quantifyAll({}, tTuple(args))));
    std::vector<Ty> binds;
    // q.type has quantifier 0 where the tuple had x, so matching it against the tuple with Char
    // for x must recover Char.
    EXPECT_TRUE(matchGen(q.type, s.apply(tuple), binds));
    EXPECT_EQ(showType(binds[0]), "Char");
    auto m = match(arrows, applied);
    ASSERT_TRUE(m);
    EXPECT_EQ(showType(m->apply(tVar(x))), "Char");
    // Freeing the long types happens when they go out of scope here.
}
