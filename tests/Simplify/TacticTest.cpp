// Tactic results, combinators, congruences and traversal strategies.
#include <gtest/gtest.h>

#include "Simplify/Tactic.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {

long numOf(const Term& t) { return t.prim().num().get_si(); }

// Counts a literal up to `limit`, one step per application; anything else is left alone.
auto counter(long limit) {
    return [limit](const Term& t) {
        if (t.isPrim() && numOf(t) < limit) return tacOk(num(numOf(t) + 1));
        return tacFail(t);
    };
}
auto never = [](const Term& t) { return tacFail(t); };
auto hardFail = [](const Term&) { return TermTac::fail(); };

// x becomes y (globals of M).
TermTac xToY(const Term& t) {
    if (t.isVar() && t.var() == g("x").var()) return tacOk(g("y"));
    return tacFail(t);
}

TPair pr(Term t) { return TPair(std::move(t), {}); }

}  // namespace

TEST(Tac, SequencingAddsCountsAfterAChange) {
    Term x = num(0);
    auto r1 = bindT(tacFail(x), [](const Term& t) { return tacOk(t); });
    EXPECT_TRUE(r1.changed());
    EXPECT_EQ(r1.steps(), 1);
    auto r2 = bindT(tacOk(x), [](const Term& t) { return tacFail(t); });
    EXPECT_TRUE(r2.changed());
    EXPECT_EQ(r2.steps(), 1);
    EXPECT_TRUE(bindT(TermTac::fail(), [](const Term& t) { return tacOk(t); }).isFail());
    EXPECT_TRUE(bindT(tacOk(x), [](const Term&) { return TermTac::fail(); }).isFail());
    // An unchanged first result's count is dropped.
    auto r3 = bindT(TermTac(false, 7, x), [](const Term& t) { return tacFail(t); });
    EXPECT_EQ(r3.steps(), 0);
    EXPECT_THROW(fromTac(TermTac::fail()), InternalError);
}

TEST(Tac, RepeatContract) {
    Term x = num(0);
    EXPECT_TRUE(repeatT(0, never, x).isFail());
    EXPECT_TRUE(repeatT(0, counter(5), x).isFail());
    // One application never reports a change.
    EXPECT_TRUE(unchanged(repeatT(1, never, x), x));
    EXPECT_TRUE(repeatT(1, hardFail, x).isFail());
    EXPECT_TRUE(unchanged(repeatT(1, counter(5), x), x));
    // A tactic that changes twice: three applications suffice, two do not.
    EXPECT_TRUE(rewrites(repeatT(3, counter(2), x), num(2), 2));
    EXPECT_TRUE(unchanged(repeatT(2, counter(2), x), x));
    EXPECT_TRUE(rewrites(repeatT(-1, counter(1000), x), num(1000), 1000));
    // A hard failure after the first application discards the whole repetition.
    auto failsAtTwo = [](const Term& t) { return numOf(t) == 2 ? TermTac::fail() : tacOk(num(numOf(t) + 1)); };
    EXPECT_TRUE(unchanged(repeatT(10, failsAtTwo, x), x));
    // The final, unchanged application's count and term are the ones passed on.
    auto odd = [](const Term& t) { return numOf(t) == 0 ? tacOk(num(1)) : TermTac(false, 5, num(9)); };
    EXPECT_TRUE(rewrites(repeatT(3, odd, x), num(9), 6));
    // A later unchanged application passes on nothing of its own: the term after the last change
    // and the counts of the changing applications.
    auto twiceThenOdd = [](const Term& t) { return numOf(t) < 2 ? tacOk(num(numOf(t) + 1)) : TermTac(false, 97, num(7)); };
    EXPECT_TRUE(rewrites(repeatT(5, twiceThenOdd, x), num(2), 2));
    EXPECT_TRUE(rewrites(repeatT(-1, twiceThenOdd, x), num(2), 2));
    auto thriceThenOdd = [](const Term& t) { return numOf(t) < 3 ? tacOk(num(numOf(t) + 1)) : TermTac(false, 97, num(7)); };
    EXPECT_TRUE(rewrites(repeatT(4, thriceThenOdd, x), num(3), 3));
}

