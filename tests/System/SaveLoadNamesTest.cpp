// The commands that name, save and load the user's work, over the real front end with files on
// disk: names of the system theory that a loaded theory or the Prelude defines already, the
// working copy ./SystemTheory.hs as a save target, a :l of a file that does not load, and saves
// that the file system makes hard (a write-protected file, a folder without room for a temporary
// file, temporary files left by killed saves). Each test runs in a fresh working directory with
// the theory prelude and the example theories.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Frontend/TheoryWorkDir.hpp"
#include "Gui/FakeGui.hpp"
#include "System/SDerivation.hpp"
#include "System/SNeutral.hpp"

namespace kovra::core {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using Strings = std::vector<std::string>;

// The file's text, or "" when it cannot be read.
std::string readText(const fs::path& p) {
    auto r = readFileText(p.string());
    return r.isOk() ? r.value() : "";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SaveLoadNamesTest : public ::testing::Test {
protected:
    frontend::GhcFrontend fe;
    testing::FakeGui gui;
    StateCell<CoreState<frontend::GHCData>> cell{init_core(fe)};
    Env<frontend::GHCData, haskell::Scheme> env{cell, fe, gui};
    std::optional<testing::TheoryWorkDir> work;
    fs::path dir;
    std::function<void()> console = [] {};

    void SetUp() override {
        work.emplace("sys-save-load");
        dir = work->path();
        const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "Kovra/Examples";
        fs::copy(examples, "Kovra/Examples", fs::copy_options::recursive);
        s_process_initial_theories(env);
        s_say_hello(env);
        ASSERT_EQ(run([&] { s_add_theory(env, "Kovra/Examples/Lists.hs"); }), "");
    }
    void TearDown() override { work.reset(); }

    // Runs a command as a window callback: its "Error" box text, or "" when it succeeded.
    template <class F>
    std::string run(F&& command) {
        gui.errors.clear();
        gui.run(std::forward<F>(command));
        return gui.errors.empty() ? "" : gui.errors.back();
    }
    // A derivation of the term, stopped at once; the rule is stored under the name.
    void deriveRule(const std::string& term, const std::string& name) {
        ASSERT_EQ(run([&] { s_start_derivation(env, term); }), "");
        gui.expect(Answer::ok());
        gui.expect(Answer::name(name));
        ASSERT_EQ(run([&] { s_stop_derivation(env, console); }), "");
    }
    Strings systemRules() { return env.core(c_get_inf_names(modSystemThy())); }
    Strings thyNames() {
        Strings r;
        for (const auto& m : env.core(c_all_thy_names())) r.push_back(showModName(m));
        return r;
    }
    std::string saveFails(const std::string& path) {
        gui.expect(Answer::file(path));
        return run([&] { s_save(env); });
    }
};

// Define, Stop Derivation and Rule to Term refuse, while their dialog is open, a name that a
// loaded theory or the Prelude defines; the next name is taken and every later command works.
TEST_F(SaveLoadNamesTest, NamesDefinedByLoadedTheoriesAreRefused) {
    ASSERT_EQ(run([&] { s_start_derivation(env, "\\xs ys -> len (append xs ys)"); }), "");
    gui.marks = {TermPos{}};
    gui.expect(Answer::name({"len", "map", "lenBoth"}));
    EXPECT_EQ(run([&] { s_define(env); }), "");
    ASSERT_EQ(gui.validationMessages.size(), 2u);
    EXPECT_EQ(gui.validationMessages[0], "len is already defined in Examples.Lists");
    EXPECT_EQ(gui.validationMessages[1], "map is already defined in Prelude");
    EXPECT_EQ(env.core(c_get_trm_names(modSystemThy())), Strings{"lenBoth"});

    // Stop Derivation: a function, a rule of a loaded theory, the system theory's own name.
    gui.validationMessages.clear();
    gui.expect(Answer::ok());
    gui.expect(Answer::name({"append", "appendNil", "lenBoth", "lenBothRule"}));
    EXPECT_EQ(run([&] { s_stop_derivation(env, console); }), "");
    EXPECT_EQ(gui.validationMessages, (Strings{"append is already defined in Examples.Lists",
                                               "appendNil is already defined in Examples.Lists",
                                               "lenBoth already exists"}));
    EXPECT_EQ(systemRules(), Strings{"lenBothRule"});

    // Rule to Term: the rule double === double proposes "double", which Examples.Lists defines.
    deriveRule("double", "doubleRule");
    gui.validationMessages.clear();
    gui.selectedTheory = "SystemTheory";
    gui.selectedRule = "doubleRule*";
    gui.expect(Answer::entryTries({{"double"}, {"twice"}}));
    EXPECT_EQ(run([&] { s_rule_to_term(env); }), "");
    EXPECT_EQ(gui.validationMessages, Strings{"double is already defined in Examples.Lists"});
    EXPECT_EQ(env.core(c_get_trm_names(modSystemThy())), (Strings{"twice", "lenBoth"}));

    // Nothing is ambiguous afterwards.
    gui.console.clear();
    s_write_type(env, "lenBoth");
    EXPECT_EQ(gui.console, Strings{"lenBoth :: [a] -> [a] -> Int"});
    EXPECT_EQ(run([&] { s_start_derivation(env, "\\xs -> len xs"); }), "");
}

// The working copy of the system theory, reached by any path, is no save target; a directory is
// reported as one; another file is saved.
TEST_F(SaveLoadNamesTest, TheWorkingCopyIsNoSaveTarget) {
    deriveRule("\\xs -> len xs", "lenRule");
    const std::string workingCopy = readText("SystemTheory.hs");
    ASSERT_TRUE(contains(workingCopy, "lenRule")) << workingCopy;
    fs::create_directories("sub");
    fs::create_symlink(dir / "SystemTheory.hs", "Link.hs");
    for (const std::string& path : Strings{"SystemTheory.hs", "./SystemTheory.hs", (dir / "SystemTheory.hs").string(),
                                   "./sub/../SystemTheory.hs", "Link.hs"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(saveFails(path), "Error writing file:\n" + path +
                                       "\nthis is the working copy of the system theory; choose another name");
    }
    EXPECT_EQ(readText("SystemTheory.hs"), workingCopy);
    EXPECT_EQ(gui.lastStatus(), "ready");

    fs::create_directories("adir");
    EXPECT_EQ(saveFails("adir"), "Error writing file:\nadir\nIs a directory");

    gui.expect(Answer::file("Mine.hs"));
    EXPECT_EQ(run([&] { s_save(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "system theory saved");
    EXPECT_TRUE(contains(readText("Mine.hs"), "module Mine where")) << readText("Mine.hs");
}

// :l of a file that does not load (a compile error, a file that cannot be read) throws nothing
// away; a file that loads replaces the theories and empties the system theory.
TEST_F(SaveLoadNamesTest, LoadChecksTheFileBeforeThrowingAnythingAway) {
    deriveRule("\\xs -> len xs", "lenRule");
    const Strings before = thyNames();
    const std::string workingCopy = readText("SystemTheory.hs");
    std::ofstream("Broken.hs") << "module Broken where\nbroken :: Int\nbroken = 'x'\n";
    std::ofstream("Unreadable.hs") << "module Unreadable where\n";
    fs::permissions("Unreadable.hs", fs::perms::none);
    const bool rootReads = std::ifstream("Unreadable.hs").good();
    for (const std::string& path : Strings{"Broken.hs", "Unreadable.hs"}) {
        if (path == "Unreadable.hs" && rootReads) continue;  // permission bits do not stop root from reading
        SCOPED_TRACE(path);
        EXPECT_NE(run([&] { s_load_theory(env, path); }), "");
        EXPECT_EQ(thyNames(), before);
        EXPECT_EQ(systemRules(), Strings{"lenRule"});
        EXPECT_EQ(readText("SystemTheory.hs"), workingCopy);
    }
    gui.console.clear();
    s_write_type(env, "len");
    EXPECT_EQ(gui.console, Strings{"len :: [a] -> Int"});

    std::ofstream("Good.hs") << "module Good where\ngood :: Int\ngood = 1\n";
    EXPECT_EQ(run([&] { s_load_theory(env, "Good.hs"); }), "");
    EXPECT_EQ(thyNames(), (Strings{"Good", "Theory.Prelude", "SystemTheory"}));
    EXPECT_EQ(systemRules(), Strings{});
    EXPECT_EQ(gui.lastStatus(), "loaded Good.hs; ready");
    gui.console.clear();
    s_write_type(env, "good");
    EXPECT_EQ(gui.console, Strings{"good :: Int"});
}

// Saves the file system makes hard. The tests run as root and as a normal user alike: a file
// without write permission is refused by its permission bits.
TEST_F(SaveLoadNamesTest, ProtectedFilesCrampedFoldersAndLeftoverTemporaries) {
    deriveRule("\\xs -> len xs", "lenRule");
    // A write-protected file keeps its contents.
    std::ofstream("Ro.hs") << "-- protected\n";
    fs::permissions("Ro.hs", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(saveFails("Ro.hs"), "Error writing file:\nRo.hs\nPermission denied");
    EXPECT_EQ(readText("Ro.hs"), "-- protected\n");

    // No temporary file can be made beside the file (its name is too long for the temporary's):
    // the file is written in place.
    const std::string longName = std::string(240, 'L') + ".hs";
    std::ofstream(longName) << "-- old\n";
    gui.expect(Answer::file(longName));
    EXPECT_EQ(run([&] { s_save(env); }), "");
    EXPECT_TRUE(contains(readText(longName), "lenRule")) << readText(longName);
    // The same for a folder closed to new files, which stops only a normal user.
    if (::geteuid() != 0) {
        fs::create_directories("closed");
        std::ofstream("closed/Kept.hs") << "-- old\n";
        fs::permissions("closed", fs::perms::owner_read | fs::perms::owner_exec);
        gui.expect(Answer::file("closed/Kept.hs"));
        EXPECT_EQ(run([&] { s_save(env); }), "");
        EXPECT_TRUE(contains(readText("closed/Kept.hs"), "lenRule"));
        fs::permissions("closed", fs::perms::owner_all);
    }

    // A temporary file of a save that was killed goes with the next successful save of the file;
    // those of other files stay.
    std::ofstream(".Saved.hs.kovra-tmp-99999999") << "half";
    std::ofstream(".Other.hs.kovra-tmp-99999999") << "half";
    gui.expect(Answer::file("Saved.hs"));
    EXPECT_EQ(run([&] { s_save(env); }), "");
    EXPECT_FALSE(fs::exists(".Saved.hs.kovra-tmp-99999999"));
    EXPECT_TRUE(fs::exists(".Other.hs.kovra-tmp-99999999"));
    EXPECT_TRUE(contains(readText("Saved.hs"), "lenRule"));
}

}  // namespace
}  // namespace kovra::core
