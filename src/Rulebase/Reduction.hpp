// Side conditions against the clauses of all loaded theories: provability, candidate substitutions
// for the free variables of a rule's premises, and the reduction that drops proved conditions.
//
// Every search is bounded (PlLimits: depth, steps and work; find_substs also by a number of
// answers), so it ends promptly; a search stopped early returns what it found, and a condition not
// proved within the bounds stays a side condition.
//
// The variables of the term being transformed are constants for the prover: a proof never binds
// them. find_substs takes the premises in the form apply_rule_query gives (only the rule variables
// left unbound at level 0); reduce takes the stored side conditions, all of whose variables are
// held fixed, so a condition is dropped only when it is proved for every value of them.
#pragma once

#include <vector>

#include "Rulebase/Catbase.hpp"
#include "Rulebase/Prolog.hpp"

namespace kovra::rulebase {

struct ReductionLimits {
    PlLimits search;
    std::size_t maxAnswers = 100;  // find_substs
};

template <class F>
PlDatabase get_database(const Catbase<F>& cb) {
    std::vector<TClause> cs;
    for (const auto& kv : cb_get_all<TClause>(cb)) cs.push_back(kv.second);
    return cls2database(cs);
}

// On a database.
PlSearch prove(const PlDatabase& db, const std::vector<TFormula>& goals,
               const std::function<bool(const PlSubst&)>& onResult, const PlLimits& limits = {});
bool can_be_proved(const PlDatabase& db, const std::vector<TFormula>& goals, const PlLimits& limits = {});
std::vector<Answer> query(const PlDatabase& db, const std::vector<TFormula>& goals, const ReductionLimits& limits = {});
std::vector<Answer> find_substs(const PlDatabase& db, const std::vector<TClause>& conds, const ReductionLimits& limits = {});
std::vector<TClause> reduce1(const PlDatabase& db, const TClause& c, const PlLimits& limits = {});
std::vector<TClause> reduce(const PlDatabase& db, const std::vector<TClause>& conds, const PlLimits& limits = {});

// On a catalogue base: its clauses as the database.
template <class F>
PlSearch prove(const Catbase<F>& cb, const std::vector<TFormula>& goals,
               const std::function<bool(const PlSubst&)>& onResult, const PlLimits& limits = {}) {
    return prove(get_database(cb), goals, onResult, limits);
}
template <class F>
bool can_be_proved(const Catbase<F>& cb, const std::vector<TFormula>& goals, const PlLimits& limits = {}) {
    return can_be_proved(get_database(cb), goals, limits);
}
template <class F>
std::vector<Answer> query(const Catbase<F>& cb, const std::vector<TFormula>& goals, const ReductionLimits& limits = {}) {
    return query(get_database(cb), goals, limits);
}
template <class F>
std::vector<Answer> find_substs(const Catbase<F>& cb, const std::vector<TClause>& conds,
                                const ReductionLimits& limits = {}) {
    return find_substs(get_database(cb), conds, limits);
}
template <class F>
std::vector<TClause> reduce1(const Catbase<F>& cb, const TClause& c, const PlLimits& limits = {}) {
    return reduce1(get_database(cb), c, limits);
}
template <class F>
std::vector<TClause> reduce(const Catbase<F>& cb, const std::vector<TClause>& conds, const PlLimits& limits = {}) {
    return reduce(get_database(cb), conds, limits);
}

}  // namespace kovra::rulebase
