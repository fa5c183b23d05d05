// The engines of simplify and of the automatic simplification against the plain strategies they
// replace: topDownT 40 over the twelve rules in sequence, and passes of outermost over the first
// of them that changes the term, every rule tried at every node. Both run on many seeded
// generated terms and must agree exactly: failure, change flag, step count and the term as text.
// The rule shapes that let the engines skip a rule are checked on every subterm.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

// ---------------------------------------------------------------------------------------------
// The strategies as described, written plainly (recursive: for small terms only)

// The whole chain at every node that is no leaf.
TermTac referenceChain(const Term& e) { return isLeaf(e) ? ret(e) : andRules(simplify_and_distribute_t(), e); }
TermTac referenceFirst(const Term& e) { return isLeaf(e) ? ret(e) : orRules(simplify_and_distribute_t(), e); }
PairTac referenceChainAt(const TPair& p) { return toTactic(referenceChain, p); }
PairTac referenceStep(const TPair& p) { return toTactic(referenceFirst, p); }

using PairFn = std::function<PairTac(const TPair&)>;

Clauses joined(std::initializer_list<const Clauses*> parts) {
    Clauses r;
    for (const Clauses* c : parts) r.insert(r.end(), c->begin(), c->end());
    return r;
}

// f on every child: (function, argument; body; scrutinee, right sides; body, right sides), the
// right sides with no clauses; the clauses of an application are those of its function, its
// argument and its own, of a case or let its own and those of its first child.
PairTac everyChild(const PairFn& f, const TPair& p) {
    const auto& [e, cs] = p;
    SeqInfo info;
    auto one = [&](const Term& c, const Clauses& with) -> std::optional<TPair> {
        PairTac r = f(TPair(c, with));
        if (r.isFail()) return std::nullopt;
        info.add(r);
        return r.value();
    };
    auto alts = [&](TermAlts as) -> std::optional<TermAlts> {
        for (auto& a : as) {
            auto r = one(a.second, {});
            if (!r) return std::nullopt;
            a.second = r->first;
        }
        return as;
    };
    switch (e.tag()) {
        case ETag::App: {
            auto a = one(e.fun(), cs);
            auto b = a ? one(e.arg(), cs) : std::nullopt;
            if (!b) return PairTac::fail();
            return info.with(TPair(rebuildApp(e, a->first, b->first), joined({&a->second, &b->second, &cs})));
        }
        case ETag::Lam: {
            auto b = one(e.body(), cs);
            if (!b) return PairTac::fail();
            return info.with(TPair(rebuildLam(e, e.pat(), b->first), cs));
        }
        case ETag::Case:
        case ETag::Let: {
            auto a = one(e.isCase() ? e.scrut() : e.body(), cs);
            auto as = a ? alts(e.alts()) : std::nullopt;
            if (!as) return PairTac::fail();
            Term t = e.isCase() ? rebuildCase(e, a->first, *as) : rebuildLet(e, *as, a->first);
            return info.with(TPair(std::move(t), joined({&cs, &a->second})));
        }
        default: return ret(p);
    }
}

// f on the first child that changes (an applied lambda: the argument, then the body).
PairTac firstChild(const PairFn& f, const TPair& p) {
    const auto& [e, cs] = p;
    std::vector<std::pair<Term, std::function<Term(const Term&)>>> kids;
    switch (e.tag()) {
        case ETag::App:
            if (e.fun().isLam()) {
                const Term& lam = e.fun();
                kids.push_back({e.arg(), [&](const Term& x) { return rebuildApp(e, lam, x); }});
                kids.push_back({lam.body(), [&](const Term& x) { return rebuildApp(e, rebuildLam(lam, lam.pat(), x), e.arg()); }});
            } else {
                kids.push_back({e.fun(), [&](const Term& x) { return rebuildApp(e, x, e.arg()); }});
                kids.push_back({e.arg(), [&](const Term& x) { return rebuildApp(e, e.fun(), x); }});
            }
            break;
        case ETag::Lam: kids.push_back({e.body(), [&](const Term& x) { return rebuildLam(e, e.pat(), x); }}); break;
        case ETag::Case:
        case ETag::Let: {
            const Term& first = e.isCase() ? e.scrut() : e.body();
            kids.push_back({first, [&](const Term& x) {
                                return e.isCase() ? rebuildCase(e, x, e.alts()) : rebuildLet(e, e.alts(), x);
                            }});
            for (std::size_t i = 0; i < e.alts().size(); ++i)
                kids.push_back({e.alts()[i].second, [&, i](const Term& x) {
                                    TermAlts as = e.alts();
                                    as[i].second = x;
                                    return e.isCase() ? rebuildCase(e, e.scrut(), as) : rebuildLet(e, as, e.body());
                                }});
            break;
        }
        default: break;
    }
    for (std::size_t i = 0; i < kids.size(); ++i) {
        bool alt = (e.isCase() || e.isLet()) && i >= 1;
        PairTac r = f(TPair(kids[i].first, alt ? Clauses{} : cs));
        if (r.isFail()) return r;
        if (r.changed()) return PairTac(true, r.steps(), TPair(kids[i].second(r.value().first), alt ? Clauses{} : r.value().second));
    }
    return ret(p);
}

