// A long derivation: the cost of one Apply step as the history grows, and the cost of copying the
// core state, which every core action of a command does once (Gui/TaskM.hpp, `core`).
//
// The step runs through the command layer as the Apply button runs it: a front end that answers
// at once (every subterm has the same type), a window that does nothing, the marked subterm at the
// zoom focus, no rule selected (the one applicable rule of all theories is taken), automatic
// simplification of the whole term. The term alternates between f x and g x through two rules of
// a small theory, so every step does the same work; only the number of steps before it differs.
//
// BM_HistoryStep/steps:n/defs:d: one step after n steps, with d definitions in the catalogue. BM_HistoryStepRatio: steps after 100 and after 3,000
// steps, interleaved in one run; the counter "ratio" is the cost of the latter over the former.
// BM_HistoryBackForward/n: Back and Forward again after n steps.
// BM_CopyCoreState/n: copying a core state whose catalogue holds n definitions, in a derivation
// of 3,000 steps; BM_CopyCoreStateRealFrontend/n the same after loading a theory of n functions
// through the front end over our compiler, whose data holds their types.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Core.hpp"
#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Rulebase/Catbase.hpp"
#include "Rulebase/Inference.hpp"
#include "System/SDerivation.hpp"
#include "Term/Constants.hpp"
#include "QuietGui.hpp"

namespace kovra::core {
namespace {

struct NoData {};
using HCatbase = rulebase::Catbase<NoData>;
using HState = CoreState<NoData>;

class InstantFrontend final : public frontend::Frontend<NoData, std::string> {
public:
    NoData fe_nullData() const override { return {}; }
    Error<HCatbase> fe_addTheory(const HCatbase& cb, const std::string&) const override { return cb; }
    Error<HCatbase> fe_delTheoryWithDeps(const ModName&, const HCatbase& cb) const override { return cb; }
    Error<HCatbase> fe_checkSystemTheory(const HCatbase& cb) const override { return cb; }
    Term fe_qualifyTerm(const NoData&, const Term& t) const override { return t; }
    Error<std::string> fe_typecheckSubTerm(const NoData&, const Term&, const TermPos&) const override {
        return std::string("T");
    }
    Error<Unit> fe_typesMatch(const NoData&, const std::string&, const std::string&) const override { return Ok(); }
    std::string fe_ppType(const std::string& t) const override { return t; }
    Error<std::string> fe_getTypeString(const NoData&, const frontend::TopName&) const override {
        return Fail("no types");
    }
    Error<std::string> fe_getType(const NoData&, const frontend::TopName&) const override { return Fail("no types"); }
    std::optional<frontend::ConstructorList> fe_dataConsForType(const std::string&) const override {
        return std::nullopt;
    }
    Error<Term> fe_parseExpr(const NoData&, const std::string&) const override { return Fail("no parser"); }
    Error<Term> fe_parseExprWithLocals(const std::vector<std::string>&, const NoData&,
                                       const std::string&) const override {
        return Fail("no parser");
    }
    frontend::FixityTable fe_getPrecInfos(const NoData&) const override { return frontend::preludeFixities(); }
    void fe_dumpCatbase(const HCatbase&) const override {}
};

const ModName& thyT() {
    static const ModName m = PlainMod("T");
    return m;
}
Term call(const std::string& f, Term x) { return EApp(EVar(Global(f, thyT())), std::move(x)); }

// The system theory and theory T: the rules f x === g x and g x === f x, and `defs` definitions.
HState stateWith(int defs) {
    auto rule = [](const std::string& from, const std::string& to) {
        Term x = lvar(0, 0, "x");
        return RuleEntry(rulebase::make_rule({}, call(from, x), call(to, x), tvequiv()), ApplyStatus::ApplyAlways);
    };
    ThyCats cats;
    cats.rules = {{"fToG", rule("f", "g")}, {"gToF", rule("g", "f")}};
    for (int i = 0; i < defs; ++i)
        cats.defs.emplace_back("d" + std::to_string(i), call("f", prim(CNum(static_cast<long>(i)))));
    HCatbase cb = rulebase::cb_empty_catbase(NoData{});
    cb.thys.push_back(Theory{{thyT(), "T.hs"}, std::move(cats), TheoryStatus::Interpreted});
    cb.thys.push_back(rulebase::thy_new_theory({modSystemThy(), "Kovra/SystemTheory"}, TheoryStatus::SystemThy));
    return HState{Neutral{}, std::move(cb), ""};
}

struct Session {
    InstantFrontend fe;
    QuietGui gui;
    StateCell<HState> cell;
    Env<NoData, std::string> env{cell, fe, gui};

