// The interfaces through which the commands talk to the window: MainGUI (lists, selections,
// marks, console, status line, mode switches, files), DialogGUI (the modal dialogs that ask the
// user something) and GUI, which joins the two.
//
// Every operation that the window and the test fake share is written here once, as a
// non-virtual function over a few small virtual primitives; an implementation supplies only the
// primitives (the `w_` reads of window input and the `p_` dialogs), so the tests run the code
// that users run: the failure messages of the selection reads, the trace lines of every input,
// the continuation rule of the dialogs, and reading and writing files.
//
// Continuation rule: a dialog operation that asks for something takes the task to run with the
// answer. It runs after the dialog has closed, inside the operation, and its outcome (value or
// TaskFailure) is the operation's outcome. On Cancel it does not run and the operation succeeds,
// unless a cancel continuation is given, which then runs instead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Config.hpp"
#include "Gui/TaskM.hpp"
#include "Lib/Prelude.hpp"
#include "Lib/Show.hpp"
#include "Term/Variable.hpp"

namespace kovra::core {

// ---------------------------------------------------------------------------------------------
// The automatic-simplification setting

enum class SimOption { NoSim, TopSim, PosSim };

// "None", "Whole Term", "Changed Part".
std::string showSimOption(SimOption o);
// The text split into words at white space: "None", "Whole" "Term", "Changed" "Part".
std::optional<SimOption> readSimOption(const std::string& text);
// "NoSim", "TopSim", "PosSim" (the trace line's form).
std::string simOptionName(SimOption o);

// The direction in which a rule is applied.
enum class Direction { Forward, Backward };
std::string showDirection(Direction d);  // "Forward", "Backward"

// ---------------------------------------------------------------------------------------------
// Shared helpers

// The words of a text, split at white space (blank, tab, line feed, carriage return, form feed,
// vertical tab); runs of white space are one separator.
std::vector<std::string> textWords(const std::string& text);

// Writes the text as the whole content of the file: into a temporary file in the same directory,
// then renamed over the target, so a failed write leaves the old file whole. Fails with
// "Error writing file:\n", the path, "\n" and the system's description of the error. A folder
// that takes no temporary file gets the file written in place (its old contents restored when
// that fails); temporary files that killed saves of the same file left behind are removed.
Error<Unit> writeFileAtomic(const std::string& path, const std::string& text);
// Whether a save may write the path, checked before anything is written: a directory fails with
// "Is a directory", a regular file without any write permission (by its permission bits, which
// stop root too) or not writable by this user with "Permission denied", as writeFileAtomic fails.
Error<Unit> saveTargetCheck(const std::string& path);
// The whole file as text; fails with "Error reading file:\n", the path, "\n" and the description.
Error<std::string> readFileText(const std::string& path);

// A selected list item: (theory name text, item name).
using NamePair = std::pair<std::string, std::string>;

// ---------------------------------------------------------------------------------------------
// The console table and the dispatch of a console line

using ConsoleAction = std::function<void(const std::string&)>;  // a task taking a text

struct ConsoleEntry {
    std::string key;
    std::string help;
    ConsoleAction action;
};
using ConsoleTable = std::vector<ConsoleEntry>;

// What a console line asks for.
struct ConsoleDispatch {
    enum class Kind {
        Prompt,   // no words: prompt again
        Entry,    // run table entry `entry` with `text` (the remaining words), then prompt again
        Invalid,  // write "invalid command " + `text` (the first word), then prompt again
        Default   // run the default action with `text` (all words joined by single blanks)
    };
    Kind kind;
    std::size_t entry = 0;
    std::string text;
};
ConsoleDispatch consoleDispatch(const std::string& line, const ConsoleTable& table);
// The line without its leading and trailing white space.
std::string trimWhite(const std::string& s);

// ---------------------------------------------------------------------------------------------
// MainGUI

class MainGUI {
public:
    virtual ~MainGUI() = default;

    // 1. Records one line of the GUI trace file, when one is configured.
    virtual void g_trace(const std::string& line) = 0;
    // 2. g_trace': runs the task and, after it succeeded, records the line.
    template <class F>
    auto g_trace_(F&& task, const std::string& line) {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            task();
            g_trace(line);
        } else {
            auto r = task();
            g_trace(line);
            return r;
        }
    }
    // 3. g_trace'': runs the task function on the argument and, after it succeeded, records the
    // line, a blank and the argument in show form.
    template <class F>
    auto g_trace__(F&& task, const std::string& line, const std::string& arg) {
        return g_trace_([&] { return task(arg); }, line + " " + hshow(arg));
    }
    // (4. init_disp: no placeholder display state exists; the GUI object is built before any
    // command runs.)

