// The fixture of the command tests over the real front end with files on disk: a fresh working
// directory (TheoryWorkDir) holding a copy of Kovra/ and the list theory ListLaws.hs (tests/System/data), the
// scripted GUI, and the start-up with ListLaws added (tests whose name begins with "StartUp" run
// the start-up themselves).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Frontend/TheoryWorkDir.hpp"
#include "System/FileSizeLimit.hpp"
#include "Gui/FakeGui.hpp"
#include "System/SDerivation.hpp"
#include "System/SNeutral.hpp"
#include "Term/Constants.hpp"

namespace kovra::core::realfe {

namespace fs = std::filesystem;
using testing::FakeGui;
using testing::FileSizeLimit;
using Strings = std::vector<std::string>;

inline const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();

inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RealFrontendFixture : public ::testing::Test {
protected:
    frontend::GhcFrontend fe;
    FakeGui gui;
    StateCell<CoreState<frontend::GHCData>> cell{init_core(fe)};
    Env<frontend::GHCData, haskell::Scheme> env{cell, fe, gui};
    std::optional<testing::TheoryWorkDir> work;
    fs::path dir;

    void SetUp() override {
        work.emplace("sysfile");
        dir = work->path();
        fs::copy(sourceRoot / "Kovra", dir / "Kovra", fs::copy_options::recursive | fs::copy_options::skip_existing);
        fs::copy_file(sourceRoot / "tests/System/data/ListLaws.hs", dir / "ListLaws.hs");
        if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("StartUp") == 0) return;
        startUp();
    }
    // Program start, then the list theory.
    void startUp() {
        ASSERT_EQ(press([&] { s_process_initial_theories(env); }), "");
        ASSERT_EQ(press([&] { s_add_theory(env, "ListLaws.hs"); }), "");
    }
    void TearDown() override { work.reset(); }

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

}  // namespace kovra::core::realfe
