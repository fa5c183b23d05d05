// LaTeX output: the LaTeX target of the document library (vertical blocks and layout marks as
// macros, indentation as tabs and blanks, LaTeX line breaks), the LaTeX style of the term printer,
// and the LaTeX text of functions, rules and a theory. Names and literals are escaped where they
// enter the text; the macros themselves are the user's style file's.
#pragma once

#include <string>
#include <vector>

#include "Rulebase/Catbase.hpp"
#include "Unparser/UnparseInf.hpp"

namespace kovra::unparser {

struct TeX {
    std::string text;
    friend bool operator==(const TeX&, const TeX&) = default;
};

// The LaTeX characters of a name or literal written as text: "\%", "\&", "\#", "\$", "\{", "\}",
// "\_", "\textasciitilde{}", "\textasciicircum{}", and "\BS " for a backslash.
std::string safe_TeX(const std::string& s);

struct TeXOut {
    using Chunk = TeX;
    static Chunk ppseq(const Chunk& a, const Chunk& b) { return TeX{a.text + b.text}; }
    static Chunk prettyOut(const std::string& s) { return TeX{s}; }
    static Chunk join(const std::vector<Chunk>& cs);
    // Every vertical block opens with "\M " and closes with "\O ".
    static PPDoc<TeXOut> vcat(const PPDoc<TeXOut>& d1, const PPDoc<TeXOut>& d2);
    static PPDoc<TeXOut> gapJ(int n, const PPDoc<TeXOut>& d);
    static PPDoc<TeXOut> gapS(int n, const PPDoc<TeXOut>& d);
    static PPDoc<TeXOut> gapR(const PPDoc<TeXOut>& d);
    // Indentation of 8q + r columns as q tabs and r blanks; "\\ " and a line feed end each line.
    static Chunk indentChunk(int n, const Chunk& c);
    static Chunk breakChunk(const Chunk& c);
};

using TeXDoc = PPDoc<TeXOut>;

// (name, macro, layout width), searched in order.
struct TeXName {
    const char* name;
    const char* macro;
    int width;
};
const std::vector<TeXName>& listTeX();

struct TeXPrettyPrint {
    template <class Out>
    static PPDoc<Out> psymbol(const std::string& s);
    template <class Out>
    static PPDoc<Out> pquote(const std::string& s);
    template <class Out>
    static PPDoc<Out> pnumber(const std::string& s);
    template <class Out>
    static PPDoc<Out> pvarname(const std::string& s);
    template <class Out>
    static PPDoc<Out> pred(const std::string& s);
    template <class Out>
    static PPDoc<Out> pkeyword(const std::string& s);
    // The lambdas of a right side become arguments of the left side: f = \x -> e prints f x = e.
    static FunSides funSides(const PrettyExpr& l, const PrettyExpr& r);
    template <class Out>
    static PPDoc<Out> prettyFun(int i, const FunSides& s, const PPDoc<Out>& l, const PPDoc<Out>& r);
};

template <>
TeXDoc TeXPrettyPrint::psymbol<TeXOut>(const std::string& s);
template <>
TeXDoc TeXPrettyPrint::pquote<TeXOut>(const std::string& s);
template <>
TeXDoc TeXPrettyPrint::pnumber<TeXOut>(const std::string& s);
template <>
TeXDoc TeXPrettyPrint::pvarname<TeXOut>(const std::string& s);
template <>
TeXDoc TeXPrettyPrint::pred<TeXOut>(const std::string& s);
template <>
TeXDoc TeXPrettyPrint::pkeyword<TeXOut>(const std::string& s);
template <>
TeXDoc TeXPrettyPrint::prettyFun<TeXOut>(int i, const FunSides& s, const TeXDoc& l, const TeXDoc& r);

using TeXPrinter = TermPrinter<TeXOut, TeXPrettyPrint>;

std::string pretty_TeX(const OpTable& tbl, int w, int r, const Term& t);
std::string pretty_TeX(const OpTable& tbl, int w, int r, const rulebase::TClause& c);
std::string pretty_TeX_s(const OpTable& tbl, int w, int r, const std::vector<rulebase::TClause>& cs);
std::string pretty_TeX_Inf(const OpTable& tbl, const std::string& name, const rulebase::Rule& inf);
std::string pretty_TeX_rule(const OpTable& tbl, const std::string& name, const rulebase::Rule& inf);
std::string latex_trm(const OpTable& tbl, const std::string& name, const Term& t);
std::string latex_trms(const OpTable& tbl, const rulebase::Cat<Term>& fs);
std::string latex_inf(const OpTable& tbl, const std::string& name, const rulebase::Rule& r);
std::string latex_infs(const OpTable& tbl, const rulebase::Cat<rulebase::RuleEntry>& rs);
std::string unparse_theory_latex(const OpTable& tbl, const rulebase::Theory& thy);

}  // namespace kovra::unparser
