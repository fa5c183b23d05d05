// The modal dialogs with real widgets: each runs its own modal loop while the test acts on it
// from a timer; the message boxes and file dialogs it opens are answered without showing them.
#include "Gui/Wx/Dialogs.hpp"

#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/stc/stc.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Gui/Wx/WxTestSupport.hpp"

namespace kovra::gui {
namespace {

using testing::pump;

// Tests register their action with whenModal first and then make the blocking dialog call. The
// action has to end the modal loop itself, by a button, a key or Close, because the call gives its
// result only after that.
class DialogsTest : public testing::WxTest {
protected:
    void SetUp() override {
        WxTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        canned = std::make_unique<testing::CannedDialogs>();
    }
    void TearDown() override {
        canned.reset();
        WxTest::TearDown();
    }
    // Sends the key straight to the window's handlers, so neither a real keyboard nor the focus is
    // involved. The handlers have run when this returns, and the effect can be checked on the next
    // line. The key code is set through the member because wxKeyEvent has no setter for it.
    static void key(wxWindow* w, int code) {
        wxKeyEvent ev(wxEVT_KEY_DOWN);
        ev.m_keyCode = code;
        ev.SetEventObject(w);
        w->ProcessWindowEvent(ev);
    }
    // Setting a control's value from code does not produce this event, so Enter in an entry has to
    // be sent separately.
    static void textEnter(wxTextCtrl* t) {
        wxCommandEvent ev(wxEVT_TEXT_ENTER, t->GetId());
        ev.SetEventObject(t);
        t->ProcessWindowEvent(ev);
    }
    // Widgets are looked up by window name, so the names given in the dialogs are part of what
    // these tests depend on.
    static wxListBox* list(wxWindow* d) { return child<wxListBox>(d, "items"); }
    static wxTextCtrl* entry(wxWindow* d, const std::string& name) { return child<wxTextCtrl>(d, name); }

