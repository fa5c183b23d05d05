// Join points of the desugarer.
//
// Where a match falls through to later code, that code goes in every place where the match can
// fail. Repeated as it is, nested patterns that fail in many places would repeat it again inside
// the code they fall through to, and the Core (converted into a plain tree) would grow
// exponentially with the number of clauses. So fall-through code is bound once, by a let of an
// invented variable (a join point) around the code that uses it, and each place refers to the
// variable. Code that stays small is repeated, and code that ends up used in one place only goes
// there: ordinary definitions read as before.
#pragma once

#include <utility>
#include <vector>

#include "Haskell/DesugarScope.hpp"

namespace kovra::haskell::desugar {

// Fall-through code as the code that can fail uses it.
struct Join {
    CoreExpr use;    // what the failing places get: the code itself, or the join variable
    CoreExpr whole;  // the code as it came
    CoreVarP var;    // the join variable, or null
    CoreExpr code;   // the code without the join points it starts with
    std::vector<std::pair<CoreVarP, CoreExpr>> outer;  // those join points, outermost first
};

// Prepares the fall-through code `d` (null: none) for code that is compiled against `use`.
Join openJoin(Scope& scope, const CoreExpr& d);

// The code compiled against `j.use`, with the fall-through code put in its one place or bound
// around it.
CoreExpr closeJoin(const Join& j, CoreExpr body);

}  // namespace kovra::haskell::desugar
