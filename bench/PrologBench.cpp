// The prover on naive reverse of a 30-element list written as clauses (496 logical inferences per
// query), reported as inferences per second.
#include <benchmark/benchmark.h>

#include "Rulebase/Prolog.hpp"
#include "Term/Constants.hpp"

using namespace kovra;
using namespace kovra::rulebase;

namespace {

const ModName& benchMod() {
    static const ModName m = PlainMod("Bench");
    return m;
}
Term cons(Term h, Term t) { return mkApp({std::move(h), std::move(t)}, EVar(tvcons())); }
Term nil() { return EVar(tvnil()); }
Term v(int i, const char* n) { return lvar(0, i, n); }
TFormula f(const char* p, std::vector<Term> args) { return Frm(Global(p, benchMod()), std::move(args)); }

PlDatabase nrevDatabase() {
    std::vector<TClause> cs{
        Cls<TermVar>({}, f("app", {nil(), v(0, "L"), v(0, "L")})),
        Cls({f("app", {v(1, "T"), v(2, "L"), v(3, "R")})},
            f("app", {cons(v(0, "H"), v(1, "T")), v(2, "L"), cons(v(0, "H"), v(3, "R"))})),
        Cls<TermVar>({}, f("nrev", {nil(), nil()})),
        Cls({f("nrev", {v(1, "T"), v(3, "RT")}), f("app", {v(3, "RT"), cons(v(0, "H"), nil()), v(2, "R")})},
            f("nrev", {cons(v(0, "H"), v(1, "T")), v(2, "R")})),
    };
    return cls2database(cs);
}

// Naive reverse of an n-element list; `general`: the general engine alone, without the store.
void runNrev(benchmark::State& state, int n, bool general) {
    PlDatabase db = nrevDatabase();
    Term list = nil();
    for (int i = n; i >= 1; --i) list = cons(prim(CNum(i)), list);
    std::vector<TFormula> goal{f("nrev", {list, v(0, "R")})};
    // The default limits; a longer list needs a deeper proof.
    PlLimits limits = n <= 30 ? PlLimits{} : PlLimits{4 * n, 1000000};
    long inferences = 0;
    for (auto _ : state) {
        std::optional<Answer> answer;
        auto first = [&](const Answer& a) {
            answer = a;
            return false;
        };
        PlSearch s;
        if (general) {
            std::vector<PlFormula> pgs{pl_frm2pl(goal[0])};
            s = pl_query_general(db, pgs, first, limits);
        } else {
            s = pl_query(db, goal, first, limits);
        }
        inferences += s.inferences;
        benchmark::DoNotOptimize(answer);
    }
    state.counters["LIPS"] = benchmark::Counter(static_cast<double>(inferences), benchmark::Counter::kIsRate);
    state.counters["inferences/query"] = static_cast<double>(inferences) / static_cast<double>(state.iterations());
}

void BM_Nrev30(benchmark::State& state) { runNrev(state, 30, false); }
BENCHMARK(BM_Nrev30);
void BM_Nrev300(benchmark::State& state) { runNrev(state, 300, false); }
BENCHMARK(BM_Nrev300);
void BM_Nrev30General(benchmark::State& state) { runNrev(state, 30, true); }
BENCHMARK(BM_Nrev30General);

}  // namespace
