// Case rules.
#include <gtest/gtest.h>

#include <optional>

#include "Simplify/Case.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

TEST(CaseCut, DropsAlternativesAfterTheFirstMatch) {
    Term x = L(0, 0, "x");  // a variable of the context
    Term c1 = kase(x, {{pv(0, "y"), g("a")}, {pv(0, "z"), g("b")}});
    EXPECT_TRUE(rewrites(case_cut(c1), kase(x, {{pv(0, "y"), g("a")}})));
    Term c2 = kase(Just(num(1)), {{Nothing(), g("a")}, {Just(pv(0, "n")), g("b")}, {wild(), g("c")}});
    EXPECT_TRUE(rewrites(case_cut(c2), kase(Just(num(1)), {{Nothing(), g("a")}, {Just(pv(0, "n")), g("b")}})));
    Term c3 = kase(Just(num(1)), {{Nothing(), g("a")}, {Just(pv(0, "n")), g("b")}});
    EXPECT_TRUE(unchanged(case_cut(c3), c3));
}

TEST(CaseOfOne, MatchClashOrUnknown) {
    EXPECT_TRUE(rewrites(case_of_one(kase(Nothing(), {{Just(pv(0, "n")), g("a")}})), undef()));
    EXPECT_TRUE(rewrites(case_of_one(kase(Just(num(1)), {{Just(pv(0, "n")), app(g("f"), pv(0, "n"))}})),
                         app(g("f"), num(1))));
    Term c = kase(L(0, 0, "x"), {{Just(pv(0, "n")), app(g("f"), pv(0, "n"))}});
    EXPECT_TRUE(unchanged(case_of_one(c), c));
    // A free variable of the right side moves down with the removed level.
    EXPECT_TRUE(rewrites(case_of_one(kase(Just(num(1)), {{Just(pv(0, "n")), L(1, 0, "w")}})), L(0, 0, "w")));
}

TEST(CaseOfPat, PropagatesAndDrops) {
    Term y = L(0, 0, "y");
    Term c1 = kase(Just(y), {{Nothing(), g("a")}, {Just(pv(0, "n")), app(g("g"), pv(0, "n"))}});
    auto r1 = case_of_pat(c1);
    ASSERT_TRUE(r1.changed());
    ASSERT_EQ(r1.value().alts().size(), 1u);
    EXPECT_TRUE(rewrites(case_of_pat(kase(Nothing(), {{Just(pv(0, "n")), g("a")}})), undef()));
    Term c3 = kase(L(0, 0, "x"), {{Nothing(), g("a")}, {Just(pv(0, "n")), g("b")}});
    EXPECT_TRUE(unchanged(case_of_pat(c3), c3));
    // case (y, y) of {(Just z, Just 3) -> a; _ -> b}: the first alternative can be taken.
    Term c4 = kase(pair(y, y), {{pair(Just(pv(0, "z")), Just(num(3))), g("a")}, {wild(), g("b")}});
    auto r4 = case_of_pat(c4);
    ASSERT_TRUE(r4.isOk());
    EXPECT_EQ(r4.value().alts().size(), 2u);
}

