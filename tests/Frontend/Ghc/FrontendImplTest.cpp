#include "Frontend/Ghc/FrontendImpl.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Frontend/Ghc/CoreToKovra.hpp"
#include "Haskell/Infer.hpp"
#include "Haskell/Source.hpp"
#include "Rulebase/Catbase.hpp"
#include "TermBuilders.hpp"
#include "Term/Constants.hpp"
#include "Unparser/Unparser.hpp"
#include "Unparser/UnparseTrm.hpp"
#include "Frontend/Ghc/Util.hpp"
#include "Frontend/TheoryWorkDir.hpp"

namespace kovra::frontend {
namespace {

namespace fs = std::filesystem;
namespace hs = kovra::haskell;
using namespace kovra::testing;
using rulebase::ApplyStatus;
using rulebase::Theory;
using rulebase::TheoryStatus;

const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
const fs::path dataDir = sourceRoot / "tests/Frontend/data";

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every test runs in a fresh working directory holding the theory prelude under ./Kovra/Theory/
// and the example theories.
class FrontendImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_.emplace("fei");
        for (const auto& f : fs::directory_iterator(dataDir)) fs::copy_file(f.path(), f.path().filename());
    }
    void TearDown() override { work_.reset(); }

    // The catalogue base of start-up: the system theory, then the theory prelude.
    GHCCatbase startCatbase(std::optional<GHCData> start = std::nullopt) {
        auto loaded = testing::startCatbase(fe, std::move(start));
        EXPECT_TRUE(loaded.isOk()) << loaded.message();
        return loaded.value();
    }
    GHCCatbase load(const GHCCatbase& cb, const std::string& path) {
        auto r = fe.fe_addTheory(cb, path);
        EXPECT_TRUE(r.isOk()) << r.message();
        return r.isOk() ? r.value() : cb;
    }

    GhcFrontend fe;
    std::optional<testing::TheoryWorkDir> work_;
};

const Theory& theory(const GHCCatbase& cb, const std::string& m) {
    for (const auto& t : cb.thys)
        if (t.name.first == PlainMod(m)) return t;
    static Theory none = rulebase::thy_new_theory({PlainMod("?"), ""}, TheoryStatus::Compiled);
    ADD_FAILURE() << "no theory " << m;
    return none;
}

template <class E>
std::vector<std::string> names(const rulebase::Cat<E>& c) {
    return rulebase::cat_names(c);
}

const ModName Lists = PlainMod("Lists");
const ModName Nat = PlainMod("Nat");
Term N(const std::string& n) { return gvar(n, PlainMod("Nat")); }

std::vector<std::string> thyNames(const GHCCatbase& cb) {
    std::vector<std::string> r;
    for (const auto& t : cb.thys) r.push_back(showModName(t.name.first));
    return r;
}
std::vector<std::string> graphNames(const GHCCatbase& cb) {
    std::vector<std::string> r;
    for (const auto& comp : cb.graph)
        for (const auto& n : comp) r.push_back(showModName(n.mod));
    return r;
}
std::vector<std::string> precNames(const GHCData& d) {
    std::vector<std::string> r;
    for (const auto& e : d.ghc_precs) r.push_back(showModName(e.first));
    return r;
}

// ---------------------------------------------------------------------------------------------
// The data record and the pure operations

TEST(FrontendData, NullDataHasThePreludeFixities) {
    GHCData d = nullGHCData();
    EXPECT_FALSE(d.ghc_session.has_value());
    EXPECT_TRUE(d.ghc_types.empty());
    ASSERT_EQ(d.ghc_precs.size(), 1u);
    EXPECT_EQ(d.ghc_precs[0].first, modPrelude());
    const auto& ops = d.ghc_precs[0].second;
    ASSERT_EQ(ops.size(), 31u);
    EXPECT_EQ(ops.front(), (std::pair<std::string, OpInfo>(".", {9, RightAssoc})));
    EXPECT_EQ(ops[1], (std::pair<std::string, OpInfo>("!!", {9, LeftAssoc})));
    EXPECT_EQ(ops[22], (std::pair<std::string, OpInfo>("notElem", {4, NoAssoc})));
    EXPECT_EQ(ops[27], (std::pair<std::string, OpInfo>("=<<", {1, RightAssoc})));
    EXPECT_EQ(ops.back(), (std::pair<std::string, OpInfo>("seq", {0, RightAssoc})));
    EXPECT_EQ(GhcFrontend().fe_getPrecInfos(d), d.ghc_precs);
}

TEST(FrontendData, TypeTable) {
    GHCData d = nullGHCData();
    hs::Scheme listToList = hs::quantifyAll({}, hs::tFun(hs::tList(hs::tVar(hs::freshTyVar("a"))), hs::tUnit()));
    d.ghc_types.push_back({{PlainMod("Lists"), "f"}, listToList});
    auto t = getTypeString(d, {PlainMod("Lists"), "f"});
    ASSERT_TRUE(t.isOk());
    EXPECT_EQ(t.value(), "[a] -> ()");
    auto missing = getType(d, {PlainMod("Gone"), "f"});
    ASSERT_TRUE(missing.isFail());
    EXPECT_EQ(missing.message(), "unknown identifier: Gone.f");
    d.ghc_types.push_back(d.ghc_types.front());
    expectInternal([&] { (void)getType(d, {PlainMod("Lists"), "f"}); }, "getType: ambiguous type info");
}

TEST(FrontendData, TypesPrintWithoutQuantifiersAndInternalVariables) {
    hs::TyVar a = hs::freshTyVar("a"), fresh = hs::freshTyVar();
    // A free variable without a name (as in the type of a subterm) gets a letter.
    EXPECT_EQ(ppType(hs::monoScheme(hs::tList(hs::tVar(fresh)))), "[a]");
    EXPECT_EQ(ppType(hs::quantifyAll({}, hs::tFun(hs::tVar(a), hs::tVar(a)))), "a -> a");
    hs::Scheme mixed = hs::quantify({a}, {}, hs::tFun(hs::tVar(a), hs::tVar(fresh)));
    EXPECT_EQ(ppType(mixed), "a -> b");
}

TEST(FrontendData, ConstructorsOfATypeInDeclarationOrder) {
    auto cons = dataConsForType(hs::quantifyAll({}, hs::tList(hs::tVar(hs::freshTyVar("a")))));
    ASSERT_TRUE(cons.has_value());
    ASSERT_EQ(cons->size(), 2u);
    EXPECT_EQ((*cons)[0], (std::pair<TermVar, int>(Global("[]", modPrelude()), 0)));
    EXPECT_EQ((*cons)[1], (std::pair<TermVar, int>(Global(":", modPrelude()), 2)));
    auto pair = dataConsForType(hs::monoScheme(hs::tTuple({hs::tUnit(), hs::tUnit()})));
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(*pair, (ConstructorList{{Global("(,)", modPrelude()), 2}}));
    auto unit = dataConsForType(hs::monoScheme(hs::tUnit()));
    ASSERT_TRUE(unit.has_value());
    EXPECT_EQ(*unit, (ConstructorList{{Global("()", modPrelude()), 0}}));
    EXPECT_FALSE(dataConsForType(hs::monoScheme(hs::tFun(hs::tUnit(), hs::tUnit()))).has_value());
    EXPECT_FALSE(dataConsForType(hs::quantifyAll({}, hs::tVar(hs::freshTyVar("a")))).has_value());
}

// ---------------------------------------------------------------------------------------------
// Loading theories

TEST_F(FrontendImplTest, LoadingATheoryGivesCataloguesFixitiesTypesAndGraph) {
    GHCCatbase cb = startCatbase();
    EXPECT_EQ(thyNames(cb), (std::vector<std::string>{"Theory.Prelude", "SystemTheory"}));
    // The theory prelude is all functions, whatever their types.
    const Theory& tp = theory(cb, "Theory.Prelude");
    EXPECT_TRUE(tp.cats.rules.empty() && tp.cats.clauses.empty());
    EXPECT_EQ(names(tp.cats.defs).front(), "|=");
    ASSERT_TRUE(cb.frontend_data.ghc_session.has_value());

    cb = load(cb, "Lists.hs");
    EXPECT_EQ(thyNames(cb), (std::vector<std::string>{"Lists", "Theory.Prelude", "SystemTheory"}));
    const Theory& l = theory(cb, "Lists");
    EXPECT_EQ(l.name.second, "Lists.hs");
    EXPECT_EQ(l.status, TheoryStatus::Interpreted);
    EXPECT_EQ(names(l.cats.defs), (std::vector<std::string>{"+++", "len", "rev", "isEmpty", "sumL", "evens"}));
    EXPECT_EQ(names(l.cats.rules), (std::vector<std::string>{"appNil", "appAssoc"}));
    for (const auto& r : l.cats.rules) EXPECT_EQ(r.second.second, ApplyStatus::ApplyAlways);
    // appNil xs = [] |= xs +++ [] <=> xs: the argument is rule variable (0,0).
    const rulebase::Rule& appNil = l.cats.rules[0].second.first;
    EXPECT_TRUE(appNil.prems.empty());
    EXPECT_EQ(appNil.concl.head.pred, tvequiv());
    ASSERT_EQ(appNil.concl.head.args.size(), 2u);
    EXPECT_EQ(rawExpr(appNil.concl.head.args[1]), rawExpr(lvar(0, 0, "xs")));

    // Fixities: the new module in front, Theory.Prelude's declarations, the Prelude's table last.
    const GHCData& d = cb.frontend_data;
    EXPECT_EQ(precNames(d), (std::vector<std::string>{"Lists", "Theory.Prelude", "Prelude"}));
    EXPECT_EQ(d.ghc_precs[0].second, (std::vector<std::pair<std::string, OpInfo>>{{"+++", {5, RightAssoc}}}));
    EXPECT_EQ(d.ghc_precs[1].second[0], (std::pair<std::string, OpInfo>("|=", {0, RightAssoc})));
    EXPECT_EQ(fe.fe_getPrecInfos(d), d.ghc_precs);

    // Types of every binder, rules included.
    EXPECT_EQ(fe.fe_getTypeString(d, {Lists, "len"}).value(), "[a] -> Int");
    EXPECT_EQ(fe.fe_getTypeString(d, {Lists, "+++"}).value(), "[a] -> [a] -> [a]");
    EXPECT_EQ(fe.fe_getTypeString(d, {Lists, "appNil"}).value(), "[a] -> Inference");
    EXPECT_EQ(fe.fe_getTypeString(d, {modThyPrelude(), "|-"}).value(), "[Formula] -> Formula -> Clause");
    EXPECT_EQ(fe.fe_getType(d, {Lists, "nothing"}).message(), "unknown identifier: Lists.nothing");

    // The graph: every module after the modules it imports.
    EXPECT_EQ(graphNames(cb), (std::vector<std::string>{"Theory.Prelude", "Lists"}));
    const auto& node = cb.graph.back().front();
    EXPECT_EQ(node.path, "Lists.hs");
    EXPECT_EQ(node.imports, (std::vector<ModName>{modThyPrelude()}));
}

