// Desugaring a 500-line theory module into Core (parsed and renamed beforehand). Goal: a few
// milliseconds. And functions of many overlapping clauses, desugared and converted into terms:
// the time grows linearly with the number of clauses.
#include <benchmark/benchmark.h>

#include <string>

#include "Frontend/Ghc/CoreToKovra.hpp"
#include "Haskell/Desugar.hpp"
#include "Haskell/Parser.hpp"

namespace {

using namespace kovra::haskell;

// A small Prelude with the names the theory uses, renamed only: the benchmark measures the
// desugarer, not the base library.
const char* benchPrelude = R"(module Prelude where
infixr 9 .
infixl 7 *, `div`, `mod`
infixl 6 +, -
infixr 5 ++
infix 4 ==, /=, <, <=, >, >=
infixr 3 &&
infixr 2 ||
infixl 1 >>=, >>
data Bool = False | True
data Maybe a = Nothing | Just a
data Either a b = Left a | Right b
data Char
data Int
data IO a
class Monad m where
  (>>=) :: m a -> (a -> m b) -> m b
  (>>) :: m a -> m b -> m b
  return :: a -> m a
  fail :: [Char] -> m a
otherwise = True
map :: (a -> b) -> [a] -> [b]
foldr :: (a -> b -> b) -> b -> [a] -> b
(++) :: [a] -> [a] -> [a]
(+), (-), (*), div, mod :: a -> a -> a
(==), (/=), (<), (<=), (>), (>=) :: a -> a -> Bool
(&&), (||) :: Bool -> Bool -> Bool
(.) :: (b -> c) -> (a -> b) -> a -> c
negate :: a -> a
not :: Bool -> Bool
even :: a -> Bool
print :: a -> IO ()
getLine :: IO [Char]
enumFromTo :: a -> a -> [a]
)";

// About `lines` lines of the definitions a theory holds: clauses over lists and a data type,
// guards with where, case with fall-through, let pattern bindings, comprehensions, do-blocks,
// sections, strings and records.
std::string theoryModule(int lines) {
    std::string s = "module Theory.Bench where\n\ndata Tree a = Leaf | Node (Tree a) a (Tree a)\n"
                    "data P = P { px :: Int, py :: Int }\n\n";
    // Starts at 5 for the newlines already in the header. Each round then adds 25, so for 500
    // lines the count runs 5, 30, ... 505 and twenty rounds are written.
    int count = 5;
    for (int n = 0; count < lines; ++n) {
        // The round number ends every function name, so the rounds don't define the same name
        // twice.
        std::string k = std::to_string(n);
        s += "len" + k + " [] = 0\nlen" + k + " (_:xs) = 1 + len" + k + " xs\n\n";
        s += "ins" + k + " x Leaf = Node Leaf x Leaf\n";
        s += "ins" + k + " x t@(Node l y r)\n  | x < y = Node (ins" + k + " x l) y r\n";
        s += "  | x > y = Node l y (ins" + k + " x r)\n  | otherwise = t\n\n";
        // The guarded alternative must be able to fail after its pattern has matched: for n = 3
        // and m = Just 1, even n is False, so matching goes on past -1 to the last alternative and
        // yields w.
        s += "cls" + k + " n m = case (n, m) of\n  (0, _) -> \"zero\"\n  (_, Just 1) | even n -> \"one\"\n";
        s += "  (-1, _) -> \"minus\"\n  _ -> w\n  where w = \"other\" ++ \"" + k + "\"\n\n";
        s += "pairs" + k + " xs = let (a, b) = (xs, map (+ 1) xs) in [ (x, y) | x <- a, y <- b, x /= y ]\n\n";
        // Just c can fail to match, so this do-block needs the class method fail, which is why the
        // small Prelude declares it in Monad.
        s += "io" + k + " = do\n  l <- getLine\n  Just c <- return (Just l)\n  print (map (`div` 2) [1 .. 10])\n  return c\n\n";
        s += "mv" + k + " p = p { px = px p + 1 }\n\n";
        count += 25;
    }
    return s;
}

// Holds the modules a benchmark needs, parsed and renamed once. The lookup captures this, so a
// copied or moved Fixture would still search the old object's map; keep each one where it was
// built. When add fails it returns null and leaves its message in error, so users test theory
// before anything else.
struct Fixture {
    std::map<std::string, CheckedModuleP> mods;
    CheckedModuleP theory;
    ModuleLookup lookup;
    std::string error;
    int lines = 0;

