// Lexing and parsing a 10,000-line module of the kind the system generates (SystemTheory.hs:
// imports, printed function definitions and rules). Goal: well under 100 ms.
#include <benchmark/benchmark.h>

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

}  // namespace