TEST_F(FrontendImplTest, ClausesFromTheClauseSection) {
    GHCCatbase cb = load(startCatbase(), "Nat.hs");
    const Theory& n = theory(cb, "Nat");
    EXPECT_EQ(names(n.cats.defs), (std::vector<std::string>{"add"}));
    EXPECT_EQ(names(n.cats.rules), (std::vector<std::string>{"addZero"}));
    EXPECT_EQ(names(n.cats.clauses),
              (std::vector<std::string>{"clause__0", "clause__1", "clause__2", "clause__3", "clause__4"}));
    // Predicates (result type Formula) are in no catalogue, but have types.
    EXPECT_EQ(fe.fe_getTypeString(cb.frontend_data, {Nat, "isNat"}).value(), "Nat -> Formula");
    EXPECT_EQ(fe.fe_getTypeString(cb.frontend_data, {Nat, "clause__3"}).value(), "Nat -> Nat -> Clause");

    const TermVar isNat = Global("isNat", Nat), plus = Global("plus", Nat), lessEq = Global("lessEq", Nat);
    const Term Z = gvar("Z", Nat);
    auto S = [](Term x) { return app(gvar("S", PlainMod("Nat")), std::move(x)); };
    using rulebase::Cls;
    using rulebase::Frm;
    const std::vector<rulebase::TClause> expected = {
        Cls<TermVar>({}, Frm(isNat, {Z})),
        Cls<TermVar>({}, Frm(isNat, {S(Z)})),
        Cls<TermVar>({}, Frm(plus, {Z, Z, Z})),
        Cls<TermVar>({Frm(plus, {lvar(0, 0, "n"), lvar(0, 0, "n"), lvar(0, 1, "m")})},
                     Frm(Global("double", Nat), {lvar(0, 0, "n"), lvar(0, 1, "m")})),
        // A continuation line belongs to the clause before it.
        Cls<TermVar>({Frm(lessEq, {lvar(0, 0, "a"), lvar(0, 1, "b")}), Frm(lessEq, {lvar(0, 1, "b"), lvar(0, 2, "c")})},
                     Frm(Global("between", Nat), {lvar(0, 0, "a"), lvar(0, 1, "b"), lvar(0, 2, "c")})),
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(n.cats.clauses[i].second == expected[i]) << i << ": " << rawClause(n.cats.clauses[i].second);

    // In a literate source the clause section is code after unlitting.
    cb = load(cb, "Literate.lhs");
    const Theory& lit = theory(cb, "Literate");
    ASSERT_EQ(names(lit.cats.clauses), (std::vector<std::string>{"clause__0"}));
    EXPECT_TRUE(lit.cats.clauses[0].second == Cls<TermVar>({}, Frm(Global("tall", PlainMod("Literate")), {num(2)})));
}

TEST_F(FrontendImplTest, ATheoryImportingTwoOthersAddsThreeTheories) {
    GHCCatbase cb = load(startCatbase(), "MyMap.hs");
    cb = load(cb, "ListProps.hs");
    EXPECT_EQ(thyNames(cb),
              (std::vector<std::string>{"Lists", "Nat", "ListProps", "MyMap", "Theory.Prelude", "SystemTheory"}));
    EXPECT_EQ(precNames(cb.frontend_data),
              (std::vector<std::string>{"Lists", "Nat", "ListProps", "MyMap", "Theory.Prelude", "Prelude"}));
    // The graph: every module after the modules it imports.
    std::vector<std::string> order = graphNames(cb);
    auto at = [&](const std::string& m) { return std::find(order.begin(), order.end(), m) - order.begin(); };
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(at("Theory.Prelude"), 0);
    EXPECT_LT(at("Lists"), at("ListProps"));
    EXPECT_LT(at("Nat"), at("ListProps"));
    // Imported modules were found on the import path (the working directory).
    EXPECT_EQ(theory(cb, "Nat").name.second, (fs::current_path() / "Nat.hs").string());
    const Theory& lp = theory(cb, "ListProps");
    EXPECT_EQ(names(lp.cats.defs), (std::vector<std::string>{"toNat", "lenNat"}));
    // toNat 0 = Z; toNat n = ...: the literal alternative first, the default one last.
    const Term& toNat = lp.cats.defs[0].second;
    ASSERT_TRUE(toNat.isLam() && toNat.body().isCase());
    EXPECT_EQ(rawExpr(toNat.body().alts()[0].first), rawExpr(num(0)));
    EXPECT_TRUE(toNat.body().alts()[1].first.isWild());

    // Loading a theory whose module is loaded already adds nothing, but stores a new session.
    auto again = fe.fe_addTheory(cb, "Nat.hs");
    ASSERT_TRUE(again.isOk()) << again.message();
    EXPECT_EQ(thyNames(again.value()), thyNames(cb));
    EXPECT_EQ(precNames(again.value().frontend_data), precNames(cb.frontend_data));
    EXPECT_EQ(again.value().frontend_data.ghc_types.size(), cb.frontend_data.ghc_types.size());
    EXPECT_EQ(graphNames(again.value()), graphNames(cb));
}

TEST_F(FrontendImplTest, AFailingLoadLeavesTheCatalogueBaseUnchanged) {
    const GHCCatbase cb = load(startCatbase(), "Lists.hs");
    struct Case {
        std::string file, message;  // message: the whole text, or a part of it after "~"
    };
    const Case cases[] = {
        {"Broken.hs", "~Broken.hs:5:"},
        {"BadRule.hs", "addTheory: Error in rule bad: Inference expected -- undefined--"},
        {"Unclosed.hs", "missing closing clause section marker"},
        {"Missing.hs", "~Missing.hs"},
        {"Huge.hs", "~Huge.hs:1:1: error:\n    theory too large: " + std::to_string(hs::maxSourceBytes + 1) +
                        " bytes, the limit is " + std::to_string(hs::maxSourceBytes) + " bytes"},
    };
    // A theory one byte longer than the memory limit allows: a module padded with a comment.
    const std::string head = "module Huge where\n-- ";
    std::ofstream("Huge.hs") << head << std::string(hs::maxSourceBytes + 1 - head.size() - 1, 'x') << "\n";
    for (const Case& c : cases) {
        auto r = fe.fe_addTheory(cb, c.file);
        ASSERT_TRUE(r.isFail()) << c.file;
        if (c.message[0] == '~') EXPECT_NE(r.message().find(c.message.substr(1)), std::string::npos) << r.message();
        else EXPECT_EQ(r.message(), c.message);
    }
    // The caller's value is untouched, and its session still loads as before.
    EXPECT_EQ(thyNames(cb), (std::vector<std::string>{"Lists", "Theory.Prelude", "SystemTheory"}));
    auto next = fe.fe_addTheory(cb, "Nat.hs");
    ASSERT_TRUE(next.isOk()) << next.message();
    EXPECT_EQ(thyNames(next.value()), (std::vector<std::string>{"Nat", "Lists", "Theory.Prelude", "SystemTheory"}));
}

TEST_F(FrontendImplTest, RemovingATheoryRemovesItsDependants) {
    GHCCatbase cb = load(load(load(startCatbase(), "Lists.hs"), "Rules.hs"), "ListProps.hs");
    ASSERT_TRUE(fe.fe_checkSystemTheory(cb).isOk());
    cb = fe.fe_checkSystemTheory(cb).value();
    auto r = fe.fe_delTheoryWithDeps(Nat, cb);
    ASSERT_TRUE(r.isOk()) << r.message();
    EXPECT_EQ(thyNames(r.value()), (std::vector<std::string>{"Lists", "Theory.Prelude", "SystemTheory"}));
    const GHCData& d = r.value().frontend_data;
    EXPECT_EQ(precNames(d), (std::vector<std::string>{"Lists", "Theory.Prelude", "Prelude"}));
    for (const auto& t : d.ghc_types) EXPECT_NE(showModName(t.first.first), "Nat");
    EXPECT_EQ(fe.fe_getType(d, {Nat, "add"}).message(), "unknown identifier: Nat.add");
    // The system theory imported Nat: it is unloaded until its next check, so that Nat is gone.
    EXPECT_EQ(graphNames(r.value()), (std::vector<std::string>{"Theory.Prelude", "Lists"}));
    auto reloaded = fe.fe_addTheory(r.value(), "Nat.hs");
    ASSERT_TRUE(reloaded.isOk()) << reloaded.message();
    EXPECT_EQ(thyNames(reloaded.value()), (std::vector<std::string>{"Nat", "Lists", "Theory.Prelude", "SystemTheory"}));
    auto checked = fe.fe_checkSystemTheory(r.value());
    ASSERT_TRUE(checked.isOk()) << checked.message();
    EXPECT_EQ(graphNames(checked.value()), (std::vector<std::string>{"Theory.Prelude", "Lists", "SystemTheory"}));

    // Removing the Prelude removes every theory but the system theory, and every target.
    auto all = fe.fe_delTheoryWithDeps(modPrelude(), cb);
    ASSERT_TRUE(all.isOk()) << all.message();
    EXPECT_EQ(thyNames(all.value()), (std::vector<std::string>{"SystemTheory"}));
    EXPECT_TRUE(all.value().frontend_data.ghc_session->targets().empty());
    EXPECT_TRUE(all.value().graph.empty());
    EXPECT_EQ(precNames(all.value().frontend_data), (std::vector<std::string>{"Prelude"}));

    // A module that is not in the graph.
    auto missing = fe.fe_delTheoryWithDeps(PlainMod("Nowhere"), cb);
    ASSERT_TRUE(missing.isFail());
    EXPECT_NE(missing.message().find("Nowhere"), std::string::npos);
}

TEST_F(FrontendImplTest, TheConstructorsOfTypes) {
    GHCCatbase cb = load(startCatbase(), "Nat.hs");
    const GHCData& d = cb.frontend_data;
    auto cons = fe.fe_dataConsForType(fe.fe_getType(d, {Nat, "add"}).value());
    EXPECT_FALSE(cons.has_value());  // a function type
    auto natArg = hs::splitFunTypes(fe.fe_getType(d, {Nat, "add"}).value()).args[0];
    cons = fe.fe_dataConsForType(hs::monoScheme(natArg));
    ASSERT_TRUE(cons.has_value());
    EXPECT_EQ(*cons, (ConstructorList{{Global("Z", Nat), 0}, {Global("S", Nat), 1}}));
    auto formula = hs::splitFunTypes(fe.fe_getType(d, {Nat, "isNat"}).value()).result;
    EXPECT_FALSE(fe.fe_dataConsForType(hs::monoScheme(formula)).has_value());  // no constructors
    // Types as a type check answers them.
    auto consOf = [&](const Term& t) {
        auto ty = fe.fe_typecheckSubTerm(d, t, {});
        EXPECT_TRUE(ty.isOk()) << ty.message();
        return fe.fe_dataConsForType(ty.value());
    };
    EXPECT_EQ(consOf(g("True")), (ConstructorList{{Global("False", modPrelude()), 0}, {Global("True", modPrelude()), 0}}));
    EXPECT_EQ(consOf(app(g("Just"), prim(CChar(U'x')))),
              (ConstructorList{{Global("Nothing", modPrelude()), 0}, {Global("Just", modPrelude()), 1}}));
    EXPECT_EQ(consOf(app(N("S"), N("Z"))), (ConstructorList{{Global("Z", Nat), 0}, {Global("S", Nat), 1}}));
    EXPECT_EQ(consOf(app(g("fromEnum"), prim(CChar(U'x')))), std::nullopt);  // Int
    EXPECT_EQ(consOf(prim(CChar(U'x'))), std::nullopt);
    EXPECT_EQ(consOf(app(g("fromIntegral"), app(g("fromEnum"), prim(CChar(U'x'))))), std::nullopt);  // defaulted
}

// ---------------------------------------------------------------------------------------------
// System theory and qualification

TEST_F(FrontendImplTest, TheSystemTheoryIsWrittenCompiledAndReadBack) {
    GHCCatbase cb = load(startCatbase(), "Lists.hs");
    auto r = fe.fe_checkSystemTheory(cb);
    ASSERT_TRUE(r.isOk()) << r.message();
    EXPECT_EQ(readText("SystemTheory.hs"), "module SystemTheory where\nimport Theory.Prelude\nimport Lists\n" +
                                               unparser::unparse_theory_ascii_({}, theory(cb, "SystemTheory")));
    EXPECT_TRUE(theory(r.value(), "SystemTheory").cats.defs.empty());
    EXPECT_EQ(graphNames(r.value()), (std::vector<std::string>{"Theory.Prelude", "Lists", "SystemTheory"}));

    // A definition and a derived rule that is left out of catalogue application.
    const ModName sys = modSystemThy();
    Term twice = lam(lvar(0, 0, "xs"), app2(gvar("+++", Lists), lvar(0, 0, "xs"), lvar(0, 0, "xs")));
    GHCCatbase withDefs = rulebase::cb_add_entry<Term>(sys, "twice", twice, r.value()).value();
    rulebase::Rule rule = rulebase::make_rule({}, app(gvar("twice", sys), lvar(0, 0, "xs")),
                                              app2(gvar("+++", Lists), lvar(0, 0, "xs"), lvar(0, 0, "xs")), tvequiv());
    withDefs = rulebase::cb_add_entry<rulebase::RuleEntry>(sys, "twiceRule", {rule, ApplyStatus::ApplyNever}, withDefs)
                   .value();
    auto again = fe.fe_checkSystemTheory(withDefs);
    ASSERT_TRUE(again.isOk()) << again.message();
    const Theory& st = theory(again.value(), "SystemTheory");
    ASSERT_EQ(names(st.cats.defs), (std::vector<std::string>{"twice"}));
    EXPECT_TRUE(termEqual(st.cats.defs[0].second, twice));
    ASSERT_EQ(names(st.cats.rules), (std::vector<std::string>{"twiceRule"}));
    EXPECT_EQ(st.cats.rules[0].second.second, ApplyStatus::ApplyAlways);
    // The type table holds the system theory's binders once; the fixities stay.
    const GHCData& d = again.value().frontend_data;
    EXPECT_EQ(precNames(d), precNames(cb.frontend_data));
    int twices = 0;
    for (const auto& t : d.ghc_types) twices += t.first == TopName{sys, "twice"};
    EXPECT_EQ(twices, 1);
    EXPECT_EQ(fe.fe_getTypeString(d, {sys, "twice"}).value(), "[a] -> [a]");
    auto third = fe.fe_checkSystemTheory(again.value());
    ASSERT_TRUE(third.isOk()) << third.message();
    twices = 0;
    for (const auto& t : third.value().frontend_data.ghc_types) twices += t.first == TopName{sys, "twice"};
    EXPECT_EQ(twices, 1);

    // Once its theory is gone the system theory does not compile; the file stays as written.
    GHCCatbase gone = fe.fe_delTheoryWithDeps(Lists, again.value()).value();
    auto failed = fe.fe_checkSystemTheory(gone);
    ASSERT_TRUE(failed.isFail());
    EXPECT_NE(readText("SystemTheory.hs").find("twice"), std::string::npos);
}

TEST_F(FrontendImplTest, QualificationWritesAmbiguousAndUnknownNamesWithTheirModules) {
    GHCCatbase cb = load(load(startCatbase(), "Lists.hs"), "MyMap.hs");
    const GHCData& d = cb.frontend_data;
    // No globals: the same term.
    Term noGlobals = lam(lvar(0, 0, "x"), lvar(0, 0, "x"));
    EXPECT_TRUE(fe.fe_qualifyTerm(d, noGlobals).same(noGlobals));

    Term t = app2(gvar("map", modPrelude()), gvar("len", Lists), app(gvar("map", PlainMod("MyMap")), gvar("p", PlainMod("ParsedExpr"))));
    ::testing::internal::CaptureStdout();
    Term q = fe.fe_qualifyTerm(d, t);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::vector<TermVar> vs = all_vars(q);
    ASSERT_EQ(vs.size(), 4u);
    EXPECT_EQ(vs[0].qualifier(), std::optional<ModName>(modPrelude()));
    EXPECT_EQ(vs[1].qualifier(), std::nullopt);  // len means Lists.len
    EXPECT_EQ(vs[2].qualifier(), std::optional<ModName>(PlainMod("MyMap")));
    EXPECT_EQ(vs[3].qualifier(), std::optional<ModName>(PlainMod("ParsedExpr")));
    EXPECT_NE(out.find("Ambiguous occurrence `map'"), std::string::npos) << out;
    EXPECT_NE(out.find("Not in scope: `p'"), std::string::npos) << out;
    // The compiler's text once for each of the two globals named map.
    EXPECT_NE(out.find("Ambiguous occurrence `map'"), out.rfind("Ambiguous occurrence `map'"));
}

// ---------------------------------------------------------------------------------------------
// Type checks through generated modules

TEST_F(FrontendImplTest, TheTypeOfAMarkedSubterm) {
    GHCCatbase cb = load(startCatbase(), "Lists.hs");
    const GHCData& d = cb.frontend_data;
    // \x -> x +++ [1]
    Term t = lam(lvar(0, 0, "x"), app2(gvar("+++", Lists), lvar(0, 0, "x"), app2(g(":"), num(1), g("[]"))));
    struct Case {
        TermPos pos;
        std::string type;
    };
    const Case cases[] = {
        {{}, "Num a => [a] -> [a]"},  // the empty position marks the whole term
        {{1}, "[a]"},                  // x +++ [1] in the context of x
        {{1, 1, 2}, "[a]"},           // x
        {{1, 1, 1}, "[a] -> [a] -> [a]"},  // (+++), generalised at its let
        {{1, 2, 1, 2}, "Num a => a"},      // 1, overloaded and generalised
    };
    for (const Case& c : cases) {
        auto ty = fe.fe_typecheckSubTerm(d, t, c.pos);
        ASSERT_TRUE(ty.isOk()) << ty.message();
        EXPECT_EQ(fe.fe_ppType(ty.value()), c.type);
    }
    // The generated module is deleted after a successful compilation.
    EXPECT_TRUE(fs::is_directory("Temp"));
    EXPECT_FALSE(fs::exists("Temp/TypeCheckedExpr.hs"));
    // The stored session is as it was.
    EXPECT_TRUE(d.ghc_session->sameAs(*cb.frontend_data.ghc_session));
}

TEST_F(FrontendImplTest, TheGeneratedModuleOfATypeCheck) {
    GHCCatbase cb = load(startCatbase(), "Lists.hs");
    const GHCData& d = cb.frontend_data;
    const auto& graph = d.ghc_session->moduleGraph();
    // Integer and rational constants are overloaded, characters and constants in patterns stay.
    Term t = lam(lvar(0, 0, "n"),
                 ECase<TermVar>(lvar(0, 0, "n"), {{num(1), app2(g("+"), num(2), prim(CRat(1, 2)))},
                                                  {wild(), num(-3)}}));
    std::string text = typeCheckedExprText(d, graph, t, {1});
    // Every line of the printed term two blanks in under "tc__expr = ".
    EXPECT_EQ(text,
              "module TypeCheckedExpr where\nimport Theory.Prelude\nimport Lists\ntc__expr = \n"
              "  \\n -> \n"
              "    let {-# NOINLINE my_subterm #-}; my_subterm = \n"
              "          case n of\n"
              "            1 -> fromInteger 2 + fromRational 0.5\n"
              "            _ -> fromInteger (-3) \n"
              "    in my_subterm\n");
    auto ty = fe.fe_typecheckSubTerm(d, t, {});
    ASSERT_TRUE(ty.isOk()) << ty.message();
    EXPECT_EQ(fe.fe_ppType(ty.value()), "(Num a, Fractional b) => a -> b");
    // A character stays a character.
    std::string chars = typeCheckedExprText(d, graph, app(g("fromEnum"), prim(CChar(U'c'))), {});
    EXPECT_NE(chars.find("my_subterm = fromEnum 'c'"), std::string::npos) << chars;

    // Failures: a term that does not compile, and the placeholder left behind.
    Term bad = app2(g("&&"), prim(CChar(U'a')), g("True"));
    auto r = fe.fe_typecheckSubTerm(d, bad, {});
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message().rfind("typecheckSubTerm: compilation error\n", 0), 0u) << r.message();
    EXPECT_TRUE(fs::exists("Temp/TypeCheckedExpr.hs"));
    EXPECT_EQ(readText("Temp/TypeCheckedExpr.hs"), "");
}

