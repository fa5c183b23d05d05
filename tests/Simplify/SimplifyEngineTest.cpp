// The engines of simplify and of the automatic simplification against the plain strategies they
// replace: topDownT 40 over the twelve rules in sequence, and passes of outermost over the first
// of them that changes the term, every rule tried at every node. Both run on many seeded
// generated terms and must agree exactly: failure, change flag, step count and the term as text.
// The rule shapes that let the engines skip a rule are checked on every subterm.
#include <gtest/gtest.h>

#include "Simplify/RuleChain.hpp"
#include "Simplify/Simplify.hpp"
#include "Simplify/TopDown.hpp"
#include "TermBuild.hpp"
#include "TermGen.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {

bool isLeaf(const Term& e) { return e.isVar() || e.isPrim() || e.isWild() || e.isUndef(); }

// The strategy as described: the whole chain at every node that is no leaf.
TermTac referenceChain(const Term& e) { return isLeaf(e) ? ret(e) : andRules(simplify_and_distribute_t(), e); }
PairTac referenceChainAt(const TPair& p) { return toTactic(referenceChain, p); }
PairTac referenceSimplify(const TPair& p) { return topDownT(kSimplifyNodeLimit, -1, referenceChainAt, p); }

TermTac referenceFirst(const Term& e) { return isLeaf(e) ? ret(e) : orRules(simplify_and_distribute_t(), e); }
PairTac referenceStep(const TPair& p) { return toTactic(referenceFirst, p); }
PairTac referenceSystem(const TPair& p) {
    NoChangeMemo memo;
    auto pass = [&memo](const TPair& x) { return outermost(-1, referenceStep, x, &memo); };
    return repeatT(kSystemPasses, pass, p);
}

::testing::AssertionResult sameResult(const PairTac& expected, const PairTac& actual) {
    if (expected.isFail() || actual.isFail()) {
        if (expected.isFail() == actual.isFail()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (expected.isFail() ? "expected a failure" : "unexpected failure");
    }
    if (expected.changed() != actual.changed() || expected.steps() != actual.steps())
        return ::testing::AssertionFailure() << "changed/steps " << expected.changed() << "/" << expected.steps()
                                             << " expected, " << actual.changed() << "/" << actual.steps() << " given";
    std::string a = rawExpr(expected.value().first), b = rawExpr(actual.value().first);
    if (a != b) return ::testing::AssertionFailure() << "expected " << a << "\n   given " << b;
    if (!(expected.value().second == actual.value().second))
        return ::testing::AssertionFailure() << "clauses differ";
    return ::testing::AssertionSuccess();
}

// Every subterm (right sides and bodies; patterns are never rewritten).
void subterms(const Term& e, std::vector<Term>& out) {
    std::vector<Term> todo{e};
    while (!todo.empty()) {
        Term x = todo.back();
        todo.pop_back();
        out.push_back(x);
        for (const Term& c : sub_trees(x)) todo.push_back(c);
    }
}

// Generated terms: single ones of several depths, and lists of a few, whose elements meet the
// rules inside a larger context.
std::vector<Term> generated(unsigned seed) {
    TermGen gen(seed);
    std::vector<Term> ts;
    for (int depth = 3; depth <= 7; ++depth) ts.push_back(gen.term(depth));
    Term list = EVar(tvnil());
    for (int i = 0; i < 3; ++i) list = op(tvcons(), gen.term(4), list);
    ts.push_back(list);
    ts.push_back(tAnd(gen.term(5), gen.term(5)));
    return ts;
}

// A redex for each rule of the chain, in the shapes the generator rarely makes (free variables,
// equations over them).
std::vector<Term> redexes() {
    Term x = L(0, 0, "x"), y = L(0, 0, "y"), a = L(0, 0, "a"), s = L(0, 0, "s");
    return {
        app(lam(x, tAdd(x, num(1))), num(2)),
        app(kase(s, {{num(1), lam(x, x)}}), num(3)),
        app(let({{y, num(2)}}, lam(x, tAdd(x, L(1, 0, "y")))), num(3)),
        lam(x, app(lam(y, tAdd(y, num(1))), x)),
        lam(x, kase(x, {{Just(y), y}})),
        lam(x, kase(L(1, 0, "s"), {{num(1), num(2)}, {wild(), x}})),
        kase(tEq(a, num(1)), {{tt(), tAdd(L(1, 0, "a"), num(2))}, {ff(), num(0)}}),
        kase(kase(s, {{num(1), num(2)}}), {{num(2), tt()}, {wild(), ff()}}),
        kase(let({{y, num(2)}}, y), {{num(2), tt()}, {wild(), ff()}}),
        kase(pair(num(1), a), {{pair(num(1), x), x}, {wild(), num(0)}}),
        tAnd(tEq(a, num(1)), app(g("f"), a)),
        tAnd(g("p"), tEq(a, num(3))),
        tGuard(tEq(a, num(1)), tAdd(a, num(1))),
        tImp(tEq(a, num(1)), tLess(a, num(2))),
        app(EVar(tvexists()), lam(x, tt())),
        app(EVar(tvforall()), lam(x, tEq(x, x))),
        app(EVar(tvsome()), lam(x, tGuard(tEq(x, num(1)), tt()))),
        app(EVar(tvthat()), lam(x, tEq(x, num(4)))),
        tAdd(num(1), kase(s, {{x, x}})),
        tAdd(num(1), let({{y, num(2)}}, y)),
        let({{y, num(2)}}, num(3)),
        let({{y, num(2)}}, tAdd(y, y)),
        notT(tLess(a, L(0, 1, "b"))),
        notT(tt()),
        tOr(ff(), g("q")),
        tOr(a, tAnd(g("q"), a)),
        tNond(undef(), num(1)),
        tSub(a, a),
        tMul(num(0), a),
        tAnd(tLess(a, num(1)), tMore(a, num(1))),
        op(Global("div", tvadd().home()), num(7), num(2)),
        tEq(Just(num(1)), Nothing()),
        tEq(pair(a, num(1)), pair(a, num(2))),
    };
}

constexpr unsigned kSeeds = 1500;

}  // namespace

