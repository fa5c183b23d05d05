// One Apply step end to end through the core operations, as the Apply button runs it with a
// selected rule and automatic simplification of the whole term: the rule checked against the
// marked subterm (rule application and type check), the prover asked for the premises, the rule
// applied as a new step (normalisation, type check of the new term, side-condition reduction,
// qualification), the protocol text, the automatic simplification merged into the step, and the
// new term printed for the term view.
//
// Two steps on terms of a few hundred nodes, tuples of list expressions with a few arithmetic
// redexes for the simplifier: mapAppend of Examples.Lists (no premises) at
// mapL double (append xs ys), and predSucc of Examples.Naturals at add one m, whose side condition
// isPositive one the prover discharges. Two front ends: a fake that answers at once (every subterm
// has the same type, so the time is the core's own) and the real one over our compiler, which
// compiles a generated module for every type question. The counters give, per step, how often
// each front-end question was asked and the seconds it took. With KOVRA_BENCH_SHOW set, the new
// term and the protocol are written to standard error once before timing.
//
// The real front end remembers its answers. Each timed step starts with nothing remembered (the
// first step of a derivation: only what the step asks twice is answered from memory), or, in the
// InDerivation cases, with what the step before it leaves: the type of the current term, which
// every step checks as its new term.
//
// BM_ApplyStepRatio gives the real step as a multiple of the fake one, both measured in the same
// run (the goal: within 2x).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Core/CDerivation.hpp"
#include "Core/Core.hpp"
#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Rulebase/Catbase.hpp"
#include "Rulebase/Inference.hpp"
#include "Term/Constants.hpp"
#include "Unparser/UnparseTrm.hpp"

