// Memory the program holds: after its start-up (bench/StartUp.hpp) and with ten generated
// 500-line theories loaded on top of it (each a module of its own, loaded from its file as the
// program loads a theory, all kept in the catalogue). Heap in use is what the allocator has handed
// out and not got back (mallinfo2); resident memory is the process's (/proc/self/statm).
// Goals: at most 1 MiB of heap a 500-line theory, at most 50 MiB with the ten theories.
// The figures after start-up depend on what the process did before: run this benchmark alone
// (--benchmark_filter=Memory).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "StartUp.hpp"
#include "TheoryText.hpp"

namespace {

using namespace kovra;

constexpr double MiB = 1024.0 * 1024.0;

double heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

double residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

void BM_MemoryTenTheories(benchmark::State& state) {
    constexpr int theories = 10;
    for (auto _ : state) {
        bench::StartDir dir;
        frontend::GhcFrontend fe;
        bench::StartState cell;
        std::string err = bench::startUp(fe, cell);
        if (!err.empty()) {
            state.SkipWithError(err.c_str());
            return;
        }
        const double heap0 = heapInUse(), rss0 = residentBytes();
        for (int i = 0; i < theories; ++i) {
            const std::string name = "Mem" + std::to_string(i);
            std::ofstream(name + ".hs") << bench::theoryOfLines(name, 500);
            core::CoreState<frontend::GHCData> s = cell.read();
            auto cb = fe.fe_addTheory(s.catbase, name + ".hs");
            if (cb.isFail()) {
                state.SkipWithError(cb.message().substr(0, 500).c_str());
                return;
            }
            s.catbase = cb.value();
            cell.write(std::move(s));
        }
        const double heap1 = heapInUse(), rss1 = residentBytes();
        state.counters["startup_heap_MiB"] = heap0 / MiB;
        state.counters["startup_rss_MiB"] = rss0 / MiB;
        state.counters["ten_heap_MiB"] = heap1 / MiB;
        state.counters["ten_rss_MiB"] = rss1 / MiB;
        state.counters["KiB_per_theory"] = (heap1 - heap0) / theories / 1024.0;
    }
}
BENCHMARK(BM_MemoryTenTheories)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
