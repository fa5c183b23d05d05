// Lambda rules.
#include <gtest/gtest.h>

#include "Simplify/Lambda.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

TEST(BetaReduce, Cases) {
    Term x = pv(0, "x"), y = pv(1, "y");
    EXPECT_TRUE(rewrites(beta_reduce(app(lam(pair(x, y), x), pair(num(1), num(2)))), num(1)));
    Term z = L(0, 0, "z");
    Term open = app(lam(pair(x, y), x), z);
    EXPECT_TRUE(unchanged(beta_reduce(open), open));
    EXPECT_TRUE(rewrites(beta_reduce(app(lam(tt(), num(1)), ff())), undef()));
    // A pattern that needs an undefined part gives undefined; a pattern variable takes it.
    EXPECT_TRUE(rewrites(beta_reduce(app(lam(pair(num(1), x), x), pair(undef(), num(2)))), undef()));
    EXPECT_TRUE(rewrites(beta_reduce(app(lam(pair(x, num(2)), x), pair(undef(), num(2)))), undef()));
    EXPECT_TRUE(rewrites(beta_reduce(app(lam(pair(x, num(2)), num(7)), pair(undef(), num(2)))), num(7)));
    // (\x -> \y -> x) u v  ==>  u in one call
    Term u = L(0, 0, "u"), v = L(0, 1, "v");
    EXPECT_TRUE(rewrites(beta_reduce(app(lam(x, lam(pv(0, "y"), L(1, 0, "x"))), u, v)), u, 2));
    // (case c of {A -> f; B -> g}) a  ==>  case c of {A -> f a; B -> g a}, a shifted under each binder
    Term a = L(0, 1, "a");
    Term c = kase(L(0, 0, "c"), {{g("A"), g("f")}, {g("B"), g("h")}});
    EXPECT_TRUE(rewrites(beta_reduce(app(c, a)),
                         kase(L(0, 0, "c"), {{g("A"), app(g("f"), L(1, 1, "a"))}, {g("B"), app(g("h"), L(1, 1, "a"))}})));
    // (let bs in b) a  ==>  let bs in b a
    Term lt = let({{pv(0, "q"), num(1)}}, lam(x, pair(x, L(1, 0, "q"))));
    EXPECT_TRUE(rewrites(beta_reduce(app(lt, a)), let({{pv(0, "q"), num(1)}}, pair(L(1, 1, "a"), L(0, 0, "q"))), 2));
    // (x, x) unifies with the pattern (Just z, Just 3) only after binding: not undefined
    Term xx = L(0, 5, "w");
    Term pat = app(lam(pair(app(g("Just"), pv(0, "z")), app(g("Just"), num(3))), g("r")), pair(xx, xx));
    EXPECT_TRUE(unchanged(beta_reduce(pat), pat));
    // A call with many arguments is walked without deep recursion.
    Term call = g("f");
    for (int i = 0; i < 100000; ++i) call = app(call, num(i));
    EXPECT_TRUE(unchanged(beta_reduce(call), call));
}

TEST(EtaAndElimParam, Cases) {
    Term x = pv(0, "x");
    Term f = L(1, 0, "f");  // free, seen from inside the lambda
    EXPECT_TRUE(rewrites(elimParam(lam(x, app(f, x))), L(0, 0, "f")));
    for (const Term& t : {lam(x, app(f, x, x)), lam(x, x), lam(x, app(app(g("k"), x), x)),
                          lam(wild(), app(f, wild())),
                          // a let under the lambda is left in place
                          lam(x, let({{pv(0, "q"), num(1)}}, app(g("h"), L(1, 0, "x"))))})
        EXPECT_TRUE(unchanged(elimParam(t), t)) << rawExpr(t);
    // \x -> (\y -> g y x) x  ==>  \y -> g y y, the merged binder numbering y after x
    Term inner = lam(pv(0, "y"), app(g("g"), pv(0, "y"), L(1, 0, "x")));
    auto r = eta_reduce(lam(x, app(inner, x)));
    ASSERT_TRUE(r.changed());
    EXPECT_TRUE(sameTerm(lam(pv(1, "y"), app(g("g"), pv(1, "y"), pv(1, "y"))), r.value()));
}

TEST(LambdaReshapes, Cases) {
    Term x = pv(0, "x");
    auto ap = addParam(g("v"));
    EXPECT_TRUE(rewrites(ap, lam(x, app(g("v"), x))));
    EXPECT_TRUE(unchanged(lambda_to_case(g("v")), g("v")));
    Term a = pv(0, "a"), b = pv(1, "b");
    EXPECT_TRUE(rewrites(lambda_to_case(lam(pair(a, b), tAdd(a, b))), lam(x, kase(x, {{pair(a, b), tAdd(a, b)}}))));
    EXPECT_TRUE(rewrites(let_to_lambda(let({{x, num(1)}}, tAdd(x, x))), app(lam(x, tAdd(x, x)), num(1))));
    Term rec = let({{x, app(g("cons1"), x)}}, x);
    EXPECT_TRUE(unchanged(let_to_lambda(rec), rec));
    // \x -> case x of {(a, b) -> a}  ==>  \(a, b) -> a
    EXPECT_TRUE(rewrites(lambda_of_one_case(lam(x, kase(x, {{pair(a, b), a}}))), lam(pair(a, b), a)));
    Term two = lam(x, kase(x, {{pair(a, b), a}, {wild(), g("z")}}));
    EXPECT_TRUE(unchanged(lambda_of_one_case(two), two));
    Term other = lam(x, kase(g("s"), {{pair(a, b), a}}));
    EXPECT_TRUE(unchanged(lambda_of_one_case(other), other));
}

TEST(FlatLambdaT, GuardedExistential) {
    Term a = pv(0, "a"), b = pv(1, "b");
    Term t = L(0, 0, "t");
    auto r = flat_lambdaT(app(lam(pair(a, b), num(5)), t));
    EXPECT_TRUE(rewrites(r, tGuard(app(texists(), lam(pair(a, b), tEq(pair(a, b), L(1, 0, "t")))), num(5))));
    // No pattern variables: the quantifier goes, two steps.
    auto r2 = flat_lambdaT(app(lam(num(0), g("a")), t));
    EXPECT_TRUE(rewrites(r2, tGuard(tEq(num(0), t), g("a")), 2));
    // The body uses the pattern: instantiate it first.
    auto r3 = flat_lambdaT(app(lam(pv(0, "x"), app(g("f"), pv(0, "x"))), num(3)));
    EXPECT_TRUE(rewrites(r3, app(lam(pv(0, "x"), app(g("f"), num(3))), num(3))));
    Term open = app(lam(app(g("Just"), pv(0, "x")), pv(0, "x")), t);
    EXPECT_TRUE(unchanged(flat_lambdaT(open), open));
    // (\(a, 1) -> 5) (undefined, 1) is 5, but (a, 1) == (undefined, 1) has no value: no change.
    Term undefPart = app(lam(pair(a, num(1)), num(5)), pair(undef(), num(1)));
    EXPECT_TRUE(unchanged(flat_lambdaT(undefPart), undefPart));
}
