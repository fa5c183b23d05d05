#include "Haskell/Session.hpp"

#include "Haskell/Infer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace kovra::haskell {
namespace {

namespace fs = std::filesystem;

// A temporary directory as the current directory of a session: import paths DIR and DIR/Kovra/.
// These tests are about the session, not about types: each runs twice, with the front end's type
// checker and with a checker that accepts everything (modules then are renamed only).
enum class Checker { Real, AcceptAll };

class SessionBase : public ::testing::Test {
protected:
    virtual Checker checker() const = 0;

    // One value per process, so that its base library is made once for all the tests.
    static const SessionChecker& acceptAll() {
        static const SessionChecker c(
            [](const RenamedModule&, const ModuleLookup&) -> Error<std::shared_ptr<const TypedModule>> {
                return std::shared_ptr<const TypedModule>();
            });
        return c;
    }
    static SessionChecker checkerFor(Checker c) { return c == Checker::AcceptAll ? acceptAll() : SessionChecker(); }

    void SetUp() override {
        char tmpl[] = "/tmp/kovra-session-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        session = initSession(dir).withChecker(checkerFor(checker()));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& rel, const std::string& text) {
        std::string p = dir + "/" + rel;
        fs::create_directories(fs::path(p).parent_path());
        bool existed = fs::exists(p);
        auto before = existed ? fs::last_write_time(p) : fs::file_time_type{};
        std::ofstream(p, std::ios::binary) << text;
        // a rewritten file gets a later time stamp even on coarse file systems
        if (existed) fs::last_write_time(p, before + std::chrono::seconds(1));
        return p;
    }

    Session loaded(const Session& s, bool expectAllOk = true) {
        auto r = s.load();
        EXPECT_TRUE(r) << (r ? "" : r.message());
        if (!r) return s;
        EXPECT_EQ(r.value().allOk, expectAllOk);
        return r.value().session;
    }

    static std::string graphText(const Session& s) {
        std::string r;
        for (const ModSummaryP& m : s.moduleGraph()) {
            r += m->module + "[";
            for (std::size_t i = 0; i < m->imports.size(); ++i) r += (i ? "," : "") + m->imports[i];
            r += "] ";
        }
        return r;
    }

    static std::string loadedText(const Session& s) {
        std::string r;
        for (const auto& [name, m] : s.loadedModules()) r += name + (m->ok() ? " " : "! ");
        return r;
    }

