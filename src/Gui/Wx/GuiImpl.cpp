/*
 * Carries out the GUI operations by reading and changing the controls held in one WxGuiState
 * record, which init_gui must store before any operation that uses the window. Lists are filled
 * and read back by a pair of helpers that must agree on who holds the selection, the control or a
 * SelectList. Showing and deleting a theory keep listed_ in step with the two lists, and the
 * theory queries start from it or from the selector. Console input runs as a cycle: prompt()
 * leaves a continuation with the console, consoleLine() dispatches the typed line and usually
 * prompts again, until quit_ is set.
 */
#include "Gui/Wx/GuiImpl.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "Config.hpp"
#include "Gui/Wx/Dialogs.hpp"
#include "Gui/Wx/Drawing.hpp"
#include "Gui/Wx/MainWindow.hpp"
#include "Gui/Wx/Task.hpp"

namespace kovra::gui {

namespace {

wxString wx(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

// Turns an index into the item's UTF-8 text. A null control, a negative index or one past the end
// gives no value: with 3 items, index 3 is refused and index 2 is the last one read.
std::optional<std::string> selectedText(wxItemContainer* c, int sel) {
    if (!c || sel == wxNOT_FOUND || sel < 0 || static_cast<unsigned>(sel) >= c->GetCount()) return std::nullopt;
    return c->GetString(sel).utf8_string();
}

// A SelectList is asked for its own chosen() index instead of the control's selection, so the type
// test here has to match the one in fillList.
std::optional<std::string> listSelection(wxListBox* l) {
    if (!l) return std::nullopt;
    if (auto* s = dynamic_cast<SelectList*>(l)) return selectedText(l, s->chosen());
    return selectedText(l, l->GetSelection());
}

// The items are taken by value, so sorting them leaves the caller's vector as it was. Sorting
// compares bytes, which puts "Zeta" before "alpha". A plain list box ends up with nothing
// selected.
void fillList(wxListBox* l, std::vector<std::string> items) {
    std::sort(items.begin(), items.end());  // by character code
    if (auto* s = dynamic_cast<SelectList*>(l)) {
        s->refill(items);
        return;
    }
    wxArrayString a;
    for (const auto& i : items) a.Add(wx(i));
    l->Set(a);
    l->SetSelection(wxNOT_FOUND);
}

// Compares exact UTF-8 text and returns the first match. FindString would ignore case by default
// and could confuse "Nat" with "nat". The control must not be null.
int findItem(wxItemContainer* c, const std::string& name) {
    for (unsigned i = 0; i < c->GetCount(); ++i)
        if (c->GetString(i).utf8_string() == name) return static_cast<int>(i);
    return wxNOT_FOUND;
}

}  // namespace

void WxGui::init_gui(WxGuiState st) { st_ = std::move(st); }

// Every access to the controls comes through here, so a call made too early ends in the internal
// error instead of reading an empty optional.
WxGuiState& WxGui::state() {
    if (!st_) internalError("FATAL ERROR: display undefined");
    return *st_;
}

// ---------------------------------------------------------------------------------------------
// MainGUI

void WxGui::g_trace(const std::string& line) {
    auto& f = state().trace_file;
    if (!f) return;
    *f << line << '\n';
    // Flushing each line puts it in the file before the next operation runs, and makes a failed
    // write show up in the stream state tested below.
    f->flush();
    if (!*f) internalError(std::string("while writing to trace file:\n") + std::strerror(errno));
}

void WxGui::g_update() { drawNow(state().main_window); }

void WxGui::g_init() { state().activation_func(Mode::CommandLine); }

void WxGui::g_quit() {
    // Set before anything else because a console command may itself quit: when its action returns,
    // consoleLine() still calls prompt(), which then does nothing.
    quit_ = true;
    if (state().console) state().console->cancel();
    // A forced close: the frame's close handler asks nothing.
    if (state().main_window) state().main_window->Close(true);
}

void WxGui::g_show_theory(const std::string& theory, const std::vector<std::string>& rules,
                          const std::vector<std::string>& terms) {
    auto& s = state();
    fillList(s.rule_box, rules);
    fillList(s.term_box, terms);
    // Recorded even if the selector lacks the theory, since the lists already show its entries.
    listed_ = theory;
    const int i = findItem(s.theory_select, theory);
    if (i != wxNOT_FOUND) {
        s.theory_select->SetSelection(i);
    } else {
        std::cout << "g_show_theory: WARNING: invalid theory \"" << theory << "\"" << std::endl;
    }
}

void WxGui::g_delete_theory(const std::string& theory) {
    auto& s = state();
    fillList(s.rule_box, {});
    fillList(s.term_box, {});
    // The lists are emptied whichever theory they showed, so none counts as listed now.
    // w_listed_theory() then falls back to the selector's choice.
    listed_.reset();
    const int i = findItem(s.theory_select, theory);
    if (i == wxNOT_FOUND) {
        std::cout << "g_delete_theory: WARNING: invalid theory \"" << theory << "\"" << std::endl;
        return;
    }
    s.theory_select->Delete(i);
    s.theory_select->SetSelection(wxNOT_FOUND);
}

void WxGui::g_clear() { state().pretty_edit->clearEditor(); }

void WxGui::g_write_console(const std::string& text) {
    // During a derivation the term view shows the term: the text goes below it, where the user
    // looks, until the status line changes.
    auto& ed = *state().pretty_edit;
    if (ed.mode == Mode::Derivation) {
        ed.showNote(text);
        return;
    }
    e_writeln(*state().console, text);
}

void WxGui::g_rebuild_thy_menu(const std::vector<std::string>& theories) {
    auto* c = state().theory_select;
    // Only the selector changes here: the lists and listed_ stay, so the first theory can be
    // selected while the lists still show another one.
    c->Clear();
    for (const auto& t : theories) c->Append(wx(t));
    c->SetSelection(theories.empty() ? wxNOT_FOUND : 0);
}

void WxGui::g_show_status(const std::string& text) {
    state().pretty_edit->clearNote();  // what it said belonged to the status it came with
    state().status_line->SetStatusText(wx(text), 0);
}

void WxGui::g_start_derivation(const PrettyExpr& term) {
    // The mode switch has to come first: it clears the text, and a term displayed before it would
    // be lost.
    state().activation_func(Mode::Derivation);
    g_show_actual_term(term);
}

void WxGui::g_stop_derivation() { state().activation_func(Mode::CommandLine); }

void WxGui::g_show_actual_term(const PrettyExpr& term) { displayTerm(*state().pretty_edit, term); }

// ---------------------------------------------------------------------------------------------
// Window input

std::optional<std::string> WxGui::w_selected_theory() {
    auto* c = state().theory_select;
    return selectedText(c, c->GetSelection());
}

std::optional<std::string> WxGui::w_listed_theory() {
    // Before any theory was shown the lists are empty and nothing is selected in them.
    if (listed_) return listed_;
    return w_selected_theory();
}

std::optional<std::string> WxGui::w_selected_rule() { return listSelection(state().rule_box); }
std::optional<std::string> WxGui::w_selected_term() { return listSelection(state().term_box); }

std::vector<TermPos> WxGui::w_marked_positions() {
    auto parts = state().pretty_edit->getMarkedParts();  // newest first
    // Callers get the marks oldest first: subterms marked in the order A, B, C arrive as C, B, A
    // and are returned as A, B, C.
    std::reverse(parts.begin(), parts.end());
    return std::vector<TermPos>(parts.begin(), parts.end());
}

core::SimOption WxGui::w_sim_option() {
    auto* c = state().simpl_button;
    // The setting is parsed from the visible label, so each label of the choice must be one that
    // readSimOption accepts.
    auto o = core::readSimOption(c->GetStringSelection().utf8_string());
    if (!o) internalError("g_simplify_allowed: no simplification setting selected");
    return *o;
}

// ---------------------------------------------------------------------------------------------
// Dialogs: every one over the main window

std::optional<std::string> WxGui::p_file_dialog(core::FileDialog kind) {
    return file_dialog(state().main_window, kind);
}

bool WxGui::p_warning(const std::string& message) { return warning_box(state().main_window, message); }

bool WxGui::p_yes_no(const std::string& message) { return yes_no_box(state().main_window, message); }

void WxGui::p_show_info(const std::string& title, const std::string& text) {
    // The help texts (Help/Manual, Help/About...) are English prose; every other text is Haskell.
    if (title == "Manual" || title == "About")
        show_plain_info_dialog(state().main_window, title, text);
    else
        show_pretty_info_dialog(state().main_window, title, text);
}

std::optional<std::string> WxGui::p_ask_name(const std::string& title, const core::Validator& valid) {
    return ask_name_dialog(state().main_window, title, valid);
}

std::optional<std::vector<std::string>> WxGui::p_ask_entries(const std::string& message,
                                                             const std::vector<std::string>& labels,
                                                             const std::vector<std::string>& presets,
                                                             const core::Validator& valid) {
    std::vector<std::pair<std::string, std::string>> vars;
    // Labels decide the number of fields. With 3 labels and 1 preset the last two fields start
    // empty; presets beyond the labels are ignored.
    for (std::size_t i = 0; i < labels.size(); ++i) vars.emplace_back(labels[i], i < presets.size() ? presets[i] : "");
    return ask_subst_dialog(state().main_window, message, vars, valid);
}

std::optional<int> WxGui::p_choose_one(const std::string& message, const std::vector<std::string>& items,
                                       std::optional<int> preselected) {
    return select_one(state().main_window, message, preselected, items);
}

std::optional<std::vector<int>> WxGui::p_choose_many(const std::string& message, const std::vector<std::string>& items) {
    return select_many(state().main_window, message, items);
}

// ---------------------------------------------------------------------------------------------
// The console

void WxGui::p_console(const core::ConsoleAction& dflt, const core::ConsoleTable& table) {
    // The default action and every entry become window callbacks: a failure that the console's
    // own handling does not catch reaches the "Error" box.
    wxWindow* w = state().main_window;
    // Wrapping happens once, here; prompt() and consoleLine() pass the wrapped actions on, so they
    // don't gain another layer with each line.
    core::ConsoleAction d = toCallback(w, dflt);
    core::ConsoleTable t;
    for (const auto& e : table) t.push_back({e.key, e.help, toCallback(w, e.action)});
    prompt(d, t);
}

// Returns without waiting for the line. The continuation holds copies of the action and the table
// because it runs later, when the caller's locals are gone.
void WxGui::prompt(const core::ConsoleAction& dflt, const core::ConsoleTable& table) {
    if (quit_) return;
    state().console->prompted(config::prompt_string,
                              [this, dflt, table](const std::string& line) { consoleLine(dflt, table, line); });
}

void WxGui::consoleLine(const core::ConsoleAction& dflt, const core::ConsoleTable& table, const std::string& line) {
    using Kind = core::ConsoleDispatch::Kind;
    const core::ConsoleDispatch d = core::consoleDispatch(line, table);
    // Leaving the switch by break leads to a new prompt, while the default action returns without
    // one, so a further line is read only after another console request. The entry index refers to
    // the same table that was given to consoleDispatch.
    switch (d.kind) {
        case Kind::Prompt: break;
        case Kind::Entry: table[d.entry].action(d.text); break;
        case Kind::Invalid: g_write_console("invalid command " + d.text); break;
        case Kind::Default: dflt(d.text); return;
    }
    prompt(dflt, table);
}

}  // namespace kovra::gui