    std::unique_ptr<testing::CannedDialogs> canned;
    const std::vector<std::string> items{"alpha", "beta", "gamma"};
};

TEST_F(DialogsTest, SelectOnePreselectedOkAndEsc) {
    whenModal("select_one", [&](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Select one item");
        EXPECT_EQ(list(d)->GetSelection(), 1);
        EXPECT_EQ(wxWindow::FindFocus(), list(d));
        EXPECT_TRUE(testing::screenshot(d, "dialog_select_one"));
        click(d, "Ok");
    });
    EXPECT_EQ(select_one(frame, "Choose a rule", 1, items), 1);
    whenModal("select_one", [&](wxDialog* d) { key(list(d), WXK_ESCAPE); });
    EXPECT_EQ(select_one(frame, "Choose a rule", 1, items), std::nullopt);
    whenModal("select_one", [&](wxDialog* d) { click(d, "Cancel"); });
    EXPECT_EQ(select_one(frame, "Choose a rule", 0, items), std::nullopt);
    // Closing the window counts as Cancel: wxDialog's default close handling acts as if the Cancel
    // button had been pressed.
    whenModal("select_one", [&](wxDialog* d) { d->Close(); });
    EXPECT_EQ(select_one(frame, "Choose a rule", 0, items), std::nullopt);
}

TEST_F(DialogsTest, SelectOneGuardsItsSelection) {
    // Out of range preselections are clamped; an empty list selects nothing and Ok does nothing.
    struct Case {
        std::optional<int> pre;
        std::vector<std::string> items;
        int selected;
    };
    // With three items, 7 becomes the last row 2 and -3 becomes row 0. No preselection stays none,
    // and 0 in an empty list has no row to refer to.
    const Case cases[] = {{7, items, 2}, {-3, items, 0}, {std::nullopt, items, wxNOT_FOUND}, {0, {}, wxNOT_FOUND}};
    for (const Case& c : cases) {
        whenModal("select_one", [&](wxDialog* d) {
            pump(100);  // the list has the focus: it must not select a row by itself
            EXPECT_EQ(list(d)->GetSelection(), c.selected);
            click(d, "Ok");
            if (c.selected == wxNOT_FOUND) {
                EXPECT_TRUE(d->IsModal());  // nothing selected: Ok does nothing
                // Ok has left the dialog open, so Escape must end it for select_one to return.
                key(list(d), WXK_ESCAPE);
            }
        });
        auto r = select_one(frame, "m", c.pre, c.items);
        EXPECT_EQ(r, c.selected == wxNOT_FOUND ? std::nullopt : std::optional<int>(c.selected));
    }
}

TEST_F(DialogsTest, SelectOneByKeyboard) {
    // Real keys: Down selects a row (the user's selection is kept), Enter chooses it.
    int chosen = -2;
    whenModal("select_one", [&](wxDialog* d) {
        testing::focusToplevel(d);
        list(d)->SetFocus();
        wxUIActionSimulator sim;
        sim.Char(WXK_DOWN);
        // Simulated keys arrive through the event queue, so the selection is polled instead of
        // being read at once.
        ASSERT_TRUE(testing::pumpUntil([&] { return list(d)->GetSelection() != wxNOT_FOUND; }));
        pump(100);
        // The row that Down reaches is recorded rather than assumed; the test asks only that Enter
        // yields the same row.
        chosen = list(d)->GetSelection();
        sim.Char(WXK_RETURN);
    });
    auto r = select_one(frame, "m", std::nullopt, items);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, chosen);
}

TEST_F(DialogsTest, SelectOneDoubleClickOnlySelects) {
    // A real double click on a row selects it and leaves the dialog open; Ok then chooses it.
    bool stayedOpen = false;
    whenModal("select_one", [&](wxDialog* d) {
        wxListBox* l = list(d);
        testing::focusToplevel(d);
        wxRect row;
        // Searches downwards one pixel at a time for the top of row 2, "gamma", and stops at the
        // bottom of the list if it is not found. The click then goes 3 pixels lower, to stay off
        // the row's edge.
        int y = 0;
        while (y < l->GetClientSize().y && l->HitTest(wxPoint(5, y)) != 2) ++y;
        ASSERT_EQ(l->HitTest(wxPoint(5, y + 3)), 2);
        wxUIActionSimulator sim;
        sim.MouseMove(l->ClientToScreen(wxPoint(20, y + 3)));
        pump(100);
        sim.MouseDblClick();
        ASSERT_TRUE(testing::pumpUntil([&] { return l->GetSelection() == 2; }));
        // Leaves time for a close caused by the double click to take effect; checking at once
        // could miss it.
        pump(300);
        stayedOpen = d->IsModal() && d->IsShown();
        // Ok is clicked only in a dialog that is still open. The flag is checked after the call
        // has returned, so a dialog that closed too early is reported there.
        if (stayedOpen) click(d, "Ok");
    });
    EXPECT_EQ(select_one(frame, "m", std::nullopt, items), 2);
    EXPECT_TRUE(stayedOpen);
}

TEST_F(DialogsTest, SelectMany) {
    whenModal("select_many", [&](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Select multiple items");
        pump(100);
        wxArrayInt sel;
        EXPECT_EQ(list(d)->GetSelections(sel), 0);
        key(list(d), WXK_RETURN);  // nothing selected: stays open
        EXPECT_TRUE(d->IsModal());
        // In a multiple selection list each call adds a row. Row 2 is selected before row 0, yet
        // the result is expected in list order, {0, 2}.
        list(d)->SetSelection(2);
        list(d)->SetSelection(0);
        EXPECT_TRUE(testing::screenshot(d, "dialog_select_many"));
        key(list(d), WXK_RETURN);
    });
    EXPECT_EQ(select_many(frame, "Choose rules", items), (std::vector<int>{0, 2}));
    whenModal("select_many", [&](wxDialog* d) { click(d, "Cancel"); });
    EXPECT_EQ(select_many(frame, "Choose rules", items), std::nullopt);
}

TEST_F(DialogsTest, AskNameKeepsARejectedText) {
    std::vector<std::string> checked;
    // Records each text it is given, so the test can tell that the rejected and the accepted text
    // were each checked once.
    core::Validator check = [&](const std::string& s) -> Error<Unit> {
        checked.push_back(s);
        if (s != "good") return Fail("bad name: " + s);
        return Ok();
    };
    whenModal("ask_name", [&](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Name of the rule");
        wxTextCtrl* e = entry(d, "entry");
        EXPECT_EQ(wxWindow::FindFocus(), e);
        e->SetValue("bad");
        textEnter(e);
        EXPECT_TRUE(d->IsModal());
        EXPECT_EQ(e->GetValue(), "bad");
        // This has to be fatal, because the next lines index the first box.
        ASSERT_EQ(canned->boxes.size(), 1u);
        EXPECT_EQ(canned->boxes[0].caption, "Error");
        EXPECT_EQ(canned->boxes[0].message, "bad name: bad");
        EXPECT_TRUE(testing::screenshot(d, "dialog_ask_name"));
        e->SetValue("good");
        click(d, "Ok");
    });
    EXPECT_EQ(ask_name_dialog(frame, "Name of the rule", check), "good");
    EXPECT_EQ(checked, (std::vector<std::string>{"bad", "good"}));
    whenModal("ask_name", [&](wxDialog* d) { key(entry(d, "entry"), WXK_ESCAPE); });
    EXPECT_EQ(ask_name_dialog(frame, "t", check), std::nullopt);
}

TEST_F(DialogsTest, SubstitutionRunsAllChecksAndFocusesTheFirstFailure) {
    std::vector<std::string> checked;
    core::Validator number = [&](const std::string& s) -> Error<Unit> {
        checked.push_back(s);
        // The empty text needs its own test: find_first_not_of returns npos for it, which would
        // otherwise pass as a number.
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return Fail("not a number");
        return Ok();
    };
    // Each pair is a variable's name and the text its entry starts with.
    const std::vector<std::pair<std::string, std::string>> vars{{"a", ""}, {"b", ""}, {"c", ""}};
    whenModal("ask_subst", [&](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Substitute");
        EXPECT_EQ(wxWindow::FindFocus(), entry(d, "entry0"));
        entry(d, "entry0")->SetValue("1");
        textEnter(entry(d, "entry0"));  // Enter moves to the next entry
        EXPECT_EQ(wxWindow::FindFocus(), entry(d, "entry1"));
        entry(d, "entry1")->SetValue("x");
        entry(d, "entry2")->SetValue("y");
        textEnter(entry(d, "entry2"));  // Enter in the last entry is Ok
        // All three texts are checked although "x" already fails, and the failing "y" gets no box
        // of its own.
        EXPECT_EQ(checked, (std::vector<std::string>{"1", "x", "y"}));
        ASSERT_EQ(canned->boxes.size(), 1u);
        EXPECT_EQ(canned->boxes[0].caption, "Error");
        // The "x" in the message is the rejected text of the second entry, not a variable name;
        // that variable is called b.
        EXPECT_EQ(canned->boxes[0].message, "x\n\nnot a number");
        // Lets pending events run first, so that a focus change still waiting in the queue is
        // counted.
        pump(50);
        EXPECT_EQ(wxWindow::FindFocus(), entry(d, "entry1"));
        EXPECT_TRUE(d->IsModal());
        EXPECT_TRUE(testing::screenshot(d, "dialog_ask_subst"));
        entry(d, "entry1")->SetValue("2");
        entry(d, "entry2")->SetValue("3");
        click(d, "Ok");
    });
    EXPECT_EQ(ask_subst_dialog(frame, "Enter substitution", vars, number),
              (std::vector<std::string>{"1", "2", "3"}));
    // Renaming: the entries hold the names; Ok without changes yields them.
    whenModal("ask_subst", [&](wxDialog* d) {
        EXPECT_EQ(entry(d, "entry1")->GetValue(), "y");
        click(d, "Ok");
    });
    core::Validator any = [](const std::string&) -> Error<Unit> { return Ok(); };
    EXPECT_EQ(ask_subst_dialog(frame, "Rename", {{"x", "x"}, {"y", "y"}}, any), (std::vector<std::string>{"x", "y"}));
    whenModal("ask_subst", [&](wxDialog* d) { key(entry(d, "entry0"), WXK_ESCAPE); });
    EXPECT_EQ(ask_subst_dialog(frame, "Rename", {{"x", "x"}}, any), std::nullopt);
}

TEST_F(DialogsTest, InformationDialogSavesTheWidth100Text) {
    using unparser::PlainText;
    std::vector<unparser::PPDoc<PlainText>> words;
    // On one line the 40 words would take 10 * 5 + 30 * 6 characters plus 39 separators of 2, so
    // 308 in all. That is well over 100, so the layout has to break lines.
    for (int i = 0; i < 40; ++i) words.push_back(unparser::pp_text<PlainText>("word" + std::to_string(i)));
    const auto doc = unparser::pp_sepby(words, ", ");
    const std::string text = unparser::layout(100, 100, doc);
    ASSERT_NE(text.find('\n'), std::string::npos);
    const std::string path = (std::filesystem::temp_directory_path() / "kovra-info-save-test.txt").string();
    // Removes a file left by an earlier run, which could otherwise pass for the one saved here.
    std::filesystem::remove(path);
    whenModal("pretty_info", [&](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Derived rule");
        auto* view = child<wxStyledTextCtrl>(d, "text");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetText().utf8_string(), text);
        EXPECT_TRUE(view->GetReadOnly());
        EXPECT_EQ(view->GetLexer(), wxSTC_LEX_HASKELL);
        canned->showFileDialogs = true;
        // Each answer is set before the click that needs it, since the file dialog is opened while
        // Save is being handled. Of the three rounds only the last may produce an error box.
        canned->answerFileDialog(std::nullopt);  // Cancel in the file dialog: nothing
        click(d, "Save");
        canned->answerFileDialog(path);
        click(d, "Save");
        // Ordinary files cannot be created under /proc, whatever the user's rights, so this write
        // fails even for root.
        canned->answerFileDialog("/proc/kovra-info-save-test.txt");  // cannot be written
        click(d, "Save");
        EXPECT_TRUE(d->IsModal());
        EXPECT_TRUE(testing::screenshot(d, "dialog_pretty_info"));
        click(d, "Ok");
    });
    show_pretty_info_dialog(frame, "Derived rule", doc);
    ASSERT_FALSE(canned->fileMessages.empty());
    for (const std::string& m : canned->fileMessages) EXPECT_EQ(m, "Save To File");
    // Binary mode keeps line ends as they are, so the saved text is compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), text);
    ASSERT_EQ(canned->boxes.size(), 1u);
    EXPECT_EQ(canned->boxes[0].caption, "Error");
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the path in the message is left open and printed on failure.
    EXPECT_EQ(canned->boxes[0].message.rfind("Error writing file:\n/proc/kovra-info-save-test.txt\n", 0), 0u)
        << canned->boxes[0].message;
    std::filesystem::remove(path);
}