    std::string dir;
    Session session;
};

class SessionTest : public SessionBase, public ::testing::WithParamInterface<Checker> {
    Checker checker() const override { return GetParam(); }
};

// Sessions with the front end's type checker: the binder types of loaded modules.
class SessionTypes : public SessionBase {
    Checker checker() const override { return Checker::Real; }
};

TEST_P(SessionTest, SetUpFlagsPathsAndTargets) {
    EXPECT_TRUE(session.flags().emptyDataDecls);
    EXPECT_TRUE(session.flags().extendedDefaultRules);
    EXPECT_FALSE(session.flags().monomorphismRestriction);
    EXPECT_EQ(session.importPaths(), (std::vector<std::string>{dir, dir + "/Kovra/"}));
    EXPECT_TRUE(session.targets().empty());
    EXPECT_TRUE(session.moduleGraph().empty());

    std::string a = write("A.hs", "module A where\n");
    auto t = guessTarget(a);
    ASSERT_TRUE(t);
    EXPECT_EQ(t.value().id, (TargetId{TargetId::Kind::File, a}));
    EXPECT_EQ(guessTarget(dir + "/A").value().id, (TargetId{TargetId::Kind::File, dir + "/A.hs"}));
    EXPECT_EQ(guessTarget("Theory.Prelude").value().id, (TargetId{TargetId::Kind::Module, "Theory.Prelude"}));
    EXPECT_EQ(guessTarget("missing.hs").value().id.kind, TargetId::Kind::File);
    EXPECT_EQ(guessTarget("./no such").message(), "target `./no such' is not a module name or a source file");

    Session s = session.addTarget(t.value()).addTarget(moduleTarget("B"));
    Target again = fileTarget(a);
    again.source = "module A where\nx = 1\n";
    s = s.addTarget(again);  // the same id: replaced, not added
    ASSERT_EQ(s.targets().size(), 2u);
    EXPECT_TRUE(s.targets()[0].source.has_value());
    EXPECT_EQ(s.removeTarget(TargetId{TargetId::Kind::Module, "B"}).targets().size(), 1u);
    EXPECT_EQ(s.removeTarget(TargetId{TargetId::Kind::Module, "Nope"}).targets().size(), 2u);
    EXPECT_TRUE(s.setTargets({}).targets().empty());
    // every operation above made a new value: the original is untouched
    EXPECT_TRUE(session.targets().empty());
}

TEST_P(SessionTest, DependencyAnalysisFollowsImportsThroughBothPaths) {
    std::string a = write("A.hs", "module A where\nimport B\nimport Data.List (sortBy)\nimport qualified C as K\nx = 1\n");
    std::string b = write("Kovra/B.lhs", "> module B where\n> import C\n");
    std::string c = write("C.hs", "module C where\n");
    auto r = session.addTarget(fileTarget(a)).depanal();
    ASSERT_TRUE(r) << r.message();
    const Session& s = r.value();
    // dependency order, imports as written (base-library modules listed, but never graph nodes)
    EXPECT_EQ(graphText(s), "C[] B[C] A[B,Data.List,C] ");
    EXPECT_EQ(s.getModSummary("B").value()->path, dir + "/Kovra/" + "B.lhs");
    EXPECT_EQ(s.getModSummary("A").value()->path, a);
    EXPECT_EQ(s.getModSummary("Data.List").message(), "module is not part of the module graph: `Data.List'");
    EXPECT_TRUE(s.loadedModules().empty());  // nothing compiled
    auto sccs = topSortModuleGraph(s.moduleGraph());
    ASSERT_EQ(sccs.size(), 3u);
    EXPECT_FALSE(sccs[0].cyclic);
    EXPECT_EQ(flattenSCCs(sccs).size(), 3u);
    EXPECT_TRUE(session.moduleGraph().empty());
}

TEST_P(SessionTest, DependencyAnalysisErrors) {
    std::string a = write("A.hs", "module A where\nimport Missing.Mod\n");
    auto r = session.addTarget(fileTarget(a)).depanal();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), a + ":2:1: error:\n    Could not find module `Missing.Mod'\n    Locations searched:\n      " + dir +
                               "/Missing/Mod.hs\n      " + dir + "/Missing/Mod.lhs\n      " + dir +
                               "/Kovra/Missing/Mod.hs\n      " + dir + "/Kovra/Missing/Mod.lhs\n");
    EXPECT_EQ(session.addTarget(fileTarget(dir + "/none.hs")).depanal().message(), "can't find file: " + dir + "/none.hs");
    write("Wrong.hs", "module Right where\n");
    std::string w = write("W.hs", "import Wrong\n");
    EXPECT_EQ(session.addTarget(fileTarget(w)).depanal().message(),
              dir + "/Wrong.hs:1:1: error:\n    File name does not match module name:\n    Saw: `Right'\n    Expected: `Wrong'\n");
    std::string p1 = write("P1.hs", "module P where\n"), p2 = write("P2.hs", "module P where\n");
    EXPECT_EQ(session.addTarget(fileTarget(p1)).addTarget(fileTarget(p2)).depanal().message(),
              "module `P' is defined in multiple files: " + p1 + " " + p2);
    // a file target that does not parse fails the analysis; an imported one fails only its load
    std::string bad = write("Bad.hs", "module Bad where\nx = = 1\n");
    EXPECT_FALSE(session.addTarget(fileTarget(bad)).depanal());
    std::string u = write("U.hs", "module U where\nimport Bad\n");
    auto s = session.addTarget(fileTarget(u)).depanal();
    ASSERT_TRUE(s) << s.message();
    Session l = loaded(s.value(), false);
    EXPECT_EQ(loadedText(l), "Bad! U! ");
    EXPECT_NE(l.checkedModule("Bad").message().find("Bad.hs:2:"), std::string::npos);
}

