/*
 * Checks the document algebra in two ways: small hand-built documents are laid out at chosen
 * widths and ribbons and compared with literal text, and random ones are compared with the strict
 * model in ref. For the second way, randomDoc and randomChain build a library document and its
 * model in step as a Pair, and expectSameLayouts compares their paths once and their chunks over a
 * grid of widths, ribbons and columns. Both halves of a Pair must be built by matching calls, or
 * they describe different documents.
 */
#include "Unparser/PPLib.hpp"

#include <random>

#include "Unparser/RefDoc.hpp"

#include <gtest/gtest.h>

namespace kovra::unparser {
namespace {

using D = PPDoc<PlainText>;
D t(const std::string& s) { return pp_text<PlainText>(s); }
std::string lay(int w, int r, const D& d) { return layout(w, r, d); }
std::vector<std::string> chunks(int w, int r, const D& d) { return nestbest(0, w, r, d); }

TEST(PPLib, PrimitiveTextFallsBackWhenNothingFits) {
    // Three characters exceed a width of 2, but the last alternative is taken when none fits.
    EXPECT_EQ(lay(2, 2, t("abc")), "abc");
    EXPECT_EQ(flattenPathLists(t("abc").paths), std::vector<IntList>{{}});
}

TEST(PPLib, SepChoosesOneLineOrVertical) {
    D d = sep<PlainText>({dw(1, t("f")), t(" ") + dw(2, t("x"))});
    EXPECT_EQ(lay(60, 60, d), "f x");
    EXPECT_EQ(lay(2, 2, d), "f\n x");
    // The line break joins the first chunk of the lower line instead of making a chunk of its own,
    // so both layouts give three chunks for the three paths.
    EXPECT_EQ(chunks(2, 2, d), (std::vector<std::string>{"f", "\n ", "x"}));
    EXPECT_EQ(chunks(60, 60, d), (std::vector<std::string>{"f", " ", "x"}));
    EXPECT_EQ(flattenPathLists(d.paths), (std::vector<IntList>{{1}, {}, {2}}));
}

TEST(PPLib, SepbyPutsSeparatorInFront) {
    D d = pp_sepby<PlainText>({t("a"), t("b"), t("c")}, ", ");
    EXPECT_EQ(lay(60, 60, d), "a, b, c");
    EXPECT_EQ(lay(3, 3, d), "a\n, b\n, c");
    // Unlike sep, this accepts an empty list and gives an empty text that still carries one path.
    D e = pp_sepby<PlainText>({}, ", ");
    EXPECT_EQ(lay(60, 60, e), "");
    EXPECT_EQ(flattenPathLists(e.paths).size(), 1u);
}

TEST(PPLib, HorizontalCompositionHangs) {
    // The lower line hangs under the place where the right operand began, here 2 columns in.
    EXPECT_EQ(lay(60, 60, t("ab") + vcat(t("c"), t("d"))), "abc\n  d");
    EXPECT_EQ(lay(60, 60, vcat(nest(4, t("a")), t("b"))), "    a\nb");
    // Deeper hanging: the rest of the right operand keeps its offset under the left text.
    EXPECT_EQ(lay(60, 60, t("x") + (t("ab") + vcat(t("c"), nest(1, t("d"))))), "xabc\n    d");
}

TEST(PPLib, RibbonAndWidthBothLimit) {
    D twelve = sep<PlainText>({t("abcdef"), t("ghijkl")});
    // The ribbon limits the text of a line, the width its indentation and text together. Either
    // one below 12 forces the break, and exactly 12 still fits.
    EXPECT_EQ(lay(80, 10, twelve), "abcdef\nghijkl");
    EXPECT_EQ(lay(10, 100, twelve), "abcdef\nghijkl");
    EXPECT_EQ(lay(12, 12, twelve), "abcdefghijkl");
}

TEST(PPLib, LineIsTestedAtItsAbsoluteIndentation) {
    D inner = sep<PlainText>({t("abc"), t("d")});
    // An indentation of 58 leaves 2 of the 60 columns, too few for abcd; at 56 the four characters
    // end exactly at the limit.
    EXPECT_EQ(lay(60, 60, vcat(t("x"), nest(58, inner))), "x\n" + std::string(58, ' ') + "abc\n" +
                                                              std::string(58, ' ') + "d");
    EXPECT_EQ(lay(60, 60, vcat(t("x"), nest(56, inner))), "x\n" + std::string(56, ' ') + "abcd");
}

TEST(PPLib, GreedyChoiceIsNotReconsidered) {
    // The first line "a" fits; the long line below it overflows, nothing is reconsidered.
    D d = sep<PlainText>({t("a"), t(std::string(20, 'b'))});
    D outer = vcat(t("a"), t(std::string(20, 'b')));
    // On one line d needs 21 columns, so it breaks. Its upper line then fits and is accepted,
    // which gives the same text as outer, where there is no choice at all.
    EXPECT_EQ(lay(10, 10, d), "a\n" + std::string(20, 'b'));
    EXPECT_EQ(lay(10, 10, outer), "a\n" + std::string(20, 'b'));
}

TEST(PPLib, ChunkCountEqualsPathCountAtEveryWidth) {
    D d = sep<PlainText>({dw(1, t("f")), t(" ") + dw(2, t("x"))});
    // The paths do not depend on the width, so the number of chunks must not either.
    for (int w : {1, 2, 3, 60}) EXPECT_EQ(chunks(w, w, d).size(), pathCount(d.paths)) << w;
}

TEST(PPLib, NegativeIndentationIsInternalError) {
    try {
        indnt<PlainText>(-1, {"a"}, {});
        FAIL();
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "indnt -1");
    }
    // The blanks go into the first chunk and the line break into the first chunk of the rest,
    // which keeps the count at three.
    EXPECT_EQ(indnt<PlainText>(2, {"a", "b"}, {"c"}), (std::vector<std::string>{"  a", "b", "\nc"}));
    EXPECT_THROW(sep<PlainText>({}), InternalError);
    EXPECT_THROW(pp_vertical<PlainText>({}), InternalError);
}

TEST(PPLib, FontAttributesChangeNothing) {
    FontAttrs attrs{FFamily(FontFamily::FFMonoSpace), FModifier(FontModifier::FMBold), FgColor("red")};
    EXPECT_EQ(lay(60, 60, cpretty<PlainText>(attrs, "x y")), lay(60, 60, pretty<PlainText>("x y")));
}

TEST(PPLib, WidthsCountCodePoints) {
    D d = sep<PlainText>({t("\xce\xbb\xce\xbb"), t("ab")});  // two Greek letters, four bytes
    // Four code points fit a width of 4; counted in bytes the line would take 6 and break.
    EXPECT_EQ(lay(4, 4, d), "\xce\xbb\xce\xbb" "ab");
    EXPECT_EQ(lay(60, 60, pp_textL<PlainText>(0, "\\M ") + t("x")), "\\M x");
}

TEST(PPLib, ViewTargetKeepsChunkTextApart) {
    using V = PPDoc<ViewText>;
    V d = sep<ViewText>({dw(1, pp_text<ViewText>("f")), pp_text<ViewText>(" ") + dw(2, pp_text<ViewText>("x"))});
    auto cs = nestbest(0, 2, 2, d);
    ASSERT_EQ(cs.size(), 3u);
    // The break is held apart from the text. The blank is the chunk's own text, not indentation.
    EXPECT_EQ(cs[1], (ViewPiece{"\n", " "}));
    EXPECT_EQ(cs[2], (ViewPiece{"", "x"}));
}

// Documents whose layout needs long chains of alternatives and rests, built the way the term
// printer builds left-nested operator chains and list literals.
TEST(PPLib, LongChainsLayOutWithoutDeepRecursion) {
    const int n = 3000;
    D left = t("x");
    for (int k = 1; k < n; ++k) left = sep<PlainText>({dw(1, left + t(" +")) + t(" "), dw(2, t("y"))});
    std::string s = lay(60, 60, left);
    // The first line holds 15 operands and a trailing plus with its blanks, 1 + 14 * 4 + 3 = 60
    // columns. Each of the other operands gets its own line.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), n - 15);  // 15 operands on the first line
    EXPECT_EQ(s.substr(0, 5), "x + y");

    D list = t("]");
    for (int k = 0; k < 10000; ++k) list = sep<PlainText>({t(", ") + dw(1, t("a")), dw(2, list)});
    std::string l = lay(60, 60, list);
    // An element with its separator takes 3 columns: 19 of them and the bracket make 58, and one
    // more would make 61. Each earlier element is followed by a break.
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 10000 - 19);  // the last 20 fit on one line
    auto paths = flattenPaths(list.paths);
    // Each element adds two paths, for separator and text, and the bracket adds one, which lies
    // 10000 steps down the right parts.
    EXPECT_EQ(paths.size(), 20001u);
    EXPECT_EQ(paths.back().size(), 10000u);
}

