// A window for the benchmarks that shows nothing: what a command shows is dropped (the status line
// kept in lastStatus), every dialog is cancelled, a warning or question gets `answer`, and the
// window's input is what the fields say.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Gui/Gui.hpp"

namespace kovra::core {

// Stands in for the real window by overriding the GUI hooks with bodies that return at once, so a
// command can run without waiting for a user. The caller sets the public fields beforehand, and
// the protected hooks hand back copies of them on each call. Nothing here resets those fields, so
// a selection or mark stays in force for later commands until the caller changes it.
class QuietGui final : public GUI {
public:
    std::string lastStatus;
    // An unset field reaches the caller as std::nullopt, which differs from a selected empty
    // string.
    std::optional<std::string> theory, rule, term;  // the selections
    std::vector<TermPos> marks;
    SimOption sim = SimOption::NoSim;
    // Shared by p_warning and p_yes_no, so a command that raises both gets the same reply; with
    // the default, both return false.
    bool answer = false;

    void g_trace(const std::string&) override {}
    void g_init() override {}
    void g_quit() override {}
    void g_update() override {}
    void g_show_theory(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&) override {}
    void g_delete_theory(const std::string&) override {}
    void g_clear() override {}
    void g_write_console(const std::string&) override {}
    void g_rebuild_thy_menu(const std::vector<std::string>&) override {}
    // Each call replaces the text before it, so only the latest status can be read afterwards.
    void g_show_status(const std::string& text) override { lastStatus = text; }
    void g_start_derivation(const PrettyExpr&) override {}
    void g_stop_derivation() override {}
    void g_show_actual_term(const PrettyExpr&) override {}
    void g_set_nav_val(int) override {}
    // Values given to g_set_nav_val are not kept: after g_set_nav_val(3) this still returns 0.
    int g_get_nav_val() override { return 0; }
    void g_set_nav_range(int) override {}

protected:
    std::optional<std::string> w_selected_theory() override { return theory; }
    std::optional<std::string> w_selected_rule() override { return rule; }
    std::optional<std::string> w_selected_term() override { return term; }
    std::vector<TermPos> w_marked_positions() override { return marks; }
    SimOption w_sim_option() override { return sim; }
    std::optional<std::string> p_file_dialog(FileDialog) override { return std::nullopt; }
    bool p_warning(const std::string&) override { return answer; }
    bool p_yes_no(const std::string&) override { return answer; }
    void p_show_info(const std::string&, const std::string&) override {}
    std::optional<std::string> p_ask_name(const std::string&, const Validator&) override { return std::nullopt; }
    std::optional<std::vector<std::string>> p_ask_entries(const std::string&, const std::vector<std::string>&,
                                                          const std::vector<std::string>&, const Validator&) override {
        return std::nullopt;
    }
    std::optional<int> p_choose_one(const std::string&, const std::vector<std::string>&, std::optional<int>) override {
        // An empty optional, not index 0, which would be a valid choice.
        return std::nullopt;
    }
    std::optional<std::vector<int>> p_choose_many(const std::string&, const std::vector<std::string>&) override {
        return std::nullopt;
    }
    // Returns without ever calling the action, so no console input is run through this window.
    void p_console(const ConsoleAction&, const ConsoleTable&) override {}
};

}  // namespace kovra::core
