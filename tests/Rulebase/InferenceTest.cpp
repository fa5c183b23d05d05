/*
 * Checks rewrite rules, which are premises over a conclusion that relates a left and a right side.
 * The tests build such rules, take them apart, apply them to terms, reverse them and print
 * formulas. Applying a rule matches its left side against the term, and the bindings found fill in
 * the right side and the premises. Failures come back as messages, which the tests compare
 * exactly.
 */
#include "Rulebase/Inference.hpp"

#include <gtest/gtest.h>

#include "Support.hpp"

using namespace kovra;
using namespace kovra::rulebase;
using namespace kovra::rulebase::test;

namespace {

// Puts the two sides first, so that most tests can leave out the premises and the relation.
Rule rule(Term l, Term r, std::vector<TClause> prems = {}, TermVar rel = tvequiv()) {
    return make_rule(std::move(prems), std::move(l), std::move(r), std::move(rel));
}

TEST(RuleShapeTest, ComponentsAndInvalidShapes) {
    Rule r = Inf({fact("c", {})}, Cls<TermVar>({}, Frm(g("rel"), {gv("a"), gv("b")})));
    auto parts = get_inf_components(r);
    ASSERT_TRUE(parts.isOk());
    EXPECT_TRUE(termEqual(parts.value().lhs, gv("a")));
    // The relation may be a global of any name; taking a rule apart does not require a known one.
    EXPECT_EQ(parts.value().relation, g("rel"));
    EXPECT_TRUE(termEqual(parts.value().rhs, gv("b")));
    EXPECT_EQ(get_predicate(r).value(), g("rel"));

    // Three ways to miss the shape: a conclusion with its own hypothesis, with one side only, and
    // with three.
    std::vector<Rule> bad{Inf({}, Cls({frm("h", {})}, Frm(tvequiv(), {gv("a"), gv("b")}))),
                          Inf({}, Cls<TermVar>({}, Frm(tvequiv(), {gv("a")}))),
                          Inf({}, Cls<TermVar>({}, Frm(tvequiv(), {gv("a"), gv("b"), gv("c")})))};
    for (const auto& b : bad) {
        EXPECT_EQ(get_inf_components(b).message(), "invalid rule");
        EXPECT_EQ(get_predicate(b).message(), "invalid rule");
        EXPECT_EQ(inf_freevars(b).message(), "invalid rule");
        EXPECT_EQ(reverse_rule(b).message(), "invalid rule");
    }
    // Applying a malformed rule fails with a message of its own, not with "invalid rule".
    EXPECT_EQ(apply_rule({}, bad[0], gv("a")).message(), "inference is not a rule");
    EXPECT_EQ(apply_rule_prems({}, bad[1], gv("a")).message(), "inference is not a rule");
}

TEST(EqualityTest, FormulasAndClauses) {
    TClause c1 = fact("p", {lam("x", lvar(0, 0, "x"))});
    TClause c2 = fact("p", {lam("y", lvar(0, 0, "y"))});
    // Names of bound variables do not count in comparisons. For globals the defining module
    // counts, but the qualifier does not.
    EXPECT_TRUE(c1 == c2);
    EXPECT_FALSE(frm("p", {}) == Frm(Global("p", PlainMod("Other")), {}));
    EXPECT_TRUE(frm("p", {}) == Frm(Global("p", thyMod(), PlainMod("Q")), {}));
    EXPECT_FALSE(clause(frm("p", {}), {frm("q", {})}) == fact("p", {}));
    EXPECT_TRUE(apply_substc({}, c1) == c1);
    EXPECT_EQ(rawFormula(frm("p", {num(1)})), "Frm (Global \"p\" (PlainMod \"T\") Nothing) [EPrim (CNum 1)]");
}

TEST(ApplyRuleTest, MainPathsAndMessages) {
    Term x = rv(0, "x"), y = rv(1, "y");
    // x + 0 === x applied to 3 + 0.
    auto r1 = apply_rule({}, rule(add(x, num(0)), x), add(num(3), num(0)));
    ASSERT_TRUE(r1.isOk());
    EXPECT_TRUE(termEqual(r1.value().first, num(3)));
    EXPECT_TRUE(r1.value().second.empty());

    // A right-side variable the left side lacks.
    Rule withY = rule(app(gv("f"), {x}), app(gv("g"), {x, y}), {fact("p", {y})});
    // Matching binds x to 1 but says nothing of y, so the right side g x y cannot be completed.
    EXPECT_EQ(apply_rule({}, withY, app(gv("f"), {num(1)})).message(), "unsubstituted variables");
    auto fv = inf_freevars(withY);
    ASSERT_EQ(fv.value().size(), 1u);
    EXPECT_EQ(fv.value()[0], Local({0, 1}, "y"));
    // The key is the variable's level and position, so {0, 1} supplies y, and 9 appears in both
    // the result and the premise.
    auto r2 = apply_rule({{{0, 1}, num(9)}}, withY, app(gv("f"), {num(1)}));
    ASSERT_TRUE(r2.isOk());
    EXPECT_TRUE(termEqual(r2.value().first, app(gv("g"), {num(1), num(9)})));
    EXPECT_TRUE(r2.value().second[0] == fact("p", {num(9)}));
    // Without the extra binding the premise keeps y and nothing fails.
    auto prems = apply_rule_prems({}, withY, app(gv("f"), {num(1)}));
    EXPECT_TRUE(prems.value()[0] == fact("p", {y}));

    // Extra bindings win over the match.
    auto r3 = apply_rule({{{0, 0}, num(5)}}, rule(app(gv("f"), {x}), x), app(gv("f"), {num(1)}));
    // Matching alone would give 1 for x; the binding passed in gives 5.
    EXPECT_TRUE(termEqual(r3.value().first, num(5)));
    // Only the whole term is matched.
    EXPECT_EQ(apply_rule({}, rule(add(x, num(0)), x), app(gv("h"), {add(num(3), num(0))})).message(),
              "rule not applicable");
}

TEST(ApplyRuleTest, QueryFormKeepsTermVariablesApart) {
    // [isNat x] |= x + 0 <=> x at n + 0 with n bound above the mark (Local (0, 0)).
    Term x = rv(0, "x");
    Rule r = rule(add(x, num(0)), x, {fact("isNat", {x}), fact("q", {x, rv(1, "u")})});
    Term n = lvar(0, 0, "n");
    auto q = apply_rule_query({}, r, add(n, num(0)));
    ASSERT_TRUE(q.isOk());
    // n and the rule's x are both Local (0, 0). Raising the term's n to level 1 keeps it apart
    // from the rule's own variables, which stay at level 0, as the unbound u does below.
    EXPECT_TRUE(q.value()[0] == fact("isNat", {lvar(1, 0, "n")}));
    EXPECT_TRUE(q.value()[1] == fact("q", {lvar(1, 0, "n"), rv(1, "u")}));
}

TEST(ReverseRuleTest, Relations) {
    Rule eq = rule(gv("a"), gv("b"));
    Rule back = reverse_rule(eq).value();
    EXPECT_TRUE(termEqual(get_inf_components(back).value().lhs, gv("b")));
    Rule again = reverse_rule(back).value();
    EXPECT_TRUE(termEqual(get_inf_components(again).value().lhs, gv("a")));
    EXPECT_TRUE(reverse_rule(rule(gv("a"), gv("b"), {}, tvlrarrow())).isOk());
    // Only a symmetric relation can be turned round: tvequiv and tvlrarrow pass, tvdescend does
    // not.
    EXPECT_EQ(reverse_rule(rule(gv("a"), gv("b"), {}, tvdescend())).message(), "reverse application not possible");
    // The qualifier X plays no part in recognising the relation.
    EXPECT_TRUE(reversable(Global("===", modThyPrelude(), PlainMod("X"))));
}

TEST(PrinterTest, FormulaAsApplication) {
    PlainPrinter pr;
    TFormula f = frm("p", {num(1), lam("x", lvar(0, 0, "x"))});
    // The predicate is printed as a function applied to its arguments, so the lambda needs
    // parentheses.
    EXPECT_EQ(pr.layout_pretty(formula2term(formula2pretty({}, f))), "p 1 (\\x -> x)");
}

}  // namespace
