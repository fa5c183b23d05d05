#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Haskell/Desugar.hpp"
#include "Haskell/Interface.hpp"
#include "Haskell/Session.hpp"
#include "InterfaceText.hpp"

using namespace kovra;
using namespace kovra::haskell;
using kovra::haskell::shown::interfaceText;

namespace {

// Two modules, the second importing the first: a record type, a class with an instance, a
// synonym, an operator with a fixity, functions with and without signatures; a third that fails.
const char* const textA =
    "module A where\n"
    "infixr 5 +++\n"
    "data Shape = Circle { radius :: Int } | Rect { w, h :: Int } | Dot deriving (Eq, Show)\n"
    "type Shapes = [Shape]\n"
    "class Area a where\n  area :: a -> Int\n  area _ = 0\n"
    "instance Area Shape where\n  area (Circle r) = 3 * r * r\n  area (Rect a b) = a * b\n"
    "(+++) :: Shapes -> Shapes -> Shapes\n"
    "xs +++ ys = foldr (:) ys xs\n"
    "grow s = case s of { Circle r -> Circle (r + 1); Dot -> Dot; _ -> s { w = 1 } }\n";
const char* const textB =
    "module B where\n"
    "import A\n"
    "total :: Shapes -> Int\n"
    "total ss = sum [ area s | s <- ss +++ [Dot] ]\n"
    "widen s = s { h = 2 }\n"
    "isDot s = case s of { Dot -> True; Circle _ -> False; Rect _ _ -> False }\n"
    "pairs = let (a, b) = (total [], map grow [Dot]) in (a, b)\n";
const char* const textBroken = "module Broken where\nimport A\nbad = area 'x'\n";

Target inMemory(const std::string& path, const std::string& text) {
    Target t = fileTarget(path);
    t.source = text;
    t.time = clockTime();
    return t;
}

Session loadedSession(const std::vector<Target>& targets) {
    Session s = initSession("/nonexistent-kovra-dir");
    for (const Target& t : targets) s = s.addTarget(t);
    auto r = s.load();
    if (!r) ADD_FAILURE() << r.message();
    return r ? r.value().session : s;
}

std::string desugared(const Session& s, const std::string& module) {
    auto core = desugarLoadedModule(s, module);
    return core ? shown::coreText(core.value()) : "failed: " + core.message();
}

// Everything a session gives of its modules: their interfaces and their Core.
std::string everything(const Session& s, const std::vector<std::string>& modules) {
    std::string out;
    for (const std::string& m : modules) out += interfaceText(s.checkedModule(m)) + desugared(s, m);
    return out;
}

// A compacted session keeps of each module its interface and the header of its parse; what the
// session gives (interfaces, diagnostics, Core) stays the same, and compacting again changes nothing.
TEST(CompactedSession, KeepsWhatImportersSeeAndDropsTheTrees) {
    const Session full = loadedSession({inMemory("A.hs", textA), inMemory("B.hs", textB),
                                        inMemory("Broken.hs", textBroken)});
    const Session compact = full.compacted();
    ASSERT_FALSE(compact.sameAs(full));
    EXPECT_TRUE(compact.compacted().sameAs(compact));
    for (const std::string m : {"A", "B"}) {
        CheckedModuleP before = full.checkedModule(m).value(), after = compact.checkedModule(m).value();
        EXPECT_TRUE(after->renamed->tree.decls.empty()) << m;
        EXPECT_EQ(after->renamed->parsed, nullptr) << m;
        EXPECT_TRUE(after->typed->binderTypes.empty()) << m;
        EXPECT_EQ(interfaceText(before), interfaceText(after)) << m;
        shown::expectSameTypes(*before->typed, *after->typed);
        const ModSummaryP s = compact.getModSummary(m).value();
        EXPECT_TRUE(s->headerOnly) << m;
        EXPECT_TRUE(s->parsed && s->parsed->decls.empty()) << m;
        EXPECT_EQ(s->imports, full.getModSummary(m).value()->imports);
        EXPECT_EQ(compact.loadedModules().at(m)->summary, s) << m;
    }
    EXPECT_EQ(compact.loadedModules().at("B")->deps.at(0), compact.loadedModules().at("A"));
    EXPECT_EQ(everything(compact, {"A", "B", "Broken"}), everything(full, {"A", "B", "Broken"}));
    EXPECT_NE(compact.checkedModule("Broken").message().find("No instance"), std::string::npos)
        << compact.checkedModule("Broken").message();
}

// Modules compiled in a compacted session, new ones and ones whose imports changed (parsed again
// from their texts), come out as in a session that was never compacted; unchanged modules are
// reused as they are.
TEST(CompactedSession, ModulesCompileAlikeInIt) {
    const std::vector<Target> ab{inMemory("A.hs", textA), inMemory("B.hs", textB)};
    const Session compact = loadedSession(ab).compacted();
    const Target c = inMemory("C.hs", "module C where\nimport A\nimport B\nc = (total [Circle 2], widen (Rect 1 1))\n");
    auto withC = compact.addTarget(c).load();
    ASSERT_TRUE(withC && withC.value().allOk);
    EXPECT_EQ(withC.value().session.loadedModules().at("A"), compact.loadedModules().at("A"));
    EXPECT_EQ(withC.value().session.loadedModules().at("B"), compact.loadedModules().at("B"));
    EXPECT_EQ(everything(withC.value().session, {"C", "B"}),
              everything(loadedSession({ab[0], ab[1], c}), {"C", "B"}));

    const Target newA = inMemory("A.hs", std::string(textA) + "extra = Dot\n");
    auto changed = compact.addTarget(newA).load();
    ASSERT_TRUE(changed && changed.value().allOk);
    EXPECT_NE(changed.value().session.loadedModules().at("B"), compact.loadedModules().at("B"));
    EXPECT_EQ(everything(changed.value().session, {"A", "B"}), everything(loadedSession({newA, ab[1]}), {"A", "B"}));
}

// The interactive scope is made again from the compacted modules: names resolve as before.
TEST(CompactedSession, KeepsTheInteractiveScope) {
    auto scoped = loadedSession({inMemory("A.hs", textA), inMemory("B.hs", textB)}).setContext({"A", "B"});
    ASSERT_TRUE(scoped) << scoped.message();
    const Session compact = scoped.value().compacted();
    EXPECT_EQ(compact.context(), scoped.value().context());
    for (const std::string n : {"total", "+++", "Circle", "radius", "area", "map", "nothing"}) {
        auto a = scoped.value().parseName(n), b = compact.parseName(n);
        EXPECT_EQ(a ? a.value().text() : a.message(), b ? b.value().text() : b.message()) << n;
    }
}

}  // namespace
