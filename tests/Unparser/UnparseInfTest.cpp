/*
 * Checks the way from rules to text. clause2term, formula2term and inf2term turn rule-base values
 * into ordinary terms, which show prints with the fixities of table; InfPrinter is a second route
 * that prints clauses in a shorter notation. The last test sends the rule base's protocol and
 * query output through GenericLayoutPrinter, so it depends on the term printer as well as on the
 * layout of headers and numbers.
 */
#include "Unparser/UnparseInf.hpp"

#include <gtest/gtest.h>

#include "Rulebase/Derivation.hpp"
#include "Rulebase/Prolog.hpp"
#include "Term/Constants.hpp"

namespace kovra::unparser {
namespace {

using namespace kovra::rulebase;

Term x() { return lvar(0, 0, "x"); }
Term y() { return lvar(0, 1, "y"); }
Term app(const Term& f, const Term& a) { return EApp(f, a); }

// Fixities are found by module and name, so the === of another module prints as a prefix name. |=
// and |- share level 0 and do not associate.
const OpTable& table() {
    static const OpTable t = {
        {modThyPrelude(), {{"===", {1, NoAssoc}}, {"<=>", {1, NoAssoc}}, {"|=", {0, NoAssoc}}, {"|-", {0, NoAssoc}}, {"==>", {1, NoAssoc}}}},
        {modPrelude(), {{":", {5, RightAssoc}}, {"+", {6, LeftAssoc}}}},
    };
    return t;
}
std::string show(const Term& t) { return layout_pretty(term2pretty(table(), t)); }

TEST(UnparseInf, ClausesAndRulesAsTerms) {
    TermVar p = Global("p", PlainMod("M")), q = Global("q", PlainMod("M"));
    TermVar otherEquiv = Global("===", PlainMod("Other"));
    TClause eq = Cls<TermVar>({}, Frm(tvequiv(), {x(), y()}));
    // Without premises, tvequiv with two arguments prints as <=>. With premises the same head
    // prints as === behind |-.
    EXPECT_EQ(show(clause2term(eq)), "x <=> y");
    EXPECT_EQ(show(clause2term(Cls<TermVar>({}, Frm(tvdescend(), {x(), y()})))), "x ==> y");
    EXPECT_EQ(show(clause2term(Cls({Frm(p, {x()})}, Frm(tvequiv(), {x(), y()})))), "[p x] |- x === y");
    // Three arguments make no equation: the head takes the first two, and the result is applied to
    // the third.
    EXPECT_EQ(show(clause2term(Cls<TermVar>({}, Frm(tvequiv(), {x(), y(), x()})))), "[] |- (x === y) x");
    EXPECT_EQ(show(clause2term(Cls<TermVar>({}, Frm(otherEquiv, {x(), y()})))), "[] |- (===) x y");
    EXPECT_EQ(show(rulebase::formula2term(Frm<TermVar>(p, {}))), "p");
    EXPECT_EQ(show(term_list({})), "[]");
    EXPECT_EQ(show(inf2term(Inf<TermVar>({}, eq))), "[] |= x <=> y");
    Rule mono = Inf({Cls<TermVar>({}, Frm(p, {x()})), Cls<TermVar>({}, Frm(q, {x()}))}, Cls<TermVar>({}, Frm(q, {y()})));
    // A clause on the right of |= needs parentheses, because |- has the same level and neither
    // associates. Inside the list, the commas already separate the clauses.
    EXPECT_EQ(show(inf2term(mono)), "[[] |- p x, [] |- q x] |= ([] |- q y)");
}

TEST(UnparseInf, FormulaAndClausePrinters) {
    using IP = InfPrinter<PlainText>;
    TermVar p = Global("p", PlainMod("M")), q = Global("q", PlainMod("M")), r = Global("r", PlainMod("M"));
    TClause c = Cls({Frm(p, {x()}), Frm(q, {y()})}, Frm(r, {x()}));
    EXPECT_EQ(layout(60, 60, IP::prettyClause(clause2pretty(table(), c))), "p x, q y|-r x");
    TClause fact = Cls<TermVar>({}, Frm(r, {x()}));
    // A fact has no premises and starts with |- at once, without the empty list of the term form.
    EXPECT_EQ(layout(60, 60, IP::prettyClause(clause2pretty(table(), fact))), "|-r x");
    EXPECT_EQ(layout(60, 60, IP::prettyClauses({clause2pretty(table(), c), clause2pretty(table(), fact)})),
              "p x, q y|-r x; |-r x");
    EXPECT_EQ(layout_pretty(formula2pretty(table(), Frm(tvequiv(), {x(), y()}))), "x === y");
}

// The rule base's protocol and prover texts, printed through the real printer.
TEST(UnparseInf, ProtocolAndProverTexts) {
    GenericLayoutPrinter pr;
    Term f = gvar("f", PlainMod("M")), g = gvar("g", PlainMod("M"));
    Term plus = gvar("+", modPrelude());
    // Each call takes the history returned by the one before: start, push a step, then record it
    // under a title.
    DerivHistory h = start_derivation(app(f, x()), {});
    h = d_push_step(h, app(app(plus, x()), app(g, x())), {}, {}, tvequiv());
    h = theOk(d_add_to_protocol("apply rule", h));
    // The opening with the title is 14 characters long, so 35 blanks bring the step number to
    // column 49.
    std::string header = "===[apply rule" + std::string(49 - 14, ' ') + "(step 1)";
    EXPECT_EQ(d_protocol(pr, table(), h), "f x\n\n" + header + "\n\nx + g x\n");

    // A term longer than the width breaks into lines with the layout's indentation.
    std::vector<Term> elems(30, gvar("alpha", PlainMod("M")));
    Term big = term_list(elems);
    std::string text = pr.layout_pretty(term2pretty(table(), big));
    // On one line the 30 names with separators and brackets would take 210 columns.
    EXPECT_EQ(text.substr(0, 12), "[alpha\n, alp");
    EXPECT_EQ(text.back(), ']');

    Answer a = {{Local({0, 0}, "x"), app(f, y())}, {Local({0, 1}, "z"), plus}};
    // Answers are numbered from 1, and an operator bound as a value stands in parentheses.
    EXPECT_EQ(show_query(pr, table(), {a, a}),
              (std::vector<std::string>{" 1.   x -> f y   z -> (+)", " 2.   x -> f y   z -> (+)"}));
}

}  // namespace
}  // namespace kovra::unparser
