// The core actions of a running derivation.
//
// Bookkeeping: starting a derivation, recording a transformation as a new step (or merging a
// follow-up change into the newest step), protocol texts, queries, moves through the history,
// zoom, type checks of replacements through the front end, and closing the derivation.
//
// Rules and tactics: whether a rule applies at the marked subterm, the search of all loaded
// theories, candidate substitutions for a rule's premises from the prover, applying a rule, a
// replacement or a tactic at a position as a new step, the automatic simplification merged into
// the newest step, and the associativity/commutativity check of Assoc/Comm.
//
// Structural transformations: fold candidates (theory definitions, case alternatives, let-bound
// functions), unfold, new definitions in the system theory, let and lambda abstraction of marked
// subterms, and case introduction.
//
// Every c_ operation builds a core action (see Core/Core.hpp): run it with `core(cell, ...)`, or
// inside another core action on the same state. Actions that talk to the front end keep a
// reference to it.
//
// Positions are absolute (from the root of the current term). Every position that enters here is
// cut at its first 0 (a 0 designates the node reached) and must address a node of the current
// term, otherwise the action fails with "marked position not in term".
#pragma once

#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Core/Core.hpp"
#include "Gui/Gui.hpp"
#include "Lib/Debug.hpp"
#include "Rulebase/Derivation.hpp"
#include "Rulebase/Inference.hpp"
#include "Rulebase/Prolog.hpp"
#include "Rulebase/Reduction.hpp"
#include "Simplify/Case.hpp"
#include "Simplify/Context.hpp"
#include "Simplify/Simplify.hpp"
#include "Simplify/Strategy.hpp"
#include "Simplify/Tactic.hpp"
#include "Term/Abstract.hpp"
#include "Term/Constants.hpp"
#include "Term/Lexical.hpp"
#include "Term/Match.hpp"
#include "Term/Rename.hpp"
#include "Term/Subst.hpp"
#include "Unparser/UnparseInf.hpp"

