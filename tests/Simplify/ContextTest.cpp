// Context and assertion rules.
#include <gtest/gtest.h>

#include "Simplify/Context.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {
Term a() { return L(0, 0, "a"); }
Term b() { return L(0, 1, "b"); }
Term f(Term x) { return app(g("f"), std::move(x)); }
}  // namespace

TEST(OccurCheck, DropsSelfReferentialBindings) {
    Term x = L(0, 0, "x"), y = L(0, 1, "y");
    Substitution s{{{0, 0}, f(x)}, {{0, 1}, f(x)}, {{0, 0}, f(y)}};
    Substitution r = occur_check(s);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].first, (Bruijn{0, 1}));
    EXPECT_TRUE(sameTerm(f(y), r[1].second));
}

TEST(UseEqT, EquationInstantiatesItsContext) {
    // (a == 3) && f a  ->  (a == 3) && f 3, likewise under |> and =>>
    for (auto build : {tAnd, tGuard, tImp}) {
        Term e = build(tEq(a(), num(3)), f(a()));
        EXPECT_TRUE(rewrites(useEqT(e), build(tEq(a(), num(3)), f(num(3)))));
    }
    // no unifier; another operator
    Term noUnifier = tAnd(tEq(num(1), num(2)), f(a()));
    EXPECT_TRUE(unchanged(useEqT(noUnifier), noUnifier));
    Term orTerm = tOr(tEq(a(), b()), f(a()));
    EXPECT_TRUE(unchanged(useEqT(orTerm), orTerm));
    // p && (a == b) puts the equation first
    Term p = g("p");
    EXPECT_TRUE(rewrites(useEqT(tAnd(p, tEq(a(), b()))), tAnd(tEq(a(), b()), p)));
}

TEST(UseEqT, ReorientedBindingIsNoChange) {
    // b is bound to a and turned round to b itself: nothing is replaced, so no change is reported
    // (a change here would make the automatic simplification loop to its limit).
    Term e = tAnd(tEq(a(), b()), f(b()));
    EXPECT_TRUE(unchanged(useEqT(e), e));
    // the other orientation replaces b by a
    Term e2 = tAnd(tEq(b(), a()), f(b()));
    EXPECT_TRUE(unchanged(useEqT(e2), e2));
    Term e3 = tAnd(tEq(b(), a()), f(a()));
    EXPECT_TRUE(rewrites(useEqT(e3), tAnd(tEq(b(), a()), f(b()))));
}

TEST(UseEqT, ConditionOfTwoWayCase) {
    // if a == 0 then f a else g a: only the True branch learns a = 0
    Term a1 = L(1, 0, "a");
    TermAlts alts{{tt(), f(a1)}, {ff(), app(g("g"), a1)}};
    Term e = kase(tEq(a(), num(0)), alts);
    TermAlts want{{tt(), f(num(0))}, {ff(), app(g("g"), a1)}};
    EXPECT_TRUE(rewrites(useEqT(e), kase(tEq(a(), num(0)), want)));
    // three alternatives, or a first pattern other than True: no change
    Term three = kase(tEq(a(), num(0)), {{tt(), f(a1)}, {ff(), num(1)}, {wild(), num(2)}});
    EXPECT_TRUE(unchanged(useEqT(three), three));
    Term swapped = kase(tEq(a(), num(0)), {{ff(), f(a1)}, {tt(), num(1)}});
    EXPECT_TRUE(unchanged(useEqT(swapped), swapped));
}

TEST(AssocCommT, GroupsMarkedOperands) {
    Term x = g("a"), y = g("b"), z = g("c"), w = g("d");
    // a + (b + (c + d)): a at [1,2], b at [2,1,2], c at [2,2,1,2], d at [2,2,2]
    Term e = tAdd(x, tAdd(y, tAdd(z, w)));
    std::vector<IntList> ac{{1, 2}, {2, 2, 1, 2}};
    OpTable none;
    EXPECT_TRUE(unchanged(assoc_commT(none, false, ac, e), e));  // not adjacent
    EXPECT_TRUE(rewrites(assoc_commT(none, true, ac, e), tAdd(tAdd(tAdd(x, z), y), w)));
    OpTable rightAssoc{{modPrelude(), {{"+", {6, RightAssoc}}}}};
    EXPECT_TRUE(rewrites(assoc_commT(rightAssoc, true, ac, e), tAdd(tAdd(x, z), tAdd(y, w))));
    // adjacent operands in order group without commutativity
    std::vector<IntList> bc{{2, 1, 2}, {2, 2, 1, 2}};
    EXPECT_TRUE(rewrites(assoc_commT(none, false, bc, e), tAdd(tAdd(x, tAdd(y, z)), w)));
}

