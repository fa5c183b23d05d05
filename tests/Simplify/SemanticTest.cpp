// The simplifier keeps the meaning of a term: random closed terms, rewritten by the named
// simplifications and by every built-in rule at every subterm, are evaluated before and after by
// the reference evaluator. Seeded; KOVRA_SEMANTIC_SEED and KOVRA_SEMANTIC_TERMS choose other runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "RefEval.hpp"
#include "Simplify/Simplify.hpp"
#include "TermBuild.hpp"
#include "TermGen.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {

std::string valuesOf(const Term& e) { return meaning(e).show(); }

// ---------------------------------------------------------------------------------------------
// The evaluator itself

TEST(RefEval, LazyUndefinedGuardsAndChoices) {
    struct Case {
        Term term;
        std::string values;
    };
    Term x = pv(0, "x");
    const Case cases[] = {
        {op(tvadd(), num(1), num(2)), "{CNum 3}"},
        {op(tvnond(), num(1), num(2)), "{CNum 1, CNum 2}"},
        {op(tvnond(), undef(), num(3)), "{CNum 3}"},
        {op(tvguard(), ff(), num(1)), "{}"},
        {op(tvguard(), op(tvnond(), tt(), ff()), num(1)), "{CNum 1}"},
        // Lazy: an unused argument, binding or field may be undefined.
        {app(lam(x, num(5)), undef()), "{CNum 5}"},
        {let({{x, undef()}}, num(5)), "{CNum 5}"},
        {Just(undef()), "{Just {}}"},
        {pair(op(tvnond(), num(1), num(2)), num(3)), "{(,) {CNum 1,CNum 2} {CNum 3}}"},
        {op(tvnond(), pair(num(1), num(3)), pair(num(2), num(3))), "{(,) {CNum 1} {CNum 3}, (,) {CNum 2} {CNum 3}}"},
        // A case forces what its patterns look at, in order, and no more.
        {kase(pair(num(1), undef()), {{pair(num(1), wild()), g("A")}, {wild(), g("B")}}), "{A}"},
        {kase(undef(), {{num(1), g("A")}, {wild(), g("B")}}), "{}"},
        {kase(Just(undef()), {{Just(num(1)), g("A")}, {wild(), g("B")}}), "{}"},
        {kase(Just(num(2)), {{Just(num(1)), g("A")}}), "{}"},
        {kase(op(tvnond(), num(1), num(2)), {{num(1), g("A")}, {wild(), g("B")}}), "{A, B}"},
        {kase(op(tvnond(), num(1), num(2)), {{num(1), g("A")}, {x, x}}),
         "no verdict (a variable without exactly one value)"},
        // Each occurrence of a term is evaluated for itself.
        {op(tvsub(), op(tvguard(), ff(), num(1)), op(tvguard(), ff(), num(1))), "{}"},
        {op(tvor(), op(tvnond(), tt(), ff()), notT(op(tvnond(), tt(), ff()))), "{False, True}"},
        // A lambda pattern is strict, a let pattern lazy.
        {app(lam(pair(x, pv(1, "y")), num(5)), undef()), "{}"},
        {let({{pair(x, pv(1, "y")), undef()}}, num(5)), "{CNum 5}"},
        {let({{Just(x), Nothing()}}, x), "no verdict (a variable without exactly one value)"},
        // == on structures; && and || from either side.
        {op(tveq(), Just(undef()), Just(num(1))), "{}"},
        {op(tveq(), pair(num(1), num(2)), pair(num(1), num(2))), "{True}"},
        {op(tveq(), Just(num(1)), Nothing()), "{False}"},
        {op(tveq(), pair(undef(), num(1)), pair(num(2), num(3))), "no verdict (== with a clash beside an undefined part)"},
        {op(tvand(), ff(), undef()), "no verdict (a connective of an undefined operand and its absorbing value)"},
        {op(tvand(), tt(), undef()), "{}"},
        {op(tvor(), op(tvnond(), tt(), ff()), ff()), "{False, True}"},
        {op(Global("div", tvadd().home()), num(7), num(0)), "{}"},
        {op(Global("div", tvadd().home()), num(-7), num(2)), "{CNum (-4)}"},
        // Terms that are not in the fragment.
        {op(tvadd(), tt(), num(1)), "no verdict (arithmetic on a value that is no integer)"},
        {wild(), "no verdict (a wildcard outside a pattern)"},
        {app(g("f"), num(1)), "no verdict (unknown global f)"},
    };
    for (const Case& c : cases) EXPECT_EQ(valuesOf(c.term), c.values) << cppTerm(c.term);
}