TEST_P(SessionTest, CyclesAreInTheGraphAndReportedByTheLoad) {
    write("A.hs", "module A where\nimport B\n");
    write("B.hs", "module B where\nimport A\n");
    std::string c = write("C.hs", "module C where\nimport A\n");
    auto r = session.addTarget(fileTarget(c)).depanal();
    ASSERT_TRUE(r) << r.message();
    auto sccs = topSortModuleGraph(r.value().moduleGraph());
    ASSERT_EQ(sccs.size(), 2u);
    EXPECT_TRUE(sccs[0].cyclic);
    EXPECT_EQ(sccs[0].modules.size(), 2u);
    EXPECT_EQ(sccs[1].modules[0]->module, "C");
    Session l = loaded(r.value(), false);
    EXPECT_EQ(l.checkedModule("A").message(),
              "Module imports form a cycle:\n         module `A' (" + dir + "/A.hs)\n        imports `B' (" + dir +
                  "/B.hs)\n  which imports `A' (" + dir + "/A.hs)");
    EXPECT_EQ(l.checkedModule("C").message(), l.checkedModule("A").message());  // its import failed
    std::string self = write("S.hs", "module S where\nimport S\n");
    Session ls = loaded(session.addTarget(fileTarget(self)), false);
    EXPECT_EQ(ls.checkedModule("S").message(), "Module imports form a cycle:\n  module `S' (" + self + ") imports itself");
}

TEST_P(SessionTest, LoadUnloadAndStaleModules) {
    std::string a = write("A.hs", "module A where\nimport B\na = b\n");
    write("B.hs", "module B where\nb = 1\n");
    std::string c = write("C.hs", "module C where\nc = 2\n");
    Session s1 = loaded(session.addTarget(fileTarget(a)).addTarget(fileTarget(c)));
    EXPECT_EQ(loadedText(s1), "A B C ");
    auto checkedA = s1.checkedModule("A");
    ASSERT_TRUE(checkedA) << checkedA.message();
    EXPECT_NE(checkedA.value()->renamed->findDefined("a", true), nullptr);
    EXPECT_EQ(s1.checkedModule("D").message(), "module is not loaded: `D'");

    // nothing changed: every module is reused, the very same value
    Session s2 = loaded(s1);
    for (const char* m : {"A", "B", "C"}) EXPECT_EQ(s2.loadedModules().at(m), s1.loadedModules().at(m)) << m;

    // B's file changes: B and A (which imports it) are compiled again, C is not
    write("B.hs", "module B where\nb = 1\nb2 = 2\n");
    Session s3 = loaded(s2);
    EXPECT_NE(s3.loadedModules().at("B"), s2.loadedModules().at("B"));
    EXPECT_NE(s3.loadedModules().at("A"), s2.loadedModules().at("A"));
    EXPECT_EQ(s3.loadedModules().at("C"), s2.loadedModules().at("C"));
    EXPECT_NE(s3.checkedModule("B").value()->renamed->findDefined("b2", true), nullptr);
    // the snapshot taken before still holds the old B
    EXPECT_EQ(s2.checkedModule("B").value()->renamed->findDefined("b2", true), nullptr);

    // A no longer a target: A and B are unloaded, C stays
    Session s4 = loaded(s3.removeTarget(TargetId{TargetId::Kind::File, a}));
    EXPECT_EQ(loadedText(s4), "C ");
    EXPECT_EQ(graphText(s4), "C[] ");
    EXPECT_EQ(loadedText(s3), "A B C ");
}

