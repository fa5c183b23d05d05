// The term view with real widgets: printing a document with term paths, marking with the mouse,
// hover indication, the styles, and the mode switch.
#include "Gui/Wx/PrettyEditor.hpp"

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <chrono>

#include "Gui/Wx/Config.hpp"
#include "Gui/Wx/WxTestSupport.hpp"
#include "Term/Modules.hpp"
#include "Unparser/UnparseTrm.hpp"

namespace kovra::gui {
namespace {

using testing::pump;
using testing::pumpUntil;
using E = PrettyExpr;

// A variable with neither operator information nor a module, as opposed to glob below, which
// places the name in the Prelude.
E var(const std::string& s) { return EVar(PrettyVar{std::nullopt, std::nullopt, s}); }
E glob(const std::string& s) { return EVar(PrettyVar{std::nullopt, modPrelude(), s}); }
// Applies f to the arguments one at a time, nesting to the left: ap(f, {x, y}) is EApp(EApp(f, x),
// y). Term paths follow this shape, with 1 for the function side and 2 for the argument, so in f x
// the path of x is {2}.
E ap(E f, std::initializer_list<E> xs) {
    for (const E& x : xs) f = EApp(std::move(f), x);
    return f;
}
// The list constructor as an infix operator of precedence 5 that groups to the right. Chains of it
// ending in glob("[]") are shown as list literals.
E cons(E a, E b) { return ap(EVar(PrettyVar{OpInfo{5, RightAssoc}, modPrelude(), ":"}), {std::move(a), std::move(b)}); }

wxColour rgb(const Rgb& c) { return wxColour(c.r, c.g, c.b); }

class PrettyEditorTest : public testing::WxTest {
protected:
    void SetUp() override {
        WxTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the editor would be built on a frame that may not exist.
        if (HasFatalFailure()) return;
        ed = std::make_unique<PrettyEditor>(frame);
        // A fixed size makes the pixel checks repeatable: whether a scrollbar is needed, and
        // whether a point such as x = 400 lies inside the view but beyond a short line.
        ed->stc_widget->SetSize(0, 0, 780, 460);
        pump();
    }
    void TearDown() override {
        // The editor was built on the base class's frame, so it is released before the base
        // TearDown runs.
        ed.reset();
        WxTest::TearDown();
    }
    wxStyledTextCtrl* stc() { return ed->stc_widget; }
    // A mouse event at the middle of the character at pos (or at a point).
    void mouse(wxEventType t, wxPoint pt, bool shift = false) {
        wxMouseEvent ev(t);
        ev.SetPosition(pt);
        ev.m_x = pt.x;
        ev.m_y = pt.y;
        ev.SetShiftDown(shift);
        ev.SetEventObject(stc());
        stc()->ProcessWindowEvent(ev);
    }
    // PointFromPosition gives the upper left corner of a character. Half a character width and
    // half a line height are added so that the point falls clearly inside it and not on the border
    // to its neighbour. The width of "f" serves for all characters.
    wxPoint at(int pos) {
        const wxPoint p = stc()->PointFromPosition(pos);
        return wxPoint(p.x + stc()->TextWidth(wxSTC_STYLE_DEFAULT, "f") / 2, p.y + stc()->TextHeight(0) / 2);
    }
    void click(int pos, bool shift = false) {
        mouse(wxEVT_LEFT_DOWN, at(pos), shift);
        mouse(wxEVT_LEFT_UP, at(pos), shift);
    }
    // Shows "f x" and a newline, the text most tests use. Position 0 is f with path {1}, 1 is the
    // blank, which stands for the whole application with path {}, 2 is x with path {2}, and 3 is
    // the newline, which belongs to no subterm.
    void showFx() {
        ed->switchMode(Mode::Derivation);
        displayTerm(*ed, ap(var("f"), {var("x")}));
    }
    // The style of every character: M marked, I indicated, . a lexer style.
    std::string styles() {
        // Gives one letter per byte, so "f x\n" yields four. With f marked and x indicated the
        // result is "M.I."; a style from 30 up that is neither of the two appears as '?' and fails
        // the comparison.
        std::string r;
        for (int i = 0; i < stc()->GetLength(); ++i) {
            const int st = stc()->GetStyleAt(i);
            r += st == M ? 'M' : st == I ? 'I' : st < 30 ? '.' : '?';
        }
        return r;
    }
    static constexpr int M = pe_MARKED_STYLE, I = pe_INDICATE_STYLE;

