// The working copy of the system theory (./SystemTheory.hs) over the real front end, with files
// on disk: a system theory the compiler rejects never reaches the file nor the later commands, a
// write that fails keeps the old file whole and says why, theories whose module name is one the
// front end generates are refused at load, and a start-up that cannot make ./Temp says so.
#include "System/RealFrontendFixture.hpp"

namespace kovra::core {
namespace {

using namespace realfe;
using SystemTheoryFileTest = RealFrontendFixture;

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

// A generated module's placeholder that cannot be written says why.
TEST_F(SystemTheoryFileTest, APlaceholderThatCannotBeWrittenSaysWhy) {
    ASSERT_EQ(press([&] { s_start_derivation(env, "\\xs -> len (rev xs)"); }), "");
    fs::create_directories("Temp/TypeCheckedExpr.hs");
    gui.marks = {TermPos{2, 1}};
    // The type's window shows the failure.
    ASSERT_EQ(press([&] { s_view_marked_term_type(env); }), "");
    ASSERT_FALSE(gui.infos.empty());
    const std::string m = gui.infos.back().second;
    EXPECT_TRUE(contains(m, "can't write file `./Temp/TypeCheckedExpr.hs': Is a directory")) << m;
    fs::remove("Temp/TypeCheckedExpr.hs");
    ASSERT_EQ(press([&] { s_cancel_derivation(env, [] {}); }), "");
    // A typed expression's placeholder: its name stays in the message (no location follows it).
    fs::create_directories("Temp/ParsedExpr.hs");
    const std::string typed = press([&] { s_start_derivation(env, "len []"); });
    EXPECT_TRUE(contains(typed, "can't write file `./Temp/ParsedExpr.hs': Is a directory")) << typed;
    fs::remove("Temp/ParsedExpr.hs");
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