    // 5, 6. Files, the same for every implementation.
    Error<std::string> g_read_file(const std::string& path) { return readFileText(path); }
    Error<Unit> g_save_file(const std::string& path, const std::string& text) { return writeFileAtomic(path, text); }

    virtual void g_init() = 0;    // 7. console mode
    virtual void g_quit() = 0;    // 8. ends the program
    virtual void g_update() = 0;  // 9.
    // 10. Shows the rule and term names of the theory and makes it the selected theory.
    virtual void g_show_theory(const std::string& theory, const std::vector<std::string>& rules,
                               const std::vector<std::string>& terms) = 0;
    virtual void g_delete_theory(const std::string& theory) = 0;  // 11.
    virtual void g_clear() = 0;                                   // 12.
    virtual void g_write_console(const std::string& text) = 0;    // 13. the text and a line break
    // 14. The theory selector offers exactly these names, in order, and selects the first.
    virtual void g_rebuild_thy_menu(const std::vector<std::string>& theories) = 0;

    // 15. The selected theory; "no theory selected". Trace "n_cur_theory ".
    Error<std::string> g_get_actual_theory();
    // 16. The selected rule as an empty or one-element list, the rule list's trailing "*" removed.
    // Trace "n_sel_rules ".
    Error<std::vector<NamePair>> g_get_selected_rulenames();
    // 17. The selected rule; "no rule selected".
    Error<NamePair> g_get_selected_rulename();
    // 18, 19. The same for the term list: trace "n_sel_terms "; "no term selected".
    Error<std::vector<NamePair>> g_get_selected_termnames();
    Error<NamePair> g_get_selected_termname();

    virtual void g_show_status(const std::string& text) = 0;  // 20.
    // 21. Derivation mode, showing the term.
    virtual void g_start_derivation(const PrettyExpr& term) = 0;
    virtual void g_stop_derivation() = 0;  // 22. back to console mode

    // 23. The marked positions relative to the shown term, in the order of marking;
    // "no term marked". Trace "n_marked_posns ".
    Error<std::vector<TermPos>> g_get_marked_positions();
    // 24. The one marked position; "no term marked", "multiple terms marked".
    Error<TermPos> g_get_marked_position();

    virtual void g_show_actual_term(const PrettyExpr& term) = 0;  // 25.
    // 26. The automatic-simplification setting. Trace "n_sim_option ".
    SimOption g_simplify_allowed();
    virtual void g_set_nav_val(int n) = 0;    // 27.
    virtual int g_get_nav_val() = 0;          // 28.
    virtual void g_set_nav_range(int n) = 0;  // 29.

protected:
    // Window input, read by the operations above.
    virtual std::optional<std::string> w_selected_theory() = 0;  // the theory selector's item
    virtual std::optional<std::string> w_selected_rule() = 0;    // the rule list's item text
    virtual std::optional<std::string> w_selected_term() = 0;    // the term list's item text
    virtual std::vector<TermPos> w_marked_positions() = 0;       // oldest mark first
    virtual SimOption w_sim_option() = 0;
    // The theory whose entries the rule and term lists show, which the selections are paired
    // with; by default the selected theory.
    virtual std::optional<std::string> w_listed_theory() { return w_selected_theory(); }

private:
    // w_listed_theory, or "no theory selected"; trace "n_cur_theory ".
    Error<std::string> listed_theory();
};

// ---------------------------------------------------------------------------------------------
// DialogGUI

// A validation of an entered text: Ok accepts it; a Fail's message is shown and the dialog stays
// open.
using Validator = std::function<Error<Unit>(const std::string&)>;

// Any function from a text to an Error value, as a validation.
template <class F>
Validator asValidator(F f) {
    return [f = std::move(f)](const std::string& s) -> Error<Unit> {
        auto r = f(s);
        if (r.isFail()) return Fail(r.message());
        return Ok();
    };
}

enum class FileDialog { Open, Save };

class DialogGUI {
public:
    virtual ~DialogGUI() = default;

    // When set, d_warning asks nothing and runs its continuation at once.
    bool raw_mode = config::raw_mode;