TEST_P(SessionTest, InMemorySourcesAndKnownModules) {
    // A theory outside the import paths, loaded by file; its in-memory text differs from the file.
    fs::create_directories(dir + "/elsewhere");
    std::string t = write("elsewhere/Thy.hs", "module Thy where\nfromFile = 1\n");
    Session s = loaded(session.addTarget(fileTarget(t)));
    // as fe_addTheory does: a target by module name with a prepared text replaces the file target
    Target byName = moduleTarget("Thy");
    byName.source = "module Thy where\nfromMemory = 1\n";
    byName.time = clockTime();
    s = loaded(s.removeTarget(TargetId{TargetId::Kind::File, t}).addTarget(byName));
    auto thy = s.checkedModule("Thy");
    ASSERT_TRUE(thy) << thy.message();
    EXPECT_NE(thy.value()->renamed->findDefined("fromMemory", true), nullptr);
    EXPECT_EQ(s.getModSummary("Thy").value()->path, t);  // found at the file the analysis found
    LoadedModuleP thyLoaded = s.loadedModules().at("Thy");

    // a generated module imports it: all targets replaced by one in-memory file target; Thy resolves
    // to the known module (not on the import paths) with its in-memory text, and is not recompiled
    Target gen = fileTarget(dir + "/Temp/Gen.hs");
    gen.source = "module Gen where\nimport Thy\ng = fromMemory\n";
    gen.time = clockTime();
    Session g = loaded(s.setTargets({gen}));
    EXPECT_EQ(g.loadedModules().at("Thy"), thyLoaded);
    EXPECT_EQ(graphText(g), "Thy[] Gen[Thy] ");
    // the stored session is as it was
    EXPECT_EQ(graphText(s), "Thy[] ");
    EXPECT_EQ(s.targets().size(), 1u);

    // a changed in-memory text makes the module stale
    byName.source = "module Thy where\nfromMemory = 2\n";
    Session s2 = loaded(s.addTarget(byName));
    EXPECT_NE(s2.loadedModules().at("Thy"), thyLoaded);
}

TEST_P(SessionTest, AFailingModuleDoesNotStopTheLoad) {
    write("Good.hs", "module Good where\ng = 1\n");
    write("Bad.hs", "module Bad where\nimport Good\nb = nothere\n");
    write("Top.hs", "module Top where\nimport Bad\n");
    Session s = loaded(session.addTarget(moduleTarget("Top")).addTarget(moduleTarget("Good")), false);
    EXPECT_EQ(loadedText(s), "Bad! Good Top! ");
    EXPECT_TRUE(s.checkedModule("Good"));
    std::string badText = dir + "/Bad.hs:3:5: error:\n    Not in scope: `nothere'\n";
    EXPECT_EQ(s.checkedModule("Bad").message(), badText);
    EXPECT_EQ(s.checkedModule("Top").message(), badText);
    // fixing the file fixes the modules on the next load
    write("Bad.hs", "module Bad where\nimport Good\nb = g\n");
    Session s2 = loaded(s);
    EXPECT_EQ(loadedText(s2), "Bad Good Top ");
}

