// Rule sets and named simplifications.
#include <gtest/gtest.h>

#include "Simplify/Simplify.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {

TPair pr(Term t) { return TPair(std::move(t), {}); }
Term pre(const std::string& n) { return gvar(n, modPrelude()); }
Term f(Term x) { return app(g("f"), std::move(x)); }

// The pair result as a term result, for the term matchers.
TermTac term(const PairTac& r) {
    if (r.isFail()) return TermTac::fail();
    return TermTac(r.changed(), r.steps(), r.value().first);
}

::testing::AssertionResult sameResult(const PairTac& a, const PairTac& b) {
    if (a.isFail() != b.isFail()) return ::testing::AssertionFailure() << "one failed hard";
    if (a.isFail()) return ::testing::AssertionSuccess();
    if (a.changed() != b.changed() || a.steps() != b.steps())
        return ::testing::AssertionFailure() << "changed/steps " << a.changed() << "/" << a.steps() << " vs "
                                             << b.changed() << "/" << b.steps();
    if (rawExpr(a.value().first) != rawExpr(b.value().first)) return ::testing::AssertionFailure() << "terms differ";
    return ::testing::AssertionSuccess();
}

// (\x -> x) ((\x -> x) (... 0)) with n redexes: one pass removes the outermost one.
Term identityChain(int n) {
    Term x = L(0, 0, "x");
    Term t = num(0);
    for (int i = 0; i < n; ++i) t = app(lam(x, x), std::move(t));
    return t;
}

// A list of n elements x whose last element is e instead.
Term listEndingWith(int n, const Term& e) {
    Term cons = EVar(tvcons());
    Term t = app(cons, e, EVar(tvnil()));
    for (int i = 1; i < n; ++i) t = app(cons, g("x"), std::move(t));
    return t;
}

}  // namespace

