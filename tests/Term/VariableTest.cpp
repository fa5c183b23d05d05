// Operator table look-up and display variables.
#include <gtest/gtest.h>

#include <random>

#include "Term/Variable.hpp"

using namespace kovra;

namespace {
const OpInfo plusInfo{6, LeftAssoc};
// The table is a list of modules, each with its own operator list, so nothing in its shape stops a
// module from appearing twice.
OpTable oneEntry() { return {{modHugsPrelude(), {{"+", plusInfo}, {"*", {7, LeftAssoc}}}}}; }
}  // namespace

TEST(Variable, LookupOp) {
    EXPECT_FALSE(lookupOp({}, {"+", modHugsPrelude()}));
    EXPECT_EQ(lookupOp(oneEntry(), {"+", modHugsPrelude()}), plusInfo);
    EXPECT_FALSE(lookupOp(oneEntry(), {"+", modPrelude()}));  // listed only under another module
    EXPECT_FALSE(lookupOp(oneEntry(), {"-", modHugsPrelude()}));
    OpTable twice = oneEntry();
    twice.push_back({modHugsPrelude(), {{"+", plusInfo}}});
    EXPECT_FALSE(lookupOp(twice, {"+", modHugsPrelude()}));  // declared twice: no information
    // Duplicates are counted per operator, not per module. "+" is lost even though both entries
    // agree, while "*" stands in only one of the two listings and is still found.
    EXPECT_EQ(lookupOp(twice, {"*", modHugsPrelude()}), (OpInfo{7, LeftAssoc}));
    EXPECT_EQ(NoAssoc, Association::NoAssoc);
    EXPECT_NE(NoAssoc, LeftAssoc);
}

TEST(Variable, Term2Pretty) {
    OpTable table = {{modPrelude(), {{"map", {9, RightAssoc}}}}};
    // The two map occurrences share a home and differ in the qualifier, f has a qualifier other
    // than its home, and the local called map must not pick up the operator data of the global.
    Term t = EApp(EApp(gvar("map", modPrelude(), modPrelude()), gvar("map", modPrelude())),
                  ELam(lvar(0, 0, "x"), EApp(gvar("f", modPrelude(), MainMod("p")), lvar(0, 0, "map"))));
    PrettyExpr p = term2pretty(table, t);
    const PrettyVar& qualified = p.fun().fun().var();
    EXPECT_EQ(qualified.text, "Prelude.map");
    EXPECT_EQ(qualified.home, modPrelude());
    EXPECT_EQ(qualified.opinfo, (OpInfo{9, RightAssoc}));  // looked up under the home module
    EXPECT_EQ(p.fun().arg().var().text, "map");
    EXPECT_EQ(p.fun().arg().var().home, modPrelude());
    EXPECT_EQ(p.arg().pat().var(), (PrettyVar{std::nullopt, std::nullopt, "x"}));  // patterns too
    // The text follows the qualifier, here a main module, although the home of f is Prelude.
    EXPECT_EQ(p.arg().body().fun().var().text, "Main{p}.f");
    EXPECT_EQ(p.arg().body().arg().var(), (PrettyVar{std::nullopt, std::nullopt, "map"}));  // local: no look-up
}

TEST(Variable, PrettyExpression) {
    PrettyExpr pair = EVar(PrettyVar{std::nullopt, modPrelude(), "(,)"});
    PrettyExpr a = EVar(PrettyVar{std::nullopt, std::nullopt, "a"});
    // The home module decides, not the text alone: "(,)" from modPrelude counts, the same text
    // without a home does not, and "()" from modThyPrelude counts as well.
    EXPECT_TRUE(Expression<PrettyVar>::isTuple(EApp(EApp(pair, a), a)));
    EXPECT_FALSE(Expression<PrettyVar>::isTuple(EVar(PrettyVar{std::nullopt, std::nullopt, "(,)"})));
    EXPECT_TRUE(Expression<PrettyVar>::isTuple(EVar(PrettyVar{std::nullopt, modThyPrelude(), "()"})));
    EXPECT_FALSE(Expression<PrettyVar>::isTuple(EPrim<PrettyVar>(CNum(1))));
    EXPECT_EQ(Expression<PrettyVar>::varname(a), "a");
    try {
        Expression<PrettyVar>::varname(EWild<PrettyVar>());
        // Reached only if varname returned normally, which must fail the test.
        ADD_FAILURE();
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "PrettyVar varname: expr not a variable");
    }
    EXPECT_TRUE(Expression<PrettyVar>::isTuple(Expression<PrettyVar>::mkTuple({a, a, a})));
}

// Display nodes reused for a repeated global must carry what mapping each variable gives.
TEST(Variable, Term2PrettyAgreesWithMappingEachVariable) {
    // "+" has precedence 6 in one module and 7 in the other, so a node reused by name alone would
    // carry the wrong data. The leaves also mix qualified and unqualified forms, which == treats
    // as equal but which print differently.
    OpTable table = {{modPrelude(), {{":", {5, RightAssoc}}, {"+", {6, LeftAssoc}}}}, {PlainMod("M"), {{"+", {7, LeftAssoc}}}}};
    const std::vector<Term> leaves = {gvar(":", modPrelude()), gvar(":", modPrelude(), modPrelude()),
                                      gvar("+", modPrelude()), gvar("+", PlainMod("M")),
                                      gvar("+", PlainMod("M"), PlainMod("M")), lvar(0, 0, "+"),
                                      prim(CNum(3)), gvar("[]", modPrelude())};
    // The fixed seed makes each run build the same terms, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 g(31);
    for (int k = 0; k < 200; ++k) {
        std::vector<Term> stack;
        for (int j = 0; j < 40; ++j) {
            // Joining needs two terms and leaves one, and an empty stack forces a push, so the
            // stack is never empty when the loop ends.
            if (stack.size() >= 2 && g() % 3 == 0) {
                Term a = stack.back();
                stack.pop_back();
                Term f = stack.back();
                stack.pop_back();
                stack.push_back(g() % 4 == 0 ? ELam(lvar(0, 0, "x"), EApp(f, a)) : EApp(f, a));
            } else {
                stack.push_back(leaves[g() % leaves.size()]);
            }
        }
        Term t = stack.back();
        // The remaining terms are folded into one, from the second last down to index 0; with a
        // single term left the loop does not run.
        for (std::size_t j = stack.size() - 1; j-- > 0;) t = EApp(stack[j], t);
        PrettyExpr fast = term2pretty(table, t);
        PrettyExpr each = mapVars<PrettyVar>([&](const TermVar& v) { return prettyVar(table, v); }, t);
        ASSERT_EQ(rawExpr(fast), rawExpr(each)) << k;
        ASSERT_EQ(vars_in(fast), vars_in(each)) << k;
    }
}
