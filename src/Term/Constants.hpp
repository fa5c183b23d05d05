// The built-in global names of the preludes, and the tuple constructors of any arity.
#pragma once

#include "Term/Term.hpp"

namespace kovra {

// Theory.Prelude: logic and rule constants.
const TermVar& tvthat();
const TermVar& tvforall();
const TermVar& tvexists();
const TermVar& tvsome();
const TermVar& tvnond();
const TermVar& tvimp();
const TermVar& tvguard();
const TermVar& tvcomm();
const TermVar& tvassoc();
const TermVar& tvdescend();
const TermVar& tvequiv();
const TermVar& tvrarrow();
const TermVar& tvlrarrow();
const TermVar& tvmodels();
const TermVar& tvvdash();

// Booleans, comparisons and arithmetic. The front end files every name of the compiler's own
// library under Prelude, so these live there too (otherwise they would never match a loaded term).
const TermVar& tvnot();
const TermVar& tvor();
const TermVar& tvand();
const TermVar& tvfalse();
const TermVar& tvtrue();
const TermVar& tvmoreeq();
const TermVar& tvlesseq();
const TermVar& tvmore();
const TermVar& tvless();
const TermVar& tvneq();
const TermVar& tveq();
const TermVar& tvmul();
const TermVar& tvsub();
const TermVar& tvadd();

// Prelude: pairs and lists.
const TermVar& tvtuple2();
const TermVar& tvnil();
const TermVar& tvcons();

// Placeholder head for terms built only to be taken apart again.
const TermVar& tvdummy();

// The tuple constructor of arity n: "(" n - 1 commas ")"; "()" for n <= 1.
TermVar tvtuple(int n);

}  // namespace kovra