TEST(RefEval, StopsOnEndlessAndDeepTerms) {
    // (\x -> x x) (\x -> x x) never ends; the variable stands for one value, the lambda.
    Term x = pv(0, "x");
    Term w = lam(x, app(x, x));
    EXPECT_FALSE(meaning(app(w, w)).known);
    // A deep chain of additions is given up, not followed past the stack.
    Term t = num(0);
    for (int i = 0; i < 20000; ++i) t = op(tvadd(), num(1), t);
    Meaning m = meaning(t);
    EXPECT_FALSE(m.known);
    EXPECT_EQ(m.why, "nested too deeply");
    // Doubling under nested choices runs out of fuel.
    Term c = op(tvnond(), num(0), num(1));
    for (int i = 0; i < 40; ++i) c = op(tvadd(), c, op(tvnond(), num(0), num(1)));
    EXPECT_FALSE(meaning(c).known);
}

TEST(TermGen, SeededTermsPrintedAsBuilderCalls) {
    Term t = kase(pair(num(1), undef()), {{pair(pv(0, "x"), wild()), op(tvnond(), pv(0, "x"), Just(tt()))},
                                          {wild(), let({{pv(0, "y"), EVar(tvnil())}}, notT(ff()))}});
    EXPECT_EQ(cppTerm(t), "kase(pair(num(1), undef()), {{pair(L(0, 0, \"x\"), wild()), op(tvnond(), L(0, 0, \"x\"), "
                          "app(g(\"Just\"), tt()))}, {wild(), let({{L(0, 0, \"y\"), EVar(tvnil())}}, notT(ff()))}})");
    EXPECT_TRUE(sameTerm(TermGen(5).term(), TermGen(5).term()));
}

// ---------------------------------------------------------------------------------------------
// Rewrites the semantic check found to change the meaning, pinned

Term sys(const Term& e) { return system_simplification(TPair(e, {})).value().first; }

TermTac onTerm(PairTac (*t)(const TPair&), const Term& e) {
    PairTac r = t(TPair(e, {}));
    if (r.isFail()) return TermTac::fail();
    return TermTac(r.changed(), r.steps(), r.value().first);
}

TEST(SemanticFaults, ZeroTimesAnUndefinedOperandStaysUndefined) {
    // 0 * (case Nothing of {Just y -> y}) has no value; the zero law made it 0.
    Term u = kase(Nothing(), {{Just(pv(0, "y")), pv(0, "y")}});
    for (const Term& t : {tMul(num(0), u), tMul(u, num(0))}) {
        EXPECT_TRUE(unchanged(aritT(t), t));
        EXPECT_TRUE(sameTerm(undef(), sys(t))) << cppTerm(t);
    }
    // A variable has a value.
    EXPECT_TRUE(rewrites(aritT(tMul(num(0), L(0, 0, "x"))), num(0)));
    EXPECT_TRUE(rewrites(aritT(tMul(L(0, 0, "x"), num(0))), num(0)));
}

TEST(SemanticFaults, LetWithAPatternThatCanFailIsNoLambda) {
    // let (a, b) = undefined in 0 is 0 (the pattern is matched when a or b is needed);
    // (\(a, b) -> 0) undefined has no value.
    Term x = pv(0, "x");
    for (const Term& t : {let({{pair(x, pv(1, "y")), undef()}}, num(0)), let({{ff(), tt()}}, num(0)),
                          let({{EVar(tvnil()), undef()}}, num(0))})
        EXPECT_TRUE(unchanged(let_to_lambda(t), t)) << cppTerm(t);
    EXPECT_TRUE(rewrites(let_to_lambda(let({{x, num(1)}}, x)), app(lam(x, x), num(1))));
    EXPECT_TRUE(rewrites(let_to_lambda(let({{wild(), num(1)}}, num(2))), app(lam(wild(), num(2)), num(1))));
}

