// What the start-up benchmarks share: a GUI that does nothing, a scratch working directory with
// the theory prelude, and the program's start-up through the command layer (system theory,
// Kovra/Theory/Prelude.hs with the base library it imports, the system-theory check, the theory
// menu and list, the greeting) over the real front end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Core/Core.hpp"
#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Gui/Gui.hpp"
#include "System/SNeutral.hpp"

namespace kovra::bench {

using namespace kovra::core;

// Answers every question with nothing and shows nothing; counts the status texts.
class SilentGui final : public GUI {
public:
    std::string lastStatus;

    void g_trace(const std::string&) override {}
    void g_init() override {}
    void g_quit() override {}
    void g_update() override {}
    void g_show_theory(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&) override {}
    void g_delete_theory(const std::string&) override {}
    void g_clear() override {}
    void g_write_console(const std::string&) override {}
    void g_rebuild_thy_menu(const std::vector<std::string>&) override {}
    void g_show_status(const std::string& text) override { lastStatus = text; }
    void g_start_derivation(const PrettyExpr&) override {}
    void g_stop_derivation() override {}
    void g_show_actual_term(const PrettyExpr&) override {}
    void g_set_nav_val(int) override {}
    int g_get_nav_val() override { return 0; }
    void g_set_nav_range(int) override {}

protected:
    std::optional<std::string> w_selected_theory() override { return std::nullopt; }
    std::optional<std::string> w_selected_rule() override { return std::nullopt; }
    std::optional<std::string> w_selected_term() override { return std::nullopt; }
    std::vector<TermPos> w_marked_positions() override { return {}; }
    SimOption w_sim_option() override { return SimOption::NoSim; }
    std::optional<std::string> p_file_dialog(FileDialog) override { return std::nullopt; }
    bool p_warning(const std::string&) override { return false; }
    bool p_yes_no(const std::string&) override { return false; }
    void p_show_info(const std::string&, const std::string&) override {}
    std::optional<std::string> p_ask_name(const std::string&, const Validator&) override { return std::nullopt; }
    std::optional<std::vector<std::string>> p_ask_entries(const std::string&, const std::vector<std::string>&,
                                                          const std::vector<std::string>&, const Validator&) override {
        return std::nullopt;
    }
    std::optional<int> p_choose_one(const std::string&, const std::vector<std::string>&, std::optional<int>) override {
        return std::nullopt;
    }
    std::optional<std::vector<int>> p_choose_many(const std::string&, const std::vector<std::string>&) override {
        return std::nullopt;
    }
    void p_console(const ConsoleAction&, const ConsoleTable&) override {}
};

// A scratch working directory holding the theory prelude, current while alive.
struct StartDir {
    std::filesystem::path old, dir;
    StartDir() {
        const auto sourceRoot = std::filesystem::path(__FILE__).parent_path().parent_path();
        old = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() / ("kovra-startbench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "Kovra/Theory");
        std::filesystem::copy_file(sourceRoot / "Kovra/Theory/Prelude.hs", dir / "Kovra/Theory/Prelude.hs");
        std::filesystem::current_path(dir);
    }
    ~StartDir() {
        std::error_code ec;
        std::filesystem::current_path(old, ec);
        std::filesystem::remove_all(dir, ec);
    }
};

using StartState = StateCell<CoreState<frontend::GHCData>>;

// One start-up into the cell; the failure message, or "" when the status line says "ready".
inline std::string startUp(const frontend::GhcFrontend& fe, StartState& cell) {
    SilentGui gui;
    cell.write(init_core(fe));
    auto e = makeEnv(cell, fe, static_cast<GUI&>(gui));
    auto r = inspect([&] {
        s_process_initial_theories(e);
        s_say_hello(e);
    });
    if (r.isFail()) return r.message();
    return gui.lastStatus == "ready" ? "" : "status after start-up: " + gui.lastStatus;
}

}  // namespace kovra::bench