// The shipped manual: long, and English prose.
std::string shippedManual() {
    // Four steps up from this source file, through Wx, Gui and tests, lead to the project root. If
    // the manual cannot be opened the result is an empty string, which the caller's line count
    // rejects.
    const auto root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
    std::ifstream in(root / "Kovra" / "manual.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(DialogsTest, InformationDialogScrollsALongTextAndColoursOnlyHaskell) {
    const std::string manual = shippedManual();
    // Makes sure the text is long enough to need the vertical scrollbar expected below.
    ASSERT_GT(std::count(manual.begin(), manual.end(), '\n'), 100);
    whenModal("pretty_info", [&](wxDialog* d) {
        auto* view = child<wxStyledTextCtrl>(d, "text");
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(testing::scrollbarShown(view, wxVERTICAL));
        EXPECT_FALSE(testing::scrollbarShown(view, wxHORIZONTAL));
        EXPECT_NE(view->GetLexer(), wxSTC_LEX_HASKELL);  // prose: no Haskell colouring
        EXPECT_TRUE(testing::screenshot(d, "dialog_manual"));
        click(d, "Ok");
    });
    show_plain_info_dialog(frame, "Manual", manual);
    // A rule's text is Haskell: coloured, its keywords styled.
    whenModal("pretty_info", [&](wxDialog* d) {
        auto* view = child<wxStyledTextCtrl>(d, "text");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetLexer(), wxSTC_LEX_HASKELL);
        // Position 6 is the "l" of "let" in "r x = let y = x in y", counted from 0.
        EXPECT_EQ(view->GetStyleAt(6), wxSTC_HA_KEYWORD);
        EXPECT_FALSE(testing::scrollbarShown(view, wxVERTICAL));
        click(d, "Ok");
    });
    show_pretty_info_dialog(frame, "inf: T.r", "r x = let y = x in y");
}