namespace kovra::core {

using rulebase::Answer;
using simplify::PairTactic;
using simplify::StepResult;
using simplify::TPair;
using Conditions = std::vector<TClause>;

// Direction (Gui/Gui.hpp): Forward applies a rule with its sides as stored, Backward the
// reversed rule.

// ---------------------------------------------------------------------------------------------
// Plain helpers

// The subterm at the position (cut at its first 0); "marked position not in term" when the
// position does not address a node of the term.
Error<Term> subterm_at(const Term& t, const TermPos& pos);
// The position cut at its first 0, when it addresses a node of the term.
Error<TermPos> checked_position(const Term& t, const TermPos& pos);
// A position in list notation: [1,2], [].
std::string showPosition(const TermPos& p);
// The derivation record in the textual form of the debug trace.
std::string rawDerivHistory(const DerivHistory& h);

// The term with each free local replaced by EUndef (levels counted from its root).
Term close_with_undef(const Term& r);
// EUndef for each variable, by its (level, position) index.
Substitution undef_subst(const std::vector<TermVar>& vs);
// The i-th variable bound to the i-th term, followed by the prover's answer.
Substitution bind_user_terms(const std::vector<TermVar>& vs, const std::vector<Term>& terms, const Answer& answer);

// The label of a found rule in the choice list: theory, "." and rule name.
struct FoundRule {
    ModName thy;
    std::string name;
    Rule rule;
};
std::string rule_label(const FoundRule& r);

// ---------------------------------------------------------------------------------------------
// Type checks (plain functions over the front-end data; the core actions follow below)

// The replacement r has the type that the subterm at pos has in t: r is closed with EUndef for
// its free locals, qualified and type-checked as a whole; the front end's messages pass through.
template <class D, class T>
Error<Unit> typecheck_apply(const Frontend<D, T>& fe, const D& data, const Term& t, const TermPos& pos, const Term& r) {
    KTRY(TermPos p, checked_position(t, pos));
    KTRY(T ty, fe.fe_typecheckSubTerm(data, t, p));
    Term q = fe.fe_qualifyTerm(data, close_with_undef(r));
    KTRY(T ty2, fe.fe_typecheckSubTerm(data, q, TermPos{}));
    return fe.fe_typesMatch(data, ty, ty2);
}

// The running derivation, read in place (queries need not copy the history).
template <class S>
Error<const DerivHistory*> running_derivation(const S& s) {
    if (auto* d = std::get_if<Deriv>(&s.activity)) return &d->history;
    return Fail("Internal error: not in deriv mode");
}

// ---------------------------------------------------------------------------------------------
// Start, steps and protocol

// Enters derivation mode on the term; the result is the subterm below its leading lambdas.
inline auto c_start_derivation(Term t) {
    return [t = std::move(t)](auto& s) -> Error<Term> {
        TermPos p = pos_without_outer_lam(t);
        KTRY_(c_set_derivation_mode(rulebase::start_derivation(t, p), p)(s));
        return subterm_at(t, p);
    };
}

// Records the new whole term (qualified by the front end) at the position with the relation:
// as a new step (push) or merged into the current step. The result is the extra number.
template <class D, class T>
auto c_next_step(const Frontend<D, T>& fe, bool push, TermPos pos, TermVar rel, StepResult r) {
    return [&fe, push, pos = cutAtZero(pos), rel = std::move(rel), r = std::move(r)](CoreState<D>& s) -> Error<int> {
        const Conditions& conds = std::get<1>(r);
        Term qt = fe.fe_qualifyTerm(s.catbase.frontend_data, std::get<0>(r));
        KTRY_(c_deriv_step([&](const DerivHistory& h) -> Error<DerivHistory> {
            // Only the start step has no relation; a merge into it would turn it into a step,
            // so a new step is pushed instead.
            if (push || h.past.empty() || !h.past.back().relation)
                return rulebase::d_push_step(h, qt, pos, conds, rel);
            return rulebase::d_merge_step(h, qt, pos, conds, rel);
        })(s));
        return std::get<2>(r);
    };
}

inline auto c_add_to_protocol(std::string text) {
    return [text = std::move(text)](auto& s) -> Error<Unit> {
        return c_deriv_step([&](const DerivHistory& h) { return rulebase::d_add_to_protocol(text, h); })(s);
    };
}

// The plain-text protocol of the steps up to the current one.
template <class D, class T>
auto c_protocol(const Frontend<D, T>& fe) {
    return [&fe](CoreState<D>& s) -> Error<std::string> {
        KTRY(const DerivHistory* h, running_derivation(s));
        KTRY(OpTable precs, c_get_precs(fe)(s));
        return rulebase::d_protocol(unparser::GenericLayoutPrinter{}, precs, *h);
    };
}

// ---------------------------------------------------------------------------------------------
// Queries

inline auto c_actual_term() {
    return [](auto& s) -> Error<Term> {
        KTRY(const DerivHistory* h, running_derivation(s));
        return rulebase::actual_term(*h);
    };
}
inline auto c_actual_focus() {
    return [](auto& s) -> Error<TermPos> {
        KTRY(const DerivHistory* h, running_derivation(s));
        return rulebase::actual_focus(*h);
    };
}
// What the term view shows: the subterm of the current term at the focus.
inline auto c_get_zoomed_term() {
    return [](auto& s) -> Error<Term> {
        KTRY(const DerivHistory* h, running_derivation(s));
        return subterm_at(rulebase::actual_term(*h), rulebase::actual_focus(*h));
    };
}
inline auto c_get_marked_term(TermPos pos) {
    return [pos = std::move(pos)](auto& s) -> Error<Term> {
        KTRY(Term t, c_actual_term()(s));
        return subterm_at(t, pos);
    };
}
inline auto c_start_term() {
    return [](auto& s) -> Error<Term> {
        KTRY(const DerivHistory* h, running_derivation(s));
        return rulebase::start_term(*h);
    };
}
inline auto c_deriv_depth() {
    return [](auto& s) -> Error<int> {
        KTRY(const DerivHistory* h, running_derivation(s));
        return rulebase::deriv_depth(*h);
    };
}
inline auto c_deriv_index() {
    return [](auto& s) -> Error<int> {
        KTRY(const DerivHistory* h, running_derivation(s));
        return rulebase::deriv_index(*h);
    };
}
inline auto c_deriv_info() {
    return [](auto& s) -> Error<std::vector<std::string>> {
        KTRY(const DerivHistory* h, running_derivation(s));
        return rulebase::deriv_info(*h);
    };
}
// The first variable of the start term without qualifier; "noname" when it has none.
std::string derivation_name(const Term& start);
inline auto c_derivation_name() {
    return [](auto& s) -> Error<std::string> {
        KTRY(Term t, c_start_term()(s));
        return derivation_name(t);
    };
}
// The derived rule; the derivation record goes to the debug trace first.
template <class D, class T>
auto c_make_rule(const Frontend<D, T>& fe) {
    return [&fe](CoreState<D>& s) -> Error<Rule> {
        KTRY(const DerivHistory* h, running_derivation(s));
        if (debugtrace::traceSettings().enabled) debugtrace::traceText(rawDerivHistory(*h) + "\n");
        KTRY(OpTable precs, c_get_precs(fe)(s));
        return rulebase::d_make_rule(unparser::GenericLayoutPrinter{}, precs, *h);
    };
}

// ---------------------------------------------------------------------------------------------
// Navigation and zoom

inline auto c_forward() { return c_deriv_step([](const DerivHistory& h) { return rulebase::d_forward(h); }); }
inline auto c_backward() { return c_deriv_step([](const DerivHistory& h) { return rulebase::d_backward(h); }); }
inline auto c_top() { return c_deriv_step([](const DerivHistory& h) { return rulebase::d_top(h); }); }
inline auto c_bottom() { return c_deriv_step([](const DerivHistory& h) { return rulebase::d_bottom(h); }); }
inline auto c_goto(int n) {
    return c_deriv_step([n](const DerivHistory& h) { return rulebase::d_goto(n, h); });
}
// The current step's focus becomes the position (which must address a node of the term).
inline auto c_zoom(TermPos pos) {
    return [pos = std::move(pos)](auto& s) -> Error<Unit> {
        KTRY(Term t, c_actual_term()(s));
        KTRY(TermPos p, checked_position(t, pos));
        return c_deriv_step([&](const DerivHistory& h) { return rulebase::d_zoom(p, h); })(s);
    };
}
inline auto c_unzoom(TermPos top) {
    return c_deriv_step([top = std::move(top)](const DerivHistory& h) { return rulebase::d_unzoom(top, h); });
}

// ---------------------------------------------------------------------------------------------
// Type checks

// The front end's answer, not raised: the type of the subterm at the position, in its context.
template <class D, class T>
auto c_typecheck_subTerm(const Frontend<D, T>& fe, Term t, TermPos pos) {
    return [&fe, t = std::move(t), pos = std::move(pos)](CoreState<D>& s) -> Error<Error<T>> {
        auto p = checked_position(t, pos);
        if (p.isFail()) return Ok(Error<T>(Fail(p.message())));
        return Ok(fe.fe_typecheckSubTerm(s.catbase.frontend_data, t, p.value()));
    };
}
template <class D, class T>
auto c_typecheck_term(const Frontend<D, T>& fe, Term t) {
    return c_typecheck_subTerm(fe, std::move(t), TermPos{});
}
template <class D, class T>
auto c_type_match(const Frontend<D, T>& fe, T t1, T t2) {
    return [&fe, t1 = std::move(t1), t2 = std::move(t2)](CoreState<D>& s) -> Error<Unit> {
        return fe.fe_typesMatch(s.catbase.frontend_data, t1, t2);
    };
}
template <class D, class T>
auto c_typecheck_apply(const Frontend<D, T>& fe, Term t, TermPos pos, Term r) {
    return [&fe, t = std::move(t), pos = std::move(pos), r = std::move(r)](CoreState<D>& s) -> Error<Unit> {
        return typecheck_apply(fe, s.catbase.frontend_data, t, pos, r);
    };
}
template <class D, class T>
auto c_ask_same_type(const Frontend<D, T>& fe, Term t, TermPos pos, Term r) {
    return [&fe, t = std::move(t), pos = std::move(pos), r = std::move(r)](CoreState<D>& s) -> Error<bool> {
        return typecheck_apply(fe, s.catbase.frontend_data, t, pos, r).isOk();
    };
}

// The case over the marked subterm x (shifted out of the binders between scope and mark) with
// one alternative per constructor: pattern "c a b ..", right side the scope's subterm shifted by
// one level. "local variable shifted" when x uses a variable bound in between.
Error<Term> case_intro_term(const Term& t, const TermPos& scope, const TermPos& pos,
                            const frontend::ConstructorList& cons);

// The case term of a case introduction, as an answer (not raised). Writes the scope and the
// marked position to standard output first.
template <class D, class T>
auto c_typecheck_caseIntro(const Frontend<D, T>& fe, Term t, TermPos scope, TermPos pos) {
    return [&fe, t = std::move(t), scope = std::move(scope), pos = std::move(pos)](CoreState<D>& s)
               -> Error<Error<Term>> {
        std::cout << "c_typecheck_caseIntro: \n" << showPosition(scope) << "\n" << showPosition(pos) << std::endl;
        auto answer = [&]() -> Error<Term> {
            KTRY(TermPos sc, checked_position(t, scope));
            KTRY(TermPos p, checked_position(t, pos));
            KTRY(T ty, fe.fe_typecheckSubTerm(s.catbase.frontend_data, t, p));
            auto cons = fe.fe_dataConsForType(ty);
            if (!cons || cons->empty()) return Fail("case intro failed");
            return case_intro_term(t, sc, p, *cons);
        };
        return Ok(answer());
    };
}

// ---------------------------------------------------------------------------------------------
// Closing

template <class D, class T>
auto c_stop_derivation(const Frontend<D, T>& /*fe*/) {
    return [](CoreState<D>& s) -> Error<Unit> {
        KTRY_(c_deriv_step([](const DerivHistory& h) { return Ok(rulebase::stop_derivation(h)); })(s));
        return c_set_neutral_mode()(s);
    };
}

// ---------------------------------------------------------------------------------------------
// Rule application

// Nothing when the rule's free variables cannot be computed (no rule); else the new term of the
// rule applied with every free variable bound to EUndef (its failure raised).
Error<std::optional<Term>> try_apply(const Rule& r, const Term& t);
// Nothing when the rule cannot be reversed; else try_apply of the reversed rule.
Error<std::optional<Term>> try_reverse_apply(const Rule& r, const Term& t);

inline auto c_try_apply(Rule r, Term t) {
    return [r = std::move(r), t = std::move(t)](auto&) { return try_apply(r, t); };
}
inline auto c_try_reverse_apply(Rule r, Term t) {
    return [r = std::move(r), t = std::move(t)](auto&) { return try_reverse_apply(r, t); };
}

// Whether the rule applies to the marked subterm sub at pos in t in the direction, and the
// marked subterm type-checks in place.
template <class D, class T>
Error<Unit> check_rule_applies(const Frontend<D, T>& fe, const D& data, Direction dir, const Rule& r, const Term& t,
                               const TermPos& pos, const Term& sub) {
    KTRY(auto applied, dir == Direction::Forward ? try_apply(r, sub) : try_reverse_apply(r, sub));
    if (!applied) return Fail("rule does not match");
    return typecheck_apply(fe, data, t, pos, sub);
}

// The rule (as stored, not reversed) when it applies.
template <class D, class T>
auto c_check_apply(const Frontend<D, T>& fe, Direction dir, ModName thy, std::string name, Term t, TermPos pos,
                   Term sub) {
    return [&fe, dir, thy = std::move(thy), name = std::move(name), t = std::move(t), pos = std::move(pos),
            sub = std::move(sub)](CoreState<D>& s) -> Error<Rule> {
        KTRY(RuleEntry e, c_lookup_thy_infentry(thy, name)(s));
        KTRY_(check_rule_applies(fe, s.catbase.frontend_data, dir, e.first, t, pos, sub));
        return e.first;
    };
}

// Every applicable rule of every theory: theories in catalogue order, rules in catalogue order.
// A rule that does not apply is skipped (the checks change nothing in the state).
template <class D, class T>
auto c_find_rules(const Frontend<D, T>& fe, Direction dir, Term t, TermPos pos, Term sub) {
    return [&fe, dir, t = std::move(t), pos = std::move(pos), sub = std::move(sub)](CoreState<D>& s)
               -> Error<std::vector<FoundRule>> {
        std::vector<FoundRule> found;
        for (const auto& thy : std::as_const(s.catbase.thys))
            for (const auto& [name, entry] : thy.cats.rules)
                if (check_rule_applies(fe, s.catbase.frontend_data, dir, entry.first, t, pos, sub).isOk())
                    found.push_back(FoundRule{thy.name.first, name, entry.first});
        return found;
    };
}

// The rule's free variables that the answer does not bind.
Error<std::vector<TermVar>> inf_freevars_subst(const Rule& r, const Answer& answer);
inline auto c_inf_freevars_subst(Rule r, Answer answer) {
    return [r = std::move(r), answer = std::move(answer)](auto&) { return inf_freevars_subst(r, answer); };
}

template <class D, class T>
Error<bool> check_subst(const Frontend<D, T>& fe, const D& data, const Rule& r, const Term& t, const TermPos& pos,
                        const Answer& answer) {
    if (answer.empty()) return false;
    KTRY(std::vector<TermVar> vs, inf_freevars_subst(r, answer));
    KTRY(Term sub, subterm_at(t, pos));
    Substitution sigma = undef_subst(vs);
    for (auto& kv : rulebase::mk_termSubst(answer)) sigma.push_back(std::move(kv));
    auto applied = rulebase::apply_rule(sigma, r, sub);
    if (applied.isFail()) return false;
    return typecheck_apply(fe, data, t, pos, applied.value().first).isOk();
}

// Whether the prover's answer is usable: not empty, the rule applies with it (free variables
// left unbound taken as EUndef), and the new subterm has the type of the old one.
template <class D, class T>
auto c_check_subst(const Frontend<D, T>& fe, Rule r, Term t, TermPos pos, Answer answer) {
    return [&fe, r = std::move(r), t = std::move(t), pos = std::move(pos), answer = std::move(answer)](
               CoreState<D>& s) -> Error<bool> { return check_subst(fe, s.catbase.frontend_data, r, t, pos, answer); };
}

// The usable prover answers for the rule's premises at pos, in the prover's order.
template <class D, class T>
auto c_find_substs_inf(const Frontend<D, T>& fe, Rule r, Term t, TermPos pos) {
    return [&fe, r = std::move(r), t = std::move(t), pos = std::move(pos)](CoreState<D>& s)
               -> Error<std::vector<Answer>> {
        KTRY(Term sub, subterm_at(t, pos));
        auto prems = rulebase::apply_rule_query({}, r, sub);
        if (prems.isFail()) {
            if (debugtrace::traceSettings().enabled) debugtrace::traceText(prems.message() + "\n");
            return std::vector<Answer>{};
        }
        // Without premises the only answer is the empty one, which is never usable.
        if (prems.value().empty()) return std::vector<Answer>{};
        std::vector<Answer> usable;
        for (auto& a : rulebase::find_substs(s.catbase, prems.value())) {
            KTRY(bool ok, check_subst(fe, s.catbase.frontend_data, r, t, pos, a));
            if (ok) usable.push_back(std::move(a));
        }
        return usable;
    };
}

// The transformation f applied to the subterm at pos: the new whole term (normalised, of the
// type of the old one), the conditions the prover does not discharge, f's extra number.
// Changes nothing. When the new term has another type, `typeFailure` (if given) goes before the
// front end's message.
template <class D, class T, class F>
auto c_apply(const Frontend<D, T>& fe, TermPos pos, F f, std::string typeFailure = "") {
    return [&fe, pos = std::move(pos), f = std::move(f),
            typeFailure = std::move(typeFailure)](CoreState<D>& s) -> Error<StepResult> {
        KTRY(Term t, c_actual_term()(s));
        KTRY(TermPos p, checked_position(t, pos));
        Term sub = subterm_at(t, p).value();
        KTRY(StepResult r, f(TPair(sub, Conditions{})));
        auto& [sub2, conds, n] = r;
        Term nt = normTerm(replace_e(t, p, sub2));
        auto typed = typecheck_apply(fe, s.catbase.frontend_data, t, TermPos{0}, nt);
        if (typed.isFail()) return Fail(typeFailure.empty() ? typed.message() : typeFailure + "\n" + typed.message());
        Conditions rest = conds.empty() ? Conditions{} : rulebase::reduce(s.catbase, conds);
        return StepResult(std::move(nt), std::move(rest), n);
    };
}

// The rule applied at pos with the extra bindings; a new step with the relation.
template <class D, class T>
auto c_apply_rule(const Frontend<D, T>& fe, Substitution subst, TermVar rel, TermPos pos, Rule r) {
    return [&fe, subst = std::move(subst), rel = std::move(rel), pos = std::move(pos), r = std::move(r)](
               CoreState<D>& s) -> Error<int> {
        auto step = [&](const TPair& x) { return simplify::gen_rule(subst, r, x); };
        KTRY(StepResult res, c_apply(fe, pos, step)(s));
        return c_next_step(fe, true, pos, rel, std::move(res))(s);
    };
}

// The subterm at pos replaced by x; a new step with "===".
template <class D, class T>
auto c_apply_term(const Frontend<D, T>& fe, TermPos pos, Term x) {
    return [&fe, pos = std::move(pos), x = std::move(x)](CoreState<D>& s) -> Error<int> {
        auto step = [&](const TPair& p) { return simplify::gen_term(x, p); };
        KTRY(StepResult res, c_apply(fe, pos, step)(s));
        return c_next_step(fe, true, pos, tvequiv(), std::move(res))(s);
    };
}

// A tactic whose result has another type than the term it rewrote.
inline constexpr const char* tactic_type_failure = "Tactic failed: its result has another type than the term";
inline constexpr const char* simplification_type_failure =
    "simplification failed: its result has another type than the term";

// The tactic at pos ("Tactic failed" when it fails or changes nothing); a new step with "===".
// The result is the tactic's number of steps.
template <class D, class T>
auto c_apply_tactic(const Frontend<D, T>& fe, TermPos pos, PairTactic tac) {
    return [&fe, pos = std::move(pos), tac = std::move(tac)](CoreState<D>& s) -> Error<int> {
        auto step = [&](const TPair& p) { return simplify::gen_tactic(tac, p); };
        KTRY(StepResult res, c_apply(fe, pos, step, tactic_type_failure)(s));
        return c_next_step(fe, true, pos, tvequiv(), std::move(res))(s);
    };
}

// A tactic made from the catalogue base.
template <class D, class T, class G>
auto c_cbtactic(const Frontend<D, T>& fe, TermPos pos, G g) {
    return [&fe, pos = std::move(pos), g = std::move(g)](CoreState<D>& s) -> Error<int> {
        PairTactic tac = g(s.catbase);
        return c_apply_tactic(fe, pos, std::move(tac))(s);
    };
}

// The subterm at pos replaced by x, merged into the newest step with "===" (typeFailure as in
// c_apply).
template <class D, class T>
auto c_try_term(const Frontend<D, T>& fe, TermPos pos, Term x, std::string typeFailure = "") {
    return [&fe, pos = std::move(pos), x = std::move(x), typeFailure = std::move(typeFailure)](
               CoreState<D>& s) -> Error<int> {
        auto step = [&](const TPair& p) { return simplify::gen_term(x, p); };
        KTRY(StepResult res, c_apply(fe, pos, step, typeFailure)(s));
        return c_next_step(fe, false, pos, tvequiv(), std::move(res))(s);
    };
}

// The tactic at pos, merged into the newest step with the protocol piece "simplification" when
// it changes the term; the result is its number of steps, 0 when nothing changed.
template <class D, class T>
auto c_try_tactic(const Frontend<D, T>& fe, TermPos pos, PairTactic tac) {
    return [&fe, pos = std::move(pos), tac = std::move(tac)](CoreState<D>& s) -> Error<int> {
        KTRY(Term t, c_actual_term()(s));
        KTRY(Term sub, subterm_at(t, pos));
        simplify::PairTac r = tac(TPair(sub, Conditions{}));
        if (r.isFail() || !r.changed()) return 0;
        KTRY_(c_try_term(fe, pos, r.value().first, simplification_type_failure)(s));
        KTRY_(c_add_to_protocol("simplification")(s));
        return static_cast<int>(r.steps());
    };
}

// The automatic simplification at pos.
template <class D, class T>
auto c_try_simplification(const Frontend<D, T>& fe, TermPos pos) {
    PairTactic sys = [](const TPair& p) { return simplify::system_simplification(p); };
    return c_try_tactic(fe, std::move(pos), std::move(sys));
}

// ---------------------------------------------------------------------------------------------
// Operator properties and Assoc/Comm

// Whether the prover proves the property (a predicate such as "associative") of the operator.
inline auto c_op_is(TermVar property, Term op) {
    return [property = std::move(property), op = std::move(op)](auto& s) -> Error<bool> {
        return rulebase::can_be_proved(s.catbase, {rulebase::Frm(property, {op})});
    };
}

// The head operator of the subterm at pos must be associative; the result: is it commutative.
inline auto c_ensure_assoc_check_comm(TermPos pos) {
    return [pos = std::move(pos)](auto& s) -> Error<bool> {
        KTRY(Term sub, c_get_marked_term(pos)(s));
        KTRY(auto split, split_appl(sub));
        Term op = EVar(split.first);
        KTRY(bool assoc, c_op_is(tvassoc(), op)(s));
        if (!assoc) return Fail("not associative");
        return c_op_is(tvcomm(), op)(s);
    };
}

// Regroups the marked operands in the chain of the operator application that encloses all
// marks; a new step with "===". The result is that application's position.
template <class D, class T>
auto c_use_assoc_comm(const Frontend<D, T>& fe, std::vector<TermPos> marks) {
    return [&fe, marks = std::move(marks)](CoreState<D>& s) -> Error<TermPos> {
        if (marks.empty()) return Fail("no term marked");
        KTRY(Term t, c_actual_term()(s));
        std::vector<TermPos> ms;
        for (const auto& m : marks) {
            KTRY(TermPos p, checked_position(t, m));
            ms.push_back(std::move(p));
        }
        KTRY(OpTable precs, c_get_precs(fe)(s));
        TermPos p = common_prefix(ms);
        KTRY(bool comm, c_ensure_assoc_check_comm(p)(s));
        std::vector<IntList> rel;
        for (const auto& m : ms) rel.push_back(dropPrefix(p, m));
        PairTactic tac = simplify::toTactic(
            [precs, comm, rel](const Term& e) { return simplify::assoc_commT(precs, comm, rel, e); });
        KTRY_(c_apply_tactic(fe, p, std::move(tac))(s));
        return p;
    };
}

// ---------------------------------------------------------------------------------------------
// The local context of a position: parsing the user's terms for unbound variables

// The definitions of the local variables in scope at pos.
inline auto c_local_context(TermPos pos) {
    return [pos = std::move(pos)](auto& s) -> Error<NameContext> {
        KTRY(Term t, c_actual_term()(s));
        KTRY(Term st, c_start_term()(s));
        KTRY(TermPos p, checked_position(t, pos));
        return abstractInCtxGetDefs(st, t, p);
    };
}

// A typed text parsed with the context's names in scope and placed into the context.
template <class D, class T>
Error<Term> parse_in_context(const Frontend<D, T>& fe, const D& data, const NameContext& ctx,
                             const std::string& text) {
    KTRY(Term e, fe.fe_parseExprWithLocals(domain(ctx), data, text));
    return abstractInCtx(ctx, e);
}

template <class D, class T>
auto c_parse_in_context(const Frontend<D, T>& fe, NameContext ctx, std::string text) {
    return [&fe, ctx = std::move(ctx), text = std::move(text)](CoreState<D>& s) -> Error<Term> {
        return parse_in_context(fe, s.catbase.frontend_data, ctx, text);
    };
}

// ---------------------------------------------------------------------------------------------
// Fold candidates

// The key is (definition name, theory) for a theory definition, the name followed by "(k)" for
// a fold through case alternative k, and the bare name (no theory) for a let-bound function.
// A complete candidate has no unbound variables and its folded term in `term`; otherwise `term`
// is a template and `base` its base substitution.
struct FoldCandidate {
    std::string name;
    std::optional<ModName> module;
    std::vector<TermVar> unbound;
    Term term;
    Substitution base;

