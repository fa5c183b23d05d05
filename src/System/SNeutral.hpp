// The neutral-mode user commands: loading, adding, reloading and clearing theories, saving and
// exporting them, the views of rules and terms, Rule to Term, the console commands, the start of a
// derivation from a typed expression, the greeting and quitting; and the small shared steps every command uses (console line, status line, theory lists).
//
// Every command is a task (Gui/TaskM.hpp) over an Env: the state cell, the front end and the GUI.
// A command fails by throwing TaskFailure; core actions that completed before a failure keep their
// effect. Commands marked "neutral only" do nothing outside neutral mode.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Config.hpp"
#include "Core/CDerivation.hpp"
#include "Core/Core.hpp"
#include "Gui/Gui.hpp"
#include "Gui/TaskM.hpp"
#include "Term/Constants.hpp"
#include "Term/Lexical.hpp"
#include "Term/Term.hpp"
#include "Unparser/UnparseInf.hpp"
#include "Unparser/Unparser.hpp"

namespace kovra::core {

// What every command works on.
template <class D, class T>
struct Env {
    using Data = D;
    using Type = T;
    StateCell<CoreState<D>>& cell;
    const Frontend<D, T>& fe;
    GUI& gui;

    // Runs a core action as one transaction (Gui/TaskM.hpp).
    template <class A>
    auto core(A&& action) const {
        return ::kovra::core::core(cell, std::forward<A>(action));
    }
};

template <class D, class T>
Env<D, T> makeEnv(StateCell<CoreState<D>>& cell, const Frontend<D, T>& fe, GUI& gui) {
    return Env<D, T>{cell, fe, gui};
}

// The initial theory file, and the system theory's long name.
std::string initialTheoryFile();    // "Kovra/Theory/Prelude.hs"
std::string systemTheoryLongName();  // "Kovra/SystemTheory"
// The question of Load Theory.
std::string loadWarning();
// A theory name text read as a module name; "not a theory name: " and the text otherwise.
ModName readTheoryName(const std::string& text);
// s_file_is_file: "No such file: " and the path unless a file (no directory) is there.
void s_file_is_file(const std::string& path);

// The working copy of the system theory, which the front end rewrites after every change of the
// system theory: "./SystemTheory.hs".
std::string workingCopyFile();
// A path the save commands may write: not the working copy (reached by whatever path), no
// directory, no write-protected file; "Error writing file:\n", the path, "\n" and the reason.
void s_check_save_target(const std::string& path);

// ---------------------------------------------------------------------------------------------
// Shared steps

template <class D, class T>
void s_write(const Env<D, T>& e, const std::string& text) {
    e.gui.g_write_console(text);
}

template <class D, class T>
void s_show_status(const Env<D, T>& e, const std::string& text) {
    e.gui.g_show_status(text);
    e.gui.g_update();
}

template <class D, class T>
bool isNeutral(const Env<D, T>& e) {
    return e.core(c_is_neutral());
}

template <class D, class T>
void s_rebuild_thy_menu(const Env<D, T>& e) {
    std::vector<std::string> names;
    for (const auto& m : e.core(c_all_thy_names())) names.push_back(showModName(m));
    e.gui.g_rebuild_thy_menu(names);
}

template <class D, class T>
void s_show_theory(const Env<D, T>& e, const ModName& m) {
    auto rules = e.core(c_get_apply_inf_names(m));
    auto terms = e.core(c_get_trm_names(m));
    e.gui.g_show_theory(showModName(m), rules, terms);
}

// s_show_theory'
template <class D, class T>
void s_show_theory_(const Env<D, T>& e, const std::string& text) {
    s_show_theory(e, readTheoryName(text));
}

template <class D, class T>
void s_delete_theory_with_deps(const Env<D, T>& e, const ModName& m) {
    e.core(c_del_theory_with_deps(e.fe, m));
    s_rebuild_thy_menu(e);
    s_show_theory(e, modSystemThy());
}

// Runs the repair steps after a failure with message m, then fails with m (or m, "\n" and the
// message of a failing repair step).
template <class D, class T, class F>
[[noreturn]] void failAfterRepair(const Env<D, T>& e, const std::string& m, F&& repair) {
    (void)e;
    auto r = inspect(std::forward<F>(repair));
    if (r.isFail()) taskFail(m + "\n" + r.message());
    taskFail(m);
}

// The validation of the name dialogs that name a new entry of the system theory: a variable name
// that the system theory does not use yet and that no loaded theory or the Prelude defines (its
// unqualified uses would be ambiguous in the system theory's module).
template <class D, class T>
Validator new_name_validator(const Env<D, T>& e) {
    auto used = e.core(c_name_space_system_thy());
    auto cb = e.core(c_get_catbase());
    const Frontend<D, T>* fe = &e.fe;
    return [used = std::move(used), cb = std::move(cb), fe](const std::string& n) -> Error<Unit> {
        KTRY_(validUniqueName(used, n));
        return c_name_free_of_loaded(*fe, cb, n);
    };
}

// ---------------------------------------------------------------------------------------------
// Theory file commands

// The theory to show after a file was added: the first theory the load added, or, when the file
// added none (its theory was loaded already), the theory read from that file; else the first.
template <class D, class T>
ModName added_theory(const Env<D, T>& e, const std::string& path, const std::vector<ModName>& before) {
    auto names = e.core(c_all_thy_names());
    for (const auto& m : names)
        if (std::find(before.begin(), before.end(), m) == before.end()) return m;
    std::error_code ec;
    const auto file = std::filesystem::weakly_canonical(path, ec);
    for (const auto& t : e.core(c_get_thys())) {
        std::error_code ec2;
        if (!ec && std::filesystem::weakly_canonical(t.name.second, ec2) == file && !ec2) return t.name.first;
    }
    return names.front();
}

template <class D, class T>
void s_add_theory(const Env<D, T>& e, const std::string& path) {
    s_file_is_file(path);
    s_show_status(e, "loading theory " + path);
    e.gui.g_update();
    const auto before = e.core(c_all_thy_names());
    auto cb = must(e.fe.fe_addTheory(e.core(c_get_catbase()), path));
    e.core(c_catbase_set(std::move(cb)));
    // From here the new theories stay loaded; on a failure the window still lists them.
    auto later = inspect([&] {
        e.core(c_check_system_theory(e.fe));
        s_rebuild_thy_menu(e);
        if (!e.core(c_all_thy_names()).empty()) s_show_theory(e, added_theory(e, path, before));
    });
    if (later.isFail())
        failAfterRepair(e, later.message(), [&] {
            s_rebuild_thy_menu(e);
            s_show_theory(e, modSystemThy());
        });
    s_show_status(e, "loaded " + path + "; ready");
}

template <class D, class T>
void s_add(const Env<D, T>& e) {
    if (auto path = e.gui.d_get_openfilename()) s_add_theory(e, *path);
}

template <class D, class T>
void s_reset(const Env<D, T>& e) {
    if (!isNeutral(e)) return;
    e.core(c_clear(e.fe));
    s_delete_theory_with_deps(e, modPrelude());
    auto thys = e.core(c_get_thys());
    if (thys.size() == 1 && rulebase::thy_short_name(thys.front()) == modSystemThy()) s_show_status(e, "ready");
}

// The Prelude and the file are loaded into a fresh catalogue base first; only when that succeeds
// does it replace every theory and the system theory (whose unsaved rules are dropped). A file
// that does not read or compile leaves everything as it was.
template <class D, class T>
void s_load_theory(const Env<D, T>& e, const std::string& path) {
    if (!isNeutral(e)) return;
    if (path.empty()) {
        s_reset(e);
        return;
    }
    s_file_is_file(initialTheoryFile());
    s_file_is_file(path);
    s_show_status(e, "loading theory " + path);
    e.gui.g_update();
    e.core(c_load_fresh(e.fe, {modSystemThy(), systemTheoryLongName()}, {initialTheoryFile(), path}));
    s_rebuild_thy_menu(e);
    s_show_theory(e, added_theory(e, path, {modSystemThy()}));
    s_show_status(e, "loaded " + path + "; ready");
}

template <class D, class T>
void s_load(const Env<D, T>& e) {
    if (!isNeutral(e)) return;
    e.gui.d_warning(loadWarning(), [&] {
        if (auto path = e.gui.d_get_openfilename()) s_load_theory(e, *path);
    });
}

// Runs the task; when it fails, the catalogue base from before is stored again, the selector
// rebuilt and the system theory shown, and the command fails with the task's message.
template <class D, class T, class F>
void s_cb_transaction(const Env<D, T>& e, F&& task) {
    auto before = e.core(c_get_catbase());
    auto r = inspect(std::forward<F>(task));
    if (r.isOk()) return;
    failAfterRepair(e, r.message(), [&] {
        e.core(c_catbase_set(before));
        s_rebuild_thy_menu(e);
        s_show_theory(e, modSystemThy());
    });
}

template <class D, class T>
void s_reload_theory(const Env<D, T>& e, const ModName& m) {
    if (!isNeutral(e)) return;
    Theory thy = e.core(c_get_theory(m));
    if (thy.status == TheoryStatus::SystemThy) taskFail("Cannot reload the system theory.");
    s_cb_transaction(e, [&] {
        auto deps = e.core(c_depending_theories(m));
        std::vector<std::string> paths;
        for (const auto& d : deps) paths.push_back(e.core(c_get_fullname(d)));
        s_delete_theory_with_deps(e, m);
        for (std::size_t i = 0; i < deps.size(); ++i) {
            auto loaded = e.core(c_all_thy_names());
            if (std::find(loaded.begin(), loaded.end(), deps[i]) != loaded.end()) continue;
            s_add_theory(e, paths[i]);
        }
        e.core(c_check_system_theory(e.fe));
        s_show_status(e, "reloaded " + showModName(m) + "; ready");
        s_rebuild_thy_menu(e);
        s_show_theory(e, m);
    });
}

template <class D, class T>
void s_reload(const Env<D, T>& e) {
    if (!isNeutral(e)) return;
    s_reload_theory(e, readTheoryName(must(e.gui.g_get_actual_theory())));
}

// s_reload_theory'
template <class D, class T>
void s_reload_theory_(const Env<D, T>& e, const std::string& text) {
    if (text.find_first_of("/\\") != std::string::npos) taskFail("Try again, but specify theory name without path.");
    if (!isNeutral(e)) return;
    s_reload_theory(e, readTheoryName(text));
}

template <class D, class T>
void s_clear(const Env<D, T>& e) {
    if (!isNeutral(e)) return;
    e.gui.d_warning(std::string("Do you really want to clear ") + config::system_thy + " ?", [&] {
        e.core(c_clear(e.fe));
        s_show_theory(e, modSystemThy());
        s_show_status(e, "system theory cleared");
    });
}

template <class D, class T>
void s_save(const Env<D, T>& e) {
    auto path = e.gui.d_get_savefilename();
    if (!path) return;
    // Checked before the module name is made from the path.
    s_check_save_target(*path);
    auto text = e.core(c_export_ascii(e.fe, *path, modSystemThy()));
    must(e.gui.g_save_file(*path, text));
    s_show_status(e, "system theory saved");
}

template <class D, class T>
void s_export_latex(const Env<D, T>& e) {
    std::string name = must(e.gui.g_get_actual_theory());
    auto text = e.core(c_export_latex(e.fe, readTheoryName(name)));
    auto path = e.gui.d_get_savefilename();
    if (!path) return;
    s_check_save_target(*path);
    must(e.gui.g_save_file(*path, text));
    s_show_status(e, "LaTeX generated for theory " + name);
}

template <class D, class T>
void s_compile(const Env<D, T>& e) {
    e.fe.fe_dumpCatbase(e.core(c_get_catbase()));
}

template <class D, class T>
void s_process_initial_theories(const Env<D, T>& e) {
    e.gui.g_write_console("Loading initial theories: this could take some time...\n\n");
    e.core(c_new_theory({modSystemThy(), systemTheoryLongName()}, TheoryStatus::SystemThy));
    s_add_theory(e, initialTheoryFile());
    e.core(c_check_system_theory(e.fe));
    s_rebuild_thy_menu(e);
    s_show_theory(e, modSystemThy());
}

// ---------------------------------------------------------------------------------------------
// Views, console commands, greeting and quitting

template <class D, class T>
void s_say_hello(const Env<D, T>& e) {
    e.gui.g_init();
    e.gui.g_show_status("ready");
    e.gui.g_write_console(config::say_hello_msg);
}

template <class D, class T>
void s_view_rule(const Env<D, T>& e) {
    auto [thy, name] = must(e.gui.g_get_selected_rulename());
    ModName m = readTheoryName(thy);
    Rule r = e.core(c_lookup_thy_inf(m, name));
    auto precs = e.core(c_get_precs(e.fe));
    e.gui.d_show_pretty_info("inf: " + thy + "." + name, unparser::ascii_inf(precs, {name, m}, r));
}

template <class D, class T>
void s_view_term(const Env<D, T>& e) {
    auto [thy, name] = must(e.gui.g_get_selected_termname());
    ModName m = readTheoryName(thy);
    auto data = e.core(c_get_fedata());
    Term def = e.core(c_lookup_thy_trmentry(m, name));
    auto type = e.fe.fe_getTypeString(data, frontend::TopName(m, name));
    if (type.isFail()) taskFail("Internal error: " + type.message());
    auto precs = e.core(c_get_precs(e.fe));
    e.gui.d_show_pretty_info("term: " + thy + "." + name, unparser::ascii_trm(precs, {name, m}, def, type.value()));
}

// The lines name " :: " type of every definition whose name matches the pattern ("*" when the
// text is empty) and has a type, sorted by character code, as one console text.
template <class D, class T>
void s_write_all_typedterms(const Env<D, T>& e, const std::string& text) {
    auto data = e.core(c_get_fedata());
    auto entries = e.core(c_get_all<Term>());
    std::string pattern = text.empty() ? "*" : text;
    std::vector<std::string> lines;
    for (const auto& [key, def] : entries) {
        if (!ux_match(pattern, key.first)) continue;
        auto type = e.fe.fe_getTypeString(data, frontend::TopName(key.second, key.first));
        if (type.isOk()) lines.push_back(key.first + " :: " + type.value());
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    s_write(e, out);
}

template <class D, class T>
void s_query(const Env<D, T>& e, const std::string& /*ignored*/) {
    auto db = e.core(c_get_database());
    auto precs = e.core(c_get_precs(e.fe));
    s_write(e, rulebase::show_database(unparser::GenericLayoutPrinter{}, precs, db));
}

template <class D, class T>
void s_help(const Env<D, T>& e, const ConsoleTable& table) {
    for (const auto& entry : table) s_write(e, entry.key + "  " + entry.help);
}

template <class D, class T>
void s_manual(const Env<D, T>& e) {
    auto text = must(e.gui.g_read_file(std::string(config::data_file_path) + "manual.txt"));
    e.gui.d_show_pretty_info("Manual", text);
}

template <class D, class T>
void s_about(const Env<D, T>& e) {
    auto text = must(e.gui.g_read_file(std::string(config::data_file_path) + "about.txt"));
    e.gui.d_show_pretty_info("About", text);
}

template <class D, class T>
void s_quit(const Env<D, T>& e) {
    e.core(c_quit());
    e.gui.d_warning("Do you really want to quit?", [&] { e.gui.g_quit(); });
}

template <class D, class T>
void s_quit_console(const Env<D, T>& e) {
    e.gui.g_quit();
}

// The term of a typed expression.
template <class D, class T>
Term s_check_deriv(const Env<D, T>& e, const std::string& text) {
    auto data = e.core(c_get_fedata());
    return must(e.fe.fe_parseExpr(data, text));
}

// The term as the console shows it: the generic printer at width 60 and ribbon 60.
inline std::string printed_term(const OpTable& precs, const Term& t) {
    return unparser::layout_pretty(term2pretty(precs, t));
}

// :t, neutral only: the expression and its type. A text that does not parse and a failed type
// check are answered in the console; the command itself does not fail on them.
template <class D, class T>
void s_write_type(const Env<D, T>& e, const std::string& text) {
    if (!isNeutral(e)) return;
    auto precs = e.core(c_get_precs(e.fe));
    auto data = e.core(c_get_fedata());
    auto term = e.fe.fe_parseExpr(data, text);
    if (term.isFail()) {
        s_write(e, "input error: " + term.message());
        return;
    }
    auto type = e.core(c_typecheck_term(e.fe, term.value()));
    if (type.isFail()) {
        s_write(e, type.message());
        return;
    }
    s_write(e, printed_term(precs, term.value()) + " :: " + e.fe.fe_ppType(type.value()));
}

// :i, neutral only: what :t writes for the name, then one line per definition of the name, in
// theory order.
template <class D, class T>
void s_term_info(const Env<D, T>& e, const std::string& text) {
    if (!isNeutral(e)) return;
    s_write_type(e, text);
    auto precs = e.core(c_get_precs(e.fe));
    for (const auto& [thy, def] : e.core(c_lookup_trms(text))) s_write(e, text + " = " + printed_term(precs, def));
}

// The console's default action, neutral only: the typed expression becomes the start term of a
// derivation, and the window switches to derivation mode showing the term below its lambdas.
template <class D, class T>
void s_start_derivation(const Env<D, T>& e, const std::string& text) {
    if (!isNeutral(e)) return;
    Term term = s_check_deriv(e, text);
    Term focus = e.core(c_start_derivation(term));
    auto precs = e.core(c_get_precs(e.fe));
    e.gui.g_start_derivation(term2pretty(precs, focus));
    std::string name = e.core(c_derivation_name());
    e.gui.g_show_status("derivation mode: " + name);
}

// The sides of the selected rule, which must be an equivalence l === r.
template <class D, class T>
std::pair<Term, Term> s_equivalence_sides(const Env<D, T>& e) {
    auto [thy, name] = must(e.gui.g_get_selected_rulename());
    Rule r = e.core(c_lookup_thy_inf(readTheoryName(thy), name));
    auto [l, rel, rhs] = must(rulebase::get_inf_components(r));
    if (!(rel == tvequiv())) taskFail("invalid predicate: " + rel.raw());
    return {l, rhs};
}

// The left side of a rule that becomes a definition: a global variable.
inline TermVar template_variable(const Term& l) {
    if (!l.isVar() || !l.var().isGlobal()) taskFail("input template must be a variable");
    return l.var();
}

// The right side r becomes a definition of the system theory under a name the user confirms (the
// left side's name proposed; a name the system theory or a loaded theory uses already is refused
// in the dialog).
// References to the left side inside r follow the new name. Cancel changes nothing.
template <class D, class T>
void s_make_term(const Env<D, T>& e, const Term& l, const Term& r) {
    TermVar v = template_variable(l);
    Validator valid = new_name_validator(e);
    const std::string n = v.name();
    const ModName m = v.home();
    e.gui.d_ask_rename({n}, valid, [&](const std::vector<std::string>& names) {
        const std::string& k = names.at(0);
        Term r2 = apply_rename_global(r, {{n, m}}, {{UnQd(k), m}});
        e.core(c_define(e.fe, r2, k));
        s_show_theory(e, modSystemThy());
    });
}

// Rule to Term: the selected rule l === r, with l a global variable, becomes a new definition.
template <class D, class T>
void s_rule_to_term(const Env<D, T>& e) {
    auto [l, r] = s_equivalence_sides(e);
    s_make_term(e, l, r);
}

}  // namespace kovra::core
