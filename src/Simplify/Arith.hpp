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
// counting one step per operation, the same result and count as one operation per pass (the
// innermost first) reaches where no law applies on the way. Any other term, and a tree in which
// a product's left operand comes to -1 (x + (-1) * y is a law of its own), is no change.
TermTac foldConstants(const Term& e);

}  // namespace kovra::simplify
