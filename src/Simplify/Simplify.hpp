// The built-in simplification rules, one file per family: term builders and constant evaluation,
// arithmetic, logic, lambdas, quantifiers, context and assertions, cases and lets. Every rule is
// a term tactic that looks at the root of its term only; traversal belongs to the strategies.
//
// Here they are assembled into the fixed rule sets and named simplifications: the automatic
// simplification after every derivation step, the tactics offered by name, and the application
// of a catalogue of rules with side-condition reduction. List orders and limits are part of the
// behaviour: the first rule that changes a term wins in every alternative chain, and every rule
// sees its predecessor's result in every sequence. The limits are those of `simplifyLimits`.
#pragma once

#include <vector>

#include "Rulebase/Catbase.hpp"
#include "Rulebase/Reduction.hpp"
#include "Simplify/Arith.hpp"
#include "Simplify/Builders.hpp"
#include "Simplify/Case.hpp"
#include "Simplify/Context.hpp"
#include "Simplify/Lambda.hpp"
#include "Simplify/Let.hpp"
#include "Simplify/Logic.hpp"
#include "Simplify/Quantifier.hpp"
#include "Simplify/Tactic.hpp"

namespace kovra::simplify {

// A term rule: looks at the root of its term only.
using TermRule = TermTac (*)(const Term&);

// ---------------------------------------------------------------------------------------------
// Rule chains on terms (the pair forms below lift these, keeping the clauses)

// case_of_case, case_cut, case_of_pat, case_reduce, case_elim, case_of_one in sequence.
TermTac case_simpl_t(const Term& e);
// let_reduce, let_const, let_cons, let_elim in sequence.
TermTac let_simpl_t(const Term& e);
// let_flatls, let_flate, let_to_lambda in sequence.
TermTac let_in_let_t(const Term& e);

// The ten default rules: beta_reduce, eta_reduce, case_simpl, lambda_of_one_case, evalT, aritT,
// let_simpl, useEqT, logicT, descrT.
const std::vector<TermRule>& simplify_rules_t();
// case_distr, let_distr.
const std::vector<TermRule>& distribute_rules_t();
// flat_caseT, flat_lambdaT.
const std::vector<TermRule>& flat_rules_t();
// The default rules followed by the distribution rules (twelve).
const std::vector<TermRule>& simplify_and_distribute_t();

// The first rule of the list that changes e; when none does, the last rule's result (the input
// for an empty list).
TermTac orRules(const std::vector<TermRule>& rules, const Term& e);
// Every rule of the list in turn, each on its predecessor's result.
TermTac andRules(const std::vector<TermRule>& rules, const Term& e);

// ---------------------------------------------------------------------------------------------
// Pair tactics

PairTac case_simpl(const TPair& p);
PairTac let_simpl(const TPair& p);
PairTac let_in_let(const TPair& p);
// The lists above, each rule lifted.
const std::vector<PairTactic>& simplify_rules();
const std::vector<PairTactic>& distribute_rules();
const std::vector<PairTactic>& flat_rules();

PairTac flat_step(const TPair& p);      // flat_caseT, then flat_lambdaT
PairTac distr_step(const TPair& p);     // case_distr, then let_distr
PairTac simplify_step(const TPair& p);  // the first of the twelve rules that changes the term

// At most 1000 passes of outermost (unbounded) simplify_step; a term that still changes in the
// 1000th pass gives no change. A pass skips the subterms that gave no change earlier in the same
// run (rules are pure functions of their subterm, so this changes no result) unless the record is
// switched off.
PairTac system_simplification(const TPair& p);
PairTac system_simplification(const TPair& p, bool noChangeMemo);
// The switch for the record of unchanged subterms (on by default).
bool& systemSimplificationMemo();

// topDownT 40 (unbounded) over the twelve rules in sequence.
PairTac simplify(const TPair& p);
// flat_step, then simplify.
PairTac flat(const TPair& p);
// At most 1000 passes of outermost2 (unbounded) simplify_step flat_step.
PairTac simplify_and_flat(const TPair& p);
// One post-order pass of case_simpl and case_distr.
PairTac case_many_simpl(const TPair& p);
// 2 * x, x the innermost bound variable at position 0, rewritten to x + x, bottom-up.
PairTac strategy2(const TPair& p);
// useEqT with a replacement pass: (x == y) op r with every subterm of r equal to x replaced by y.
PairTac useEqT_(const TPair& p);

// The rules tried in order; a rule applies when its instantiated premises reduce to nothing
// against the clauses of db.
PairTac rules2tactic(const rulebase::PlDatabase& db, const std::vector<Inference>& rules, const TPair& p);
template <class F>
PairTactic rules2tactic(const rulebase::Catbase<F>& cb, std::vector<Inference> rules) {
    return [db = rulebase::get_database(cb), rules = std::move(rules)](const TPair& p) {
        return rules2tactic(db, rules, p);
    };
}
// The catalogue application: repeatT 10 (topDownT 40 100 (rules2tactic cb rules)).
PairTac apply_catalog(const PairTactic& rulesTactic, const TPair& p);

}  // namespace kovra::simplify
