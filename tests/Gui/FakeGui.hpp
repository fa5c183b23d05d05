// A scripted GUI for the command-layer tests. It implements only the primitives of the GUI
// interfaces (Gui/Gui.hpp), so the commands run the same dialog operations, selection reads and
// trace lines as in the window.
//
// Window state a test sets or reads: the theory selector, the rule and term lists with their
// selections, the marked positions, the simplification setting, the mode. Records: console lines,
// status texts, shown theories, shown terms, information dialogs, "Error" boxes (through
// `run`), trace lines, and every dialog with its title and labels.
//
// Dialog answers come from a queue (`script`). A dialog with no answer left, or of another kind
// than the next answer, fails the test at once and throws ScriptMismatch, which is no task failure:
// `handle` and `inspect` do not catch it. Answers left over at the end of the test fail it too.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Gui/Gui.hpp"
#include "Unparser/UnparseTrm.hpp"

namespace kovra::testing {

using core::ConsoleAction;
using core::ConsoleTable;
using core::FileDialog;
using core::SimOption;
using core::Validator;

// Thrown on a dialog the script did not foresee; deliberately not a std::exception.
struct ScriptMismatch {
    std::string message;
};

// One scripted answer.
struct Answer {
    enum class Kind { File, Warning, YesNo, Name, Entries, Choose, ChooseMany };
    Kind kind;
    bool accept = true;                           // false: Cancel (No for YesNo)
    std::optional<std::string> path;              // File
    std::vector<std::vector<std::string>> tries;  // Name (one text each), Entries: the texts typed, in order
    std::vector<std::string> labels;              // Choose (one), ChooseMany

    static Answer file(std::string p) { return {Kind::File, true, std::move(p), {}, {}}; }
    static Answer cancelFile() { return {Kind::File, false, std::nullopt, {}, {}}; }
    static Answer ok() { return {Kind::Warning, true, {}, {}, {}}; }
    static Answer cancel() { return {Kind::Warning, false, {}, {}, {}}; }
    static Answer yes() { return {Kind::YesNo, true, {}, {}, {}}; }
    static Answer no() { return {Kind::YesNo, false, {}, {}, {}}; }
    // Each text is typed in turn; the first that the validation accepts is taken.
    static Answer name(std::vector<std::string> texts) {
        Answer a{Kind::Name, true, {}, {}, {}};
        for (auto& t : texts) a.tries.push_back({std::move(t)});
        return a;
    }
    static Answer name(std::string text) { return name(std::vector<std::string>{std::move(text)}); }
    // The texts are typed (each refused by the validation), then Cancel.
    static Answer cancelName(std::vector<std::string> refused = {}) {
        Answer a = name(std::move(refused));
        a.accept = false;
        return a;
    }
    // Each list of texts is typed in turn; the first that the validation accepts is taken.
    static Answer entryTries(std::vector<std::vector<std::string>> tries) {
        return {Kind::Entries, true, {}, std::move(tries), {}};
    }
    static Answer entries(std::vector<std::string> texts) {
        return entryTries(std::vector<std::vector<std::string>>{std::move(texts)});
    }
    static Answer cancelEntries(std::vector<std::vector<std::string>> refused = {}) {
        return {Kind::Entries, false, {}, std::move(refused), {}};
    }
    static Answer choose(std::string label) { return {Kind::Choose, true, {}, {}, {std::move(label)}}; }
    static Answer cancelChoice() { return {Kind::Choose, false, {}, {}, {}}; }
    static Answer chooseMany(std::vector<std::string> labels) { return {Kind::ChooseMany, true, {}, {}, std::move(labels)}; }
};

// A dialog as it was shown.
struct Prompt {
    std::string kind;  // "open", "save", "warning", "yesno", "info", "name", "entries", "choose", "choose many"
    std::string title;
    std::vector<std::string> labels;   // entry labels or list items
    std::vector<std::string> presets;  // entries
    std::optional<int> preselected;    // choose
};

struct ShownTheory {
    std::string theory;
    std::vector<std::string> rules;
    std::vector<std::string> terms;
};

class FakeGui final : public core::GUI {
public:
    enum class Mode { Unset, CommandLine, Derivation };

    // --- Window state ---------------------------------------------------------------------
    Mode mode = Mode::Unset;
    std::vector<std::string> theoryMenu;
    std::optional<std::string> selectedTheory;
    std::vector<std::string> ruleItems, termItems;
    std::optional<std::string> selectedRule, selectedTerm;  // item texts (a rule may end in "*")
    std::vector<TermPos> marks;                               // oldest first
    SimOption simOption = SimOption::NoSim;
    int navVal = 0, navRange = 0;
    bool quitCalled = false;