TEST(SemanticFaults, CaseStaysInsideAHeadThatMayNotNeedIt) {
    // Just (case 3 of {2 -> 1}) is a Just; (case undefined of {1 -> 2}) |:| 3 is 3; a lambda may
    // ignore its argument; False && c is False. Moved out, the case made each undefined.
    Term c = kase(num(3), {{num(2), num(1)}});
    Term b = kase(num(3), {{num(2), tt()}});
    for (const Term& t : {Just(c), pair(num(1), c), op(tvnond(), c, num(3)), op(tvnond(), num(3), c),
                          app(lam(pv(0, "x"), num(5)), c), op(tvand(), ff(), b), op(tvor(), tt(), b),
                          op(tvimp(), ff(), b)}) {
        EXPECT_TRUE(unchanged(case_distr(t), t)) << cppTerm(t);
        EXPECT_TRUE(unchanged(import_assertion(t), t)) << cppTerm(t);
    }
    EXPECT_TRUE(sameTerm(num(3), sys(op(tvnond(), c, num(3)))));
    EXPECT_TRUE(sameTerm(num(5), sys(app(lam(pv(0, "x"), num(5)), c))));
    // A strict operator still takes the case out: 1 + (case s of {p -> p}).
    Term s = L(0, 0, "s");
    Term k = kase(s, {{pv(0, "p"), pv(0, "p")}});
    EXPECT_TRUE(rewrites(case_distr(tAdd(num(1), k)), kase(s, {{pv(0, "p"), tAdd(num(1), pv(0, "p"))}})));
}

TEST(SemanticFaults, CaseOfCaseOnlyWhereTheOuterCaseLooksAtTheInner) {
    // case (case 3 of {1 -> undefined}) of {_ -> True} is True: the wildcard takes the inner
    // case without looking at it. Moved inside, the outer case had no value.
    Term inner = kase(num(3), {{num(1), undef()}});
    for (const Term& t : {kase(inner, {{wild(), tt()}}), kase(inner, {{pv(0, "x"), num(0)}, {num(2), num(1)}})}) {
        EXPECT_TRUE(unchanged(case_of_case(t), t)) << cppTerm(t);
        EXPECT_EQ(valuesOf(sys(t)), valuesOf(t)) << cppTerm(t);
    }
    EXPECT_TRUE(sameTerm(tt(), sys(kase(inner, {{wild(), tt()}}))));
    // A refutable first pattern looks at the inner case: case of case applies.
    Term t = kase(kase(L(0, 0, "s"), {{num(1), num(2)}}), {{num(2), tt()}, {wild(), ff()}});
    EXPECT_FALSE(case_of_case(t).value().same(t));
}

TEST(SemanticFaults, PatternReduceDropsAPairComponentOnlyWhenAllOfItIsIgnored) {
    // case ((3, 3), False) of {((_, 2), x) -> x}: the pattern (_, 2) ignores only the first 3;
    // the whole component was dropped, giving False where no alternative matches.
    Term x = pv(0, "x");
    Term t = kase(pair(pair(num(3), num(3)), ff()), {{pair(pair(wild(), num(2)), x), x}});
    TermTac r = case_reduce(t);
    ASSERT_TRUE(r.changed());
    EXPECT_TRUE(sameTerm(kase(pair(num(3), ff()), {{pair(num(2), x), x}}), r.value()));
    EXPECT_EQ(valuesOf(r.value()), "{}");
    // A component ignored as a whole is still dropped.
    Term u = kase(pair(pair(num(3), num(3)), ff()), {{pair(wild(), x), x}});
    EXPECT_TRUE(rewrites(case_reduce(u), kase(ff(), {{x, x}})));
}

