// The core state (mode, catalogue base, project name) and the core actions that read and change
// it: mode switches, catalogue queries and updates, the hand-over of the catalogue base to the
// front end after every change of the system theory, and the two texts exported from a theory.
//
// Core actions. Every c_ operation here is a function that builds a core action: a callable
// `Error<V>(CoreState<D>& s)` that works on (a copy of) the core state. Run one as a transaction
// with `core(cell, c_get_theory(m))`; inside another core action call it on the same state,
// `KTRY(Theory t, c_get_theory(m)(s));`. A failing action may leave its copy half changed; the
// runner drops that copy (`core`, `attempt`, Gui/TaskM.hpp). Actions that talk to the front end
// take it first and keep a reference to it.
//
// The core state is cheap to copy and shares nothing mutable: terms are immutable, the copies
// share the theories with their catalogues and the steps of the history (a change gives the
// changed copy its own), and the front-end data is a value whose copies are snapshots.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Config.hpp"
#include "Frontend/Frontend.hpp"
#include "Gui/TaskM.hpp"
#include "Rulebase/Catbase.hpp"
#include "Rulebase/Derivation.hpp"
#include "Rulebase/Prolog.hpp"
#include "Rulebase/Reduction.hpp"
#include "Term/Modules.hpp"
#include "Unparser/TeX.hpp"
#include "Unparser/Unparser.hpp"

