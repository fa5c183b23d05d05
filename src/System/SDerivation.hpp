// The derivation-mode user commands: the step bracket that every transformation shares (reading
// the marks at the start; automatic simplification, status line, navigation display and redraw at
// the end), the application of rules, of the rule catalogue and of tactics, the transformation
// commands (unfold, fold, define, case introduction, abstraction, rename, assoc/comm), moving
// through the history and zooming, the views of derivation mode, the protocol, and the two ways
// of ending a derivation.
//
// Every command is a task over an Env (System/SNeutral.hpp) and fails by throwing TaskFailure.
// The commands that the window calls directly do nothing outside derivation mode (Show Clauses
// works in both modes).
//
// A command that fails after it pushed its step keeps the step, but first brings the window up
// to date: navigation display, term view (showing a term clears the marks, so no mark can point
// into the old term) and status line; then it reports the failure.
//
// Case Intro and Lambda Abstract let the user choose the scope in a second marking step: after
// the question is answered with Yes, the status line asks for the scope, and the next press of
// the same button takes the single marked position as the scope. Any other derivation command
// cancels the request, and so does every change of the derivation.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Config.hpp"
#include "Core/CDerivation.hpp"
#include "Core/Core.hpp"
#include "Gui/Gui.hpp"
#include "Gui/TaskM.hpp"
#include "Rulebase/Prolog.hpp"
#include "Simplify/Simplify.hpp"
#include "System/SNeutral.hpp"
#include "Term/Lexical.hpp"
#include "Unparser/UnparseInf.hpp"
#include "Unparser/UnparseTrm.hpp"
#include "Unparser/Unparser.hpp"