TEST(SemanticFaults, GuardStaysOutsideAConstructorOrALambda) {
    // c |> (x : xs) has no value where c is not True; (c |> x) : (c |> xs) is always a list.
    Term c = L(0, 0, "c"), x = L(0, 1, "x");
    Term t = op(tvguard(), c, op(tvcons(), x, EVar(tvnil())));
    EXPECT_TRUE(unchanged(import_assertion(t), t));
    EXPECT_TRUE(rewrites(import_assertion(op(tvguard(), c, tAdd(x, num(1)))),
                         tAdd(op(tvguard(), c, x), op(tvguard(), c, num(1)))));
    // Nor out of one: (c |> 2, c |> 3) is a pair also where c is False.
    Term two = op(tvguard(), c, num(2)), three = op(tvguard(), c, num(3));
    for (const Term& u : {pair(two, three), app(lam(wild(), lam(wild(), num(5))), two, three)})
        EXPECT_TRUE(unchanged(export_assertion(u), u)) << cppTerm(u);
    EXPECT_TRUE(rewrites(export_assertion(tAdd(two, three)), op(tvguard(), c, tAdd(num(2), num(3)))));
}

TEST(SemanticFaults, LawsForOneValueSkipTermsThatMayHaveNone) {
    // x - x is 0 and x == x True only where x stands for one value; False |> 1 has none,
    // 1 |:| 2 two, div 1 0 none.
    Term none = op(tvguard(), ff(), num(1));
    Term two = op(tvnond(), num(1), num(2));
    Term div0 = op(Global("div", tvadd().home()), num(1), num(0));
    for (const Term& u : {none, two, div0}) {
        for (const Term& t : {tSub(u, u), op(tvless(), u, u), op(tvlesseq(), u, u), tMul(num(0), u),
                              tAnd(tLess(u, num(1)), tMore(u, num(1)))})
            EXPECT_TRUE(unchanged(aritT(t), t)) << cppTerm(t);
        EXPECT_TRUE(unchanged(evalT(tEq(u, u)), tEq(u, u))) << cppTerm(u);
    }
    // p || not p with p = False |> True: the context law made it True; it has no value.
    Term p = op(tvguard(), ff(), tt());
    Term t = tOr(p, notT(p));
    EXPECT_TRUE(unchanged(logicT(t), t));
    EXPECT_EQ(valuesOf(sys(t)), "{}");
    // case p of {True -> 1; False -> 1} has no value either.
    Term c = kase(p, {{tt(), num(1)}, {ff(), num(1)}});
    EXPECT_TRUE(unchanged(case_elim(c), c));
    // Variables and calls of other functions stand for one value.
    Term a = L(0, 0, "a"), fa = app(g("f"), a);
    EXPECT_TRUE(rewrites(aritT(tSub(fa, fa)), num(0)));
    EXPECT_TRUE(rewrites(aritT(tMul(num(0), fa)), num(0)));
    EXPECT_TRUE(rewrites(evalT(tEq(fa, fa)), tt()));
    EXPECT_TRUE(rewrites(logicT(tAnd(a, tOr(L(0, 1, "q"), a))), tAnd(a, tOr(L(0, 1, "q"), tt()))));
}

