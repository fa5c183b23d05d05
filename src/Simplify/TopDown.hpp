// The top-down strategy over a term rule, on terms alone: the engine of `simplify`.
//
// topDownTerm(k, t, e) gives what topDownT(k, unbounded, toTactic(t), (e, [])) gives, with the term
// in place of the pair (a rule on terms adds no side conditions, so every clause list stays empty).
// It does less work for the same result: one stack of frames, reused; the children's results
// kept only where they differ from the children; the rule not called where `mayAct` says it
// cannot act; and, at a node whose rule application gave the node back as it is and whose
// children did not change, no second application on leaving it (the rule is a function of the
// term: it would give the same again).
#pragma once

#include "Simplify/Tactic.hpp"

namespace kovra::simplify {

using TermRuleFn = TermTac (*)(const Term&);
// Whether the rule may act on a term; where it says no, the rule gives the term back as it is,
// as no change, and is not called.
using MayActFn = bool (*)(const Term&);

TermTac topDownTerm(int k, TermRuleFn t, const Term& e, MayActFn mayAct = nullptr);

}  // namespace kovra::simplify
