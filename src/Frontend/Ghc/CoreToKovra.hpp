// Conversion of the compiler's Core into terms, and of rule and clause definitions into rule-base
// values.
//
// Everything that exists only for the compiler vanishes: types and type lambdas, class-dictionary
// arguments, boxing wrappers, casts, ticks, calls of the pattern-match failure routine and the
// bindings of failure join points. Literals wrapped in fromInteger / fromRational fold back into
// constants, and bound variables become two-dimensional de Bruijn variables (level 0 = the
// innermost enclosing binder).
//
// The tests for dictionaries, wrappers and join points ("$", "#", "smallInteger", "fail_") look
// only at variables the compiler invented, so user names such as ($), ($$) or (+#) are kept. The
// conversion runs on an explicit stack: Core as deep as a long list converts without recursion.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Frontend/PRules.hpp"
#include "Haskell/Core.hpp"
#include "Lib/Prelude.hpp"
#include "Term/Modules.hpp"
#include "Term/Term.hpp"

namespace kovra::frontend {

namespace hs = kovra::haskell;

// One top-level binder that converts: its name without qualifier, its term, its type (null when
// the compiler recorded none).
struct CatalogEntry {
    std::string name;
    Term term;
    hs::SchemeP type;
};

// The 31 operator names of the Haskell 98 Prelude's fixity declarations, in declaration order.
const std::vector<std::string>& preludeOperatorNames();
bool isPreludeOperatorName(const std::string& n);

// (qualifier, name) of a variable: the module and the occurrence name it carries.
std::pair<std::string, std::string> splitQualifiedName(const hs::CoreVar& v);
// "GHC..." is the compiler's own library, filed under Prelude; every other qualifier is itself.
ModName moduleForQualifier(const std::string& q);
bool isUserVar(const hs::CoreVar& v);
bool isWrapperVar(const hs::CoreVar& v);
bool isLiteralConversion(const Term& t);

// A literal as a constant, a string literal as a list of characters; MachNullAddr and MachLabel
// fail with "convertLiteral: unsupported literal: " and the literal.
Error<Term> convertLiteral(const hs::CoreLit& l);

// The term of an expression converted with an empty scope; nothing when it exists only for the
// compiler. Fails only for an unsupported literal.
Error<std::optional<Term>> coreToKovra(const ModName& current, const hs::CoreExpr& e);

// The entries of a top-level binding group, in binder order: binders of other modules (for a
// PlainMod current module) and binders whose right side yields no term give none.
Error<std::vector<CatalogEntry>> bindToCatalogEntry(const ModName& current, const hs::CoreBind& b);

// The body under the leading lambdas, their variables turned into the rule variables
// Local (0, i), numbered from the outermost lambda.
Term termToInf(const Term& t);
Error<std::pair<TermVar, Rule>> termToRule(const std::pair<TermVar, Term>& def);
Error<TClause> termToClause(const std::pair<TermVar, Term>& def);

}  // namespace kovra::frontend
