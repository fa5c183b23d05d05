/*
 * Turns terms, clauses, rules and whole theories into LaTeX text made of macros. A term or clause
 * first gets display variables (term2pretty, clause2pretty); the term printer then builds a
 * document, with TeXPrettyPrint choosing the macro for each name or symbol and TeXOut supplying
 * the block marks, indentation and line ends; layout finally turns the document into a string.
 * Macro text is longer than what it typesets, so pieces carry a separately stated column width.
 * The latex_ functions wrap the results in entries, which unparse_theory_latex joins, functions
 * before rules.
 */
#include "Unparser/TeX.hpp"

#include "Term/Constants.hpp"

namespace kovra::unparser {

// Works byte by byte into a new string, so a backslash added by one escape is not escaped again,
// and the bytes of multibyte UTF-8 characters pass through unchanged.
std::string safe_TeX(const std::string& s) {
    std::string r;
    for (char c : s) {
        switch (c) {
            case '%': r += "\\%"; break;
            case '&': r += "\\&"; break;
            case '#': r += "\\#"; break;
            case '$': r += "\\$"; break;
            case '{': r += "\\{"; break;
            case '}': r += "\\}"; break;
            case '_': r += "\\_"; break;
            case '~': r += "\\textasciitilde{}"; break;
            case '^': r += "\\textasciicircum{}"; break;
            // The blank ends the macro name, so that a following letter is not read as part of it:
            // a\b gives a\BS b. The empty braces do the same for the two macros above.
            case '\\': r += "\\BS "; break;
            default: r += c;
        }
    }
    return r;
}

TeX TeXOut::join(const std::vector<TeX>& cs) {
    std::string r;
    for (const auto& c : cs) r += c.text;
    return TeX{r};
}

namespace {
// Marks have width 0, so they take up no columns when the layout measures a line.
TeXDoc mark(const std::string& s) { return pp_textL<TeXOut>(0, s); }
std::string times(int n, const std::string& s) {
    std::string r;
    for (int k = 0; k < n; ++k) r += s;
    return r;
}
}  // namespace

TeXDoc TeXOut::vcat(const TeXDoc& d1, const TeXDoc& d2) { return mark("\\M ") + (detail::vcatDefault(d1, d2) + mark("\\O ")); }
TeXDoc TeXOut::gapJ(int n, const TeXDoc& d) { return mark(times(n, "\\SB ")) + nest(n, d); }
// The \M written here has no closing mark of its own; gapR adds the \O, so the two must be used in
// pairs, as prettyFun does.
TeXDoc TeXOut::gapS(int n, const TeXDoc& d) { return mark(times(n, "\\SB ") + "\\M " + times(n, "\\SE ")) + d; }
TeXDoc TeXOut::gapR(const TeXDoc& d) { return d + mark("\\O "); }

// For n = 19 this writes two tabs and three blanks. n must not be negative, because the casts
// would make a huge length of it.
TeX TeXOut::indentChunk(int n, const TeX& c) {
    return TeX{std::string(static_cast<std::size_t>(n / 8), '\t') + std::string(static_cast<std::size_t>(n % 8), ' ') + c.text};
}
TeX TeXOut::breakChunk(const TeX& c) { return TeX{"\\\\ \n" + c.text}; }

const std::vector<TeXName>& listTeX() {
    // The width is the number of columns the layout counts, not the length of the macro: "<="
    // counts as 1 although its macro text is longer.
    static const std::vector<TeXName> table = {
        {"&&", "\\AND ", 1},      {"||", "\\OR ", 1},     {"some", "\\SOME ", 4},    {"that", "\\THAT ", 4},
        {"exists", "\\EXISTS ", 1}, {"<=", "\\LE ", 1},   {"forall", "\\FORALL ", 1}, {"=>>", "\\IMP ", 2},
        {">=", "\\GE ", 1},       {"[]", "\\LIST ", 2},   {"|:|", "\\AMPER ", 1},    {"==>", "\\INF ", 2},
        {"===", "\\EQUIV ", 1},   {"|-", "\\SHOWS ", 1},  {"True", "\\TRUE ", 4},    {"False", "\\FALSE ", 4},
        {"SLINE", "\\SLINE ", 1}, {"|>", "\\GUARD ", 1},  {"ELINE", "\\ELINE ", 1},
    };
    return table;
}

template <>
TeXDoc TeXPrettyPrint::psymbol<TeXOut>(const std::string& s) {
    // The blanks belong to the keys, so these must match the printer's strings exactly;
    // planComprehension, for example, passes " <-" without a blank after it.
    if (s == " -> ") return pp_textL<TeXOut>(2, "\\TO ");
    if (s == " <-") return pp_textL<TeXOut>(2, "\\FROM ");
    if (s == "\\") return pp_textL<TeXOut>(1, "\\LAM ");
    if (s == "_") return pp_textL<TeXOut>(1, "\\WILD ");
    if (s == "undefined") return pp_textL<TeXOut>(9, "\\UNDEF ");
    // The width is taken from the unescaped text, so that the added escape characters do not cause
    // earlier line breaks.
    return pp_textL<TeXOut>(textWidth(s), safe_TeX(s));
}

template <>
TeXDoc TeXPrettyPrint::pkeyword<TeXOut>(const std::string& k) {
    // Each key includes the blank that the printer passes with the keyword, and the number is the
    // width of keyword and blank together, as 5 for "case ".
    static const std::vector<std::pair<std::string, std::pair<const char*, int>>> table = {
        {" of", {"\\OF ", 3}},    {"case ", {"\\CASE ", 5}}, {"else ", {"\\ELSE ", 5}}, {"if ", {"\\IF ", 4}},
        {"in ", {"\\IN ", 3}},    {"let ", {"\\LET ", 4}},   {"then ", {"\\THEN ", 5}},
    };
    for (const auto& [name, m] : table)
        if (name == k) return pp_textL<TeXOut>(m.second, m.first);
    return pp_text<TeXOut>(k);
}

template <>
TeXDoc TeXPrettyPrint::pnumber<TeXOut>(const std::string& s) {
    return pp_textL<TeXOut>(textWidth(s), safe_TeX(s));
}

template <>
TeXDoc TeXPrettyPrint::pred<TeXOut>(const std::string& s) { return pp_text<TeXOut>(s); }

template <>
TeXDoc TeXPrettyPrint::pvarname<TeXOut>(const std::string& x) {
    // The table goes first, since its names would otherwise get the general form: "&&" would
    // become \OP{\&\&} instead of \AND.
    for (const TeXName& row : listTeX())
        if (x == row.name) return pp_textL<TeXOut>(row.width, row.macro);
    std::string macro = isInfix(x) ? "\\OP{" : "\\VAR{";
    return pp_textL<TeXOut>(textWidth(x), macro + safe_TeX(x) + "}");
}

template <>
TeXDoc TeXPrettyPrint::pquote<TeXOut>(const std::string& x) {
    // The 2 counts the two backquotes.
    return pp_textL<TeXOut>(textWidth(x) + 2, "\\VAR{`" + safe_TeX(x) + "`}");
}

FunSides TeXPrettyPrint::funSides(const PrettyExpr& l, const PrettyExpr& r) {
    FunSides s{l, r, false};
    // For f = \x -> \y -> e the first round gives f x = \y -> e and the second f x y = e.
    while (s.rhs.isLam()) {
        s.lhs = EApp(s.lhs, s.rhs.pat());
        // The body is copied out first because body() refers into the term that the next line
        // replaces.
        PrettyExpr body = s.rhs.body();
        s.rhs = body;
        s.moved = true;
    }
    return s;
}

template <>
TeXDoc TeXPrettyPrint::prettyFun<TeXOut>(int, const FunSides& s, const TeXDoc& l, const TeXDoc& r) {
    // Unlike the generic style, this adds no dw path marks and ignores the child index.
    TeXDoc d = sep<TeXOut>({gapS(2, l) + pp_text<TeXOut>(" = "), nest(2, r) + gapR(pp_text<TeXOut>(" "))});
    return s.moved ? d + pp_text<TeXOut>(" ") : d;
}

// ---------------------------------------------------------------------------------------------

using rulebase::TClause;

std::string pretty_TeX(const OpTable& tbl, int w, int r, const Term& t) {
    return layout(w, r, TeXPrinter::pretty(term2pretty(tbl, t))).text;
}

std::string pretty_TeX(const OpTable& tbl, int w, int r, const TClause& c) {
    return layout(w, r, InfPrinter<TeXOut, TeXPrettyPrint>::prettyClause(clause2pretty(tbl, c))).text;
}

std::string pretty_TeX_s(const OpTable& tbl, int w, int r, const std::vector<TClause>& cs) {
    std::vector<Clause<PrettyVar>> ps;
    for (const auto& c : cs) ps.push_back(clause2pretty(tbl, c));
    return layout(w, r, InfPrinter<TeXOut, TeXPrettyPrint>::prettyClauses(ps)).text;
}

std::string pretty_TeX_Inf(const OpTable& tbl, const std::string& name, const rulebase::Rule& inf) {
    return "\\INFERENCE{" + safe_TeX(name) + "}{\n" + pretty_TeX_s(tbl, 80, 100, inf.prems) + "}\n{" +
           pretty_TeX(tbl, 80, 100, inf.concl) + "}\n";
}

std::string pretty_TeX_rule(const OpTable& tbl, const std::string& name, const rulebase::Rule& inf) {
    const auto& head = inf.concl.head;
    // Only an equivalence without hypotheses can be split into a left and a right side; any other
    // conclusion takes the general inference form.
    if (!inf.concl.hyps.empty() || head.args.size() != 2 || !(head.pred == tvequiv()))
        return pretty_TeX_Inf(tbl, name, inf);
    std::string prems;
    // Each premise is laid out by itself as a term. A LaTeX line break separates two premises,
    // while the last ends in a plain line feed; without premises the last group stays empty.
    for (std::size_t k = 0; k < inf.prems.size(); ++k)
        prems += pretty_TeX(tbl, 60, 80, clause2term(inf.prems[k])) + (k + 1 < inf.prems.size() ? "\\\\ \n" : "\n");
    return "\\DECRULE{" + safe_TeX(name) + "}{\n" + pretty_TeX(tbl, 80, 100, head.args[0]) + "}\n{" +
           pretty_TeX(tbl, 80, 100, head.args[1]) + "}\n{" + prems + "}";
}

std::string latex_trm(const OpTable& tbl, const std::string& name, const Term& t) {
    return "\\ENTRY{" + safe_TeX(name) + "}{" + pretty_TeX(tbl, 60, 60, t) + "}\n";
}

std::string latex_trms(const OpTable& tbl, const rulebase::Cat<Term>& fs) {
    std::string s;
    for (const auto& [n, t] : fs) s += latex_trm(tbl, n, t) + "\n";
    return s;
}

std::string latex_inf(const OpTable& tbl, const std::string& name, const rulebase::Rule& r) {
    return "\\ENTRY{" + safe_TeX(name) + "}{" + pretty_TeX_rule(tbl, name, r) + "}\n";
}

std::string latex_infs(const OpTable& tbl, const rulebase::Cat<rulebase::RuleEntry>& rs) {
    std::string s;
    // Only the rule, the first part of the entry, is printed.
    for (const auto& [n, e] : rs) s += latex_inf(tbl, n, e.first) + "\n";
    return s;
}

std::string unparse_theory_latex(const OpTable& tbl, const rulebase::Theory& thy) {
    // The section markers start with a percent sign, so LaTeX reads them as comments. They are
    // written even when a category is empty.
    return "\n\n%%! FUNS\n\n" + latex_trms(tbl, rulebase::thy_select_cat<Term>(thy)) + "\n\n%%! RULES\n\n" +
           latex_infs(tbl, rulebase::thy_select_cat<rulebase::RuleEntry>(thy));
}

}  // namespace kovra::unparser
