// Large inputs through the real front end, to show how the cost grows with the input:
//   * loading a theory of about 500 lines (list functions, functions over a data type, rules),
//   * a definition holding a list literal of 1,000, 10,000 and 100,000 elements, and one holding
//     a left-nested chain of 1,000, 10,000 and 50,000 additions: the theory loaded, the
//     definition printed as theory text, simplified (one simplify pass; the automatic
//     simplification), and an operand of it type-checked in the context of the whole.
// Linear growth shows as a time per element ("s/elem") that stays about the same from size to
// size. Everything runs in a scratch working directory holding the theory prelude.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Rulebase/Catbase.hpp"
#include "Simplify/Simplify.hpp"
#include "TheoryText.hpp"
#include "Unparser/Unparser.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kovra;
using namespace kovra::frontend;

const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path();

std::string theoryOfLines(int lines) { return bench::theoryOfLines("Lines", lines); }

// shape 0: "big = [1, 2, ..., n]"; shape 1: "big = 1 + 2 + ... + n"; 20 items to a line.
std::string bigText(int shape, int n) {
    std::string s = shape == 0 ? "module Big where\nimport Theory.Prelude\n\nbig :: [Int]\nbig =\n  ["
                               : "module Big where\nimport Theory.Prelude\n\nbig :: Int\nbig =\n  ";
    const std::string sep = shape == 0 ? ", " : " + ";
    for (int i = 1; i <= n; ++i) {
        if (i > 1) s += (i % 20 == 1) ? "\n  " + sep : sep;
        s += std::to_string(i);
    }
    return s + (shape == 0 ? "]\n" : "\n");
}

struct Scratch {
    fs::path dir, old;
    GhcFrontend fe;
    GHCCatbase start;
    std::string error;

