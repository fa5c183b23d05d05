// Laws of the Boolean and logical operators: negation, conjunction, disjunction,
// implication, guard, equality and nondeterministic choice, with the context law (inside the
// second operand the first may be replaced by a truth value) and distribution over the first
// operand.
#pragma once

#include "Simplify/Builders.hpp"

namespace kovra::simplify {

TermTac logicT(const Term& e);

TermTac logicNot(const Term& y);
TermTac logicAnd(const Term& x, const Term& y);
TermTac logicOr(const Term& x, const Term& y);
TermTac logicImp(const Term& x, const Term& y);
TermTac logicGuard(const Term& x, const Term& y);
TermTac logicEq(const Term& x, const Term& y);
TermTac logicNond(const Term& x, const Term& y);

// True when e can never be True.
bool notTrue(const Term& e);

}  // namespace kovra::simplify
