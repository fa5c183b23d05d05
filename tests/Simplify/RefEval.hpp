// A reference evaluator for closed terms, for tests: the meaning against which the simplifier's
// rewrites are checked.
//
// A term denotes the set of its possible values: `a |:| b` the union of both, `undefined` the
// empty set, `c |> v` the values of v where c can be True. Evaluation is lazy: an argument, a let
// binding or a constructor field is computed only where it is needed. Values are shown in a
// canonical text in which every constructor field is itself the set of its possible values, so
// `Just undefined` and `undefined` differ, and so do `(1 |:| 2, 3)` and `(1, 3) |:| (2, 3)`.
//
// Where the built-in rules and Haskell part ways, or choice and sharing could tell two readings
// apart, the evaluator gives no verdict instead of picking one:
// - a variable stands for one value: forcing a variable whose binding has no value or several
//   values gives no verdict (a pattern variable of a case shares what the scrutinee was forced
//   to, unless the scrutinee there had several values: then it is such a binding too);
// - `&&`, `||`, `=>>` with one side undefined and the other able to decide alone (False for `&&`,
//   True for `||`), and `==` on structures where a clash meets an undefined part;
// - ill-typed applications, unknown globals, quantifiers, a wildcard outside a pattern, and
//   terms that run out of fuel or nesting depth.
#pragma once

#include <set>
#include <string>

#include "Term/Term.hpp"

namespace kovra::simplify::test {

struct Meaning {
    bool known = false;
    std::string why;                // no verdict: the reason
    std::set<std::string> values;  // the possible values in canonical text
    std::string show() const;
    bool operator==(const Meaning& o) const { return known == o.known && values == o.values; }
};

struct EvalLimits {
    long fuel = 200000;  // evaluation steps
    int depth = 200;     // nesting of evaluations in progress
};

// The meaning of a closed term.
Meaning meaning(const Term& e, EvalLimits limits = {});

}  // namespace kovra::simplify::test
