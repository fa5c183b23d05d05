// The automatic simplification on long operator chains:
//   * a left-nested sum of the constants 1 .. n (n = 2,000 and 50,000), which folds to one literal,
//     and the same sum after a variable (a + 1 + ... + n), where nothing folds,
//   * a right-nested conjunction of n = 10,000 atoms, all distinct (nothing to simplify) or with
//     every 500th atom a repeat of an earlier one (the repeats become True and drop out).
// The counters show the result: "changed" (1 when the term was simplified) and "steps" (the
// number of simplifications reported).
#include <benchmark/benchmark.h>

#include <string>

#include "Simplify/Simplify.hpp"
#include "Term/Constants.hpp"

using namespace kovra;
using namespace kovra::simplify;

namespace {

Term sumOfConstants(long n, bool afterVariable) {
    Term t = afterVariable ? gvar("a", PlainMod("Bench")) : prim(CNum(1));
    for (long i = 2; i <= n; ++i) t = tAdd(t, prim(CNum(i)));
    return t;
}

Term atom(long i) { return gvar("p" + std::to_string(i), PlainMod("Bench")); }

// p1 && (p2 && (... && pn)); with repeats, atom k (k a multiple of 500) is atom k / 2 again.
Term conjunction(long n, bool repeats) {
    Term t = atom(n);
    for (long i = n - 1; i >= 1; --i) t = tAnd(atom(repeats && i % 500 == 0 ? i / 2 : i), t);
    return t;
}

void run(benchmark::State& state, const Term& t) {
    PairTac r = PairTac::fail();
    for (auto _ : state) {
        r = system_simplification(TPair(t, {}));
        benchmark::DoNotOptimize(r);
    }
    state.counters["changed"] = r.isOk() && r.changed() ? 1 : 0;
    state.counters["steps"] = static_cast<double>(r.isOk() ? r.steps() : 0);
}

void BM_ChainOfConstants(benchmark::State& state) { run(state, sumOfConstants(state.range(0), false)); }
void BM_ChainAfterVariable(benchmark::State& state) { run(state, sumOfConstants(state.range(0), true)); }

void BM_Conjunction(benchmark::State& state) {
    const bool repeats = state.range(1) != 0;
    run(state, conjunction(state.range(0), repeats));
    state.SetLabel(repeats ? "repeated atoms" : "distinct atoms");
}

}  // namespace

BENCHMARK(BM_ChainOfConstants)->ArgName("n")->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainAfterVariable)->ArgName("n")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conjunction)
    ->ArgNames({"n", "repeats"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);
