// Quantifier and description rules: forall, exists, some and that applied to a lambda.
#pragma once

#include "Simplify/Builders.hpp"

namespace kovra::simplify {

// some, forall, that, exists applied to one argument.
TermTac descrT(const Term& e);
// q e with q a quantifier term: drop or narrow the quantified pattern.
TermTac quantT(const Term& q, const Term& e);
TermTac someT(const Term& e);
TermTac thatT(const Term& e);
// \p -> l == r: the value of p that the equation determines.
TermTac solve_Pattern(const Term& e);

}  // namespace kovra::simplify