TEST(Tac, AlternativesAndConditionalSequencing) {
    Term x = num(0), c = g("c");
    auto toC = [&](const Term&) { return tacOk(c); };
    EXPECT_TRUE(rewrites(orT(never, toC, x), c));
    // orT's second tactic runs on the input, not on the first's result.
    auto rebuilt = [&](const Term&) { return tacFail(g("other")); };
    EXPECT_TRUE(unchanged(orT(rebuilt, never, x), x));
    EXPECT_TRUE(orT(hardFail, toC, x).isFail());
    // thenT: t2 only after a change, kept only when it changes too.
    EXPECT_TRUE(rewrites(thenT(counter(5), never, x), num(1)));
    EXPECT_TRUE(rewrites(thenT(counter(5), counter(5), x), num(2), 2));
    EXPECT_TRUE(unchanged(thenT(never, toC, x), x));
    EXPECT_TRUE(thenT(counter(5), hardFail, x).isFail());
    // elseT: first changed result; a hard failure in the second is ignored.
    EXPECT_TRUE(unchanged(elseT(tacFail(x), TermTac::fail()), x));
    EXPECT_TRUE(elseT(TermTac::fail(), tacOk(c)).isFail());
    EXPECT_TRUE(rewrites(elseT(tacFail(x), tacOk(c)), c));
    EXPECT_TRUE(unchanged(elseT(tacFail(x), tacFail(c)), x));
    // andT runs the second also when the first changed nothing.
    EXPECT_TRUE(rewrites(andT(never, toC, x), c));
}

TEST(Tac, AppTaciOrderAndDepths) {
    std::vector<std::pair<std::string, int>> seen;
    auto rec = [&](int d, const Term& t) {
        seen.emplace_back(t.isVar() ? t.var().name() : "?", d);
        return tacFail(t);
    };
    Term lt = let({{L(0, 0, "p"), g("r1")}, {L(0, 1, "q"), g("r2")}}, g("body"));
    appTaci(3, rec, lt);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"body", 4}, {"r1", 4}, {"r2", 4}}));
    seen.clear();
    Term cs = kase(g("s"), {{L(0, 0, "p"), g("a1")}});
    appTaci(0, rec, cs);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"s", 0}, {"a1", 1}}));
}

TEST(Tac, ReplaceAll) {
    // True under a lambda and inside a case alternative.
    Term t = app(lam(L(0, 0, "x"), tt()), kase(g("s"), {{g("A"), tt()}, {g("B"), g("b")}}));
    auto r = replace_all(tt(), ff(), t);
    EXPECT_TRUE(rewrites(r, app(lam(L(0, 0, "x"), ff()), kase(g("s"), {{g("A"), ff()}, {g("B"), g("b")}})), 2));
    Term u = app(g("f"), g("b"));
    auto r2 = replace_all(tt(), ff(), u);
    EXPECT_TRUE(unchanged(r2, u));
    EXPECT_TRUE(r2.value().same(u));
    // A free local is found under binders at its shifted level.
    Term v = L(0, 0, "v");
    Term w = lam(L(0, 0, "z"), app(g("f"), L(1, 0, "v")));
    EXPECT_TRUE(rewrites(replace_all(v, tt(), w), lam(L(0, 0, "z"), app(g("f"), tt()))));
    // A replacement that contains the replaced term is not entered again.
    EXPECT_TRUE(rewrites(replace_all(g("a"), app(g("f"), g("a")), g("a")), app(g("f"), g("a"))));
}

TEST(Tac, Bridge) {
    Term x = g("x");
    PairTactic unchangedWithSteps = [](const TPair& p) { return PairTac(false, 3, p); };
    auto r = gen_tactic(unchangedWithSteps, pr(x));
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "Tactic failed");
    EXPECT_EQ(gen_tactic([](const TPair&) { return PairTac::fail(); }, pr(x)).message(), "Tactic failed");
    PairTactic lifted = toTactic(xToY);
    auto ok = gen_tactic(lifted, pr(x));
    ASSERT_TRUE(ok.isOk());
    EXPECT_TRUE(sameTerm(g("y"), std::get<0>(ok.value())));
    EXPECT_EQ(std::get<2>(ok.value()), 1);
    auto t = gen_term(g("t"), pr(x));
    ASSERT_TRUE(t.isOk());
    EXPECT_EQ(std::get<2>(t.value()), 0);
}

TEST(Tac, GenRuleAddsPremisesWithoutDuplicates) {
    using namespace kovra::rulebase;
    Term xv = L(0, 0, "x");
    TClause c1 = Cls<TermVar>({}, Frm<TermVar>(g("p").var(), {xv}));
    TClause c1i = Cls<TermVar>({}, Frm<TermVar>(g("p").var(), {num(3)}));
    TClause c2 = Cls<TermVar>({}, Frm<TermVar>(g("q").var(), {num(3)}));
    Rule r = make_rule({c1, c2}, op(tvadd(), xv, num(0)), xv, tvequiv());
    auto res = gen_rule({}, r, TPair(op(tvadd(), num(3), num(0)), {c2}));
    ASSERT_TRUE(res.isOk());
    EXPECT_TRUE(sameTerm(num(3), std::get<0>(res.value())));
    const Clauses& cls = std::get<1>(res.value());
    ASSERT_EQ(cls.size(), 2u);
    EXPECT_TRUE(cls[0] == c2);
    EXPECT_TRUE(cls[1] == c1i);
    auto bad = gen_rule({}, r, pr(g("z")));
    ASSERT_TRUE(bad.isFail());
    EXPECT_EQ(bad.message(), "rule not applicable");
}

