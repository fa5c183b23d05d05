// The context of a position in a term (the binders on the way, the names visible there, the
// values of let-bound variables), lambda lifting of marked subterms, and let lifting, unfolding
// and folding built on the walk along a position.
//
// Positions are cut at their first 0 everywhere here: the term view reports positions such as
// [1,0,2] (a pattern chunk), which address the node reached before the 0.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Term/Subst.hpp"
#include "Term/Term.hpp"

namespace kovra {

// The position up to (not including) its first 0.
IntList cutAtZero(const IntList& p);

// ---------------------------------------------------------------------------------------------
// Walking along a position

// One node on the way to a position. `flag` is 1 when the step from this node to its child
// enters a binder: always for a lambda and a let, for a case when it goes into an alternative.
struct PathStep {
    Term sub;
    int flag;
};

// The walk from the root to a position: steps[i] is the node reached after path[0..i); the last
// step is the node at the position, with flag 0. The remaining path of step i is path[i..].
struct PathWalk {
    IntList path;  // the position, cut at its first 0
    std::vector<PathStep> steps;

    std::size_t last() const { return steps.size() - 1; }
    IntList rest(std::size_t i) const;    // remaining path from step i
    IntList prefix(std::size_t i) const;  // position of step i
};

PathWalk dwterms(const Term& t, const IntList& p);

// Number of binders entered from the root to the position.
int abstractions(const Term& t, const IntList& p);

// Steps are searched innermost first starting at index `from` (inclusive): the index of the
// n-th step with flag 1; the steps that follow it are those below that index. Nothing when fewer
// than n such steps exist. n = 0 is an internal error.
std::optional<std::size_t> abstrUp(int n, const PathWalk& w, std::size_t from);

// From step x upward through non-binder steps: the highest node so reached, and the index of
// the binder step where the climb stopped (nothing when it reached the root).
std::pair<std::size_t, std::optional<std::size_t>> abstrLift(std::size_t x, const PathWalk& w);

// ---------------------------------------------------------------------------------------------
// Definitions in scope and expression validation

// (display name, index under which a reference must be written at the position)
using NameContext = std::vector<std::pair<std::string, Bruijn>>;
// (let-bound variable, its defining expression relative to the let's own binder level)
using LetDefs = std::vector<std::pair<TermVar, Term>>;

// The names visible at p in t; the level-0 free locals of e count as bound just outside t.
NameContext abstractInCtxGetDefs(const Term& e, const Term& t, const IntList& p);
// Resolves the derivation-module names of e against the context; "Undefined variable <name>".
Error<Term> abstractInCtx(const NameContext& ctx, const Term& e);
LetDefs get_let_defs(const Term& e);

// ---------------------------------------------------------------------------------------------
// Lambda lifting of marked subterms (the term passed in is the scope lifted by one level)

bool terms_equal(const Term& t, const std::vector<IntList>& ps);
std::vector<std::vector<IntList>> group_eq_terms(const Term& t, const std::vector<IntList>& ps);
// (new term, lifted definition)
std::pair<Term, Term> abstract_term(const Term& t, const IntList& p, const TermVar& v);
std::pair<Term, Term> abstract_eqTerms(const Term& t, const std::vector<IntList>& ps, const TermVar& v);
// (new term, one lifted definition per group); fails with "overlapping marks" when one mark
// equals or lies inside another.
Error<std::pair<Term, std::vector<Term>>> abstract_terms(const Term& t, const std::vector<std::vector<IntList>>& groups,
                                                         const std::vector<TermVar>& names);

// ---------------------------------------------------------------------------------------------
// Let lifting, unfolding and folding

// The let at p moved outward, and the position in t whose subterm it replaces.
std::pair<Term, IntList> liftLet(const Term& t, const IntList& p, int k);

// The definition of the let-bound variable v occurring at p, valid at p.
Error<Term> look_for_def(const TermVar& v, const Term& t, const IntList& p);

// (display name of the let-bound function, folded term)
using LocalFoldCandidate = std::pair<std::string, Term>;
std::vector<LocalFoldCandidate> search_matching_funs(const Term& t, const IntList& p, const Term& s);
// j: lambdas kept; (lvl, v, d): the level of v's let group seen from the position, the let-bound
// variable and its definition relative to the group.
std::optional<LocalFoldCandidate> match_fun(int j, const Term& s, int lvl, const TermVar& v, const Term& d);

// The definition with every wildcard in the patterns of its first n lambdas replaced by a new
// variable of that pattern, named "_1", "_2", ... in order: a folded call then names the
// parameter (left unbound) instead of carrying a wildcard into an expression. Without wildcards
// the very same term.
Term name_wildcards(const Term& d, int n = std::numeric_limits<int>::max());

// A fold with a global definition: the folded term and the variables it leaves unbound (the
// definition's parameters that the matched subterm does not determine, a wildcard parameter
// always); `call` is the function applied to its parameters and `match` the substitution that
// turns it into `term`, so that terms for the unbound variables can be given later.
struct FoldResult {
    Term term;
    std::vector<TermVar> unbound;
    Term call;
    Substitution match;
};
std::optional<FoldResult> try_fold(const std::pair<std::string, ModName>& key, const Term& d, const Term& s);

}  // namespace kovra
