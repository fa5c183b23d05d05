// Rule chains that try at a node only the rules whose left side can match the node's shape.
//
// Every built-in rule looks at the root of its term and gives its input back, unchanged, unless
// the root has a particular shape: beta reduction needs an application headed by a lambda, a
// case or a let, the arithmetic rules an application of one of a few operators, and so on. The
// shape of a node is summed up in a few bits (`shapeOf`), each rule of a chain carries the bits
// of the shapes it may act on (`shapesOf`), and a rule whose bits miss the node's is skipped.
// A rule without known shapes is always tried.
#pragma once

#include <vector>

#include "Simplify/Simplify.hpp"

namespace kovra::simplify {

// Shape bits of a node.
namespace shape {
inline constexpr unsigned kInner = 1u << 0;        // any node that is no leaf
inline constexpr unsigned kLam = 1u << 1;
inline constexpr unsigned kLamOfCase = 1u << 2;    // \p -> case ...
inline constexpr unsigned kLamOfAppLam = 1u << 3;  // \p -> (\q -> c) a
inline constexpr unsigned kCase = 1u << 4;
inline constexpr unsigned kCaseOfLet = 1u << 5;    // case (let ...) of ...
inline constexpr unsigned kLet = 1u << 6;
inline constexpr unsigned kAppOfBinder = 1u << 7;  // an application spine headed by a lambda, case or let
inline constexpr unsigned kAppCaseArg = 1u << 8;   // an application spine with a case among its arguments
inline constexpr unsigned kAppLetArg = 1u << 9;    // ... with a let among its arguments
inline constexpr unsigned kNot = 1u << 10;         // not a
inline constexpr unsigned kBinder = 1u << 11;      // some, forall, that or exists applied to a term
inline constexpr unsigned kArith = 1u << 12;       // x op y, op one of + - * max min > < <= >= =>> &&
inline constexpr unsigned kLogic = 1u << 13;       // x op y, op one of && || |> =>> == |:|
inline constexpr unsigned kEquation = 1u << 14;    // x op y, op one of && |> =>>
inline constexpr unsigned kEval = 1u << 15;        // x == y, or any operator on two literals
inline constexpr unsigned kLeaf = 1u << 16;        // a variable, literal, wildcard or undefined
inline constexpr unsigned kAll = ~0u;
}  // namespace shape

// The shape bits of e's root; kLeaf alone for a leaf.
unsigned shapeOf(const Term& e);
// The shapes outside which the rule gives its input back unchanged; shape::kAll when unknown.
unsigned shapesOf(TermRule rule);

struct ShapedRule {
    TermRule rule;
    unsigned shapes;
};
std::vector<ShapedRule> shaped(const std::vector<TermRule>& rules);

// andRules over the rules, a rule tried only where the shape of its input allows it; a leaf is
// given back as it is, as no change. Otherwise the same result as andRules, except that a result
// equal to the input is the input itself.
TermTac andShapedRules(const std::vector<ShapedRule>& rules, const Term& e);

// orRules over the rules, a rule tried only where the shape of e allows it; a leaf is given back
// as it is, as no change. Otherwise the same result as orRules, except that a result equal to the
// input is the input itself.
TermTac orShapedRules(const std::vector<ShapedRule>& rules, const Term& e);

// andShapedRules over the twelve rules of simplify_and_distribute_t.
TermTac simplify_chain(const Term& e);
// orShapedRules over the twelve rules of simplify_and_distribute_t.
TermTac simplify_first(const Term& e);
// Whether one of the twelve rules may be tried at e; if not, simplify_chain and simplify_first
// give e back as it is, as no change.
bool simplify_may_act(const Term& e);

}  // namespace kovra::simplify