PairTac referenceTopDown(const PairFn& t, const TPair& p) {
    PairTac r1 = repeatT(simplifyLimits.simplifyNodeLimit, t, p);
    if (r1.isFail()) return r1;
    PairTac kids = everyChild([&](const TPair& c) { return referenceTopDown(t, c); }, r1.value());
    if (kids.isFail()) return kids;
    return seqTac(r1, seqTac(kids, repeatT(simplifyLimits.simplifyNodeLimit, t, kids.value())));
}
PairTac referenceSimplify(const TPair& p) { return referenceTopDown(referenceChainAt, p); }

PairTac referenceOutermost(const TPair& p) {
    PairTac r = referenceStep(p);
    if (r.isFail() || r.changed()) return r;
    return firstChild(referenceOutermost, p);
}
PairTac referenceSystem(const TPair& p) { return repeatT(simplifyLimits.systemPasses, referenceOutermost, p); }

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
        op(Global("max", tvadd().home()), num(2), tAdd(num(3), tMul(num(4), num(5)))),
        op(Global("min", tvadd().home()), tSub(num(9), num(1)), tAdd(a, num(0))),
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
    // With side conditions the clause lists of the strategies are kept as they build them.
    Clauses cs{rulebase::Cls<TermVar>({}, rulebase::Frm(tveq(), std::vector<Term>{L(0, 0, "a"), num(1)}))};
    for (unsigned s = 1; s <= 200; ++s) {
        Term t = TermGen(s).term(4);
        ASSERT_TRUE(sameResult(referenceSimplify(TPair(t, cs)), kovra::simplify::simplify(TPair(t, cs)))) << cppTerm(t);
        ASSERT_TRUE(sameResult(referenceSystem(TPair(t, cs)), system_simplification(TPair(t, cs)))) << cppTerm(t);
    }
    // A list with redexes spread over it, and one whose elements are all the same node.
    Term spread = EVar(tvnil());
    for (int i = 0; i < 1000; ++i)
        spread = op(tvcons(), i % 100 == 7 ? tAdd(num(i), num(1)) : app(g("f"), num(i)), spread);
    ASSERT_TRUE(sameResult(referenceSimplify(TPair(spread, {})), kovra::simplify::simplify(TPair(spread, {}))));
    ASSERT_TRUE(sameResult(referenceSystem(TPair(spread, {})), system_simplification(TPair(spread, {}))));
    Term shared = longList(1000, tAnd(g("p"), tt()));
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

TEST(SimplifyEngine, RewritesReportedAsNoChangeAreKept) {
    // A rule may give another term as no change (case of case does): the strategies keep it, and
    // only a later change makes it count.
    TermRule xToY = [](const Term& e) {
        if (e.isVar() && e.var() == g("x").var()) return TermTac(false, 0, g("y"));
        if (e.isVar() && e.var() == g("y").var()) return tacOk(g("z"));
        return tacFail(e);
    };
    auto xToYAt = [&](const TPair& p) { return toTactic(xToY, p); };
    Clauses cs{rulebase::Cls<TermVar>({}, rulebase::Frm(tveq(), std::vector<Term>{g("x"), num(1)}))};
    for (const Term& t : {app(g("f"), g("x")), kase(g("x"), {{wild(), lam(pv(0, "v"), g("x"))}}), g("x")}) {
        PairTac expected = referenceTopDown(xToYAt, TPair(t, {}));
        TermTac r = topDownTerm(simplifyLimits.simplifyNodeLimit, xToY, t);
        ASSERT_TRUE(sameResult(expected, PairTac(r.changed(), r.steps(), TPair(r.value(), {})))) << cppTerm(t);
        ASSERT_TRUE(sameResult(referenceTopDown(xToYAt, TPair(t, cs)), topDownT(simplifyLimits.simplifyNodeLimit, -1, xToYAt, TPair(t, cs))));
        ASSERT_TRUE(sameResult(everyChild(xToYAt, TPair(t, cs)), appTac(xToYAt, TPair(t, cs))));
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
