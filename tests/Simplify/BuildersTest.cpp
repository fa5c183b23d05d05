// Operator constants, builders and the evaluation of built-in operators.
#include <gtest/gtest.h>

#include <optional>

#include "Simplify/Builders.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {
// Builds a Prelude operator from its name, so that a table row can carry the operator as a string.
// The home module matters: evalT is expected to leave a + from another module alone.
Term pre(const std::string& name) { return gvar(name, modPrelude()); }
}  // namespace

TEST(Builders, OperatorsLiveInPrelude) {
    EXPECT_EQ(tadd().var().home(), modPrelude());
    EXPECT_EQ(ttrue().var().name(), "True");
    EXPECT_EQ(tguard().var().home(), modThyPrelude());
    // The builder and a hand-made application must agree, because the integer tests below build
    // their terms with app and not with tAdd.
    EXPECT_TRUE(sameTerm(app(tadd(), num(1), num(2)), tAdd(num(1), num(2))));
    // The name of a tuple constructor has one comma fewer than the tuple has components, so 3
    // gives two commas.
    EXPECT_EQ(ttuple(3).var().name(), "(,,)");
}

TEST(EvalT, IntegerOperators) {
    struct Row {
        std::string op;
        long n, m;
        Term want;
    };
    // div rounds towards negative infinity, unlike the C++ operator /, which truncates: -7 div 2
    // is -3.5 rounded down to -4, where C++ gives -3. The minus sign is tried on either operand.
    std::vector<Row> rows = {
        {"+", 3, 4, num(7)},       {"-", 3, 4, num(-1)},     {"*", 3, 4, num(12)},     {"max", 2, 5, num(5)},
        {"min", 2, 5, num(2)},     {"min", 4, 4, num(4)},    {"div", 7, 2, num(3)},    {"div", -7, 2, num(-4)},
        {"div", 7, -2, num(-4)},   {"==", 3, 3, tt()},       {"/=", 3, 4, tt()},       {">", 2, 5, ff()},
        {"<", 2, 5, tt()},         {"<=", 5, 5, tt()},       {">=", 4, 5, ff()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.op);
        EXPECT_TRUE(rewrites(evalT(app(pre(r.op), num(r.n), num(r.m))), r.want));
    }
    // Division by zero, other modules, other literals, other arities: no change.
    for (const Term& t : {app(pre("div"), num(7), num(0)), app(gvar("+", modHugsPrelude()), num(3), num(4)),
                          app(g("+"), num(3), num(4)), app(pre("+"), prim(CChar('a')), num(4)),
                          app(pre("+"), prim(CRat(1, 2)), num(4)), app(pre("+"), num(3)),
                          app(pre("+"), num(1), num(2), num(3)), app(pre("mod"), num(7), num(2))}) {
        auto r = evalT(t);
        EXPECT_TRUE(unchanged(r, t));
        EXPECT_TRUE(r.value().same(t));
    }
}

TEST(EvalT, EqualityOnTerms) {
    Term a = L(0, 0, "a"), b = L(0, 1, "b"), x = L(0, 2, "x"), y = L(0, 3, "y");
    EXPECT_TRUE(rewrites(evalT(tEq(app(g("f"), a), app(g("f"), a))), tt()));
    EXPECT_TRUE(rewrites(evalT(tEq(undef(), a)), undef()));
    EXPECT_TRUE(rewrites(evalT(tEq(a, undef())), undef()));
    EXPECT_TRUE(rewrites(evalT(tEq(undef(), undef())), undef()));
    // Different constructors never build equal values, so the answer is False although a is
    // unknown.
    EXPECT_TRUE(rewrites(evalT(tEq(app(g("Just"), a), g("Nothing"))), ff()));
    // Different functions can return the same value, so f a == k b stays open, and a == b depends
    // on its variables. The pairs (x, y) and (y, 3) agree when x and y are both 3.
    for (const Term& t : {tEq(app(g("f"), a), app(g("k"), b)), tEq(a, b),
                          // unifiable although x is bound first: not False
                          tEq(pair(x, y), pair(y, num(3)))})
        EXPECT_TRUE(unchanged(evalT(t), t));
    // A wildcard operand is neither undefined nor equal to anything.
    for (const Term& t : {tEq(wild(), y), tEq(y, wild()), tEq(app(g("Just"), wild()), g("Nothing"))})
        EXPECT_TRUE(unchanged(evalT(t), t));
}

TEST(EvalT, UndefinedComponentsAreComparedLeftToRight) {
    Term a = L(0, 0, "a"), x = L(0, 2, "x");
    auto just = [](Term t) { return app(g("Just"), std::move(t)); };
    // The first clash or undefined part settles the result. In (a, undefined) == (2, 1), a = 5
    // would give False but a = 2 would lead on to the undefined part, so std::nullopt asks for no
    // rewrite. Identical operands are not enough for True: (a, undefined) compared with itself is
    // undefined.
    expectCases(
        {
            {"Just undefined == Just 1", tEq(just(undef()), just(num(1))), undef()},
            {"(undefined, 1) == (2, 3)", tEq(pair(undef(), num(1)), pair(num(2), num(3))), undef()},
            {"(1, undefined) == (2, 3): the clash comes first", tEq(pair(num(1), undef()), pair(num(2), num(3))), ff()},
            {"Just undefined == Nothing", tEq(just(undef()), g("Nothing")), ff()},
            {"equal, with an undefined part", tEq(pair(a, undef()), pair(a, undef())), undef()},
            {"a variable compared with undefined", tEq(pair(num(1), x), pair(num(1), undef())), undef()},
            // a value not known yet comes first: False, or no value
            {"(a, undefined) == (2, 1)", tEq(pair(a, undef()), pair(num(2), num(1))), std::nullopt},
            {"(x, 1) == ((undefined, 5), 2)", tEq(pair(x, num(1)), pair(pair(undef(), num(5)), num(2))), std::nullopt},
            // undefined behind a function is not reached
            {"f undefined == f undefined", tEq(app(g("f"), undef()), app(g("f"), undef())), tt()},
        },
        evalT);
}
