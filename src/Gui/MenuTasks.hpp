// The command tables: the seven menus with their items, the sixteen derivation buttons and the
// nine console commands, each bound to its command, with the mode in which it is enabled and the
// text that the GUI trace file records for it after it succeeded.
//
// The tables are plain values built once from the command environment (state cell, front end,
// GUI). The main window builds its menu bar and button panel from them and enables each entry by
// its mode predicate; `s_console` opens the console with the console table.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Config.hpp"
#include "Gui/Wx/Display.hpp"
#include "Lib/Show.hpp"
#include "Simplify/Context.hpp"
#include "Simplify/Lambda.hpp"
#include "Simplify/Simplify.hpp"
#include "Simplify/Strategy.hpp"
#include "Simplify/Tactic.hpp"
#include "System/SDerivation.hpp"
#include "System/SNeutral.hpp"

namespace kovra::gui {

using core::Env;

// ---------------------------------------------------------------------------------------------
// Mode predicates and items

using ModePredicate = bool (*)(Mode);
bool onlyCmode(Mode m);
bool onlyDmode(Mode m);
bool bothModes(Mode m);

using Task = std::function<void()>;

// A menu item or button. The empty label is a separator (bothModes, does nothing). `task` is what
// the item runs, already wrapped so that it records `trace` after it succeeded; `trace` is kept
// for inspection (none: untraced).
struct TaskItem {
    std::string label;
    ModePredicate mode = bothModes;
    Task task;
    std::optional<std::string> trace;
    bool isSeparator() const { return label.empty(); }
};
using TaskList = std::vector<TaskItem>;

// A menu title with its predicate (always bothModes; menus are never disabled).
struct MenuTitle {
    std::string title;
    ModePredicate mode;
};
// "File", "Rules", "Clauses", "Terms", "Derivation", "Tactics", "Help".
const std::vector<MenuTitle>& menunames();

// The task that does nothing.
void done();
TaskItem separator();

// An untraced item, and one that records the trace text after the task succeeded.
TaskItem untraced(std::string label, ModePredicate mode, Task task);
TaskItem traced(core::MainGUI& gui, std::string label, ModePredicate mode, Task task, std::string trace);

// The trace text of a tactic item: "s_tactic " or "s_cbtactic ", the name as a string literal, a
// blank and the tactic's text.
std::string tacticTrace(const std::string& runner, const std::string& name, const std::string& tacticText);

// ---------------------------------------------------------------------------------------------
// Tactic items

namespace detail {

template <class D, class T>
TaskItem tactic(const Env<D, T>& e, std::string label, simplify::PairTactic tac, const std::string& text) {
    std::string name = label;
    return traced(
        e.gui, std::move(label), onlyDmode, [e, name, tac] { core::s_tactic(e, name, tac); },
        tacticTrace("s_tactic", name, text));
}

// A catalogue tactic: the catalogue base is taken when the item runs and kept by the tactic.
template <class D, class T, class G>
TaskItem cbtactic(const Env<D, T>& e, std::string label, std::string name, G g, const std::string& text) {
    return traced(
        e.gui, std::move(label), onlyDmode, [e, name, g] { core::s_cbtactic(e, name, g); },
        tacticTrace("s_cbtactic", name, text));
}

template <class D, class F>
auto catalogueTactic(F f) {
    return [f](const rulebase::Catbase<D>& cb) -> simplify::PairTactic {
        return [f, cb](const simplify::TPair& p) { return f(cb, p); };
    };
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// The menus

template <class D, class T>
TaskList file_tasks(const Env<D, T>& e) {
    auto& g = e.gui;
    TaskList r{
        traced(g, "Add Theory...", bothModes, [e] { core::s_add(e); }, "s_add"),
        traced(g, "Load Theory...", onlyCmode, [e] { core::s_load(e); }, "s_load"),
        traced(g, "Reload Theory", onlyCmode, [e] { core::s_reload(e); }, "s_reload"),
        separator(),
        traced(g, "Save System Theory...", bothModes, [e] { core::s_save(e); }, "s_save"),
        traced(g, "Clear System Theory", onlyCmode, [e] { core::s_clear(e); }, "s_clear"),
        separator(),
    };
    if (config::expert) {
        r.push_back(traced(g, "Export as LaTeX...", bothModes, [e] { core::s_export_latex(e); }, "s_export_latex"));
        r.push_back(traced(g, "Compile Theory...", bothModes, [e] { core::s_compile(e); }, "s_compile"));
        r.push_back(separator());
    }
    r.push_back(traced(g, "Quit", onlyCmode, [e] { core::s_quit(e); }, "s_quit"));
    return r;
}

template <class D, class T>
TaskList rule_tasks(const Env<D, T>& e) {
    return {
        untraced("Show Rule", bothModes, [e] { core::s_view_rule(e); }),
        separator(),
        traced(e.gui, "Rule to Term", bothModes, [e] { core::s_rule_to_term(e); }, "s_rule_to_term"),
        separator(),
        untraced("Mark/Unmark Rule", bothModes, done),
        traced(e.gui, "Apply Catalog", onlyDmode, [e] { core::s_apply_catalog(e); }, "s_apply_catalog"),
    };
}

template <class D, class T>
TaskList clause_tasks(const Env<D, T>& e) {
    return {untraced("Show Clauses", bothModes, [e] { core::s_view_clauses(e); })};
}

template <class D, class T>
TaskList term_tasks(const Env<D, T>& e) {
    return {
        untraced("Show Term", bothModes, [e] { core::s_view_term(e); }),
        separator(),
        untraced("Show Type", onlyDmode, [e] { core::s_view_marked_term_type(e); }),
    };
}

template <class D, class T>
void s_console(const Env<D, T>& e);

template <class D, class T>
TaskList deriv_tasks(const Env<D, T>& e) {
    auto console = [e] { s_console(e); };
    return {
        traced(e.gui, "Stop Derivation", onlyDmode, [e, console] { core::s_stop_derivation(e, console); },
               "s_stop_derivation s_console"),
        traced(e.gui, "Cancel Derivation", onlyDmode, [e, console] { core::s_cancel_derivation(e, console); },
               "s_cancel_derivation s_console"),
        separator(),
        untraced("Show Derived Rule", onlyDmode, [e] { core::s_view_derived_rule(e); }),
        untraced("Show Protocol", onlyDmode, [e] { core::s_view_protocol(e); }),
        traced(e.gui, "Save Protocol", onlyDmode, [e] { core::s_save_protocol(e); }, "s_save_protocol"),
    };
}

template <class D, class T>
TaskList tactic_tasks(const Env<D, T>& e) {
    using namespace simplify;
    using detail::cbtactic;
    using detail::tactic;
    using CB = rulebase::Catbase<D>;
    auto g = [](auto f) { return detail::catalogueTactic<D>(f); };
    TaskList r{
        tactic(e, "Eta Reduction", toTactic(elimParam), "toTactic elimParam"),
        tactic(e, "Inverse Eta Reduction", toTactic(addParam), "toTactic addParam"),
        tactic(e, "Let in Let", let_in_let, "let_in_let"),
        tactic(e, "Lift Let and Case", distr_step, "distr_step"),
        tactic(e, "Lambda to Case", toTactic(lambda_to_case), "toTactic lambda_to_case"),
        separator(),
        cbtactic(e, "Simplify with Unfold", "Simplify with Unfold",
                 g([](const CB& cb, const TPair& p) { return simplify_with_unfold(cb, p); }), "simplify_with_unfold"),
        cbtactic(e, "Lazy Solve", "Lazy Solve", g([](const CB& cb, const TPair& p) { return lazy_unfold(cb, p); }),
                 "lazy_unfold"),
        tactic(e, "Advanced Context Rule", useEqT_, "useEqT'"),
        separator(),
        tactic(e, "Flat", flat, "flat"),
        tactic(e, "Simplify with Flat", simplify_and_flat, "simplify_and_flat"),
        tactic(e, "Import Assertion", toTactic(import_assertion), "toTactic import_assertion"),
        tactic(e, "Export Assertion", toTactic(export_assertion), "toTactic export_assertion"),
        separator(),
        traced(e.gui, "Apply Catalog", onlyDmode, [e] { core::s_apply_catalog(e); }, "s_apply_catalog"),
        traced(e.gui, "Local Fold", onlyDmode, [e] { core::s_fold(e, true); }, "s_fold True"),
        traced(e.gui, "Rename", onlyDmode, [e] { core::s_rename(e); }, "s_rename"),
    };
    if (config::expert) {
        r.push_back(separator());
        r.push_back(cbtactic(e, "Unfold-Fold", "Unfold-Fold",
                             g([](const CB& cb, const TPair& p) { return strategy(cb, p); }), "strategy"));
        r.push_back(tactic(e, "Unfold-Fold 2", strategy2, "strategy2"));
    }
    return r;
}

template <class D, class T>
TaskList help_tasks(const Env<D, T>& e) {
    return {
        untraced("Manual", bothModes, [e] { core::s_manual(e); }),
        untraced("About...", bothModes, [e] { core::s_about(e); }),
    };
}

// The seven menus in the order of menunames.
template <class D, class T>
std::vector<TaskList> menu_tasks(const Env<D, T>& e) {
    return {file_tasks(e), rule_tasks(e), clause_tasks(e), term_tasks(e), deriv_tasks(e), tactic_tasks(e),
            help_tasks(e)};
}

// ---------------------------------------------------------------------------------------------
// The buttons

template <class D, class T>
TaskList unfold_fold_tasks(const Env<D, T>& e) {
    auto& g = e.gui;
    using core::Direction;
    return {
        traced(g, "Fold", onlyDmode, [e] { core::s_fold(e, false); }, "s_fold False"),
        traced(g, "Unfold", onlyDmode, [e] { core::s_unfold(e); }, "s_unfold"),
        traced(g, "Define", onlyDmode, [e] { core::s_define(e); }, "s_define"),
        traced(g, "Case Intro", onlyDmode, [e] { core::s_case_intro(e); }, "s_case_intro -- !!"),
        traced(g, "Let Abstract", onlyDmode, [e] { core::s_let_abstract(e); }, "s_let_abstract"),
        traced(g, "Lambda Abstract", onlyDmode, [e] { core::s_lambda_abstract(e); }, "s_lambda_abstract -- !!"),
        traced(g, "Claim", onlyDmode, [e] { core::s_claim(e); }, "s_claim"),
        traced(g, "Assoc/Comm", onlyDmode, [e] { core::s_use_assoc_comm(e); }, "s_use_assoc_comm"),
        traced(g, "Apply", onlyDmode, [e] { core::s_apply(e, Direction::Forward); }, "s_apply Forward"),
        traced(g, "Apply Backwards", onlyDmode, [e] { core::s_apply(e, Direction::Backward); }, "s_apply Backward"),
        detail::cbtactic(e, "Solve", "solve",
                         detail::catalogueTactic<D>([](const rulebase::Catbase<D>& cb, const simplify::TPair& p) {
                             return simplify::solve(cb, p);
                         }),
                         "solve"),
        traced(g, "Simplify", onlyDmode, [e] { core::s_tactic(e, "simplify", simplify::simplify); },
               tacticTrace("s_tactic", "simplify", "simplify")),
    };
}

template <class D, class T>
TaskList zoom_tasks(const Env<D, T>& e) {
    return {
        traced(e.gui, "Zoom In", onlyDmode, [e] { core::s_zoom(e); }, "s_zoom"),
        traced(e.gui, "Zoom Out", onlyDmode, [e] { core::s_unzoom(e); }, "s_unzoom"),
    };
}

template <class D, class T>
TaskList navig_tasks(const Env<D, T>& e) {
    return {
        traced(e.gui, "Back", onlyDmode, [e] { core::s_navigation(e, core::c_backward()); }, "s_navigation c_backward"),
        traced(e.gui, "Forward", onlyDmode, [e] { core::s_navigation(e, core::c_forward()); },
               "s_navigation c_forward"),
    };
}

// The sixteen buttons in panel order.
template <class D, class T>
TaskList button_tasks(const Env<D, T>& e) {
    TaskList r = unfold_fold_tasks(e);
    for (auto& t : zoom_tasks(e)) r.push_back(std::move(t));
    for (auto& t : navig_tasks(e)) r.push_back(std::move(t));
    return r;
}

// ---------------------------------------------------------------------------------------------
// The console

// A console action: runs the command with the argument text; a failure is written into the
// console instead of reaching the "Error" box.
template <class D, class T, class F>
core::ConsoleAction consoleAction(const Env<D, T>& e, F f) {
    return [e, f](const std::string& arg) {
        core::handle([&] { f(arg); }, [&](const std::string& m) { core::s_write(e, m); });
    };
}

// The console table in help order.
template <class D, class T>
core::ConsoleTable console_table(const Env<D, T>& e) {
    auto table = std::make_shared<core::ConsoleTable>();
    auto act = [&](auto f) { return consoleAction(e, f); };
    *table = {
        {":l", "load theory (drops unsaved rules, as Clear System Theory does)",
         act([e](const std::string& a) { core::s_load_theory(e, a); })},
        {":a", "add theory", act([e](const std::string& a) { core::s_add_theory(e, a); })},
        {":r", "reload theory", act([e](const std::string& a) { core::s_reload_theory_(e, a); })},
        {":t", "show type of expression", act([e](const std::string& a) { core::s_write_type(e, a); })},
        {":i", "show function definition", act([e](const std::string& a) { core::s_term_info(e, a); })},
        {":n", "show all functions", act([e](const std::string& a) { core::s_write_all_typedterms(e, a); })},
        {":x", "query predicate base", act([e](const std::string& a) { core::s_query(e, a); })},
        // The help lists the table itself; it holds only the keys and texts it needs.
        {":?", "show this message", {}},
        {":q", "quit system", act([e](const std::string&) { core::s_quit_console(e); })},
    };
    core::ConsoleTable listing;
    for (const auto& entry : *table) listing.push_back({entry.key, entry.help, {}});
    (*table)[7].action = act([e, listing](const std::string&) { core::s_help(e, listing); });
    return *table;
}

// The console's default action: the text starts a derivation. Its trace line is recorded at
// once; a failure is written into the console, which then prompts again. On success the console
// stays idle until the derivation ends.
template <class D, class T>
void console_default(const Env<D, T>& e, const std::string& text) {
    e.gui.g_trace("s_start_derivation " + hshow(text));
    core::handle([&] { core::s_start_derivation(e, text); },
                 [&](const std::string& m) {
                     core::s_write(e, m);
                     s_console(e);
                 });
}

// Opens the console with the table and the default action; returns once it waits for a line.
template <class D, class T>
void s_console(const Env<D, T>& e) {
    e.gui.d_console([e](const std::string& text) { console_default(e, text); }, console_table(e));
}

}  // namespace kovra::gui
