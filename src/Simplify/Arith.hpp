// Algebraic laws of the built-in arithmetic and comparison operators: neutral and absorbing
// elements, undefined operands, negated and reflexive comparisons, and implications and
// conjunctions of comparisons.
#pragma once

#include "Simplify/Builders.hpp"

namespace kovra::simplify {

TermTac aritT(const Term& e);

// Rules on the two operands of +, -, *, =>>, &&; no change gives the rebuilt application.
TermTac aritAdd(const Term& a, const Term& b);
TermTac aritSub(const Term& a, const Term& b);
TermTac aritMul(const Term& a, const Term& b);
TermTac aritImp(const Term& a, const Term& b);
TermTac aritAnd(const Term& a, const Term& b);

}  // namespace kovra::simplify
