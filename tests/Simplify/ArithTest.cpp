// Arithmetic and comparison laws.
#include <gtest/gtest.h>

#include "Simplify/Arith.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {
// The four variables share level 0 and differ by index, so a rule that compares operands sees four
// distinct terms.
Term a = L(0, 0, "a"), b = L(0, 1, "b"), x = L(0, 2, "x"), y = L(0, 3, "y");
// Multiplies t by the literal n exactly as given. The caller supplies the minus sign, so neg(-1,
// y) is (-1) * y.
Term neg(long n, Term t) { return tMul(num(n), std::move(t)); }
}  // namespace

TEST(AritT, Rewrites) {
    struct Row {
        const char* name;
        Term in, want;
    };
    // Undefined takes precedence over the laws for equal operands and for zero: undefined -
    // undefined is undefined, not 0, and undefined * 0 is undefined although x * 0 is 0. Some
    // conjunctions appear in both orders because the rule has to recognise the pair whichever side
    // comes first.
    std::vector<Row> rows = {
        {"0 + x", tAdd(num(0), x), x},
        {"x + 0", tAdd(x, num(0)), x},
        {"x + (-1) * y", tAdd(x, neg(-1, y)), tSub(x, y)},
        {"(-1) * y + x", tAdd(neg(-1, y), x), tSub(x, y)},
        {"undefined + x", tAdd(undef(), x), undef()},
        {"x - x", tSub(app(g("f"), x), app(g("f"), x)), num(0)},
        {"undefined - undefined", tSub(undef(), undef()), undef()},
        {"x - 0", tSub(x, num(0)), x},
        {"1 * x", tMul(num(1), x), x},
        {"x * 1", tMul(x, num(1)), x},
        {"0 * x", tMul(num(0), x), num(0)},
        {"x * 0", tMul(x, num(0)), num(0)},
        {"undefined * 0", tMul(undef(), num(0)), undef()},
        {"not (a <= b)", notT(op(tvlesseq(), a, b)), tLess(b, a)},
        {"not (a >= b)", notT(op(tvmoreeq(), a, b)), tMore(b, a)},
        {"not (a < b)", notT(tLess(a, b)), tMoreEq(a, b)},
        {"a < a", tLess(a, a), ff()},
        {"a > a", tMore(a, a), ff()},
        {"a <= a", op(tvlesseq(), a, a), tt()},
        {"a >= a", tMoreEq(a, a), tt()},
        {"(a < b) =>> (a <= b)", tImp(tLess(a, b), op(tvlesseq(), a, b)), tt()},
        {"(a < b) && (a > b)", tAnd(tLess(a, b), tMore(a, b)), ff()},
        {"(a > b) && (a < b)", tAnd(tMore(a, b), tLess(a, b)), ff()},
        {"(a <= b) && (a > b)", tAnd(op(tvlesseq(), a, b), tMore(a, b)), ff()},
        {"(a >= b) && (a < b)", tAnd(tMoreEq(a, b), tLess(a, b)), ff()},
        {"(a <= b) && (a /= b)", tAnd(op(tvlesseq(), a, b), op(tvneq(), a, b)), tLess(a, b)},
        {"(a <= b) && (b /= a)", tAnd(op(tvlesseq(), a, b), op(tvneq(), b, a)), tLess(a, b)},
        {"(b /= a) && (a >= b)", tAnd(op(tvneq(), b, a), tMoreEq(a, b)), tMore(a, b)},
        // Comparisons with undefined are undefined, not True or False.
        {"undefined <= undefined", op(tvlesseq(), undef(), undef()), undef()},
        {"undefined < a", tLess(undef(), a), undef()},
        {"a >= undefined", tMoreEq(a, undef()), undef()},
        {"undefined > undefined", tMore(undef(), undef()), undef()},
    };
    for (const auto& r : rows) {
        // The rows share one expectation, so the trace is what names the failing law.
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(rewrites(aritT(r.in), r.want));
    }
}

TEST(AritT, NoChange) {
    // Near misses of the laws above: a factor of -2 is not the -1 that turns a sum into a
    // difference, and a < b does not imply b <= a, as a = 1 and b = 2 show.
    for (const Term& t : {tAdd(x, neg(-2, y)), tSub(num(0), x), notT(tMore(a, b)), notT(g("p")), tLess(a, b),
                          tImp(tLess(a, b), op(tvlesseq(), b, a)), tAnd(a, b), app(g("f"), a, b), x,
                          // a wildcard operand equals nothing
                          tSub(wild(), y), op(tvlesseq(), wild(), y), tLess(wild(), y),
                          tImp(tLess(wild(), b), op(tvlesseq(), a, b))})
        EXPECT_TRUE(unchanged(aritT(t), t)) << rawExpr(t);
    // The unchanged result of an operand rule is the application rebuilt with the constant.
    Term qualified = EApp(EApp(EVar(Global("+", modPrelude(), modPrelude())), x), y);
    auto r = aritT(qualified);
    EXPECT_FALSE(r.changed());
    // Two steps through fun() pass the arguments y and x and reach the operator. It must have no
    // qualifier here, so a result with changed() false need not hold the input term exactly as it
    // was written.
    EXPECT_FALSE(r.value().fun().fun().var().qualifier().has_value());
}