// Random documents built in both the library and the strict model must lay out to the same
// chunks at every width and ribbon, and carry the same paths.
struct Pair {
    D doc;
    ref::Doc model;
};

// The vertical composition of the LaTeX target: a zero-width mark before the block and one after.
D mark(const std::string& s) { return pp_textL<PlainText>(0, s); }
// Both marks count as 0 columns, so they do not change which alternative fits, and b is not
// shifted by the M in front.
D markedVcat(const D& a, const D& b) { return mark("M") + (vcat(a, b) + mark("O")); }
ref::Doc refMark(const std::string& s) {
    ref::Doc d = ref::text(s);
    // text measures the string itself, so the width is set back to 0 to match mark.
    d.alts[0].width = 0;
    return d;
}
ref::Doc refMarkedVcat(const ref::Doc& a, const ref::Doc& b) {
    return ref::hcat(refMark("M"), ref::hcat(ref::vcat(a, b), refMark("O")));
}

// With `marks`, also the vertical blocks of the LaTeX target.
Pair randomDoc(std::mt19937& g, int depth, bool marks = false) {
    // Gives 0 to n - 1, so n must be positive. The generator belongs to the caller and moves on
    // with each draw.
    auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
    if (depth == 0 || pick(5) == 0) {
        std::string s(static_cast<std::size_t>(pick(4)), static_cast<char>('a' + pick(26)));
        return {t(s), ref::text(s)};
    }
    // Without marks the draw ends at 5, which keeps case 6 out of reach. Both 4 and 5 go to the
    // default, so sep comes up twice as often as each other form.
    switch (marks ? pick(7) : pick(6)) {
        case 0: {
            Pair a = randomDoc(g, depth - 1, marks), b = randomDoc(g, depth - 1, marks);
            return {a.doc + b.doc, ref::hcat(a.model, b.model)};
        }
        case 1: {
            Pair a = randomDoc(g, depth - 1, marks), b = randomDoc(g, depth - 1, marks);
            return {vcat(a.doc, b.doc), ref::vcat(a.model, b.model)};
        }
        case 2: {
            int n = pick(4);
            Pair a = randomDoc(g, depth - 1, marks);
            return {nest(n, a.doc), ref::nest(n, a.model)};
        }
        case 3: {
            int k = pick(3);
            Pair a = randomDoc(g, depth - 1, marks);
            return {dw(k, a.doc), ref::dw(k, a.model)};
        }
        case 6: {
            Pair a = randomDoc(g, depth - 1, marks), b = randomDoc(g, depth - 1, marks);
            return {markedVcat(a.doc, b.doc), refMarkedVcat(a.model, b.model)};
        }
        default: {
            std::vector<D> ds;
            std::vector<ref::Doc> ms;
            // One to three parts, since sep refuses an empty list.
            for (int k = 0, n = 1 + pick(3); k < n; ++k) {
                Pair a = randomDoc(g, depth - 1, marks);
                ds.push_back(a.doc);
                ms.push_back(a.model);
            }
            return {sep(ds), ref::sep(ms)};
        }
    }
}