    // --- Records --------------------------------------------------------------------------
    std::vector<std::string> console;
    std::vector<std::string> status;
    std::vector<ShownTheory> shownTheories;
    std::vector<std::string> shownTerms;  // each term shown, as printed text
    std::vector<std::pair<std::string, std::string>> infos;
    std::vector<std::string> errors;  // "Error" boxes
    std::vector<std::string> traces;
    std::vector<Prompt> prompts;
    std::vector<std::string> validationMessages;  // refusals shown inside dialogs
    std::vector<std::string> stdoutWarnings;      // g_show_theory of a theory not in the selector

    // --- Script ---------------------------------------------------------------------------
    std::deque<Answer> script;
    void expect(Answer a) { script.push_back(std::move(a)); }

    ~FakeGui() override {
        if (!script.empty()) ADD_FAILURE() << "FakeGui: " << script.size() << " scripted answer(s) not used";
    }

    // Runs a task as a window callback does: a failure goes into an "Error" box.
    template <class F>
    void run(F&& task) {
        core::handle(std::forward<F>(task), [this](const std::string& m) { errors.push_back(m); });
    }

    // The console: the default action and table last opened, and typing a line into it.
    ConsoleAction consoleDefault;
    ConsoleTable consoleTable;
    int consoleOpened = 0;
    int prompted = 0;
    void typeLine(const std::string& line) {
        auto d = core::consoleDispatch(line, consoleTable);
        switch (d.kind) {
        case core::ConsoleDispatch::Kind::Prompt: ++prompted; break;
        case core::ConsoleDispatch::Kind::Entry:
            run([&] { consoleTable[d.entry].action(d.text); });
            ++prompted;
            break;
        case core::ConsoleDispatch::Kind::Invalid:
            g_write_console("invalid command " + d.text);
            ++prompted;
            break;
        case core::ConsoleDispatch::Kind::Default: run([&] { consoleDefault(d.text); }); break;
        }
    }

    const std::string& lastStatus() const {
        static const std::string none = "(none)";
        return status.empty() ? none : status.back();
    }

    // --- MainGUI --------------------------------------------------------------------------
    void g_trace(const std::string& line) override { traces.push_back(line); }
    void g_init() override { mode = Mode::CommandLine; }
    void g_quit() override { quitCalled = true; }
    void g_update() override {}
    void g_show_theory(const std::string& theory, const std::vector<std::string>& rules,
                       const std::vector<std::string>& terms) override {
        shownTheories.push_back({theory, rules, terms});
        ruleItems = rules;
        termItems = terms;
        selectedRule.reset();
        selectedTerm.reset();
        if (std::find(theoryMenu.begin(), theoryMenu.end(), theory) != theoryMenu.end())
            selectedTheory = theory;
        else
            stdoutWarnings.push_back(theory);
    }
    void g_delete_theory(const std::string& theory) override {
        theoryMenu.erase(std::remove(theoryMenu.begin(), theoryMenu.end(), theory), theoryMenu.end());
        selectedTheory.reset();
    }
    void g_clear() override {}
    void g_write_console(const std::string& text) override { console.push_back(text); }
    void g_rebuild_thy_menu(const std::vector<std::string>& theories) override {
        theoryMenu = theories;
        selectedTheory = theories.empty() ? std::nullopt : std::optional<std::string>(theories.front());
    }
    void g_show_status(const std::string& text) override { status.push_back(text); }
    void g_start_derivation(const PrettyExpr& term) override {
        mode = Mode::Derivation;
        g_show_actual_term(term);
    }
    // Like the term view: a new term or a mode switch removes the marks.
    void g_stop_derivation() override {
        mode = Mode::CommandLine;
        marks.clear();
    }
    void g_show_actual_term(const PrettyExpr& term) override {
        shownTerms.push_back(unparser::layout_pretty(term));
        marks.clear();
    }
    void g_set_nav_val(int n) override { navVal = n; }
    int g_get_nav_val() override { return navVal; }
    void g_set_nav_range(int n) override { navRange = n; }

protected:
    std::optional<std::string> w_selected_theory() override { return selectedTheory; }
    std::optional<std::string> w_selected_rule() override { return selectedRule; }
    std::optional<std::string> w_selected_term() override { return selectedTerm; }
    std::vector<TermPos> w_marked_positions() override { return marks; }
    SimOption w_sim_option() override { return simOption; }

