// Qualification looks up each global of a term once and walks the term once; the reference here
// looks up every occurrence and computes the binders around every global (shadowedGlobals). Both give the same
// term (the same node when nothing changes) and print the same texts of failed look-ups.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <random>

#include "Frontend/Ghc/CoreToKovra.hpp"
#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Frontend/TheoryWorkDir.hpp"
#include "Simplify/TermGen.hpp"
#include "TermBuilders.hpp"

namespace kovra::frontend {
namespace {

namespace fs = std::filesystem;
namespace hs = kovra::haskell;
using namespace kovra::testing;

const fs::path dataDir = fs::path(__FILE__).parent_path().parent_path() / "data";

// A global is written without its module where its name resolves, in the scope, to the global
// itself (not to another entity of that name, such as the Prelude's >>= for the list monad's of
// the comprehensions) and no binder around it has its name; otherwise it is qualified.
Term qualifiedTheLongWay(const hs::Session& scope, const Term& t) {
    // Each global once, in the order of its first occurrence.
    std::map<std::pair<std::string, ModName>, TermVar> forms;
    walkExpr(t, 0, Patterns::Visit, [&](const Term& x, int, bool) {
        if (!x.isVar() || !x.var().isGlobal()) return true;
        const TermVar& v = x.var();
        auto key = v.gName();
        if (forms.count(key)) return true;
        auto resolved = scope.parseName(v.name());
        if (resolved.isFail()) std::cout << resolved.message() << "\n" << std::flush;
        const bool same = resolved.isOk() && resolved.value().name == v.name() &&
                          moduleForQualifier(resolved.value().module) == v.home();
        forms.emplace(std::move(key), same ? Global(v.name(), v.home()) : Global(v.name(), v.home(), v.home()));
        return true;
    });
    const std::vector<bool> shadowed = shadowedGlobals(t);
    std::size_t next = 0;
    return rebuildExpr<TermVar>(t, 0, Patterns::Visit, [&](const Term& x, int) -> std::optional<Term> {
        if (!x.isVar() || !x.var().isGlobal()) return std::nullopt;
        const TermVar& v = x.var();
        auto it = forms.find(v.gName());
        if (it == forms.end()) internalError("qualifyTerm: Nothing encountered for : " + v.name());
        const TermVar form = shadowed.at(next++) ? Global(v.name(), v.home(), v.home()) : it->second;
        if (form.qualifier() == v.qualifier()) return x;
        return EVar(form);
    });
}

class QualificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_.emplace("qualify");
        for (const char* f : {"Lists.hs", "MyMap.hs", "Printing.hs"}) fs::copy_file(dataDir / f, f);
        auto cb = startCatbase(fe);
        ASSERT_TRUE(cb.isOk()) << cb.message();
        for (const char* f : {"Lists.hs", "MyMap.hs", "Printing.hs"}) {
            ::testing::internal::CaptureStdout();
            cb = fe.fe_addTheory(cb.value(), f);
            ::testing::internal::GetCapturedStdout();
            ASSERT_TRUE(cb.isOk()) << cb.message();
        }
        d = cb.value().frontend_data;
        std::vector<std::string> modules;
        for (const auto& m : d.ghc_session->moduleGraph()) modules.push_back(m->module);
        auto scoped = d.ghc_session->setContext(modules);
        ASSERT_TRUE(scoped.isOk()) << scoped.message();
        scope.emplace(scoped.value());
    }
    void TearDown() override { work_.reset(); }

    // The same term and the same output as the reference, asked twice (the second time the
    // look-ups are remembered).
    void expectAsTheLongWay(const Term& t) {
        ::testing::internal::CaptureStdout();
        const Term a = qualifiedTheLongWay(*scope, t);
        const std::string expected = ::testing::internal::GetCapturedStdout();
        for (int k = 0; k < 2; ++k) {
            ::testing::internal::CaptureStdout();
            const Term b = fe.fe_qualifyTerm(d, t);
            const std::string out = ::testing::internal::GetCapturedStdout();
            ASSERT_EQ(rawExpr(a), rawExpr(b)) << rawExpr(t);
            EXPECT_EQ(a.same(t), b.same(t)) << rawExpr(t);
            EXPECT_EQ(expected, out) << rawExpr(t);
        }
    }

    GhcFrontend fe;
    GHCData d;
    std::optional<hs::Session> scope;
    std::optional<TheoryWorkDir> work_;
};

// Random terms, as they are and with their locals named like globals of the term (captures), and
// with every global qualified.
TEST_F(QualificationTest, RandomTermsAsTheLongWay) {
    std::mt19937 pick(7);
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const Term t = simplify::test::TermGen(seed + 3000).term(5);
        std::vector<std::string> globals;
        for (const TermVar& v : all_vars(t))
            if (v.isGlobal()) globals.push_back(v.name());
        expectAsTheLongWay(t);
        expectAsTheLongWay(mapVars<TermVar>([](const TermVar& v) { return v.isLocal() ? v : Global(v.name(), v.home(), v.home()); }, t));
        if (globals.empty()) continue;
        std::map<std::string, std::string> renamed;
        expectAsTheLongWay(mapVars<TermVar>(
            [&](const TermVar& v) {
                if (v.isGlobal()) return v;
                auto it = renamed.find(v.lName());
                if (it == renamed.end()) it = renamed.emplace(v.lName(), globals[pick() % globals.size()]).first;
                return Local(v.bruijn(), it->second);
            },
            t));
    }
}

// Names of two theories, of other entities, of no module in scope, written with and without their
// modules; binders in lambdas, cases and lets named like them, in patterns too.
TEST_F(QualificationTest, HandPickedTermsAsTheLongWay) {
    const ModName myMap = PlainMod("MyMap"), printing = PlainMod("Printing"), lists = PlainMod("Lists");
    const Term map = lvar(0, 0, "map"), size = lvar(0, 0, "size");
    const Term terms[] = {
        app2(gvar("map", modPrelude()), gvar("len", lists), app(gvar("map", myMap), gvar("p", PlainMod("ParsedExpr")))),
        app2(gvar("map", modPrelude(), modPrelude()), gvar("len", lists, lists), gvar("size", printing, printing)),
        lam(map, app2(g("map"), map, app2(g("map"), g("succ"), g("[]")))),
        app(lam(map, map), app(g("map"), g("succ"))),
        ECase<TermVar>(gvar("size", printing), {{app2(g(":"), size, g("[]")), gvar("size", printing)}, {wild(), g("[]")}}),
        ELet<TermVar>({{size, gvar("size", printing)}}, app(lam(lvar(0, 0, "len"), gvar("len", lists)), size)),
        app2(gvar(">>=", modHugsPrelude()), g("[]"), gvar("return", modHugsPrelude())),
        lam(lvar(0, 0, "x"), lvar(0, 0, "x")),
    };
    for (const Term& t : terms) expectAsTheLongWay(t);
}

}  // namespace
}  // namespace kovra::frontend
