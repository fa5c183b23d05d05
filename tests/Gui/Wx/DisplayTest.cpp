// The pure model of the term view and the console: no display needed.
#include "Gui/Wx/Display.hpp"

#include <gtest/gtest.h>

#include "Gui/Wx/Config.hpp"
#include "Term/Modules.hpp"
#include "Unparser/UnparseTrm.hpp"

namespace kovra::gui {
namespace {

TEST(Display, Covers) {
    struct Case {
        IntList p, q;
        bool covers;
    };
    const Case cases[] = {
        {{}, {}, true},         {{}, {1, 2}, true},     {{1}, {1}, true},          {{1}, {1, 2, 1}, true},
        {{1, 2}, {1}, false},   {{2}, {1}, false},      {{1, 0}, {1, 3, 4}, true}, {{1, 0}, {1}, true},
        {{1, 0}, {2, 1}, false}, {{0}, {}, true},       {{2, 0, 5}, {2, 7}, true}, {{1, 2}, {1, 3}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(covers(c.p, c.q), c.covers) << ::testing::PrintToString(c.p) << " " << ::testing::PrintToString(c.q);
}

// "f x": the chunks f, blank and x with the paths [1], [] and [2].
const TextRange F{0, 1}, Blank{1, 2}, X{2, 3};
using Paths = std::vector<IntList>;
ChunkMap fx() { return ChunkMap({F, Blank, X}, Paths{{1}, {}, {2}}); }

TEST(Display, LookupGivesTheSubtermWithAllItsChunks) {
    const ChunkMap m = fx();
    EXPECT_EQ(m.lookup(F), (Mark{{1}, {F}}));
    EXPECT_EQ(m.lookup(X), (Mark{{2}, {X}}));
    EXPECT_EQ(m.lookup(Blank), (Mark{{}, {F, Blank, X}}));
    // A range that is no chunk, or that two chunks share, looks up to nothing.
    EXPECT_EQ(m.lookup(TextRange{0, 3}), Mark{});
    const ChunkMap dup({F, F}, Paths{{1}, {2}});
    EXPECT_EQ(dup.lookup(F), Mark{});
    // Surplus ranges or paths are dropped.
    EXPECT_EQ(ChunkMap({F, X}, Paths{{1}}).size(), 1u);
    EXPECT_EQ(ChunkMap({F}, Paths{{1}, {2}}).size(), 1u);
}

TEST(Display, ChunkAtFindsOnlyChunkTexts) {
    // "f\n  x": the line break and blanks between the chunks belong to no chunk.
    const ChunkMap m({{0, 1}, {4, 5}, {5, 5}}, Paths{{1}, {2}, {3}});
    EXPECT_EQ(m.chunkAt(0), (TextRange{0, 1}));
    for (int pos : {1, 2, 3, 5, 6, -1}) EXPECT_FALSE(m.chunkAt(pos)) << pos;
    EXPECT_EQ(m.chunkAt(4), (TextRange{4, 5}));
}

TEST(Display, APatternPathMarksItsWholeNode) {
    // \x y -> b: the lambda's pattern chunks carry paths with a 0 for the pattern node.
    const TextRange lam{0, 1}, x{1, 2}, y{3, 4}, b{8, 9};
    const ChunkMap m({lam, x, y, b}, Paths{{}, {1, 0}, {1, 1, 0}, {1, 1, 2}});
    EXPECT_EQ(m.lookup(x), (Mark{{1, 0}, {x, y, b}}));
    EXPECT_EQ(m.lookup(y), (Mark{{1, 1, 0}, {y, b}}));
}

TEST(Display, ClicksMarkSubterms) {
    const ChunkMap m = fx();
    const Mark mf{{1}, {F}}, mx{{2}, {X}}, all{{}, {F, Blank, X}};
    struct Step {
        int pos;
        bool modifier;
        std::vector<Mark> after;  // newest first
    };
    // Each row clicks on the marks left by the row before.
    const Step steps[] = {
        {0, false, {mf}},      // f alone
        {1, false, {all}},     // the blank: the whole application
        {0, false, {mf}},      // a plain click replaces
        {2, true, {mx, mf}},   // Shift adds the unrelated x, newest first
        {2, true, {mx, mf}},   // the same subterm again stays marked once
        {9, true, {mx, mf}},   // modifier on empty space changes nothing
        {1, true, {all}},      // around both marks: replaces them
        {0, true, {mf}},       // inside the mark: replaces it
        {9, false, {}},        // plain click on empty space removes all marks
    };
    std::vector<Mark> marks;
    for (const Step& s : steps) {
        MarkingOutcome o = markingStep(m, marks, s.pos, true, s.modifier);
        EXPECT_EQ(o.marks, s.after) << "click at " << s.pos;
        EXPECT_EQ(o.hand, m.chunkAt(s.pos).has_value());
        EXPECT_TRUE(o.indicated.empty());
        marks = o.marks;
    }
}

TEST(Display, HoverIndicatesAndKeepsTheMarks) {
    const ChunkMap m = fx();
    const std::vector<Mark> marks{{{2}, {X}}};
    MarkingOutcome o = markingStep(m, marks, 1, false, false);
    EXPECT_TRUE(o.hand);
    EXPECT_EQ(o.indicated, (std::vector<TextRange>{F, Blank, X}));
    EXPECT_EQ(o.marks, marks);
    o = markingStep(m, marks, 3, false, true);
    EXPECT_FALSE(o.hand);
    EXPECT_TRUE(o.indicated.empty());
    EXPECT_EQ(o.marks, marks);
}

// The paths of a long list literal are as deep as the list is long; the chunks of its innermost
// element and of the whole list are found without quadratic work or deep recursion.
TEST(Display, DeepPathsOfALongList) {
    using E = PrettyExpr;
    const ModName pre = modPrelude();
    E xs = EVar(PrettyVar{std::nullopt, pre, "[]"});
    const E cons = EVar(PrettyVar{OpInfo{5, RightAssoc}, pre, ":"});
    const int n = 100000;
    for (int i = 0; i < n; ++i) xs = EApp(EApp(cons, EVar(PrettyVar{std::nullopt, std::nullopt, "x"})), xs);
    const auto doc = unparser::GenericPrinter<unparser::PlainText>::pretty(xs);
    const std::vector<unparser::Path> paths = unparser::flattenPaths(doc.paths);
    std::vector<TextRange> ranges;
    for (std::size_t i = 0; i < paths.size(); ++i) ranges.push_back({static_cast<int>(2 * i), static_cast<int>(2 * i + 1)});
    const ChunkMap m(ranges, paths);
    // The chunk of the last element, and the chunk whose path is the shortest (the whole list).
    std::size_t last = 0, top = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].size() > paths[last].size()) last = i;
        if (paths[i].size() < paths[top].size()) top = i;
    }
    const Mark deep = m.lookup(ranges[last]);
    EXPECT_EQ(deep.path, paths[last].list());
    EXPECT_GE(deep.path.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(m.lookup(ranges[top]).ranges.size(), paths.size());
    xs = EVar(PrettyVar{std::nullopt, pre, "[]"});
}

TEST(Display, ConsoleOutputGoesInFrontOfThePrompt) {
    ConsoleInput in;
    EXPECT_FALSE(in.protects(0));
    in.begin(10, 12);  // "? " at 10..12
    EXPECT_TRUE(in.waiting());
    EXPECT_EQ(in.outputPosition(), 10);
    EXPECT_TRUE(in.protects(11));
    EXPECT_FALSE(in.protects(12));
    in.inserted(5);
    EXPECT_EQ(in.promptStart(), 15);
    EXPECT_EQ(in.inputStart(), 17);
    in.end();
    EXPECT_FALSE(in.protects(0));
}

TEST(Display, FileDialogWildcard) {
    EXPECT_EQ(fileDialogWildcard(file_dialog_types()),
              "Haskell (*.hs, *.lhs, *.as, *.las)|*.hs;*.lhs;*.as;*.las|Any file (*)|*");
}

}  // namespace
}  // namespace kovra::gui
