// LaTeX export of long operator chains and long list literals: time and peak memory as the input
// grows, with the Haskell text of the same function (the ASCII theory printer) timed in the same
// run as the baseline ("vs_haskell" is the ratio of the two times).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "Term/Constants.hpp"
#include "Unparser/TeX.hpp"
#include "Unparser/Unparser.hpp"

namespace {

using namespace kovra;
using namespace kovra::unparser;

// Resident memory of the process in bytes: now, and its peak since the last reset.
long statusBytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1)) * 1024;
    return 0;
}
void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

const OpTable& plusTable() {
    static const OpTable t = {{modPrelude(), {{"+", {6, LeftAssoc}}}}};
    return t;
}

// 1 + 2 + ... + n, nested to the left as the parser reads it.
Term chain(int n) {
    Term plus = gvar("+", modPrelude()), t = prim(CNum(1));
    for (int k = 2; k <= n; ++k) t = EApp(EApp(plus, t), prim(CNum(k)));
    return t;
}

// [1, 2, ..., n] as a chain of conses ending in the nil.
Term list(int n) {
    Term t = EVar(tvnil());
    for (int k = n; k >= 1; --k) t = EApp(EApp(EVar(tvcons()), prim(CNum(k))), t);
    return t;
}

// The measured export and its baseline, the Haskell text of the same entry.
struct Export {
    std::function<std::string()> tex, haskell;
};

void run(benchmark::State& st, const Export& x) {
    using Clock = std::chrono::steady_clock;
    double texSeconds = 0, haskellSeconds = 0;
    std::size_t chars = 0;
    resetPeak();
    const long before = statusBytes("VmRSS");
    for (auto _ : st) {
        auto t0 = Clock::now();
        std::string tex = x.tex();
        auto t1 = Clock::now();
        std::string hs = x.haskell();
        auto t2 = Clock::now();
        chars = tex.size();
        benchmark::DoNotOptimize(tex);
        benchmark::DoNotOptimize(hs);
        const double s = std::chrono::duration<double>(t1 - t0).count();
        texSeconds += s;
        haskellSeconds += std::chrono::duration<double>(t2 - t1).count();
        st.SetIterationTime(s);
    }
    st.counters["chars"] = static_cast<double>(chars);
    st.counters["peak_bytes"] = static_cast<double>(statusBytes("VmHWM") - before);
    st.counters["vs_haskell"] = haskellSeconds > 0 ? texSeconds / haskellSeconds : 0;
}

// A function whose body is t.
Export function(const Term& t) {
    return {[t] { return latex_trm(plusTable(), "f", t); },
            [t] { return ascii_trm_(plusTable(), NameMod{"f", modPrelude()}, t); }};
}

void BM_TeXChain(benchmark::State& st) { run(st, function(chain(static_cast<int>(st.range(0))))); }
BENCHMARK(BM_TeXChain)->Arg(100)->Arg(200)->Arg(500)->Arg(5000)->Arg(20000)->Arg(80000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TeXList(benchmark::State& st) { run(st, function(list(static_cast<int>(st.range(0))))); }
BENCHMARK(BM_TeXList)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(20000)->Arg(80000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The rule xs === [1, ..., n].
void BM_TeXRule(benchmark::State& st) {
    using namespace kovra::rulebase;
    const Term xs = lvar(0, 0, "xs");
    const Rule r = Inf<TermVar>({}, Cls<TermVar>({}, Frm(tvequiv(), {xs, list(static_cast<int>(st.range(0)))})));
    run(st, {[r] { return latex_inf(plusTable(), "r", r); },
             [r] { return ascii_inf(plusTable(), NameMod{"r", modPrelude()}, r); }});
}
BENCHMARK(BM_TeXRule)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