    Scratch() {
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("kovra-large-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "Kovra/Theory");
        fs::copy_file(sourceRoot / "Kovra/Theory/Prelude.hs", dir / "Kovra/Theory/Prelude.hs");
        fs::current_path(dir);
        auto cb = rulebase::cb_add_theory(
            rulebase::thy_new_theory({modSystemThy(), "SystemTheory"}, rulebase::TheoryStatus::SystemThy),
            rulebase::cb_empty_catbase(fe.fe_nullData()));
        auto prelude = fe.fe_addTheory(cb.value(), "Kovra/Theory/Prelude.hs");
        if (prelude.isFail()) {
            error = prelude.message();
            return;
        }
        start = prelude.value();
    }
    ~Scratch() {
        std::error_code ec;
        fs::current_path(old, ec);
        fs::remove_all(dir, ec);
    }

    // The theory file written afresh (with a new last line, so that nothing compiled before is
    // reused), then loaded.
    Error<GHCCatbase> load(const std::string& path, const std::string& text, long stamp) {
        std::ofstream(path) << text << "-- " << stamp << "\n";
        return fe.fe_addTheory(start, path);
    }

    // The loaded theory Big of the shape and size, and its definition `big`; made once.
    struct Loaded {
        GHCCatbase cb;
        Term big = EUndef<TermVar>();
        std::string error;
    };
    const Loaded& big(int shape, int n) {
        auto key = std::pair{shape, n};
        auto it = loaded.find(key);
        if (it != loaded.end()) return it->second;
        Loaded l;
        auto r = load("Big.hs", bigText(shape, n), 0);
        if (r.isFail()) {
            l.error = r.message();
        } else {
            l.cb = r.value();
            auto t = rulebase::cb_lookup_thy<Term>(PlainMod("Big"), "big", l.cb);
            if (t.isOk())
                l.big = t.value();
            else
                l.error = t.message();
        }
        return loaded.emplace(key, std::move(l)).first->second;
    }
    std::map<std::pair<int, int>, Loaded> loaded;
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

bool failed(benchmark::State& state, const std::string& error) {
    if (error.empty()) return false;
    state.SkipWithError(error.substr(0, 500).c_str());
    return true;
}

void perElement(benchmark::State& state, int n) {
    state.counters["elems"] = n;
    state.counters["s/elem"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(state.range(0) == 0 ? "list" : "chain");
}

void BM_Load500LineTheory(benchmark::State& state) {
    Scratch& s = scratch();
    if (failed(state, s.error)) return;
    const std::string text = theoryOfLines(500);
    for (auto _ : state) {
        auto r = s.load("Lines.hs", text, state.iterations());
        if (failed(state, r.isFail() ? r.message() : "")) return;
        benchmark::DoNotOptimize(r);
    }
    state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
}
BENCHMARK(BM_Load500LineTheory)->Unit(benchmark::kMillisecond);

void BM_LargeLoad(benchmark::State& state) {
    Scratch& s = scratch();
    if (failed(state, s.error)) return;
    const int shape = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const std::string text = bigText(shape, n);
    for (auto _ : state) {
        auto r = s.load("Big.hs", text, state.iterations() + 1);
        if (failed(state, r.isFail() ? r.message() : "")) return;
        benchmark::DoNotOptimize(r);
    }
    perElement(state, n);
}

void BM_LargePrint(benchmark::State& state) {
    Scratch& s = scratch();
    if (failed(state, s.error)) return;
    const int shape = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const auto& l = s.big(shape, n);
    if (failed(state, l.error)) return;
    const OpTable precs = s.fe.fe_getPrecInfos(l.cb.frontend_data);
    std::size_t chars = 0;
    for (auto _ : state) {
        std::string text = unparser::ascii_trm_(precs, {"big", PlainMod("Big")}, l.big);
        chars = text.size();
        benchmark::DoNotOptimize(text);
    }
    perElement(state, n);
    state.counters["chars"] = static_cast<double>(chars);
}

// One run of a simplifier over the large term per iteration.
void simplifyLarge(benchmark::State& state, simplify::PairTac (*simp)(const simplify::TPair&)) {
    Scratch& s = scratch();
    if (failed(state, s.error)) return;
    const int shape = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const auto& l = s.big(shape, n);
    if (failed(state, l.error)) return;
    for (auto _ : state) {
        auto r = simp(simplify::TPair(l.big, {}));
        if (failed(state, r.isFail() ? "the simplifier failed" : "")) return;
        benchmark::DoNotOptimize(r);
    }
    perElement(state, n);
}

void BM_LargeSimplify(benchmark::State& state) { simplifyLarge(state, simplify::simplify); }

// The automatic simplification: on the chain one addition folds per pass, so its 1000 passes
// re-test the n nodes above the rewritten one each time (growth 1000 n until n reaches 1000).
void BM_LargeSystemSimplification(benchmark::State& state) {
    simplifyLarge(state, simplify::system_simplification);
}

// The front end keeps the answers of recent questions; each iteration asks for another of the
// first 100 operands, so that every question is compiled (the whole definition each time).
void BM_LargeTypecheck(benchmark::State& state) {
    Scratch& s = scratch();
    if (failed(state, s.error)) return;
    const int shape = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const auto& l = s.big(shape, n);
    if (failed(state, l.error)) return;
    int k = 0;
    for (auto _ : state) {
        // List: k tails, then the head; chain: k left operands, then the right one.
        TermPos pos;
        for (int i = 0; i < k; ++i) {
            if (shape == 0) {
                pos.push_back(2);
            } else {
                pos.push_back(1);
                pos.push_back(2);
            }
        }
        if (shape == 0) pos.push_back(1);
        pos.push_back(2);
        k = (k + 1) % 100;
        auto ty = s.fe.fe_typecheckSubTerm(l.cb.frontend_data, l.big, pos);
        if (failed(state, ty.isFail() ? ty.message() : "")) return;
        benchmark::DoNotOptimize(ty);
    }
    perElement(state, n);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "n"})->Unit(benchmark::kMillisecond);
    for (int n : {1000, 10000, 100000}) b->Args({0, n});
    for (int n : {1000, 10000, 50000}) b->Args({1, n});
}
BENCHMARK(BM_LargeLoad)->Apply(sizes);
BENCHMARK(BM_LargePrint)->Apply(sizes);
BENCHMARK(BM_LargeSimplify)->Apply(sizes);
BENCHMARK(BM_LargeSystemSimplification)
    ->ArgNames({"shape", "n"})
    ->Unit(benchmark::kMillisecond)
    ->Args({0, 1000})
    ->Args({0, 10000})
    ->Args({0, 100000})
    ->Args({1, 100})
    ->Args({1, 1000})
    ->Args({1, 5000});
BENCHMARK(BM_LargeTypecheck)->Apply(sizes);

}  // namespace