namespace kovra::core {
namespace {

namespace fs = std::filesystem;

// The directory that holds Kovra/Theory/Prelude.hs: the current one or one above it, or one
// above the program.
fs::path sourceDir() {
    std::vector<fs::path> starts{fs::current_path()};
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) starts.push_back(exe.parent_path());
    for (auto p : starts)
        for (; !p.empty(); p = p.parent_path()) {
            if (fs::exists(p / "Kovra" / "Theory" / "Prelude.hs") && fs::exists(p / "Kovra" / "Examples" / "Lists.hs") &&
                fs::exists(p / "Kovra" / "Examples" / "Naturals.hs"))
                return p;
            if (p == p.parent_path()) break;
        }
    return {};
}

// A fresh working directory holding the two theory files; the front end writes ./SystemTheory.hs
// and ./Temp there.
struct WorkDir {
    fs::path old, dir;
    bool ok = false;
    WorkDir() {
        fs::path src = sourceDir();
        if (src.empty()) return;
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("kovra-applybench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "Kovra" / "Theory");
        fs::create_directories(dir / "Kovra" / "Examples");
        fs::copy_file(src / "Kovra" / "Theory" / "Prelude.hs", dir / "Kovra" / "Theory" / "Prelude.hs");
        for (const char* f : {"Lists.hs", "Naturals.hs"})
            fs::copy_file(src / "Kovra" / "Examples" / f, dir / "Kovra" / "Examples" / f);
        fs::current_path(dir);
        ok = true;
    }
    ~WorkDir() {
        if (!ok) return;
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

const char* const theoryFiles[] = {"Kovra/Theory/Prelude.hs", "Kovra/Examples/Lists.hs", "Kovra/Examples/Naturals.hs"};

std::string numbers(int n, const std::string& sep = "") {
    std::string r;
    for (int i = 1; i <= n; ++i) r += (i > 1 ? ", " : "") + std::to_string(i) + sep;
    return r;
}
std::string sums(int n) {
    std::string r;
    for (int i = 1; i <= n; ++i) r += (i > 1 ? ", " : "") + std::to_string(i) + " + " + std::to_string(i);
    return r;
}

// One step: the rule, and the expression of the start term in which it applies.
struct StepCase {
    std::string thy, rule, text;
};
const StepCase listsCase{"Examples.Lists", "mapAppend",
                         "\\xs ys zs -> (mapL double (append xs ys), len (append (rev zs) [" + numbers(40) +
                             "]), mapL double [" + sums(12) + "], append (mapL double zs) (rev [" + numbers(40) +
                             "]))"};
const StepCase naturalsCase{"Examples.Naturals", "predSucc",
                            "\\m k -> (add one m, [add two (Succ k), add (Succ one) Zero, add two two], [" +
                                numbers(40) + "], map (add one) [Zero, one, two, Succ two], [" + sums(12) + "], [" +
                                numbers(40) + "])"};

int countNodes(const Term& t) {
    int n = 0;
    walkExpr(t, 0, Patterns::Visit, [&](const Term&, int, bool) {
        ++n;
        return true;
    });
    return n;
}

// The first position (pre-order) whose subterm the rule rewrites.
std::optional<TermPos> findRedex(const Term& t, const Rule& r) {
    std::vector<TermPos> stack{TermPos{}};
    while (!stack.empty()) {
        TermPos p = stack.back();
        stack.pop_back();
        Term sub = subterm_at(t, p).value();
        auto applied = try_apply(r, sub);
        if (applied.isOk() && applied.value()) return p;
        std::vector<TermPos> kids;
        for (int k = 1;; ++k) {
            TermPos q = p;
            q.push_back(k);
            if (subterm_at(t, q).isFail()) break;
            kids.push_back(q);
        }
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return std::nullopt;
}

// The state before the step: the theories loaded, the derivation started, the rule and its
// position. Set up once per front end.
template <class D, class T>
struct Setup {
    CoreState<D> state;
    ModName thy;
    std::string name;
    TermPos pos;
    std::string error;
    int nodes = 0;
};

// Runs the setup on the cell; a failure message is kept in `error`.
template <class D, class T>
Setup<D, T> prepare(const frontend::Frontend<D, T>& fe, const StepCase& c, const Term& start) {
    Setup<D, T> s{init_core(fe), PlainMod(c.thy), c.rule, {}, {}, 0};
    StateCell<CoreState<D>> cell{init_core(fe)};
    auto r = inspect([&] {
        core(cell, c_new_theory({modSystemThy(), "Kovra/SystemTheory"}, TheoryStatus::SystemThy));
        for (const char* path : theoryFiles)
            core(cell, c_catbase_set(must(fe.fe_addTheory(core(cell, c_get_catbase()), path))));
        core(cell, c_check_system_theory(fe));
        core(cell, c_start_derivation(start));
        Rule rule = core(cell, c_lookup_thy_inf(s.thy, s.name));
        Term t = core(cell, c_actual_term());
        auto pos = findRedex(t, rule);
        if (!pos) taskFail("no redex of " + s.name + " in the start term");
        s.pos = *pos;
        s.nodes = countNodes(t);
    });
    if (r.isFail()) s.error = r.message();
    s.state = cell.read();
    return s;
}

// The step itself, each part as its own transaction on the cell, as the command runs them.
template <class D, class T>
std::string applyStep(const frontend::Frontend<D, T>& fe, StateCell<CoreState<D>>& cell, const Setup<D, T>& s) {
    Term t = core(cell, c_actual_term());
    Term sub = core(cell, c_get_marked_term(s.pos));
    Rule r = core(cell, c_check_apply(fe, Direction::Forward, s.thy, s.name, t, s.pos, sub));
    auto answers = core(cell, c_find_substs_inf(fe, r, t, s.pos));
    Answer answer = answers.empty() ? Answer{} : answers.front();
    auto vs = core(cell, c_inf_freevars_subst(r, answer));
    if (!vs.empty()) taskFail("the rule has unbound variables");
    TermVar rel = must(rulebase::get_predicate(r));
    core(cell, c_apply_rule(fe, rulebase::mk_termSubst(answer), rel, s.pos, r));
    core(cell, c_add_to_protocol("apply rule " + showModName(s.thy) + "." + s.name));
    core(cell, c_try_simplification(fe, TermPos{0}));
    auto precs = core(cell, c_get_precs(fe));
    return unparser::layout_pretty(term2pretty(precs, core(cell, c_get_zoomed_term())));
}

// A front end that forwards to another and counts the calls and the time spent in the three
// questions an Apply step asks (type of a subterm, types match, qualification).
template <class D, class T>
class TimedFrontend final : public frontend::Frontend<D, T> {
public:
    using CB = rulebase::Catbase<D>;
    explicit TimedFrontend(const frontend::Frontend<D, T>& fe) : fe_(fe) {}
    // Per question: typecheck, typesMatch, qualify.
    mutable int calls[3] = {0, 0, 0};
    mutable double seconds[3] = {0, 0, 0};
    void reset() const {
        for (int i = 0; i < 3; ++i) calls[i] = 0, seconds[i] = 0;
    }

    D fe_nullData() const override { return fe_.fe_nullData(); }
    Error<CB> fe_addTheory(const CB& cb, const std::string& p) const override { return fe_.fe_addTheory(cb, p); }
    Error<CB> fe_delTheoryWithDeps(const ModName& m, const CB& cb) const override {
        return fe_.fe_delTheoryWithDeps(m, cb);
    }
    Error<CB> fe_checkSystemTheory(const CB& cb) const override { return fe_.fe_checkSystemTheory(cb); }
    Term fe_qualifyTerm(const D& d, const Term& t) const override {
        return timed(2, [&] { return fe_.fe_qualifyTerm(d, t); });
    }
    Error<T> fe_typecheckSubTerm(const D& d, const Term& t, const TermPos& pos) const override {
        return timed(0, [&] { return fe_.fe_typecheckSubTerm(d, t, pos); });
    }
    Error<Unit> fe_typesMatch(const D& d, const T& a, const T& b) const override {
        return timed(1, [&] { return fe_.fe_typesMatch(d, a, b); });
    }
    std::string fe_ppType(const T& t) const override { return fe_.fe_ppType(t); }
    Error<std::string> fe_getTypeString(const D& d, const frontend::TopName& n) const override {
        return fe_.fe_getTypeString(d, n);
    }
    Error<T> fe_getType(const D& d, const frontend::TopName& n) const override { return fe_.fe_getType(d, n); }
    std::optional<frontend::ConstructorList> fe_dataConsForType(const T& t) const override {
        return fe_.fe_dataConsForType(t);
    }
    Error<Term> fe_parseExpr(const D& d, const std::string& text) const override { return fe_.fe_parseExpr(d, text); }
    Error<Term> fe_parseExprWithLocals(const std::vector<std::string>& locals, const D& d,
                                       const std::string& text) const override {
        return fe_.fe_parseExprWithLocals(locals, d, text);
    }
    frontend::FixityTable fe_getPrecInfos(const D& d) const override { return fe_.fe_getPrecInfos(d); }
    void fe_dumpCatbase(const CB& cb) const override { fe_.fe_dumpCatbase(cb); }

private:
    template <class F>
    auto timed(int which, F&& f) const {
        auto t0 = std::chrono::steady_clock::now();
        auto r = f();
        seconds[which] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++calls[which];
        return r;
    }
    const frontend::Frontend<D, T>& fe_;
};

struct FakeData;
void forgetAnswers(FakeData&);
void forgetAnswers(frontend::GHCData& d) { d.ghc_answers = frontend::newAnswerCache(); }

// One front end's steps: the state before the step, made afresh before each step (untimed), and
// the step itself.
template <class D, class T>
struct StepRunner {
    TimedFrontend<D, T> fe;
    const frontend::Frontend<D, T>& inner;
    Setup<D, T> s;
    StateCell<CoreState<D>> cell;
    bool inDerivation;

    StepRunner(const frontend::Frontend<D, T>& in, const StepCase& c, const Term& start, bool inDeriv)
        : fe(in), inner(in), s(prepare(fe, c, start)), cell{s.state}, inDerivation(inDeriv) {}

    void reset() {
        CoreState<D> fresh = s.state;
        forgetAnswers(fresh.catbase.frontend_data);
        if (inDerivation) {
            auto current = c_actual_term()(fresh);
            // The type of the current term asked, as a derivation asks it: the answer is remembered,
            // its value is not needed.
            if (current.isOk())
                (void)inner.fe_typecheckSubTerm(fresh.catbase.frontend_data, current.value(), TermPos{});
        }
        cell.write(std::move(fresh));
    }
    // The step; the length of the printed new term.
    Error<std::size_t> step() {
        auto r = inspect([&] { return applyStep(fe, cell, s); });
        if (r.isFail()) return Fail(r.message());
        return r.value().size();
    }
};

template <class D, class T>
void runApplyStep(benchmark::State& state, const frontend::Frontend<D, T>& inner, const StepCase& c,
                  const Term& start, bool inDerivation = false) {
    StepRunner<D, T> run(inner, c, start, inDerivation);
    const Setup<D, T>& s = run.s;
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    if (std::getenv("KOVRA_BENCH_SHOW")) {
        auto once = inspect([&] { return applyStep(run.fe, run.cell, s); });
        std::cerr << (once.isOk() ? once.value() : once.message()) << "\n";
        auto info = inspect([&] { return core(run.cell, c_deriv_info()); });
        if (info.isOk())
            for (const auto& l : info.value()) std::cerr << l << "\n";
    }
    std::size_t printed = 0;
    run.fe.reset();
    for (auto _ : state) {
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
        auto r = run.step();
        if (r.isFail()) {
            state.SkipWithError(r.message().c_str());
            return;
        }
        printed = r.value();
        benchmark::DoNotOptimize(printed);
    }
    state.counters["nodes"] = s.nodes;
    // Per step: how often the front end was asked each question and the seconds it took.
    const char* names[3] = {"typecheck", "match", "qualify"};
    for (int i = 0; i < 3; ++i) {
        state.counters[std::string(names[i]) + "_n"] =
            benchmark::Counter(run.fe.calls[i], benchmark::Counter::kAvgIterations);
        state.counters[std::string(names[i]) + "_s"] =
            benchmark::Counter(run.fe.seconds[i], benchmark::Counter::kAvgIterations);
    }
    state.counters["printed_chars"] = static_cast<double>(printed);
}

// --- The fake front end: every answer at once, the type "T" for every subterm ----------------

struct FakeData {
    std::vector<rulebase::Theory> theories;  // what the loads bring
};

void forgetAnswers(FakeData&) {}

class BenchFrontend final : public frontend::Frontend<FakeData, std::string> {
public:
    using CB = rulebase::Catbase<FakeData>;
    explicit BenchFrontend(std::vector<rulebase::Theory> thys) : thys_(std::move(thys)) {}
    FakeData fe_nullData() const override { return {}; }
    Error<CB> fe_addTheory(const CB& cb, const std::string&) const override {
        CB r = cb;
        for (const auto& t : thys_)
            if (!rulebase::cb_thy_elem(rulebase::thy_short_name(t), r)) r.thys.insert(r.thys.begin(), t);
        return r;
    }
    Error<CB> fe_delTheoryWithDeps(const ModName&, const CB& cb) const override { return cb; }
    Error<CB> fe_checkSystemTheory(const CB& cb) const override { return cb; }
    Term fe_qualifyTerm(const FakeData&, const Term& t) const override { return t; }
    Error<std::string> fe_typecheckSubTerm(const FakeData&, const Term&, const TermPos&) const override {
        return std::string("T");
    }
    Error<Unit> fe_typesMatch(const FakeData&, const std::string&, const std::string&) const override { return Ok(); }
    std::string fe_ppType(const std::string& t) const override { return t; }
    Error<std::string> fe_getTypeString(const FakeData&, const frontend::TopName&) const override {
        return Fail("no types");
    }
    Error<std::string> fe_getType(const FakeData&, const frontend::TopName&) const override { return Fail("no types"); }
    std::optional<frontend::ConstructorList> fe_dataConsForType(const std::string&) const override {
        return std::nullopt;
    }
    Error<Term> fe_parseExpr(const FakeData&, const std::string&) const override { return Fail("no parser"); }
    Error<Term> fe_parseExprWithLocals(const std::vector<std::string>&, const FakeData&,
                                       const std::string&) const override {
        return Fail("no parser");
    }
    frontend::FixityTable fe_getPrecInfos(const FakeData&) const override { return frontend::preludeFixities(); }
    void fe_dumpCatbase(const CB&) const override {}

private:
    std::vector<rulebase::Theory> thys_;
};

// The real front end, its loaded theories and the parsed start terms, made once.
struct Real {
    WorkDir dir;
    frontend::GhcFrontend fe;
    std::optional<Term> lists, naturals;
    std::vector<rulebase::Theory> theories;
    std::string error;
    Real() {
        if (!dir.ok) {
            error = "the theory files Kovra/Theory/Prelude.hs and Kovra/Examples/*.hs were not found";
            return;
        }
        auto loaded = rulebase::cb_add_theory(
            rulebase::thy_new_theory({modSystemThy(), "Kovra/SystemTheory"}, TheoryStatus::SystemThy),
            rulebase::cb_empty_catbase(fe.fe_nullData()));
        for (const char* path : theoryFiles)
            if (loaded.isOk()) loaded = fe.fe_addTheory(loaded.value(), path);
        if (loaded.isOk()) loaded = fe.fe_checkSystemTheory(loaded.value());
        if (loaded.isFail()) {
            error = loaded.message();
            return;
        }
        for (auto [c, term] : {std::pair{&listsCase, &lists}, std::pair{&naturalsCase, &naturals}}) {
            auto t = fe.fe_parseExpr(loaded.value().frontend_data, c->text);
            if (t.isFail()) {
                error = t.message();
                return;
            }
            *term = t.value();
        }
        for (const auto& th : loaded.value().thys)
            if (th.status != TheoryStatus::SystemThy) theories.push_back(th);
    }
};

Real& real() {
    static Real r;
    return r;
}

// The real front end's set-up; null (the benchmark skipped with its failure) when it failed.
Real* realOrSkip(benchmark::State& state) {
    Real& r = real();
    if (r.error.empty()) return &r;
    state.SkipWithError(r.error.c_str());
    return nullptr;
}

// The fake front end has the same theories and start terms as the real one.
void BM_ApplyStep(benchmark::State& state, bool realFrontend, bool naturals, bool inDerivation = false) {
    Real* rp = realOrSkip(state);
    if (!rp) return;
    Real& r = *rp;
    const StepCase& c = naturals ? naturalsCase : listsCase;
    const Term& start = naturals ? *r.naturals : *r.lists;
    if (realFrontend) {
        runApplyStep(state, r.fe, c, start, inDerivation);
    } else {
        BenchFrontend fe(r.theories);
        runApplyStep(state, fe, c, start);
    }
}
// The real step as a multiple of the fake one, measured in the same run: each iteration times a
// fake step and then a real one (interleaved, so that the load of the machine weighs on both
// alike); the counters give the medians of each and their ratio.
void BM_ApplyStepRatio(benchmark::State& state, bool naturals, bool inDerivation) {
    Real* rp = realOrSkip(state);
    if (!rp) return;
    Real& r = *rp;
    const StepCase& c = naturals ? naturalsCase : listsCase;
    const Term& start = naturals ? *r.naturals : *r.lists;
    BenchFrontend fakeFe(r.theories);
    StepRunner<FakeData, std::string> fake(fakeFe, c, start, false);
    StepRunner<frontend::GHCData, haskell::Scheme> realRun(r.fe, c, start, inDerivation);
    for (const std::string* e : {&fake.s.error, &realRun.s.error})
        if (!e->empty()) {
            state.SkipWithError(e->c_str());
            return;
        }
    std::vector<double> fakeMs, realMs;
    auto timed = [&](auto& run, std::vector<double>& ms) {
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        auto done = run.step();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (done.isFail()) state.SkipWithError(done.message().c_str());
        return done.isOk();
    };
    for (auto _ : state)
        if (!timed(fake, fakeMs) || !timed(realRun, realMs)) return;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double f = median(fakeMs), g = median(realMs);
    state.counters["fake_ms"] = f;
    state.counters["real_ms"] = g;
    state.counters["ratio"] = f > 0 ? g / f : 0;
}
BENCHMARK_CAPTURE(BM_ApplyStepRatio, mapAppend, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyStepRatio, predSucc, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyStepRatio, mapAppend_InDerivation, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyStepRatio, predSucc_InDerivation, true, true)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_ApplyStep, FakeFrontend_mapAppend, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyStep, FakeFrontend_predSucc, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyStep, RealFrontend_mapAppend, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyStep, RealFrontend_predSucc, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyStep, RealFrontend_mapAppend_InDerivation, true, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyStep, RealFrontend_predSucc_InDerivation, true, true, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kovra::core