// A question asked again of the same data is answered as the compiler answered it, without
// compiling; whatever could change the answer (another term, position, session, fixity table or
// source file) compiles again.
TEST_F(FrontendImplTest, RepeatedTypeChecksCompileOnce) {
    int compiles = 0;
    const hs::TypeChecker counting = [&compiles](const hs::RenamedModule& m, const hs::ModuleLookup& l) {
        if (m.name == "TypeCheckedExpr") ++compiles;
        return hs::checkModule(m, l);
    };
    GHCData start = fe.fe_nullData();
    start.ghc_session = initGhcSession().withChecker(hs::SessionChecker(counting));
    GHCCatbase cb = load(startCatbase(start), "Lists.hs");
    const GHCData& d = cb.frontend_data;
    using Answer = std::pair<std::string, int>;  // the type or failure, the compilations it took
    auto ask = [&](const GHCData& data, const Term& t, const TermPos& pos) {
        const int before = compiles;
        auto ty = fe.fe_typecheckSubTerm(data, t, pos);
        return Answer{ty.isOk() ? fe.fe_ppType(ty.value()) : ty.message(), compiles - before};
    };
    // \x -> x +++ [1], built anew each time
    auto term = [](const std::string& x, std::optional<ModName> qual = std::nullopt) {
        return lam(lvar(0, 0, x), app2(gvar("+++", Lists, qual), lvar(0, 0, x), app2(g(":"), num(1), g("[]"))));
    };
    EXPECT_EQ(ask(d, term("x"), {1}), (Answer{"[a]", 1}));
    EXPECT_EQ(ask(d, term("x"), {1}), (Answer{"[a]", 0}));
    GHCData copy = d;
    EXPECT_EQ(ask(copy, term("x"), {1}), (Answer{"[a]", 0}));
    EXPECT_EQ(ask(d, term("x"), {}), (Answer{"Num a => [a] -> [a]", 1}));
    EXPECT_EQ(ask(d, term("y"), {1}).second, 1);         // another name of the local
    EXPECT_EQ(ask(d, term("x", Lists), {1}).second, 1);  // written with its module
    GHCCatbase more = load(cb, "Nat.hs");
    EXPECT_EQ(ask(more.frontend_data, term("x"), {1}), (Answer{"[a]", 1}));

    // A failure is remembered too; the placeholder is left behind each time, and removed after a
    // success, as a compilation leaves it.
    Term bad = app2(g("&&"), prim(CChar(U'a')), g("True"));
    Answer failed = ask(d, bad, {});
    EXPECT_EQ(failed.first.rfind("typecheckSubTerm: compilation error\n", 0), 0u) << failed.first;
    EXPECT_EQ(failed.second, 1);
    EXPECT_TRUE(fs::exists("Temp/TypeCheckedExpr.hs"));
    EXPECT_EQ(ask(d, term("x"), {1}), (Answer{"[a]", 0}));
    EXPECT_FALSE(fs::exists("Temp/TypeCheckedExpr.hs"));
    EXPECT_EQ(ask(d, bad, {}), (Answer{failed.first, 0}));
    EXPECT_TRUE(fs::exists("Temp/TypeCheckedExpr.hs"));
    // The file system still has its say: no directory ./Temp, no answer.
    fs::remove_all("Temp");
    std::ofstream("Temp") << "in the way";
    Answer blocked = ask(d, term("x"), {1});
    EXPECT_EQ(blocked.first.rfind("typecheckSubTerm: compilation error\ncan't create directory `./Temp'", 0), 0u)
        << blocked.first;
    fs::remove("Temp");
    EXPECT_EQ(ask(d, term("x"), {1}), (Answer{"[a]", 0}));

    GHCData fewerFixities = d;
    fewerFixities.ghc_precs.pop_back();
    EXPECT_EQ(ask(fewerFixities, term("x"), {1}), (Answer{"[a]", 1}));
    // another checker (the same function, another value): a session of its own
    GHCData otherChecker = d;
    otherChecker.ghc_session = d.ghc_session->withChecker(hs::SessionChecker(counting));
    EXPECT_EQ(ask(otherChecker, term("x"), {1}), (Answer{"[a]", 1}));

    // The system theory is compiled from memory: a change of its file on disk reaches no answer.
    const ModName sys = modSystemThy();
    Term twice = lam(lvar(0, 0, "xs"), app2(gvar("+++", Lists), lvar(0, 0, "xs"), lvar(0, 0, "xs")));
    auto checked = fe.fe_checkSystemTheory(rulebase::cb_add_entry<Term>(sys, "twice", twice, cb).value());
    ASSERT_TRUE(checked.isOk()) << checked.message();
    const GHCData& s = checked.value().frontend_data;
    EXPECT_EQ(ask(s, gvar("twice", sys), {}), (Answer{"[a] -> [a]", 1}));
    EXPECT_EQ(ask(s, gvar("twice", sys), {}), (Answer{"[a] -> [a]", 0}));
    std::string text = readText("SystemTheory.hs");
    const std::size_t at = text.find("twice xs =");
    ASSERT_NE(at, std::string::npos) << text;
    const auto stamp = fs::last_write_time("SystemTheory.hs");
    std::ofstream("SystemTheory.hs", std::ios::trunc) << text.substr(0, at) << "twice = 'c'\n";
    fs::last_write_time("SystemTheory.hs", stamp + std::chrono::seconds(1));
    EXPECT_EQ(ask(s, gvar("twice", sys), {}), (Answer{"[a] -> [a]", 0}));
}