    // --- DialogGUI primitives ---------------------------------------------------------------
    std::optional<std::string> p_file_dialog(FileDialog kind) override {
        prompts.push_back({kind == FileDialog::Open ? "open" : "save", kind == FileDialog::Open ? "Open File" : "Save File",
                           {}, {}, {}});
        Answer a = next(Answer::Kind::File, prompts.back());
        return a.accept ? a.path : std::nullopt;
    }
    bool p_warning(const std::string& message) override {
        prompts.push_back({"warning", message, {}, {}, {}});
        return next(Answer::Kind::Warning, prompts.back()).accept;
    }
    bool p_yes_no(const std::string& message) override {
        prompts.push_back({"yesno", message, {}, {}, {}});
        return next(Answer::Kind::YesNo, prompts.back()).accept;
    }
    void p_show_info(const std::string& title, const std::string& text) override {
        prompts.push_back({"info", title, {}, {}, {}});
        infos.emplace_back(title, text);
    }
    std::optional<std::string> p_ask_name(const std::string& title, const Validator& valid) override {
        prompts.push_back({"name", title, {}, {}, {}});
        Answer a = next(Answer::Kind::Name, prompts.back());
        for (const auto& t : a.tries) {
            auto r = valid(t.at(0));
            if (r.isOk()) {
                if (!a.accept) mismatch("name dialog: scripted Cancel, but \"" + t.at(0) + "\" was accepted");
                return t.at(0);
            }
            validationMessages.push_back(r.message());
        }
        if (a.accept) mismatch("name dialog \"" + title + "\": no scripted text was accepted");
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> p_ask_entries(const std::string& message,
                                                          const std::vector<std::string>& labels,
                                                          const std::vector<std::string>& presets,
                                                          const Validator& valid) override {
        prompts.push_back({"entries", message, labels, presets, {}});
        Answer a = next(Answer::Kind::Entries, prompts.back());
        for (const auto& texts : a.tries) {
            if (texts.size() != labels.size())
                mismatch("entry dialog \"" + message + "\": " + std::to_string(labels.size()) + " entries, " +
                         std::to_string(texts.size()) + " scripted");
            bool allOk = true;
            for (const auto& t : texts) {
                auto r = valid(t);
                if (r.isFail()) {
                    validationMessages.push_back(r.message());
                    allOk = false;
                    break;
                }
            }
            if (allOk) {
                if (!a.accept) mismatch("entry dialog: scripted Cancel, but the entries were accepted");
                return texts;
            }
        }
        if (a.accept) mismatch("entry dialog \"" + message + "\": no scripted entries were accepted");
        return std::nullopt;
    }
    std::optional<int> p_choose_one(const std::string& message, const std::vector<std::string>& items,
                                    std::optional<int> preselected) override {
        prompts.push_back({"choose", message, items, {}, preselected});
        Answer a = next(Answer::Kind::Choose, prompts.back());
        if (!a.accept) return std::nullopt;
        auto it = std::find(items.begin(), items.end(), a.labels.at(0));
        if (it == items.end()) mismatch("choice \"" + message + "\" has no item \"" + a.labels.at(0) + "\"");
        return static_cast<int>(it - items.begin());
    }
    std::optional<std::vector<int>> p_choose_many(const std::string& message,
                                                  const std::vector<std::string>& items) override {
        prompts.push_back({"choose many", message, items, {}, {}});
        Answer a = next(Answer::Kind::ChooseMany, prompts.back());
        if (!a.accept) return std::nullopt;
        std::vector<int> r;
        for (const auto& l : a.labels) {
            auto it = std::find(items.begin(), items.end(), l);
            if (it == items.end()) mismatch("choice \"" + message + "\" has no item \"" + l + "\"");
            r.push_back(static_cast<int>(it - items.begin()));
        }
        std::sort(r.begin(), r.end());
        return r;
    }
    void p_console(const ConsoleAction& dflt, const ConsoleTable& table) override {
        consoleDefault = dflt;
        consoleTable = table;
        ++consoleOpened;
        ++prompted;
    }

private:
    [[noreturn]] void mismatch(const std::string& what) {
        ADD_FAILURE() << "FakeGui: " << what;
        throw ScriptMismatch{what};
    }
    Answer next(Answer::Kind kind, const Prompt& p) {
        if (script.empty()) mismatch("unscripted " + p.kind + " dialog \"" + p.title + "\"");
        Answer a = script.front();
        script.pop_front();
        if (a.kind != kind) mismatch("the " + p.kind + " dialog \"" + p.title + "\" got an answer of another kind");
        return a;
    }
};

}  // namespace kovra::testing
