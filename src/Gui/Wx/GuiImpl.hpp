// The one implementation of the GUI interfaces, over the display state of the main window: the
// lists, selections, marks, console, status line, mode switches and quitting (the main-window
// operations), and the dialog primitives over the modal dialogs, message boxes and file dialogs,
// each with the main window as parent.
//
// The window state is put in once the main window exists; any operation before that stops the
// program with "FATAL ERROR: display undefined".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Gui/Gui.hpp"
#include "Gui/Wx/Gui.hpp"

namespace kovra::gui {

class WxGui final : public core::GUI {
public:
    // init_gui: the display state of the built main window.
    void init_gui(WxGuiState st);
    bool hasState() const { return st_.has_value(); }
    WxGuiState& state();
    // g_quit was called: the frame is closing and the console no longer prompts.
    bool quitRequested() const { return quit_; }

    // --- MainGUI ------------------------------------------------------------------------
    void g_trace(const std::string& line) override;
    void g_init() override;
    void g_quit() override;
    // Draws the window's pending changes now, so that a status text shows during a long command.
    void g_update() override;
    void g_show_theory(const std::string& theory, const std::vector<std::string>& rules,
                       const std::vector<std::string>& terms) override;
    void g_delete_theory(const std::string& theory) override;
    void g_clear() override;
    void g_write_console(const std::string& text) override;
    void g_rebuild_thy_menu(const std::vector<std::string>& theories) override;
    void g_show_status(const std::string& text) override;
    void g_start_derivation(const PrettyExpr& term) override;
    void g_stop_derivation() override;
    void g_show_actual_term(const PrettyExpr& term) override;
    void g_set_nav_val(int) override {}
    int g_get_nav_val() override { return 0; }
    void g_set_nav_range(int) override {}

protected:
    std::optional<std::string> w_selected_theory() override;
    std::optional<std::string> w_selected_rule() override;
    std::optional<std::string> w_selected_term() override;
    std::vector<TermPos> w_marked_positions() override;
    core::SimOption w_sim_option() override;
    std::optional<std::string> w_listed_theory() override;

    std::optional<std::string> p_file_dialog(core::FileDialog kind) override;
    bool p_warning(const std::string& message) override;
    bool p_yes_no(const std::string& message) override;
    void p_show_info(const std::string& title, const std::string& text) override;
    std::optional<std::string> p_ask_name(const std::string& title, const core::Validator& valid) override;
    std::optional<std::vector<std::string>> p_ask_entries(const std::string& message,
                                                          const std::vector<std::string>& labels,
                                                          const std::vector<std::string>& presets,
                                                          const core::Validator& valid) override;
    std::optional<int> p_choose_one(const std::string& message, const std::vector<std::string>& items,
                                    std::optional<int> preselected) override;
    std::optional<std::vector<int>> p_choose_many(const std::string& message,
                                                  const std::vector<std::string>& items) override;
    void p_console(const core::ConsoleAction& dflt, const core::ConsoleTable& table) override;

private:
    void consoleLine(const core::ConsoleAction& dflt, const core::ConsoleTable& table, const std::string& line);
    void prompt(const core::ConsoleAction& dflt, const core::ConsoleTable& table);

    std::optional<WxGuiState> st_;
    // The theory whose entries the lists show (set by g_show_theory).
    std::optional<std::string> listed_;
    bool quit_ = false;
};

}  // namespace kovra::gui