// The message boxes and file dialogs, caught by the toolkit's own dialog testing.
template <class D>
class Expect : public wxExpectModalBase<D> {
public:
    // The strings belong to the caller and must outlive the expectation. Leave out message when
    // only the caption matters.
    Expect(int answer, std::string* caption, std::string* message = nullptr)
        : answer_(answer), caption_(caption), message_(message) {}

protected:
    int OnInvoked(D* d) const override {
        // The branch must be chosen at compile time, because wxFileDialog has no GetCaption and
        // wxMessageDialog has no GetWildcard. For a file dialog the message serves as the caption
        // and the wildcard as the message.
        if constexpr (std::is_same_v<D, wxMessageDialog>) {
            *caption_ = d->GetCaption().utf8_string();
            if (message_) *message_ = d->GetMessage().utf8_string();
        } else {
            *caption_ = d->GetMessage().utf8_string();
            if (message_) *message_ = d->GetWildcard().utf8_string();
        }
        // The dialog's ShowModal returns this value without the dialog being shown, so it stands
        // for the button the user pressed.
        return answer_;
    }

private:
    int answer_;
    std::string* caption_;
    std::string* message_;
};

// Has no CannedDialogs, unlike the fixture above: here the expectations passed to wxTEST_DIALOG
// give the answers.
class BoxesTest : public testing::WxTest {};

