// Quantifier and description rules.
#include <gtest/gtest.h>

#include "Simplify/Quantifier.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

TEST(DescrT, Quantifiers) {
    Term x = pv(0, "x"), y = pv(1, "y");
    EXPECT_TRUE(rewrites(descrT(app(texists(), lam(pair(x, y), tMore(x, num(0))))),
                         app(texists(), lam(x, tMore(x, num(0))))));
    EXPECT_TRUE(rewrites(descrT(app(tforall(), lam(x, tt()))), tt()));
    Term px = app(texists(), lam(x, app(g("p"), x)));
    EXPECT_TRUE(unchanged(descrT(px), px));
    Term other = app(g("q"), lam(x, tt()));
    EXPECT_TRUE(unchanged(descrT(other), other));
    Term someVar = app(tsome(), g("v"));
    EXPECT_TRUE(unchanged(descrT(someVar), someVar));
}

TEST(DescrT, DescriptionsAndChoices) {
    Term x = pv(0, "x"), y = pv(1, "y");
    EXPECT_TRUE(rewrites(descrT(app(tthat(), lam(x, tEq(x, num(5))))), num(5)));
    // that (\(x, y) -> (x, y) == (3, z)) gives (3, z) with z moved out of the lambda
    Term z = L(1, 0, "z");
    EXPECT_TRUE(rewrites(descrT(app(tthat(), lam(pair(x, y), tEq(pair(x, y), pair(num(3), z))))),
                         pair(num(3), L(0, 0, "z"))));
    // \x -> x == f x: the value would refer to the lambda's own variable
    Term selfRef = app(tthat(), lam(x, tEq(x, app(g("f"), x))));
    EXPECT_FALSE(descrT(selfRef).changed());
    // Partly determined: the constant goes into the pattern and the body alike.
    auto part = descrT(app(tthat(), lam(pair(x, y), tEq(x, num(3)))));
    EXPECT_TRUE(rewrites(part, app(tthat(), lam(pair(num(3), y), tEq(num(3), num(3))))));
    EXPECT_TRUE(rewrites(descrT(app(tsome(), lam(x, ff()))), undef()));
    Term a = app(g("a"), x), b = app(g("b"), x);
    EXPECT_TRUE(rewrites(descrT(app(tsome(), lam(x, tOr(a, b)))),
                         tNond(app(tsome(), lam(x, a)), app(tsome(), lam(x, b)))));
    EXPECT_TRUE(rewrites(descrT(app(tsome(), lam(x, tGuard(a, tt())))), app(tsome(), lam(x, a))));
    EXPECT_TRUE(rewrites(descrT(app(tsome(), lam(x, tAnd(a, ff())))), undef()));
}

TEST(SolvePattern, EquationsThatDetermineThePattern) {
    Term x = pv(0, "x"), y = pv(1, "y");
    // (x, y) == (y, 3): one component is bound to the other, which is no value yet; the constant
    // goes into the pattern and the body, and the next step solves it
    Term e = lam(pair(x, y), tEq(pair(x, y), pair(y, num(3))));
    TermTac r = solve_Pattern(e);
    ASSERT_TRUE(r.changed());
    ASSERT_TRUE(r.value().isLam());
    EXPECT_TRUE(rewrites(solve_Pattern(r.value()), pair(num(3), num(3))));
    // not an equation, or no unifier: no change
    Term notEq = lam(x, tLess(x, num(1)));
    EXPECT_TRUE(unchanged(solve_Pattern(notEq), notEq));
    Term clash = lam(x, tEq(app(g("Just"), x), g("Nothing")));
    EXPECT_TRUE(unchanged(solve_Pattern(clash), clash));
}

TEST(SomeT, ConjunctMovesIntoAppliedLambda) {
    Term x = pv(0, "x");
    Term q = L(0, 0, "q");
    Term c = app(g("c"), q, L(1, 0, "x"));
    Term e = app(tsome(), lam(x, tAnd(app(g("p"), x), app(lam(q, c), num(1)))));
    Term want = app(tsome(), lam(x, app(lam(q, tAnd(app(g("p"), L(1, 0, "x")), c)), num(1))));
    EXPECT_TRUE(rewrites(descrT(e), want));
    // a guard whose value is not True becomes a conjunction
    Term guarded = app(tsome(), lam(x, tGuard(app(g("p"), x), app(g("r"), x))));
    EXPECT_TRUE(rewrites(descrT(guarded), app(tsome(), lam(x, tAnd(app(g("p"), x), app(g("r"), x))))));
}

TEST(DescrT, DeepBody) {
    // the free-variable scan and the index shifts on a 100,000-element list
    Term x = pv(0, "x");
    Term list = longList(100000, g("z"));
    EXPECT_TRUE(rewrites(descrT(app(tforall(), lam(x, list))), list));
    Term uses = longList(100000, x);
    Term e = app(texists(), lam(pair(x, pv(1, "y")), uses));
    EXPECT_TRUE(rewrites(descrT(e), app(texists(), lam(x, uses))));
    EXPECT_TRUE(rewrites(descrT(app(tthat(), lam(x, tEq(x, list)))), list));
}
