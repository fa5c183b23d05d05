// The working copy of the system theory (./SystemTheory.hs) over the real front end, with files
// on disk: a system theory the compiler rejects never reaches the file nor the later commands, a
// write that fails keeps the old file whole and says why, and theories whose module name is one
// the front end generates are refused at load.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Gui/FakeGui.hpp"
#include "System/SDerivation.hpp"
#include "System/SNeutral.hpp"
#include "Term/Constants.hpp"

namespace kovra::core {
namespace {

namespace fs = std::filesystem;
using testing::FakeGui;
using Strings = std::vector<std::string>;

const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// While alive, files of this process cannot grow beyond `bytes` (a write past it fails with
// EFBIG instead of raising SIGXFSZ): a disk that is full after the first bytes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

class SystemTheoryFileTest : public ::testing::Test {
protected:
    frontend::GhcFrontend fe;
    FakeGui gui;
    StateCell<CoreState<frontend::GHCData>> cell{init_core(fe)};
    Env<frontend::GHCData, haskell::Scheme> env{cell, fe, gui};
    fs::path oldDir, dir;

    void SetUp() override {
        oldDir = fs::current_path();
        dir = fs::temp_directory_path() / ("kovra-sysfile-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy(sourceRoot / "Kovra", dir / "Kovra", fs::copy_options::recursive);
        fs::copy_file(sourceRoot / "tests/System/data/ListLaws.hs", dir / "ListLaws.hs");
        fs::current_path(dir);
        if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("StartUp") == 0) return;
        startUp();
    }
    // Program start, then the list theory.
    void startUp() {
        ASSERT_EQ(press([&] { s_process_initial_theories(env); }), "");
        ASSERT_EQ(press([&] { s_add_theory(env, "ListLaws.hs"); }), "");
    }
    void TearDown() override {
        fs::current_path(oldDir);
        fs::remove_all(dir);
    }

    // Runs a command as a window callback; its "Error" box text, or "" when it succeeded.
    template <class F>
    std::string press(F&& command) {
        gui.errors.clear();
        gui.run(std::forward<F>(command));
        return gui.errors.empty() ? "" : gui.errors.back();
    }
    Strings thyNames() {
        Strings r;
        for (const auto& m : env.core(c_all_thy_names())) r.push_back(showModName(m));
        return r;
    }
    // The console lines of `:t text`.
    Strings typeOf(const std::string& text) {
        gui.console.clear();
        EXPECT_EQ(press([&] { s_write_type(env, text); }), "");
        return gui.console;
    }
    Term parsed(const std::string& text) {
        auto t = fe.fe_parseExpr(cell.read().catbase.frontend_data, text);
        EXPECT_TRUE(t.isOk()) << t.message();
        return t.value();
    }
    // The definition `name` = the term of the text joins the system theory, as Define does.
    std::string define(const std::string& name, const std::string& text) {
        Term t = parsed(text);
        return press([&] { env.core(c_define(fe, t, name)); });
    }
    // After whatever happened: the commands that read the system theory all work, and a new
    // definition is accepted and written.
    void everythingStillWorks(const std::string& fresh) {
        EXPECT_EQ(typeOf("len"), Strings{"len :: [a] -> Int"});
        EXPECT_EQ(press([&] { s_start_derivation(env, "\\xs -> len (rev xs)"); }), "");
        gui.marks = {TermPos{2, 1}};  // rev in the shown body len (rev xs)
        EXPECT_EQ(press([&] { s_unfold(env); }), "");
        EXPECT_EQ(press([&] { s_cancel_derivation(env, [] {}); }), "");
        EXPECT_EQ(define(fresh, "\\xs -> len (rev xs)"), "");
        EXPECT_TRUE(contains(readText("SystemTheory.hs"), fresh + " xs =")) << readText("SystemTheory.hs");
        EXPECT_EQ(typeOf(fresh), Strings{fresh + " :: [a] -> Int"});
    }
};

TEST_F(SystemTheoryFileTest, ARejectedSystemTheoryLeavesTheFileAndTheSession) {
    ASSERT_EQ(define("lenTwice", "\\xs -> len xs + len xs"), "");
    const std::string accepted = readText("SystemTheory.hs");
    ASSERT_TRUE(contains(accepted, "lenTwice xs =")) << accepted;
    const auto before = env.core(c_get_trm_names(modSystemThy()));
    // Named like a function of the list theory that the body uses: the body's use is ambiguous.
    for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
             {"rev", "\\xs -> rev (rev xs)"}, {"len", "\\xs -> len xs + 1"}}) {
        SCOPED_TRACE(name);
        std::string m = define(name, body);
        EXPECT_TRUE(contains(m, "Ambiguous occurrence `" + name + "'")) << m;
        EXPECT_EQ(readText("SystemTheory.hs"), accepted);
        EXPECT_EQ(env.core(c_get_trm_names(modSystemThy())), before);
    }
    everythingStillWorks("lenRev2");
    // Clearing works too, and the file follows.
    EXPECT_EQ(press([&] { env.core(c_clear(fe)); }), "");
    EXPECT_FALSE(contains(readText("SystemTheory.hs"), "lenRev2")) << readText("SystemTheory.hs");
    everythingStillWorks("lenRev3");
}

