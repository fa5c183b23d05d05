// The console in the term view's control: prompt, reading a line, dispatch, the protected text
// before the input area, output written while a line is awaited, and the mode switch.
#include "Gui/Wx/Gui.hpp"

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "Gui/Wx/WxTestSupport.hpp"

namespace kovra::gui {
namespace {

using testing::pump;
using testing::pumpUntil;

class ConsoleTest : public testing::WxTest {
protected:
    void SetUp() override {
        WxTest::SetUp();
        if (HasFatalFailure()) return;
        ed = std::make_unique<PrettyEditor>(frame);
        ed->stc_widget->SetSize(0, 0, 780, 460);
        con = std::make_unique<Console>(*ed);
        table = {
            {":x", "query", [this](const std::string& a) { calls.push_back(":x " + a); }},
            {":w", "write", [this](const std::string& a) { e_writeln(*con, "wrote " + a); }},
        };
        dflt = [this](const std::string& a) { calls.push_back("default " + a); };
        pump();
    }
    void TearDown() override {
        con.reset();
        ed.reset();
        WxTest::TearDown();
    }
    wxStyledTextCtrl* stc() { return ed->stc_widget; }
    std::string text() { return stc()->GetText().utf8_string(); }
    // Typing at the caret, and Enter as the control reports it.
    void type(const std::string& s) { stc()->AddText(wxString::FromUTF8(s)); }
    void enter() {
        stc()->AddText("\n");
        wxStyledTextEvent ev(wxEVT_STC_CHARADDED, stc()->GetId());
        ev.SetKey('\n');
        ev.SetEventObject(stc());
        stc()->ProcessWindowEvent(ev);
    }
    void start() { console(*con, dflt, table); }

    std::unique_ptr<PrettyEditor> ed;
    std::unique_ptr<Console> con;
    core::ConsoleTable table;
    core::ConsoleAction dflt;
    std::vector<std::string> calls;
};

TEST_F(ConsoleTest, ReadsALineAfterTheKeyEvent) {
    e_writeln(*con, "hello");
    std::vector<std::string> lines;
    con->prompted("? ", [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(text(), "hello\n? ");
    EXPECT_EQ(con->inputStart(), 8);
    EXPECT_EQ(stc()->GetCurrentPos(), 8);
    type("abc");
    enter();
    EXPECT_TRUE(lines.empty());  // runs after the key event
    EXPECT_FALSE(con->waiting());
    pump();
    EXPECT_EQ(lines, (std::vector<std::string>{"abc"}));
    EXPECT_EQ(text(), "hello\n? abc\n");
    // Enter in the middle of the input area takes the whole area.
    con->readln([&](const std::string& l) { lines.push_back(l); });
    type("left right");
    stc()->GotoPos(stc()->GetLength() - 6);
    enter();
    pump();
    EXPECT_EQ(lines.back(), "left right");
}

TEST_F(ConsoleTest, DispatchesLines) {
    struct Case {
        std::string line;
        std::vector<std::string> calls;
        std::string output;  // what the line added after the input, up to and with the next prompt
    };
    const Case cases[] = {
        {"", {}, "\n? "},
        {"   \t ", {}, "\n? "},
        {":x  a   b ", {":x a b"}, "\n? "},
        {":x", {":x "}, "\n? "},
        {":w one", {}, "\nwrote one\n? "},
        {":X", {}, "\ninvalid command :X\n? "},
        {":xx a", {}, "\ninvalid command :xx\n? "},
        {"f   (g  x)", {"default f   (g  x)"}, "\n"},
    };
    for (const Case& c : cases) {
        calls.clear();
        con->cancel();
        ed->switchMode(Mode::CommandLine);
        start();
        ASSERT_EQ(text(), "? ");
        type(c.line);
        enter();
        pump(20);
        EXPECT_EQ(calls, c.calls) << c.line;
        EXPECT_EQ(text(), "? " + c.line + c.output) << c.line;
        EXPECT_EQ(con->waiting(), c.output != "\n") << c.line;
    }
}

TEST_F(ConsoleTest, TextBeforeTheInputIsProtected) {
    e_writeln(*con, "earlier output");
    start();
    const int in = con->inputStart();
    stc()->CmdKeyExecute(wxSTC_CMD_DELETEBACK);  // Backspace at the input start
    pump();
    EXPECT_EQ(text(), "earlier output\n? ");
    type("ab");  // editing works again afterwards
    stc()->SetSelection(2, 5);
    stc()->ReplaceSelection("zz");  // a change reaching into the old output is refused
    pump();
    EXPECT_EQ(text(), "earlier output\n? ab");
    // A caret placed in earlier output goes back to the input start.
    stc()->GotoPos(3);
    ASSERT_TRUE(pumpUntil([&] { return stc()->GetCurrentPos() >= in; }));
    EXPECT_EQ(stc()->GetCurrentPos(), in);
    type("c");
    EXPECT_EQ(text(), "earlier output\n? cab");
}

TEST_F(ConsoleTest, RealKeyboard) {
    start();
    testing::focusToplevel(frame);
    stc()->SetFocus();
    wxUIActionSimulator sim;
    sim.MouseMove(stc()->ClientToScreen(wxPoint(300, 200)));
    pump(100);
    ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == stc(); }));
    sim.Text("ab");
    for (int i = 0; i < 3; ++i) sim.Char(WXK_BACK);  // the third would delete the prompt
    sim.Text("x  yz");
    ASSERT_TRUE(pumpUntil([&] { return text() == "? x  yz"; })) << text();
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(pumpUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"default x  yz"}));
    EXPECT_EQ(text(), "? x  yz\n");
}

TEST_F(ConsoleTest, OutputWhileWaitingGoesBeforeThePrompt) {
    e_writeln(*con, "start");
    start();
    type(":l fo");
    e_writeln(*con, "loaded theory A");  // a menu command writes while the line is typed
    e_write(*con, "part");
    e_writeln(*con, "ial");
    EXPECT_EQ(text(), "start\nloaded theory A\npartial\n? :l fo");
    type("o");
    EXPECT_EQ(text(), "start\nloaded theory A\npartial\n? :l foo");
    std::vector<std::string> got;
    table.push_back({":l", "load", [&](const std::string& a) { got.push_back(a); }});
    con->cancel();
    start();
    type(":l foo");
    e_writeln(*con, "more output");
    enter();
    pump();
    EXPECT_EQ(got, (std::vector<std::string>{"foo"}));
}

TEST_F(ConsoleTest, ModeSwitchEndsOrRenewsTheWait) {
    start();
    type("half");
    ed->switchMode(Mode::Derivation);
    EXPECT_FALSE(con->waiting());
    EXPECT_EQ(text(), "");
    ed->switchMode(Mode::CommandLine);
    EXPECT_FALSE(con->waiting());
    EXPECT_EQ(text(), "");
    // Console mode again while waiting: a fresh prompt, still waiting.
    start();
    type("x");
    ed->switchMode(Mode::CommandLine);
    EXPECT_TRUE(con->waiting());
    EXPECT_EQ(text(), "? ");
    type(":x 1");
    enter();
    pump();
    EXPECT_EQ(calls, (std::vector<std::string>{":x 1"}));
}

}  // namespace
}  // namespace kovra::gui
