/*
 * Fixes the exact LaTeX source printed for terms, rules and theories. pretty_TeX prints a term
 * from an operator table, a width and a ribbon; latex_trm and latex_inf wrap such text into named
 * entries, and unparse_theory_latex adds section heads. The inputs are built by hand and the
 * results compared with literals, so even a changed blank makes a test fail.
 */
#include "Unparser/TeX.hpp"

#include <gtest/gtest.h>

#include "Term/Constants.hpp"

namespace kovra::unparser {
namespace {

using namespace kovra::rulebase;

const OpTable& noOps() {
    static const OpTable t;
    return t;
}
Term loc(const std::string& n) { return lvar(0, 0, n); }
Term ifte(Term c, Term a, Term b) {
    return ECase(std::move(c), {{EVar(tvtrue()), std::move(a)}, {EVar(tvfalse()), std::move(b)}});
}

TEST(TeX, IfThenElseAtTwoWidths) {
    Term t = ifte(loc("c"), loc("x"), loc("y"));
    EXPECT_EQ(pretty_TeX(noOps(), 60, 60, t), "\\IF \\VAR{c} \\THEN \\VAR{x} \\ELSE \\VAR{y}");
    // Two blocks are nested here, one for the \IF line with all below it and one for \THEN and
    // \ELSE. Each opens with \M and closes with \O, hence the two \O at the end.
    EXPECT_EQ(pretty_TeX(noOps(), 10, 10, t),
              "\\M \\IF \\VAR{c} \\\\ \n\\M \\THEN \\VAR{x} \\\\ \n\\ELSE \\VAR{y}\\O \\O ");
}

TEST(TeX, NamesAndLiterals) {
    // Some operators have a macro of their own, as && does, while + goes through \OP. The value
    // -3/4 has a finite decimal form; 1/3 has none and is written as a fraction.
    std::vector<std::pair<Term, std::string>> cases = {
        {loc("my_var"), "\\VAR{my\\_var}"},
        {loc("a\\b"), "\\VAR{a\\BS b}"},
        {gvar("&&", modPrelude()), "(\\AND )"},
        {gvar("+", modPrelude()), "(\\OP{+})"},
        // A qualified operator stands in parentheses alone, like any operator name.
        {EVar(Global("&&", modPrelude(), modPrelude())), "(\\VAR{Prelude.\\&\\&})"},
        {EPrim<TermVar>(CRat(-3, 4)), "-0.75"},
        {EPrim<TermVar>(CRat(1, 3)), "fromRational (1 Prelude.\\% 3)"},
        {EPrim<TermVar>(CChar('%')), "'\\%'"},
        {loc("a#b$c{d}e~f^g"), "\\VAR{a\\#b\\$c\\{d\\}e\\textasciitilde{}f\\textasciicircum{}g}"},
        {EApp(EApp(gvar("div", modPrelude()), loc("x")), loc("y")), "\\VAR{div} \\VAR{x} \\VAR{y}"},
        {ELam(loc("x"), EWild<TermVar>()), "\\LAM \\SB \\M \\SE \\VAR{x}\\TO \\WILD \\O "},
    };
    for (const auto& [t, s] : cases) EXPECT_EQ(pretty_TeX(noOps(), 60, 60, t), s) << rawExpr(t);
    // The table entry is what turns the prefix call above into an infix one.
    OpTable ops = {{modPrelude(), {{"div", {7, LeftAssoc}}}}};
    EXPECT_EQ(pretty_TeX(ops, 60, 60, EApp(EApp(gvar("div", modPrelude()), loc("x")), loc("y"))),
              "\\VAR{x} \\VAR{`div`} \\VAR{y}");
    // "do " is no keyword of this style; the string body is escaped.
    std::vector<Term> cs = {EPrim<TermVar>(CChar('%'))};
    Term str = EApp(EApp(EVar(tvcons()), cs[0]), EVar(tvnil()));
    EXPECT_EQ(pretty_TeX(noOps(), 60, 60, str), "\"\\%\"");
}

TEST(TeX, IndentationIsTabsAndBlanks) {
    // Ten columns become one tab for the first 8 and two blanks.
    EXPECT_EQ(TeXOut::indentChunk(10, TeX{"x"}).text, "\t  x");
    // The \M in front adds no column, so b stands at its own 10.
    EXPECT_EQ(layout(60, 60, vcat(pp_text<TeXOut>("a"), nest(10, pp_text<TeXOut>("b")))).text, "\\M a\\\\ \n\t  b\\O ");
    EXPECT_THROW(indnt<TeXOut>(-1, {TeX{"a"}}, {}), InternalError);
}

TEST(TeX, LetDefinitionsTakeTheirLambdas) {
    // The lambda's parameter moves to the left of the equals sign: f = \x -> x prints as f x = x.
    Term let = ELet({{loc("f"), ELam(loc("x"), loc("x"))}}, loc("f"));
    EXPECT_EQ(pretty_TeX(noOps(), 60, 60, let), "\\LET \\SB \\SB \\M \\SE \\SE \\VAR{f} \\VAR{x} = \\VAR{x} \\O  \\IN \\VAR{f}");
}

TEST(TeX, Entries) {
    Term x = loc("x");
    EXPECT_EQ(latex_trm(noOps(), "one", EPrim<TermVar>(CNum(1))), "\\ENTRY{one}{1}\n");
    // An equation becomes a \DECRULE with its two sides as separate arguments, and the last
    // argument stays empty without premises. A conclusion that is no equation, as in mono, gives
    // an \INFERENCE.
    Rule refl = Inf<TermVar>({}, Cls<TermVar>({}, Frm(tvequiv(), {x, x})));
    EXPECT_EQ(latex_inf(noOps(), "refl", refl), "\\ENTRY{refl}{\\DECRULE{refl}{\n\\VAR{x}}\n{\\VAR{x}}\n{}}\n");
    TermVar p = Global("p", PlainMod("M")), q = Global("q", PlainMod("M"));
    Rule mono = Inf({Cls<TermVar>({}, Frm(p, {x}))}, Cls<TermVar>({}, Frm(q, {x})));
    EXPECT_EQ(latex_inf(noOps(), "mono", mono),
              "\\ENTRY{mono}{\\INFERENCE{mono}{\n|-\\VAR{p} \\VAR{x}}\n{|-\\VAR{q} \\VAR{x}}\n}\n");
    // Two premises of a \DECRULE: a LaTeX line break between them; names escaped everywhere.
    TClause prem = Cls<TermVar>({}, Frm(tvequiv(), {x, x}));
    Rule two = Inf({prem, prem}, Cls<TermVar>({}, Frm(tvequiv(), {x, x})));
    OpTable ops = {{modThyPrelude(), {{"<=>", {1, NoAssoc}}}}};
    EXPECT_EQ(latex_inf(ops, "my_rule", two),
              "\\ENTRY{my\\_rule}{\\DECRULE{my\\_rule}{\n\\VAR{x}}\n{\\VAR{x}}\n{\\VAR{x} \\OP{<=>} \\VAR{x}\\\\ \n"
              "\\VAR{x} \\OP{<=>} \\VAR{x}\n}}\n");
    // The 31 characters cover the escaped name in both places, the entry and the rule.
    EXPECT_EQ(latex_inf(noOps(), "m_1", mono).substr(0, 31), "\\ENTRY{m\\_1}{\\INFERENCE{m\\_1}{\n");
    Theory empty = thy_new_theory({modSystemThy(), ""}, TheoryStatus::SystemThy);
    // Both section heads are printed even when nothing stands below them.
    EXPECT_EQ(unparse_theory_latex(noOps(), empty), "\n\n%%! FUNS\n\n\n\n%%! RULES\n\n");
}

}  // namespace
}  // namespace kovra::unparser