TEST_P(SessionTest, InteractiveScopeResolvesUnqualifiedNames) {
    write("Lists.hs", "module Lists where\ninfixr 5 +++\nmap f = f\nmine = 1\nxs +++ ys = xs\n");
    Session s = loaded(session.addTarget(moduleTarget("Lists")));
    auto c = s.setContext({"Lists"});
    ASSERT_TRUE(c) << c.message();
    const Session& i = c.value();
    EXPECT_EQ(i.parseName("mine").value(), (OrigName{"Lists", "mine"}));
    EXPECT_EQ(i.parseName("+++").value(), (OrigName{"Lists", "+++"}));
    EXPECT_EQ(i.parseName("foldr").value(), (OrigName{"Prelude", "foldr"}));
    EXPECT_EQ(i.parseName("nothere").message(), "<interactive>:1:1: error:\n    Not in scope: `nothere'\n");
    EXPECT_EQ(i.parseName("map").message(),
              "<interactive>:1:1: error:\n    Ambiguous occurrence `map'\n"
              "    It could refer to either `Prelude.map', imported from `Prelude'\n"
              "                          or `Lists.map', imported from `Lists'\n");
    for (const char* b : {"[]", "()", "(,)", "(,,,)", ":"}) EXPECT_EQ(i.parseName(b).value(), (OrigName{"Prelude", b}));
    // without a context: Prelude alone
    EXPECT_TRUE(s.parseName("map"));
    EXPECT_FALSE(s.parseName("mine"));
    EXPECT_EQ(s.setContext({"Nope"}).message(), "module is not loaded: `Nope'");
    // the module's own fixity declarations
    auto fs = s.checkedModule("Lists").value()->renamed->fixities;
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].op, "+++");
    EXPECT_EQ(fs[0].fixity, (Fixity{Assoc::Right, 5}));
}

TEST_P(SessionTest, TheInstalledTypeCheckerRunsOnEveryLoadedModule) {
    std::vector<std::string> calls;
    const SessionChecker recording([&](const RenamedModule& m, const ModuleLookup& lookup)
                                       -> Error<std::shared_ptr<const TypedModule>> {
        if (m.baseLibrary) return std::shared_ptr<const TypedModule>();
        std::string c = m.name + ":";
        for (const std::string& i : m.imports) c += std::string(" ") + i + (lookup(i) ? "+" : "-");
        calls.push_back(c);
        if (m.findDefined("bad", true)) return Fail("B.hs:1:1: error:\n    type error\n");
        return std::shared_ptr<const TypedModule>();
    });
    write("A.hs", "module A where\nimport B\na = 1\n");
    write("B.hs", "module B where\nb = 1\n");
    Session s = loaded(session.withChecker(recording).addTarget(moduleTarget("A")));
    EXPECT_EQ(calls, (std::vector<std::string>{"B: Prelude+", "A: Prelude+ B+"}));
    write("B.hs", "module B where\nbad = 1\n");
    Session s2 = loaded(s, false);
    EXPECT_EQ(s2.checkedModule("B").message(), "B.hs:1:1: error:\n    type error\n");
    EXPECT_EQ(s2.checkedModule("A").message(), "B.hs:1:1: error:\n    type error\n");
    EXPECT_EQ(calls.size(), 3u);  // A is not checked against a failed import
}

// The checker is part of the session value: a copy carries it, a session beside it with another
// checker is not touched by it and sees the base library of its own, and a loaded session given
// another checker checks its modules again on the next load.
TEST_P(SessionTest, TheTypeCheckerTravelsWithTheSession) {
    int calls = 0;
    const SessionChecker counting([&calls](const RenamedModule& m, const ModuleLookup&)
                                      -> Error<std::shared_ptr<const TypedModule>> {
        if (!m.baseLibrary) ++calls;
        return std::shared_ptr<const TypedModule>();
    });
    write("A.hs", "module A where\na = 1\n");
    const Session plain = session.addTarget(moduleTarget("A"));
    const Session counted = plain.withChecker(counting);
    const Session copy = counted;
    const Session a = loaded(copy);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(a.checker().sameAs(counting));
    const Session b = loaded(plain);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(b.checker().sameAs(session.checker()));
    EXPECT_NE(a.checker().baseModule("Prelude")->value(), b.checker().baseModule("Prelude")->value());

    EXPECT_EQ(loaded(a).loadedModules().at("A"), a.loadedModules().at("A"));
    EXPECT_EQ(calls, 1);
    const Session back = loaded(a.withChecker(b.checker()));
    EXPECT_NE(back.loadedModules().at("A"), a.loadedModules().at("A"));
    EXPECT_EQ(calls, 1);
    loaded(b.withChecker(counting));
    EXPECT_EQ(calls, 2);
}