TEST(SimplifyEngine, AgreesWithThePlainStrategyOnGeneratedTerms) {
    long changed = 0, compared = 0;
    for (unsigned s = 1; s <= kSeeds; ++s) {
        for (const Term& t : generated(s)) {
            PairTac expected = referenceSimplify(TPair(t, {}));
            PairTac actual = kovra::simplify::simplify(TPair(t, {}));
            ASSERT_TRUE(sameResult(expected, actual)) << "seed " << s << ": " << cppTerm(t);
            ++compared;
            if (expected.isOk() && expected.changed()) ++changed;
        }
    }
    // Most terms hold redexes: the comparison covers rewriting, not only the walk.
    EXPECT_GT(changed, compared / 2);
}

TEST(SimplifyEngine, AutomaticSimplificationAgreesWithThePlainStrategy) {
    for (unsigned s = 1; s <= kSeeds / 3; ++s) {
        for (const Term& t : generated(s)) {
            ASSERT_TRUE(sameResult(referenceSystem(TPair(t, {})), system_simplification(TPair(t, {}), true)))
                << "seed " << s << ": " << cppTerm(t);
        }
    }
    for (const Term& t : redexes())
        ASSERT_TRUE(sameResult(referenceSystem(TPair(t, {})), system_simplification(TPair(t, {}), true))) << cppTerm(t);
}