namespace kovra::core {

// ---------------------------------------------------------------------------------------------
// Plain helpers

// The fixed rule "claim" of the module Main{SYSTEM_RULE}: a === term, with that same fact as its
// one premise; "term" is a free variable that the user supplies.
const Rule& claim_rule();
inline ModName claim_module() { return MainMod("SYSTEM_RULE"); }

// The prover's answers with their labels (the show_query texts); with `confirm` and at least one
// answer, a further item "user defined" carrying the empty answer.
std::vector<std::pair<std::string, Answer>> name_substs(const OpTable& precs, const std::vector<Answer>& answers,
                                                        bool confirm = config::confirm);

// "n simplifications" for n > 0 (and always for a tactic), else "no simplifications".
std::string simplifications_status(int n);
std::string tactic_status(int n);
// After a move through the history: "step k of n" (the start term is step 0, as in the protocol).
std::string navigation_status(int index, int depth);

// A validation from a name check (validName, validUniqueName).
Validator name_validator(std::function<Error<bool>(const std::string&)> check);

// The texts of the questions and dialogs.
inline constexpr const char* stop_question = "Do you really want to\nstop the current derivation?";
inline constexpr const char* case_scope_question = "Please mark the scope for the case introduction.";
inline constexpr const char* lambda_scope_question = "Please mark the scope for the lambda abstraction.";

std::string scope_prompt(ScopeRequest::Kind kind);  // the status text that asks for the scope
inline constexpr const char* scope_cancelled_status = "scope selection cancelled";
inline constexpr const char* case_intro_failed_status = "case introduction failed";
inline constexpr const char* lambda_abstract_failed_status = "lambda abstraction failed";

// ---------------------------------------------------------------------------------------------
// Guards and the bookkeeping of a failing step

template <class D, class T>
bool isDerivation(const Env<D, T>& e) {
    return e.core(c_is_derivation());
}

// The scope request stored with the running derivation, if any.
template <class D, class T>
std::optional<ScopeRequest> stored_scope_request(const Env<D, T>& e) {
    return e.core([](CoreState<D>& s) -> Error<std::optional<ScopeRequest>> {
        if (const auto* d = std::get_if<Deriv>(&s.activity)) return d->scope;
        return std::optional<ScopeRequest>{};
    });
}

template <class D, class T>
void store_scope_request(const Env<D, T>& e, std::optional<ScopeRequest> req) {
    e.core([&](CoreState<D>& s) -> Error<Unit> {
        if (auto* d = std::get_if<Deriv>(&s.activity)) d->scope = std::move(req);
        return Ok();
    });
}

// The pending scope request, when it still belongs to the current state of the derivation.
template <class D, class T>
std::optional<ScopeRequest> live_scope_request(const Env<D, T>& e) {
    auto slot = stored_scope_request(e);
    if (!slot) return std::nullopt;
    DerivHistory h = e.core(c_get_derivation());
    if (!rulebase::actual_term(h).same(slot->term) || rulebase::actual_focus(h) != slot->focus ||
        rulebase::deriv_index(h) != slot->index || rulebase::deriv_depth(h) != slot->depth)
        return std::nullopt;
    return slot;
}

template <class D, class T>
std::optional<ScopeRequest> pending_scope_request(const Env<D, T>& e, ScopeRequest::Kind kind) {
    auto r = live_scope_request(e);
    if (!r || r->kind != kind) return std::nullopt;
    return r;
}

// Drops the pending scope request (another command was started).
template <class D, class T>
void cancel_scope_request(const Env<D, T>& e) {
    if (!stored_scope_request(e)) return;
    bool live = live_scope_request(e).has_value();
    store_scope_request(e, std::nullopt);
    if (live) s_show_status(e, scope_cancelled_status);
}

template <class D, class T>
void request_scope(const Env<D, T>& e, ScopeRequest::Kind kind, std::vector<TermPos> marks) {
    DerivHistory h = e.core(c_get_derivation());
    store_scope_request(e, ScopeRequest{kind, std::move(marks), rulebase::actual_term(h), rulebase::actual_focus(h),
                                        rulebase::deriv_index(h), rulebase::deriv_depth(h)});
    s_show_status(e, scope_prompt(kind));
    e.gui.g_write_console(scope_prompt(kind));
}

// Starts a command that the window calls directly: false outside derivation mode (the command
// then does nothing); a pending scope request is cancelled.
template <class D, class T>
bool begin_command(const Env<D, T>& e) {
    cancel_scope_request(e);
    return isDerivation(e);
}

// ---------------------------------------------------------------------------------------------
// The step bracket

// The single marked position, made absolute (the focus in front); it must address a node of the
// current term.
template <class D, class T>
TermPos s_get_marked_position(const Env<D, T>& e) {
    TermPos rel = must(e.gui.g_get_marked_position());
    TermPos abs = e.core(c_actual_focus());
    abs.insert(abs.end(), rel.begin(), rel.end());
    return must(checked_position(e.core(c_actual_term()), abs));
}

// All marked positions in the order of marking, each made absolute; not sorted.
template <class D, class T>
std::vector<TermPos> s_get_marked_positions(const Env<D, T>& e) {
    auto rels = must(e.gui.g_get_marked_positions());
    TermPos focus = e.core(c_actual_focus());
    Term t = e.core(c_actual_term());
    std::vector<TermPos> r;
    for (const auto& rel : rels) {
        TermPos abs = focus;
        abs.insert(abs.end(), rel.begin(), rel.end());
        r.push_back(must(checked_position(t, abs)));
    }
    return r;
}

struct StepStart {
    Term term;  // the current term
    Term sub;   // the marked subterm
    TermPos pos;  // its absolute position
};

template <class D, class T>
StepStart s_start_step(const Env<D, T>& e) {
    TermPos pos = s_get_marked_position(e);
    Term sub = e.core(c_get_marked_term(pos));
    Term t = e.core(c_actual_term());
    return {std::move(t), std::move(sub), std::move(pos)};
}

// Shows the subterm at the current focus in the term view.
template <class D, class T>
void s_show_actual_term(const Env<D, T>& e) {
    if (!isDerivation(e)) return;
    Term z = e.core(c_get_zoomed_term());
    auto precs = e.core(c_get_precs(e.fe));
    e.gui.g_show_actual_term(term2pretty(precs, z));
}

template <class D, class T>
void s_end_step_no_simpl(const Env<D, T>& e) {
    e.gui.g_set_nav_range(e.core(c_deriv_depth()));
    e.gui.g_set_nav_val(e.core(c_deriv_index()));
    s_show_actual_term(e);
}

// The automatic simplification as the setting asks (merged into the step just pushed), the
// status line, then navigation display and redraw.
template <class D, class T>
void s_end_step(const Env<D, T>& e, const TermPos& pos) {
    int n = 0;
    switch (e.gui.g_simplify_allowed()) {
    case SimOption::NoSim: break;
    case SimOption::TopSim: n = e.core(c_try_simplification(e.fe, TermPos{0})); break;
    case SimOption::PosSim: n = e.core(c_try_simplification(e.fe, pos)); break;
    }
    s_show_status(e, simplifications_status(n));
    s_end_step_no_simpl(e);
}

// Runs the rest of a command after its step was pushed. On a failure the step stays; the status
// line shows `status` (unless it is empty), the navigation display and the term view are brought
// up to date, and the command fails with the message (followed by "\n" and the message of a
// failing repair).
template <class D, class T, class F>
void after_push(const Env<D, T>& e, const std::string& status, F&& rest) {
    auto r = inspect(std::forward<F>(rest));
    if (r.isOk()) return;
    failAfterRepair(e, r.message(), [&] {
        if (!status.empty()) s_show_status(e, status);
        s_end_step_no_simpl(e);
    });
}

// Protocol text, then the end of the step with automatic simplification at pos.
template <class D, class T>
void finish_step(const Env<D, T>& e, const TermPos& pos, const std::string& protocol) {
    after_push(e, simplifications_status(0), [&] {
        e.core(c_add_to_protocol(protocol));
        s_end_step(e, pos);
    });
}

// Protocol text, then the end of the step without simplification, which the status line says.
template <class D, class T>
void finish_step_no_simpl(const Env<D, T>& e, const std::string& protocol) {
    after_push(e, simplifications_status(0), [&] {
        e.core(c_add_to_protocol(protocol));
        s_show_status(e, simplifications_status(0));
        s_end_step_no_simpl(e);
    });
}

// A validation that parses a typed term in the local context of a position.
template <class D, class T>
Validator context_validator(const Env<D, T>& e, const D& data, const NameContext& ctx) {
    const Frontend<D, T>& fe = e.fe;
    return [&fe, data, ctx](const std::string& text) -> Error<Unit> {
        KTRY_(parse_in_context(fe, data, ctx, text));
        return Ok();
    };
}

template <class D, class T>
std::vector<Term> parse_all_in_context(const Env<D, T>& e, const D& data, const NameContext& ctx,
                                       const std::vector<std::string>& texts) {
    std::vector<Term> r;
    for (const auto& text : texts) r.push_back(must(parse_in_context(e.fe, data, ctx, text)));
    return r;
}

inline std::vector<std::string> display_names(const std::vector<TermVar>& vs) {
    std::vector<std::string> r;
    for (const auto& v : vs) r.push_back(v.lName());
    return r;
}

// ---------------------------------------------------------------------------------------------
// Rule application

// The rule applied at pos with the substitution; a new step, its protocol text, end of step.
template <class D, class T>
void s_apply_rule_subst(const Env<D, T>& e, Direction dir, const TermPos& pos, const FoundRule& r,
                        const Substitution& subst) {
    TermVar rel = must(rulebase::get_predicate(r.rule));
    e.core(c_apply_rule(e.fe, subst, rel, pos, r.rule));
    finish_step(e, pos,
                "apply rule " + showModName(r.thy) + "." + r.name + (dir == Direction::Backward ? " backwards" : ""));
}

// s_apply_rule': the free variables the answer leaves unbound are asked from the user, as terms
// in the local context of pos.
template <class D, class T>
void s_apply_rule_(const Env<D, T>& e, Direction dir, const TermPos& pos, const FoundRule& r, const Answer& answer) {
    auto vs = e.core(c_inf_freevars_subst(r.rule, answer));
    if (vs.empty()) {
        s_apply_rule_subst(e, dir, pos, r, rulebase::mk_termSubst(answer));
        return;
    }
    NameContext ctx = e.core(c_local_context(pos));
    D data = e.core(c_get_fedata());
    e.gui.d_ask_subst(display_names(vs), context_validator(e, data, ctx), [&](const std::vector<std::string>& texts) {
        auto terms = parse_all_in_context(e, data, ctx, texts);
        s_apply_rule_subst(e, dir, pos, r, bind_user_terms(vs, terms, answer));
    });
}

// The rule (reversed for Backward) with a substitution for its premises chosen from the prover's
// usable answers: none, one taken without a question, or several offered.
template <class D, class T>
void s_apply_rule(const Env<D, T>& e, Direction dir, const TermPos& pos, FoundRule r) {
    if (dir == Direction::Backward) r.rule = must(rulebase::reverse_rule(r.rule));
    auto precs = e.core(c_get_precs(e.fe));
    Term t = e.core(c_actual_term());
    auto answers = e.core(c_find_substs_inf(e.fe, r.rule, t, pos));
    auto labelled = name_substs(precs, answers);
    if (labelled.empty()) {
        s_apply_rule_(e, dir, pos, r, Answer{});
    } else if (labelled.size() == 1) {
        s_apply_rule_(e, dir, pos, r, labelled.front().second);
    } else {
        e.gui.d_select("select substitution", labelled,
                       [&](const std::pair<std::string, Answer>& chosen) { s_apply_rule_(e, dir, pos, r, chosen.second); });
    }
}

// Apply / Apply Backwards: the selected rule, or the one applicable rule of all theories, or a
// choice among several (sorted by "theory.rule").
template <class D, class T>
void s_apply(const Env<D, T>& e, Direction dir) {
    if (!begin_command(e)) return;
    StepStart st = s_start_step(e);
    auto selected = must(e.gui.g_get_selected_rulenames());
    if (!selected.empty()) {
        ModName m = readTheoryName(selected.front().first);
        const std::string& name = selected.front().second;
        Rule r = e.core(c_check_apply(e.fe, dir, m, name, st.term, st.pos, st.sub));
        s_apply_rule(e, dir, st.pos, FoundRule{m, name, r});
        return;
    }
    auto found = e.core(c_find_rules(e.fe, dir, st.term, st.pos, st.sub));
    if (found.empty()) taskFail("no applicable rule found");
    if (found.size() == 1) {
        s_apply_rule(e, dir, st.pos, found.front());
        return;
    }
    std::vector<std::pair<std::string, FoundRule>> items;
    for (auto& f : found) items.emplace_back(rule_label(f), f);
    items = fqsort([](const auto& it) { return it.first; }, std::move(items));
    e.gui.d_select("select rule to apply", items,
                   [&](const std::pair<std::string, FoundRule>& chosen) { s_apply_rule(e, dir, st.pos, chosen.second); });
}

// The theory's catalogue rules, applied top-down and repeatedly at the marked subterm.
template <class D, class T>
void s_apply_catalog(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    std::string thy = must(e.gui.g_get_actual_theory());
    ModName m = readTheoryName(thy);
    TermPos pos = s_get_marked_position(e);
    auto rules = e.core(c_get_apply_inf(m));
    auto cb = e.core(c_get_catbase());
    PairTactic rulesTactic = simplify::rules2tactic(cb, std::move(rules));
    PairTactic tac = [rulesTactic](const TPair& p) { return simplify::apply_catalog(rulesTactic, p); };
    e.core(c_apply_tactic(e.fe, pos, std::move(tac)));
    finish_step(e, pos, "apply catalog " + showModName(m));
}

template <class D, class T>
void s_claim(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    TermPos pos = s_get_marked_position(e);
    s_apply_rule(e, Direction::Forward, pos, FoundRule{claim_module(), "claim", claim_rule()});
}

// A tactic made from the catalogue base (g), at the marked subterm; no automatic simplification.
template <class D, class T, class G>
void s_cbtactic(const Env<D, T>& e, const std::string& name, G g) {
    if (!begin_command(e)) return;
    TermPos pos = s_get_marked_position(e);
    int n = e.core(c_cbtactic(e.fe, pos, std::move(g)));
    after_push(e, tactic_status(n), [&] {
        e.core(c_add_to_protocol("tactic " + name));
        s_show_status(e, tactic_status(n));
        s_end_step_no_simpl(e);
    });
}

template <class D, class T>
void s_tactic(const Env<D, T>& e, const std::string& name, PairTactic tac) {
    s_cbtactic(e, name, [tac = std::move(tac)](const Catbase<D>&) { return tac; });
}

// ---------------------------------------------------------------------------------------------
// Transformation commands

template <class D, class T>
void s_unfold(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    StepStart st = s_start_step(e);
    e.core(c_unfold(e.fe, st.sub, st.pos));
    finish_step(e, st.pos, "unfold");
}

// A fold candidate applied at pos; its unbound variables are asked from the user.
template <class D, class T>
void s_try_fold(const Env<D, T>& e, const TermPos& pos, const std::pair<std::string, FoldCandidate>& labelled) {
    const FoldCandidate& c = labelled.second;
    if (c.complete()) {
        e.core(c_apply_term(e.fe, pos, c.build()));
        finish_step(e, pos, "fold");
        return;
    }
    NameContext ctx = e.core(c_local_context(pos));
    D data = e.core(c_get_fedata());
    e.gui.d_ask_subst(display_names(c.unbound), context_validator(e, data, ctx),
                      [&](const std::vector<std::string>& texts) {
                          auto terms = parse_all_in_context(e, data, ctx, texts);
                          e.core(c_apply_term(e.fe, pos, c.build(bind_user_terms(c.unbound, terms, Answer{}))));
                          finish_step(e, pos, "fold");
                      });
}

// Fold (local false: the selected definition, or all of them) and Local Fold (let-bound
// functions in scope).
template <class D, class T>
void s_fold(const Env<D, T>& e, bool local) {
    if (!begin_command(e)) return;
    StepStart st = s_start_step(e);
    std::vector<FoldCandidate> cands;
    if (local) {
        cands = e.core(c_local_fold(st.term, st.pos, st.sub));
    } else {
        std::vector<FoldKey> names;
        for (const auto& [thy, name] : must(e.gui.g_get_selected_termnames()))
            names.emplace_back(name, readTheoryName(thy));
        cands = e.core(c_make_fold_rules(e.fe, names, st.term, st.pos, st.sub));
    }
    if (cands.empty()) taskFail("no matching definition");
    std::vector<std::pair<std::string, FoldCandidate>> items;
    for (auto& c : cands) items.emplace_back(c.label(), c);
    if (items.size() == 1) {
        s_try_fold(e, st.pos, items.front());
        return;
    }
    items = fqsort([](const auto& it) { return it.first; }, std::move(items));
    e.gui.d_select("select function to fold", items,
                   [&](const std::pair<std::string, FoldCandidate>& chosen) { s_try_fold(e, st.pos, chosen); });
}

// The marked subterm becomes a new definition of the system theory, which is then folded in.
template <class D, class T>
void s_define(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    StepStart st = s_start_step(e);
    e.gui.d_ask_name(
        "enter name of definition", new_name_validator(e),
        [&](const std::string& name) {
            e.core(c_define(e.fe, st.sub, name));
            // The definition stays even when the fold below fails: list it now.
            s_show_theory(e, modSystemThy());
            auto cands = e.core(c_make_fold_rules(e.fe, {FoldKey(name, modSystemThy())}, st.term, st.pos, st.sub));
            if (cands.empty()) taskFail("could not fold defined term");
            s_try_fold(e, st.pos, {cands.front().label(), cands.front()});
        },
        {});
}

// The second half of Case Intro and Lambda Abstract: the single marked position is the scope of
// the core action, which pushes the step. When the action fails, the status line no longer asks
// for the scope: it shows `failed`.
template <class D, class T, class F>
void scope_step(const Env<D, T>& e, const std::string& failed, const std::string& protocol, F&& action) {
    TermPos scope = s_get_marked_position(e);
    store_scope_request(e, std::nullopt);
    auto r = inspect([&] { action(scope); });
    if (r.isFail()) failAfterRepair(e, r.message(), [&] { s_show_status(e, failed); });
    finish_step_no_simpl(e, protocol);
}

// Case Intro: the marked position, the question, then the scope in a second marking step.
template <class D, class T>
void s_case_intro(const Env<D, T>& e) {
    if (auto req = pending_scope_request(e, ScopeRequest::Kind::CaseIntro)) {
        scope_step(e, case_intro_failed_status, "case introduction",
                   [&](const TermPos& scope) { e.core(c_case_intro(e.fe, req->marks.front(), scope)); });
        return;
    }
    if (!begin_command(e)) return;
    TermPos pos = s_get_marked_position(e);
    e.gui.d_ask_myinfo(
        case_scope_question, [&] { request_scope(e, ScopeRequest::Kind::CaseIntro, {pos}); }, {});
}

template <class D, class T>
void s_let_abstract(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    auto marks = s_get_marked_positions(e);
    TermPos scope = common_prefix(marks);
    e.core(c_let_abstract(e.fe, marks, scope));
    finish_step_no_simpl(e, "abstract");
}

// Lambda Abstract: all marks, the question, then the scope in a second marking step.
template <class D, class T>
void s_lambda_abstract(const Env<D, T>& e) {
    if (auto req = pending_scope_request(e, ScopeRequest::Kind::LambdaAbstract)) {
        scope_step(e, lambda_abstract_failed_status, "abstract",
                   [&](const TermPos& scope) { e.core(c_lambda_abstract(e.fe, req->marks, scope)); });
        return;
    }
    if (!begin_command(e)) return;
    auto marks = s_get_marked_positions(e);
    e.gui.d_ask_myinfo(
        lambda_scope_question, [&] { request_scope(e, ScopeRequest::Kind::LambdaAbstract, marks); }, {});
}

// New display names for the variables bound inside the marked subterm.
template <class D, class T>
void s_rename(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    StepStart st = s_start_step(e);
    auto names = boundvars(st.sub);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.empty()) taskFail("no local variables marked");
    e.gui.d_ask_rename(names, name_validator([](const std::string& n) { return validName(n); }),
                       [&](const std::vector<std::string>& news) {
                           e.core(c_apply_term(e.fe, st.pos, apply_rename_local(st.sub, names, news)));
                           finish_step(e, st.pos, "rename");
                       });
}