// ---------------------------------------------------------------------------------------------
// Congruences

TEST(Congruence, OnlyOneOffersTheArgumentOfARedexFirst) {
    std::vector<std::string> seen;
    auto rec = [&](const TPair& p) {
        seen.push_back(p.first.isVar() ? p.first.var().name() : p.first.isLam() ? "lambda" : "?");
        return ret(p);
    };
    Term redex = app(lam(L(0, 0, "x"), g("b")), g("a"));
    auto r = onlyOne(rec, pr(redex));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(r.changed());
    EXPECT_TRUE(r.value().first.same(redex));
    // The first changing child wins; later ones are not tried.
    seen.clear();
    auto r2 = onlyOne([&](const TPair& p) { seen.push_back(p.first.var().name()); return toTactic(xToY, p); },
                      pr(app(g("x"), g("x"))));
    EXPECT_EQ(seen, (std::vector<std::string>{"x"}));
    EXPECT_TRUE(sameTerm(app(g("y"), g("x")), r2.value().first));
}

TEST(Congruence, AppTacPrimeVisitsTheArgumentOnlyWhenTheFunctionStaysEqual) {
    auto t = toTactic(xToY);
    auto r = appTac_(t, pr(app(g("x"), g("x"))));
    EXPECT_TRUE(sameTerm(app(g("y"), g("x")), r.value().first));
    // A reported change with an equal function part still lets the argument be visited.
    auto fake = [](const TPair& p) {
        if (p.first.isVar() && p.first.var().name() == "f") return PairTac(true, 1, p);
        return toTactic(xToY, p);
    };
    auto r2 = appTac_(fake, pr(app(g("f"), g("x"))));
    EXPECT_TRUE(sameTerm(app(g("f"), g("y")), r2.value().first));
    EXPECT_EQ(r2.steps(), 2);
}

TEST(Congruence, AppTacFailuresAndEmptyLists) {
    auto t = [](const TPair& p) {
        if (p.first.isVar() && p.first.var().name() == "bad") return PairTac::fail();
        return toTactic(xToY, p);
    };
    EXPECT_TRUE(appTac(t, pr(kase(g("x"), {{g("A"), g("bad")}}))).isFail());
    auto r = appTac(t, pr(kase(g("x"), {{g("A"), g("x")}})));
    EXPECT_TRUE(sameTerm(kase(g("y"), {{g("A"), g("y")}}), r.value().first));
    EXPECT_EQ(r.steps(), 2);
    EXPECT_FALSE(appTacs(t, TermAlts{}).changed());
    EXPECT_FALSE(onlyOnes(t, TermAlts{}).changed());
}

TEST(Congruence, MyTacticLooksThroughLambdas) {
    std::vector<std::string> seen;
    auto rec = [&](const TPair& p) {
        seen.push_back(p.first.isVar() ? p.first.var().name() : "other");
        return ret(p);
    };
    myTactic(rec, pr(lam(L(0, 0, "x"), lam(L(0, 0, "y"), app(g("f"), g("a"))))));
    EXPECT_EQ(seen, (std::vector<std::string>{"f", "a"}));
}

// ---------------------------------------------------------------------------------------------
// Strategies

TEST(Strategy, DepthBounds) {
    auto t = toTactic(never);
    EXPECT_TRUE(topDownT(40, 0, t, pr(g("v"))).isFail());
    EXPECT_FALSE(topDownT(40, 1, t, pr(g("v"))).isFail());
    EXPECT_TRUE(topDownT(40, 1, t, pr(app(g("f"), g("a")))).isFail());
    // A node 50 levels below the root.
    Term deep = g("v");
    for (int i = 0; i < 50; ++i) deep = lam(L(0, 0, "x"), deep);
    EXPECT_TRUE(bottomUpT(30, 50, t, pr(deep)).isFail());
    EXPECT_FALSE(bottomUpT(30, 51, t, pr(deep)).isFail());
    EXPECT_TRUE(outermost(50, t, pr(deep)).isFail());
    // dfsT and tfsT never test their depth.
    EXPECT_FALSE(dfsT(0, t, pr(deep)).isFail());
    EXPECT_FALSE(tfsT(0, t, pr(deep)).isFail());
}