// The steps of the front end's theory operations, in the session's terms: add a theory (analysis
// with the file as a target, then every new module as a target by name with its prepared text),
// compile a generated module on a dropped copy, write and load the system theory, remove a theory.
TEST_P(SessionTest, TheoryLifecycleAsTheFrontEndDrivesIt) {
    write("Kovra/Theory/Prelude.hs", "module Theory.Prelude where\ninfixr 1 |-\ndata Clause = Clause\nas |- c = Clause\n");
    fs::create_directories(dir + "/thy");
    std::string lists = write("thy/Lists.hs", "module Lists where\nimport Theory.Prelude\nrev xs = xs\n");

    auto addTheory = [&](const Session& s0, const std::string& path) -> Session {
        std::set<std::string> old;
        for (const auto& m : s0.moduleGraph()) old.insert(m->module);
        Target t = guessTarget(path).value();
        auto analysed = s0.addTarget(t).depanal();
        EXPECT_TRUE(analysed) << analysed.message();
        Session s = analysed.value().removeTarget(t.id);
        for (const auto& m : s.moduleGraph()) {
            if (old.count(m->module)) continue;
            Target byName = moduleTarget(m->module);
            byName.allowObjectCode = false;
            std::ifstream in(m->path);
            byName.source = std::string(std::istreambuf_iterator<char>(in), {}) + "\n-- prepared\n";
            byName.time = clockTime();
            s = s.addTarget(byName);
        }
        return loaded(s);
    };
    Session s = addTheory(session, lists);
    EXPECT_EQ(graphText(s), "Theory.Prelude[] Lists[Theory.Prelude] ");
    EXPECT_EQ(s.targets().size(), 2u);
    EXPECT_TRUE(s.checkedModule("Lists"));
    EXPECT_EQ(s.getModSummary("Lists").value()->path, lists);
    EXPECT_TRUE(s.getModSummary("Lists").value()->inMemory);

    // loading the same file again adds no module
    Session again = addTheory(s, lists);
    EXPECT_EQ(again.loadedModules().at("Lists"), s.loadedModules().at("Lists"));

    // a generated module compiled on a copy: the stored session keeps its targets and graph
    {
        Target gen = fileTarget(dir + "/Temp/TypeCheckedExpr.hs");
        gen.source = "module TypeCheckedExpr where\nimport Theory.Prelude\nimport Lists\ntc__expr = rev [] |- rev []\n";
        gen.time = clockTime();
        Session g = loaded(s.setTargets({gen}));
        EXPECT_TRUE(g.checkedModule("TypeCheckedExpr"));
    }
    EXPECT_EQ(s.targets().size(), 2u);
    EXPECT_EQ(graphText(s), "Theory.Prelude[] Lists[Theory.Prelude] ");

    // the system theory: a file target importing every module of the graph
    std::string sys = dir + "/SystemTheory.hs";
    std::string text = "module SystemTheory where\n";
    for (const auto& m : s.moduleGraph()) text += "import " + m->module + "\n";
    write("SystemTheory.hs", text + "mine = rev\n");
    Session st = loaded(s.addTarget(fileTarget(sys)));
    EXPECT_EQ(graphText(st), "Theory.Prelude[] Lists[Theory.Prelude] SystemTheory[Theory.Prelude,Lists] ");
    auto scope = st.setContext({"Theory.Prelude", "Lists", "SystemTheory"});
    ASSERT_TRUE(scope) << scope.message();
    EXPECT_EQ(scope.value().parseName("mine").value(), (OrigName{"SystemTheory", "mine"}));
    EXPECT_EQ(scope.value().parseName("|-").value(), (OrigName{"Theory.Prelude", "|-"}));

    // removing the target Lists: the system theory still imports it, so it stays loaded, with the
    // text it was loaded with
    std::vector<Target> kept;
    for (const Target& t : st.targets())
        if (t.id != TargetId{TargetId::Kind::Module, "Lists"}) kept.push_back(t);
    Session del = loaded(st.setTargets(kept));
    EXPECT_EQ(loadedText(del), "Lists SystemTheory Theory.Prelude ");
    EXPECT_EQ(del.loadedModules().at("Lists"), st.loadedModules().at("Lists"));
    Session del2 = loaded(del.removeTarget(TargetId{TargetId::Kind::File, sys}));
    EXPECT_EQ(loadedText(del2), "Theory.Prelude ");
}

