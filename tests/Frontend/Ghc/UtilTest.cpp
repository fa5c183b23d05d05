/*
 * Exercises the rewriting of clause sections into appended definitions, on plain and literate
 * Haskell sources, and the conversion of a module graph into import data. Most clause tests go
 * through defs, which wraps a section body in a complete module and returns just the appended
 * text, or the failure message behind "FAIL ". Two tests also hand the rewritten source to the
 * Haskell parser, so the generated text must be valid Haskell and not merely match a string.
 */
#include "Frontend/Ghc/Util.hpp"

#include <gtest/gtest.h>

#include "Haskell/Parser.hpp"

namespace kovra::frontend {
namespace {

// Ends in a newline so that a marker appended to it starts in the first column.
const std::string header = "module T where\nimport Theory.Prelude\n";

// The definitions clauseHack appends to a source with the given section body.
std::string defs(const std::string& body) {
    std::string src = header + "{-*** CLAUSES\n" + body + "***-}\n";
    auto r = clauseHack(src);
    if (r.isFail()) return "FAIL " + r.message();
    // The source must survive as a prefix, followed by one extra newline. With an empty body the
    // result is exactly that long, so the substr below yields "".
    EXPECT_EQ(r.value().substr(0, src.size() + 1), src + "\n");
    return r.value().substr(src.size() + 1);
}

TEST(ClauseHack, NoSectionLeavesTheTextUnchanged) {
    // An indented marker opens no section, so not even the extra newline is added.
    for (std::string src : {header, header + "  {-*** CLAUSES\np x\n***-}\n", std::string("")}) {
        auto r = clauseHack(src);
        ASSERT_TRUE(r.isOk());
        EXPECT_EQ(r.value(), src);
    }
}

TEST(ClauseHack, ClausesBecomeDefinitions) {
    struct Case {
        std::string body, want;
    } cases[] = {
        {"p 1 2\n", "clause__0 = [] |- p 1 2\n"},
        {"p x y :- q x, r y\n", "clause__0 x y = [ q x, r y] |- p x y \n"},
        {"p :- q\n", "clause__0  = [ q] |- p \n"},
        // Leading empty lines dropped; later empty lines skipped; a letter or digit starts a clause.
        {"\n   \np 1\n\nq 2\n3 x\n", "clause__0 = [] |- p 1\nclause__1 = [] |- q 2\nclause__2 = [] |- 3 x\n"},
        // Continuation lines are appended as they stand.
        {"p x :- q x,\n   r x\n", "clause__0 x = [ q x,   r x] |- p x \n"},
        // Comments vanish: a comment line in the first column is skipped, an indented one adds blanks.
        {"p 1 -- one\n-- two\n  -- three\nq 2\n", "clause__0 = [] |- p 1   \nclause__1 = [] |- q 2\n"},
        // Unicode letters start clauses.
        {"\xc3\xa4q 1\n", "clause__0 = [] |- \xc3\xa4q 1\n"},
        {"", ""},
    };
    // Blanks count in the comparison: in the comment case "p 1 " keeps one blank and the indented
    // comment line adds two, giving three after the 1. Parameters appear only for clauses with
    // ":-"; "3 x" gets none.
    for (const auto& c : cases) EXPECT_EQ(defs(c.body), c.want) << c.body;
}

TEST(ClauseHack, OnlyTheFirstSectionIsRead) {
    // The second section stays in the text but yields no definition for q 2.
    std::string src = header + "{-*** CLAUSES ignored text\np 1\n***-}\n{-*** CLAUSES\nq 2\n***-}\n";
    auto r = clauseHack(src);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value(), src + "\nclause__0 = [] |- p 1\n");
}

TEST(ClauseHack, Failures) {
    EXPECT_EQ(defs("p:-q\n"), "FAIL invalid clause: p:-q");
    // Neither line starts in the first column, so both are joined into one text, which is rejected
    // as a whole.
    EXPECT_EQ(defs(" p 1\n q 2\n"), "FAIL invalid clause:  p 1 q 2");
    // Built by hand because defs always adds the closing marker.
    auto r = clauseHack(header + "{-*** CLAUSES\np 1\n");
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "missing closing clause section marker");
}