// An answer remembered as a success leaves the file system as a compilation leaves it, whatever
// was done to ./Temp in between: ./Temp made again, files of the placeholder's names removed, a
// directory in the placeholder's place reported.
TEST_F(FrontendImplTest, RememberedSuccessesLeaveWhatACompilationLeaves) {
    GHCCatbase cb = load(startCatbase(), "Lists.hs");
    const GHCData& d = cb.frontend_data;
    const Term t = lam(lvar(0, 0, "x"), app2(gvar("+++", Lists), lvar(0, 0, "x"), app2(g(":"), num(1), g("[]"))));
    auto ask = [&] { return fe.fe_typecheckSubTerm(d, t, {1}); };
    ASSERT_TRUE(ask().isOk());
    EXPECT_TRUE(ask().isOk());
    EXPECT_TRUE(fs::is_directory("Temp"));
    EXPECT_FALSE(fs::exists("Temp/TypeCheckedExpr.hs"));

    fs::remove_all("Temp");
    EXPECT_TRUE(ask().isOk());
    EXPECT_TRUE(fs::is_directory("Temp"));
    EXPECT_TRUE(fs::is_empty("Temp"));

    for (const char* f : {"Temp/TypeCheckedExpr.hs", "Temp/TypeCheckedExpr.hi", "Temp/TypeCheckedExpr.o"})
        std::ofstream(f) << "made in between";
    std::ofstream("Temp/Other.hs") << "stays";
    EXPECT_TRUE(ask().isOk());
    EXPECT_EQ(std::distance(fs::directory_iterator("Temp"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists("Temp/Other.hs"));

    fs::create_directory("Temp/TypeCheckedExpr.hs");
    auto blocked = ask();
    ASSERT_TRUE(blocked.isFail());
    EXPECT_EQ(blocked.message().rfind("typecheckSubTerm: compilation error\ncan't write file `./Temp/TypeCheckedExpr.hs'", 0),
              0u)
        << blocked.message();
    fs::remove("Temp/TypeCheckedExpr.hs");
    EXPECT_TRUE(ask().isOk());
    EXPECT_FALSE(fs::exists("Temp/TypeCheckedExpr.hs"));
}

// Qualification resolves names in the scope of the data's own session, also in a copy whose
// session was replaced: "map" is ambiguous only while MyMap is loaded.
TEST_F(FrontendImplTest, QualificationFollowsTheSession) {
    GHCCatbase lists = load(startCatbase(), "Lists.hs");
    GHCCatbase both = load(lists, "MyMap.hs");
    Term t = app(g("map"), g("[]"));
    ::testing::internal::CaptureStdout();
    Term inBoth = fe.fe_qualifyTerm(both.frontend_data, t);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(inBoth.fun().var().qualifier(), std::optional<ModName>(modPrelude()));
    EXPECT_NE(out.find("Ambiguous occurrence"), std::string::npos) << out;
    GHCData swapped = both.frontend_data;
    swapped.ghc_session = lists.frontend_data.ghc_session;
    ::testing::internal::CaptureStdout();
    Term inLists = fe.fe_qualifyTerm(swapped, t);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(inLists.fun().var().qualifier().has_value());
    EXPECT_EQ(out, "");
}

// A list literal as long as a typed expression gets: parsed into a term (desugared and
// converted without recursion along the list) and printed as the console prints it.
TEST_F(FrontendImplTest, LongListLiteralsParseAndPrint) {
    const int n = 200000;
    std::string source = "[1";
    for (int i = 2; i <= n; ++i) source += ", " + std::to_string(i);
    auto p = fe.fe_parseExpr(fe.fe_nullData(), source + "]");
    ASSERT_TRUE(p.isOk()) << p.message();
    const Term* x = &p.value();
    for (long i = 1; i <= n; ++i, x = &x->arg()) {
        ASSERT_TRUE(x->isApp() && x->fun().isApp() && x->fun().arg().isPrim()) << i;
        ASSERT_EQ(x->fun().arg().prim().num(), i);
    }
    EXPECT_EQ(rawExpr(*x), rawExpr(gvar("[]", modPrelude())));
    PrettyExpr shown = term2pretty(fe.fe_getPrecInfos(fe.fe_nullData()), p.value());
    std::string text = unparser::layout_pretty(shown);
    EXPECT_EQ(text.substr(0, 7), "[1\n, 2\n");
    EXPECT_EQ(text, unparser::layout(60, 60, unparser::GenericPrinter<unparser::TextOnly>::pretty(shown)));
}

TEST_F(FrontendImplTest, ParsingTypedExpressions) {
    // Before any theory is loaded, on a fresh session that is not stored.
    GHCData null = fe.fe_nullData();
    auto p = fe.fe_parseExpr(null, "map (+ 1) [1, 2]");
    ASSERT_TRUE(p.isOk()) << p.message();
    EXPECT_FALSE(null.ghc_session.has_value());
    EXPECT_EQ(rawExpr(p.value().fun().fun()), rawExpr(gvar("map", modPrelude())));

    GHCCatbase cb = load(startCatbase(), "Lists.hs");
    const GHCData& d = cb.frontend_data;
    auto q = fe.fe_parseExpr(d, "len [1] + 2");
    ASSERT_TRUE(q.isOk()) << q.message();
    EXPECT_EQ(rawExpr(q.value()), rawExpr(app2(g("+"), app(gvar("len", Lists), app2(g(":"), num(1), g("[]"))), num(2))));

    // A local name is a variable of the derivation, qualified because the compiler does not know it.
    ::testing::internal::CaptureStdout();
    auto x = fe.fe_parseExprWithLocals({"x", "ys"}, d, "x + 1");
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(x.isOk()) << x.message();
    const TermVar& xv = x.value().fun().arg().var();
    EXPECT_EQ(xv, Global("x", modDerivation()));
    EXPECT_EQ(xv.qualifier(), std::optional<ModName>(modDerivation()));
    EXPECT_NE(out.find("Not in scope: `x'"), std::string::npos) << out;

    // An empty text does not compile: "compilation failed", and the placeholder stays.
    ::testing::internal::CaptureStdout();
    auto empty = fe.fe_parseExpr(d, "");
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(empty.isFail());
    EXPECT_EQ(out, "compilation failed\n");
    EXPECT_TRUE(fs::exists("Temp/ParsedExpr.hs"));
    EXPECT_EQ(readText("Temp/ParsedExpr.hs"), "");
    ::testing::internal::CaptureStdout();
    auto unknown = fe.fe_parseExpr(d, "nosuchname 1");
    out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(unknown.isFail());
    EXPECT_NE(unknown.message().find("Not in scope: `nosuchname'"), std::string::npos) << unknown.message();
    EXPECT_EQ(out, "compilation failed\n");
}

TEST_F(FrontendImplTest, ExpressionErrorsTellTheColumnOfTheInput) {
    // The compiler's message stays; its location is told as a column of the typed text, and the
    // generated module is never named.
    GHCCatbase cb = load(startCatbase(), "Lists.hs");
    const GHCData& d = cb.frontend_data;
    struct Case {
        std::vector<std::string> locals;
        std::string text, start, says;
    };
    const Case cases[] = {
        {{}, "nosuchname 1", "column 1: ", "Not in scope: `nosuchname'"},
        {{}, "len (len nosuchname)", "column 10: ", "Not in scope: `nosuchname'"},
        {{"x", "ys"}, "x + nosuchname", "column 5: ", "Not in scope: `nosuchname'"},
        {{}, "len (", "column 6: ", ""},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        auto r = fe.fe_parseExprWithLocals(c.locals, d, c.text);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r.isFail()) << c.text;
        const std::string& m = r.message();
        EXPECT_EQ(m.rfind(c.start, 0), 0u) << c.text << ": " << m;
        EXPECT_NE(m.find(c.says), std::string::npos) << c.text << ": " << m;
        EXPECT_EQ(m.find("ParsedExpr"), std::string::npos) << c.text << ": " << m;
        EXPECT_EQ(m.find("Temp"), std::string::npos) << c.text << ": " << m;
        EXPECT_EQ(out, "compilation failed\n");
    }
}

TEST_F(FrontendImplTest, TypesMatchWhenOneIsAtLeastAsGeneralAsTheOther) {
    GHCCatbase cb = load(startCatbase(), "Lists.hs");
    const GHCData& d = cb.frontend_data;
    hs::Scheme intToInt =
        fe.fe_typecheckSubTerm(d, lam(lvar(0, 0, "x"), app2(g("+"), lvar(0, 0, "x"), app(gvar("len", Lists), g("[]")))), {})
            .value();
    hs::Scheme aToA = fe.fe_typecheckSubTerm(d, lam(lvar(0, 0, "x"), lvar(0, 0, "x")), {}).value();
    hs::Scheme chr = fe.fe_typecheckSubTerm(d, prim(CChar(U'c')), {}).value();
    ASSERT_EQ(fe.fe_ppType(intToInt), "Int -> Int");
    ASSERT_EQ(fe.fe_ppType(aToA), "a -> a");
    fs::remove_all("Temp");
    // Equal types: no compiler run, no file.
    EXPECT_TRUE(fe.fe_typesMatch(d, aToA, aToA).isOk());
    EXPECT_FALSE(fs::exists("Temp"));
    EXPECT_TRUE(fe.fe_typesMatch(d, intToInt, aToA).isOk());
    EXPECT_TRUE(fe.fe_typesMatch(d, aToA, intToInt).isOk());
    auto r = fe.fe_typesMatch(d, intToInt, chr);
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "Types do not match: \nInt -> Int\nChar");
}

