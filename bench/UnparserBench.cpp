// Printing large terms: long list literals, operator chains in both directions, long application
// spines and deep nesting, laid out at the term printer's width.
#include <benchmark/benchmark.h>

#include "Unparser/UnparseTrm.hpp"

namespace {

using namespace kovra;
using namespace kovra::unparser;

PrettyExpr var(const std::string& s) { return EVar(PrettyVar{std::nullopt, std::nullopt, s}); }
PrettyExpr op(const std::string& s, int prec, Association a) { return EVar(PrettyVar{OpInfo{prec, a}, modPrelude(), s}); }
PrettyExpr bin(const PrettyExpr& o, PrettyExpr a, PrettyExpr b) { return EApp(EApp(o, std::move(a)), std::move(b)); }

void run(benchmark::State& st, const PrettyExpr& t) {
    std::size_t n = 0;
    for (auto _ : st) {
        std::string s = layout_pretty(t);
        n = s.size();
        benchmark::DoNotOptimize(s);
    }
    st.counters["chars"] = static_cast<double>(n);
}

void BM_ListLiteral(benchmark::State& st) {
    PrettyExpr cons = op(":", 5, RightAssoc), l = EVar(PrettyVar{std::nullopt, modPrelude(), "[]"});
    for (int k = 0; k < st.range(0); ++k) l = bin(cons, var("x"), l);
    run(st, l);
}
BENCHMARK(BM_ListLiteral)->Arg(1000)->Arg(10000)->Arg(100000);

// [1, 2, ..., n] as the console prints a long literal list.
void BM_NumberList(benchmark::State& st) {
    PrettyExpr cons = op(":", 5, RightAssoc), l = EVar(PrettyVar{std::nullopt, modPrelude(), "[]"});
    for (long k = st.range(0); k > 0; --k) l = bin(cons, EPrim<PrettyVar>(CNum(k)), l);
    run(st, l);
}
BENCHMARK(BM_NumberList)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_LeftChain(benchmark::State& st) {
    PrettyExpr plus = op("+", 6, LeftAssoc), t = var("x");
    for (int k = 1; k < st.range(0); ++k) t = bin(plus, t, var("y"));
    run(st, t);
}
BENCHMARK(BM_LeftChain)->Arg(200)->Arg(2000)->Arg(20000);

void BM_RightChain(benchmark::State& st) {
    PrettyExpr andop = op("&&", 3, RightAssoc), t = var("x");
    for (int k = 1; k < st.range(0); ++k) t = bin(andop, var("y"), t);
    run(st, t);
}
BENCHMARK(BM_RightChain)->Arg(200)->Arg(2000)->Arg(20000);

void BM_ApplicationSpine(benchmark::State& st) {
    PrettyExpr t = var("f");
    for (int k = 0; k < st.range(0); ++k) t = EApp(t, var("x"));
    run(st, t);
}
BENCHMARK(BM_ApplicationSpine)->Arg(1000)->Arg(10000);

// f (f (... x)): every level hangs two columns further in, so the text grows with the square.
void BM_NestedArguments(benchmark::State& st) {
    PrettyExpr t = var("x");
    for (int k = 0; k < st.range(0); ++k) t = EApp(var("f"), t);
    run(st, t);
}
BENCHMARK(BM_NestedArguments)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
