// Substitution of terms for free local variables, with a level map for the variables it does not
// bind, and the normalisation of a substitution computed for a term lifted under extra binders.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Term/Term.hpp"

namespace kovra {

// Association list from (level, position), relative to the root of the substituted term, to the
// replacement; the first entry with a key wins.
using Substitution = std::vector<std::pair<Bruijn, Term>>;

// What becomes of a free local that the substitution does not bind: its new relative level, or
// nothing to leave it alone and report it.
using LevelMap = std::function<std::optional<int>(int)>;

LevelMap keepLevels();  // every level stays; nothing is reported
LevelMap lowerByOne();  // l -> l - 1: one binder around the term is removed
LevelMap noLevels();    // always absent: unbound variables stay and are reported

using SubstState = std::pair<Substitution, LevelMap>;

struct SubstResult {
    Term term;
    bool changed = false;
    // Unbound free locals with levels relative to the root, in traversal order, repeats kept.
    std::vector<TermVar> marked;
};

// Substitution at depth d (binders passed since the root). Visits fields in source order: function
// before argument, a pattern before its right side, case alternatives and let equations in list
// order, let equations before the body. An unchanged term comes back as the very same node.
SubstResult subst(const SubstState& st, int d, const Term& e);
// One (pattern, right side) pair at depth d: the pattern first, then the right side.
struct SubstAltResult {
    std::pair<Term, Term> alt;
    bool changed = false;
    std::vector<TermVar> marked;
};
SubstAltResult subst_a(const SubstState& st, int d, const std::pair<Term, Term>& alt);

SubstResult run_subst(const SubstState& st, const Term& e);
SubstResult apply_subst(const Substitution& sigma, const Term& e);
Term unsafe_subst(const SubstState& st, const Term& e);

// Brings a substitution computed for a term shifted up by n levels back down. Fails with
// "local variable shifted" when a replacement still refers to one of the n levels.
Error<Substitution> normal_subst(int n, const Substitution& sigma);
template <class X>
Error<std::pair<Substitution, X>> normal_subst(int n, const std::pair<Substitution, X>& sx) {
    KTRY(Substitution s, normal_subst(n, sx.first));
    return std::pair<Substitution, X>(std::move(s), sx.second);
}

}  // namespace kovra
