// The front end over our compiler, side by side with GHC where it has a peer:
//   * the type of a marked subterm of a loaded 200-line theory (goal: under 2 ms; the GHC route
//     compiles one module per question and takes hundreds of milliseconds),
//   * loading that theory,
//   * the system-theory check with 100 functions loaded (one qualification per function body).
// Everything runs in a scratch working directory holding the theory prelude and the theory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Frontend/Ghc/FrontendImpl.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kovra;
using namespace kovra::frontend;

const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path();

// About `lines` lines: list functions, functions over a data type, and rules, `functions`
// counting the function definitions.
std::string benchTheory(int lines, int& functions) {
    std::string s = "module BenchThy where\n\nimport Theory.Prelude\n\ndata Nat = Z | S Nat\n\n";
    functions = 0;
    auto count = [&] { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); };
    for (int n = 0; count() < lines; ++n) {
        std::string k = std::to_string(n);
        s += "len" + k + " :: [a] -> Int\nlen" + k + " [] = " + k + "\nlen" + k + " (_ : xs) = 1 + len" + k +
             " xs\n\n";
        s += "add" + k + " :: Nat -> Nat -> Nat\nadd" + k + " Z n = n\nadd" + k + " (S m) n = S (add" + k +
             " m n)\n\n";
        s += "sel" + k + " p xs = [ x * " + k + " | x <- xs, p x ]\n\n";
        s += "rule" + k + " xs ys = [] |= len" + k + " (xs ++ ys) <=> len" + k + " xs + len" + k + " ys\n\n";
        functions += 3;
    }
    return s;
}

struct Scratch {
    fs::path dir, old;
    int lines = 0, functions = 0;
    GhcFrontend fe;
    GHCCatbase start, loaded, hundred;
    std::string error;

    Scratch() {
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("kovra-fe-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "Kovra/Theory");
        fs::copy_file(sourceRoot / "Kovra/Theory/Prelude.hs", dir / "Kovra/Theory/Prelude.hs");
        fs::current_path(dir);
        std::string text = benchTheory(200, functions);
        for (char c : text) lines += c == '\n';
        std::ofstream("BenchThy.hs") << text;

        auto cb = rulebase::cb_add_theory(
            rulebase::thy_new_theory({modSystemThy(), "SystemTheory"}, rulebase::TheoryStatus::SystemThy),
            rulebase::cb_empty_catbase(fe.fe_nullData()));
        auto prelude = fe.fe_addTheory(cb.value(), "Kovra/Theory/Prelude.hs");
        if (prelude.isFail()) {
            error = prelude.message();
            return;
        }
        start = prelude.value();
        auto thy = fe.fe_addTheory(start, "BenchThy.hs");
        if (thy.isFail()) {
            error = thy.message();
            return;
        }
        loaded = thy.value();
        // 85 one-line functions and the theory prelude's 15.
        {
            std::ofstream funs("BenchFuns.hs");
            funs << "module BenchFuns where\n\nimport Theory.Prelude\n\n";
            for (int k = 0; k < 85; ++k) funs << "f" << k << " xs = map (+ " << k << ") (filter even xs) ++ xs\n";
        }
        auto h = fe.fe_addTheory(start, "BenchFuns.hs");
        if (h.isFail()) {
            error = h.message();
            return;
        }
        hundred = h.value();
    }
    ~Scratch() {
        std::error_code ec;
        fs::current_path(old, ec);
        fs::remove_all(dir, ec);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// A definition's body with a marked subterm: sel0 = \p xs -> [x * 0 | ...], marking the body.
const Term& markedTerm(const Scratch& s) {
    static const Term t = [&] {
        for (const auto& th : s.loaded.thys)
            for (const auto& [n, body] : th.cats.defs)
                if (n == "sel0") return body;
        return EUndef<TermVar>();
    }();
    return t;
}

void BM_TypecheckSubTerm(benchmark::State& state) {
    Scratch& s = scratch();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const Term& t = markedTerm(s);
    for (auto _ : state) {
        // A copy that remembers nothing: every question is compiled (a question asked again of the
        // same data is answered from memory).
        state.PauseTiming();
        frontend::GHCData d = s.loaded.frontend_data;
        d.ghc_answers = frontend::newAnswerCache();
        state.ResumeTiming();
        auto ty = s.fe.fe_typecheckSubTerm(d, t, {1, 1});
        if (ty.isFail()) state.SkipWithError(ty.message().c_str());
        benchmark::DoNotOptimize(ty);
    }
    state.counters["lines"] = s.lines;
}
BENCHMARK(BM_TypecheckSubTerm)->Unit(benchmark::kMillisecond);

// The same question the GHC way: the generated module compiled by GHC (one "ghc -c" process per
// question, the theory's interface compiled once beforehand). Skipped when no ghc is installed.
void BM_TypecheckSubTermGhc(benchmark::State& state) {
    Scratch& s = scratch();
    if (!s.error.empty() || std::system("ghc --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("no ghc");
        return;
    }
    const std::string flags =
        " -XEmptyDataDecls -XExtendedDefaultRules -XNoMonomorphismRestriction -v0 -i. -iKovra -ighc-out -odir ghc-out -hidir ghc-out ";
    if (std::system(("ghc --make -no-link" + flags + "BenchThy.hs > /dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("ghc does not compile the theory");
        return;
    }
    const GHCData& d = s.loaded.frontend_data;
    fs::create_directories("Temp");
    std::ofstream("Temp/TypeCheckedExpr.hs")
        << typeCheckedExprText(d, d.ghc_session->moduleGraph(), markedTerm(s), {1, 1});
    const std::string cmd = "ghc -c" + flags + "Temp/TypeCheckedExpr.hs > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ghc does not compile the generated module");
    }
    state.counters["lines"] = s.lines;
}
BENCHMARK(BM_TypecheckSubTermGhc)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadTheory(benchmark::State& state) {
    Scratch& s = scratch();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        // A new text each time, so that nothing compiled before is reused.
        std::ofstream("BenchThy.hs") << benchTheory(200, s.functions) << "-- " << state.iterations() << "\n";
        auto r = s.fe.fe_addTheory(s.start, "BenchThy.hs");
        if (r.isFail()) state.SkipWithError(r.message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.counters["lines"] = s.lines;
}
BENCHMARK(BM_LoadTheory)->Unit(benchmark::kMillisecond);

void BM_LoadTheoryGhc(benchmark::State& state) {
    if (std::system("ghc --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("no ghc");
        return;
    }
    scratch();
    const std::string cmd =
        "ghc -c -XEmptyDataDecls -XExtendedDefaultRules -XNoMonomorphismRestriction -v0 -i. -iKovra -ighc-out -odir ghc-out "
        "-hidir ghc-out BenchThy.hs > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ghc does not compile the theory");
    }
}
BENCHMARK(BM_LoadTheoryGhc)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CheckSystemTheory100Functions(benchmark::State& state) {
    Scratch& s = scratch();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    int bodies = 0;
    for (const auto& th : s.hundred.thys) bodies += static_cast<int>(th.cats.defs.size());
    for (auto _ : state) {
        auto r = s.fe.fe_checkSystemTheory(s.hundred);
        if (r.isFail()) state.SkipWithError(r.message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.counters["functions"] = bodies;
}
BENCHMARK(BM_CheckSystemTheory100Functions)->Unit(benchmark::kMillisecond);

}  // namespace
