/*
 * Puts the prover to use for class-style conditions: testing whether goals hold, listing answers,
 * finding bindings for open variables and dropping conditions that can be proved. Ordinary
 * formulas are first converted for the engine, and the kind of conversion decides which variables
 * a search may bind. Callbacks steer the searches by returning whether to go on, and the limits
 * passed in bound them.
 */
#include "Rulebase/Reduction.hpp"

namespace kovra::rulebase {

namespace {

// Drops a binding only if both variable and term repeat an earlier one. The first of each is kept,
// in order.
Answer withoutDuplicates(const Answer& a) {
    Answer r;
    for (const auto& p : a) {
        bool dup = false;
        for (const auto& q : r)
            if (q.first == p.first && termEqual(q.second, p.second)) dup = true;
        if (!dup) r.push_back(p);
    }
    return r;
}

std::vector<Answer> collect(const PlDatabase& db, const std::vector<PlFormula>& goals, const ReductionLimits& limits) {
    std::vector<Answer> r;
    // The callback stores an answer before it compares the count, so a limit of zero has to be
    // caught here.
    if (limits.maxAnswers == 0) return r;
    pl_query_engine(db, goals,
                    [&](const Answer& a) {
                        r.push_back(withoutDuplicates(a));
                        return r.size() < limits.maxAnswers;
                    },
                    limits.search);
    return r;
}

}  // namespace

PlSearch prove(const PlDatabase& db, const std::vector<TFormula>& goals,
               const std::function<bool(const PlSubst&)>& onResult, const PlLimits& limits) {
    return pl_prove(db, goals, onResult, limits);
}

bool can_be_proved(const PlDatabase& db, const std::vector<TFormula>& goals, const PlLimits& limits) {
    bool found = false;
    // The assignment yields true and its negation tells the engine to stop, so one proof is
    // enough.
    pl_prove(db, goals, [&](const PlSubst&) { return !(found = true); }, limits);
    return found;
}

std::vector<Answer> query(const PlDatabase& db, const std::vector<TFormula>& goals, const ReductionLimits& limits) {
    std::vector<PlFormula> pgs;
    for (const auto& g : goals) pgs.push_back(pl_frm2pl(g));
    return collect(db, pgs, limits);
}

std::vector<Answer> find_substs(const PlDatabase& db, const std::vector<TClause>& conds, const ReductionLimits& limits) {
    // Level 0: the rule variables left unbound; level 1 and above: the term's variables, one up.
    std::vector<PlFormula> goals;
    for (const auto& c : conds) {
        // Conditions with hypotheses take no part in the search.
        if (!c.hyps.empty()) continue;
        PlFormula g = pl_frm2pl_frozen(c.head, true, 1);
        // A goal without open variables has nothing to bind and is left out.
        if (!pl_frms_prolog_vars(std::vector<PlFormula>{g}).empty()) goals.push_back(std::move(g));
    }
    // One empty answer means nothing needed binding, whereas an empty vector means the search
    // found no answer.
    if (goals.empty()) return {Answer{}};
    return collect(db, goals, limits);
}

std::vector<TClause> reduce1(const PlDatabase& db, const TClause& c, const PlLimits& limits) {
    if (!c.hyps.empty()) return {c};
    // Level 0 is frozen too, so the proof cannot succeed by choosing values for the condition's
    // own variables.
    std::vector<PlFormula> goal{pl_frm2pl_frozen(c.head, false, 0)};
    bool proved = false;
    pl_prove_(db, pl_get_index(goal), goal, [&](int, const PlSubst&) { return !(proved = true); }, limits);
    if (proved) return {};
    // An unproved condition is kept, including when the search ended without finding a proof
    // within its limits.
    return {c};
}

// Each condition is tried against db alone, without help from the others, and the survivors keep
// their order.
std::vector<TClause> reduce(const PlDatabase& db, const std::vector<TClause>& conds, const PlLimits& limits) {
    std::vector<TClause> r;
    for (const auto& c : conds)
        for (auto& k : reduce1(db, c, limits)) r.push_back(std::move(k));
    return r;
}

}  // namespace kovra::rulebase
