// Algebraic laws of the built-in arithmetic and comparison operators: neutral and absorbing
// elements, undefined operands, negated and reflexive comparisons, and implications and
// conjunctions of comparisons.
#pragma once

#include "Simplify/Builders.hpp"

namespace kovra::simplify {

// The laws below, then foldConstants.
TermTac aritT(const Term& e);
// The laws alone: the shapes of the operators and their operands, one law per rewrite.
TermTac aritLaws(const Term& e);

// Rules on the two operands of +, -, *, =>>, &&; no change gives the rebuilt application.
TermTac aritAdd(const Term& a, const Term& b);
TermTac aritSub(const Term& a, const Term& b);
TermTac aritMul(const Term& a, const Term& b);
TermTac aritImp(const Term& a, const Term& b);
TermTac aritAnd(const Term& a, const Term& b);

// A tree of +, -, *, max and min over integer literals evaluated to its literal in one rewrite,
// the literal that folding one operation per pass, innermost first, reaches. It counts one step
// per operation (so does the fold one at a time, except where a law such as 0 * x drops an
// operand that is still a tree). Any other term is no change, and so is a tree in which a
// product's left operand comes to -1: x + (-1) * y = x - y must see that product.
TermTac foldConstants(const Term& e);

}  // namespace kovra::simplify