TEST_F(BoxesTest, MessageBoxesAndFileDialogs) {
    std::string caption, message;
    // wxTEST_DIALOG runs its first argument and reports a failure if the expected dialog does not
    // appear.
    wxTEST_DIALOG(EXPECT_TRUE(warning_box(frame, "Do you really want to quit?")),
                  Expect<wxMessageDialog>(wxID_OK, &caption, &message));
    EXPECT_EQ(caption, "Warning");
    EXPECT_EQ(message, "Do you really want to quit?");
    wxTEST_DIALOG(EXPECT_FALSE(warning_box(frame, "m")), Expect<wxMessageDialog>(wxID_CANCEL, &caption));
    wxTEST_DIALOG(EXPECT_TRUE(yes_no_box(frame, "m")), Expect<wxMessageDialog>(wxID_YES, &caption));
    EXPECT_EQ(caption, "Info");
    wxTEST_DIALOG(EXPECT_FALSE(yes_no_box(frame, "m")), Expect<wxMessageDialog>(wxID_NO, &caption));
    wxTEST_DIALOG(error_box(frame, "it failed"), Expect<wxMessageDialog>(wxID_OK, &caption, &message));
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(message, "it failed");
    // A file dialog can change the working directory of the process, so it is noted here and
    // compared after both dialogs.
    const auto cwd = std::filesystem::current_path();
    std::optional<std::string> path;
    wxTEST_DIALOG(path = file_dialog(frame, core::FileDialog::Open), Expect<wxFileDialog>(wxID_CANCEL, &caption, &message));
    EXPECT_EQ(caption, "Open File");
    // The wildcard alternates descriptions and patterns, separated by bars: first the Haskell
    // suffixes, then any file.
    EXPECT_EQ(message, "Haskell (*.hs, *.lhs, *.as, *.las)|*.hs;*.lhs;*.as;*.las|Any file (*)|*");
    EXPECT_EQ(path, std::nullopt);
    wxTEST_DIALOG(path = file_dialog(frame, core::FileDialog::Save), Expect<wxFileDialog>(wxID_CANCEL, &caption));
    EXPECT_EQ(caption, "Save File");
    EXPECT_EQ(path, std::nullopt);
    EXPECT_EQ(std::filesystem::current_path(), cwd);
}

}  // namespace
}  // namespace kovra::gui
