/*
 * Checks what happens to Haskell source text before it is parsed: UTF-8 and size checks, removal
 * of a byte order mark, and blanking of the prose in literate files. Positions count from 1 in
 * both line and column. Blanking keeps code characters at their original line and column, which
 * lets parser errors, checked through test::decls, point into the literate text.
 */
#include "Haskell/Source.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Haskell/ParserTestUtil.hpp"

namespace kovra::haskell {
namespace {

TEST(HaskellSource, DiagnosticIndentsEveryMessageLine) {
    EXPECT_EQ(renderDiagnostic("A.hs", Pos{3, 7}, "parse error on input `in'"),
              "A.hs:3:7: error:\n    parse error on input `in'\n");
    EXPECT_EQ(renderDiagnostic("A.hs", Pos{1, 1}, "first\nsecond"), "A.hs:1:1: error:\n    first\n    second\n");
}

TEST(HaskellSource, InvalidUtf8IsReportedWithItsPosition) {
    EXPECT_EQ(invalidUtf8("x = \"\xCE\xBB\"\n"), std::nullopt);
    EXPECT_EQ(invalidUtf8("ab\ncd\xFF"), (Pos{2, 3}));
    EXPECT_EQ(invalidUtf8("\t\xC0\x80"), (Pos{1, 9}));  // overlong encoding, after a tab stop
    EXPECT_EQ(invalidUtf8("\xED\xA0\x80"), (Pos{1, 1}));  // a surrogate
    // The text ends after two bytes of a three-byte character. The error points at the first of
    // them, column 5 after "y = ", rather than at the end of the text.
    auto r = sourceFromText("B.hs", "x = 1\ny = \xE2\x82");
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "B.hs:2:5: error:\n    invalid UTF-8 character\n");
}

// A text longer than the memory limit allows is refused before it is lexed; one byte less passes.
TEST(HaskellSource, TooLargeTextIsRefused) {
    std::string text(maxSourceBytes, ' ');
    EXPECT_TRUE(sourceFromText("Big.hs", text).isOk());
    text += ' ';
    auto r = sourceFromText("Big.hs", text);
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "Big.hs:1:1: error:\n    theory too large: " + std::to_string(maxSourceBytes + 1) +
                               " bytes, the limit is " + std::to_string(maxSourceBytes) + " bytes\n");
}

TEST(HaskellSource, ByteOrderMarkIsDropped) {
    auto r = sourceFromText("B.hs", "\xEF\xBB\xBFx = 1");
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().text, "x = 1");
}

TEST(HaskellSource, LiterateFilesByExtension) {
    EXPECT_TRUE(isLiterateFile("Theory/Lists.lhs"));
    EXPECT_TRUE(isLiterateFile("x.las"));
    EXPECT_FALSE(isLiterateFile("x.hs"));
    EXPECT_FALSE(isLiterateFile("x.as"));
    EXPECT_FALSE(isLiterateFile("lhs"));
}

TEST(HaskellSource, UnlitKeepsLinesAndColumns) {
    // Bird tracks: the '>' becomes a blank; comment lines become empty lines.
    auto bird = unlit("A.lhs", "A comment.\n\n> f x = x\n>   + 1\n\nMore text.");
    ASSERT_TRUE(bird.isOk());
    // Six input lines give six output lines; the last one gains a newline that the input lacked.
    EXPECT_EQ(bird.value(), "\n\n  f x = x\n    + 1\n\n\n");
    // \begin{code} blocks.
    auto code = unlit("A.lhs", "Text\n\\begin{code}\nf x = x\n  where y = 1\n\\end{code}\nEnd");
    ASSERT_TRUE(code.isOk());
    EXPECT_EQ(code.value(), "\n\nf x = x\n  where y = 1\n\n\n");
}

TEST(HaskellSource, UnlitErrors) {
    auto adjacent = unlit("A.lhs", "comment\n> f = 1\n");
    ASSERT_TRUE(adjacent.isFail());
    EXPECT_EQ(adjacent.message(), "A.lhs:2:1: error:\n    unlit: Program line next to comment\n");
    auto after = unlit("A.lhs", "> f = 1\ncomment\n");
    ASSERT_TRUE(after.isFail());
    EXPECT_EQ(after.message(), "A.lhs:2:1: error:\n    unlit: Program line next to comment\n");
    auto open = unlit("A.lhs", "x\n\\begin{code}\nf = 1\n");
    ASSERT_TRUE(open.isFail());
    EXPECT_EQ(open.message(), "A.lhs:2:1: error:\n    unlit: missing \\end{code}\n");
}

TEST(HaskellSource, LiterateModulesParseWithTheirPositions) {
    // Blanking the '>' leaves the first len at column 3, which sets the layout column for the
    // module's declarations. The hd line is indented by two spaces to match; at column 1 it would
    // end that block.
    std::string text = "Lists, literate.\n\n> module Lists where\n\n> len [] = 0\n> len (_:xs) = 1 + len xs\n\n"
                       "\\begin{code}\n  hd (x:_) = x\n\\end{code}\n";
    EXPECT_EQ(test::decls(text, "Lists.lhs"),
              "(fun len {[] = 0; {_ : xs} = {1 + (len xs)}})\n(fun hd {{x : _} = x})");
    // The same text as a plain source is not Haskell.
    EXPECT_EQ(test::decls(text, "Lists.hs").substr(0, 15), "ERROR Lists.hs:");
    // Diagnostics point into the literate file.
    EXPECT_EQ(test::decls("Text.\n\n> f = let in\n", "A.lhs"),
              "ERROR A.lhs:4:1: error:\n    parse error (possibly incorrect indentation or mismatched brackets)\n");
}

TEST(HaskellSource, ReadingFiles) {
    std::string path = ::testing::TempDir() + "kovra_source_test.hs";
    {
        // The inner scope closes the stream, so the text is written out before it is read back;
        // binary mode keeps the newline from being translated.
        std::ofstream out(path, std::ios::binary);
        out << "module M where\nx = 1";
    }
    auto r = readSourceFile(path);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().file, path);
    EXPECT_EQ(r.value().text, "module M where\nx = 1");
    // Removing the file also sets up the next check, which needs a path that no longer exists.
    std::remove(path.c_str());
    auto missing = readSourceFile(path);
    ASSERT_TRUE(missing.isFail());
    EXPECT_EQ(missing.message(), "can't find file: " + path);
}

}  // namespace
}  // namespace kovra::haskell
