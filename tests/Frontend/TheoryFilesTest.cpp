// Theory files that cannot be read as they should: not UTF-8, vanished before the front end reads
// them. Loading fails with a message that names the file and the reason, and the catalogue base
// is not touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Frontend/TheoryWorkDir.hpp"
#include "Rulebase/Catbase.hpp"

namespace kovra::frontend {
namespace {

namespace fs = std::filesystem;


class TheoryFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_.emplace("thyfiles");
        auto loaded = testing::startCatbase(fe);
        ASSERT_TRUE(loaded.isOk()) << loaded.message();
        start = loaded.value();
    }
    void TearDown() override { work_.reset(); }
    void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::vector<std::string> names(const GHCCatbase& cb) {
        std::vector<std::string> r;
        for (const auto& t : cb.thys) r.push_back(showModName(t.name.first));
        return r;
    }

    GhcFrontend fe;
    GHCCatbase start;
    std::optional<testing::TheoryWorkDir> work_;
};

TEST_F(TheoryFilesTest, ATheoryThatIsNotUtf8) {
    // Latin-1 "é" in a comment and in a string.
    write("Latin.hs", "module Latin where\nimport Theory.Prelude\n-- caf\xE9\nname = \"caf\xE9\"\n");
    auto r = fe.fe_addTheory(start, "Latin.hs");
    ASSERT_TRUE(r.isFail());
    EXPECT_NE(r.message().find("Latin.hs"), std::string::npos) << r.message();
    EXPECT_NE(r.message().find("UTF-8"), std::string::npos) << r.message();
    // A literate theory too.
    write("Lit.lhs", "> module Lit where\n> import Theory.Prelude\n> x = \"\xFF\xFE\"\n");
    auto l = fe.fe_addTheory(start, "Lit.lhs");
    ASSERT_TRUE(l.isFail());
    EXPECT_NE(l.message().find("UTF-8"), std::string::npos) << l.message();
    // Nothing was added; a valid theory still loads afterwards.
    write("Good.hs", "module Good where\nimport Theory.Prelude\nname = \"caf\xC3\xA9\"\n");
    auto g = fe.fe_addTheory(start, "Good.hs");
    ASSERT_TRUE(g.isOk()) << g.message();
    EXPECT_EQ(names(g.value()).front(), "Good");
}

TEST_F(TheoryFilesTest, ATheoryThatVanished) {
    write("Gone.hs", "module Gone where\nimport Theory.Prelude\nx = 1\n");
    fs::remove("Gone.hs");
    auto r = fe.fe_addTheory(start, "Gone.hs");
    ASSERT_TRUE(r.isFail());
    EXPECT_NE(r.message().find("Gone.hs"), std::string::npos) << r.message();
    // An import that vanished: the importing theory names the missing module.
    write("User.hs", "module User where\nimport Theory.Prelude\nimport Gone\ny = x\n");
    auto u = fe.fe_addTheory(start, "User.hs");
    ASSERT_TRUE(u.isFail());
    EXPECT_NE(u.message().find("Gone"), std::string::npos) << u.message();
}

}  // namespace
}  // namespace kovra::frontend
