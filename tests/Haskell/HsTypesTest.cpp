// The hs-types tool, run as a program on the test data modules and on small failing inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Haskell/TypeTextUtil.hpp"

namespace kovra::haskell {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

class HsTypes : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kovra-hstypes-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    struct Run {
        int status = -1;
        std::string out, err;
    };
    // Runs hs-types in `cwd` with the arguments (quoted for the shell).
    Run run(const std::vector<std::string>& args, const std::string& cwd) {
        std::string cmd = "cd '" + cwd + "' && '" KOVRA_HS_TYPES "'";
        for (const std::string& a : args) cmd += " '" + a + "'";
        cmd += " >'" + dir + "/out' 2>'" + dir + "/err'";
        int rc = std::system(cmd.c_str());
        Run r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = readText(dir + "/out");
        r.err = readText(dir + "/err");
        return r;
    }
    std::string write(const std::string& rel, const std::string& text) {
        fs::path p = fs::path(dir) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        return p.string();
    }
    std::string dir;
};

// The data modules' types as a Haskell 2010 compiler gives them, in source order; type variables
// may be named differently and contexts ordered differently.
TEST_F(HsTypes, DataModulesGetTheirTypes) {
    fs::path data = fs::path(__FILE__).parent_path() / "data";
    // Each case: the files in import order; the types printed are those of the last.
    const std::vector<std::vector<std::string>> cases{{"Lists"},    {"Trees"},        {"Monads"},
                                                      {"Shapes"},   {"Qualified"},    {"DerivingTypes", "Deriving"},
                                                      {"Contexts"},   {"Restricted"}};
    for (const auto& modules : cases) {
        const std::string& name = modules.back();
        std::vector<std::string> args;
        for (const std::string& mod : modules) args.push_back((data / (mod + ".hs")).string());
        Run r = run(args, dir);
        ASSERT_EQ(r.status, 0) << name << ":\n" << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> got = lines(r.out), want = lines(readText(data / (name + ".types")));
        ASSERT_EQ(got.size(), want.size()) << name << ":\n" << r.out;
        for (std::size_t i = 0; i < got.size(); ++i) {
            auto g = got[i].find(" :: "), w = want[i].find(" :: ");
            ASSERT_NE(g, std::string::npos) << got[i];
            EXPECT_EQ(got[i].substr(0, g), want[i].substr(0, w)) << name << " line " << i + 1;
            EXPECT_EQ(canonicalType(got[i].substr(g + 4)), canonicalType(want[i].substr(w + 4)))
                << name << ": " << got[i] << "  (expected " << want[i] << ")";
        }
    }
}

TEST_F(HsTypes, LastFileMethodsFieldsAndImportPaths) {
    // A relative file imports a module of the current directory's Kovra/ folder; the earlier file
    // argument is loaded but not printed.
    write("Kovra/Base/Util.hs", "module Base.Util where\ntwice f = f . f\n");
    write("src/Other.hs", "module Other where\nother = 'c'\n");
    write("src/Main.hs",
          "module Main where\nimport Base.Util\nimport Other\n"
          "infixr 5 +++\n"
          "data P a = P { px :: a, py :: Int } | Q\n"
          "class Box f where\n  unbox :: f a -> a\n  (<+>) :: f a -> f a -> f a\n"
          "xs +++ ys = xs ++ ys\n"
          "quad = twice twice\n"
          "both = (other, px (P True 1))\n");
    Run r = run({"src/Other.hs", "src/Main.hs"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "px :: P a -> a\n"
              "py :: P a -> Int\n"
              "unbox :: Box f => f a -> a\n"
              "(<+>) :: Box f => f a -> f a -> f a\n"
              "(+++) :: [a] -> [a] -> [a]\n"
              "quad :: (a -> a) -> a -> a\n"
              "both :: (Char, Bool)\n");
}

TEST_F(HsTypes, ErrorsGoToStandardErrorWithStatusOne) {
    std::string bad = write("Bad.hs", "module Bad where\nf = not 'x'\n");
    Run r = run({bad}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), bad + ":2:9: error:");
    EXPECT_NE(r.err.find("Couldn't match expected type `Bool' with actual type `Char'"), std::string::npos) << r.err;
    // a failed import: its diagnostics once, though the importing module repeats them
    std::string top = write("Top.hs", "module Top where\nimport Bad\n");
    r = run({top}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find(bad + ":2:9: error:"), 0u) << r.err;
    EXPECT_EQ(r.err.find(bad + ":2:9: error:", 1), std::string::npos) << r.err;
    // an extension we do not support, at its pragma
    std::string ext = write("Ext.hs", "{-# LANGUAGE MonomorphismRestriction #-}\n{-# LANGUAGE RankNTypes #-}\nmodule Ext where\n");
    r = run({ext}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, ext + ":2:1: error:\n    Unsupported extension: RankNTypes\n");
    // a missing file and a missing import
    r = run({dir + "/None.hs"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "can't find file: " + dir + "/None.hs\n");
    r = run({write("M.hs", "module M where\nimport Nowhere\n")}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not find module `Nowhere'"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kovra::haskell