template <class D, class T>
void s_use_assoc_comm(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    auto marks = s_get_marked_positions(e);
    TermPos p = e.core(c_use_assoc_comm(e.fe, marks));
    finish_step(e, p, "use assoc/comm");
}

// ---------------------------------------------------------------------------------------------
// Navigation and zoom

// After a move through the history: navigation value, the step's term, and which step it is.
template <class D, class T>
void show_moved_to_step(const Env<D, T>& e) {
    int index = e.core(c_deriv_index());
    e.gui.g_set_nav_val(index);
    s_show_actual_term(e);
    s_show_status(e, navigation_status(index, e.core(c_deriv_depth())));
}

// Back (c_backward()) or Forward (c_forward()).
template <class D, class T, class M>
void s_navigation(const Env<D, T>& e, M move) {
    if (!begin_command(e)) return;
    e.core(std::move(move));
    show_moved_to_step(e);
}

template <class D, class T>
void s_zoom(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    TermPos pos = s_get_marked_position(e);
    e.core(c_zoom(pos));
    s_show_actual_term(e);
    s_show_status(e, "zoom ready");
}

template <class D, class T>
void s_unzoom(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    TermPos top = e.core(c_get_toplevel_pos());
    e.core(c_unzoom(top));
    s_show_actual_term(e);
    s_show_status(e, "unzoom ready");
}

