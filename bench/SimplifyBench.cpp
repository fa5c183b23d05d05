// Cost of the automatic simplification and of simplify on generated terms of about 1,000 to
// 1,000,000 nodes, so that growth with term size shows.
//
// Two shapes: a list (the spine is as deep as the term is long) and a balanced tree of pairs.
// Sparse terms hold inert elements (f x_i) and a fixed number of redexes (2 + 3, x && True, ...),
// so the automatic simplification needs the same number of passes at every size; dense terms
// (BM_SimplifyDense) have a redex in every element. "s/pass" is the time of one outermost pass,
// "rewrites/s" the rewrite steps per second.
#include <benchmark/benchmark.h>

#include <string>

#include "Simplify/Simplify.hpp"
#include "Term/Constants.hpp"

using namespace kovra;
using namespace kovra::simplify;

namespace {

constexpr int kRedexes = 20;

Term glob(const std::string& n) { return gvar(n, PlainMod("Bench")); }
Term num(long n) { return prim(CNum(n)); }

Term redex(long k) {
    switch (k % 4) {
        case 0: return tAdd(num(2), num(3));
        case 1: return tAnd(glob("p"), ttrue());
        case 2: return tMul(num(1), glob("y"));
        default: return tLess(num(1), num(2));
    }
}

// Element i: a redex at kRedexes evenly spread places (at every place when dense), else an
// inert f x_i.
Term element(long i, long count, bool dense) {
    if (dense) return redex(i);
    long every = std::max(1L, count / kRedexes);
    if (i % every == every / 2 && i / every < kRedexes) return redex(i / every);
    std::string x = "x";
    x += std::to_string(i % 97);
    return EApp(glob("f"), glob(x));
}

// About `nodes` nodes (each element cell is 6 nodes).
Term listTerm(long nodes, bool dense) {
    long count = nodes / 6;
    Term t = EVar(tvnil());
    Term cons = EVar(tvcons());
    for (long i = count; i-- > 0;) t = EApp(EApp(cons, element(i, count, dense)), t);
    return t;
}

Term treeOf(long from, long to, long count, bool dense) {
    if (to - from == 1) return element(from, count, dense);
    long mid = from + (to - from) / 2;
    return EApp(EApp(EVar(tvtuple2()), treeOf(from, mid, count, dense)), treeOf(mid, to, count, dense));
}
// About `nodes` nodes (each leaf with its pair node is about 6 nodes); recursion depth log n.
Term treeTerm(long nodes, bool dense) {
    long count = std::max(2L, nodes / 6);
    return treeOf(0, count, count, dense);
}

Term makeTerm(int shape, long nodes, bool dense = false) {
    return shape == 0 ? listTerm(nodes, dense) : treeTerm(nodes, dense);
}

// The passes the automatic simplification makes on t (counted with the same pass it runs).
long passesOf(const Term& t) {
    NoChangeMemo memo;
    TPair cur(t, {});
    long passes = 0;
    for (;;) {
        ++passes;
        PairTac r = outermost(-1, simplify_step, cur, &memo);
        if (r.isFail() || !r.changed() || passes >= simplifyLimits.systemPasses) return passes;
        cur = r.value();
    }
}

void BM_SystemSimplification(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const long nodes = state.range(1);
    const bool memo = state.range(2) != 0;
    const Term t = makeTerm(shape, nodes);
    const long passes = passesOf(t);
    long steps = 0;
    for (auto _ : state) {
        PairTac r = system_simplification(TPair(t, {}), memo);
        benchmark::DoNotOptimize(r);
        steps = r.isOk() ? r.steps() : 0;
    }
    state.counters["nodes"] = static_cast<double>(size(t));
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["s/pass"] = benchmark::Counter(static_cast<double>(passes),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["rewrites/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate);
    std::string label = shape == 0 ? "list" : "tree";
    label += memo ? ", memo" : ", no memo";
    state.SetLabel(label);
}

void runSimplify(benchmark::State& state, bool dense) {
    const int shape = static_cast<int>(state.range(0));
    const long nodes = state.range(1);
    const Term t = makeTerm(shape, nodes, dense);
    long steps = 0;
    for (auto _ : state) {
        PairTac r = kovra::simplify::simplify(TPair(t, {}));
        benchmark::DoNotOptimize(r);
        steps = r.isOk() ? r.steps() : 0;
    }
    state.counters["nodes"] = static_cast<double>(size(t));
    state.counters["s/pass"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["rewrites/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate);
    std::string label = shape == 0 ? "list" : "tree";
    label += dense ? ", dense" : ", sparse";
    state.SetLabel(label);
}

void BM_Simplify(benchmark::State& state) { runSimplify(state, false); }
void BM_SimplifyDense(benchmark::State& state) { runSimplify(state, true); }

}  // namespace

BENCHMARK(BM_SystemSimplification)
    ->ArgsProduct({{0, 1}, {1000, 10000, 100000}, {1, 0}})
    ->ArgNames({"shape", "nodes", "memo"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Simplify)
    ->ArgsProduct({{0, 1}, {1000, 10000, 100000, 1000000}})
    ->ArgNames({"shape", "nodes"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplifyDense)
    ->ArgsProduct({{0, 1}, {10000, 100000}})
    ->ArgNames({"shape", "nodes"})
    ->Unit(benchmark::kMillisecond);
