// Lambda rules: beta and eta reduction, and the reshapings of lambda abstractions with patterns.
#pragma once

#include "Simplify/Builders.hpp"

namespace kovra::simplify {

TermTac beta_reduce(const Term& e);
TermTac eta_reduce(const Term& e);
TermTac lambda_of_one_case(const Term& e);
// Offered to the user: eta reduction, inverse eta reduction, a lambda turned into a case.
TermTac elimParam(const Term& e);
TermTac addParam(const Term& e);
TermTac lambda_to_case(const Term& e);
TermTac let_to_lambda(const Term& e);
// An applied lambda turned into a guarded value (used when flattening).
TermTac flat_lambdaT(const Term& e);

}  // namespace kovra::simplify