TEST_P(SessionTest, BaseLibraryIsSharedAndNeverInTheGraph) {
    for (const auto& [name, text] : session.checker().baseLibraryErrors()) ADD_FAILURE() << name << ":\n" << text;
    EXPECT_TRUE(isBaseModule("Prelude"));
    EXPECT_TRUE(isBaseModule("Data.List"));
    EXPECT_FALSE(isBaseModule("Theory.Prelude"));
    write("Prelude.hs", "module Prelude where\n");  // never found through the import paths
    write("Q.hs", "module Q where\nimport Prelude\nimport Data.Char\ns = Data.List.sortBy\nr = 1 % 2\n");
    Session s = loaded(session.addTarget(moduleTarget("Q")));
    EXPECT_EQ(graphText(s), "Q[Prelude,Data.Char] ");
    const Error<CheckedModuleP>* p = s.checker().baseModule("Prelude");
    ASSERT_TRUE(p && *p);
    EXPECT_EQ(session.checker().baseModule("Prelude")->value(), p->value());  // once per checker
    EXPECT_EQ(s.checker().baseModule("Theory.Prelude"), nullptr);
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SessionTypes, ATheoryOverADataModuleGetsItsTypes) {
    // Trees.hs of the test data on the Kovra/ path; a theory beside it importing Prelude and Trees.
    std::string trees = readText((fs::path(__FILE__).parent_path() / "data" / "Trees.hs").string());
    ASSERT_FALSE(trees.empty());
    write("Kovra/Trees.hs", trees);
    write("Thy.hs",
          "module Thy where\n"
          "import Prelude\n"
          "import Trees\n"
          "sortTwice xs = treeSort (treeSort xs)\n"
          "sizes ts = map size ts\n"
          "fromPairs :: [(Int, Char)] -> Tree (Int, Char)\n"
          "fromPairs = fromList\n"
          "rule t = let my_subterm = mapTree show t in toList my_subterm == [] || elemTree \"x\" my_subterm\n"
          "count = size (fromList \"abc\")\n");  // no monomorphism restriction: generalised
    Session s = loaded(session.addTarget(moduleTarget("Thy")));
    EXPECT_EQ(graphText(s), "Trees[] Thy[Prelude,Trees] ");
    auto c = s.checkedModule("Thy");
    ASSERT_TRUE(c) << c.message();
    ASSERT_TRUE(c.value()->typed);
    const TypedModule& t = *c.value()->typed;
    std::vector<std::string> got;
    for (const ValueType& v : t.values) got.push_back(v.name + " :: " + showScheme(v.type));
    EXPECT_EQ(got, (std::vector<std::string>{"sortTwice :: Ord a => [a] -> [a]", "sizes :: Num b => [Tree a] -> [b]",
                                             "fromPairs :: [(Int, Char)] -> Tree (Int, Char)",
                                             "rule :: Show a => Tree a -> Bool", "count :: Num a => a"}));
    // the let-bound binder, at its binding in the renamed tree
    const Decl* rule = nullptr;
    for (const DeclP& d : c.value()->renamed->tree.decls)
        if (d->kind == Decl::Kind::FunBind && d->matches[0].name.name == "rule") rule = d.get();
    ASSERT_TRUE(rule);
    const Exp& let = *rule->matches[0].rhs.body;
    ASSERT_EQ(let.kind, Exp::Kind::Let);
    const Scheme* sub = t.binderType(let.decls[0].get());
    ASSERT_TRUE(sub);
    EXPECT_EQ(showScheme(*sub), "Tree String");
    // the imported module's types as the data file lists them (first lines)
    auto tr = s.checkedModule("Trees");
    ASSERT_TRUE(tr) << tr.message();
    EXPECT_EQ(showScheme(tr.value()->typed->findValue("insertT")->type), "Ord a => a -> Tree a -> Tree a");
    // a type error in the theory is the load's diagnostic, naming the binding
    write("Thy.hs", "module Thy where\nimport Trees\nbad = size True\n");
    Session s2 = loaded(s, false);
    EXPECT_EQ(s2.loadedModules().at("Trees"), s.loadedModules().at("Trees"));
    std::string msg = s2.checkedModule("Thy").message();
    EXPECT_EQ(msg.substr(0, msg.find('\n')), dir + "/Thy.hs:3:12: error:") << msg;
    EXPECT_NE(msg.find("Couldn't match expected type `Tree a' with actual type `Bool'"), std::string::npos) << msg;
}

