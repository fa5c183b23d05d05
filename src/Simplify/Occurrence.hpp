// A quick answer to "can the term x occur inside y?" for the context law, which replaces every
// occurrence of an operand inside its neighbour. Along a chain of &&, ||, =>> or |> the
// neighbour of every operand is the rest of the chain, so the law at each link of the chain
// would scan the rest again; here one scan of the chain answers for all its links.
#pragma once

#include "Term/Term.hpp"

namespace kovra::simplify {

// True only when no subterm of y, at any binder depth, is equal (termEq) to x, for an x without
// wildcards. False means "it may occur": scan y.
bool cannotOccur(const Term& x, const Term& y);

}  // namespace kovra::simplify
