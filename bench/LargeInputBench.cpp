// Large inputs through the real front end, to show how the cost grows with the input:
//   * loading a theory of about 500 lines (list functions, functions over a data type, rules),
//   * a definition holding a list literal of 1,000, 10,000 and 100,000 elements, and one holding
//     a left-nested chain of 1,000, 10,000 and 50,000 additions: the theory loaded, the
//     definition printed as theory text, simplified (one simplify pass; the automatic
//     simplification), and an operand of it type-checked in the context of the whole.
//   * loading generated theories of 100 KB to 5 MB and list literals of up to 1,000,000 elements,
//     with the bytes of source loaded per second and the peak and held memory per source byte,
//   * :t of an n-element list typed at the console (parse, type check, printing).
// Linear growth shows as a time per element ("s/elem") that stays about the same from size to
// size. Everything runs in a scratch working directory holding the theory prelude.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "Frontend/Ghc/CoreToKovra.hpp"
#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Haskell/Desugar.hpp"
#include "Haskell/Session.hpp"
#include "Rulebase/Catbase.hpp"
#include "Simplify/Simplify.hpp"
#include "System/SNeutral.hpp"
#include "TheoryText.hpp"
#include "Unparser/Unparser.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kovra;
using namespace kovra::frontend;

const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path();

std::string theoryOfLines(int lines) { return bench::theoryOfLines("Lines", lines); }
using bench::theoryOfBytes;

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

void elementCounters(benchmark::State& state, int n) {
    state.counters["elems"] = n;
    state.counters["s/elem"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void perElement(benchmark::State& state, int n) {
    elementCounters(state, n);
    state.SetLabel(state.range(0) == 0 ? "list" : "chain");
}

// One argument of the given name at each of the values, timed in milliseconds.
void oneArg(benchmark::internal::Benchmark* b, const char* name, std::initializer_list<std::int64_t> values) {
    b->ArgName(name)->Unit(benchmark::kMillisecond);
    for (std::int64_t v : values) b->Arg(v);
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

// The automatic simplification: a chain of constants folds in one pass; on the list every pass
// walks the n elements.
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

// ---------------------------------------------------------------------------------------------
// Memory per source byte. Peak: the growth of the resident set over one load (its high-water mark
// reset before); held: the heap bytes still allocated while the result is alive.

std::size_t statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::strlen(key)));
    return 0;
}

std::size_t heapBytes() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct MemoryWatch {
    std::size_t rss0 = 0, heap0 = 0;
    MemoryWatch() {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        rss0 = statusKb("VmRSS:");
        heap0 = heapBytes();
    }
    double peakBytes() const {
        std::size_t hwm = statusKb("VmHWM:");
        return hwm > rss0 ? 1024.0 * static_cast<double>(hwm - rss0) : 0.0;
    }
    double heldBytes() const {
        std::size_t h = heapBytes();
        return h > heap0 ? static_cast<double>(h - heap0) : 0.0;
    }
};

// Loads the text as a theory each iteration; the first load is watched for memory. Counters:
// bytes of source per second, peak and held memory per source byte.
void loadWithCounters(benchmark::State& state, const std::string& path, const std::string& text) {
    Scratch& s = scratch();
    if (failed(state, s.error)) return;
    double peak = 0, held = 0;
    bool first = true;
    for (auto _ : state) {
        std::optional<MemoryWatch> watch;
        if (first) watch.emplace();
        auto r = s.load(path, text, state.iterations() + 1);
        if (failed(state, r.isFail() ? r.message() : "")) return;
        if (first) {
            peak = watch->peakBytes();
            held = watch->heldBytes();
            first = false;
        }
        benchmark::DoNotOptimize(r);
    }
    const double bytes = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["src_bytes"] = bytes;
    state.counters["peak/B"] = peak / bytes;
    state.counters["held/B"] = held / bytes;
}

// A generated theory of about range(0) bytes (four definitions a block of about 230 bytes).
void BM_LoadGeneratedTheory(benchmark::State& state) {
    const std::string text = theoryOfBytes("Gen", static_cast<std::size_t>(state.range(0)));
    loadWithCounters(state, "Gen.hs", text);
    state.counters["defs"] = static_cast<double>(std::count(text.begin(), text.end(), '\n')) / 16 * 4;
}
BENCHMARK(BM_LoadGeneratedTheory)->Apply([](auto* b) { oneArg(b, "bytes", {100'000, 400'000, 1'600'000, 5'000'000}); });

// A definition holding a list literal of range(0) elements.
void BM_LoadListTheory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    loadWithCounters(state, "Big.hs", bigText(0, n));
    state.counters["elems"] = n;
}
BENCHMARK(BM_LoadListTheory)->Apply([](auto* b) { oneArg(b, "n", {10'000, 100'000, 1'000'000}); });

