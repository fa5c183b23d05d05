// Start-up to "ready": what the program does before its main window takes input, without the
// window itself (bench/StartUp.hpp). The counter "first_ms" is the first start-up of the process,
// before anything the front end keeps between loads (the base library) exists; run this benchmark
// alone (--benchmark_filter=Startup) for that figure, as the benchmarks before it load theories too.
//
// The base library as every process makes it ready: read from the interfaces embedded at build
// time, against checking all of it from its sources (the front end's checker given to a session
// as another one checks it so), interleaved in the same run; each run with a checker value of its
// own, made afresh. Goal: under 10 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "Haskell/Infer.hpp"
#include "Haskell/Session.hpp"
#include "StartUp.hpp"

namespace kovra::core {
namespace {

using kovra::bench::StartDir;
using kovra::bench::StartState;

void BM_StartupToReady(benchmark::State& state) {
    StartDir dir;
    frontend::GhcFrontend fe;
    static double firstMs = -1;
    if (firstMs < 0) {
        auto t0 = std::chrono::steady_clock::now();
        StartState cell;
        std::string err = kovra::bench::startUp(fe, cell);
        firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!err.empty()) {
            state.SkipWithError(err.c_str());
            return;
        }
    }
    for (auto _ : state) {
        StartState cell;
        std::string err = kovra::bench::startUp(fe, cell);
        if (!err.empty()) {
            state.SkipWithError(err.c_str());
            return;
        }
    }
    state.counters["first_ms"] = firstMs;
}
BENCHMARK(BM_StartupToReady)->Unit(benchmark::kMillisecond);

double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    return xs.empty() ? 0 : xs[xs.size() / 2];
}

// The time of making the base library (every module) of a fresh checker value ready, in place of
// the one `held` had (freed in the time).
double baseLibraryMs(haskell::SessionChecker fresh, std::optional<haskell::SessionChecker>& held, std::string& error) {
    auto t0 = std::chrono::steady_clock::now();
    held = std::move(fresh);
    if (!held->baseLibraryErrors().empty()) error = "the base library does not check";
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_BaseLibraryReady(benchmark::State& state) {
    std::vector<double> fast, full;
    std::string error;
    std::optional<haskell::SessionChecker> held;
    for (auto _ : state) {
        // Each timed run replaces modules read from interfaces (the untimed run frees the checked
        // ones), so that freeing the bigger checked modules is counted in neither.
        full.push_back(baseLibraryMs(haskell::SessionChecker(haskell::checkModule), held, error));
        baseLibraryMs(haskell::SessionChecker::builtinUnshared(), held, error);
        fast.push_back(baseLibraryMs(haskell::SessionChecker::builtinUnshared(), held, error));
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["ready_ms"] = median(fast);
    state.counters["full_check_ms"] = median(full);
    state.counters["full/ready"] = median(full) / std::max(median(fast), 1e-9);
}
BENCHMARK(BM_BaseLibraryReady)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kovra::core