    // 1, 2. The chosen path, or nothing on Cancel. Trace "n_get_openfilename $ " or
    // "n_get_savefilename $ " and the optional path, on OK and Cancel alike.
    std::optional<std::string> d_get_openfilename();
    std::optional<std::string> d_get_savefilename();
    // 3. Asks to confirm the message (OK/Cancel); OK runs the continuation.
    void d_warning(const std::string& message, const std::function<void()>& k);
    // 4. Shows the text in the information window with the title.
    void d_show_pretty_info(const std::string& title, const std::string& text);
    // 5. A Yes/No question: Yes runs yes, No runs no.
    void d_ask_myinfo(const std::string& message, const std::function<void()>& yes, const std::function<void()>& no);
    // 6. One text, accepted by the validation; OK runs k with it (trace "n_ask_name "), Cancel
    // runs cancel.
    void d_ask_name(const std::string& title, const Validator& valid, const std::function<void(const std::string&)>& k,
                    const std::function<void()>& cancel);
    // 7. One entry per name, preset with the name; k gets the entered texts in order.
    // Trace "n_ask_rename ".
    void d_ask_rename(const std::vector<std::string>& names, const Validator& valid,
                      const std::function<void(const std::vector<std::string>&)>& k);
    // 8. One empty entry per variable; k gets the entered texts in order. Trace "n_ask_subst ".
    void d_ask_subst(const std::vector<std::string>& vars, const Validator& valid,
                     const std::function<void(const std::vector<std::string>&)>& k);
    // 9. One item, with `index` preselected; k gets the chosen index. Trace "n_select_index ".
    void d_select_index(const std::string& title, int index, const std::vector<std::string>& items,
                        const std::function<void(int)>& k);
    // 10. One (label, value) item; k gets the whole chosen pair. Trace "n_select " and the label.
    template <class V, class K>
    void d_select(const std::string& title, const std::vector<std::pair<std::string, V>>& items, K&& k) {
        std::vector<std::string> labels;
        for (const auto& it : items) labels.push_back(it.first);
        auto i = p_choose_one(title, labels, std::nullopt);
        if (!i) return;
        if (*i < 0 || static_cast<std::size_t>(*i) >= items.size()) internalError("d_select: no such item");
        trace_input("n_select " + hshow(items[*i].first));
        k(items[*i]);
    }
    // 11. Several items, in the order of the chosen indices. Trace "n_select_many " and the labels.
    template <class V, class K>
    void d_select_many(const std::string& title, const std::vector<std::pair<std::string, V>>& items, K&& k) {
        std::vector<std::string> labels;
        for (const auto& it : items) labels.push_back(it.first);
        auto is = p_choose_many(title, labels);
        if (!is) return;
        std::vector<std::pair<std::string, V>> chosen;
        std::vector<std::string> chosenLabels;
        for (int i : *is) {
            if (i < 0 || static_cast<std::size_t>(i) >= items.size()) internalError("d_select_many: no such item");
            chosen.push_back(items[i]);
            chosenLabels.push_back(items[i].first);
        }
        trace_input("n_select_many " + hshow(chosenLabels));
        k(chosen);
    }
    // 12. Starts the console; returns as soon as it waits for a line.
    void d_console(const ConsoleAction& dflt, const ConsoleTable& table) { p_console(dflt, table); }

protected:
    // The primitives. Each shows one modal dialog and returns when it has closed.
    virtual std::optional<std::string> p_file_dialog(FileDialog kind) = 0;
    virtual bool p_warning(const std::string& message) = 0;  // "Warning": OK true, Cancel false
    virtual bool p_yes_no(const std::string& message) = 0;   // "Info": Yes true, No false
    virtual void p_show_info(const std::string& title, const std::string& text) = 0;
    // The name dialog: keeps asking while the validation fails; nothing on Cancel.
    virtual std::optional<std::string> p_ask_name(const std::string& title, const Validator& valid) = 0;
    // The entry dialog ("Rename" or "Enter substitution"): one entry per label with its preset
    // text; every text must pass the validation; nothing on Cancel.
    virtual std::optional<std::vector<std::string>> p_ask_entries(const std::string& message,
                                                                  const std::vector<std::string>& labels,
                                                                  const std::vector<std::string>& presets,
                                                                  const Validator& valid) = 0;
    // Single choice: the chosen index; nothing on Cancel.
    virtual std::optional<int> p_choose_one(const std::string& message, const std::vector<std::string>& items,
                                            std::optional<int> preselected) = 0;
    // Multiple choice: the chosen indices in ascending order; nothing on Cancel.
    virtual std::optional<std::vector<int>> p_choose_many(const std::string& message,
                                                          const std::vector<std::string>& items) = 0;
    virtual void p_console(const ConsoleAction& dflt, const ConsoleTable& table) = 0;

    // Records the trace line of an input (GUI routes it to g_trace).
    virtual void trace_input(const std::string& line) = 0;
};

// ---------------------------------------------------------------------------------------------
// GUI

class GUI : public MainGUI, public DialogGUI {
protected:
    void trace_input(const std::string& line) final { g_trace(line); }
};

}  // namespace kovra::core