TEST(ClauseHack, TheResultParses) {
    // No newline follows the closing marker here; without the one clauseHack adds, the first
    // definition would start on the marker's line, and the layout rule would not see it in the
    // first column.
    std::string src = header + "p :: Int -> Int -> Formula\np = undefined\n{-*** CLAUSES\np 1 2\np x y :- p y x\n***-}";
    auto r = clauseHack(src);
    ASSERT_TRUE(r.isOk());
    auto m = haskell::parseModule("T.hs", r.value());
    EXPECT_TRUE(m.isOk()) << (m.isFail() ? m.message() : "");
}

TEST(ClauseHack, LiterateSourcesAreWorkedOnAsCode) {
    // Bird tracks: the section is code, and so are the appended definitions.
    std::string bird =
        "A theory.\n\n> module T where\n> import Theory.Prelude\n> p :: Int -> Formula\n> p = undefined\n\n"
        "Clauses:\n\n> {-*** CLAUSES\n> p 1\n> p x :- p x\n> ***-}\n";
    auto r = prepareTheorySource("T.lhs", bird);
    ASSERT_TRUE(r.isOk()) << r.message();
    // The definitions need their own bird tracks, or a literate parser would take them for prose.
    EXPECT_NE(r.value().find(">clause__0 = [] |- p 1\n"), std::string::npos) << r.value();
    EXPECT_NE(r.value().find(">clause__1 x = [ p x] |- p x \n"), std::string::npos) << r.value();
    auto m = haskell::parseModule("T.lhs", r.value());
    EXPECT_TRUE(m.isOk()) << (m.isFail() ? m.message() : "");
    // \begin{code} blocks.
    std::string latex = "Text\n\\begin{code}\nmodule T where\nimport Theory.Prelude\np :: Int -> Formula\np = undefined\n"
                        "{-*** CLAUSES\np 1\n***-}\n\\end{code}\nMore text {-*** CLAUSES\n";
    auto l = prepareTheorySource("T.lhs", latex);
    ASSERT_TRUE(l.isOk()) << l.message();
    EXPECT_TRUE(haskell::parseModule("T.lhs", l.value()).isOk());
    // Definitions from a code block are also written as bird tracks. The unclosed marker in the
    // prose after the block causes no failure.
    EXPECT_NE(l.value().find(">clause__0 = [] |- p 1\n"), std::string::npos);
    // Plain sources go through clauseHack alone.
    EXPECT_EQ(prepareTheorySource("T.hs", header).value(), header);
}

TEST(ImportGraph, ConvertsComponentsInDependencyOrder) {
    auto summary = [](std::string m, std::vector<std::string> imps) {
        auto s = std::make_shared<haskell::ModSummary>();
        s->module = m;
        s->path = m + ".hs";
        s->imports = std::move(imps);
        return haskell::ModSummaryP(s);
    };
    // B comes before the A it imports, so the conversion has to reorder them. Prelude has no
    // summary: it remains among B's imports but forms no component.
    std::vector<haskell::ModSummaryP> graph{summary("B", {"A", "Prelude"}), summary("A", {})};
    rulebase::ImportGraph g = convertModuleGraph(graph);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].at(0).mod, PlainMod("A"));
    EXPECT_EQ(g[1].at(0).path, "B.hs");
    EXPECT_EQ(g[1].at(0).imports, (std::vector<ModName>{PlainMod("A"), PlainMod("Prelude")}));
    // Unlike the conversion, the import block keeps the order of the graph; a module named as
    // second argument is left out.
    EXPECT_EQ(importBlock(graph), "import B\nimport A\n");
    EXPECT_EQ(importBlock(graph, "A"), "import B\n");
}

}  // namespace
}  // namespace kovra::frontend