// Chains of seps as the term printers build them for operator chains (nested to the left) and
// list literals (nested to the right), over random leaves, with plain or marked vertical blocks.
Pair randomChain(std::mt19937& g) {
    auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
    const bool marked = pick(2) == 0, left = pick(2) == 0;
    const int n = 2 + pick(30);
    auto leaf = [&] {
        std::string s(static_cast<std::size_t>(1 + pick(3)), static_cast<char>('a' + pick(26)));
        return Pair{t(s), ref::text(s)};
    };
    Pair acc = leaf();
    for (int k = 0; k < n; ++k) {
        Pair x = leaf();
        // The chain so far goes into the left part, followed by a plus, or into the right part
        // after a separator and a new element. This decides which way the seps nest.
        Pair first = left ? Pair{dw(1, acc.doc + t(" +")) + t(" "), ref::hcat(ref::dw(1, ref::hcat(acc.model, ref::text(" +"))), ref::text(" "))}
                          : Pair{t(", ") + dw(1, x.doc), ref::hcat(ref::text(", "), ref::dw(1, x.model))};
        Pair second = left ? Pair{dw(2, x.doc), ref::dw(2, x.model)} : Pair{dw(2, acc.doc), ref::dw(2, acc.model)};
        D h = first.doc + second.doc;
        D v = marked ? markedVcat(first.doc, second.doc) : vcat(first.doc, second.doc);
        ref::Doc hm = ref::hcat(first.model, second.model);
        ref::Doc vm = marked ? refMarkedVcat(first.model, second.model) : ref::vcat(first.model, second.model);
        // sep of the two parts, with the target's vertical composition.
        const PPLine<PlainText>* l = firstAlt(h.alts);
        // A one-line form that already contains a break is dropped in favour of v. Otherwise its
        // first line goes in front of the alternatives of v and is tried before them.
        D d = l->above ? v : D{h.paths, h.indent, detail::cell<PlainText>(*l, v.alts)};
        ref::Doc m = vm;
        // The same choice is made on the model's own first alternative, so a wrong decision in the
        // library shows up as a difference.
        if (!hm.alts[0].above) {
            m = ref::Doc{hm.paths, hm.indent, {hm.alts[0]}};
            m.alts.insert(m.alts.end(), vm.alts.begin(), vm.alts.end());
        }
        acc = Pair{d, m};
    }
    return acc;
}

