/*
 * Each built-in is a function-local static, built on the first call to its accessor and returned
 * by reference, so later calls hand out the same object and static initialisers elsewhere can use
 * it in any order. The table pairs a source spelling with its home module, one row per accessor.
 * Tuple constructors have no fixed arity, so tvtuple computes the spelling and returns a new value
 * each time; tvtuple(2) gives "(,)" in the same module as tvtuple2.
 */
#include "Term/Constants.hpp"

namespace kovra {

// The text and home arguments are evaluated once, when v is initialised; C++ makes that step safe
// under concurrent first calls.
#define KOVRA_BUILTIN(fn, text, home) \
    const TermVar& fn() {                  \
        static const TermVar v = Global(text, home); \
        return v;                          \
    }

KOVRA_BUILTIN(tvthat, "that", modThyPrelude())
KOVRA_BUILTIN(tvforall, "forall", modThyPrelude())
KOVRA_BUILTIN(tvexists, "exists", modThyPrelude())
KOVRA_BUILTIN(tvsome, "some", modThyPrelude())
KOVRA_BUILTIN(tvnond, "|:|", modThyPrelude())
KOVRA_BUILTIN(tvimp, "=>>", modThyPrelude())
KOVRA_BUILTIN(tvguard, "|>", modThyPrelude())
KOVRA_BUILTIN(tvcomm, "commutative", modThyPrelude())
KOVRA_BUILTIN(tvassoc, "associative", modThyPrelude())
KOVRA_BUILTIN(tvdescend, "=>=", modThyPrelude())
KOVRA_BUILTIN(tvequiv, "===", modThyPrelude())
KOVRA_BUILTIN(tvrarrow, "==>", modThyPrelude())
KOVRA_BUILTIN(tvlrarrow, "<=>", modThyPrelude())
KOVRA_BUILTIN(tvmodels, "|=", modThyPrelude())
KOVRA_BUILTIN(tvvdash, "|-", modThyPrelude())
KOVRA_BUILTIN(tvnot, "not", modPrelude())
KOVRA_BUILTIN(tvor, "||", modPrelude())
KOVRA_BUILTIN(tvand, "&&", modPrelude())
KOVRA_BUILTIN(tvfalse, "False", modPrelude())
KOVRA_BUILTIN(tvtrue, "True", modPrelude())
KOVRA_BUILTIN(tvmoreeq, ">=", modPrelude())
KOVRA_BUILTIN(tvlesseq, "<=", modPrelude())
KOVRA_BUILTIN(tvmore, ">", modPrelude())
KOVRA_BUILTIN(tvless, "<", modPrelude())
KOVRA_BUILTIN(tvneq, "/=", modPrelude())
KOVRA_BUILTIN(tveq, "==", modPrelude())
KOVRA_BUILTIN(tvmul, "*", modPrelude())
KOVRA_BUILTIN(tvsub, "-", modPrelude())
KOVRA_BUILTIN(tvadd, "+", modPrelude())
KOVRA_BUILTIN(tvtuple2, "(,)", modPrelude())
KOVRA_BUILTIN(tvnil, "[]", modPrelude())
KOVRA_BUILTIN(tvcons, ":", modPrelude())
KOVRA_BUILTIN(tvdummy, "dummy", PlainMod("Modules for dummies"))

#undef KOVRA_BUILTIN

TermVar tvtuple(int n) { return Global("(" + std::string(n > 1 ? n - 1 : 0, ',') + ")", modPrelude()); }

}  // namespace kovra
