// Start-up to "ready": what the program does before its main window takes input, without the
// window itself. A fresh initial core state, then the initial theories through the command layer
// (system theory, Kovra/Theory/Prelude.hs with the base library it imports, the system-theory
// check, the theory menu and list) and the greeting, over the real front end and a GUI that does
// nothing. The counter "first_ms" is the first start-up of the process, before anything the front
// end keeps between loads (the checked base library) exists; run this benchmark alone
// (--benchmark_filter=Startup) for that figure, as the benchmarks before it load theories too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Core/Core.hpp"
#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Gui/Gui.hpp"
#include "System/SNeutral.hpp"
#include "QuietGui.hpp"

namespace kovra::core {
namespace {

namespace fs = std::filesystem;

const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path();

// Answers every question with nothing and shows nothing; keeps the last status text.
using SilentGui = QuietGui;

// A scratch working directory holding the theory prelude, current while alive.
struct StartDir {
    fs::path old, dir;
    StartDir() {
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("kovra-startbench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "Kovra/Theory");
        fs::copy_file(sourceRoot / "Kovra/Theory/Prelude.hs", dir / "Kovra/Theory/Prelude.hs");
        fs::current_path(dir);
    }
    ~StartDir() {
        std::error_code ec;
        fs::current_path(old, ec);
        fs::remove_all(dir, ec);
    }
};

// One start-up; the failure message, or "" when the status line says "ready".
std::string startUp(const frontend::GhcFrontend& fe) {
    SilentGui gui;
    StateCell<CoreState<frontend::GHCData>> cell{init_core(fe)};
    auto e = makeEnv(cell, fe, static_cast<GUI&>(gui));
    auto r = inspect([&] {
        s_process_initial_theories(e);
        s_say_hello(e);
    });
    if (r.isFail()) return r.message();
    return gui.lastStatus == "ready" ? "" : "status after start-up: " + gui.lastStatus;
}

void BM_StartupToReady(benchmark::State& state) {
    StartDir dir;
    frontend::GhcFrontend fe;
    static double firstMs = -1;
    if (firstMs < 0) {
        auto t0 = std::chrono::steady_clock::now();
        std::string err = startUp(fe);
        firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!err.empty()) {
            state.SkipWithError(err.c_str());
            return;
        }
    }
    for (auto _ : state) {
        std::string err = startUp(fe);
        if (!err.empty()) {
            state.SkipWithError(err.c_str());
            return;
        }
    }
    state.counters["first_ms"] = firstMs;
}
BENCHMARK(BM_StartupToReady)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kovra::core
