// Fixity resolution of operator chains (the algorithm of the Haskell 2010 Report, section 10.6),
// done with an operator stack so that chains of any length need no recursion.
//
// A chain is the source's sequence of operands, infix operators and prefix negations. Resolution
// gives the chain in postfix order: operands in their order, each operator after its two operands,
// each negation after its operand. Negation has the fixity infixl 6 and may not follow an operator
// of precedence 6 or higher (`a * -b` and `a + -b` are errors, `a == -b` is fine). Two operators of
// the same precedence mix only when both are left- or both are right-associative.
#pragma once

#include <string>
#include <vector>

#include "Haskell/Rename.hpp"

namespace kovra::haskell {

// One item of a chain as the resolution sees it. For operators: the fixity, and the name as
// written and the position for diagnostics.
struct ChainToken {
    enum class Kind { Operand, Operator, Negate };
    Kind kind = Kind::Operand;
    Fixity fixity;
    std::string op;  // the operator as written: "+", "`div`"
    Pos pos;
};

// The postfix order of the chain, as indices into `chain`; or the diagnostic
//   "precedence parsing error\n    cannot mix `+' [infixl 6] and `==' [infix 4] in the same infix
//   expression" (at the second operator, in `file`).
// The chain must be well formed: operands and operators alternate, starting and ending with an
// operand; negations stand where an operand may start.
Error<std::vector<std::size_t>> resolveChainOrder(const std::vector<ChainToken>& chain,
                                                  const std::string& file);

// The text of a fixity as diagnostics show it: "infixl 6", "infixr 5", "infix 4".
std::string showFixity(const Fixity& f);

// The items of a chain in the given order.
template <class T>
std::vector<ChainItem<T>> reorderChain(const std::vector<ChainItem<T>>& items,
                                       const std::vector<std::size_t>& order) {
    std::vector<ChainItem<T>> r;
    r.reserve(order.size());
    for (std::size_t i : order) r.push_back(items[i]);
    return r;
}

}  // namespace kovra::haskell