namespace kovra::core {

using frontend::Frontend;
using rulebase::ApplyStatus;
using rulebase::Cat;
using rulebase::Catbase;
using rulebase::DerivHistory;
using rulebase::Rule;
using rulebase::RuleEntry;
using rulebase::TClause;
using rulebase::Theory;
using rulebase::ThyCats;
using rulebase::TheoryStatus;

// ---------------------------------------------------------------------------------------------
// The core state

struct Neutral {};
// A running derivation and the top-level position (below the start term's outer lambdas), the
// limit of zooming out.
// A pending second marking step of Case Intro or Lambda Abstract: the next press of the same
// button takes the marked position as the scope. It holds only while the derivation is still at
// the state recorded here.
struct ScopeRequest {
    enum class Kind { CaseIntro, LambdaAbstract };
    Kind kind;
    std::vector<TermPos> marks;  // absolute, read at the first press
    Term term;
    TermPos focus;
    int index = 0;
    int depth = 0;
};

struct Deriv {
    DerivHistory history;
    TermPos toplevel;
    std::optional<ScopeRequest> scope;
};
using Activity = std::variant<Neutral, Deriv>;

template <class D>
struct CoreState {
    using Data = D;
    Activity activity;
    Catbase<D> catbase;
    std::string projectname;
};

// The initial core state: neutral, no theories, the front end's empty data.
template <class D, class T>
CoreState<D> init_core(const Frontend<D, T>& fe) {
    return CoreState<D>{Neutral{}, rulebase::cb_empty_catbase(fe.fe_nullData()), ""};
}

// The entry kinds: term definitions, rules with their apply status, clauses.
using TermEntry = Term;
using InfEntry = RuleEntry;
using ClauseEntry = TClause;

// The module name of the saved system theory for the file path: the last path component ("/" or
// "\" separate them) without its last "." and what follows; "invalid module name: " and the name
// when that is no Haskell module name.
Error<std::string> savedModuleName(const std::string& path);
// A dotted sequence of identifiers that begin with an upper-case letter.
bool isModuleName(const std::string& name);

// The text the saved system theory begins with, up to the theory text: header, module line,
// imports and the empty line.
std::string savedTheoryHeader(const std::string& module, const std::vector<ModName>& imports);

// ---------------------------------------------------------------------------------------------
// State access and modes

inline auto c_get_catbase() {
    return [](auto& s) { return Ok(s.catbase); };
}
template <class F>
auto c_catbase_lookup(F f) {
    return [f = std::move(f)](auto& s) { return f(s.catbase); };
}
template <class F>
auto c_catbase_update(F f) {
    return [f = std::move(f)](auto& s) -> Error<Unit> {
        KTRY(auto cb, f(s.catbase));
        s.catbase = std::move(cb);
        return Ok();
    };
}
// Stores the catalogue base as it is.
template <class D>
auto c_catbase_set(Catbase<D> cb) {
    return [cb = std::move(cb)](CoreState<D>& s) -> Error<Unit> {
        s.catbase = cb;
        return Ok();
    };
}
inline auto c_get_fedata() {
    return [](auto& s) { return Ok(s.catbase.frontend_data); };
}
inline auto c_get_thys() {
    return [](auto& s) { return Ok(s.catbase.thys); };
}
template <class F>
auto c_activity_lookup(F f) {
    return [f = std::move(f)](auto& s) { return f(s.activity); };
}
template <class F>
auto c_activity_update(F f) {
    return [f = std::move(f)](auto& s) -> Error<Unit> {
        KTRY(Activity a, f(s.activity));
        s.activity = std::move(a);
        return Ok();
    };
}
inline auto c_is_neutral() {
    return [](auto& s) { return Ok(std::holds_alternative<Neutral>(s.activity)); };
}
inline auto c_is_derivation() {
    return [](auto& s) { return Ok(std::holds_alternative<Deriv>(s.activity)); };
}
inline auto c_get_derivation() {
    return [](auto& s) -> Error<DerivHistory> {
        if (auto* d = std::get_if<Deriv>(&s.activity)) return d->history;
        return Fail("Internal error: not in deriv mode");
    };
}
inline auto c_get_toplevel_pos() {
    return [](auto& s) -> Error<TermPos> {
        if (auto* d = std::get_if<Deriv>(&s.activity)) return d->toplevel;
        return Fail("Internal error: not in deriv mode");
    };
}
inline auto c_set_neutral_mode() {
    return [](auto& s) -> Error<Unit> {
        s.activity = Neutral{};
        return Ok();
    };
}
inline auto c_set_derivation_mode(DerivHistory h, TermPos top) {
    return [h = std::move(h), top = std::move(top)](auto& s) -> Error<Unit> {
        s.activity = Deriv{h, top, std::nullopt};
        return Ok();
    };
}
// Replaces the running derivation by f's result, keeping the top-level position.
template <class F>
auto c_deriv_step(F f) {
    return [f = std::move(f)](auto& s) -> Error<Unit> {
        auto* d = std::get_if<Deriv>(&s.activity);
        if (!d) return Fail("Internal error: not in deriv mode");
        KTRY(DerivHistory h, f(std::as_const(d->history)));
        d->history = std::move(h);
        return Ok();
    };
}
inline auto c_quit() {
    return [](auto& s) -> Error<Unit> {
        if (!std::holds_alternative<Neutral>(s.activity)) return Fail("Switch to neutral mode to quit");
        return Ok();
    };
}

// ---------------------------------------------------------------------------------------------
// Catalogue queries

inline auto c_all_thy_names() {
    return [](auto& s) { return Ok(rulebase::cb_all_thy_names(s.catbase)); };
}
inline auto c_get_theory(ModName m) {
    return [m = std::move(m)](auto& s) { return rulebase::cb_get_theory(m, s.catbase); };
}
inline auto c_get_fullname(ModName m) {
    return [m = std::move(m)](auto& s) { return rulebase::cb_get_fullname(m, s.catbase); };
}
inline auto c_depending_theories(ModName m) {
    return [m = std::move(m)](auto& s) { return Ok(rulebase::cb_depending_theories(m, s.catbase)); };
}
inline auto c_interpreted_thys() {
    return [](auto& s) { return Ok(rulebase::cb_get_names_status(TheoryStatus::Interpreted, s.catbase)); };
}
template <class E>
auto c_lookup_thy(ModName m, std::string n) {
    return [m = std::move(m), n = std::move(n)](auto& s) { return rulebase::cb_lookup_thy<E>(m, n, s.catbase); };
}
inline auto c_lookup_thy_infentry(ModName m, std::string n) { return c_lookup_thy<RuleEntry>(std::move(m), std::move(n)); }
inline auto c_lookup_thy_inf(ModName m, std::string n) {
    return [inner = c_lookup_thy_infentry(std::move(m), std::move(n))](auto& s) -> Error<Rule> {
        KTRY(RuleEntry e, inner(s));
        return e.first;
    };
}
inline auto c_lookup_thy_trmentry(ModName m, std::string n) { return c_lookup_thy<Term>(std::move(m), std::move(n)); }
inline auto c_lookup_thy_trm(ModName m, std::string n) { return c_lookup_thy<Term>(std::move(m), std::move(n)); }
inline auto c_lookup_trms(std::string n) {
    return [n = std::move(n)](auto& s) { return rulebase::cb_lookup_trms(n, s.catbase); };
}
template <class E>
auto c_get_all() {
    return [](auto& s) { return Ok(rulebase::cb_get_all<E>(s.catbase)); };
}
inline auto c_get_trm_names(ModName m) {
    return [m = std::move(m)](auto& s) -> Error<std::vector<std::string>> {
        KTRY(Cat<Term> c, rulebase::cb_get_cat<Term>(m, s.catbase));
        return rulebase::cat_names(c);
    };
}
inline auto c_get_inf_names(ModName m) {
    return [m = std::move(m)](auto& s) -> Error<std::vector<std::string>> {
        KTRY(Cat<RuleEntry> c, rulebase::cb_get_cat<RuleEntry>(m, s.catbase));
        return rulebase::cat_names(c);
    };
}
// The rules that take part in catalogue application, in catalogue order.
inline auto c_get_apply_inf(ModName m) {
    return [m = std::move(m)](auto& s) -> Error<std::vector<Rule>> {
        KTRY(Cat<RuleEntry> c, rulebase::cb_get_cat<RuleEntry>(m, s.catbase));
        std::vector<Rule> r;
        for (const auto& [n, e] : c)
            if (e.second == ApplyStatus::ApplyAlways) r.push_back(e.first);
        return r;
    };
}
// The rule names, each followed by "*" when the rule takes part in catalogue application.
inline auto c_get_apply_inf_names(ModName m) {
    return [m = std::move(m)](auto& s) -> Error<std::vector<std::string>> {
        KTRY(Cat<RuleEntry> c, rulebase::cb_get_cat<RuleEntry>(m, s.catbase));
        std::vector<std::string> r;
        for (const auto& [n, e] : c) r.push_back(e.second == ApplyStatus::ApplyAlways ? n + "*" : n);
        return r;
    };
}
// The names used in the system theory: its rule names, then its term names.
inline auto c_name_space_system_thy() {
    return [](auto& s) -> Error<std::vector<std::string>> {
        KTRY(auto rules, c_get_inf_names(modSystemThy())(s));
        KTRY(auto terms, c_get_trm_names(modSystemThy())(s));
        rules.insert(rules.end(), terms.begin(), terms.end());
        return rules;
    };
}
// Whether a new name of the system theory is free of the loaded theories: a function, rule or
// clause of another theory, or a name in scope in the system theory's module (the Prelude's),
// would make every unqualified use of it ambiguous there. Fails with "NAME is already defined in
// " and the module that defines it.
template <class D, class T>
Error<Unit> c_name_free_of_loaded(const Frontend<D, T>& fe, const Catbase<D>& cb, const std::string& name) {
    auto taken = [&](const ModName& m) { return Fail(name + " is already defined in " + showModName(m)); };
    auto has = [&](const auto& cat) {
        return std::any_of(cat.begin(), cat.end(), [&](const auto& entry) { return entry.first == name; });
    };
    for (const Theory& t : cb.thys) {
        const ModName& m = rulebase::thy_short_name(t);
        if (m == modSystemThy()) continue;
        if (has(t.cats.defs) || has(t.cats.rules) || has(t.cats.clauses)) return taken(m);
    }
    // Names outside the catalogue (the Prelude's): what the name means in the system theory's scope.
    auto parsed = fe.fe_parseExpr(cb.frontend_data, name);
    if (parsed.isOk() && parsed.value().isVar() && parsed.value().var().isGlobal() &&
        !(parsed.value().var().home() == modSystemThy()))
        return taken(parsed.value().var().home());
    return Ok();
}
inline auto c_get_database() {
    return [](auto& s) { return Ok(rulebase::get_database(s.catbase)); };
}
template <class D, class T>
auto c_get_precs(const Frontend<D, T>& fe) {
    return [&fe](CoreState<D>& s) { return Ok(fe.fe_getPrecInfos(s.catbase.frontend_data)); };
}

// ---------------------------------------------------------------------------------------------
// Catalogue updates

template <class E>
auto c_add_entry(ModName m, std::string n, E e) {
    return [m = std::move(m), n = std::move(n), e = std::move(e)](auto& s) -> Error<Unit> {
        KTRY(auto cb, rulebase::cb_add_entry<E>(m, n, e, s.catbase));
        s.catbase = std::move(cb);
        return Ok();
    };
}
template <class E>
auto c_update_entry(ModName m, std::string n, E e) {
    return [m = std::move(m), n = std::move(n), e = std::move(e)](auto& s) -> Error<Unit> {
        KTRY(auto cb, rulebase::cb_update_entry<E>(m, n, e, s.catbase));
        s.catbase = std::move(cb);
        return Ok();
    };
}
inline auto c_new_theory(std::pair<ModName, std::string> name, TheoryStatus status) {
    return [name = std::move(name), status](auto& s) -> Error<Unit> {
        KTRY(auto cb, rulebase::cb_add_theory(rulebase::thy_new_theory(name, status), s.catbase));
        s.catbase = std::move(cb);
        return Ok();
    };
}
// Hands the catalogue base to the front end, which rewrites and recompiles the system theory
// module, and stores what it returns.
template <class D, class T>
auto c_check_system_theory(const Frontend<D, T>& fe) {
    return [&fe](CoreState<D>& s) -> Error<Unit> {
        KTRY(Catbase<D> cb, fe.fe_checkSystemTheory(s.catbase));
        s.catbase = std::move(cb);
        return Ok();
    };
}
// A fresh start: a catalogue base with only the empty system theory (its name and long name as
// given), into which the files are loaded in order, then checked with the system theory. It
// replaces the catalogue base only when every step succeeded, so a file that does not load or
// compile throws nothing away.
template <class D, class T>
auto c_load_fresh(const Frontend<D, T>& fe, std::pair<ModName, std::string> systemThy, std::vector<std::string> paths) {
    return [&fe, systemThy = std::move(systemThy), paths = std::move(paths)](CoreState<D>& s) -> Error<Unit> {
        KTRY(Catbase<D> cb, rulebase::cb_add_theory(rulebase::thy_new_theory(systemThy, TheoryStatus::SystemThy),
                                                  rulebase::cb_empty_catbase(fe.fe_nullData())));
        for (const auto& p : paths) {
            KTRY(Catbase<D> next, fe.fe_addTheory(cb, p));
            cb = std::move(next);
        }
        KTRY(Catbase<D> checked, fe.fe_checkSystemTheory(cb));
        s.catbase = std::move(checked);
        return Ok();
    };
}
// Adds the rule with ApplyAlways, then hands over to the front end; nothing stays on failure.
template <class D, class T>
auto c_add_new_inf(const Frontend<D, T>& fe, ModName m, std::string n, Rule r) {
    return [&fe, m = std::move(m), n = std::move(n), r = std::move(r)](CoreState<D>& s) -> Error<Unit> {
        KTRY_(c_add_entry<RuleEntry>(m, n, RuleEntry(r, ApplyStatus::ApplyAlways))(s));
        return c_check_system_theory(fe)(s);
    };
}
// The front end removes the theory and every theory that depends on it.
template <class D, class T>
auto c_del_theory_with_deps(const Frontend<D, T>& fe, ModName m) {
    return [&fe, m = std::move(m)](CoreState<D>& s) -> Error<Unit> {
        KTRY(Catbase<D> cb, fe.fe_delTheoryWithDeps(m, s.catbase));
        s.catbase = std::move(cb);
        return Ok();
    };
}
// Empties the system theory's catalogues and hands over to the front end, as one action.
template <class D, class T>
auto c_clear(const Frontend<D, T>& fe) {
    return [&fe](CoreState<D>& s) -> Error<Unit> {
        KTRY(auto cb, rulebase::cb_set_theory(modSystemThy(), rulebase::thy_empty_cats(), s.catbase));
        s.catbase = std::move(cb);
        return c_check_system_theory(fe)(s);
    };
}

// ---------------------------------------------------------------------------------------------
// Exports

// The saved system theory text of the theory, for the file at the path.
template <class D, class T>
auto c_export_ascii(const Frontend<D, T>& fe, std::string path, ModName m) {
    return [&fe, path = std::move(path), m = std::move(m)](CoreState<D>& s) -> Error<std::string> {
        KTRY(OpTable precs, c_get_precs(fe)(s));
        KTRY(Theory thy, c_get_theory(m)(s));
        KTRY(auto imports, c_interpreted_thys()(s));
        KTRY(std::string module, savedModuleName(path));
        const D& data = s.catbase.frontend_data;
        unparser::TypeText type = [&](const std::string& n) -> std::optional<std::string> {
            auto t = fe.fe_getTypeString(data, frontend::TopName(m, n));
            return t.isOk() ? t.value() : t.message();
        };
        return savedTheoryHeader(module, imports) + unparser::unparse_theory_ascii(precs, type, thy);
    };
}
template <class D, class T>
auto c_export_latex(const Frontend<D, T>& fe, ModName m) {
    return [&fe, m = std::move(m)](CoreState<D>& s) -> Error<std::string> {
        KTRY(OpTable precs, c_get_precs(fe)(s));
        KTRY(Theory thy, c_get_theory(m)(s));
        return unparser::unparse_theory_latex(precs, thy);
    };
}

}  // namespace kovra::core