// Undefined stands for no value: an alternative whose pattern needs an undefined part of the
// scrutinee, when it is reached, makes the case undefined; it is not skipped.
TEST(CaseOfPat, UndefinedScrutineeParts) {
    Term a = g("a"), b = g("b"), x = pv(0, "x"), c = L(0, 0, "c");  // c: a variable of the context
    auto aElseB = [&](Term s, Term p) { return orElse(std::move(s), std::move(p), a, b); };
    expectCases(
        {
            {"case undefined of {1 -> a; _ -> b}", aElseB(undef(), num(1)), undef()},
            {"case Just undefined of {Just 1 -> a; _ -> b}", aElseB(Just(undef()), Just(num(1))), undef()},
            {"case (undefined, 2) of {(1, x) -> a; _ -> b}", aElseB(pair(undef(), num(2)), pair(num(1), x)), undef()},
            {"case Just undefined of {Nothing -> a; Just 1 -> b; _ -> a}: after a dropped alternative",
             kase(Just(undef()), {{Nothing(), a}, {Just(num(1)), b}, {wild(), a}}), undef()},
            // the clash comes first: the alternative is dropped
            {"case (2, undefined) of {(1, x) -> a; _ -> b}", aElseB(pair(num(2), undef()), pair(num(1), x)),
             kase(pair(num(2), undef()), {{wild(), b}})},
            // a pattern variable takes the undefined part as it is
            {"case (undefined, 2) of {(x, 2) -> x}", kase(pair(undef(), num(2)), {{pair(x, num(2)), x}}),
             kase(pair(undef(), num(2)), {{pair(x, num(2)), undef()}})},
            // an earlier alternative may be taken: no change
            {"case (c, undefined) of {(1, _) -> a; (_, 1) -> b}",
             kase(pair(c, undef()), {{pair(num(1), wild()), a}, {pair(wild(), num(1)), b}}), std::nullopt},
            // c first: a clash or no value, not decided
            {"case (c, undefined) of {(1, 2) -> a; _ -> b}", aElseB(pair(c, undef()), pair(num(1), num(2))),
             std::nullopt},
        },
        case_of_pat);
    // With a single alternative, one that needs an undefined part gives undefined as a clash does.
    EXPECT_TRUE(rewrites(case_of_one(kase(undef(), {{Just(x), a}})), undef()));
    EXPECT_TRUE(rewrites(case_of_one(kase(pair(undef(), num(2)), {{pair(num(1), x), x}})), undef()));
}

TEST(CaseElim, EqualBooleanBranches) {
    Term c = L(0, 0, "c"), e = g("e");
    EXPECT_TRUE(rewrites(case_elim(kase(c, {{tt(), e}, {ff(), e}})), e));
    for (const Term& t : {kase(c, {{ff(), e}, {tt(), e}}), kase(c, {{tt(), e}, {ff(), e}, {wild(), e}}),
                          kase(c, {{tt(), e}, {ff(), g("d")}}), kase(undef(), {{tt(), e}, {ff(), e}})})
        EXPECT_TRUE(unchanged(case_elim(t), t));
}

TEST(CaseReduce, DropsIgnoredComponents) {
    Term u = L(0, 0, "u"), v = L(0, 1, "v");
    // case (u, v) of {(p, _) -> r}  ==>  case u of {p -> r}
    Term r = app(g("r"), pv(0, "p"));
    EXPECT_TRUE(rewrites(case_reduce(kase(pair(u, v), {{pair(pv(0, "p"), wild()), r}})), kase(u, {{pv(0, "p"), r}})));
    // A triple loses its last component and becomes a pair.
    Term w = L(0, 2, "w");
    EXPECT_TRUE(rewrites(case_reduce(kase(triple(u, v, w), {{triple(pv(0, "p"), pv(1, "q"), wild()), r}})),
                         kase(pair(u, v), {{pair(pv(0, "p"), pv(1, "q")), r}})));
    // A used component stays.
    Term c = kase(pair(u, v), {{pair(wild(), pv(0, "q")), pv(0, "q")}});
    auto r2 = case_reduce(c);
    ASSERT_TRUE(r2.changed());  // the first component is ignored instead
    EXPECT_TRUE(sameTerm(kase(v, {{pv(0, "q"), pv(0, "q")}}), r2.value()));
    Term c3 = kase(pair(u, v), {{pair(pv(0, "p"), pv(1, "q")), pair(pv(1, "q"), pv(0, "p"))}});
    EXPECT_TRUE(unchanged(case_reduce(c3), c3));
    auto fail = pattern_reduce(u, {{}, {}});
    ASSERT_TRUE(fail.isFail());
    EXPECT_EQ(fail.message(), "no pattern reduce");
}