// Alpha-equality: the same term up to the names of bound variables, wildcards only where both have one.
bool sameUpToBoundNames(const Term& a, const Term& b) { return termEqual(a, b) && termEqual(b, a); }

// Terms as deep as a long list literal: qualification, the generated module and the type check
// walk them without recursion.
TEST_F(FrontendImplTest, LongListsAreWalkedWithoutRecursion) {
    GHCCatbase cb = load(startCatbase(), "Lists.hs");
    const GHCData& d = cb.frontend_data;
    const int n = 100000;
    Term list = g("[]");
    for (int i = 0; i < n; ++i) list = app2(g(":"), num(i % 7), list);
    Term t = app(gvar("len", Lists), list);

    Term q = fe.fe_qualifyTerm(d, t);
    EXPECT_TRUE(q.same(t));  // every name resolves: nothing changes

    // The generated module prints the whole list; the type is found in Core as deep as the list.
    auto ty = fe.fe_typecheckSubTerm(d, t, {2});
    ASSERT_TRUE(ty.isOk()) << ty.message();
    EXPECT_EQ(fe.fe_ppType(ty.value()), "Num a => [a]");

    // A parsed list of that length, with a local name (renamed for the derivation) and qualified.
    std::string elems;
    for (int k = 0; k < n; ++k) elems += (k ? ", " : "") + std::to_string((n - 1 - k) % 7);
    ::testing::internal::CaptureStdout();
    auto p = fe.fe_parseExprWithLocals({"x"}, d, "len (x : [" + elems + "])");
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(p.isOk()) << p.message();
    const Term& cons = p.value().arg();
    EXPECT_EQ(cons.fun().arg().var(), Global("x", modDerivation()));
    EXPECT_EQ(cons.fun().arg().var().qualifier(), std::optional<ModName>(modDerivation()));
    EXPECT_TRUE(sameUpToBoundNames(cons.arg(), list));
}

// ---------------------------------------------------------------------------------------------
// Round trip: a term printed, compiled in a generated module and converted back is the same term
// up to the names of bound variables.

// The term printed as the right side of a definition of a generated module (every line two blanks
// in, as for a type check), compiled (with the given type signature, if any), and its definition
// converted back, with the type the compiler gave it.
Error<CatalogEntry> roundTripTyped(const GHCData& d, const Term& t, const std::string& type = "") {
    const hs::Session& s = *d.ghc_session;
    std::string text =
        unparser::layout(100, 100, unparser::GenericPrinter<>::pretty(term2pretty(d.ghc_precs, qualifyTerm(d, t))));
    std::string module = "module RoundTrip where\n" + importBlock(s.moduleGraph());
    if (!type.empty()) module += "rt__expr :: " + type + "\n";
    module += "rt__expr = \n";
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) module += "  " + line + "\n";
    auto core = compileTempModule(s, "RoundTrip", module);
    if (core.isFail()) return Fail(module + "\n" + core.message());
    for (const auto& b : core.value().binds) {
        KTRY(std::vector<CatalogEntry> es, bindToCatalogEntry(PlainMod("RoundTrip"), b));
        for (const auto& e : es)
            if (e.name == "rt__expr") return e;
    }
    return Fail(module + "\nno rt__expr");
}

Error<Term> roundTrip(const GHCData& d, const Term& t) {
    KTRY(CatalogEntry e, roundTripTyped(d, t));
    return e.term;
}

