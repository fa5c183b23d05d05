// Lexing and parsing a 10,000-line module of the kind the system generates (SystemTheory.hs:
// imports, printed function definitions and rules). Goal: well under 100 ms. Further down: the
// one-line modules of the type questions, with the time per token and per node.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "Haskell/Lexer.hpp"
#include "Haskell/Parser.hpp"

namespace {

using namespace kovra::haskell;

// About `lines` lines of printed definitions: functions with case, if, let, lists, tuples,
// strings, lambdas and operators, and rules in the layout the theory printer gives them.
std::string generatedModule(int lines) {
    std::string s = "module SystemTheory where\nimport Theory.Prelude\nimport Theory.Lists\n\n\n-- ! FUNS\n\n";
    int n = 0;
    int count = 5;
    while (count < lines) {
        std::string k = std::to_string(n++);
        s += "f" + k + " x y = case x of\n";
        s += "  Just z -> z + y * 2 - f" + k + " (y `div` 3) z\n";
        s += "  Nothing -> if y > 0 then [y, 1, 2, 3] else map (\\a -> a + 1) [4, 5, 6]\n";
        s += "\n\n";
        std::string head = "g" + k + " p = ";
        s += head + "let q = (p, \"text " + k + "\", 'c')\n";
        s += std::string(head.size() + 4, ' ') + "r = fst q : [snd q]\n";
        s += std::string(head.size(), ' ') + "in foldr (\\(a, b) c -> a ++ c) [] (zip r r)\n";
        s += "\n\n";
        s += "rule" + k + " x xs =\n";
        s += "  [] |= map f" + k + " (x : xs) <=> f" + k + " x : map f" + k + " xs\n";
        s += "\n\n";
        count += 13;
    }
    return s;
}

const std::string& moduleText() {
    static const std::string text = generatedModule(10000);
    return text;
}

void BM_LexGeneratedModule(benchmark::State& state) {
    const std::string& text = moduleText();
    for (auto _ : state) {
        auto r = lexHaskell("SystemTheory.hs", text);
        if (!r) state.SkipWithError(r.message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexGeneratedModule)->Unit(benchmark::kMillisecond);

void BM_ParseGeneratedModule(benchmark::State& state) {
    const std::string& text = moduleText();
    for (auto _ : state) {
        auto r = parseModule("SystemTheory.hs", text);
        if (!r) state.SkipWithError(r.message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseGeneratedModule)->Unit(benchmark::kMillisecond);

// A 100,000-element list literal and a 50,000-operand chain: flat inputs read with loops.
void BM_ParseLongList(benchmark::State& state) {
    std::string text = "[0";
    for (int i = 1; i < 100000; ++i) {
        text += ',';
        text += std::to_string(i);
    }
    text += "]";
    for (auto _ : state) {
        auto r = parseExpression("<bench>", text);
        if (!r) state.SkipWithError(r.message().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ParseLongList)->Unit(benchmark::kMillisecond);

// The modules the type questions compile: a header, an import block and one definition whose
// right side is a long one-line expression. Two shapes: the kind of term an Apply step checks
// (tuples of lists of literals and applications, about 500 nodes), and a 200,000-element list
// literal. The counters give the time per token and per expression node.

// Deterministic pseudo-random choices, so that every run parses the same text.
struct Choices {
    unsigned state = 12345;
    unsigned next(unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    }
};

// An expression of the step's kind with about `nodes` nodes.
void stepTerm(std::string& s, Choices& c, int& nodes, int depth) {
    static const char* const funs[] = {"mapL", "append", "add", "double", "Examples.Lists.rev", "succ"};
    static const char* const vars[] = {"xs", "ys", "m", "one", "my_subterm", "Theory.Prelude.zero"};
    ++nodes;
    unsigned pick = depth > 4 ? c.next(3) : c.next(8);
    switch (pick) {
    case 0: s += std::to_string(c.next(1000)); return;
    case 1: s += vars[c.next(6)]; return;
    case 2: s += c.next(2) ? "True" : "'c'"; return;
    case 3:
    case 4: {  // an application
        s += '(';
        s += funs[c.next(6)];
        for (unsigned i = 0, n = 1 + c.next(3); i < n; ++i) {
            s += ' ';
            stepTerm(s, c, nodes, depth + 1);
        }
        s += ')';
        return;
    }
    case 5:
    case 6: {  // a list or a tuple
        const bool list = pick == 5;
        s += list ? '[' : '(';
        for (unsigned i = 0, n = list ? 1 + c.next(5) : 2 + c.next(2); i < n; ++i) {
            if (i) s += ", ";
            stepTerm(s, c, nodes, depth + 1);
        }
        s += list ? ']' : ')';
        return;
    }
    default: {  // an operator
        s += '(';
        stepTerm(s, c, nodes, depth + 1);
        s += c.next(2) ? " + " : " : ";
        stepTerm(s, c, nodes, depth + 1);
        s += ')';
        return;
    }
    }
}

const std::string& stepModule(int& nodes) {
    static int count = 0;
    static const std::string text = [] {
        std::string s = "module TypeCheckedExpr where\nimport qualified Theory.Prelude\nimport Theory.Prelude\n"
                        "import qualified Examples.Lists\nimport Examples.Lists\ntc__expr = \n  (";
        Choices c;
        while (count < 500) {
            if (count) s += ", ";
            stepTerm(s, c, count, 0);
        }
        s += ")\n";
        return s;
    }();
    nodes = count;
    return text;
}

const std::string& longListModule() {
    static const std::string text = [] {
        std::string s = "module ParsedExpr where\nimport Theory.Prelude\np__expr = [1";
        for (int i = 2; i <= 200000; ++i) s += ", " + std::to_string(i);
        s += "]\n";
        return s;
    }();
    return text;
}

void parseModuleCounters(benchmark::State& state, const std::string& text, int nodes) {
    using Clock = std::chrono::steady_clock;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            auto r = parseModule("Temp/Generated.hs", text);
            if (!r) state.SkipWithError(r.message().c_str());
            benchmark::DoNotOptimize(r);
        }  // the tree's destruction counts too
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    auto lex = lexHaskell("Temp/Generated.hs", text);
    const double tokens = lex ? static_cast<double>(lex.value().tokens.size()) : 1.0;
    const double its = static_cast<double>(state.iterations());
    state.counters["tokens"] = tokens;
    state.counters["nodes"] = nodes;
    state.counters["ns_per_token"] = seconds * 1e9 / (its * tokens);
    state.counters["ns_per_node"] = seconds * 1e9 / (its * nodes);
}

void BM_ParseStepModule(benchmark::State& state) {
    int nodes = 0;
    const std::string& text = stepModule(nodes);
    parseModuleCounters(state, text, nodes);
}
// The least of the repetitions: the figure least disturbed by other work on the machine.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_ParseStepModule)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);

void BM_ParseListModule(benchmark::State& state) {
    parseModuleCounters(state, longListModule(), 200000);
}
BENCHMARK(BM_ParseListModule)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

}  // namespace