// The automatic simplification on terms built with the operators of Prelude, as read from a
// theory: arithmetic, comparison and logic are evaluated; the record of unchanged subterms
// gives the same result, steps included.
TEST(SystemSimplification, EvaluatesPreludeOperators) {
    Term x = g("x"), y = g("y"), a = L(0, 0, "a"), b = L(0, 1, "b");
    Term lamX = L(0, 0, "x");
    struct Row {
        const char* what;
        Term in;
        std::optional<Term> out;  // nothing: no change
    };
    const std::vector<Row> rows{
        {"2 + 3", tAdd(num(2), num(3)), num(5)},
        {"2 * 3 + 4", tAdd(tMul(num(2), num(3)), num(4)), num(10)},
        {"7 div 2", app(pre("div"), num(7), num(2)), num(3)},
        {"max 2 5", app(pre("max"), num(2), num(5)), num(5)},
        {"x - x", tSub(x, x), num(0)},
        {"0 * y", tMul(num(0), y), num(0)},
        {"3 < 4", tLess(num(3), num(4)), tt()},
        {"2 + 3 == 5", tEq(tAdd(num(2), num(3)), num(5)), tt()},
        {"not (a <= b)", notT(op(tvlesseq(), a, b)), tLess(b, a)},
        {"undefined <= undefined", op(tvlesseq(), undef(), undef()), undef()},
        {"x && True", tAnd(x, tt()), x},
        {"(1 < 2) && (x || False)", tAnd(tLess(num(1), num(2)), tOr(x, ff())), x},
        {"Just a == Nothing", tEq(app(pre("Just"), a), pre("Nothing")), ff()},
        {"(\\x -> x + 1) 2", app(lam(lamX, tAdd(lamX, num(1))), num(2)), num(3)},
        {"(\\(a, b) -> a + b) (1, 2)", app(lam(pair(a, b), tAdd(a, b)), pair(num(1), num(2))), num(3)},
        {"let z = 4 in z * 2", let({{L(0, 0, "z"), num(4)}}, tMul(L(0, 0, "z"), num(2))), num(8)},
        {"if 1 == 1 then x else y", kase(tEq(num(1), num(1)), {{tt(), x}, {ff(), y}}), x},
        {"_ == y", tEq(wild(), y), std::nullopt},
        {"a == b", tEq(a, b), std::nullopt},
        {"x + y", tAdd(x, y), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PairTac withMemo = system_simplification(pr(row.in), true);
        PairTac without = system_simplification(pr(row.in), false);
        EXPECT_TRUE(sameResult(withMemo, without));
        if (row.out) EXPECT_TRUE(rewrites(term(withMemo), *row.out, withMemo.steps()));
        else EXPECT_TRUE(unchanged(term(withMemo), row.in));
    }
}

TEST(SystemSimplification, RecordOfUnchangedSubtermsGivesTheSameResult) {
    // redexes under binders and beside shared inert parts, spread over a list, so that later
    // passes meet many subterms that earlier passes left unchanged
    Term y = L(0, 0, "y"), w = L(0, 0, "w");
    Term inert = app(g("f"), g("a"));
    std::vector<Term> kinds{
        app(lam(y, tAdd(y, tAdd(num(2), num(3)))), g("z")),
        kase(tEq(num(1), num(1)), {{tt(), inert}, {ff(), g("b")}}),
        let({{w, tAdd(num(1), num(1))}}, app(g("f"), w)),
        tAnd(g("x"), tt()),
        notT(tLess(num(1), num(2))),
        lam(y, tAnd(tEq(y, num(3)), app(g("f"), y))),
    };
    Term cons = EVar(tvcons());
    Term t = EVar(tvnil());
    for (int i = 0; i < 60; ++i) t = app(cons, i % 4 == 0 ? kinds[(i / 4) % kinds.size()] : inert, t);
    PairTac withMemo = system_simplification(pr(t), true);
    PairTac without = system_simplification(pr(t), false);
    ASSERT_TRUE(withMemo.changed());
    EXPECT_TRUE(sameResult(withMemo, without));
    // the switch selects the same two behaviours
    systemSimplificationMemo() = false;
    EXPECT_TRUE(sameResult(system_simplification(pr(t)), without));
    systemSimplificationMemo() = true;
    EXPECT_TRUE(sameResult(system_simplification(pr(t)), withMemo));
}

TEST(SystemSimplification, PairsAreNotDecidedByUnifiableComponents) {
    // (x, y) == (y, 3): unifiable, so not False; the components are compared one by one
    Term x = L(0, 0, "x"), y = L(0, 1, "y");
    PairTac r = system_simplification(pr(tEq(pair(x, y), pair(y, num(3)))));
    EXPECT_TRUE(rewrites(term(r), tAnd(tEq(x, y), tEq(y, num(3))), r.steps()));
}

// Undefined stands for no value: a case or a comparison that needs it gives no value, read left
// to right as Haskell matches patterns and compares with (==); a pattern variable or a wildcard
// takes it as it is.
TEST(SystemSimplification, UndefinedIsNoValue) {
    Term a = g("a"), b = g("b"), x = L(0, 0, "x");
    auto just = [](Term t) { return app(pre("Just"), std::move(t)); };
    auto aElseB = [&](Term s, Term p) { return orElse(std::move(s), std::move(p), a, b); };
    expectCases(
        {
            {"case undefined of {1 -> a; _ -> b}", aElseB(undef(), num(1)), undef()},
            {"case Just undefined of {Just 1 -> a; _ -> b}", aElseB(just(undef()), just(num(1))), undef()},
            {"case (undefined, 2) of {(1, x) -> a; _ -> b}", aElseB(pair(undef(), num(2)), pair(num(1), x)), undef()},
            {"case (False |> 1) of {1 -> a; _ -> b}", aElseB(tGuard(ff(), num(1)), num(1)), undef()},
            {"case undefined of {True -> a; False -> a}", kase(undef(), {{tt(), a}, {ff(), a}}), undef()},
            {"Just undefined == Just 1", tEq(just(undef()), just(num(1))), undef()},
            {"(undefined, 1) == (2, 3)", tEq(pair(undef(), num(1)), pair(num(2), num(3))), undef()},
            {"(undefined, 1) == (undefined, 1)", tEq(pair(undef(), num(1)), pair(undef(), num(1))), undef()},
            {"(a, undefined) == (b, 1)", tEq(pair(a, undef()), pair(b, num(1))), std::nullopt},
            // what is not needed stays out of the way
            {"case undefined of {x -> b}", kase(undef(), {{x, b}}), b},
            {"case undefined of {_ -> b}", kase(undef(), {{wild(), b}}), b},
            {"case (2, undefined) of {(1, x) -> a; _ -> b}", aElseB(pair(num(2), undef()), pair(num(1), x)), b},
            {"case (undefined, 2) of {(x, 1) -> a; _ -> b}", aElseB(pair(undef(), num(2)), pair(x, num(1))), b},
            {"case Just undefined of {Nothing -> a; Just x -> b}",
             kase(just(undef()), {{pre("Nothing"), a}, {just(x), b}}), b},
            {"(1, undefined) == (2, 3)", tEq(pair(num(1), undef()), pair(num(2), num(3))), ff()},
        },
        [](const Term& t) { return term(system_simplification(pr(t))); }, /*anySteps=*/true);
}

TEST(SystemSimplification, EarlierRuleWinsOnePassAtATime) {
    // beta reduction comes before evaluation: one step gives 2 + 1, the whole run 3
    Term x = L(0, 0, "x");
    Term e = app(lam(x, tAdd(x, num(1))), num(2));
    EXPECT_TRUE(rewrites(term(simplify_step(pr(e))), tAdd(num(2), num(1))));
    EXPECT_TRUE(rewrites(term(system_simplification(pr(e))), num(3), 2));
}

TEST(SystemSimplification, PassLimit) {
    // n redexes take n changing passes and a final one that changes nothing
    EXPECT_TRUE(rewrites(term(system_simplification(pr(identityChain(999)))), num(0), 999));
    // a term that still changes in the 1000th pass: no change at all, not a partial result
    Term big = identityChain(1000);
    EXPECT_TRUE(unchanged(term(system_simplification(pr(big))), big));
    EXPECT_TRUE(unchanged(term(system_simplification(pr(big), false)), big));
}

TEST(SystemSimplification, DeepList) {
    // nothing to do on a 100,000-element list, with and without the record
    Term list = longList(100000, g("x"));
    EXPECT_TRUE(unchanged(term(system_simplification(pr(list), true)), list));
    EXPECT_TRUE(unchanged(term(system_simplification(pr(list), false)), list));
    // one change at the bottom of the spine
    Term deep = listEndingWith(100000, tAdd(num(1), num(1)));
    EXPECT_TRUE(rewrites(term(system_simplification(pr(deep))), listEndingWith(100000, num(2))));
}

TEST(Simplify, DeepList) {
    Term deep = listEndingWith(100000, tAdd(num(1), num(1)));
    EXPECT_TRUE(rewrites(term(kovra::simplify::simplify(pr(deep))), listEndingWith(100000, num(2))));
    Term list = longList(100000, g("x"));
    for (auto tac : {flat, simplify_and_flat, strategy2, case_many_simpl, useEqT_, distr_step, let_in_let})
        EXPECT_TRUE(unchanged(term(tac(pr(list))), list));
}

TEST(Simplify, FlatTurnsCaseIntoChoice) {
    // case n of {0 -> a; 1 -> b}: disjoint patterns become a guarded choice, then simplified
    Term n = g("n");
    Term e = kase(n, {{num(0), g("a")}, {num(1), g("b")}});
    PairTac r = flat(pr(e));
    ASSERT_TRUE(r.changed());
    EXPECT_TRUE(binAppOf(r.value().first, tvnond()).has_value());
}

TEST(Strategy2, TwiceTheInnermostVariable) {
    Term x = L(0, 0, "x");
    EXPECT_TRUE(rewrites(term(strategy2(pr(tMul(num(2), x)))), tAdd(x, x)));
    Term y = L(0, 0, "y");
    Term under = lam(y, f(tMul(num(2), y)));
    EXPECT_TRUE(rewrites(term(strategy2(pr(under))), lam(y, f(tAdd(y, y)))));
    for (Term other : {tMul(num(2), L(0, 1, "b")), tMul(num(2), g("x")), tMul(num(3), x), tMul(x, num(2))})
        EXPECT_TRUE(unchanged(term(strategy2(pr(other))), other));
}

TEST(UseEqTPrime, SubstitutionThenReplacement) {
    Term a = L(0, 0, "a"), b = L(0, 1, "b");
    // by the substitution
    Term e1 = tAnd(tEq(b, a), f(a));
    EXPECT_TRUE(rewrites(term(useEqT_(pr(e1))), tAnd(tEq(b, a), f(b))));
    // by the replacement pass: a is bound to b, which re-orients to no binding
    Term e2 = tAnd(tEq(a, b), f(a));
    EXPECT_TRUE(rewrites(term(useEqT_(pr(e2))), tAnd(tEq(a, b), f(b))));
    // no unifier; nothing to replace; another operator falls back to useEqT
    Term e3 = tAnd(tEq(num(1), num(2)), f(a));
    EXPECT_TRUE(unchanged(term(useEqT_(pr(e3))), e3));
    Term e4 = tAnd(tEq(a, b), f(g("c")));
    EXPECT_TRUE(unchanged(term(useEqT_(pr(e4))), e4));
    Term e5 = tAnd(g("p"), tEq(a, b));
    EXPECT_TRUE(rewrites(term(useEqT_(pr(e5))), tAnd(tEq(a, b), g("p"))));
    Term e6 = tOr(tEq(a, b), f(a));
    EXPECT_TRUE(unchanged(term(useEqT_(pr(e6))), e6));
}

TEST(UseEqTPrime, DeepReplacement) {
    Term a = L(0, 0, "a"), b = L(0, 1, "b");
    Term e = tAnd(tEq(a, b), longList(100000, a));
    EXPECT_TRUE(rewrites(term(useEqT_(pr(e))), tAnd(tEq(a, b), longList(100000, b))));
}

TEST(UseEqTPrime, ReplacementUnderBinders) {
    Term a = L(0, 0, "a"), b = L(0, 1, "b");
    // under \z the variables are one level up; the inserted b moves with them
    Term z = L(0, 0, "z");
    Term e = tAnd(tEq(a, b), lam(z, app(g("h"), L(1, 0, "a"), z)));
    Term want = tAnd(tEq(a, b), lam(z, app(g("h"), L(1, 1, "b"), z)));
    EXPECT_TRUE(rewrites(term(useEqT_(pr(e))), want));
    // the innermost a of the lambda is another variable
    Term inner = tAnd(tEq(a, b), lam(z, f(L(0, 0, "a"))));
    EXPECT_TRUE(unchanged(term(useEqT_(pr(inner))), inner));
    // a == f a: the inserted f a is not searched again
    Term fa = f(a);
    Term e2 = tAnd(tEq(a, fa), app(g("h"), a, a));
    EXPECT_TRUE(rewrites(term(useEqT_(pr(e2))), tAnd(tEq(a, fa), app(g("h"), fa, fa))));
    // a wildcard would equal every subterm
    Term w = tAnd(tEq(wild(), b), f(a));
    EXPECT_TRUE(unchanged(term(useEqT_(pr(w))), w));
}

namespace {

using Cb = rulebase::Catbase<int>;

Cb catbase(std::vector<Clause> facts) {
    rulebase::Theory t = rulebase::thy_new_theory({PlainMod("T"), "T.hs"}, rulebase::TheoryStatus::Interpreted);
    for (std::size_t i = 0; i < facts.size(); ++i) {
        std::string n = "c";
        n += std::to_string(i);
        t.cats.clauses.emplace_back(n, facts[i]);
    }
    Cb cb = rulebase::cb_empty_catbase(0);
    cb.thys.push_back(t);
    return cb;
}
Clause fact(const std::string& p, Term arg) { return rulebase::Cls<TermVar>({}, rulebase::Frm(g(p).var(), {std::move(arg)})); }

// f X = <rhs> if p X
Inference conditional(Term rhs) {
    return rulebase::make_rule({fact("p", L(0, 0, "X"))}, f(L(0, 0, "X")), std::move(rhs), tvequiv());
}

}  // namespace

TEST(Rules2Tactic, PremisesMustBeDischarged) {
    Term X = L(0, 0, "X");
    Inference toG = conditional(app(g("g"), X));
    Inference toH = rulebase::make_rule({}, f(X), app(g("h"), X), tvequiv());
    Term e = f(g("a"));
    // without the fact the only matching rule is never used
    EXPECT_TRUE(unchanged(term(rules2tactic(catbase({}), {toG})(pr(e))), e));
    EXPECT_TRUE(rewrites(term(rules2tactic(catbase({}), {toG, toH})(pr(e))), app(g("h"), g("a"))));
    // with it the first rule wins
    Cb withFact = catbase({fact("p", g("a"))});
    EXPECT_TRUE(rewrites(term(rules2tactic(withFact, {toG, toH})(pr(e))), app(g("g"), g("a"))));
    EXPECT_TRUE(unchanged(term(rules2tactic(withFact, {})(pr(e))), e));
    Term other = app(g("k"), g("a"));
    EXPECT_TRUE(unchanged(term(rules2tactic(withFact, {toG, toH})(pr(other))), other));
}

TEST(Rules2Tactic, CatalogueApplicationDepthLimit) {
    Term X = L(0, 0, "X");
    PairTactic rules = rules2tactic(catbase({}), {rulebase::make_rule({}, f(X), app(g("h"), X), tvequiv())});
    auto nest = [](int n) {
        Term t = f(g("a"));
        for (int i = 0; i < n; ++i) t = app(g("k"), t);
        return t;
    };
    // a node 100 levels below the root makes the whole application fail
    EXPECT_TRUE(apply_catalog(rules, pr(nest(100))).isFail());
    PairTac ok = apply_catalog(rules, pr(nest(98)));
    ASSERT_TRUE(ok.isOk());
    EXPECT_TRUE(ok.changed());
}