// Well-typed terms in the image of the Core conversion over the example theories: lambdas bind
// single variables, case alternatives have flat constructor, literal or wildcard patterns (the
// wildcard last; constructors in declaration order), lets bind variables, wildcards stand only in
// patterns, list comprehensions are the desugarer's chains of the list monad's >>=. Bound
// variables have distinct names; some are named like the globals the terms use.
class TermGen {
public:
    enum class T { Int, Bool, Nat, IntList, Char, Str, IntFun, Dbl };

    explicit TermGen(unsigned seed) : rng_(seed) {}

    // The type as the source writes it.
    static std::string typeText(T t) {
        switch (t) {
            case T::Int: return "Int";
            case T::Bool: return "Bool";
            case T::Nat: return "Nat";
            case T::IntList: return "[Int]";
            case T::Char: return "Char";
            case T::Str: return "String";
            case T::IntFun: return "Int -> Int";
            case T::Dbl: return "Double";
        }
        return "";
    }

    Term gen(T t, int depth) {
        if (env_.empty()) globalNamesLeft_ = {"map", "len", "sumL", "even", "zip", "sqrt", "rev", "not"};
        if (depth <= 0 || pick(4) == 0) return leaf(t);
        switch (t) {
            case T::Int: return genInt(depth - 1);
            case T::Bool: return genBool(depth - 1);
            case T::Nat: return genNat(depth - 1);
            case T::IntList: return genList(depth - 1);
            case T::Char: return leaf(t);
            case T::Str: return genStr(depth - 1);
            case T::IntFun: return lambda(T::Int, T::Int, depth - 1);
            case T::Dbl: return genDbl(depth - 1);
        }
        return leaf(t);
    }

private:
    struct Binder {
        std::string name;
        std::optional<T> type;  // none while the right sides of its let are made
    };
    std::vector<std::vector<Binder>> env_;  // binder levels, outermost first
    std::mt19937 rng_;
    int fresh_ = 0;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::vector<std::string> globalNamesLeft_;  // names of globals not yet given to a binder

    // Now and then the name of a global the terms use (each once), which a binder then shadows.
    std::string freshName() {
        if (!globalNamesLeft_.empty() && pick(5) == 0) {
            std::string n = globalNamesLeft_.back();
            globalNamesLeft_.pop_back();
            return n;
        }
        std::string n = "v";
        n += std::to_string(fresh_++);
        return n;
    }
    static Term L(const std::string& n) { return gvar(n, PlainMod("Lists")); }
    static Term N(const std::string& n) { return gvar(n, PlainMod("Nat")); }

    std::optional<Term> local(T t) {
        std::vector<std::pair<int, int>> found;
        for (std::size_t l = 0; l < env_.size(); ++l)
            for (std::size_t p = 0; p < env_[l].size(); ++p)
                if (env_[l][p].type == t) found.emplace_back(static_cast<int>(l), static_cast<int>(p));
        if (found.empty()) return std::nullopt;
        auto [l, p] = found[pick(static_cast<int>(found.size()))];
        return lvar(static_cast<int>(env_.size()) - 1 - l, p, env_[l][p].name);
    }

    Term leaf(T t) {
        if (pick(3) != 0)
            if (auto v = local(t)) return *v;
        switch (t) {
            case T::Int: {
                int n = pick(25) - 4;
                return num(n == -1 ? 7 : n);
            }
            case T::Bool: return g(pick(2) ? "True" : "False");
            case T::Nat: return N("Z");
            case T::IntList: return g("[]");
            case T::Char: {
                const char32_t cs[] = {U'a', U'z', U'\n', U'"', U'\'', U'\\', U'7', 0xE9};
                return prim(CChar(cs[pick(8)]));
            }
            case T::Str: return g("[]");
            case T::IntFun: return lambda(T::Int, T::Int, 0);
            case T::Dbl: {
                // decimal rationals, and some without a decimal expansion
                const Constant rs[] = {CRat(1, 2), CRat(-3, 4), CRat(5, 1), CRat(1, 80), CRat(1, 3), CRat(-2, 7)};
                return prim(rs[pick(6)]);
            }
        }
        return num(0);
    }

    // Binder levels: the body is made with the level pushed.
    template <class F>
    Term inLevel(std::vector<Binder> level, F&& f) {
        env_.push_back(std::move(level));
        Term r = f();
        env_.pop_back();
        return r;
    }

    Term lambda(T arg, T result, int depth) {
        std::string v = freshName();
        Term body = inLevel({{v, arg}}, [&] { return gen(result, depth); });
        return lam(lvar(0, 0, v), body);
    }

    Term caseOf(T result, int depth) {
        switch (pick(5)) {
            case 0: {  // Nat: Z, S v
                Term s = gen(T::Nat, depth);
                std::string v = freshName();
                Term z = inLevel({}, [&] { return gen(result, depth); });
                Term sv = inLevel({{"", std::nullopt}, {v, T::Nat}}, [&] { return gen(result, depth); });
                return ECase<TermVar>(s, {{N("Z"), z}, {app(N("S"), lvar(0, 1, v)), sv}});
            }
            case 1: {  // lists: [], x : xs
                Term s = gen(T::IntList, depth);
                std::string x = freshName(), xs = freshName();
                Term nil = inLevel({}, [&] { return gen(result, depth); });
                Term cons = inLevel({{"", std::nullopt}, {x, T::Int}, {xs, T::IntList}}, [&] { return gen(result, depth); });
                return ECase<TermVar>(s, {{g("[]"), nil}, {app2(g(":"), lvar(0, 1, x), lvar(0, 2, xs)), cons}});
            }
            case 2: {  // literals, the wildcard last
                Term s = gen(T::Int, depth);
                int a = pick(5);
                Term ra = inLevel({}, [&] { return gen(result, depth); });
                Term rb = inLevel({}, [&] { return gen(result, depth); });
                Term rw = inLevel({}, [&] { return gen(result, depth); });
                return ECase<TermVar>(s, {{num(a), ra}, {num(a + 1 + pick(3)), rb}, {wild(), rw}});
            }
            case 3: {  // if-then-else
                Term c = gen(T::Bool, depth);
                Term a = inLevel({}, [&] { return gen(result, depth); });
                Term b = inLevel({}, [&] { return gen(result, depth); });
                return ECase<TermVar>(c, {{g("True"), a}, {g("False"), b}});
            }
            default: {  // a constructor and the wildcard
                Term s = gen(T::IntList, depth);
                Term a = inLevel({}, [&] { return gen(result, depth); });
                Term b = inLevel({}, [&] { return gen(result, depth); });
                return ECase<TermVar>(s, {{g("[]"), a}, {wild(), b}});
            }
        }
    }

    Term letIn(T result, int depth) {
        const T kinds[] = {T::Int, T::IntList, T::IntFun, T::Nat};
        int k = 1 + pick(2);
        std::vector<Binder> level;
        std::vector<T> types;
        for (int i = 0; i < k; ++i) {
            level.push_back({freshName(), std::nullopt});
            types.push_back(kinds[pick(4)]);
        }
        env_.push_back(level);
        TermAlts binds;
        for (int i = 0; i < k; ++i) binds.emplace_back(lvar(0, i, level[i].name), gen(types[i], depth));
        for (int i = 0; i < k; ++i) env_.back()[i].type = types[i];
        Term body = gen(result, depth);
        env_.pop_back();
        return ELet<TermVar>(std::move(binds), body);
    }

    // Forms every type has: a case, a let, an applied lambda.
    std::optional<Term> common(T t, int depth) {
        switch (pick(8)) {
            case 0: return caseOf(t, depth);
            case 1: return letIn(t, depth);
            case 2: {
                T arg = pick(2) ? T::Int : T::Nat;
                return app(lambda(arg, t, depth), gen(arg, depth));
            }
            default: return std::nullopt;
        }
    }

    Term genInt(int d) {
        if (auto c = common(T::Int, d)) return *c;
        switch (pick(6)) {
            case 0: return app2(g("+"), gen(T::Int, d), gen(T::Int, d));
            case 1: return app2(g("-"), gen(T::Int, d), gen(T::Int, d));
            case 2: {
                Term a = gen(T::Int, d);
                if (a.isPrim() && a.prim() == CNum(-1)) a = num(2);  // (-1) * x prints as -x
                return app2(g("*"), a, gen(T::Int, d));
            }
            case 3: return app(L("len"), gen(T::IntList, d));
            case 4: return app(L("sumL"), gen(T::IntList, d));
            default: return app(gen(T::IntFun, d), gen(T::Int, d));
        }
    }
    Term genBool(int d) {
        if (auto c = common(T::Bool, d)) return *c;
        switch (pick(7)) {
            case 0: return app2(g("=="), gen(T::Int, d), gen(T::Int, d));
            case 1: return app2(g("<"), gen(T::Int, d), gen(T::Int, d));
            case 2: return app(L("isEmpty"), gen(T::IntList, d));
            case 3: return app2(g("&&"), gen(T::Bool, d), gen(T::Bool, d));
            case 4: return app2(g("=="), gen(T::Char, d), gen(T::Char, d));
            case 5: return app2(g("<"), gen(T::Dbl, d), gen(T::Dbl, d));
            default: return app(g("not"), gen(T::Bool, d));
        }
    }
    Term genNat(int d) {
        if (auto c = common(T::Nat, d)) return *c;
        switch (pick(4)) {
            case 0: return app(N("S"), gen(T::Nat, d));
            case 1: return app2(N("add"), gen(T::Nat, d), gen(T::Nat, d));
            case 2: return app(gvar("toNat", PlainMod("ListProps")), gen(T::Int, d));
            default: return app(gvar("lenNat", PlainMod("ListProps")), gen(T::IntList, d));
        }
    }
    Term genList(int d) {
        if (auto c = common(T::IntList, d)) return *c;
        switch (pick(6)) {
            case 0:
            case 1: return app2(g(":"), gen(T::Int, d), gen(T::IntList, d));
            case 2: return app2(L("+++"), gen(T::IntList, d), gen(T::IntList, d));
            case 3: return app(L("rev"), gen(T::IntList, d));
            default: return comprehension(d);
        }
    }
    static Term H(const std::string& n) { return gvar(n, modHugsPrelude()); }