TEST(Strategy, OutermostVisitsEveryNodeInOnlyOneOrderWithoutChange) {
    std::vector<std::string> seen;
    auto rec = [&](const TPair& p) {
        const Term& e = p.first;
        seen.push_back(e.isVar() ? e.var().name() : e.isApp() ? "@" : e.isLam() ? "\\" : "?");
        return ret(p);
    };
    Term t = app(app(g("f"), app(lam(L(0, 0, "x"), g("b")), g("a"))), g("c"));
    auto r = outermost(-1, rec, pr(t));
    EXPECT_FALSE(r.changed());
    EXPECT_TRUE(r.value().first.same(t));
    EXPECT_EQ(seen, (std::vector<std::string>{"@", "@", "f", "@", "a", "b", "c"}));
}

TEST(Strategy, OutermostRewritesTheFirstChangeOnly) {
    Term t = app(g("f"), g("x"), g("x"));
    auto r = outermost(-1, toTactic(xToY), pr(t));
    EXPECT_TRUE(sameTerm(app(g("f"), g("y"), g("x")), r.value().first));
    EXPECT_EQ(r.steps(), 1);
    // outermost2 falls back to its second tactic at the root.
    auto r2 = outermost2(-1, toTactic(never), toTactic([](const Term&) { return tacOk(g("z")); }), pr(g("f")));
    EXPECT_TRUE(sameTerm(g("z"), r2.value().first));
}

TEST(Strategy, TopDownAndBottomUpPrime) {
    Term t = app(g("f"), g("x"), g("x"));
    auto r = topDownT(40, -1, toTactic(xToY), pr(t));
    EXPECT_TRUE(sameTerm(app(g("f"), g("y"), g("y")), r.value().first));
    EXPECT_EQ(r.steps(), 2);
    // bottomUpT' leaves the argument alone once the function part changed.
    auto r2 = bottomUpT_(30, -1, toTactic(xToY), pr(app(g("x"), g("x"))));
    EXPECT_TRUE(sameTerm(app(g("y"), g("x")), r2.value().first));
}

TEST(Strategy, NoChangeMemoGivesTheSameResults) {
    Term t = app(g("f"), app(g("h"), g("a"), g("b")), app(g("k"), g("x")));
    NoChangeMemo memo;
    auto tac = toTactic(xToY);
    auto plain = repeatT(1000, [&](const TPair& p) { return outermost(-1, tac, p); }, pr(t));
    auto memoised = repeatT(1000, [&](const TPair& p) { return outermost(-1, tac, p, &memo); }, pr(t));
    EXPECT_TRUE(sameTerm(plain.value().first, memoised.value().first));
    EXPECT_EQ(plain.steps(), memoised.steps());
    EXPECT_GT(memo.size(), 0u);
}

// Every strategy on a term 100,000 levels deep along one spine.
TEST(Strategy, DeepListInEveryStrategy) {
    constexpr int n = 100000;
    Term xs = longList(n, g("x"));
    Term ys = longList(n, g("y"));
    auto tac = toTactic(xToY);
    auto check = [&](const PairTac& r, long steps) {
        static int k = 0;
        SCOPED_TRACE(++k);
        ASSERT_TRUE(r.isOk());
        EXPECT_TRUE(sameTerm(ys, r.value().first));
        EXPECT_EQ(r.steps(), steps);
    };
    check(topDownT(40, -1, tac, pr(xs)), n);
    check(bottomUpT(30, -1, tac, pr(xs)), n);
    // bottomUpT' stops at the first element (the function part changed) but reaches the end of
    // the spine when nothing above changes.
    auto rb = bottomUpT_(30, -1, tac, pr(xs));
    EXPECT_EQ(rb.steps(), 1);
    Term ysx = modify_e(TermPos(n, 2), [](const Term&) { return g("x"); }, ys);
    Term ysy = modify_e(TermPos(n, 2), [](const Term&) { return g("y"); }, ys);
    auto rb2 = bottomUpT_(30, -1, tac, pr(ysx));
    EXPECT_EQ(rb2.steps(), 1);
    EXPECT_TRUE(sameTerm(ysy, rb2.value().first));
    check(dfsT(-1, tac, pr(xs)), n);
    check(tfsT(-1, tac, pr(xs)), n);
    check(appTac(tac, pr(ys)), 0);
    TermTac rt = replace_all(g("x"), g("y"), xs);
    EXPECT_EQ(rt.steps(), n);
    EXPECT_TRUE(sameTerm(ys, rt.value()));
    // outermost descends to the end of the spine to find its one change.
    auto ro = outermost(-1, tac, pr(ysx));
    EXPECT_TRUE(sameTerm(ysy, ro.value().first));
    auto ro2 = outermost2(-1, toTactic(never), tac, pr(ysx));
    EXPECT_TRUE(ro2.changed());
    auto deep = topDownT(40, 100, tac, pr(xs));
    EXPECT_TRUE(deep.isFail());
}
