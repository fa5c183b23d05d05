// Matching of a term against a pattern term, term unification and pattern unification, all
// yielding substitutions keyed by binder indices; and the case-pattern substitutions built on them.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Term/Subst.hpp"

namespace kovra {

// The state of a match: a stack of scopes, innermost last. The bottom scope holds the bindings of
// the pattern's free variables; each binder entered pushes a scope for its own variables.
struct MatchEnv {
    std::vector<Substitution> scopes;
};

// A match computation: fails with a message (the whole environment is then abandoned) or updates
// the environment.
using MatchComputation = std::function<Error<Unit>(MatchEnv&)>;

// match u p depth pat term: u enables term unification (the term's locals and wildcards are open),
// p pattern unification (anything not built from constructors and constants matches anything).
MatchComputation match(bool u, bool p, int depth, Term pat, Term term);

// Runs a match from a stack holding only the initial substitution; yields the bottom scope.
std::optional<Substitution> match2subst(const MatchComputation& c, const Substitution& init);

std::optional<Substitution> match_terms_ctx_(bool u, bool p, const Substitution& init, const Term& pat,
                                             const Term& term);
std::optional<Substitution> match_terms_ctx(const Substitution& init, const Term& pat, const Term& term);
std::optional<Substitution> match_terms(const Term& pat, const Term& term);
std::optional<Substitution> unifyTerms(const Term& pat, const Term& term);
std::optional<Substitution> unifyPatterns(const Term& pat, const Term& term);

// A comparison by constructors read left to right, as a case pattern is matched or a derived
// (==) compares, with EUndef standing for no value. Variables and terms not built from constructors
// stand for values not known yet (defined ones: x == x holds).
enum class MatchOutcome {
    Fails,      // a clash of two constructors or literals comes first: no match, or False
    Diverges,   // an undefined value is needed first: the match or comparison gives no value
    Undecided,  // either may happen, or neither is certain
    Unifies     // both sides may describe the same value; the unifier of unifyPatterns goes with it
};
struct PatternComparison {
    MatchOutcome outcome;
    Substitution unifier;  // only with Unifies
};
// A case pattern against the scrutinee as seen from inside the alternative: the pattern's own
// variables (level 0) take any value, undefined ones included.
PatternComparison matchCasePattern(const Term& scrut, const Term& pat);
// The two operands of (==): an undefined value anywhere the comparison looks is needed.
PatternComparison compareValues(const Term& x, const Term& y);
// Whether an undefined value stands at the root or among the arguments of constructors, where a
// match or a comparison by constructors can reach it.
bool hasUndefinedComponent(const Term& t);

// True when every pattern of ps (paired with qs, the shorter list decides) matches t and shares no
// free local with its partner term.
bool delPattern(const Term& t, const std::pair<std::vector<Term>, std::vector<Term>>& psqs);

// For a case term and a term x: the alternatives (numbered from 1) that can have produced x under
// first-match semantics, each with its instantiation.
std::vector<std::pair<Substitution, int>> calc_pattern(const Term& caseTerm, const Term& x);

}  // namespace kovra