    Fixture() : Fixture(theoryModule(500)) {}
    explicit Fixture(const std::string& text) {
        lookup = [this](const std::string& n) -> CheckedModuleP {
            auto it = mods.find(n);
            return it == mods.end() ? nullptr : it->second;
        };
        // The Prelude goes first because renaming the theory imports it implicitly through lookup,
        // which finds only modules already in mods.
        add(benchPrelude, true);
        for (char c : text) lines += c == '\n';
        theory = add(text, false);
    }

    // Parses and renames one module, then registers it under its own name. With base set there is
    // no implicit Prelude import, since the Prelude can't import itself.
    CheckedModuleP add(const std::string& src, bool base) {
        auto parsed = parseModule("Bench.hs", src);
        if (!parsed) {
            error = parsed.message();
            return nullptr;
        }
        RenameEnv env;
        env.lookup = lookup;
        env.baseLookup = lookup;
        env.implicitPrelude = !base;
        env.baseLibrary = base;
        auto r = renameModule(std::make_shared<const Module>(std::move(parsed).value()), env);
        if (!r) {
            error = r.message();
            return nullptr;
        }
        auto rm = std::make_shared<const RenamedModule>(std::move(r).value());
        // The second member stays null: nothing beyond renaming is run here, and the desugarer
        // gets the module in that state.
        auto cm = std::make_shared<const CheckedModule>(CheckedModule{rm, nullptr});
        mods[rm->name] = cm;
        return cm;
    }
};

const Fixture& fixture() {
    // Built on the first call and shared by both theory benchmarks, so its cost stays outside
    // their timed loops.
    static const Fixture f;
    return f;
}

void BM_DesugarTheoryModule(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.theory) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        auto c = desugarModule(*f.theory, f.lookup);
        if (!c) state.SkipWithError(c.message().c_str());
        benchmark::DoNotOptimize(c);
    }
    state.counters["lines"] = f.lines;
}
BENCHMARK(BM_DesugarTheoryModule)->Unit(benchmark::kMillisecond);

// Times desugaring and printing together; the difference from the benchmark above is the cost of
// showCoreModule.
void BM_DesugarAndPrintTheoryModule(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.theory) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        auto c = desugarModule(*f.theory, f.lookup);
        if (!c) state.SkipWithError(c.message().c_str());
        else benchmark::DoNotOptimize(showCoreModule(c.value()));
    }
}
BENCHMARK(BM_DesugarAndPrintTheoryModule)->Unit(benchmark::kMillisecond);

// n clauses over nested list patterns that overlap: each falls through to the next ones at every
// cell of its pattern.
std::string overlappingClauses(int n) {
    // Clause i has i % 6 + 1 literal cells, and even i puts a wildcard cell in front. So i = 0
    // gives g (_ : (0 : [])) | even 0 = 0, and i = 1 gives g (2 : (1 : [])) | even 1 = 1. No
    // pattern exceeds six cells, so a larger n means more clauses, not deeper ones.
    std::string s = "module Theory.Overlap where\n";
    for (int i = 0; i < n; ++i) {
        std::string pat = "[]";
        for (int k = 0; k <= i % 6; ++k) pat = "(" + std::to_string((i + k) % 5) + " : " + pat + ")";
        s += "g " + (i % 2 ? pat : "(_ : " + pat + ")") + " | even " + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    return s + "g _ = 0\n";
}

void BM_DesugarAndConvertOverlappingClauses(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The text depends on n, so each size builds its own fixture, before timing starts.
    const Fixture f(overlappingClauses(n));
    if (!f.theory) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const kovra::ModName mod = kovra::PlainMod("Theory.Overlap");
    for (auto _ : state) {
        auto c = desugarModule(*f.theory, f.lookup);
        if (!c) {
            state.SkipWithError(c.message().c_str());
            break;
        }
        // Conversion is timed along with desugaring, so growth in either one shows in the fit.
        for (const CoreBind& b : c.value().binds) benchmark::DoNotOptimize(kovra::frontend::bindToCatalogEntry(mod, b));
    }
    state.SetComplexityN(n);
}
// The sizes run are 6, 8, 16, 32, 64 and 96: the two bounds and the powers of two between them.
// The times are fitted to a line in n.
BENCHMARK(BM_DesugarAndConvertOverlappingClauses)->RangeMultiplier(2)->Range(6, 96)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

}  // namespace