    bool complete() const { return unbound.empty(); }
    // The folded term for terms x given to the unbound variables (by their index).
    Term build(const Substitution& x = {}) const;
    // The label of the choice list: the name part of the key.
    const std::string& label() const { return name; }
};

using FoldKey = std::pair<std::string, ModName>;

// The candidates through the case alternatives of the definition d, before their type check:
// for each alternative whose right side x is, the function applied to its parameter patterns
// under the alternative's substitution.
std::vector<FoldCandidate> pattern_fold_candidates(const FoldKey& key, const Term& d, const Term& x);
// At most one candidate folding x with the plain definition d; the parameters that the match
// leaves open (a wildcard parameter always) are its unbound variables.
std::vector<FoldCandidate> try_fold_rule(const FoldKey& key, const Term& d, const Term& x);
// The let-bound functions in scope at pos whose body matches x.
std::vector<FoldCandidate> local_fold(const Term& t, const TermPos& pos, const Term& x);

// Pattern-fold candidates that type-check in place (unbound variables taken as EUndef).
template <class D, class T>
auto c_try_pattern_fold(const Frontend<D, T>& fe, FoldKey key, Term d, Term t, TermPos pos, Term x) {
    return [&fe, key = std::move(key), d = std::move(d), t = std::move(t), pos = std::move(pos),
            x = std::move(x)](CoreState<D>& s) -> Error<std::vector<FoldCandidate>> {
        std::vector<FoldCandidate> r;
        for (auto& c : pattern_fold_candidates(key, d, x))
            if (typecheck_apply(fe, s.catbase.frontend_data, t, pos, c.build(undef_subst(c.unbound))).isOk())
                r.push_back(std::move(c));
        return r;
    };
}

inline auto c_try_fold_rule(FoldKey key, Term d, Term x) {
    return [key = std::move(key), d = std::move(d), x = std::move(x)](auto&) -> Error<std::vector<FoldCandidate>> {
        return try_fold_rule(key, d, x);
    };
}

template <class D, class T>
auto c_make_fold_rule(const Frontend<D, T>& fe, FoldKey key, Term d, Term t, TermPos pos, Term x) {
    return [&fe, key = std::move(key), d = std::move(d), t = std::move(t), pos = std::move(pos),
            x = std::move(x)](CoreState<D>& s) -> Error<std::vector<FoldCandidate>> {
        KTRY(auto r, c_try_pattern_fold(fe, key, d, t, pos, x)(s));
        for (auto& c : try_fold_rule(key, d, x)) r.push_back(std::move(c));
        return r;
    };
}

// The candidates of the named definitions, or of every definition of every theory when none is
// named; a named definition that does not exist fails with the look-up's message.
template <class D, class T>
auto c_make_fold_rules(const Frontend<D, T>& fe, std::vector<FoldKey> names, Term t, TermPos pos, Term x) {
    return [&fe, names = std::move(names), t = std::move(t), pos = std::move(pos), x = std::move(x)](
               CoreState<D>& s) -> Error<std::vector<FoldCandidate>> {
        std::vector<std::pair<FoldKey, Term>> defs;
        if (names.empty()) {
            for (auto& [k, d] : rulebase::cb_get_all<Term>(s.catbase)) defs.emplace_back(k, d);
        } else {
            for (const auto& k : names) {
                KTRY(Term d, c_lookup_thy_trm(k.second, k.first)(s));
                defs.emplace_back(k, d);
            }
        }
        std::vector<FoldCandidate> r;
        for (const auto& [k, d] : defs) {
            if (simplify::no_definition(d)) continue;  // nothing to fold into a bodiless name
            KTRY(auto cs, c_make_fold_rule(fe, k, d, t, pos, x)(s));
            for (auto& c : cs) r.push_back(std::move(c));
        }
        return r;
    };
}

inline auto c_local_fold(Term t, TermPos pos, Term x) {
    return [t = std::move(t), pos = std::move(pos), x = std::move(x)](auto&) -> Error<std::vector<FoldCandidate>> {
        KTRY(TermPos p, checked_position(t, pos));
        return local_fold(t, p, x);
    };
}

// ---------------------------------------------------------------------------------------------
// Unfold and new definitions

// "invalid scope" unless the scope is a prefix of every mark.
Error<Unit> test_scope(const TermPos& scope, const std::vector<TermPos>& marks);
inline auto c_test_scope(TermPos scope, std::vector<TermPos> marks) {
    return [scope = std::move(scope), marks = std::move(marks)](auto&) { return test_scope(scope, marks); };
}

// The head of the marked application x at pos replaced by its definition: a global's theory
// definition, or a let-bound local's defining expression; a new step with "===".
template <class D, class T>
auto c_unfold(const Frontend<D, T>& fe, Term x, TermPos pos) {
    return [&fe, x = std::move(x), pos = std::move(pos)](CoreState<D>& s) -> Error<Unit> {
        KTRY(auto split, split_appl(x));
        const auto& [h, rebuild] = split;
        Term d = EUndef<TermVar>();
        if (h.isGlobal()) {
            KTRY(Term def, c_lookup_thy_trm(h.home(), h.name())(s));
            if (simplify::no_definition(def)) return Fail("cannot unfold " + showStringLit(h.name()));
            d = def;
        } else {
            KTRY(Term t, c_actual_term()(s));
            KTRY(TermPos p, checked_position(t, pos));
            KTRY(Term def, look_for_def(h, t, p));
            d = def;
        }
        KTRY_(c_apply_term(fe, pos, rebuild(d))(s));
        return Ok();
    };
}

// x, closed over its free locals, becomes the definition `name` of the system theory, which
// then goes through the front end again; a failure there undoes the addition.
template <class D, class T>
auto c_define(const Frontend<D, T>& fe, Term x, std::string name) {
    return [&fe, x = std::move(x), name = std::move(name)](CoreState<D>& s) -> Error<Unit> {
        KTRY_(c_add_entry<Term>(modSystemThy(), name, bind_freevars(x))(s));
        return c_check_system_theory(fe)(s);
    };
}

// ---------------------------------------------------------------------------------------------
// Abstraction and case introduction

// Builds the abstraction from (pattern, right side, body).
using AbstractionMaker = std::function<Term(const Term& pat, const Term& rhs, const Term& body)>;
// let pattern = right side in body
Term let_maker(const Term& pat, const Term& rhs, const Term& body);
// (\pattern -> body) right side
Term lambda_maker(const Term& pat, const Term& rhs, const Term& body);

// The subterm at the scope with the marked subterms abstracted: equal marked subterms share one
// new variable ("a" for one group, "b0", "b1", ... for several). Changes nothing.
Error<Term> abstract_at(const AbstractionMaker& maker, const Term& t, const std::vector<TermPos>& marks,
                        const TermPos& scope);
inline auto c_abstract(AbstractionMaker maker, std::vector<TermPos> marks, TermPos scope) {
    return [maker = std::move(maker), marks = std::move(marks), scope = std::move(scope)](auto& s) -> Error<Term> {
        KTRY(Term t, c_actual_term()(s));
        return abstract_at(maker, t, marks, scope);
    };
}

// A new let at the scope, lifted outward as far as its free variables allow; a new step.
template <class D, class T>
auto c_let_abstract(const Frontend<D, T>& fe, std::vector<TermPos> marks, TermPos scope) {
    return [&fe, marks = std::move(marks), scope = std::move(scope)](CoreState<D>& s) -> Error<Unit> {
        KTRY_(test_scope(scope, marks));
        KTRY(Term e, c_abstract(let_maker, marks, scope)(s));
        KTRY(Term t, c_actual_term()(s));
        KTRY(TermPos top, c_get_toplevel_pos()(s));
        TermPos sc = cutAtZero(scope);
        auto [lifted, p] = liftLet(replace_e(t, sc, e), sc, static_cast<int>(top.size()));
        KTRY_(c_apply_term(fe, p, lifted)(s));
        return Ok();
    };
}

// A new lambda applied to the abstracted subterms at the scope; a new step.
template <class D, class T>
auto c_lambda_abstract(const Frontend<D, T>& fe, std::vector<TermPos> marks, TermPos scope) {
    return [&fe, marks = std::move(marks), scope = std::move(scope)](CoreState<D>& s) -> Error<Unit> {
        KTRY_(test_scope(scope, marks));
        KTRY(Term e, c_abstract(lambda_maker, marks, scope)(s));
        KTRY_(c_apply_term(fe, scope, e)(s));
        return Ok();
    };
}

// A case over the marked subterm at pos, one alternative per constructor of its type, each
// right side the scope's subterm, simplified by the case-of-pattern rule; a new step.
template <class D, class T>
auto c_case_intro(const Frontend<D, T>& fe, TermPos pos, TermPos scope) {
    return [&fe, pos = std::move(pos), scope = std::move(scope)](CoreState<D>& s) -> Error<Unit> {
        KTRY_(test_scope(scope, {pos}));
        KTRY(Term t, c_actual_term()(s));
        KTRY(Error<Term> answer, c_typecheck_caseIntro(fe, t, scope, pos)(s));
        KTRY(Term ct, std::move(answer));
        Term simplified = simplify::fromTac(simplify::case_of_pat(ct));
        KTRY_(c_apply_term(fe, scope, simplified)(s));
        return Ok();
    };
}

}  // namespace kovra::core