// To the step given by the navigation value of the GUI. (No menu item or button binds it.)
template <class D, class T>
void s_goto_step(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    e.core(c_goto(e.gui.g_get_nav_val()));
    show_moved_to_step(e);
}

// To a step chosen from the list of steps. (No menu item or button binds it.)
template <class D, class T>
void s_select_step(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    auto info = e.core(c_deriv_info());
    std::vector<std::string> items;
    for (std::size_t i = 0; i < info.size(); ++i) items.push_back(std::to_string(i + 1) + ": " + info[i]);
    e.gui.d_select_index("select step", e.core(c_deriv_index()), items, [&](int k) {
        e.core(c_goto(k));
        show_moved_to_step(e);
    });
}

// ---------------------------------------------------------------------------------------------
// Views and the protocol

// Show Clauses, in both modes.
template <class D, class T>
void s_view_clauses(const Env<D, T>& e) {
    cancel_scope_request(e);
    auto db = e.core(c_get_database());
    auto precs = e.core(c_get_precs(e.fe));
    e.gui.d_show_pretty_info("prolog clauses", rulebase::show_database(unparser::GenericLayoutPrinter{}, precs, db));
}

template <class D, class T>
void s_view_derived_rule(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    Rule r = e.core(c_make_rule(e.fe));
    auto precs = e.core(c_get_precs(e.fe));
    e.gui.d_show_pretty_info("generated rule", unparser::ascii_inf(precs, {"rule", modSystemThy()}, r));
}