// A failing ASSERT leaves this function but not the caller's loop, so later rounds still run; what
// tells them apart.
void expectSameLayouts(const Pair& p, const std::string& what) {
    ASSERT_EQ(flattenPathLists(p.doc.paths), p.model.paths) << what;
    // 13 widths, 3 ribbons and 2 starting columns give 78 layouts for each document.
    for (int w = 0; w <= 24; w += 2)
        for (int r : {w, 3, 100})
            for (int c : {0, 3}) {
                std::vector<std::string> expected;
                try {
                    // An example is x + vcat(nest(4, a), b): b is kept 4 columns left of a and
                    // hangs 1 column under x, which puts it at -3.
                    expected = ref::nestbest(c, w, r, p.model);
                } catch (const std::logic_error&) {
                    // Hanging compositions can move a line left of column 0 (the printers
                    // never build such documents): both stop.
                    EXPECT_THROW(nestbest(c, w, r, p.doc), InternalError);
                    continue;
                }
                ASSERT_EQ(nestbest(c, w, r, p.doc), expected) << what << " width " << w << " ribbon " << r << " column " << c;
            }
}

TEST(PPLib, MarkedBlocksAgreeWithStrictModel) {
    std::mt19937 g(777);
    for (int round = 0; round < 300; ++round) expectSameLayouts(randomDoc(g, 5, true), "round " + std::to_string(round));
}

TEST(PPLib, ChainsAgreeWithStrictModel) {
    std::mt19937 g(2024);
    for (int round = 0; round < 300; ++round) expectSameLayouts(randomChain(g), "round " + std::to_string(round));
}

TEST(PPLib, AgreesWithStrictModel) {
    std::mt19937 g(12345);
    for (int round = 0; round < 400; ++round) expectSameLayouts(randomDoc(g, 5), "round " + std::to_string(round));
}

}  // namespace
}  // namespace kovra::unparser
