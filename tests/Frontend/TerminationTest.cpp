// The compiler ends on sources that could make it loop or blow up: modules that import each other
// (through the session and through the front end's theory loading), and functions of many
// overlapping clauses through the pattern-match compiler and the conversion to terms.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "Frontend/Ghc/CoreToKovra.hpp"
#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Haskell/Desugar.hpp"
#include "Haskell/Session.hpp"
#include "Rulebase/Catbase.hpp"
#include "Term/Term.hpp"
#include "Frontend/TheoryWorkDir.hpp"

namespace kovra::frontend {
namespace {

namespace fs = std::filesystem;
namespace hs = kovra::haskell;
using Clock = std::chrono::steady_clock;

const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();

hs::Target memoryTarget(const std::string& path, const std::string& text) {
    hs::Target t = hs::fileTarget(path);
    t.source = text;
    t.time = hs::clockTime();
    return t;
}

long elapsedMs(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Node count of a term, shared nodes counted at every occurrence, giving up beyond the limit.
long treeSize(const Term& t, long limit) {
    long n = 0;
    walkExpr(t, 0, Patterns::Visit, [&](const Term&, int, bool) { return ++n <= limit; });
    return n;
}

TEST(CyclicImports, TheSessionReportsTheCycle) {
    struct Row {
        std::string what;
        std::vector<std::pair<std::string, std::string>> modules;  // path, text
    };
    const std::vector<Row> rows{
        {"A <-> B", {{"A.hs", "module A where\nimport B\na = 1\n"}, {"B.hs", "module B where\nimport A\nb = a\n"}}},
        {"A -> B -> C -> A",
         {{"A.hs", "module A where\nimport B\n"}, {"B.hs", "module B where\nimport C\n"}, {"C.hs", "module C where\nimport A\n"}}},
        {"A imports itself", {{"A.hs", "module A where\nimport A\nx = x\n"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto t0 = Clock::now();
        hs::Session s = hs::initSession();
        for (const auto& [path, text] : row.modules) s = s.addTarget(memoryTarget(path, text));
        auto loaded = s.load();
        ASSERT_TRUE(loaded.isOk()) << loaded.message();
        EXPECT_FALSE(loaded.value().allOk);
        auto a = loaded.value().session.checkedModule("A");
        ASSERT_TRUE(a.isFail());
        EXPECT_EQ(a.message().rfind("Module imports form a cycle", 0), 0u) << a.message();
        // Loading again (the modules are known now) reports the same.
        auto again = loaded.value().session.load();
        ASSERT_TRUE(again.isOk());
        EXPECT_FALSE(again.value().allOk);
        EXPECT_LT(elapsedMs(t0), 20000);
    }
}

// Theory files in a fresh working directory with the theory prelude.
class FrontendTermination : public ::testing::Test {
protected:
    void SetUp() override { work_.emplace("term"); }
    void TearDown() override { work_.reset(); }
    void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    GHCCatbase startCatbase() {
        auto loaded = testing::startCatbase(fe);
        EXPECT_TRUE(loaded.isOk()) << loaded.message();
        return loaded.value();
    }

    GhcFrontend fe;
    std::optional<testing::TheoryWorkDir> work_;
};

TEST_F(FrontendTermination, TheoriesImportingEachOtherAreRefused) {
    write("A.hs", "module A where\nimport Theory.Prelude\nimport B\nf x = g x\n");
    write("B.hs", "module B where\nimport Theory.Prelude\nimport A\ng x = f x\n");
    GHCCatbase cb = startCatbase();
    auto t0 = Clock::now();
    auto r = fe.fe_addTheory(cb, "A.hs");
    ASSERT_TRUE(r.isFail());
    EXPECT_NE(r.message().find("cycle"), std::string::npos) << r.message();
    // The catalogue base the command keeps is the one from before; loading the other side of the
    // cycle fails the same way.
    auto r2 = fe.fe_addTheory(cb, "B.hs");
    ASSERT_TRUE(r2.isFail());
    EXPECT_NE(r2.message().find("cycle"), std::string::npos) << r2.message();
    // A theory that imports itself.
    write("S.hs", "module S where\nimport Theory.Prelude\nimport S\nh x = x\n");
    EXPECT_TRUE(fe.fe_addTheory(cb, "S.hs").isFail());
    EXPECT_LT(elapsedMs(t0), 30000);
}

// The catalogue terms of the functions of a module text loaded with the theory prelude.
std::vector<CatalogEntry> entriesOf(const std::string& text) {
    auto root = (sourceRoot / "Kovra").string();
    hs::Session s = hs::initSession().withImportPaths({root});
    auto loaded = s.addTarget(memoryTarget("T.hs", text)).load();
    EXPECT_TRUE(loaded.isOk()) << loaded.message();
    if (loaded.isFail()) return {};
    const hs::Session& ses = loaded.value().session;
    auto checked = ses.checkedModule("T");
    EXPECT_TRUE(checked.isOk()) << checked.message();
    if (checked.isFail()) return {};
    hs::ModuleLookup lookup = [&](const std::string& m) -> hs::CheckedModuleP {
        if (auto b = hs::baseModule(m)) return b->isOk() ? b->value() : nullptr;
        auto c = ses.checkedModule(m);
        return c.isOk() ? c.value() : nullptr;
    };
    auto core = hs::desugarModule(*checked.value(), lookup);
    EXPECT_TRUE(core.isOk()) << core.message();
    if (core.isFail()) return {};
    std::vector<CatalogEntry> r;
    for (const auto& b : core.value().binds) {
        auto es = bindToCatalogEntry(PlainMod("T"), b);
        EXPECT_TRUE(es.isOk()) << es.message();
        if (es.isOk())
            for (auto& e : es.value()) r.push_back(std::move(e));
    }
    return r;
}

// The size of the term of the catalogue entry `name` (shared nodes counted at every occurrence).
long termSize(const std::vector<CatalogEntry>& es, const std::string& name, long limit) {
    for (const auto& e : es)
        if (e.name == name) return treeSize(e.term, limit);
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

// f with n clauses over three arguments of a three-constructor type, each clause testing every
// argument, and a last catch-all clause.
TEST(OverlappingClauses, ManyClausesOverConstructors) {
    const int n = 40;
    const char* cons[] = {"X", "Y", "Z"};
    std::string s = "module T where\nimport Theory.Prelude\ndata C = X | Y | Z\nf :: C -> C -> C -> Int\n";
    for (int i = 0; i < n; ++i)
        s += std::string("f ") + cons[i % 3] + " " + cons[(i / 3) % 3] + " " + cons[(i / 9) % 3] + " = " +
             std::to_string(i) + "\n";
    s += "f _ _ _ = 0\n";
    auto t0 = Clock::now();
    auto es = entriesOf(s);
    EXPECT_LT(termSize(es, "f", 1000000), 10000);
    EXPECT_LT(elapsedMs(t0), 30000);
}

// Overlapping nested list patterns: a match that fails in a clause goes on with the later clauses
// at every cell of the clause's list pattern. Repeating the code of the later clauses at each such
// place would make the term grow about fourfold with every clause (six clauses: some 650,000
// nodes; nine: a theory load that does not end); bound once as a join point, it grows linearly.
std::string nestedListClauses(int n) {
    std::string s = "module T where\nimport Theory.Prelude\ng :: [Int] -> Int\n";
    for (int i = 0; i < n; ++i) {
        std::string pat = "[]";
        for (int k = 0; k <= i % 6; ++k) pat = "(" + std::to_string(k) + " : " + pat + ")";
        s += "g " + (i % 2 ? pat : "(_ : " + pat + ")") + " = " + std::to_string(i) + "\n";
    }
    return s + "g _ = 0\n";
}

// Sizes of the term of `name` in the module texts made for 6, 12 and 24 clauses grow linearly.
void expectLinearGrowth(const std::function<std::string(int)>& text, const std::string& name, long perClause) {
    std::map<int, long> sizes;
    auto t0 = Clock::now();
    for (int n : {6, 12, 24}) {
        sizes[n] = termSize(entriesOf(text(n)), name, 1000000);
        // Stop at the first size out of bounds: more clauses could take very long.
        ASSERT_LT(sizes[n], perClause * n) << n << " clauses";
    }
    EXPECT_LT(sizes[12], 5 * sizes[6] / 2);
    EXPECT_LT(sizes[24], 5 * sizes[12] / 2);
    EXPECT_LT(elapsedMs(t0), 30000);
}

TEST(OverlappingClauses, NestedListPatternsThatFallThrough) {
    expectLinearGrowth(nestedListClauses, "g", 100);
    // The code the clauses fall through to is a local let of the term, never a global of the
    // module (g refers to none).
    auto es = entriesOf(nestedListClauses(3));
    ASSERT_EQ(es.size(), 1u);
    int lets = 0;
    walkExpr(es[0].term, 0, Patterns::Visit, [&](const Term& t, int, bool) {
        if (t.isLet()) ++lets;
        if (t.isVar() && t.var().isGlobal()) {
            EXPECT_NE(t.var().home(), PlainMod("T")) << t.var().name();
        }
        return true;
    });
    EXPECT_EQ(lets, 2);
}

// Other shapes of clauses that fall through in many places.
TEST(OverlappingClauses, OtherShapesThatFallThrough) {
    const std::string head = "module T where\nimport Theory.Prelude\n";
    struct Row {
        const char* what;
        std::function<std::string(int)> text;
    };
    const std::vector<Row> rows{
        {"nested tuples",
         [&](int n) {
             std::string s = head + "h :: ((Int, Int), (Int, (Int, Int))) -> Int\n";
             for (int i = 0; i < n; ++i)
                 s += "h ((" + (i % 2 ? std::to_string(i % 4) : "_") + ", " + std::to_string(i % 3) + "), (" +
                      std::to_string((i + 1) % 4) + ", (" + std::to_string(i % 2) + ", _))) = " + std::to_string(i) + "\n";
             return s + "h _ = 0\n";
         }},
        {"literals and constructors",
         [&](int n) {
             std::string s = head + "h :: Int -> Maybe Int -> [Int] -> Int\n";
             for (int i = 0; i < n; ++i) {
                 std::string k = std::to_string(i % 4), k1 = std::to_string(i % 4 + 1);
                 s += i % 2 ? "h _ (Just " + k + ") [" + k + ", " + k1 + "] = " + std::to_string(i) + "\n"
                            : "h " + k + " (Just " + k + ") (" + k + " : _) = " + std::to_string(i) + "\n";
             }
             return s + "h _ _ _ = 0\n";
         }},
        {"guards falling through to the next clause",
         [&](int n) {
             std::string s = head + "h :: Int -> Int -> Int\n";
             for (int i = 0; i < n; ++i)
                 s += "h x y | x > " + std::to_string(i) + ", y < " + std::to_string(i) + " = " + std::to_string(i) + "\n";
             return s + "h x y = x + y\n";
         }},
        {"guards in case alternatives",
         [&](int n) {
             std::string s = head + "h :: Maybe Int -> Int\nh m = case m of\n";
             for (int i = 0; i < n; ++i)
                 s += "  Just v | v > " + std::to_string(i) + ", v < " + std::to_string(i + 5) + " -> " + std::to_string(i) + "\n";
             return s + "  _ -> 0\n";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        expectLinearGrowth(row.text, "h", 100);
    }
}

}  // namespace
}  // namespace kovra::frontend