    // A list comprehension as the desugarer chains it: generators with a variable, a tuple or a
    // constructor pattern, guards and lets, ending in return of an Int (which may itself hold a
    // comprehension, as may every generator's source).
    Term comprehension(int d) {
        struct Link {
            int kind;  // 0 variable, 1 tuple, 2 constructor, 3 guard, 4 let
            Term a;    // the source, condition or right side
            std::string x, y;  // the names it binds
        };
        std::vector<Link> links;
        const int n = 1 + pick(3);
        for (int k = 0; k < n; ++k) {
            int kind = k == 0 ? pick(3) : pick(5);
            Link l{kind, num(0), freshName(), freshName()};
            switch (kind) {
                case 0:
                    l.a = gen(T::IntList, d);
                    env_.push_back({{l.x, T::Int}});
                    break;
                case 1:
                    l.a = app2(g("zip"), gen(T::IntList, d), gen(T::IntList, d));
                    env_.push_back({{freshName(), std::nullopt}});
                    env_.push_back({{"", std::nullopt}, {l.x, T::Int}, {l.y, T::Int}});
                    break;
                case 2:
                    l.a = app2(g("map"), g("Just"), gen(T::IntList, d));
                    env_.push_back({{freshName(), std::nullopt}});
                    env_.push_back({{"", std::nullopt}, {l.x, T::Int}});
                    break;
                case 3:
                    l.a = gen(T::Bool, d);
                    env_.push_back({});
                    break;
                default:
                    // A let group is one binder level around its right side too (not usable there).
                    env_.push_back({{l.x, std::nullopt}});
                    l.a = gen(T::Int, d);
                    env_.back()[0].type = T::Int;
                    break;
            }
            links.push_back(std::move(l));
        }
        Term r = app(H("return"), gen(T::Int, d));
        const Term mzero = gvar("mzero", PlainMod("Monad"));
        for (std::size_t k = links.size(); k-- > 0;) {
            const Link& l = links[k];
            const std::string ds = l.kind == 1 || l.kind == 2 ? env_[env_.size() - 2][0].name : "";
            switch (l.kind) {
                case 0: r = app2(H(">>="), l.a, lam(lvar(0, 0, l.x), r)); break;
                case 1:
                    r = app2(H(">>="), l.a,
                             lam(lvar(0, 0, ds), ECase<TermVar>(lvar(0, 0, ds), {{app2(g("(,)"), lvar(0, 1, l.x), lvar(0, 2, l.y)), r}})));
                    break;
                case 2:
                    r = app2(H(">>="), l.a,
                             lam(lvar(0, 0, ds), ECase<TermVar>(lvar(0, 0, ds), {{app(g("Just"), lvar(0, 1, l.x)), r}, {wild(), mzero}})));
                    break;
                case 3: r = ECase<TermVar>(l.a, {{g("True"), r}, {g("False"), mzero}}); break;
                default: r = ELet<TermVar>({{lvar(0, 0, l.x), l.a}}, r); break;
            }
            env_.pop_back();
            if (l.kind == 1 || l.kind == 2) env_.pop_back();
        }
        return r;
    }

    Term genDbl(int d) {
        if (auto c = common(T::Dbl, d)) return *c;
        switch (pick(5)) {
            case 0: return app2(g("+"), gen(T::Dbl, d), gen(T::Dbl, d));
            case 1: return app2(g("*"), gen(T::Dbl, d), gen(T::Dbl, d));
            case 2: return app(g("sqrt"), gen(T::Dbl, d));
            case 3: {  // rational literal patterns, the wildcard last
                Term s = gen(T::Dbl, d);
                Term ra = inLevel({}, [&] { return gen(T::Dbl, d); });
                Term rb = inLevel({}, [&] { return gen(T::Dbl, d); });
                Term rw = inLevel({}, [&] { return gen(T::Dbl, d); });
                return ECase<TermVar>(s, {{prim(CRat(1, 2)), ra}, {prim(CRat(-5, 4)), rb}, {wild(), rw}});
            }
            default: return app(g("fromIntegral"), gen(T::Int, d));
        }
    }

    Term genStr(int d) {
        if (pick(3) == 0) return app2(g("++"), gen(T::Str, d), gen(T::Str, d));
        return app2(g(":"), gen(T::Char, d), gen(T::Str, d));
    }
};

// Printed at its type, the text reads back to the same term.
TEST_F(FrontendImplTest, GeneratedTermsRoundTrip) {
    GHCCatbase cb = load(startCatbase(), "ListProps.hs");
    const GHCData& d = cb.frontend_data;
    TermGen gen(20261218);
    const TermGen::T types[] = {TermGen::T::Int,     TermGen::T::Bool, TermGen::T::Nat,    TermGen::T::IntList,
                                TermGen::T::Str,     TermGen::T::IntFun, TermGen::T::Dbl};
    int checked = 0, comprehensions = 0, patterns = 0, rationals = 0, shadowing = 0;
    for (int i = 0; i < 400; ++i) {
        const TermGen::T type = types[i % 7];
        Term t = gen.gen(type, 2 + i % 5);
        ::testing::internal::CaptureStdout();  // the look-up of an unqualified mzero fails and says so
        auto back = roundTripTyped(d, t, TermGen::typeText(type));
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(back.isOk()) << rawExpr(t) << "\n" << back.message();
        EXPECT_TRUE(sameUpToBoundNames(t, back.value().term)) << rawExpr(t) << "\n" << rawExpr(back.value().term);
        ++checked;
        const std::string raw = rawExpr(t);
        comprehensions += raw.find("Hugs.Prelude") != std::string::npos;
        patterns += raw.find("(Local (0,1)") != std::string::npos && raw.find("\"mzero\"") != std::string::npos;
        rationals += raw.find("CRat") != std::string::npos;
        bool shadows = false;
        for (const char* n : {"map", "len", "sumL", "even", "zip", "sqrt", "rev", "not"})
            shadows = shadows || raw.find(std::string(") \"") + n + "\"") != std::string::npos;  // a local so named
        shadowing += shadows;
    }
    EXPECT_EQ(checked, 400);
    // The forms the generator is there for do occur.
    EXPECT_GT(comprehensions, 40);
    EXPECT_GT(patterns, 10);
    EXPECT_GT(rationals, 40);
    EXPECT_GT(shadowing, 10);
}

TEST_F(FrontendImplTest, EveryDefinitionOfTheExampleTheoriesRoundTrips) {
    ::testing::internal::CaptureStdout();  // the look-up of an unqualified mzero fails and says so
    GHCCatbase cb = load(load(load(load(startCatbase(), "ListProps.hs"), "Rules.hs"), "MyMap.hs"), "Printing.hs");
    ::testing::internal::GetCapturedStdout();
    int defs = 0;
    for (const Theory& t : cb.thys) {
        for (const auto& [name, body] : t.cats.defs) {
            ::testing::internal::CaptureStdout();  // map of MyMap is ambiguous: qualified
            auto back = roundTrip(cb.frontend_data, body);
            ::testing::internal::GetCapturedStdout();
            ASSERT_TRUE(back.isOk()) << name << "\n" << back.message();
            ++defs;
            EXPECT_TRUE(sameUpToBoundNames(body, back.value())) << name << "\n" << rawExpr(body) << "\n"
                                                                << rawExpr(back.value());
        }
    }
    EXPECT_GT(defs, 20);
}

// The documented exceptions: the undefined term is the global undefined, and (-1) * x printed as
// -x is negate x.
TEST_F(FrontendImplTest, TermsOutsideTheImageOfTheConversion) {
    GHCCatbase cb = load(startCatbase(), "Lists.hs");
    const GHCData& d = cb.frontend_data;
    auto undef = roundTrip(d, EUndef<TermVar>());
    ASSERT_TRUE(undef.isOk()) << undef.message();
    EXPECT_EQ(rawExpr(undef.value()), rawExpr(g("undefined")));

    Term x = lvar(0, 0, "x");
    auto neg = roundTrip(d, lam(x, app2(g("*"), num(-1), x)));
    ASSERT_TRUE(neg.isOk()) << neg.message();
    EXPECT_TRUE(sameUpToBoundNames(neg.value(), lam(x, app(g("negate"), x)))) << rawExpr(neg.value());
}

// Rational constants print as decimal literals, or as fromRational of a ratio when they have no
// decimal expansion, and read back as the same constant with the type of a fractional literal:
// in expressions, in patterns, and through the system theory.
TEST_F(FrontendImplTest, RationalConstantsReadBackAsThemselves) {
    ::testing::internal::CaptureStdout();  // the look-up of an unqualified mzero fails and says so
    GHCCatbase cb = load(startCatbase(), "Printing.hs");
    ::testing::internal::GetCapturedStdout();
    const GHCData& d = cb.frontend_data;
    Term x = lvar(0, 0, "x");
    auto sqrtOf = [](const Term& a) { return app(g("sqrt"), a); };
    const Term terms[] = {prim(CRat(3, 4)), prim(CRat(-3, 4)), prim(CRat(5, 1)), prim(CRat(1, 3)),
                          prim(CRat(-2, 3)), sqrtOf(prim(CRat(-1, 8))), sqrtOf(prim(CRat(1, 7))),
                          app2(g("*"), prim(CRat(-1, 2)), prim(CRat(2, 3))),
                          lam(x, ECase<TermVar>(x, {{prim(CRat(1, 2)), g("True")}, {prim(CRat(-5, 4)), g("True")},
                                                    {wild(), g("False")}}))};
    for (const Term& t : terms) {
        auto back = roundTripTyped(d, t);
        ASSERT_TRUE(back.isOk()) << rawExpr(t) << "\n" << back.message();
        EXPECT_TRUE(sameUpToBoundNames(t, back.value().term)) << rawExpr(t) << "\n" << rawExpr(back.value().term);
        const std::string type = ppType(*back.value().type);
        EXPECT_TRUE(type == "Fractional a => a" || type == "Floating a => a" || type == "Fractional a => a -> Bool")
            << rawExpr(t) << "\n" << type;
    }
    // A definition with rational patterns: every subterm type-checks, with its type in the definition.
    const Theory& p = theory(cb, "Printing");
    const Term& isHalf = p.cats.defs[0].second;
    ASSERT_EQ(p.cats.defs[0].first, "isHalf");
    auto whole = fe.fe_typecheckSubTerm(d, isHalf, {});
    ASSERT_TRUE(whole.isOk()) << whole.message();
    EXPECT_EQ(fe.fe_ppType(whole.value()), "Fractional a => a -> Bool");  // the signature is not part of the term
    auto body = fe.fe_typecheckSubTerm(d, isHalf, {1});
    ASSERT_TRUE(body.isOk()) << body.message();
    EXPECT_EQ(fe.fe_ppType(body.value()), "Bool");

    // The system theory keeps a rational at the type its context gives it.
    const ModName sys = modSystemThy();
    const Term& scale = p.cats.defs[1].second;
    ASSERT_EQ(p.cats.defs[1].first, "scale");
    GHCCatbase withDef = rulebase::cb_add_entry<Term>(sys, "scale", scale, cb).value();
    auto checked = fe.fe_checkSystemTheory(withDef);
    ASSERT_TRUE(checked.isOk()) << checked.message();
    EXPECT_TRUE(termEqual(theory(checked.value(), "SystemTheory").cats.defs[0].second, scale));
    EXPECT_EQ(fe.fe_getTypeString(checked.value().frontend_data, {sys, "scale"}).value(), "Floating a => a -> a");
}