// :t of an n-element list typed at the console: the text parsed into a term, the term
// type-checked, the term and its type printed, as the console command does. The first element
// differs from iteration to iteration, so that no answer of an earlier question is reused.
// Counters: the seconds of each of the three steps per iteration, and seconds per element.
void BM_TypeOfList(benchmark::State& state) {
    Scratch& s = scratch();
    if (failed(state, s.error)) return;
    const int n = static_cast<int>(state.range(0));
    std::string tail;
    for (int i = 2; i <= n; ++i) tail += ", " + std::to_string(i);
    tail += "]";
    const OpTable precs = s.fe.fe_getPrecInfos(s.start.frontend_data);
    using Clock = std::chrono::steady_clock;
    double parse = 0, check = 0, print = 0;
    long k = 0;
    for (auto _ : state) {
        const std::string text = "[" + std::to_string(++k) + tail;
        auto t0 = Clock::now();
        auto term = s.fe.fe_parseExpr(s.start.frontend_data, text);
        if (failed(state, term.isFail() ? term.message() : "")) return;
        auto t1 = Clock::now();
        auto type = s.fe.fe_typecheckSubTerm(s.start.frontend_data, term.value(), {});
        if (failed(state, type.isFail() ? type.message() : "")) return;
        auto t2 = Clock::now();
        std::string shown = core::printed_term(precs, term.value()) + " :: " + s.fe.fe_ppType(type.value());
        auto t3 = Clock::now();
        benchmark::DoNotOptimize(shown);
        parse += std::chrono::duration<double>(t1 - t0).count();
        check += std::chrono::duration<double>(t2 - t1).count();
        print += std::chrono::duration<double>(t3 - t2).count();
    }
    const double its = static_cast<double>(state.iterations());
    state.counters["parse_s"] = parse / its;
    state.counters["check_s"] = check / its;
    state.counters["print_s"] = print / its;
    elementCounters(state, n);
}
BENCHMARK(BM_TypeOfList)->Apply([](auto* b) { oneArg(b, "n", {1'000, 10'000, 50'000, 200'000}); });

// The printing of :t apart: the term in display form, and its layout as text.
void BM_PrintListPieces(benchmark::State& state) {
    Scratch& s = scratch();
    if (failed(state, s.error)) return;
    const int n = static_cast<int>(state.range(0));
    std::string text = "[1";
    for (int i = 2; i <= n; ++i) text += ", " + std::to_string(i);
    text += "]";
    auto term = s.fe.fe_parseExpr(s.start.frontend_data, text);
    if (failed(state, term.isFail() ? term.message() : "")) return;
    const OpTable precs = s.fe.fe_getPrecInfos(s.start.frontend_data);
    using Clock = std::chrono::steady_clock;
    double pretty = 0, layout = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto t1 = t0, t2 = t0;
        {
            PrettyExpr p = term2pretty(precs, term.value());
            t1 = Clock::now();
            std::string shown = unparser::layout_pretty(p);
            benchmark::DoNotOptimize(shown);
            t2 = Clock::now();
        }  // the display term's destruction counts to its making
        pretty += std::chrono::duration<double>(t1 - t0 + (Clock::now() - t2)).count();
        layout += std::chrono::duration<double>(t2 - t1).count();
    }
    const double its = static_cast<double>(state.iterations());
    state.counters["pretty_s"] = pretty / its;
    state.counters["layout_s"] = layout / its;
    elementCounters(state, n);
}
BENCHMARK(BM_PrintListPieces)->Apply([](auto* b) { oneArg(b, "n", {10'000, 200'000}); });

// The list literal's way from the checked module to a term: desugaring, the conversion of the
// Core into a term, and the Core's destruction.
void BM_ListDesugarConvert(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::string text = "module ListLit where\n\np__expr = [1";
    for (int i = 2; i <= n; ++i) text += ", " + std::to_string(i);
    text += "]\n";
    haskell::Target target = haskell::fileTarget("ListLit.hs");
    target.source = text;
    target.time = 1;
    auto loaded = haskell::initSession().addTarget(target).load();
    if (failed(state, loaded.isFail() ? loaded.message() : loaded.value().allOk ? "" : "ListLit does not compile")) return;
    const haskell::Session& session = loaded.value().session;
    using Clock = std::chrono::steady_clock;
    double desugar = 0, convert = 0, destroy = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto t1 = t0, t2 = t0;
        {
            auto core = haskell::desugarLoadedModule(session, "ListLit");
            if (failed(state, core.isFail() ? core.message() : "")) return;
            t1 = Clock::now();
            for (const haskell::CoreBind& b : core.value().binds) {
                auto entries = bindToCatalogEntry(PlainMod("ListLit"), b);
                if (failed(state, entries.isFail() ? entries.message() : "")) return;
                benchmark::DoNotOptimize(entries);
            }
            t2 = Clock::now();
        }
        desugar += std::chrono::duration<double>(t1 - t0).count();
        convert += std::chrono::duration<double>(t2 - t1).count();
        destroy += std::chrono::duration<double>(Clock::now() - t2).count();
    }
    const double its = static_cast<double>(state.iterations());
    state.counters["desugar_s"] = desugar / its;
    state.counters["convert_s"] = convert / its;
    state.counters["destroy_s"] = destroy / its;
    elementCounters(state, n);
}
BENCHMARK(BM_ListDesugarConvert)->Apply([](auto* b) { oneArg(b, "n", {10'000, 200'000}); });

}  // namespace