TEST(SemanticFaults, AClashDecidesOnlyBeforeEveryPartThatMayHaveNoValue) {
    // case (case 3 of {1 -> 1}, 3) of {(1, 2) -> a; x -> 0}: the first component is needed
    // first and has no value; the clash 3 / 2 after it dropped the first alternative, giving 0.
    Term x = pv(0, "x");
    for (const Term& first : {kase(num(3), {{num(1), num(1)}}), app(undef(), num(2)), op(tvguard(), ff(), num(1))}) {
        Term t = kase(pair(first, num(3)), {{pair(num(1), num(2)), g("a")}, {x, num(0)}});
        EXPECT_TRUE(unchanged(case_of_pat(t), t)) << cppTerm(t);
        Term q = tEq(pair(first, num(3)), pair(num(1), num(2)));
        EXPECT_TRUE(unchanged(evalT(q), q)) << cppTerm(q);
        EXPECT_TRUE(unchanged(logicT(q), q)) << cppTerm(q);
    }
    // A clash met first still decides.
    Term t = kase(pair(num(2), kase(num(3), {{num(1), num(1)}})), {{pair(num(1), wild()), g("a")}, {x, num(0)}});
    EXPECT_EQ(case_of_pat(t).value().alts().size(), 1u);
    EXPECT_TRUE(rewrites(evalT(tEq(pair(num(2), op(tvguard(), ff(), num(1))), pair(num(1), num(2)))), ff()));
}

TEST(SemanticFaults, EquationPutsInOnlyTermsThatStandForOneValue) {
    // (True == (False |:| True)) =>> True: the replacement pass put the choice in place of True,
    // and the term, True, could become False.
    Term two = op(tvnond(), ff(), tt());
    Term t = tImp(tEq(tt(), two), tt());
    EXPECT_TRUE(unchanged(onTerm(useEqT_, t), t));
    // (a == (1 |:| 2)) && f a a: a stands for one value, the choice picks two.
    Term a = L(0, 0, "a");
    Term u = tAnd(tEq(a, op(tvnond(), num(1), num(2))), app(g("f"), a, a));
    EXPECT_TRUE(unchanged(useEqT(u), u));
    EXPECT_TRUE(unchanged(onTerm(useEqT_, u), u));
    // A value is put in.
    Term v = tAnd(tEq(a, num(1)), app(g("f"), a, a));
    EXPECT_TRUE(rewrites(useEqT(v), tAnd(tEq(a, num(1)), app(g("f"), num(1), num(1)))));
}

// ---------------------------------------------------------------------------------------------
// The property

using Rewrite = std::function<TermTac(const Term&)>;
struct Named {
    std::string name;
    Rewrite rule;
};

long envOr(const char* name, long dflt) {
    const char* s = std::getenv(name);
    return s ? std::atol(s) : dflt;
}


long nodes(const Term& e) {
    long n = 1;
    switch (e.tag()) {
        case ETag::App: return n + nodes(e.fun()) + nodes(e.arg());
        case ETag::Lam: return n + nodes(e.pat()) + nodes(e.body());
        case ETag::Case:
        case ETag::Let:
            n += nodes(e.isCase() ? e.scrut() : e.body());
            for (const auto& [p, r] : e.alts()) n += nodes(p) + nodes(r);
            return n;
        default: return n;
    }
}

void positions(const Term& e, TermPos& at, std::vector<std::pair<TermPos, Term>>& out);

// Smaller terms in place of a subterm: leaves, its own children, a case without one alternative.
std::vector<Term> smaller(const Term& e) {
    std::vector<Term> out = {undef(), num(0), num(1), tt(), ff(), g("Nothing")};
    switch (e.tag()) {
        case ETag::App: out.push_back(e.fun()); out.push_back(e.arg()); break;
        case ETag::Lam: out.push_back(e.body()); break;
        case ETag::Case:
            out.push_back(e.scrut());
            for (std::size_t k = 0; k < e.alts().size(); ++k) {
                out.push_back(e.alts()[k].second);
                TermAlts fewer = e.alts();
                fewer.erase(fewer.begin() + static_cast<long>(k));
                if (!fewer.empty()) out.push_back(kase(e.scrut(), fewer));
            }
            break;
        case ETag::Let:
            out.push_back(e.body());
            for (const auto& [p, d] : e.alts()) out.push_back(d);
            break;
        default: break;
    }
    return out;
}

