// Case rules: case of case, cutting unreachable alternatives, propagating what a pattern reveals
// about the scrutinee, removing ignored tuple components, eliminating a case whose Boolean
// branches agree, resolving a single alternative, pulling a case out of an application or a
// lambda, and turning a case into a nondeterministic choice.
#pragma once

#include <vector>

#include "Simplify/Builders.hpp"

namespace kovra::simplify {

TermTac case_of_case(const Term& e);
TermTac case_cut(const Term& e);
TermTac case_of_pat(const Term& e);
TermTac case_reduce(const Term& e);
TermTac case_elim(const Term& e);
TermTac case_of_one(const Term& e);
TermTac case_distr(const Term& e);
TermTac flat_caseT(const Term& e);

// A tuple scrutinee with a component that every alternative ignores: the reduced scrutinee and
// patterns, or "no pattern reduce".
Error<std::pair<Term, std::vector<Term>>> pattern_reduce(const Term& x,
                                                         const std::pair<std::vector<Term>, std::vector<Term>>& psrs);

}  // namespace kovra::simplify
