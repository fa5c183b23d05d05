// The prover on naive reverse of a 30-element list written as clauses (496 logical inferences per
// query), reported as inferences per second: on the first-order store, with a clause with a binder
// in the database (which the query can reach, so that the engine for terms with binders runs it),
// and on the reference engine of composed substitutions; and its worst cases under the default
// limits.
#include <benchmark/benchmark.h>

#include "Rulebase/Prolog.hpp"
#include "Rulebase/Reduction.hpp"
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

// `binder`: one more clause app(\x -> x, L, L), which no goal of the query unifies with.
PlDatabase nrevDatabase(bool binder = false) {
    std::vector<TClause> cs{
        Cls<TermVar>({}, f("app", {nil(), v(0, "L"), v(0, "L")})),
        Cls({f("app", {v(1, "T"), v(2, "L"), v(3, "R")})},
            f("app", {cons(v(0, "H"), v(1, "T")), v(2, "L"), cons(v(0, "H"), v(3, "R"))})),
        Cls<TermVar>({}, f("nrev", {nil(), nil()})),
        Cls({f("nrev", {v(1, "T"), v(3, "RT")}), f("app", {v(3, "RT"), cons(v(0, "H"), nil()), v(2, "R")})},
            f("nrev", {cons(v(0, "H"), v(1, "T")), v(2, "R")})),
    };
    if (binder) cs.push_back(Cls<TermVar>({}, f("app", {ELam(lvar(0, 0, "x"), lvar(0, 0, "x")), v(0, "L"), v(0, "L")})));
    return cls2database(cs);
}

enum class Engine { Default, Binder, Reference };

// Naive reverse of an n-element list: through the ordinary entry (Default), with the clause with a
// binder in the database (Binder), or on the reference engine of composed substitutions alone.
void runNrev(benchmark::State& state, int n, Engine engine) {
    PlDatabase db = nrevDatabase(engine == Engine::Binder);
    bool general = engine == Engine::Reference;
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

void BM_Nrev30(benchmark::State& state) { runNrev(state, 30, Engine::Default); }
BENCHMARK(BM_Nrev30);
void BM_Nrev300(benchmark::State& state) { runNrev(state, 300, Engine::Default); }
BENCHMARK(BM_Nrev300);
void BM_Nrev30Binders(benchmark::State& state) { runNrev(state, 30, Engine::Binder); }
BENCHMARK(BM_Nrev30Binders);
void BM_Nrev30General(benchmark::State& state) { runNrev(state, 30, Engine::Reference); }
BENCHMARK(BM_Nrev30General);

// The worst cases under the default limits: clause sets whose search never ends, so that every
// query runs until its budget is spent. Each is one side-condition reduction (what the catalogue
// application does per matching rule at every node); the time per query is the bound on how long
// one search can hold the window.

Term g(const char* n) { return EVar(Global(n, benchMod())); }
Term ap(Term f, std::vector<Term> as) { return mkApp(as, std::move(f)); }
TClause rule(TFormula head, std::vector<TFormula> hyps) { return Cls(std::move(hyps), std::move(head)); }
// \x -> X: the clause variable X under one binder.
Term lamX() { return ELam(lvar(0, 0, "x"), lvar(1, 0, "X")); }
Term longList(int n) {
    Term t = nil();
    for (int i = 0; i < n; ++i) t = cons(prim(CNum(i)), t);
    return t;
}

struct Case {
    std::vector<TClause> clauses;
    TFormula condition;
};

Case binderLoopTwice() {
    // p(\x -> X) :- p(\x -> X), twice: the general engine, a tree that doubles at every level.
    TClause c = rule(f("p", {lamX()}), {f("p", {lamX()})});
    return {{c, c}, f("p", {ELam(lvar(0, 0, "y"), g("a"))})};
}

Case firstOrderLoopTwice() {
    // p(X) :- p(X), twice: the same on the first-order store.
    TClause c = rule(f("p", {v(0, "X")}), {f("p", {v(0, "X")})});
    return {{c, c}, f("p", {g("a")})};
}

Case handOver() {
    // First-order clauses in front, a clause with a binder behind: the search needs both engines.
    TClause loop = rule(f("p", {v(0, "X")}), {f("p", {v(0, "X")})});
    TClause binder = rule(f("p", {lamX()}), {f("p", {lamX()})});
    return {{loop, loop, binder}, f("p", {g("a")})};
}

Case growingGoal() {
    // p(X) :- p(s(X)), twice, with binders: the goal grows at every step.
    TClause grow = rule(f("p", {v(0, "X")}), {f("p", {ap(g("s"), {v(0, "X")})})});
    TClause binder = rule(f("q", {lamX()}), {});
    return {{grow, grow, binder}, f("p", {g("a")})};
}

Case bigTerms() {
    // eq(L, L) :- eq(L, L), twice, on a list of 2,000 elements with a binder clause: every step
    // compares the whole list.
    Term l = v(0, "L");
    TClause loop = rule(f("eq", {l, l}), {f("eq", {l, l})});
    TClause binder = rule(f("eq", {lamX(), lamX()}), {});
    Term big = longList(2000);
    Term big2 = longList(2000);
    return {{loop, loop, binder}, f("eq", {big, big2})};
}

void runReduce(benchmark::State& state, const Case& c) {
    PlDatabase db = cls2database(c.clauses);
    std::vector<TClause> conds{Cls<TermVar>({}, c.condition)};
    for (auto _ : state) {
        auto rest = reduce(db, conds);
        benchmark::DoNotOptimize(rest);
    }
    // What one such search spends of its budget.
    std::vector<PlFormula> goal{pl_frm2pl_frozen(c.condition, false, 0)};
    PlSearch st = pl_prove_(db, pl_get_index(goal), goal, [](int, const PlSubst&) { return false; });
    state.counters["steps"] = static_cast<double>(st.steps);
    state.counters["work"] = static_cast<double>(st.work);
}

void BM_ReduceBinderLoopTwice(benchmark::State& s) { runReduce(s, binderLoopTwice()); }
BENCHMARK(BM_ReduceBinderLoopTwice)->Unit(benchmark::kMillisecond);
void BM_ReduceFirstOrderLoopTwice(benchmark::State& s) { runReduce(s, firstOrderLoopTwice()); }
BENCHMARK(BM_ReduceFirstOrderLoopTwice)->Unit(benchmark::kMillisecond);
void BM_ReduceHandOver(benchmark::State& s) { runReduce(s, handOver()); }
BENCHMARK(BM_ReduceHandOver)->Unit(benchmark::kMillisecond);
void BM_ReduceGrowingGoal(benchmark::State& s) { runReduce(s, growingGoal()); }
BENCHMARK(BM_ReduceGrowingGoal)->Unit(benchmark::kMillisecond);
void BM_ReduceBigTerms(benchmark::State& s) { runReduce(s, bigTerms()); }
BENCHMARK(BM_ReduceBigTerms)->Unit(benchmark::kMillisecond);

// find_substs of the binder loop: the answers wanted, so the search runs to its budget.
void BM_FindSubstsBinderLoopTwice(benchmark::State& state) {
    Case c = binderLoopTwice();
    PlDatabase db = cls2database(c.clauses);
    std::vector<TClause> conds{Cls<TermVar>({}, f("p", {ELam(lvar(0, 0, "y"), lvar(1, 0, "Y"))}))};
    for (auto _ : state) {
        auto as = find_substs(db, conds);
        benchmark::DoNotOptimize(as);
    }
}
BENCHMARK(BM_FindSubstsBinderLoopTwice)->Unit(benchmark::kMillisecond);

}  // namespace
