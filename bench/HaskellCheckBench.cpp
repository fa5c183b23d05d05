// Type checking with the real base library. Goals: a 500-line theory module checked in under
// 20 ms; the base library ready in under 10 ms (read from the interfaces embedded when the program
// is built, once per process); a three-line generated module
// importing ten loaded theories compiled through the session in under 1 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Haskell/Infer.hpp"
#include "Haskell/Parser.hpp"
#include "Haskell/Session.hpp"

namespace {

using namespace kovra;
using namespace kovra::haskell;

// About `lines` lines of what a theory holds: a data type and a class with instances, clauses
// over lists and trees, guards with where, case, let pattern bindings, comprehensions, do-blocks,
// sections, strings, records and signatures.
std::string theoryModule(const std::string& name, int lines) {
    std::string s = "module " + name +
                    " where\n\n"
                    "data Tree a = Leaf | Node (Tree a) a (Tree a) deriving (Eq, Show)\n"
                    "data P = P { px :: Int, py :: Int } deriving (Eq, Ord, Show)\n"
                    "class Sized a where\n  size :: a -> Int\n  size _ = 1\n"
                    "instance Sized (Tree a) where\n  size Leaf = 0\n  size (Node l _ r) = size l + 1 + size r\n"
                    "instance Sized P\n\n";
    int count = 12;
    for (int n = 0; count < lines; ++n) {
        std::string k = std::to_string(n);
        s += "len" + k + " [] = 0\nlen" + k + " (_:xs) = 1 + len" + k + " xs\n\n";
        s += "ins" + k + " :: Ord a => a -> Tree a -> Tree a\n";
        s += "ins" + k + " x Leaf = Node Leaf x Leaf\n";
        s += "ins" + k + " x t@(Node l y r)\n  | x < y = Node (ins" + k + " x l) y r\n";
        s += "  | x > y = Node l y (ins" + k + " x r)\n  | otherwise = t\n\n";
        s += "cls" + k + " n m = case (n, m) of\n  (0, _) -> \"zero\"\n  (_, Just 1) | even n -> \"one\"\n";
        s += "  (-1, _) -> \"minus\"\n  _ -> w\n  where w = \"other\" ++ show (size (P n 1))\n\n";
        s += "pairs" + k + " xs = let (a, b) = (xs, map (+ 1) xs) in [ (x, y) | x <- a, y <- b, x /= y ]\n\n";
        s += "io" + k + " = do\n  l <- getLine\n  Just c <- return (Just l)\n  print (map (`div` 2) [1 .. 10])\n  return c\n\n";
        s += "mv" + k + " p = p { px = px p + 1 }\n\n";
        count += 27;
    }
    return s;
}

struct Checked {
    CheckedModuleP module;
    std::string error;
    int lines = 0;
};

ModuleLookup baseLookup() {
    return [](const std::string& n) -> CheckedModuleP {
        const Error<CheckedModuleP>* m = baseModule(n);
        return m && m->isOk() ? m->value() : nullptr;
    };
}

// The theory module parsed and renamed against the base library.
const Checked& renamedTheory() {
    static const Checked c = [] {
        Checked r;
        std::string text = theoryModule("Theory.Bench", 500);
        for (char ch : text) r.lines += ch == '\n';
        auto parsed = parseModule("Theory/Bench.hs", text);
        if (!parsed) {
            r.error = parsed.message();
            return r;
        }
        RenameEnv env;
        env.lookup = baseLookup();
        env.baseLookup = env.lookup;
        auto rn = renameModule(std::make_shared<const Module>(std::move(parsed).value()), env);
        if (!rn) {
            r.error = rn.message();
            return r;
        }
        r.module = std::make_shared<const CheckedModule>(
            CheckedModule{std::make_shared<const RenamedModule>(std::move(rn).value()), nullptr});
        return r;
    }();
    return c;
}

void BM_CheckTheoryModule(benchmark::State& state) {
    const Checked& t = renamedTheory();
    if (!t.module) {
        state.SkipWithError(t.error.c_str());
        return;
    }
    ModuleLookup lookup = baseLookup();
    for (auto _ : state) {
        auto c = checkModule(*t.module->renamed, lookup);
        if (!c) {
            state.SkipWithError(c.message().c_str());
            break;
        }
        benchmark::DoNotOptimize(c);
    }
    state.counters["lines"] = t.lines;
}
BENCHMARK(BM_CheckTheoryModule)->Unit(benchmark::kMillisecond);

// Building the base library: a fresh checker value makes it again, freeing the one before.
void BM_BuildBaseLibrary(benchmark::State& state) {
    std::optional<SessionChecker> checker;
    for (auto _ : state) {
        state.PauseTiming();
        SessionChecker fresh = SessionChecker::builtinUnshared();
        state.ResumeTiming();
        checker = fresh;
        if (!checker->baseLibraryErrors().empty()) {
            state.SkipWithError("the base library does not check");
            break;
        }
    }
}
BENCHMARK(BM_BuildBaseLibrary)->Unit(benchmark::kMillisecond);

// A session with ten theories loaded (in-memory targets by name, as the front end adds them), each
// of about 50 lines importing the one before.
struct TheorySession {
    Session session;
    std::string dir;
    std::string error;

