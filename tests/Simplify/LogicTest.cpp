// Logic laws, the context law and distribution, and the never-True test.
#include <gtest/gtest.h>

#include "Simplify/Logic.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {
// Plain globals carry no binder index, so a rule can move or copy them to another place in a term
// without shifting them.
Term p = g("p"), q = g("q"), a = g("a"), b = g("b"), c = g("c"), x = g("x");
}  // namespace

TEST(LogicT, Rewrites) {
    struct Row {
        const char* name;
        Term in, want;
        // The step count is checked along with the result, so a rule that reaches the right term
        // but reports another number of steps fails its row.
        long steps;
    };
    // Each row is one call of logicT, not a run to the end: p =>> p stops at p =>> True, although
    // another row turns that into True. The context law puts True for p beside a conjunction or
    // implication and False beside a disjunction. Distribution keeps the shared operand on the
    // right, so c && (a || b) and (a || b) && c give the same term. Tuples compare from the left:
    // 1 against 2 decides False before a later undefined is met, while a leading undefined decides
    // the whole equation.
    std::vector<Row> rows = {
        {"not True", notT(tt()), ff(), 1},
        {"not False", notT(ff()), tt(), 1},
        {"not undefined", notT(undef()), undef(), 1},
        {"True && p", tAnd(tt(), p), p, 1},
        {"p && True", tAnd(p, tt()), p, 1},
        {"p && False", tAnd(p, ff()), ff(), 1},
        {"False && undefined", tAnd(ff(), undef()), ff(), 1},
        {"undefined && p", tAnd(undef(), p), undef(), 1},
        {"p && (q || p)", tAnd(p, tOr(q, p)), tAnd(p, tOr(q, tt())), 1},
        {"(a || b) && c", tAnd(tOr(a, b), c), tOr(tAnd(a, c), tAnd(b, c)), 1},
        {"c && (a || b)", tAnd(c, tOr(a, b)), tOr(tAnd(a, c), tAnd(b, c)), 1},
        {"(a |> b) && c", tAnd(tGuard(a, b), c), tGuard(a, tAnd(b, c)), 1},
        {"(a |:| b) && c", tAnd(tNond(a, b), c), tNond(tAnd(a, c), tAnd(b, c)), 1},
        {"p || (p && q)", tOr(p, tAnd(p, q)), tOr(p, tAnd(ff(), q)), 1},
        {"(a =>> b) || c", tOr(tImp(a, b), c), tImp(a, tOr(b, c)), 1},
        {"False || p", tOr(ff(), p), p, 1},
        {"p || True", tOr(p, tt()), tt(), 1},
        {"p =>> True", tImp(p, tt()), tt(), 1},
        {"False =>> p", tImp(ff(), p), tt(), 1},
        {"True =>> p", tImp(tt(), p), p, 1},
        {"p =>> p", tImp(p, p), tImp(p, tt()), 1},
        {"False |> x", tGuard(ff(), x), undef(), 1},
        {"undefined |> x", tGuard(undef(), x), undef(), 1},
        {"(False && p) |> x", tGuard(tAnd(ff(), p), x), undef(), 1},
        {"(a |:| b) |> x", tGuard(tNond(a, b), x), tNond(tGuard(a, x), tGuard(b, x)), 1},
        {"True |> x", tGuard(tt(), x), x, 1},
        {"undefined |:| x", tNond(undef(), x), x, 1},
        {"x |:| x", tNond(x, x), x, 1},
        {"Just a == Just b", tEq(app(g("Just"), a), app(g("Just"), b)), tEq(a, b), 1},
        {"(a, 1) == (a, 2)", tEq(pair(a, num(1)), pair(a, num(2))), ff(), 1},
        {"(a, b) == (a, b)", tEq(pair(a, b), pair(a, b)), tt(), 1},
        {"(a, b, c) == (x, b, p)", tEq(triple(a, b, c), triple(x, b, p)), tAnd(tEq(a, x), tEq(c, p)), 1},
        {"(a |:| b) == c", tEq(tNond(a, b), c), tNond(tEq(a, c), tEq(b, c)), 1},
        {"(undefined, 1) == (2, 3)", tEq(pair(undef(), num(1)), pair(num(2), num(3))), undef(), 1},
        {"(1, undefined) == (2, 3)", tEq(pair(num(1), undef()), pair(num(2), num(3))), ff(), 1},
        {"(a, 1, undefined) == (a, 2, 3)", tEq(triple(a, num(1), undef()), triple(a, num(2), num(3))), ff(), 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(rewrites(logicT(r.in), r.want, r.steps));
    }
}

// f a == f b stays as it is because f is no constructor: equal results would say nothing about the
// arguments, unlike in the Just row above.
TEST(LogicT, NoChange) {
    for (const Term& t : {tAnd(p, q), tOr(p, q), tImp(p, q), tGuard(p, x), tNond(a, b),
                          tEq(app(g("Just"), a), g("Nothing")), tEq(app(g("f"), a), app(g("f"), b)), app(g("f"), p, q),
                          // a wildcard operand is not used for the context law
                          tAnd(wild(), q), tNond(wild(), q),
                          // a comes first: False or no value, not decided
                          tEq(pair(a, undef()), pair(b, num(1))), tEq(pair(a, num(1)), pair(b, undef()))})
        EXPECT_TRUE(unchanged(logicT(t), t)) << rawExpr(t);
    Term np = notT(p);
    auto r = logicT(np);
    EXPECT_FALSE(r.changed());
    EXPECT_TRUE(r.value().same(np));
}

TEST(LogicT, ContextStepCountsAddToDistribution) {
    // (a || b) && (x || (a || b)): the replacement and the distribution are both one step.
    auto r = logicT(tAnd(tOr(a, b), tOr(x, tOr(a, b))));
    // The inner a || b becomes True first, giving x || True; distributing the left disjunction
    // then copies that operand into both branches, so 1 + 1 = 2 steps.
    EXPECT_TRUE(rewrites(r, tOr(tAnd(a, tOr(x, tt())), tAnd(b, tOr(x, tt()))), 2));
}

// A false answer means only that the shape does not settle the matter, as for p alone. A
// conjunction needs one operand that is never True, a disjunction needs both, and a guard or a
// lambda is judged here by its value or body.
TEST(NotTrue, Shapes) {
    EXPECT_TRUE(notTrue(ff()));
    EXPECT_FALSE(notTrue(tt()));
    EXPECT_FALSE(notTrue(p));
    EXPECT_TRUE(notTrue(tAnd(p, ff())));
    EXPECT_FALSE(notTrue(tOr(p, ff())));
    EXPECT_TRUE(notTrue(tOr(ff(), tAnd(ff(), p))));
    EXPECT_TRUE(notTrue(tGuard(p, ff())));
    EXPECT_TRUE(notTrue(lam(L(0, 0, "x"), ff())));
    EXPECT_FALSE(notTrue(undef()));
    // A conjunction chain 100,000 long with False at its far end.
    Term chain = ff();
    // False ends up as the innermost right operand, so the answer depends on reaching the last
    // link.
    for (int i = 0; i < 100000; ++i) chain = tAnd(p, chain);
    EXPECT_TRUE(notTrue(chain));
    Term orChain = ff();
    for (int i = 0; i < 100000; ++i) orChain = tOr(ff(), orChain);
    EXPECT_TRUE(notTrue(orChain));
    // The single undecided operand sits on the outermost link, beside 100,001 copies of False, and
    // must still turn the answer.
    orChain = tOr(orChain, p);
    EXPECT_FALSE(notTrue(orChain));
}
