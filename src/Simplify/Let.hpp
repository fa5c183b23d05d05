// Let rules: dropping bindings the body does not need, simplifying constant, tuple and nested
// bindings, and lifting lets out of scrutinees and applications.
#pragma once

#include <vector>

#include "Simplify/Builders.hpp"

namespace kovra::simplify {

TermTac let_reduce(const Term& e);
TermTac let_const(const Term& e);
TermTac let_cons(const Term& e);
TermTac let_elim(const Term& e);
TermTac let_flatls(const Term& e);
TermTac let_flate(const Term& e);
TermTac let_distr(const Term& e);

// The equations that replace p = d: one per variable of p when p matches d, else p = d itself.
TermAlts split_let(const std::pair<Term, Term>& eq);

}  // namespace kovra::simplify