// A disk that fills up while the system theory is written: the hand-over fails with the reason,
// the old file stays whole and no temporary file is left; the session goes on as before.
TEST_F(SystemTheoryFileTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    const std::string accepted = readText("SystemTheory.hs");
    std::string m;
    {
        FileSizeLimit limit(accepted.size() + 8);
        m = define("lenTwice", "\\xs -> len xs + len xs");
    }
    EXPECT_EQ(m, "can't write file `./SystemTheory.hs': File too large");
    EXPECT_EQ(readText("SystemTheory.hs"), accepted);
    EXPECT_TRUE(env.core(c_get_trm_names(modSystemThy())).empty());
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(contains(e.path().filename().string(), "kovra-tmp")) << e.path();
    everythingStillWorks("lenTwice");
}

// A theory named like a module the front end generates (or like the system theory) is refused at
// load, and nothing of it stays: the type checks and parses that generate those modules go on.
TEST_F(SystemTheoryFileTest, ReservedModuleNamesAreRefusedAtLoad) {
    const Strings before = thyNames();
    auto reserved = [](const std::string& name, const std::string& file) {
        return "the module name `" + name + "' of " + file + " is reserved for the system's own modules; rename the module";
    };
    for (const std::string name : {"ParsedExpr", "TypeCheckedExpr", "TypeMatch"}) {
        SCOPED_TRACE(name);
        const std::string file = name + ".hs";
        std::ofstream(file) << "module " << name << " where\nimport Theory.Prelude\nanswer :: Int\nanswer = 42\n";
        EXPECT_EQ(press([&] { s_add_theory(env, file); }), reserved(name, file));
        EXPECT_EQ(thyNames(), before);
        // Also when the theory comes in as an import of another one.
        std::ofstream("Importer.hs") << "module Importer where\nimport " << name << "\n";
        EXPECT_EQ(press([&] { s_add_theory(env, "Importer.hs"); }), reserved(name, (dir / file).string()));
        EXPECT_EQ(thyNames(), before);
        EXPECT_EQ(typeOf("len"), Strings{"len :: [a] -> Int"});
    }
    // The system theory's own name is refused as before.
    std::ofstream("MySystemTheory.hs") << "module SystemTheory where\nanswer = 42\n";
    EXPECT_EQ(press([&] { s_add_theory(env, "MySystemTheory.hs"); }),
              "module `SystemTheory' is defined in multiple files: ./SystemTheory.hs MySystemTheory.hs");
    EXPECT_EQ(thyNames(), before);
    everythingStillWorks("lenTwice");
}

// Start-up where ./Temp cannot be a directory (a plain file is in the way; a read-only folder
// fails the same way, with the system's reason): the first check of the system theory reports
// it, once; with the file gone, the session works.
TEST_F(SystemTheoryFileTest, StartUpWithAFileNamedTemp) {
    std::ofstream("Temp") << "in the way";
    EXPECT_EQ(press([&] { s_process_initial_theories(env); }),
              "can't create directory `./Temp': a file of that name is in the way");
    EXPECT_FALSE(fs::exists("SystemTheory.hs"));
    EXPECT_EQ(thyNames(), (Strings{"Theory.Prelude", "SystemTheory"}));
    fs::remove("Temp");
    ASSERT_EQ(press([&] { s_add_theory(env, "ListLaws.hs"); }), "");
    everythingStillWorks("lenTwice");
}

}  // namespace
}  // namespace kovra::core