// A smallest term found, by greedy replacement of subterms, on which `fails` still holds.
Term shrink(Term t, const std::function<bool(const Term&)>& fails) {
    for (int round = 0; round < 200; ++round) {
        std::vector<std::pair<TermPos, Term>> subs;
        TermPos at;
        positions(t, at, subs);
        long size = nodes(t);
        bool better = false;
        for (const auto& [pos, sub] : subs) {
            for (const Term& c : smaller(sub)) {
                Term cand = replace_e(t, pos, c);
                if (nodes(cand) >= size || !meaning(cand).known || !fails(cand)) continue;
                t = cand;
                better = true;
                break;
            }
            if (better) break;
        }
        if (!better) break;
    }
    return t;
}

struct Run {
    long seed = envOr("KOVRA_SEMANTIC_SEED", 17);
    long terms = envOr("KOVRA_SEMANTIC_TERMS", 600);
    long compared = 0;
    std::vector<std::string> failures;

    // The rewrite of t to after keeps the meaning; a failure is reported on the smallest term on
    // which `again` (the same check on another term) still finds a difference.
    void check(long s, const std::string& what, const Term& t, const Meaning& before, const Term& after,
               const std::function<std::optional<std::string>(const Term&)>& again) {
        Meaning m = meaning(after);
        if (!m.known) return;
        ++compared;
        if (m == before) return;
        std::string text = "seed " + std::to_string(s) + ", " + what + ": meaning " + before.show() + " became " + m.show();
        if (failures.size() < 3) {
            Term small = shrink(t, [&](const Term& c) { return again(c).has_value(); });
            text += "\n  smallest term found: " + cppTerm(small) + "\n  " + again(small).value_or("");
        }
        failures.push_back(text);
    }

    // Every generated term whose meaning is known, with its seed.
    template <class F>
    void forTerms(F&& f) {
        for (long s = seed; s < seed + terms; ++s) {
            TermGen gen(static_cast<unsigned>(s));
            Term t = gen.term();
            Meaning m = meaning(t);
            if (m.known) f(s, t, m);
        }
    }

    // A run that compares fewer than `atLeast` rewrites checks little.
    ::testing::AssertionResult verdict(long atLeast) const {
        if (compared < atLeast)
            return ::testing::AssertionFailure() << "only " << compared << " comparisons for " << terms << " terms";
        if (failures.empty()) return ::testing::AssertionSuccess();
        auto r = ::testing::AssertionFailure();
        r << failures.size() << " rewrites changed the meaning";
        for (std::size_t i = 0; i < failures.size() && i < 5; ++i) r << "\n" << failures[i];
        return r;
    }
};

void positions(const Term& e, TermPos& at, std::vector<std::pair<TermPos, Term>>& out) {
    out.emplace_back(at, e);
    auto down = [&](int n, const Term& c) {
        at.push_back(n);
        positions(c, at, out);
        at.pop_back();
    };
    switch (e.tag()) {
        case ETag::App: down(1, e.fun()); down(2, e.arg()); break;
        case ETag::Lam: down(1, e.body()); break;
        case ETag::Case:
        case ETag::Let:
            down(1, e.isCase() ? e.scrut() : e.body());
            for (std::size_t k = 0; k < e.alts().size(); ++k) down(static_cast<int>(k) + 2, e.alts()[k].second);
            break;
        default: break;
    }
}

std::string posText(const TermPos& p) {
    std::string s = "[";
    for (std::size_t i = 0; i < p.size(); ++i) s += (i ? "," : "") + std::to_string(p[i]);
    return s + "]";
}

// The rewrites to check on a term: (what was done, the whole term after it).
using Rewrites = std::function<std::vector<std::pair<std::string, Term>>(const Term&)>;

// Each rule of the family at every subterm, one rewrite at a time.
Rewrites everywhere(std::vector<Named> family) {
    return [family = std::move(family)](const Term& t) {
        std::vector<std::pair<TermPos, Term>> subs;
        TermPos at;
        positions(t, at, subs);
        std::vector<std::pair<std::string, Term>> out;
        for (const Named& r : family)
            for (const auto& [pos, sub] : subs) {
                TermTac x = r.rule(sub);
                if (x.isOk() && x.changed()) out.emplace_back(r.name + " at " + posText(pos), replace_e(t, pos, x.value()));
            }
        return out;
    };
}

