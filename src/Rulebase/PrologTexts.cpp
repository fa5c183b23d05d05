// The texts of formulas, clauses, the database and numbered answers.
#include "Rulebase/PrologEngine.hpp"

namespace kovra::rulebase {

std::string show_sepby(const std::string& sep, const std::vector<std::string>& xs) { return join(xs, sep); }

// The engine formula is first turned back into an ordinary one, since the pretty-printing steps
// work on those.
std::string show_frm(const LayoutPrinter& pr, const OpTable& tbl, const PlFormula& f) {
    return pr.layout_pretty(formula2term(formula2pretty(tbl, pl_pl2term(f))));
}

// A clause without hypotheses is shown as its head alone, with no ":-".
std::string show_cls(const LayoutPrinter& pr, const OpTable& tbl, const PlClause& c) {
    std::string s = show_frm(pr, tbl, c.head);
    if (c.hyps.empty()) return s;
    std::vector<std::string> hs;
    for (const auto& h : c.hyps) hs.push_back(show_frm(pr, tbl, h));
    return s + " :- " + show_sepby(", ", hs);
}

// Clauses of one entry stand on consecutive lines and entries are parted by a blank line. The
// entry's key is not printed.
std::string show_database(const LayoutPrinter& pr, const OpTable& tbl, const PlDatabase& db) {
    std::vector<std::string> entries;
    for (const auto& [p, cs] : db) {
        std::vector<std::string> xs;
        for (const auto& c : cs) xs.push_back(show_cls(pr, tbl, c));
        entries.push_back(show_sepby("\n", xs));
    }
    return show_sepby("\n\n", entries);
}

// The leading spaces are the only separator between bindings, because show_query1 appends these
// texts directly.
std::string show_subst1(const LayoutPrinter& pr, const OpTable& tbl, const std::pair<TermVar, Term>& b) {
    return "   " + b.first.name() + " -> " + pr.layout_pretty(term2pretty(tbl, b.second));
}

// Pads numbers below 10 with a space, so " 9." and "10." line up. An answer without bindings shows
// just its number.
std::string show_query1(const LayoutPrinter& pr, const OpTable& tbl, int i, const Answer& a) {
    std::string s = i < 10 ? " " : "";
    s += std::to_string(i);
    s += '.';
    for (const auto& b : a) s += show_subst1(pr, tbl, b);
    return s;
}

std::vector<std::string> show_query(const LayoutPrinter& pr, const OpTable& tbl, const std::vector<Answer>& as) {
    std::vector<std::string> r;
    // Numbering starts at 1, so as[0] is shown as answer 1.
    for (std::size_t i = 0; i < as.size(); ++i) r.push_back(show_query1(pr, tbl, static_cast<int>(i) + 1, as[i]));
    return r;
}

}  // namespace kovra::rulebase
