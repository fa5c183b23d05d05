// Unfolding, folding and solving strategies.
#include <gtest/gtest.h>

#include "Simplify/Strategy.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {

using Cb = rulebase::Catbase<int>;

TPair pr(Term t) { return TPair(std::move(t), {}); }
TermTac term(const PairTac& r) {
    if (r.isFail()) return TermTac::fail();
    return TermTac(r.changed(), r.steps(), r.value().first);
}

Term xv() { return L(0, 0, "x"); }
// f = \x -> x + 1
Term fDef() { return lam(xv(), tAdd(xv(), num(1))); }

rulebase::Theory theory(const ModName& m, std::vector<std::pair<std::string, Term>> defs) {
    rulebase::Theory t = rulebase::thy_new_theory({m, showModName(m) + ".hs"}, rulebase::TheoryStatus::Interpreted);
    for (auto& d : defs) t.cats.defs.push_back(std::move(d));
    return t;
}

// Theory M: f = \x -> x + 1, k = 7, u = undefined.
const Cb& cb() {
    static const Cb c = [] {
        Cb x = rulebase::cb_empty_catbase(0);
        x.thys.push_back(theory(modM(), {{"f", fDef()}, {"k", num(7)}, {"u", undef()}}));
        return x;
    }();
    return c;
}
// The same, and Prelude defines + and ==.
const Cb& cbPrelude() {
    static const Cb c = [] {
        Cb x = cb();
        Term plus = lam(L(0, 0, "a"), lam(L(0, 0, "b"), app(g("primAdd"), L(1, 0, "a"), L(0, 0, "b"))));
        x.thys.push_back(theory(modPrelude(), {{"+", plus}, {"==", plus}}));
        return x;
    }();
    return c;
}

// h (h (... (h a))) with n applications of h, a name without definition.
Term nest(int n) {
    Term t = g("a");
    for (int i = 0; i < n; ++i) t = app(g("h"), std::move(t));
    return t;
}

}  // namespace

TEST(Unfold, CallsWorthUnfolding) {
    Term f3 = app(g("f"), num(3));
    EXPECT_TRUE(rewrites(term(simpl_unfold(cb(), pr(f3))), app(fDef(), num(3))));
    Term fy = app(g("f"), g("y"));
    EXPECT_TRUE(unchanged(term(simpl_unfold(cb(), pr(fy))), fy));
    // comparisons and connectives are never unfolded; + is, as its home theory defines it
    Term eq = tEq(g("a"), num(1));
    EXPECT_TRUE(unchanged(term(simpl_unfold(cbPrelude(), pr(eq))), eq));
    EXPECT_TRUE(simpl_unfold(cbPrelude(), pr(tAdd(num(3), num(4)))).changed());
    EXPECT_FALSE(simpl_unfold(cb(), pr(tAdd(num(3), num(4)))).changed());
    // an undefined definition, a local head, a lone name
    Term u3 = app(g("u"), num(3));
    EXPECT_TRUE(unchanged(term(simpl_unfold(cb(), pr(u3))), u3));
    Term local = app(L(0, 0, "p"), num(3));
    EXPECT_TRUE(unchanged(term(simpl_unfold(cb(), pr(local))), local));
    EXPECT_TRUE(unchanged(term(simpl_unfold(cb(), pr(g("k")))), g("k")));
    EXPECT_TRUE(rewrites(term(try_unfold(cb(), pr(g("k")))), num(7)));
    EXPECT_TRUE(rewrites(term(try_unfold(cb(), pr(fy))), app(fDef(), g("y"))));
    EXPECT_FALSE(can_simpl({}, g("f").var()));
}

TEST(Unfold, ScrutineeAndNamedHead) {
    TermAlts alts{{num(7), g("a")}, {wild(), g("b")}};
    EXPECT_TRUE(rewrites(term(simpl_unfold_case(cb(), pr(kase(g("k"), alts)))), kase(num(7), alts)));
    Term applied = kase(app(g("k"), g("y")), alts);
    EXPECT_TRUE(unchanged(term(simpl_unfold_case(cb(), pr(applied))), applied));
    // unfold_name hands back the rebuilt call when it does not unfold
    Definitions defs = definitions(cb());
    PairTac r = unfold_name(defs, {g("y")}, pr(g("f")));
    EXPECT_TRUE(unchanged(term(r), app(g("f"), g("y"))));
    EXPECT_TRUE(rewrites(term(unfold_name(defs, {num(2)}, pr(g("f")))), app(fDef(), num(2))));
}