// The session's flags are what a module is checked with unless its pragmas change them; a
// module loaded under other flags is compiled again.
TEST_F(SessionTypes, FlagsReachTheCheckerAndPragmasOverrideThem) {
    write("A.hs", "module A where\nplus = (+)\n");
    write("B.hs", "{-# LANGUAGE NoMonomorphismRestriction #-}\nmodule B where\nimport A\ntimes = (*)\n");
    auto typeOf = [](const Session& s, const std::string& mod, const std::string& name) {
        auto c = s.checkedModule(mod);
        if (!c) return c.message();
        return showScheme(c.value()->typed->findValue(name)->type);
    };
    Session s = loaded(session.addTarget(moduleTarget("B")));
    EXPECT_EQ(typeOf(s, "A", "plus"), "Num a => a -> a -> a");
    SessionFlags on = s.flags();
    on.monomorphismRestriction = true;
    Session r = loaded(s.withFlags(on));
    EXPECT_EQ(typeOf(r, "A", "plus"), "Integer -> Integer -> Integer");
    EXPECT_EQ(typeOf(r, "B", "times"), "Num a => a -> a -> a");
    // back to the first flags: not the restricted module
    EXPECT_EQ(typeOf(loaded(r.withFlags(session.flags())), "A", "plus"), "Num a => a -> a -> a");
}

// Copies of a session share its checker, its base library and the class environments it keeps:
// threads (the window's worker and its own) may load on copies at once, and each gets the types
// it gets alone.
TEST_F(SessionTypes, CopiesLoadOnSeveralThreadsAtOnce) {
    write("L.hs", "module L where\ndata T = T Int deriving (Eq, Show)\nsame x = x == T 1\n");
    const Session s = loaded(session.addTarget(moduleTarget("L")));
    auto generated = [&](int i) {
        Target t = fileTarget(dir + "/G.hs");
        t.source = "module G where\nimport L\ng = (show (T " + std::to_string(i) + "), same (T 2), [" +
                   std::string(i % 2 ? "1" : "2.5") + "])\n";
        t.time = clockTime();
        return s.addTarget(t);
    };
    auto typeOfG = [](const Session& from) -> std::string {
        auto r = from.load();
        if (!r) return r.message();
        auto c = r.value().session.checkedModule("G");
        return c ? showScheme(c.value()->typed->findValue("g")->type) : c.message();
    };
    constexpr int n = 8;
    std::vector<std::string> types(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back([&, i] { types[i] = typeOfG(generated(i)); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(types[i], i % 2 ? "Num a => (String, Bool, [a])" : "Fractional a => (String, Bool, [a])") << i;
}

INSTANTIATE_TEST_SUITE_P(Checkers, SessionTest, ::testing::Values(Checker::Real, Checker::AcceptAll),
                         [](const auto& info) { return info.param == Checker::Real ? "Real" : "AcceptAll"; });

}  // namespace
}  // namespace kovra::haskell