TEST(AssocCommT, Refusals) {
    Term e = tAdd(g("a"), g("b"));
    OpTable none;
    EXPECT_TRUE(unchanged(assoc_commT(none, true, {}, e), e));             // nothing marked
    EXPECT_TRUE(unchanged(assoc_commT(none, true, {{9}}, e), e));          // not an operand
    Term notOp = app(g("f"), g("a"));
    EXPECT_TRUE(unchanged(assoc_commT(none, true, {{2}}, notOp), notOp));  // one argument only
}

TEST(ExportAssertion, GuardOutOfApplication) {
    Term c = g("c");
    Term e = app(g("f"), tGuard(c, num(1)), tGuard(c, num(2)));
    EXPECT_TRUE(rewrites(export_assertion(e), tGuard(c, app(g("f"), num(1), num(2)))));
    Term diff = app(g("f"), tGuard(c, num(1)), tGuard(g("d"), num(2)));
    EXPECT_TRUE(unchanged(export_assertion(diff), diff));
    // a wildcard condition does not stand for the other one
    Term w = app(g("f"), tGuard(wild(), num(1)), tGuard(c, num(2)));
    EXPECT_TRUE(unchanged(export_assertion(w), w));
}

TEST(ExportAssertion, GuardOutOfCase) {
    Term c1 = L(1, 0, "c");  // a variable from outside, seen from the alternatives
    Term e = kase(g("s"), {{g("A"), tGuard(c1, num(1))}, {g("B"), tGuard(c1, num(2))}});
    EXPECT_TRUE(rewrites(export_assertion(e), tGuard(L(0, 0, "c"), kase(g("s"), {{g("A"), num(1)}, {g("B"), num(2)}}))));
    // the condition uses the alternative's own variable: it cannot leave the case
    Term own = kase(g("s"), {{app(g("Just"), L(0, 0, "x")), tGuard(L(0, 0, "x"), num(1))}});
    EXPECT_TRUE(unchanged(export_assertion(own), own));
    Term two = kase(g("s"), {{g("A"), tGuard(c1, num(1))}, {g("B"), tGuard(g("d"), num(2))}});
    EXPECT_TRUE(unchanged(export_assertion(two), two));
    Term plain = kase(g("s"), {{g("A"), tGuard(c1, num(1))}, {g("B"), num(2)}});
    EXPECT_TRUE(unchanged(export_assertion(plain), plain));
    Term empty = kase(g("s"), {});
    EXPECT_TRUE(unchanged(export_assertion(empty), empty));
}

TEST(ImportAssertion, GuardIntoOperator) {
    Term c = g("c"), x = g("x"), y = g("y");
    EXPECT_TRUE(rewrites(import_assertion(tGuard(c, tAdd(x, y))), tAdd(tGuard(c, x), tGuard(c, y))));
    Term named = tGuard(c, app(g("f"), x, y));
    EXPECT_TRUE(unchanged(import_assertion(named), named));
    // a case argument is distributed
    Term withCase = app(g("f"), kase(g("s"), {{g("A"), num(1)}}));
    EXPECT_TRUE(import_assertion(withCase).changed());
    EXPECT_TRUE(import_assertion(withCase).value().isCase());
}

TEST(Context, DeepOperands) {
    // useEqT's substitution and the guard rules on a 100,000-element list
    Term list = longList(100000, a());
    Term e = tAnd(tEq(a(), num(3)), list);
    TermTac r = useEqT(e);
    ASSERT_TRUE(r.changed());
    EXPECT_TRUE(sameTerm(tAnd(tEq(a(), num(3)), longList(100000, num(3))), r.value()));
    Term guarded = tGuard(g("c"), tAdd(list, list));
    EXPECT_TRUE(import_assertion(guarded).changed());
    Term sameCond = app(g("f"), tGuard(list, num(1)), tGuard(list, num(2)));
    EXPECT_TRUE(export_assertion(sameCond).changed());
    // a long chain of additions: the operand at the far end grouped with the first (every operand
    // carries its position, a list as long as its depth, so the chain is kept to a few thousand)
    Term chain = g("z");
    for (int i = 0; i < 3000; ++i) chain = tAdd(g("x"), chain);
    IntList last;
    for (int i = 0; i < 3000; ++i) last.push_back(2);
    TermTac grouped = assoc_commT(OpTable{}, true, {{1, 2}, last}, chain);
    ASSERT_TRUE(grouped.changed());
    auto top = binApp(grouped.value());
    ASSERT_TRUE(top.has_value());
}
