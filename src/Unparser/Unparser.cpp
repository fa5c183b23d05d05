/*
 * Renders a theory as two marked sections, functions first and then rules. Both kinds go through
 * format_lhs_rhs, which gets the entry name paired with the theory's short name. The list
 * functions join the single-entry texts and add one more newline after each, so entries are set
 * apart by empty lines.
 */
#include "Unparser/Unparser.hpp"

namespace kovra::unparser {

using rulebase::Cat;
using rulebase::RuleEntry;

std::string ascii_trm(const OpTable& tbl, const NameMod& name, const Term& t, const std::optional<std::string>& type) {
    std::string s = type ? name.first + " :: " + *type + "\n" : std::string();
    return s + format_lhs_rhs(tbl, name, " = ", t) + "\n";
}

std::string ascii_trm_(const OpTable& tbl, const NameMod& name, const Term& t) {
    return format_lhs_rhs(tbl, name, " = ", t) + "\n";
}

std::string ascii_trms(const OpTable& tbl, const ModName& m,
                       const std::vector<std::pair<std::string, std::pair<Term, std::optional<std::string>>>>& fs) {
    std::string s;
    for (const auto& [n, e] : fs) s += ascii_trm(tbl, {n, m}, e.first, e.second) + "\n";
    return s;
}

std::string ascii_trms_(const OpTable& tbl, const ModName& m, const Cat<Term>& fs) {
    std::string s;
    for (const auto& [n, t] : fs) s += ascii_trm_(tbl, {n, m}, t) + "\n";
    return s;
}

std::string ascii_inf(const OpTable& tbl, const NameMod& name, const rulebase::Rule& r) {
    // bind_freevars closes the rule term over its free variables, which is how they come to stand
    // as parameters left of the equals sign. The separator ends in a newline, so the body starts
    // on its own line.
    std::string text = format_lhs_rhs(tbl, name, " =\n", bind_freevars(inf2term(r)));
    std::string out;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // Only the first line stays at the margin; the layout needs the body deeper. "r x =\na\n
        // b" becomes "r x =\n  a\n    b\n" plus an empty line.
        if (!first) out += "  ";
        out += text.substr(pos, end - pos) + "\n";
        first = false;
        pos = end + 1;
    }
    return out + "\n";
}

std::string ascii_infs(const OpTable& tbl, const ModName& m, const Cat<RuleEntry>& rs) {
    std::string s;
    for (const auto& [n, e] : rs) s += ascii_inf(tbl, {n, m}, e.first) + "\n";
    return s;
}

std::string unparse_theory_ascii(const OpTable& tbl, const TypeText& type, const rulebase::Theory& thy) {
    const ModName& m = rulebase::thy_short_name(thy);
    std::vector<std::pair<std::string, std::pair<Term, std::optional<std::string>>>> fs;
    // The callback runs once per function; nullopt drops just that type line.
    for (const auto& [n, t] : rulebase::thy_select_cat<Term>(thy)) fs.push_back({n, {t, type(n)}});
    return "\n\n-- ! FUNS\n\n" + ascii_trms(tbl, m, fs) + "\n\n-- ! RULES\n\n" +
           ascii_infs(tbl, m, rulebase::thy_select_cat<RuleEntry>(thy));
}

std::string unparse_theory_ascii_(const OpTable& tbl, const rulebase::Theory& thy) {
    const ModName& m = rulebase::thy_short_name(thy);
    return "\n\n-- ! FUNS\n\n" + ascii_trms_(tbl, m, rulebase::thy_select_cat<Term>(thy)) + "\n\n-- ! RULES\n\n" +
           ascii_infs(tbl, m, rulebase::thy_select_cat<RuleEntry>(thy));
}

}  // namespace kovra::unparser