// A name is written without its module only where it means the global itself: not where a binder
// around it has the name, nor where the name alone means another entity.
TEST_F(FrontendImplTest, QualificationAvoidsCaptureByBindersAndOtherEntities) {
    ::testing::internal::CaptureStdout();
    GHCCatbase cb = load(startCatbase(), "Printing.hs");
    ::testing::internal::GetCapturedStdout();
    const GHCData& d = cb.frontend_data;
    const ModName printing = PlainMod("Printing");
    auto qualifiers = [&](const Term& t) {
        std::vector<std::optional<ModName>> r;
        walkExpr(fe.fe_qualifyTerm(d, t), 0, Patterns::Visit, [&](const Term& x, int, bool) {
            if (x.isVar() && x.var().isGlobal()) r.push_back(x.var().qualifier());
            return true;
        });
        return r;
    };
    using Q = std::vector<std::optional<ModName>>;
    const std::optional<ModName> none, pre = modPrelude(), prt = printing;
    Term map = lvar(0, 0, "map"), size = lvar(0, 0, "size");
    // \map -> Prelude.map map (Prelude.map succ [])
    EXPECT_EQ(qualifiers(lam(map, app2(g("map"), map, app2(g("map"), g("succ"), g("[]"))))), (Q{pre, pre, none, none}));
    // map outside the binder stays unqualified: (\map -> map) (map succ)
    EXPECT_EQ(qualifiers(app(lam(map, map), app(g("map"), g("succ")))), (Q{none, none}));
    // case and let binders: case size of size -> Printing.size; let size = Printing.size in size
    EXPECT_EQ(qualifiers(ECase<TermVar>(gvar("size", printing), {{size, gvar("size", printing)}})), (Q{none, prt}));
    EXPECT_EQ(qualifiers(ELet<TermVar>({{size, gvar("size", printing)}}, size)), (Q{prt}));
    // The comprehensions' >>= and return are not the Prelude's, which their names alone mean.
    EXPECT_EQ(qualifiers(app2(gvar(">>=", modHugsPrelude()), g("[]"), gvar("return", modHugsPrelude()))),
              (Q{std::optional<ModName>(modHugsPrelude()), none, std::optional<ModName>(modHugsPrelude())}));

    // Definitions whose binders are named like globals read back as they are.
    for (const auto& [name, body] : theory(cb, "Printing").cats.defs) {
        if (name != "mapWith" && name != "sizeOf") continue;
        auto back = roundTrip(d, body);
        ASSERT_TRUE(back.isOk()) << name << "\n" << back.message();
        EXPECT_TRUE(sameUpToBoundNames(body, back.value())) << name << "\n" << rawExpr(back.value());
    }
}

// Every subterm inside a comprehension has its type in the comprehension: marking it keeps the
// comprehension, or prints the chain with the list monad's qualified names; generators with tuple
// and constructor patterns stay generators, also through the system theory.
TEST_F(FrontendImplTest, SubtermsOfComprehensionsHaveTheirTypesInTheComprehension) {
    ::testing::internal::CaptureStdout();  // the look-up of an unqualified mzero fails and says so
    GHCCatbase cb = load(startCatbase(), "Printing.hs");
    ::testing::internal::GetCapturedStdout();
    const GHCData& d = cb.frontend_data;
    const Theory& p = theory(cb, "Printing");
    auto def = [&](const std::string& name) {
        for (const auto& [n, body] : p.cats.defs)
            if (n == name) return fe.fe_qualifyTerm(d, body);
        ADD_FAILURE() << "no definition " << name;
        return Term(EUndef<TermVar>());
    };
    struct Case {
        TermPos pos;
        std::string type;
    };
    // \ps -> [a + b | (a, b) <- ps]: every position.
    const Term sums = def("sums");
    const Case inSums[] = {
        {{}, "Num a => [(a, a)] -> [a]"},
        {{1}, "[a]"},
        {{1, 1}, "((b, b) -> [a]) -> [a]"},
        {{1, 1, 1}, "[a] -> (a -> [b]) -> [b]"},  // the list monad's >>=
        {{1, 1, 2}, "[(a, a)]"},
        {{1, 2}, "Num a => (a, a) -> [a]"},
        {{1, 2, 1}, "[a]"},
        {{1, 2, 1, 1}, "(a, a)"},
        {{1, 2, 1, 2}, "[a]"},
        {{1, 2, 1, 2, 1}, "a -> [a]"},  // its return
        {{1, 2, 1, 2, 2}, "a"},
        {{1, 2, 1, 2, 2, 1}, "a -> a"},
        {{1, 2, 1, 2, 2, 1, 1}, "Num a => a -> a -> a"},
        {{1, 2, 1, 2, 2, 1, 2}, "a"},
        {{1, 2, 1, 2, 2, 2}, "a"},
    };
    // \xs -> [x * 2 | x <- xs, even x]: positions that keep the comprehension, and positions whose
    // marking breaks it (the chain is then printed with the list monad's qualified names).
    const Term doubled = def("doubled");
    const Case inDoubled[] = {
        {{1, 1, 1}, "[a] -> (a -> [b]) -> [b]"},
        {{1, 1, 2}, "[a]"},
        {{1, 2}, "Integral a => a -> [a]"},
        {{1, 2, 1, 2}, "[a]"},
        {{1, 2, 1, 1}, "Bool"},
        {{1, 2, 1, 1, 1}, "Integral a => a -> Bool"},
        {{1, 2, 1, 2, 2}, "a"},
        {{1, 2, 1, 2, 2, 1}, "a -> a"},
    };
    for (const auto& [t, cases] : {std::pair{sums, std::vector<Case>(std::begin(inSums), std::end(inSums))},
                                   std::pair{doubled, std::vector<Case>(std::begin(inDoubled), std::end(inDoubled))}})
        for (const Case& c : cases) {
            auto ty = fe.fe_typecheckSubTerm(d, t, c.pos);
            ASSERT_TRUE(ty.isOk()) << ::testing::PrintToString(c.pos) << "\n" << ty.message();
            EXPECT_EQ(fe.fe_ppType(ty.value()), c.type) << ::testing::PrintToString(c.pos);
        }
    // Marking the >>= breaks the comprehension: the chain is written with the qualified names.
    const std::string text = typeCheckedExprText(d, d.ghc_session->moduleGraph(), doubled, {1, 1, 1});
    EXPECT_NE(text.find("my_subterm = (Hugs.Prelude.>>=) in my_subterm"), std::string::npos) << text;
    EXPECT_NE(text.find("Hugs.Prelude.return (x * fromInteger 2)"), std::string::npos) << text;
    EXPECT_EQ(text.find("do "), std::string::npos) << text;

    // A chain of the list monad's >>= that a step made into no comprehension reads back as it is:
    // \xs -> xs >>= \x -> [x, x]
    Term xs = lvar(0, 0, "xs"), x = lvar(0, 0, "x");
    Term twice = lam(xs, app2(gvar(">>=", modHugsPrelude()), xs,
                              lam(x, app2(g(":"), x, app2(g(":"), x, g("[]"))))));
    auto back = roundTripTyped(d, twice);
    ASSERT_TRUE(back.isOk()) << back.message();
    EXPECT_TRUE(sameUpToBoundNames(back.value().term, twice)) << rawExpr(back.value().term);
    EXPECT_EQ(ppType(*back.value().type), "[a] -> [a]");

    // Through the system theory the comprehensions come back as they are.
    const ModName sys = modSystemThy();
    GHCCatbase withDefs = cb;
    for (const std::string name : {"sums", "justs", "nested", "doubled"})
        withDefs = rulebase::cb_add_entry<Term>(sys, name, def(name), withDefs).value();
    auto checked = fe.fe_checkSystemTheory(withDefs);
    ASSERT_TRUE(checked.isOk()) << checked.message();
    const Theory& st = theory(checked.value(), "SystemTheory");
    ASSERT_EQ(st.cats.defs.size(), 4u);
    for (const auto& [name, body] : st.cats.defs) EXPECT_TRUE(sameUpToBoundNames(body, def(name))) << name << "\n" << rawExpr(body);
    EXPECT_NE(readText("SystemTheory.hs").find("sums ps = [ a + b | (a, b) <- ps ]"), std::string::npos)
        << readText("SystemTheory.hs");
    EXPECT_NE(readText("SystemTheory.hs").find("justs ms = [ x * 2 | Just x <- ms , even x ]"), std::string::npos)
        << readText("SystemTheory.hs");
}

}  // namespace
}  // namespace kovra::frontend
