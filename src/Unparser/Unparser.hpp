// The ASCII theory text: functions as one equation each (with a type line where one is known),
// rules as equations of the rule name applied to the rule's free variables, and the two section
// markers. The text is Haskell source that the front end reads back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Rulebase/Catbase.hpp"
#include "Unparser/UnparseInf.hpp"

namespace kovra::unparser {

using NameMod = std::pair<std::string, ModName>;
// The type text of a function, when the caller has one.
using TypeText = std::function<std::optional<std::string>(const std::string&)>;

// One function: its type line (none without a type text), then its equation and an empty line.
std::string ascii_trm(const OpTable& tbl, const NameMod& name, const Term& t, const std::optional<std::string>& type);
// One function without type line.
std::string ascii_trm_(const OpTable& tbl, const NameMod& name, const Term& t);
std::string ascii_trms(const OpTable& tbl, const ModName& m,
                       const std::vector<std::pair<std::string, std::pair<Term, std::optional<std::string>>>>& fs);
std::string ascii_trms_(const OpTable& tbl, const ModName& m, const rulebase::Cat<Term>& fs);
// One rule: "name vars =", then the rule term two blanks in, then an empty line.
std::string ascii_inf(const OpTable& tbl, const NameMod& name, const rulebase::Rule& r);
std::string ascii_infs(const OpTable& tbl, const ModName& m, const rulebase::Cat<rulebase::RuleEntry>& rs);

// The whole theory with type lines, and without.
std::string unparse_theory_ascii(const OpTable& tbl, const TypeText& type, const rulebase::Theory& thy);
std::string unparse_theory_ascii_(const OpTable& tbl, const rulebase::Theory& thy);

}  // namespace kovra::unparser
