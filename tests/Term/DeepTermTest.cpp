// Terms 100,000 nodes deep along one spine (a long list literal) through the core operations.
#include <gtest/gtest.h>

#include "Term/Term.hpp"

using namespace kovra;

namespace {
constexpr int kDepth = 100000;

// [x, x, ..., x] with x a free local: (:) x ((:) x (... []))
Term longList(int n, const Term& elem) {
    Term cons = gvar(":", modPrelude());
    Term t = gvar("[]", modPrelude());
    for (int i = 0; i < n; ++i) t = EApp(EApp(cons, elem), t);
    return t;
}
// \x -> \x -> ... -> body, n lambdas
Term deepLambdas(int n, Term body) {
    for (int i = 0; i < n; ++i) body = ELam(lvar(0, 0, "x"), body);
    return body;
}
}  // namespace

TEST(DeepTerm, ListBuildShiftAndDrop) {
    Term l = longList(kDepth, lvar(0, 0, "y"));
    Term s = shift(1, 0, l);
    EXPECT_FALSE(s.same(l));
    EXPECT_EQ(size(s), size(l));
    EXPECT_TRUE(termEq(1, 0, l, s));
    Term closed = longList(kDepth, prim(CNum(1)));
    EXPECT_TRUE(shift(3, 0, closed).same(closed));  // nothing to shift: the very same term
    auto down = shift_negative(1, 0, s);
    ASSERT_TRUE(down.isOk());
    EXPECT_TRUE(termEqual(down.value(), l));
}

TEST(DeepTerm, LambdaChainShiftAndDrop) {
    Term t = deepLambdas(kDepth, lvar(kDepth, 0, "free"));
    Term s = shift(2, 0, t);
    EXPECT_TRUE(termEq(2, 0, t, s));
    EXPECT_FALSE(rawExpr(t).empty());
}
