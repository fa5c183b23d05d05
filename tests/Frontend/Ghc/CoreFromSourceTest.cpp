// The conversion over Core that our compiler makes of theory sources.
#include <gtest/gtest.h>

#include <filesystem>

#include "Frontend/Ghc/CoreToKovra.hpp"
#include "Haskell/Desugar.hpp"
#include "Haskell/Session.hpp"
#include "TermBuilders.hpp"
#include "Term/Constants.hpp"

namespace kovra::frontend {
namespace {

using namespace kovra::testing;
namespace hs = kovra::haskell;

// The catalogue entries of a module text loaded with the theory prelude.
std::vector<CatalogEntry> entriesOf(const std::string& text) {
    // From this file's directory three levels up and then into Kovra, where the import of
    // Theory.Prelude is looked up.
    auto root = (std::filesystem::path(__FILE__).parent_path() / "../../../Kovra").lexically_normal().string();
    hs::Session s = hs::initSession().withImportPaths({root});
    hs::Target t = hs::fileTarget("T.hs");
    // The module text is supplied in memory under the name T.hs.
    t.source = text;
    t.time = hs::clockTime();
    auto loaded = s.addTarget(t).load();
    EXPECT_TRUE(loaded.isOk());
    const hs::Session& ses = loaded.value().session;
    auto checked = ses.checkedModule("T");
    EXPECT_TRUE(checked.isOk()) << checked.message();
    // EXPECT_TRUE does not stop the function, so it returns here before value() is used on a
    // failure.
    if (checked.isFail()) return {};
    // Base modules are tried first, then those of the session; a module found in neither gives
    // null.
    hs::ModuleLookup lookup = [&](const std::string& n) -> hs::CheckedModuleP {
        if (auto b = hs::baseModule(n)) return b->isOk() ? b->value() : nullptr;
        auto c = ses.checkedModule(n);
        return c.isOk() ? c.value() : nullptr;
    };
    auto core = hs::desugarModule(*checked.value(), lookup);
    EXPECT_TRUE(core.isOk());
    std::vector<CatalogEntry> r;
    for (const auto& b : core.value().binds) {
        // One binding group may give several entries or none, so the results are joined into one
        // list.
        auto es = bindToCatalogEntry(PlainMod("T"), b);
        EXPECT_TRUE(es.isOk());
        for (auto& e : es.value()) r.push_back(std::move(e));
    }
    return r;
}

// The result points into es, so it is valid only while that vector lives; null means that no entry
// has the name.
const Term* find(const std::vector<CatalogEntry>& es, const std::string& n) {
    for (const auto& e : es)
        if (e.name == n) return &e.term;
    return nullptr;
}

const ModName T = PlainMod("T");

// One module supplies every case: a data type, a recursive function, a rule and a clause, each
// taken through source, Core and catalogue entry.
TEST(CoreFromSource, DefinitionsRulesAndClauses) {
    auto es = entriesOf(
        "module T where\nimport Theory.Prelude\n"
        "data Colour = Red | Green | Blue\n"
        "isRed Red = 1\nisRed _ = 0\n"
        "len [] = 0\nlen (_ : xs) = 1 + len xs\n"
        "p :: Int -> Formula\np = undefined\n"
        "r x y = [] |= x ++ y <=> y ++ (x :: [Int])\n"
        "clause__0 x = [p x] |- p (x + 1)\n");
    // A default alternative comes last: isRed Red unfolds to 1.
    const Term* isRed = find(es, "isRed");
    ASSERT_TRUE(isRed);
    ASSERT_TRUE(isRed->isLam() && isRed->body().isCase());
    const auto& alts = isRed->body().alts();
    ASSERT_EQ(alts.size(), 2u);
    // The constructor is declared in the module itself, so its home is T.
    EXPECT_EQ(rawExpr(alts[0].first), rawExpr(gvar("Red", T)));
    EXPECT_TRUE(alts[1].first.isWild());
    // len: a recursive reference is a global of the theory; + is Prelude's.
    const Term* len = find(es, "len");
    ASSERT_TRUE(len);
    // The flags are gathered over all variables because their order in the term does not matter
    // here.
    bool sawLen = false, sawPlus = false;
    for (const TermVar& v : all_vars(*len)) {
        sawLen = sawLen || v == Global("len", T);
        sawPlus = sawPlus || v == Global("+", modPrelude());
    }
    EXPECT_TRUE(sawLen && sawPlus);
    // The rule reads with two rule variables.
    const Term* r = find(es, "r");
    ASSERT_TRUE(r);
    auto rule = termToRule({Global("r", T, T), *r});
    ASSERT_TRUE(rule.isOk()) << rule.message();
    // The source writes <=>, yet the rule's predicate is the one for ===: termToRule translates
    // the arrow.
    EXPECT_EQ(rule.value().second.concl.head.pred, tvequiv());
    // In the entry, x and y are bound by nested lambdas. In the rule they share level 0 and differ
    // by position, x at 0 and y at 1.
    EXPECT_EQ(rawExpr(rule.value().second.concl.head.args[0]),
              rawExpr(app2(g("++"), lvar(0, 0, "x"), lvar(0, 1, "y"))));
    const Term* c = find(es, "clause__0");
    ASSERT_TRUE(c);
    auto cls = termToClause({Global("clause__0", T, T), *c});
    ASSERT_TRUE(cls.isOk()) << cls.message();
    // The list before |- has the single element p x, which becomes the one hypothesis.
    EXPECT_EQ(cls.value().hyps.size(), 1u);
    // The head is p applied to x + 1; p is defined in the module, so its home is T.
    EXPECT_EQ(cls.value().head.pred, Global("p", T));
}

}  // namespace
}  // namespace kovra::frontend
