// Context and assertion rules: an equation used to instantiate the term it guards or is conjoined
// with, regrouping of marked operands in a chain of one associative operator, and moving a guard
// (condition |> value) out of or into an application or a case.
#pragma once

#include "Simplify/Builders.hpp"
#include "Term/Variable.hpp"

namespace kovra::simplify {

// The substitution without the bindings whose variable occurs free in its own value.
Substitution occur_check(const Substitution& s);

// The unifier of an equation made usable on a term t that stands beside the equation: a binding
// of a variable to a smaller local variable is turned round (the variable is kept, as it occurs
// in t), and bindings that would replace a variable by itself are dropped, so that applying the
// result changes a term only where it really replaces something.
Substitution reorient(const Substitution& s, const Term& t);

// The unifier of x == y, occurs-checked and re-oriented against y; nothing when x and y do not
// unify.
std::optional<Substitution> equationSubst(const Term& x, const Term& y);

// (x == y) op r with op one of &&, |>, =>>: r instantiated by the equation; p && (x == y) puts the
// equation first; if x == y then r1 else r2 instantiates r1.
TermTac useEqT(const Term& e);

// Regroups the operands at the marked positions of a chain of one operator into one operand.
TermTac assoc_commT(const OpTable& table, bool comm, const std::vector<IntList>& marked, const Term& e);

// g (c |> x) (c |> y) to c |> g x y; a case whose alternatives all carry one guard to that guard
// in front of the case.
TermTac export_assertion(const Term& e);
// A case argument distributed over the application; c |> (x op y) to (c |> x) op (c |> y).
TermTac import_assertion(const Term& e);

}  // namespace kovra::simplify