TEST(CaseDistr, ApplicationsAndLambdas) {
    Term s = L(0, 0, "s");
    Term f = g("f"), y = g("y");
    // f (case s of {p -> r}) y  ==>  case s of {p -> f r y}, f and y small
    Term c = kase(s, {{pv(0, "p"), app(g("r"), pv(0, "p"))}});
    auto r1 = case_distr(app(f, c, y));
    EXPECT_TRUE(rewrites(r1, kase(s, {{pv(0, "p"), app(f, app(g("r"), pv(0, "p")), y)}})));
    // Large neighbours are let-bound, numbered by position with the case skipped.
    Term big = g("z");
    for (int i = 0; i < 12; ++i) big = lam(pv(0, "q"), big);
    Term bigHead = let({{pv(0, "w"), big}}, big);  // a head that is no lambda
    auto r2 = case_distr(app(bigHead, c, big));
    Term want = let({{L(0, 0, "xx0"), bigHead}, {L(0, 1, "xx1"), big}},
                    kase(L(1, 0, "s"), {{pv(0, "p"), app(L(1, 0, "xx0"), app(g("r"), pv(0, "p")), L(1, 1, "xx1"))}}));
    EXPECT_TRUE(rewrites(r2, want));
    // \x -> case s of alts with s free of x becomes a case of lambdas; levels 0 and 1 swap.
    Term lc = lam(pv(0, "x"), kase(L(1, 0, "s"), {{pv(0, "p"), pair(pv(0, "p"), L(1, 0, "x"))}}));
    EXPECT_TRUE(rewrites(case_distr(lc), kase(s, {{pv(0, "p"), lam(pv(0, "x"), pair(L(1, 0, "p"), L(0, 0, "x")))}})));
    Term lx = lam(pv(0, "x"), kase(pv(0, "x"), {{pv(0, "p"), g("a")}}));
    EXPECT_TRUE(unchanged(case_distr(lx), lx));
}

TEST(CaseOfCase, BuildsALetAndReportsNoChange) {
    Term s = L(0, 0, "s");
    Term inner = kase(s, {{g("A"), g("t")}});
    Term c = kase(inner, {{Just(pv(0, "n")), app(g("f"), pv(0, "n"))}, {Nothing(), g("z")}});
    auto r = case_of_case(c);
    ASSERT_TRUE(r.isOk());
    EXPECT_FALSE(r.changed());
    EXPECT_EQ(r.steps(), 0);
    Term yy = lvar(2, 0, "yy0");
    Term want = let({{L(0, 0, "yy0"), lam(pv(0, "n"), app(g("f"), pv(0, "n")))}},
                    kase(L(1, 0, "s"), {{g("A"), kase(g("t"), {{Just(pv(0, "n")), app(yy, pv(0, "n"))}, {Nothing(), g("z")}})}}));
    EXPECT_TRUE(sameTerm(want, r.value()));
}

TEST(FlatCaseT, ChoicesOnlyForDisjointPatterns) {
    EXPECT_TRUE(rewrites(flat_caseT(kase(g("s"), {})), undef()));
    Term n = L(0, 0, "n");
    // case n of {0 -> a; 1 -> b}  ==>  (0 == n |> a) |:| (1 == n |> b): two steps per alternative
    // (the quantifier dropped, the guard built) and one for the choice
    auto r = flat_caseT(kase(n, {{num(0), g("a")}, {num(1), g("b")}}));
    EXPECT_TRUE(rewrites(r, tNond(tGuard(tEq(num(0), n), g("a")), tGuard(tEq(num(1), n), g("b"))), 5));
    // Overlapping patterns keep first-match order: no change.
    Term c1 = kase(n, {{num(0), g("a")}, {pv(0, "m"), g("b")}});
    EXPECT_TRUE(unchanged(flat_caseT(c1), c1));
    // (x, 1) and (2, x) overlap at (2, 1), although both bind Local (0, 0).
    Term c2 = kase(n, {{pair(pv(0, "x"), num(1)), g("a")}, {pair(num(2), pv(0, "x")), g("b")}});
    EXPECT_TRUE(unchanged(flat_caseT(c2), c2));
    // Over a scrutinee with an undefined part the order matters again: the first alternative
    // needs that part (no value), the second would take it as it is and give b.
    Term c3 = kase(pair(undef(), num(2)),
                   {{pair(num(1), num(1)), g("a")}, {pair(pv(0, "x"), num(2)), g("b")}});
    EXPECT_TRUE(unchanged(flat_caseT(c3), c3));
}