Rewrites whole(std::string name, PairTac (*tactic)(const TPair&)) {
    return [name = std::move(name), tactic](const Term& t) {
        std::vector<std::pair<std::string, Term>> out;
        TermTac x = onTerm(tactic, t);
        if (x.isOk() && x.changed()) out.emplace_back(name, x.value());
        return out;
    };
}

// The first rewrite of t that changes its meaning, described.
std::optional<std::string> fault(const Rewrites& rewrites, const Term& t) {
    Meaning m = meaning(t);
    for (const auto& [what, after] : rewrites(t)) {
        Meaning m2 = meaning(after);
        if (m2.known && !(m2 == m))
            return what + " gives " + cppTerm(after) + ", meaning " + m.show() + " became " + m2.show();
    }
    return std::nullopt;
}

// Most generated terms are in the fragment and most rules apply somewhere: by default a quarter
// of the terms give a comparison.
::testing::AssertionResult keepsMeaning(const Rewrites& rewrites, double share = 0.25) {
    Run run;
    auto again = [&](const Term& c) { return fault(rewrites, c); };
    run.forTerms([&](long s, const Term& t, const Meaning& m) {
        for (const auto& [what, after] : rewrites(t)) run.check(s, what, t, m, after, again);
    });
    return run.verdict(static_cast<long>(share * static_cast<double>(run.terms)));
}

TEST(SemanticCheck, SystemSimplification) {
    EXPECT_TRUE(keepsMeaning(whole("system_simplification", [](const TPair& p) { return system_simplification(p); })));
}

TEST(SemanticCheck, Simplify) { EXPECT_TRUE(keepsMeaning(whole("simplify", kovra::simplify::simplify))); }

TEST(SemanticCheck, NamedTactics) {
    // They apply to fewer terms.
    EXPECT_TRUE(keepsMeaning(whole("case_many_simpl", case_many_simpl), 0.05));
    EXPECT_TRUE(keepsMeaning(whole("distr_step", distr_step), 0.02));
}

TEST(SemanticCheck, LambdaRules) {
    EXPECT_TRUE(keepsMeaning(everywhere({{"beta_reduce", beta_reduce},
                                    {"eta_reduce", eta_reduce},
                                    {"lambda_of_one_case", lambda_of_one_case},
                                    {"lambda_to_case", lambda_to_case},
                                    {"let_to_lambda", let_to_lambda},
                                    {"flat_lambdaT", flat_lambdaT}})));
}

TEST(SemanticCheck, QuantifierAndContextRules) {
    EXPECT_TRUE(keepsMeaning(everywhere({{"descrT", descrT},
                                    {"useEqT", useEqT},
                                    {"useEqT'", [](const Term& e) { return onTerm(useEqT_, e); }},
                                    {"export_assertion", export_assertion},
                                    {"import_assertion", import_assertion}})));
}

TEST(SemanticCheck, EvaluationArithmeticAndLogicRules) {
    EXPECT_TRUE(keepsMeaning(everywhere({{"evalT", evalT}, {"aritT", aritT}, {"logicT", logicT}})));
}

TEST(SemanticCheck, CaseRules) {
    EXPECT_TRUE(keepsMeaning(everywhere({{"case_of_case", case_of_case},
                                    {"case_cut", case_cut},
                                    {"case_of_pat", case_of_pat},
                                    {"case_reduce", case_reduce},
                                    {"case_elim", case_elim},
                                    {"case_of_one", case_of_one},
                                    {"case_distr", case_distr},
                                    {"flat_caseT", flat_caseT}})));
}

TEST(SemanticCheck, LetRules) {
    EXPECT_TRUE(keepsMeaning(everywhere({{"let_reduce", let_reduce},
                                    {"let_const", let_const},
                                    {"let_cons", let_cons},
                                    {"let_elim", let_elim},
                                    {"let_flatls", let_flatls},
                                    {"let_flate", let_flate},
                                    {"let_distr", let_distr}})));
}

}  // namespace
