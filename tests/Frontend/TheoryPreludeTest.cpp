// The theory prelude data file: it parses, and its fixities let rules read without parentheses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Frontend/Ghc/Util.hpp"
#include "Haskell/Parser.hpp"
#include "Haskell/Session.hpp"

namespace kovra::frontend {
namespace {

std::string preludePath() {
    return (std::filesystem::path(__FILE__).parent_path() / "../../Kovra/Theory/Prelude.hs").lexically_normal().string();
}

TEST(TheoryPrelude, ParsesAsPlainHaskell) {
    auto m = haskell::parseModuleFile(preludePath());
    ASSERT_TRUE(m.isOk()) << m.message();
}

TEST(TheoryPrelude, RulesAndGuardsNeedNoParentheses) {
    std::ifstream in(preludePath());
    std::stringstream ss;
    ss << in.rdbuf();
    ASSERT_FALSE(ss.str().empty());
    // A theory using the operators at their fixities, with a clause section.
    std::string thy =
        "module T where\nimport Theory.Prelude\n"
        "p :: Int -> Formula\np = undefined\n"
        "r1 f g x = [] |= f x <=> g x\n"
        "r2 x y = [] |= x > 0 |> y ==> y\n"
        "r3 x = [[] |- p x, [p x] |- p x] |= [] |- p x\n"
        "r4 x y = [] |= x || y <=> y || x\n"
        "r5 = [] |= [] |- commutative ((+) :: Int -> Int -> Int)\n"
        "r6 x y = [[] |- x === y, [] |- x =>= y] |= y <=> x\n"
        "r7 p q = [] |= p =>> q <=> (not p || q)\n"
        "r8 = [] |= forall (\\x -> exists (\\y -> y > (x :: Int))) <=> True\n"
        "r9 = [] |= that (\\x -> x == 1) |:| some (\\x -> x > 0) <=> (1 :: Int)\n"
        "r10 m = [] |= (m >>= return) <=> (m :: [Int])\n"
        "{-*** CLAUSES\np 1\np x :- p x\n***-}\n";
    auto src = clauseHack(thy);
    ASSERT_TRUE(src.isOk());
    // Fixities are resolved (and types checked) when the module is loaded with the prelude.
    haskell::Session s = haskell::initSession().withImportPaths(
        {std::filesystem::path(preludePath()).parent_path().parent_path().string()});
    haskell::Target t = haskell::fileTarget("T.hs");
    t.source = src.value();
    t.time = haskell::clockTime();
    auto loaded = s.addTarget(t).load();
    ASSERT_TRUE(loaded.isOk()) << loaded.message();
    auto checked = loaded.value().session.checkedModule("T");
    EXPECT_TRUE(checked.isOk()) << checked.message();
}

}  // namespace
}  // namespace kovra::frontend
