// What the start-up benchmarks share: a GUI that does nothing (QuietGui.hpp), a scratch working directory with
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
#include "QuietGui.hpp"

namespace kovra::bench {

using namespace kovra::core;

// Answers every question with nothing and shows nothing; keeps the last status text.
using SilentGui = QuietGui;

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