template <class D, class T>
void s_view_protocol(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    e.gui.d_show_pretty_info("protocol", e.core(c_protocol(e.fe)));
}

template <class D, class T>
void s_save_protocol(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    std::string text = e.core(c_protocol(e.fe));
    auto path = e.gui.d_get_savefilename();
    if (!path) return;
    s_check_save_target(*path);
    must(e.gui.g_save_file(*path, text));
}

// The marked subterm and its type in its context, or the front end's failure.
template <class D, class T>
void s_view_marked_term_type(const Env<D, T>& e) {
    if (!begin_command(e)) return;
    Term t = e.core(c_actual_term());
    auto precs = e.core(c_get_precs(e.fe));
    TermPos pos = s_get_marked_position(e);
    Term sub = e.core(c_get_marked_term(pos));
    Error<T> type = e.core(c_typecheck_subTerm(e.fe, t, pos));
    std::string text = type.isOk()
                           ? unparser::layout_pretty(term2pretty(precs, sub)) + " :: " + e.fe.fe_ppType(type.value())
                           : "Failure: \n" + type.message();
    e.gui.d_show_pretty_info("term and type", text);
}

// ---------------------------------------------------------------------------------------------
// End of a derivation

// Back to neutral mode, the window too; then the console task runs.
template <class D, class T, class C>
void finish_derivation(const Env<D, T>& e, const std::string& status, C&& console) {
    e.core(c_stop_derivation(e.fe));
    e.gui.g_stop_derivation();
    e.gui.g_set_nav_range(0);
    e.gui.g_show_status(status);
    console();
}

// Stop Derivation: the derived rule joins the system theory under a new name. Cancel in the
// warning or in the name dialog returns to the derivation unchanged.
template <class D, class T, class C>
void s_stop_derivation(const Env<D, T>& e, C console) {
    if (!begin_command(e)) return;
    e.gui.d_warning(stop_question, [&] {
        Rule r = e.core(c_make_rule(e.fe));
        e.gui.d_ask_name(
            "enter name of resulting rule", new_name_validator(e),
            [&](const std::string& name) {
                e.core(c_add_new_inf(e.fe, modSystemThy(), name, r));
                s_show_theory(e, modSystemThy());
                finish_derivation(e, "ready", console);
            },
            {});
    });
}

template <class D, class T, class C>
void s_cancel_derivation(const Env<D, T>& e, C console) {
    if (!begin_command(e)) return;
    finish_derivation(e, "derivation cancelled", console);
}

}  // namespace kovra::core
