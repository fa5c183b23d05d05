// Operator constants and term builders shared by the built-in rules, the shape tests on
// applications of built-in operators, and the evaluation of operators on integer literals.
#pragma once

#include <gmpxx.h>

#include <optional>
#include <string>

#include "Simplify/Tactic.hpp"
#include "Term/Constants.hpp"
#include "Term/Match.hpp"

namespace kovra::simplify {

// Operator constants: EVar of the built-in variable, built once.
const Term& ttrue();
const Term& tfalse();
const Term& tand();
const Term& tor();
const Term& teq();
const Term& tless();
const Term& tmore();
const Term& tmoreeq();
const Term& tadd();
const Term& tsub();
const Term& tmul();
const Term& timp();
const Term& tguard();
const Term& tnond();
const Term& tsome();
const Term& tthat();
const Term& tforall();
const Term& texists();

// op a b, the operands used as given.
Term tAnd(Term a, Term b);
Term tOr(Term a, Term b);
Term tEq(Term a, Term b);
Term tLess(Term a, Term b);
Term tMore(Term a, Term b);
Term tMoreEq(Term a, Term b);
Term tAdd(Term a, Term b);
Term tSub(Term a, Term b);
Term tMul(Term a, Term b);
Term tImp(Term a, Term b);
Term tGuard(Term a, Term b);
Term tNond(Term a, Term b);
// The tuple constructor of arity n.
Term ttuple(int n);

// ---------------------------------------------------------------------------------------------
// Shapes

// EVar v with v equal to the given variable (name and home module for globals).
bool isVarOf(const Term& e, const TermVar& v);
inline bool isTrue(const Term& e) { return isVarOf(e, tvtrue()); }
inline bool isFalse(const Term& e) { return isVarOf(e, tvfalse()); }
// The integer literal n.
bool isNum(const Term& e, long n);

// A variable applied to two arguments: op x y.
struct BinApp {
    const TermVar& op;
    const Term& x;
    const Term& y;
};
std::optional<BinApp> binApp(const Term& e);
// op x y with op the given variable.
std::optional<BinApp> binAppOf(const Term& e, const TermVar& op);

// A term that may have no value, or several: undefined, a case, a let, an applied lambda, a
// guard, a choice, a description or a division, at the top or among the operands of constructors
// and built-in operators. Variables and calls of other functions stand for one value. The laws
// that take a term to stand for one value (x - x is 0, x == x is True, x replaced by a truth value
// inside its context) do not apply to the others.
bool mayLackValue(const Term& e);

// The matcher's comparisons (Term/Match.hpp), where a clash counts only when it comes before every
// part that may have no value: the matcher reads a part that is no constructor application as a
// value, so a clash after `case s of ...` or `c |> x` in a tuple would decide too early.
PatternComparison matchCase(const Term& scrut, const Term& pat);
PatternComparison compareOperands(const Term& x, const Term& y);

// Term equality for the algebraic laws: x on the left, and no wildcard outside patterns in
// either operand (a wildcard on the left would equal anything).
bool sameOperand(const Term& x, const Term& y);

// ---------------------------------------------------------------------------------------------
// Evaluation

// An operator of Prelude applied to two integer literals, or == on any terms.
TermTac evalT(const Term& e);
// The operator called `name` on n and m; e is the whole application (the no-change result).
TermTac evalBinOp(const Term& e, const std::string& name, const mpz_class& n, const mpz_class& m);

}  // namespace kovra::simplify
