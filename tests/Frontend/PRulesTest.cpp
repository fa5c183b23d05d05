/*
 * Builds rule terms by hand and checks how they are read into rules, inferences, clauses and
 * formulas, and which message comes back when a term has the wrong shape. A rule term is a chain
 * of lambdas over premises |= conclusion: the leading lambdas become rule variables, and the
 * operands of |= are read as a premise list and a clause. Bound variables are written as a pair of
 * numbers, the first counting binding levels outwards, the second the position within a level. The
 * tests share no state beyond the constant module name.
 */
#include "Frontend/PRules.hpp"

#include <gtest/gtest.h>

#include "Frontend/Ghc/CoreToKovra.hpp"
#include "TermBuilders.hpp"
#include "Term/Constants.hpp"

namespace kovra::frontend {
namespace {

using namespace kovra::testing;
using rulebase::Cls;
using rulebase::Frm;
using rulebase::Inf;

Term v(const TermVar& x) { return EVar(x); }
// Folds from the right, so {a, b} becomes a : (b : []) and an empty vector gives the bare nil.
Term list(const std::vector<Term>& xs) {
    Term t = v(tvnil());
    for (auto it = xs.rbegin(); it != xs.rend(); ++it) t = app2(v(tvcons()), *it, t);
    return t;
}
// Names made with gt live in this module, so they differ from prelude names of the same spelling.
const ModName thy = PlainMod("Lists");
Term gt(const std::string& n) { return gvar(n, thy); }
TermVar ruleName(const std::string& n) { return Global(n, thy, thy); }

TEST(PRules, RuleWithArgumentsReadsRuleVariables) {
    // r x y = [] |= (x <=> y)
    Term body = app2(v(tvmodels()), list({}), app2(v(tvlrarrow()), lvar(1, 0, "x"), lvar(0, 0, "y")));
    // Inside both lambdas x is one level out (1, 0) and y is innermost (0, 0).
    Term def = lam(lvar(0, 0, "x"), lam(lvar(0, 0, "y"), body));
    auto r = termToRule({ruleName("r"), def});
    ASSERT_TRUE(r.isOk()) << r.message();
    EXPECT_EQ(r.value().first.name(), "r");
    EXPECT_TRUE(r.value().first.qualifier().has_value());
    const Rule& inf = r.value().second;
    EXPECT_TRUE(inf.prems.empty());
    EXPECT_TRUE(inf.concl.hyps.empty());
    EXPECT_EQ(inf.concl.head.pred, tvequiv());
    // Stops the test on a wrong count, before the arguments are indexed.
    ASSERT_EQ(inf.concl.head.args.size(), 2u);
    // Both lambdas are merged into one level: x moves from (1, 0) to (0, 0) and y from (0, 0) to
    // (0, 1).
    EXPECT_EQ(inf.concl.head.args[0].var(), Local({0, 0}, "x"));
    EXPECT_EQ(inf.concl.head.args[1].var(), Local({0, 1}, "y"));
}

// With three leading lambdas, level d in the body becomes position 2 - d of level 0: a goes 2 to
// 0, b stays 1, c goes 0 to 2. Under the extra lambda for z, a starts at level 3 and ends at (1,
// 0), because z keeps a level of its own.
TEST(PRules, ThreeArgumentsNumberedFromTheOutermostLambda) {
    // f a b c = \z -> a b c z  (the inner lambda is part of the body only when it is not leading)
    Term body = app2(v(tvmodels()), list({}),
                     app2(v(tvrarrow()), app2(lvar(2, 0, "a"), lvar(1, 0, "b"), lvar(0, 0, "c")),
                          lam(lvar(0, 0, "z"), app(lvar(3, 0, "a"), lvar(0, 0, "z")))));
    Term def = lam(lvar(0, 0, "a"), lam(lvar(0, 0, "b"), lam(lvar(0, 0, "c"), body)));
    Term t = termToInf(def);
    auto b = binaryApp(t);
    ASSERT_TRUE(b);
    auto rhs = binaryApp(b->right);
    ASSERT_TRUE(rhs);
    // The head comes first, then the arguments in order, so a b c gives three entries.
    std::vector<Term> lhs = flattenApp(rhs->left);
    EXPECT_EQ(lhs[0].var(), Local({0, 0}, "a"));
    EXPECT_EQ(lhs[1].var(), Local({0, 1}, "b"));
    EXPECT_EQ(lhs[2].var(), Local({0, 2}, "c"));
    // Under the inner lambda the rule variable a is one level further out.
    EXPECT_EQ(rhs->right.body().fun().var(), Local({1, 0}, "a"));
    // No leading lambdas: unchanged.
    Term plain = app(gt("p"), num(1));
    EXPECT_TRUE(termToInf(plain).same(plain));
}

TEST(PRules, ClauseShapes) {
    Term x = lvar(0, 0, "x");
    // [] |- p x
    auto c = term2clause({}, "c", app2(v(tvvdash()), list({}), app(gt("p"), x)));
    ASSERT_TRUE(c.isOk()) << c.message();
    EXPECT_TRUE(c.value().hyps.empty());
    EXPECT_EQ(c.value().head.pred, Global("p", thy));
    ASSERT_EQ(c.value().head.args.size(), 1u);
    // [q x, True] |- p x: a bare global reads as a formula without arguments
    auto h = term2clause({}, "c", app2(v(tvvdash()), list({app(gt("q"), x), g("True")}), app(gt("p"), x)));
    ASSERT_TRUE(h.isOk()) << h.message();
    ASSERT_EQ(h.value().hyps.size(), 2u);
    EXPECT_EQ(h.value().hyps[0].pred, Global("q", thy));
    EXPECT_EQ(h.value().hyps[1].pred, Global("True", modPrelude()));
    EXPECT_TRUE(h.value().hyps[1].args.empty());
    // a ==> b, the operands whatever their form
    Term a = lam(lvar(0, 0, "y"), lvar(0, 0, "y"));
    // The arrow forms take a lambda or a number as operand, where |- needs a formula. The
    // predicate is tvdescend here and tvequiv for <=>.
    auto r = term2clause({}, "c", app2(v(tvrarrow()), a, num(3)));
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().head.pred, tvdescend());
    EXPECT_TRUE(r.value().head.args[0].same(a));
    auto e = term2clause({}, "c", app2(v(tvlrarrow()), num(1), num(2)));
    ASSERT_TRUE(e.isOk());
    EXPECT_EQ(e.value().head.pred, tvequiv());
}

TEST(PRules, InferenceWithPremises) {
    Term x = lvar(0, 0, "x");
    Term prem = app2(v(tvvdash()), list({}), app(gt("p"), x));
    Term concl = app2(v(tvlrarrow()), app(gt("f"), x), x);
    // The same premise is given twice and both copies are kept. Here the resulting name is a plain
    // string, while termToRule yields a qualified variable.
    auto r = inference({}, {"r", app2(v(tvmodels()), list({prem, prem}), concl)});
    ASSERT_TRUE(r.isOk()) << r.message();
    EXPECT_EQ(r.value().first, "r");
    EXPECT_EQ(r.value().second.prems.size(), 2u);
}

TEST(PRules, ErrorTexts) {
    Term a = gt("a"), b = gt("b");
    Term x = lvar(0, 0, "x");
    // The printed part is the smallest offending subterm, not the whole rule: an improper list
    // reports just its tail ps.
    struct Case {
        const char* what;
        Error<Rule> got;
        std::string message, printed;
    };
    Term clauseOk = app2(v(tvvdash()), list({}), app(gt("p"), x));
    // The initialisers run all the readings before the loop starts. In the last row the spelling
    // [] is not enough to end a list, since the module belongs to the name's identity.
    Case cases[] = {
        {"bare <=>", term2inf({}, "r", app2(v(tvlrarrow()), a, b)), "Inference expected", "(<=>) a b"},
        {"no clause", term2inf({}, "r", app2(v(tvmodels()), list({}), app(gt("p"), x))), "clause expected", "p x"},
        {"formula head is a rule variable",
         term2inf({}, "r", app2(v(tvmodels()), list({}), app2(v(tvvdash()), list({}), x))), "formula expected", "x"},
        {"improper premise list", term2inf({}, "r", app2(v(tvmodels()), app2(v(tvcons()), clauseOk, gt("ps")), clauseOk)),
         "List expected", "ps"},
        // The end of the list is reported before the faulty premise; of two faulty premises the later.
        {"fault nearest the end",
         term2inf({}, "r", app2(v(tvmodels()), app2(v(tvcons()), num(1), app2(v(tvcons()), num(2), gt("ps"))), clauseOk)),
         "List expected", "ps"},
        {"later premise reported",
         term2inf({}, "r", app2(v(tvmodels()), list({num(1), clauseOk, num(2)}), clauseOk)), "clause expected", "2"},
        {"list from another module",
         term2inf({}, "r", app2(v(tvmodels()), gvar("[]", thy), clauseOk)), "List expected", "[]"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.got.isFail()) << c.what;
        EXPECT_EQ(c.got.message(), "Error in rule r: " + c.message + " -- " + c.printed + "--") << c.what;
    }
    // A formula whose head is a constant.
    auto f = term2formula({}, "c", app(num(1), x));
    ASSERT_TRUE(f.isFail());
    EXPECT_EQ(f.message(), "Error in rule c: formula expected -- 1 x--");
}

TEST(PRules, LongListsReadWithoutRecursion) {
    Term x = lvar(0, 0, "x");
    Term prem = app2(v(tvvdash()), list({}), app(gt("p"), x));
    Term t = v(tvnil());
    // Deep enough that a reader using one stack frame per list cell would risk overflowing the
    // stack; the list is built in a loop for the same reason.
    const int n = 100000;
    for (int i = 0; i < n; ++i) t = app2(v(tvcons()), prem, t);
    auto r = term2inf({}, "r", app2(v(tvmodels()), t, prem));
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().prems.size(), static_cast<std::size_t>(n));
}

}  // namespace
}  // namespace kovra::frontend
