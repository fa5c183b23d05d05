// Every strategy ends within its limits on self-reproducing rewrites: terms that the built-in
// rules turn into themselves or into ever larger terms, catalogue rules that undo each other, and
// definitions that unfold forever.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "Simplify/Simplify.hpp"
#include "Simplify/Strategy.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {

using Cb = rulebase::Catbase<int>;
using Clock = std::chrono::steady_clock;

TPair pr(Term t) { return TPair(std::move(t), {}); }

template <class F>
auto within(const std::string& what, F&& f) {
    auto t0 = Clock::now();
    auto r = f();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    EXPECT_LT(took, std::chrono::seconds(30)) << what << " took " << took.count() << " ms";
    return r;
}

Term X() { return L(0, 0, "x"); }
// (\x -> x x) (\x -> x x): beta reduction gives the same term again.
Term omega() {
    Term w = lam(X(), app(X(), X()));
    return app(w, w);
}
// (\x -> x x x) (\x -> x x x): every beta reduction adds an argument.
Term growingOmega() {
    Term w = lam(X(), app(X(), X(), X()));
    return app(w, w);
}

Cb catbase(std::vector<std::pair<std::string, Term>> defs) {
    rulebase::Theory t = rulebase::thy_new_theory({modM(), "M.hs"}, rulebase::TheoryStatus::Interpreted);
    t.cats.defs = std::move(defs);
    Cb cb = rulebase::cb_empty_catbase(0);
    cb.thys.push_back(t);
    return cb;
}

Inference rule(Term l, Term r) { return rulebase::make_rule({}, std::move(l), std::move(r), tvequiv()); }

TEST(SimplifierTermination, SelfReproducingTermsThroughTheBuiltInRules) {
    struct Row {
        std::string what;
        Term term;
    };
    const std::vector<Row> rows{{"omega", omega()}, {"growing omega", growingOmega()},
                                {"omega under a lambda", lam(L(0, 0, "y"), omega())},
                                {"omega in a list", app(EVar(tvcons()), omega(), EVar(tvnil()))}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A term that still changes in the last pass counts as no change.
        PairTac sys = within(row.what + ": system_simplification", [&] { return system_simplification(pr(row.term)); });
        ASSERT_TRUE(sys.isOk());
        EXPECT_FALSE(sys.changed());
        EXPECT_TRUE(sys.value().first.same(row.term));
        PairTac flat = within(row.what + ": simplify_and_flat", [&] { return simplify_and_flat(pr(row.term)); });
        EXPECT_TRUE(flat.isOk());
        EXPECT_FALSE(flat.changed());
        within(row.what + ": simplify", [&] { return simplify::simplify(pr(row.term)); });
        within(row.what + ": case_many_simpl", [&] { return case_many_simpl(pr(row.term)); });
    }
}

TEST(SimplifierTermination, CatalogueRulesThatUndoEachOther) {
    Term x = L(0, 0, "x");
    Cb cb = catbase({});
    struct Row {
        std::string what;
        std::vector<Inference> rules;
        Term term;
    };
    const std::vector<Row> rows{
        {"f x <=> f x", {rule(app(g("f"), x), app(g("f"), x))}, app(g("f"), g("a"))},
        {"f x <-> g x", {rule(app(g("f"), x), app(g("g"), x)), rule(app(g("g"), x), app(g("f"), x))}, app(g("f"), g("a"))},
        // The rule's right side contains its left side: the term grows with every pass.
        {"f x -> f (f x)", {rule(app(g("f"), x), app(g("f"), app(g("f"), x)))}, app(g("f"), g("a"))},
        {"f <-> g inside a list",
         {rule(app(g("f"), x), app(g("g"), x)), rule(app(g("g"), x), app(g("f"), x))},
         longList(50, app(g("f"), g("a")))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PairTactic rules = rules2tactic(cb, row.rules);
        // Ends in a result or in the hard failure of a limit, never in a hang.
        within(row.what + ": apply_catalog", [&] { return apply_catalog(rules, pr(row.term)); });
    }
}

TEST(SimplifierTermination, DefinitionsThatUnfoldForever) {
    Term x = L(0, 0, "x");
    struct Row {
        std::string what;
        Cb cb;
        Term term;
    };
    const std::vector<Row> rows{
        // f = \x -> f x
        {"f x = f x", catbase({{"f", lam(x, app(g("f"), x))}}), app(g("f"), num(1))},
        // f = \x -> f (f x): every unfolding doubles the calls
        {"f x = f (f x)", catbase({{"f", lam(x, app(g("f"), app(g("f"), x)))}}), app(g("f"), num(1))},
        // f = \x -> g x, g = \x -> f x
        {"f x = g x, g x = f x", catbase({{"f", lam(x, app(g("g"), x))}, {"g", lam(x, app(g("f"), x))}}),
         app(g("f"), num(1))},
        // k = k
        {"k = k", catbase({{"k", g("k")}}), g("k")},
        // f = \x -> if x == 0 then 0 else f (x + 1)
        {"f counts up forever",
         catbase({{"f", lam(x, kase(tEq(x, num(0)), {{tt(), num(0)}, {ff(), app(g("f"), tAdd(x, num(1)))}}))}}),
         app(g("f"), num(1))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Cb& cb = row.cb;
        within(row.what + ": simplify_with_unfold", [&] { return simplify_with_unfold(cb, pr(row.term)); });
        within(row.what + ": solve", [&] { return solve(cb, pr(row.term)); });
        within(row.what + ": strategy", [&] { return strategy(cb, pr(row.term)); });
        within(row.what + ": lazy_unfold", [&] { return lazy_unfold(cb, pr(row.term)); });
        within(row.what + ": solveT", [&] { return solveT(-1, true, cb, pr(row.term)); });
    }
}

}  // namespace