    explicit Session(int defs) : cell(stateWith(defs)) {
        // The mark at the root of the shown term, theory T selected, no rule.
        gui.theory = "T";
        gui.marks = {TermPos{}};
        gui.sim = SimOption::TopSim;
        core(cell, c_start_derivation(ELam(lvar(0, 0, "x"), call("f", lvar(0, 0, "x")))));
    }
    void step() { s_apply(env, Direction::Forward); }
    // The state after n steps in all.
    HState after(int n) {
        while (core(cell, c_deriv_index()) < n) step();
        return cell.read();
    }
};

double stepSeconds(Session& s, const HState& before) {
    s.cell.write(before);
    auto t0 = std::chrono::steady_clock::now();
    s.step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_HistoryStep(benchmark::State& state) {
    Session s(static_cast<int>(state.range(1)));
    const HState before = s.after(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        s.cell.write(before);
        state.ResumeTiming();
        s.step();
    }
}
BENCHMARK(BM_HistoryStep)
    ->ArgNames({"steps", "defs"})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({3000, 0})
    ->Args({100, 5000})
    ->Unit(benchmark::kMicrosecond);

void BM_HistoryStepRatio(benchmark::State& state) {
    Session s(0);
    const HState at100 = s.after(100);
    const HState at3000 = s.after(3000);
    double t100 = 0, t3000 = 0;
    for (auto _ : state) {
        t100 += stepSeconds(s, at100);
        t3000 += stepSeconds(s, at3000);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["step100_us"] = 1e6 * t100 / n;
    state.counters["step3000_us"] = 1e6 * t3000 / n;
    state.counters["ratio"] = t3000 / t100;
}
BENCHMARK(BM_HistoryStepRatio)->Unit(benchmark::kMicrosecond);

// Back, then Forward again, after n steps.
void BM_HistoryBackForward(benchmark::State& state) {
    Session s(0);
    s.after(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        s_navigation(s.env, c_backward());
        s_navigation(s.env, c_forward());
    }
}
BENCHMARK(BM_HistoryBackForward)->Arg(100)->Arg(3000)->Unit(benchmark::kMicrosecond);

void BM_CopyCoreState(benchmark::State& state) {
    Session s(static_cast<int>(state.range(0)));
    const HState full = s.after(3000);
    for (auto _ : state) {
        HState copy = full;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyCoreState)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The same with the front end over our compiler: the theory prelude and a theory of n one-line
// functions loaded, so that the front end's data holds their types too.
void BM_CopyCoreStateRealFrontend(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(__FILE__).parent_path().parent_path();
    const fs::path old = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("kovra-historybench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Kovra/Theory");
    fs::copy_file(root / "Kovra/Theory/Prelude.hs", dir / "Kovra/Theory/Prelude.hs");
    fs::current_path(dir);
    {
        std::ofstream funs("BenchFuns.hs");
        funs << "module BenchFuns where\n\nimport Theory.Prelude\n\n";
        for (int k = 0; k < state.range(0); ++k) funs << "f" << k << " xs = " << k << " : xs\n";
    }
    frontend::GhcFrontend fe;
    StateCell<CoreState<frontend::GHCData>> cell{init_core(fe)};
    auto loaded = inspect([&] {
        core(cell, c_load_fresh(fe, {modSystemThy(), "SystemTheory"}, {"Kovra/Theory/Prelude.hs", "BenchFuns.hs"}));
    });
    fs::current_path(old);
    fs::remove_all(dir);
    if (loaded.isFail()) {
        state.SkipWithError(loaded.message().c_str());
        return;
    }
    const CoreState<frontend::GHCData> full = cell.read();
    for (auto _ : state) {
        CoreState<frontend::GHCData> copy = full;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyCoreStateRealFrontend)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kovra::core