TEST(Unfold, SimplifyingStrategies) {
    Term f3 = app(g("f"), num(3));
    EXPECT_TRUE(rewrites(term(simplify_with_unfold(cb(), pr(f3))), num(4), term(simplify_with_unfold(cb(), pr(f3))).steps()));
    EXPECT_TRUE(term(solve(cb(), pr(f3))).changed());
    EXPECT_TRUE(sameTerm(num(4), solve(cb(), pr(f3)).value().first));
    EXPECT_TRUE(sameTerm(num(4), lazy_unfold(cb(), pr(f3)).value().first));
    EXPECT_TRUE(sameTerm(num(4), strategy(cb(), pr(f3)).value().first));
    // no definition for the head: no change at all
    Term h1 = app(g("h"), num(1));
    EXPECT_TRUE(unchanged(term(strategy(cb(), pr(h1))), h1));
}

TEST(Unfold, DepthBounds) {
    // 50 levels below the root: simplify_with_unfold and solve fail hard
    EXPECT_TRUE(simplify_with_unfold(cb(), pr(nest(50))).isFail());
    EXPECT_TRUE(solve(cb(), pr(nest(50))).isFail());
    EXPECT_TRUE(solve(cb(), pr(nest(48))).isOk());
}

TEST(SolveT, DepthAndSize) {
    // depth 1: the arguments of a call and the children of a case are solved with depth 0
    EXPECT_TRUE(solveT(1, true, cb(), pr(app(g("h"), xv()))).isFail());
    EXPECT_TRUE(solveT(1, true, cb(), pr(kase(xv(), {{num(0), g("a")}, {wild(), g("b")}}))).isFail());
    EXPECT_TRUE(solveT(1, true, cb(), pr(xv())).isOk());
    EXPECT_TRUE(solveT(1, true, cb(), pr(num(1))).isOk());
    EXPECT_TRUE(solveT(0, true, cb(), pr(num(1))).isFail());
    // a constructor application is left alone, but a result above 250 nodes fails hard
    Term small = longList(10, g("x"));
    EXPECT_TRUE(unchanged(term(solveT(20, true, cb(), pr(small))), small));
    Term big = longList(150, g("x"));
    EXPECT_TRUE(solveT(20, true, cb(), pr(big)).isFail());
    EXPECT_TRUE(lazy_unfold(cb(), pr(big)).isFail());
}

TEST(Fold, FoldsBackIntoTheFunction) {
    // f = \x -> x + 1 folds 3 + 1 into f 3; a name without definition folds nothing
    Term e = tAdd(num(3), num(1));
    EXPECT_TRUE(rewrites(term(try_fold_rule(cb(), {"f", modM()}, pr(e))), app(g("f"), num(3))));
    EXPECT_TRUE(unchanged(term(try_fold_rule(cb(), {"h", modM()}, pr(e))), e));
    Term other = tMul(num(3), num(1));
    EXPECT_TRUE(unchanged(term(try_fold_rule(cb(), {"f", modM()}, pr(other))), other));
}

// Fault: a fold that leaves a parameter unbound put a free variable (or a wildcard) into the term.
TEST(Fold, UnboundParametersAreNoChange) {
    // k x = 1; w _ = 1; fst' (x, _) = x
    Cb c = rulebase::cb_empty_catbase(0);
    c.thys.push_back(theory(modM(), {{"k", lam(xv(), num(1))},
                                     {"w", lam(wild(), num(1))},
                                     {"fst'", lam(pair(xv(), wild()), xv())}}));
    Definitions defs = definitions(c);
    Term e = tAdd(num(1), num(2));
    for (const char* name : {"k", "w", "fst'"}) {
        std::pair<std::string, ModName> fn{name, modM()};
        auto fold = [&](const TPair& x) { return try_fold_rule(defs, fn, x); };
        EXPECT_TRUE(unchanged(term(tfsT(simplifyLimits.strategyFoldDepth, fold, pr(e))), e)) << name;
        EXPECT_TRUE(unchanged(term(fold(pr(num(5)))), num(5))) << name;
    }
}

TEST(Strategies, DeepList) {
    Term list = longList(100000, g("x"));
    EXPECT_TRUE(unchanged(term(try_unfold(cb(), pr(list))), list));
    EXPECT_TRUE(unchanged(term(simpl_unfold(cb(), pr(list))), list));
    EXPECT_TRUE(unchanged(term(strategy(cb(), pr(list))), list));
    EXPECT_TRUE(simplify_with_unfold(cb(), pr(list)).isFail());
    EXPECT_TRUE(solve(cb(), pr(list)).isFail());
    EXPECT_TRUE(solveT(20, true, cb(), pr(list)).isFail());
    // a negative depth is still bounded in its recursion (every level simplifies its subterm
    // first, so the nesting is kept moderate)
    EXPECT_TRUE(solveT(-1, true, cb(), pr(nest(1000))).isFail());
}