TEST(SimplifyEngine, AgreesWithSideConditionsAndOnLongSpines) {
    // With side conditions the clause lists of the strategy are kept as it builds them.
    Clauses cs{rulebase::Cls<TermVar>({}, rulebase::Frm(tveq(), std::vector<Term>{L(0, 0, "a"), num(1)}))};
    for (unsigned s = 1; s <= 200; ++s) {
        Term t = TermGen(s).term(4);
        ASSERT_TRUE(sameResult(referenceSimplify(TPair(t, cs)), kovra::simplify::simplify(TPair(t, cs)))) << cppTerm(t);
    }
    // A long list with redexes spread over it, and one whose elements are all the same node.
    Term spread = EVar(tvnil());
    for (int i = 0; i < 20000; ++i)
        spread = op(tvcons(), i % 1000 == 7 ? tAdd(num(i), num(1)) : app(g("f"), num(i)), spread);
    ASSERT_TRUE(sameResult(referenceSimplify(TPair(spread, {})), kovra::simplify::simplify(TPair(spread, {}))));
    Term shared = longList(20000, tAnd(g("p"), tt()));
    ASSERT_TRUE(sameResult(referenceSimplify(TPair(shared, {})), kovra::simplify::simplify(TPair(shared, {}))));
    // A redex for each rule, alone and among the others.
    Term all = EVar(tvnil());
    for (const Term& t : redexes()) {
        ASSERT_TRUE(sameResult(referenceSimplify(TPair(t, {})), kovra::simplify::simplify(TPair(t, {})))) << cppTerm(t);
        all = op(tvcons(), t, all);
    }
    ASSERT_TRUE(sameResult(referenceSimplify(TPair(all, {})), kovra::simplify::simplify(TPair(all, {}))));
}

TEST(SimplifyEngine, ChainAgreesWithEveryRuleTriedOnEverySubterm) {
    // Also on the terms the rules produce, which have shapes the generator does not.
    for (unsigned s = 0; s <= kSeeds / 5; ++s) {
        for (const Term& t : s == 0 ? redexes() : generated(s)) {
            std::vector<Term> subs;
            subterms(t, subs);
            PairTac r = referenceSimplify(TPair(t, {}));
            if (r.isOk() && size(r.value().first) < 500) subterms(r.value().first, subs);
            for (const Term& x : subs) {
                ASSERT_TRUE(sameResult(toTactic(referenceChain, TPair(x, {})), toTactic(simplify_chain, TPair(x, {}))))
                    << "seed " << s << ": " << cppTerm(x);
                ASSERT_TRUE(sameResult(toTactic(referenceFirst, TPair(x, {})), toTactic(simplify_first, TPair(x, {}))))
                    << "seed " << s << ": " << cppTerm(x);
                // Outside its shapes a rule gives its input back unchanged.
                for (TermRule rule : simplify_and_distribute_t()) {
                    if (shapesOf(rule) & shapeOf(x)) continue;
                    TermTac y = rule(x);
                    ASSERT_TRUE(y.isOk() && !y.changed() && y.steps() == 0 &&
                                (y.value().same(x) || rawExpr(y.value()) == rawExpr(x)))
                        << "seed " << s << ": a rule outside its shapes acts on " << cppTerm(x);
                }
            }
        }
    }
}

TEST(SimplifyEngine, UnknownRulesAreAlwaysTried) {
    // A rule without known shapes runs on every node, leaves met inside the chain included.
    TermRule rule = [](const Term& e) { return isNum(e, 0) ? tacOk(num(1)) : tacFail(e); };
    EXPECT_EQ(shapesOf(rule), shape::kAll);
    std::vector<ShapedRule> rules = shaped({evalT, rule});
    EXPECT_TRUE(rewrites(andShapedRules(rules, tSub(num(2), num(2))), num(1), 2));
    TermRule onApps = [](const Term& e) { return e.isApp() ? tacOk(num(1)) : tacFail(e); };
    EXPECT_TRUE(rewrites(orShapedRules(shaped({aritT, onApps}), app(g("f"), num(0))), num(1)));
    // A leaf at the start is given back, as by the chains of the simplifier.
    EXPECT_TRUE(unchanged(andShapedRules(rules, num(0)), num(0)));
    EXPECT_TRUE(unchanged(orShapedRules(rules, num(0)), num(0)));
}