    TheorySession() {
        dir = (std::filesystem::temp_directory_path() / "kovra-check-bench").string();
        std::filesystem::create_directories(dir);
        Session s = initSession(dir);
        for (int i = 0; i < 10; ++i) {
            std::string name = "Thy" + std::to_string(i);
            std::string text = theoryModule(name, 50);
            if (i > 0) {
                auto at = text.find("\n\n");
                text.insert(at + 1, "import qualified Thy" + std::to_string(i - 1) + "\n");
            }
            std::ofstream(dir + "/" + name + ".hs") << text;
            Target t = moduleTarget(name);
            t.source = text;
            t.time = clockTime();
            s = s.addTarget(t);
        }
        auto r = s.load();
        if (!r) {
            error = r.message();
            return;
        }
        if (!r.value().allOk) error = r.value().session.checkedModule("Thy0").message();
        session = r.value().session;
    }
    ~TheorySession() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const TheorySession& theories() {
    static const TheorySession ts;
    return ts;
}

// The generated module loaded in the session of the theories, as the front end loads it.
Error<Session::LoadResult> loadGenerated(const TheorySession& ts, const std::string& text) {
    Target gen = fileTarget(ts.dir + "/Temp/TypeCheckedExpr.hs");
    gen.source = text;
    gen.time = clockTime();
    return ts.session.setTargets({gen}).load();
}

// Loads the text at every iteration.
void loadEachTime(benchmark::State& state, const TheorySession& ts, const std::string& text) {
    for (auto _ : state) {
        auto r = loadGenerated(ts, text);
        if (!r || !r.value().allOk) {
            state.SkipWithError(r ? r.value().session.checkedModule("TypeCheckedExpr").message().c_str()
                                  : r.message().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}

void BM_CompileGeneratedModule(benchmark::State& state) {
    const TheorySession& ts = theories();
    if (!ts.error.empty()) {
        state.SkipWithError(ts.error.c_str());
        return;
    }
    std::string text = "module TypeCheckedExpr where\n";
    for (int i = 0; i < 10; ++i) text += "import Thy" + std::to_string(i) + "\n";
    text += "tc__expr = Thy9.len1 [Thy0.ins0 'a' Thy0.Leaf] == Thy5.size (Thy5.P 1 2)\n";
    loadEachTime(state, ts, text);
}
BENCHMARK(BM_CompileGeneratedModule)->Unit(benchmark::kMicrosecond);

// The generated module as the front end writes it for a type question: every module of the graph
// imported, the expression on one line. Argument 0: an expression of about 500 nodes (applications,
// lambdas, literals, operators, names of the theories); argument 1: a 200,000-element list literal.
std::string generatedExprModule(const Session& s, int kind) {
    std::string text = "module TypeCheckedExpr where\n";
    for (const ModSummaryP& m : s.moduleGraph()) text += "import " + m->module + "\n";
    std::string e = "[";
    if (kind == 0) {
        for (int i = 0; i < 36; ++i) {
            const std::string k = std::to_string(i), thy = "Thy" + std::to_string(i % 10);
            e += std::string(i ? ", " : "") + "(\\x -> " + thy + ".size (" + thy + ".P x (x + " + k +
                 "))) (Thy9.len1 [Thy0.ins0 'a' Thy0.Leaf] * " + k + ")";
        }
    } else {
        for (int i = 1; i <= 200'000; ++i) e += (i > 1 ? ", " : "") + std::to_string(i);
    }
    return text + "tc__expr = \n  " + e + "]\n";
}

void BM_CompileGeneratedExpr(benchmark::State& state) {
    const TheorySession& ts = theories();
    if (!ts.error.empty()) {
        state.SkipWithError(ts.error.c_str());
        return;
    }
    loadEachTime(state, ts, generatedExprModule(ts.session, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CompileGeneratedExpr)->ArgName("list")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The type check alone of the same modules: loaded once, the renamed module checked again.
void BM_CheckGeneratedExpr(benchmark::State& state) {
    const TheorySession& ts = theories();
    if (!ts.error.empty()) {
        state.SkipWithError(ts.error.c_str());
        return;
    }
    auto r = loadGenerated(ts, generatedExprModule(ts.session, static_cast<int>(state.range(0))));
    auto m = r ? r.value().session.checkedModule("TypeCheckedExpr") : Error<CheckedModuleP>(Fail(r.message()));
    if (!m) {
        state.SkipWithError(m.message().c_str());
        return;
    }
    const Session& loaded = r.value().session;
    ModuleLookup lookup = [&loaded](const std::string& n) -> CheckedModuleP {
        if (const Error<CheckedModuleP>* b = baseModule(n)) return b->isOk() ? b->value() : nullptr;
        auto c = loaded.checkedModule(n);
        return c ? c.value() : nullptr;
    };
    for (auto _ : state) {
        auto c = checkModule(*m.value()->renamed, lookup);
        if (!c) {
            state.SkipWithError(c.message().c_str());
            break;
        }
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CheckGeneratedExpr)->ArgName("list")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