    std::unique_ptr<PrettyEditor> ed;
};

// Some colours are compared with the configured constants and others with literal values, so a
// change to the configuration can require a change here.
TEST_F(PrettyEditorTest, StylesAndColours) {
    EXPECT_EQ(stc()->StyleGetForeground(M), rgb(pe_marked_fg));
    EXPECT_EQ(stc()->StyleGetBackground(M), wxColour(50, 40, 170));
    EXPECT_FALSE(stc()->StyleGetUnderline(M));
    EXPECT_EQ(stc()->StyleGetForeground(I), wxColour(255, 244, 70));
    EXPECT_EQ(stc()->StyleGetBackground(I), rgb(pe_indicate_bg));
    EXPECT_TRUE(stc()->StyleGetUnderline(I));
    EXPECT_EQ(stc()->StyleGetForeground(wxSTC_HA_KEYWORD), wxColour("#002299"));
    EXPECT_TRUE(stc()->StyleGetBold(wxSTC_HA_KEYWORD));
    EXPECT_TRUE(stc()->StyleGetBold(wxSTC_HA_OPERATOR));
    EXPECT_EQ(stc()->StyleGetForeground(wxSTC_HA_STRING), wxColour("#e55709"));
    EXPECT_EQ(stc()->StyleGetForeground(wxSTC_HA_CAPITAL), wxColour("#ac2525"));
    EXPECT_EQ(stc()->StyleGetForeground(wxSTC_HA_NUMBER), wxColour("#ccaa00"));
    EXPECT_TRUE(stc()->StyleGetItalic(wxSTC_HA_COMMENTLINE));
    EXPECT_EQ(stc()->StyleGetForeground(wxSTC_HA_COMMENTBLOCK), wxColour("#777777"));
    EXPECT_EQ(stc()->StyleGetSize(wxSTC_STYLE_DEFAULT), 9);
    EXPECT_EQ(stc()->StyleGetSize(wxSTC_HA_CLASS), 9);
    // Console mode at creation: writable and empty.
    EXPECT_EQ(ed->mode, Mode::CommandLine);
    EXPECT_FALSE(stc()->GetReadOnly());
    EXPECT_EQ(stc()->GetLength(), 0);
}

// The first occurrence of the word as a whole word.
std::size_t wordAt(const std::string& text, const std::string& word) {
    // The cast is needed because std::isalnum is undefined for negative values, which the bytes of
    // a UTF-8 character can be where char is signed.
    auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // A hit inside a longer word is skipped and the search resumes one byte later. In "xin in",
    // looking for "in" rejects position 1, as x stands before it, and returns 4.
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at == 0 || !isIdent(text[at - 1]);
        const bool after = at + word.size() >= text.size() || !isIdent(text[at + word.size()]);
        if (before && after) return at;
    }
    return std::string::npos;
}

TEST_F(PrettyEditorTest, KeywordsOfAShownTermAreStyled) {
    ed->switchMode(Mode::Derivation);
    // A let binding y to x around a case with one alternative, so that all four keywords looked
    // for below occur in one text.
    displayTerm(*ed, ELet({{var("y"), var("x")}}, ECase(var("y"), {{var("z"), var("z")}})));
    const std::string text = stc()->GetText().utf8_string();
    ASSERT_EQ(text.substr(0, 4), "let ") << text;
    for (const char* kw : {"let", "in", "case", "of"}) {
        const auto at = wordAt(text, kw);
        ASSERT_NE(at, std::string::npos) << kw << " in " << text;
        EXPECT_EQ(stc()->GetStyleAt(static_cast<int>(at)), wxSTC_HA_KEYWORD) << kw << " in " << text;
    }
    EXPECT_NE(stc()->GetStyleAt(static_cast<int>(text.find('x'))), wxSTC_HA_KEYWORD);
    // Marking re-colours the text: the keywords keep their style.
    click(static_cast<int>(text.find('x')));
    EXPECT_EQ(stc()->GetStyleAt(0), wxSTC_HA_KEYWORD);
}

TEST_F(PrettyEditorTest, HorizontalScrollbarFollowsTheWidestLine) {
    // These lines fit into the view, so neither scrollbar may appear yet. The 300 characters added
    // next are wider than its 780 pixels.
    stc()->AppendText("? :a Kovra/Examples/Lists.hs\nloaded\n? ");
    EXPECT_FALSE(testing::scrollbarShown(stc(), wxHORIZONTAL));
    EXPECT_FALSE(testing::scrollbarShown(stc(), wxVERTICAL));
    stc()->AppendText(std::string(300, 'x') + "\n");
    EXPECT_TRUE(testing::scrollbarShown(stc(), wxHORIZONTAL));
    // An emptied view starts narrow again.
    ed->switchMode(Mode::Derivation);
    displayTerm(*ed, ap(var("f"), {var("x")}));
    EXPECT_FALSE(testing::scrollbarShown(stc(), wxHORIZONTAL));
    // Derivation mode leaves the control read-only, and text appended to a read-only control is
    // dropped, so the sixty lines need this.
    stc()->SetReadOnly(false);
    for (int i = 0; i < 60; ++i) stc()->AppendText("\n");
    EXPECT_TRUE(testing::scrollbarShown(stc(), wxVERTICAL));
}

TEST_F(PrettyEditorTest, ShowsADocumentWithTaggedChunks) {
    showFx();
    EXPECT_EQ(stc()->GetText(), "f x\n");
    EXPECT_TRUE(stc()->GetReadOnly());
    // Ranges hold a start and an end that is not included: f, the blank and x. The newline at 3 is
    // outside all of them.
    EXPECT_EQ(ed->text_tags, (std::vector<TextRange>{{0, 1}, {1, 2}, {2, 3}}));
    // Ranges are byte positions: a name with a two-byte character shifts the rest by two.
    displayTerm(*ed, ap(var("\xc3\xa9t\xc3\xa9"), {var("x")}));
    // The name takes five bytes, two for each accented letter and one for t. The blank, x and the
    // newline bring the length to eight.
    EXPECT_EQ(stc()->GetLength(), 8);
    EXPECT_EQ(ed->text_tags, (std::vector<TextRange>{{0, 5}, {5, 6}, {6, 7}}));
    click(6);
    EXPECT_EQ(ed->getMarkedTags(), (std::vector<std::vector<TextRange>>{{{6, 7}}}));
    // Lines broken at width 100: the line break and indentation are pieces of their own, and
    // belong to no chunk.
    std::vector<E> xs;
    for (int i = 0; i < 30; ++i) xs.push_back(var("argument" + std::to_string(i)));
    E t = var("f");
    for (const E& x : xs) t = EApp(t, x);
    displayTerm(*ed, t);
    EXPECT_GT(stc()->GetLineCount(), 2);
    // The head and 30 arguments make 31 names, and 30 blanks stand between them, hence 61. Line
    // breaks add pieces of their own, so the count must be higher.
    EXPECT_GT(ed->text_tags.size(), 61u);  // 61 chunks, and the line breaks in front of some
    // Marks something first, so that the empty result below shows the click on the line break
    // removing a mark.
    click(0);
    mouse(wxEVT_LEFT_DOWN, at(stc()->GetLineEndPosition(0)));  // a line break
    EXPECT_TRUE(ed->getMarkedParts().empty());
    EXPECT_FALSE(ed->showsHand());
}

// Walks through the marking rules on "f x": a plain click replaces the marks, a click with Shift
// adds one, and marks inside a newly marked term are absorbed by it.
TEST_F(PrettyEditorTest, ClicksMarkSubterms) {
    showFx();
    click(0);
    EXPECT_EQ(ed->getMarkedParts(), (std::vector<IntList>{{1}}));
    EXPECT_EQ(styles(), "M...");
    // The blank belongs to the application itself, so the whole term is marked, with the empty
    // path.
    click(1);
    EXPECT_EQ(ed->getMarkedParts(), (std::vector<IntList>{{}}));
    EXPECT_EQ(styles(), "MMM.");
    click(0);
    click(2, true);
    // The latest mark comes first in the list.
    EXPECT_EQ(ed->getMarkedParts(), (std::vector<IntList>{{2}, {1}}));
    EXPECT_EQ(styles(), "M.M.");
    click(1, true);
    // Marking the whole application takes in the marks on f and x, which leaves one entry.
    EXPECT_EQ(ed->getMarkedParts(), (std::vector<IntList>{{}}));
    // Below the last line: a modifier changes nothing, a plain click removes the marks.
    const wxPoint below(20, stc()->TextHeight(0) * 5);
    mouse(wxEVT_LEFT_DOWN, below, true);
    EXPECT_EQ(ed->getMarkedParts(), (std::vector<IntList>{{}}));
    mouse(wxEVT_LEFT_DOWN, below);
    EXPECT_TRUE(ed->getMarkedParts().empty());
    EXPECT_EQ(styles(), "....");
    // Right of the line's end is empty space too.
    click(0);
    // The same height as the text but far beyond its three characters, so no subterm lies under
    // the point.
    mouse(wxEVT_LEFT_DOWN, wxPoint(400, at(0).y));
    EXPECT_TRUE(ed->getMarkedParts().empty());
}

TEST_F(PrettyEditorTest, HoverIndicatesWithTheHandCursor) {
    showFx();
    // A mark on f makes it visible below how marks and indication share the text.
    click(0);
    mouse(wxEVT_MOTION, at(2));
    EXPECT_TRUE(ed->showsHand());
    EXPECT_TRUE(stc()->GetCursor().IsSameAs(ed->cursors.second));
    EXPECT_EQ(styles(), "M.I.");
    mouse(wxEVT_MOTION, at(1));
    // Over the blank the whole application is indicated, and this covers the mark on f. Once the
    // pointer moves away, the mark shows again, since it was only painted over.
    EXPECT_EQ(styles(), "III.");
    mouse(wxEVT_MOTION, wxPoint(20, stc()->TextHeight(0) * 5));
    EXPECT_FALSE(ed->showsHand());
    EXPECT_TRUE(stc()->GetCursor().IsSameAs(ed->cursors.first));
    EXPECT_EQ(styles(), "M...");
    // Leaving the control removes the indication and keeps the marks.
    mouse(wxEVT_MOTION, at(2));
    mouse(wxEVT_LEAVE_WINDOW, wxPoint(-5, -5));
    EXPECT_EQ(styles(), "M...");
    EXPECT_EQ(ed->getMarkedParts(), (std::vector<IntList>{{1}}));
    // Motion with a button held marks nothing and indicates nothing.
    wxMouseEvent drag(wxEVT_MOTION);
    // Built by hand because the mouse helper has no way to say that a button is held.
    drag.SetPosition(at(2));
    drag.m_x = at(2).x;
    drag.m_y = at(2).y;
    drag.SetLeftDown(true);
    stc()->ProcessWindowEvent(drag);
    EXPECT_EQ(styles(), "M...");
}

TEST_F(PrettyEditorTest, DerivationModeSwallowsCaretAndSelectionEvents) {
    showFx();
    // Puts the caret at a known place, so that the checks below can tell whether a mouse event
    // moved it.
    stc()->GotoPos(0);
    mouse(wxEVT_LEFT_DOWN, at(2));
    mouse(wxEVT_MOTION, at(3));
    mouse(wxEVT_LEFT_UP, at(3));
    mouse(wxEVT_LEFT_DCLICK, at(2));
    EXPECT_EQ(stc()->GetCurrentPos(), 0);
    EXPECT_EQ(stc()->GetSelectionStart(), stc()->GetSelectionEnd());
    // Just the press on x set a mark. Dragging on to position 3, releasing there and the double
    // click change neither the mark nor, as checked above, the caret or selection.
    EXPECT_EQ(ed->getMarkedParts(), (std::vector<IntList>{{2}}));
}

// The counterpart of the test before: in CommandLine mode the click reaches the text control,
// which moves the caret, and nothing is marked.
TEST_F(PrettyEditorTest, ConsoleModeKeepsTheControlsMouse) {
    stc()->AppendText("abc def\n");
    stc()->GotoPos(0);
    mouse(wxEVT_LEFT_DOWN, at(5));
    mouse(wxEVT_LEFT_UP, at(5));
    EXPECT_EQ(stc()->GetCurrentPos(), 5);
    EXPECT_TRUE(ed->getMarkedParts().empty());
}

TEST_F(PrettyEditorTest, ANewTermOrAModeSwitchClearsTheMarks) {
    showFx();
    click(0);
    displayTerm(*ed, ap(var("g"), {var("y")}));
    EXPECT_TRUE(ed->getMarkedParts().empty());
    click(2);
    // The path belongs to the new term, where y is the argument. The mark on the old term's f left
    // no trace.
    EXPECT_EQ(ed->getMarkedParts(), (std::vector<IntList>{{2}}));
    ed->switchMode(Mode::CommandLine);
    EXPECT_TRUE(ed->getMarkedParts().empty());
    EXPECT_EQ(stc()->GetLength(), 0);
    EXPECT_FALSE(stc()->GetReadOnly());
    // Derivation mode: read-only, the term view empty until a term is shown; clicks do nothing.
    ed->switchMode(Mode::Derivation);
    EXPECT_TRUE(stc()->GetReadOnly());
    click(0);
    EXPECT_TRUE(ed->getMarkedParts().empty());
}

TEST_F(PrettyEditorTest, RealPointerMarksAndIndicates) {
    showFx();
    wxUIActionSimulator sim;
    // The simulator works in screen coordinates, while at() gives a point within the control.
    const wxPoint x = stc()->ClientToScreen(at(2));
    sim.MouseMove(x);
    // Real pointer events arrive through the window system some time later, so the test must pump
    // until the effect shows. The assertion also keeps the click from being sent before the hover
    // has worked.
    ASSERT_TRUE(pumpUntil([&] { return stc()->GetStyleAt(2) == I; }));
    EXPECT_TRUE(ed->showsHand());
    sim.MouseClick();
    ASSERT_TRUE(pumpUntil([&] { return !ed->getMarkedParts().empty(); }));
    EXPECT_EQ(ed->getMarkedParts(), (std::vector<IntList>{{2}}));
    EXPECT_EQ(stc()->GetCurrentPos(), 0);
}

// Guards against deep recursion and steep growth in running time: the term nests 100000 levels
// deep along its tail.
TEST_F(PrettyEditorTest, LongListLiteral) {
    E xs = glob("[]");
    const int n = 100000;
    // Built from the end: each round puts one more x in front of the list so far.
    for (int i = 0; i < n; ++i) xs = cons(var("x"), xs);
    ed->switchMode(Mode::Derivation);
    // The clock starts after the term is built, so it covers displaying it, reading the text back
    // and one click.
    auto t0 = std::chrono::steady_clock::now();
    displayTerm(*ed, xs);
    const wxString text = stc()->GetText();
    EXPECT_TRUE(text.StartsWith("[x\n, x\n, x")) << text.Left(30);  // too long for one line
    // Position 0 is the opening bracket.
    click(1);  // the first x
    ASSERT_EQ(ed->getMarkedTags().size(), 1u);
    EXPECT_EQ(ed->getMarkedTags().front(), (std::vector<TextRange>{{1, 2}}));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 60.0);
    ed->switchMode(Mode::CommandLine);
    xs = glob("[]");  // frees the long spine here
}

TEST_F(PrettyEditorTest, Screenshot) {
    showFx();
    E t = ap(var("map"), {ap(var("f"), {var("x")}), ap(glob("filter"), {var("p"), var("ys")})});
    displayTerm(*ed, ap(glob("foldr"), {var("g"), var("z"), t}));
    const wxString s = stc()->GetText();
    // Find counts characters while click expects byte positions. The two agree here because the
    // text is plain ASCII.
    click(s.Find("f x") + 2);                    // x
    click(s.Find("filter"), true);               // filter p ys's head
    mouse(wxEVT_MOTION, at(s.Find("map") + 3));  // the blank: the whole map application
    // Hovering over the application leaves the two marks in place, so the picture shows marked and
    // indicated text together.
    EXPECT_EQ(ed->getMarkedParts().size(), 2u);
    EXPECT_TRUE(testing::screenshot(stc(), "editor_marked_indicated"));
}

}  // namespace
}  // namespace kovra::gui
