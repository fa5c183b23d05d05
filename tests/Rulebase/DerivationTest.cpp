/*
 * Checks the history of a term that is rewritten step by step: moving through it, narrowing the
 * view to a subterm, turning it into a rule and printing it. The operations take a history and
 * return a new one, so the tests keep several states side by side and compare them. Operations
 * that can fail return a result whose message is compared word for word. A pushed step carries the
 * new term, the position where it was applied, side conditions and a relation, and d_make_rule
 * later draws on all of these.
 */
#include "Rulebase/Derivation.hpp"

#include <gtest/gtest.h>

#include "Support.hpp"

using namespace kovra;
using namespace kovra::rulebase;
using namespace kovra::rulebase::test;

namespace {

// Start t0 is index 0, so the result stands at index 2 with nothing ahead. The two steps use
// different relations, so tests can tell them apart.
DerivHistory threeSteps() {
    DerivHistory h = start_derivation(gv("t0"), {});
    h = d_push_step(h, gv("t1"), {}, {}, tvequiv());
    h = d_push_step(h, gv("t2"), {}, {}, tvdescend());
    return h;
}

TEST(HistoryTest, MovingBetweenSteps) {
    DerivHistory h = start_derivation(gv("t0"), {1});
    EXPECT_EQ(d_backward(h).message(), "no history");
    h = threeSteps();
    EXPECT_EQ(d_forward(h).message(), "no future");
    EXPECT_EQ(deriv_index(h), 2);
    // Two steps back from index 2 give index 0, while the depth stays 2 because t1 and t2 are kept
    // as the future.
    DerivHistory b = d_backward(d_backward(h).value()).value();
    EXPECT_EQ(deriv_index(b), 0);
    EXPECT_EQ(deriv_depth(b), 2);
    EXPECT_TRUE(termEqual(actual_term(b), gv("t0")));
    EXPECT_TRUE(termEqual(actual_term(d_bottom(b).value()), gv("t2")));
    // d_goto counts from the start, not from the current step: 1 means t1 although b stands at 0.
    // The valid range here is 0 to 2, and each side has its own message.
    EXPECT_TRUE(termEqual(actual_term(d_goto(1, b).value()), gv("t1")));
    EXPECT_EQ(d_goto(3, b).message(), "no future");
    EXPECT_EQ(d_goto(-1, b).message(), "no history");
    EXPECT_EQ(deriv_index(d_top(h).value()), 0);
    // A new step drops the future.
    DerivHistory n = d_push_step(d_forward(b).value(), gv("u"), {}, {}, tvequiv());
    // From b at index 0, one step forward gives index 1 and the push gives 2. Equal depth and
    // index mean nothing lies ahead, so t2 is gone.
    EXPECT_EQ(deriv_depth(n), deriv_index(n));
    // The list covers the whole history, future included: three entries although b stands at index
    // 0.
    EXPECT_EQ(deriv_info(b).size(), 3u);
    EXPECT_TRUE(termEqual(start_term(b), gv("t0")));
    DerivHistory stopped = stop_derivation(b);
    // Stopping at index 0 brings the depth from 2 to 1, so the old future is not kept whole. The
    // last entry of past has no relation, the state for which protocol_header_ascii gives no
    // lines.
    EXPECT_EQ(deriv_depth(stopped), 1);
    EXPECT_FALSE(stopped.past.back().relation);
}

TEST(HistoryTest, ProtocolZoomAndRelations) {
    DerivHistory h = threeSteps();
    h = d_add_to_protocol("apply rule T.r", h).value();
    h = d_add_to_protocol("simplification", h).value();
    // A second note is joined to the first with " + " instead of replacing it.
    EXPECT_EQ(deriv_info(h).back(), "apply rule T.r + simplification");
    EXPECT_EQ(d_add_to_protocol("x", DerivHistory{}).message(), "writing protocol not possible");

    h = d_zoom({1, 1, 2}, h).value();
    // The first argument is the outermost position allowed. One move out of {1, 1, 2} reaches {1,
    // 1}, so the second call has nowhere left to go and fails.
    EXPECT_EQ(actual_focus(d_unzoom({1, 1}, h).value()), (TermPos{1, 1}));
    EXPECT_EQ(d_unzoom({1, 1}, d_unzoom({1, 1}, h).value()).message(), "already on toplevel");
    EXPECT_EQ(actual_focus(d_backward(h).value()), (TermPos{}));  // the previous step keeps its focus
    EXPECT_EQ(d_zoom({}, DerivHistory{}).message(), "no actual term available");

    EXPECT_EQ(minimal_predicate({}), tvequiv());
    EXPECT_EQ(minimal_predicate({tvequiv(), tvlrarrow()}), tvequiv());
    // One descending step is enough to weaken the combined relation; no steps at all, or only
    // equivalences, give tvequiv.
    EXPECT_EQ(minimal_predicate({tvequiv(), tvdescend()}), tvdescend());
    // The relation of t2 comes before that of t1, the reverse of the order in which they were
    // pushed.
    EXPECT_EQ(collect_preds(h), (std::vector<TermVar>{tvdescend(), tvequiv()}));
}

// A new step's focus: kept when the nodes above it keep their shape, else moved out to the
// outermost replaced node on its path, not above the top while the leading lambdas are there.
TEST(HistoryTest, FocusFollowsTheStep) {
    Term x = lvar(0, 0, "x");
    // Builds f (g gx) (h hx). The two arguments are separate so that a case can change the part in
    // view or the part beside it alone.
    auto body = [&](Term gx, Term hx) { return app(gv("f"), {app(gv("g"), {gx}), app(gv("h"), {hx})}); };
    Term before = lam("x", body(x, x));
    // Applications are curried, so 1 enters the lambda's body, the next 1 takes the function part
    // f (g x), and 2 takes its argument g x.
    const TermPos focus{1, 1, 2}, top{1};  // the view shows g x
    struct Case {
        const char* what;
        Term after;
        TermPos expected;
    };
    // In the k case the node at {1} is still an application, but at {1, 1} the application f (g x)
    // has become the plain k, so the focus stops there. A replaced pattern would move it out to
    // the lambda itself, but top holds it at {1}. Without the lambda that limit no longer applies
    // and the focus becomes {}.
    const Case cases[] = {
        {"change inside the view", lam("x", body(num(1), x)), focus},
        {"change beside the view", lam("x", body(x, num(2))), focus},
        {"display names only", ELam(lvar(0, 0, "y"), body(lvar(0, 0, "y"), lvar(0, 0, "y"))), focus},
        {"node above the view replaced", lam("x", app(gv("k"), {app(gv("h"), {x})})), {1, 1}},
        {"lambda's pattern replaced", ELam(EWild<TermVar>(), body(num(1), num(1))), top},
        {"leading lambda gone", body(num(1), num(1)), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(follow_focus(before, c.after, focus, top), c.expected) << c.what;
        // The pushed step repeats the same term, so that d_merge_step below has a step after the
        // start to work on.
        DerivHistory h = d_zoom(focus, d_push_step(start_derivation(before, top), before, {1}, {}, tvequiv())).value();
        EXPECT_EQ(actual_focus(d_push_step(h, c.after, {1}, {}, tvequiv())), c.expected) << c.what;
        EXPECT_EQ(actual_focus(d_merge_step(h, c.after, {1}, {}, tvequiv())), c.expected) << c.what;
    }
    DerivHistory lost = d_push_step(start_derivation(before, top), body(num(1), num(1)), {}, {}, tvequiv());
    // The focus has fallen to {}, which is already above top. Unzooming must fail here too, not
    // only when the focus equals top.
    EXPECT_EQ(d_unzoom(top, lost).message(), "already on toplevel");
}

TEST(MakeRuleTest, LeadingLambdasBecomeRuleVariables) {
    // \x -> \y -> f x y  became  \x -> \y -> g y x
    Term fxy = app(gv("f"), {lvar(1, 0, "x"), lvar(0, 0, "y")});
    Term gyx = app(gv("g"), {lvar(0, 0, "y"), lvar(1, 0, "x")});
    DerivHistory h = start_derivation(lam("x", lam("y", fxy)), {1, 1});
    TClause side = fact("p", {lvar(1, 0, "x")});
    h = d_push_step(h, lam("x", lam("y", gyx)), {1, 1}, {side}, tvequiv());
    // Repeats the term and the side condition of the step before; the rule must still have a
    // single premise.
    h = d_push_step(h, lam("x", lam("y", gyx)), {1, 1}, {side}, tvequiv());
    auto r = d_make_rule(PlainPrinter{}, {}, h);
    ASSERT_TRUE(r.isOk());
    auto parts = get_inf_components(r.value()).value();
    // Rule variables are numbered from the outermost lambda inwards, so x becomes 0 and y becomes
    // 1, the opposite of their levels in the term.
    EXPECT_TRUE(termEqual(parts.lhs, app(gv("f"), {rv(0, "x"), rv(1, "y")})));
    EXPECT_TRUE(termEqual(parts.rhs, app(gv("g"), {rv(1, "y"), rv(0, "x")})));
    EXPECT_EQ(parts.relation, tvequiv());
    ASSERT_EQ(r.value().prems.size(), 1u);
    EXPECT_TRUE(r.value().prems[0] == fact("p", {rv(0, "x")}));

    // Right after the start: both sides the start body.
    auto r0 = d_make_rule(PlainPrinter{}, {}, start_derivation(lam("x", lam("y", fxy)), {1, 1})).value();
    EXPECT_TRUE(termEqual(get_inf_components(r0).value().rhs, app(gv("f"), {rv(0, "x"), rv(1, "y")})));
}

TEST(MakeRuleTest, SideConditionUnderInnerBinder) {
    // \n -> h (\m -> m + n): a step inside the inner lambda left  isNat n  (n at level 1 there).
    Term body = app(gv("h"), {lam("m", add(lvar(0, 0, "m"), lvar(1, 0, "n")))});
    DerivHistory h = start_derivation(lam("n", body), {1});
    TClause side = fact("isNat", {lvar(1, 0, "n")});
    // Position {1, 2, 1} goes through the outer lambda, to the argument of h, and into the inner
    // lambda. The side condition is written relative to that place.
    h = d_push_step(h, lam("n", body), {1, 2, 1}, {side}, tvdescend());
    auto r = d_make_rule(PlainPrinter{}, {}, h);
    ASSERT_TRUE(r.isOk());
    ASSERT_EQ(r.value().prems.size(), 1u);
    // Leaving the inner lambda lowers n from level 1 to 0, where it belongs to the leading lambda
    // and can become rule variable 0.
    EXPECT_TRUE(r.value().prems[0] == fact("isNat", {rv(0, "n")}));
    EXPECT_EQ(get_predicate(r.value()).value(), tvdescend());
    // A condition on the inner binder's own variable cannot become a premise of the rule.
    DerivHistory bad = d_push_step(start_derivation(lam("n", body), {1}), lam("n", body), {1, 2, 1},
                                   {fact("isNat", {lvar(0, 0, "m")})}, tvequiv());
    EXPECT_EQ(d_make_rule(PlainPrinter{}, {}, bad).message(),
              "cannot make rule from derivation: the side condition isNat m of step 1 mentions m, which is bound "
              "inside the start term, so the rule cannot state it");
}

// Fault: the failure did not say which condition stood in the way.
TEST(MakeRuleTest, TheFailureNamesTheConditionAndWhy) {
    // \xs -> map (\z -> z + 0) xs, then  [isNat x] |= x + 0 <=> x  applied at z + 0
    auto mapped = [](Term f) { return lam("xs", app(gv("map"), {lam("z", std::move(f)), lvar(0, 0, "xs")})); };
    DerivHistory h = start_derivation(mapped(add(lvar(0, 0, "z"), num(0))), {1});
    // This step has no side condition, so the message must point to step 2; steps are counted from
    // 1, after the start.
    h = d_push_step(h, mapped(add(lvar(0, 0, "z"), num(0))), {1, 1, 2, 1}, {}, tvequiv());
    h = d_push_step(h, mapped(lvar(0, 0, "z")), {1, 1, 2, 1}, {fact("isNat", {lvar(0, 0, "z")})}, tvequiv());
    auto r = d_make_rule(PlainPrinter{}, {}, h);
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "cannot make rule from derivation: the side condition isNat z of step 2 mentions z, which "
                           "is bound inside the start term, so the rule cannot state it");
    // A condition with hypotheses prints them too; every inner variable is named once.
    DerivHistory two = d_push_step(start_derivation(mapped(lvar(0, 0, "z")), {1}), mapped(lvar(0, 0, "z")),
                                   {1, 1, 2, 1},
                                   {clause(frm("q", {lvar(0, 0, "z"), lvar(1, 0, "xs")}), {frm("p", {lvar(0, 0, "z")})})},
                                   tvequiv());
    // xs also occurs in the condition but belongs to the leading lambda, so only z stands in the
    // way.
    EXPECT_EQ(d_make_rule(PlainPrinter{}, {}, two).message(),
              "cannot make rule from derivation: the side condition [p z] |- q z xs of step 1 mentions z, which is "
              "bound inside the start term, so the rule cannot state it");
}

TEST(MakeRuleTest, CurrentTermWithoutTheLambdas) {
    DerivHistory h = start_derivation(lam("x", lvar(0, 0, "x")), {1});
    // The start has one leading lambda to strip, but c has none, so the two sides cannot share
    // rule variables.
    h = d_push_step(h, gv("c"), {}, {}, tvequiv());
    EXPECT_EQ(d_make_rule(PlainPrinter{}, {}, h).message(),
              "cannot make rule from derivation: the current term does not begin with the leading lambdas of the "
              "start term");
}

TEST(ProtocolTest, HeadersAndSteps) {
    PlainPrinter pr;
    DerivStep s{gv("t"), {}, {}, {}, tvequiv(), "simplification"};
    auto lines = protocol_header_ascii(2, s);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    // The text is padded to 49 columns before the step number: 4 for the opening, 14 for the word
    // and 31 blanks. The number shown is one less than the first argument.
    EXPECT_EQ(lines[1], "===[simplification" + std::string(31, ' ') + "(step 1)");
    EXPECT_EQ(lines[2], "");
    s.protocol = std::string(44, 'a');  // s has 48 characters
    EXPECT_EQ(protocol_header_ascii(3, s)[1], "===[" + std::string(44, 'a') + " (step 2)");
    s.protocol = std::string(56, 'a');  // 60 characters: still one blank
    EXPECT_EQ(protocol_header_ascii(3, s)[1], "===[" + std::string(56, 'a') + " (step 2)");
    s.protocol = "";
    EXPECT_EQ(protocol_header_ascii(2, s)[1], "===[" + std::string(45, ' ') + "(step 1)");
    s.relation.reset();
    EXPECT_TRUE(protocol_header_ascii(1, s).empty());

    DerivHistory h = start_derivation(gv("t0"), {});
    EXPECT_EQ(d_protocol(pr, {}, h), "t0\n");
    h = d_push_step(h, gv("t1"), {}, {}, tvequiv());
    h = d_add_to_protocol("apply rule T.r", h).value();
    h = d_push_step(h, gv("t2"), {}, {}, tvdescend());
    std::string two = "t0\n\n===[apply rule T.r" + std::string(31, ' ') + "(step 1)\n\nt1\n";
    // Only the steps up to the current one are printed, so t2, now in the future, is left out.
    EXPECT_EQ(d_protocol(pr, {}, d_backward(h).value()), two);
    // The relation decides the opening of the header: ===[ for tvequiv, =>=[ for tvdescend.
    EXPECT_EQ(d_protocol(pr, {}, h), two + "\n=>=[" + std::string(45, ' ') + "(step 2)\n\nt2\n");
}

}  // namespace
