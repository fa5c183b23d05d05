// Display variables: what the printer needs to know about a variable (operator fixity, home
// module, text to show), the operator table, and the conversion of terms into display form.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Term/Expr.hpp"
#include "Term/Modules.hpp"
#include "Term/Term.hpp"

namespace kovra {

enum class Association { NoAssoc = 0, RightAssoc = 1, LeftAssoc = 2 };
inline constexpr Association NoAssoc = Association::NoAssoc;
inline constexpr Association RightAssoc = Association::RightAssoc;
inline constexpr Association LeftAssoc = Association::LeftAssoc;

using OpInfo = std::pair<int, Association>;  // (precedence, associativity)
// Entries (module, [(operator name, information)]) as the front end collects them.
using OpTable = std::vector<std::pair<ModName, std::vector<std::pair<std::string, OpInfo>>>>;

struct PrettyVar {
    std::optional<OpInfo> opinfo;
    std::optional<ModName> home;
    std::string text;
    friend bool operator==(const PrettyVar&, const PrettyVar&) = default;
};

using PrettyExpr = Expr<PrettyVar>;

template <>
struct Expression<PrettyVar> {
    static bool isTuple(const PrettyExpr& e);
    static PrettyExpr mkTuple(const std::vector<PrettyExpr>& es);
    static std::string varname(const PrettyExpr& e);  // "PrettyVar varname: expr not a variable"
    static std::string raw(const PrettyVar& v, bool asField);
};

// The information of the one entry for (name, module); nothing when there is none or several.
std::optional<OpInfo> lookupOp(const OpTable& table, const std::pair<std::string, ModName>& op);

// The display variable of a term variable; operator information is looked up under the home module.
PrettyVar prettyVar(const OpTable& table, const TermVar& v);

// A term in display form. Other structures over term variables map their variables with prettyVar.
PrettyExpr term2pretty(const OpTable& table, const Term& e);

}  // namespace kovra
