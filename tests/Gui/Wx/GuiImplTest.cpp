// The whole main window over a scripted front end: start-up (greeting, or the initialisation
// error), the menus and buttons enabled by mode, the lists and their selections, the theory
// selector's mouse actions, the console, the trace file, and the ways the window closes.
#include "Gui/Wx/GuiImpl.hpp"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/eventfilter.h>
#include <wx/statusbr.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Gui/FakeFrontend.hpp"
#include "Gui/Wx/MainWindow.hpp"
#include "Gui/Wx/WxTestSupport.hpp"

namespace kovra::gui {
namespace {

using kovra::testing::FakeData;
using kovra::testing::FakeFrontend;
using kovra::testing::fakeTheory;
using testing::CannedDialogs;
using testing::pump;
using testing::pumpUntil;

// A file that cannot be opened gives an empty string, not an error, so a comparison with the
// expected content is what reports a missing file.
std::string readAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The enabled state of every menu item (separators excluded), as "menu/label" -> enabled, and of
// every button.
std::vector<std::pair<std::string, bool>> enabledItems(wxFrame* frame) {
    // Items come in menu bar order and each carries its menu's title, so equal labels in two menus
    // stay distinct. The label calls drop mnemonics and accelerators, which is why callers compare
    // plain text such as "File/Quit". Items inside submenus are not visited.
    std::vector<std::pair<std::string, bool>> r;
    wxMenuBar* bar = frame->GetMenuBar();
    for (size_t k = 0; k < bar->GetMenuCount(); ++k) {
        wxMenu* m = bar->GetMenu(k);
        for (wxMenuItem* it : m->GetMenuItems())
            if (!it->IsSeparator())
                r.emplace_back((bar->GetMenuLabelText(k) + "/" + it->GetItemLabelText()).utf8_string(), it->IsEnabled());
    }
    return r;
}
// Walks the window tree depth first with an explicit stack, so buttons nested in panels at any
// depth are found.
std::vector<std::pair<std::string, bool>> enabledButtons(wxWindow* frame) {
    std::vector<std::pair<std::string, bool>> r;
    std::vector<wxWindow*> stack{frame};
    while (!stack.empty()) {
        wxWindow* w = stack.back();
        stack.pop_back();
        if (auto* b = dynamic_cast<wxButton*>(w)) r.emplace_back(b->GetLabel().utf8_string(), b->IsEnabled());
        const auto& ch = w->GetChildren();
        // Children are pushed last to first, so that the first child is popped first and the
        // buttons come out in child order.
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
    }
    return r;
}

// Runs each test in a scratch directory of its own, because the program opens its theories by
// relative paths. A test scripts the front end, calls start(), and then drives the window with
// events sent to its controls. Expectations may be checked straight after a helper such as
// typeLine(), since it pumps the event loop before it returns.
class GuiImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::toolkitRunning) << "the window tests need a display";
        oldDir = std::filesystem::current_path();
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and the process id keep tests that run at the same time out of each
        // other's directories.
        dir = std::filesystem::temp_directory_path() /
              (std::string("kovra-win-") + info->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        // Opening an output stream creates no directories, so the one for the initial theory must
        // exist before start() writes the file there.
        std::filesystem::create_directories(dir / "Kovra" / "Theory");
        // Built from the absolute old directory, so the path stays valid after the working
        // directory changes on the next line.
        shots = oldDir / "screenshots";
        std::filesystem::current_path(dir);
        // The initial theory file yields two theories: Prelude, and Theory.Prelude, which imports
        // it. Their content comes from this script; start() puts just an empty file on disk.
        fe.files[core::initialTheoryFile()] = {{fakeTheory("Prelude", "base/Prelude.hs"), {}},
                                               {fakeTheory("Theory.Prelude", core::initialTheoryFile()),
                                                {PlainMod("Prelude")}}};
    }
    void TearDown() override {
        // A test may have failed before the window existed, or may have closed it itself; in the
        // second case the weak reference is null and there is nothing left to destroy.
        if (gui.hasState() && alive) {
            alive->Destroy();
            // Destroying a top-level window is deferred, so the event loop has to run once more
            // for the frame to be deleted.
            pump(30);
        }
        // Leave the scratch directory before removing it: the next test in this process takes its
        // old directory from the current path.
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
    }
    // Starts the program and waits until the console prompts. Without the prelude file the
    // scripted entry for it still exists, so the failed start-up comes from the file missing on
    // disk. A trace path makes the program record its actions there.
    void start(bool withPrelude = true, std::optional<std::string> trace = std::nullopt) {
        if (withPrelude) std::ofstream(core::initialTheoryFile()) << "";
        cell = kovra_main(fe, gui, trace);
        ASSERT_TRUE(gui.hasState());
        // Must be set as soon as the window exists, since TearDown and the closing tests rely on
        // it to learn whether the frame is still there.
        alive = gui.state().main_window;
        frame()->Move(0, 0);
        // The initial theories are processed from the event loop, once the window is drawn.
        ASSERT_TRUE(pumpUntil([&] { return gui.state().console->waiting(); }, 10000));
        pump(50);
    }
    // Use this only while the window is open; after a close, ask alive instead.
    wxFrame* frame() { return gui.state().main_window; }
    wxStyledTextCtrl* stc() { return gui.state().input_edit(); }
    std::string text() { return stc()->GetText().utf8_string(); }
    // Types the line at the end of the console and presses Enter.
    void typeLine(const std::string& line) {
        // The line has to land behind the prompt, wherever the caret was left.
        stc()->GotoPos(stc()->GetLength());
        stc()->AddText(wxString::FromUTF8(line + "\n"));
        // Text inserted by a program raises no character event, so the one that Enter would cause
        // is sent by hand. Its handler runs inside ProcessWindowEvent; the pump afterwards serves
        // whatever it has queued.
        wxStyledTextEvent ev(wxEVT_STC_CHARADDED, stc()->GetId());
        ev.SetKey('\n');
        ev.SetEventObject(stc());
        stc()->ProcessWindowEvent(ev);
        pump(60);
    }
    core::Env<FakeData, std::string> env() { return core::makeEnv(*cell, fe, static_cast<core::GUI&>(gui)); }
    void shot(const std::string& name) {
        // Screenshots go to the build directory, the working directory the tests started in.
        // Let the window repaint everything before it is read back from the screen.
        alive->Raise();
        alive->Refresh();
        pump(400);
        auto here = std::filesystem::current_path();
        std::filesystem::current_path(shots.parent_path());
        EXPECT_TRUE(testing::screenshot(frame(), name));
        // Back to the scratch directory, or the program's later relative paths would be looked up
        // in the build directory.
        std::filesystem::current_path(here);
    }

    std::filesystem::path oldDir, dir, shots;
    FakeFrontend fe;
    WxGui gui;
    std::shared_ptr<core::StateCell<core::CoreState<FakeData>>> cell;
    // Becomes null when the frame is deleted, which is how the closing tests see that the window
    // is really gone.
    wxWeakRef<wxFrame> alive;
};

TEST_F(GuiImplTest, StartUpGreetsAndMenusAndButtonsFollowTheMode) {
    start();
    EXPECT_EQ(frame()->GetTitle(), "KOVRA 4.0a");
    EXPECT_EQ(frame()->GetClientSize(), wxSize(1000, 600));
    // The loading line is gone with the mode switch: the welcome text and the prompt only.
    EXPECT_EQ(text(), std::string(config::say_hello_msg) + "\n? ");
    EXPECT_EQ(gui.state().status_line->GetStatusText(0), "ready");
    EXPECT_EQ(gui.state().simpl_button->GetStringSelection(), "Changed Part");
    EXPECT_EQ(gui.state().simpl_button->GetCount(), 3u);
    EXPECT_EQ(gui.state().theory_select->GetCount(), 3u);
    EXPECT_EQ(gui.state().theory_select->GetString(gui.state().theory_select->GetSelection()), "SystemTheory");
    EXPECT_GE(gui.state().rule_box->GetParent()->GetSize().GetWidth(), 250);

    // Items that are enabled in console mode and disabled during a derivation. Items in neither
    // this list nor the next one are expected to be enabled in a derivation only: with 4 and 11
    // labels listed, that leaves 24 of the 39. A new menu item needs the count changed, and a
    // place in a list unless it belongs to derivations.
    const std::vector<std::string> onlyC{"File/Load Theory...", "File/Reload Theory", "File/Clear System Theory",
                                         "File/Quit"};
    const std::vector<std::string> alwaysMenus{"File/Add Theory...",     "File/Save System Theory...",
                                               "File/Export as LaTeX...", "File/Compile Theory...",
                                               "Rules/Show Rule",        "Rules/Rule to Term",
                                               "Rules/Mark/Unmark Rule", "Clauses/Show Clauses",
                                               "Terms/Show Term",        "Help/Manual",
                                               "Help/About..."};
    auto expectMode = [&](Mode m) {
        auto items = enabledItems(frame());
        EXPECT_EQ(items.size(), 39u);
        for (const auto& [label, on] : items) {
            bool always = std::find(alwaysMenus.begin(), alwaysMenus.end(), label) != alwaysMenus.end();
            bool c = std::find(onlyC.begin(), onlyC.end(), label) != onlyC.end();
            // For example, "File/Quit" is wanted in console mode and not in a derivation,
            // "Help/Manual" in both, and an unlisted item just in a derivation.
            bool want = always || (m == Mode::CommandLine ? c : !c);
            EXPECT_EQ(on, want) << label << (m == Mode::CommandLine ? " in console mode" : " in derivation mode");
        }
        auto buttons = enabledButtons(frame());
        EXPECT_EQ(buttons.size(), 16u);
        for (const auto& [label, on] : buttons) EXPECT_EQ(on, m == Mode::Derivation) << label;
    };
    expectMode(Mode::CommandLine);
    shot("main-neutral");
    // Switches the mode directly, with no term loaded, so that the enabling is tested apart from
    // starting a derivation. Switching back below shows that the change is undone completely.
    gui.state().activation_func(Mode::Derivation);
    expectMode(Mode::Derivation);
    shot("main-derivation");
    gui.state().activation_func(Mode::CommandLine);
    expectMode(Mode::CommandLine);
    // The buttons: odd-numbered above, even-numbered below.
    auto* fold = wxWindow::FindWindowByName("Fold", frame());
    auto* unfold = wxWindow::FindWindowByName("Unfold", frame());
    auto* define = wxWindow::FindWindowByName("Define", frame());
    ASSERT_TRUE(fold && unfold && define);
    // Vertical positions grow downwards, so the smaller one is the upper row: Fold and Define, the
    // first and third buttons, share it, and Unfold, the second, lies beneath.
    EXPECT_LT(fold->GetPosition().y, unfold->GetPosition().y);
    EXPECT_EQ(fold->GetPosition().y, define->GetPosition().y);
}

// Counts the paint events of status bars.
class StatusPaints : public wxEventFilter {
public:
    // A filter sees events before their handlers do. It has to be removed again in the destructor,
    // since the toolkit keeps a plain pointer to it.
    StatusPaints() { wxEvtHandler::AddFilter(this); }
    ~StatusPaints() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& ev) override {
        if (ev.GetEventType() == wxEVT_PAINT && dynamic_cast<wxStatusBar*>(ev.GetEventObject())) ++count;
        // Lets the event go on to its normal handlers; any other answer would keep the status bar
        // from being painted.
        return Event_Skip;
    }
    int count = 0;
};

TEST_F(GuiImplTest, TheWindowIsDrawnBeforeTheInitialTheoriesLoad) {
    // While the initial theories load, the window is on the screen with the status text drawn.
    StatusPaints paints;
    bool seen = false;
    // The front end's failure hook serves as a probe that runs in the middle of the load. It
    // reports no failure, so loading goes on, and it checks just the first call, when the status
    // names the initial theory. It must be set before start().
    fe.checkFailure = [&](const auto&) -> std::optional<std::string> {
        if (seen) return std::nullopt;
        seen = true;
        EXPECT_TRUE(frame()->IsShownOnScreen());
        EXPECT_GT(paints.count, 0);
        EXPECT_EQ(gui.state().status_line->GetStatusText(0), "loading theory Kovra/Theory/Prelude.hs");
        // Done by hand because shot() refreshes the window and pumps the event loop, which would
        // draw the window during the load and disturb what is tested.
        auto here = std::filesystem::current_path();
        std::filesystem::current_path(shots.parent_path());
        EXPECT_TRUE(testing::screenshot(frame(), "main-loading"));
        std::filesystem::current_path(here);
        return std::nullopt;
    };
    start();
    // Without this, a hook that was never called would let the test pass with nothing checked.
    EXPECT_TRUE(seen);
    EXPECT_EQ(gui.state().status_line->GetStatusText(0), "ready");
}

TEST_F(GuiImplTest, MissingPreludeStillStartsTheConsole) {
    start(false);
    EXPECT_EQ(text(), "No such file: Kovra/Theory/Prelude.hs\nInitialization Error!\n\n? ");
    // The window is in neutral mode: the derivation buttons are off, the status says what happened.
    EXPECT_EQ(gui.state().pretty_edit->mode, Mode::CommandLine);
    for (const auto& [label, on] : enabledButtons(frame())) EXPECT_FALSE(on) << label;
    EXPECT_EQ(gui.state().status_line->GetStatusText(0), "initialization failed");
    // The console works.
    typeLine(":q");
    EXPECT_TRUE(gui.quitRequested());
}

TEST_F(GuiImplTest, ListsSortSelectionsToggleAndPairWithTheListedTheory) {
    start();
    auto* rules = dynamic_cast<SelectList*>(gui.state().rule_box);
    ASSERT_NE(rules, nullptr);
    gui.g_rebuild_thy_menu({"A", "B"});
    gui.g_show_theory("B", {"zeta", "alpha*", "Beta"}, {"t2", "t1"});
    ASSERT_EQ(rules->GetCount(), 3u);
    // The order is by character code, capitals before small letters: Beta, alpha*, zeta. Rows 0, 1
    // and 2 below refer to this order.
    EXPECT_EQ(rules->GetString(0), "Beta");
    EXPECT_EQ(rules->GetString(1), "alpha*");
    EXPECT_EQ(gui.state().term_box->GetString(0), "t1");
    // With nothing selected, the call for several names succeeds with an empty list, while the
    // calls for a single name fail with a message.
    EXPECT_EQ(gui.g_get_selected_rulenames().value(), std::vector<core::NamePair>{});
    EXPECT_EQ(gui.g_get_selected_rulename().message(), "no rule selected");
    EXPECT_EQ(gui.g_get_selected_termname().message(), "no term selected");

    // Clicks a row without knowing the row height. It waits until the list has laid out its rows,
    // then moves down pixel by pixel to the first one that belongs to the row, and clicks two
    // pixels further in. If the row is not visible, the scan ends at the lower edge and the
    // assertion reports it.
    auto clickRow = [&](wxListBox* l, int row, wxEventType t = wxEVT_LEFT_DOWN) {
        pumpUntil([&] { return l->HitTest(wxPoint(5, 5)) != wxNOT_FOUND; }, 1000);
        int y = 0;
        while (y < l->GetClientSize().y && l->HitTest(wxPoint(5, y)) != row) ++y;
        ASSERT_EQ(l->HitTest(wxPoint(5, y + 2)), row) << l->GetClientSize().x << "x" << l->GetClientSize().y << " shown " << l->IsShownOnScreen() << " count " << l->GetCount();
        wxMouseEvent ev(t);
        ev.SetPosition(wxPoint(5, y + 2));
        ev.m_x = 5;
        ev.m_y = y + 2;
        ev.SetEventObject(l);
        l->ProcessWindowEvent(ev);
        pump(30);
    };
    clickRow(rules, 1);
    // The star shown in the list is not part of the name: the row "alpha*" is returned as alpha,
    // paired with the listed theory.
    EXPECT_EQ(gui.g_get_selected_rulename().value(), (core::NamePair{"B", "alpha"}));
    clickRow(rules, 1);  // the selected row again: deselected
    EXPECT_EQ(gui.g_get_selected_rulenames().value(), std::vector<core::NamePair>{});
    clickRow(rules, 2);
    EXPECT_EQ(gui.g_get_selected_rulename().value(), (core::NamePair{"B", "zeta"}));
    // Refilling forgets the selection; the first click on the same row selects it.
    gui.g_show_theory("B", {"zeta", "alpha*", "Beta"}, {});
    EXPECT_EQ(gui.g_get_selected_rulenames().value(), std::vector<core::NamePair>{});
    // Had the refill kept zeta selected, this click would have deselected it.
    clickRow(rules, 2);
    EXPECT_EQ(gui.g_get_selected_rulename().value(), (core::NamePair{"B", "zeta"}));
    // A theory the selector does not hold: the lists show it, the selector keeps B, and the
    // selections are that theory's.
    gui.g_show_theory("C", {"r"}, {"f"});
    EXPECT_EQ(gui.g_get_actual_theory().value(), "B");
    clickRow(rules, 0);
    EXPECT_EQ(gui.g_get_selected_rulename().value(), (core::NamePair{"C", "r"}));
    // A double click selects the row under the pointer (then applies the rule; nothing happens
    // outside a derivation).
    gui.g_show_theory("B", {"x", "y"}, {});
    // The double click is sent without a single click before it, so the selection of y comes from
    // the double click's own handler.
    clickRow(rules, 1, wxEVT_LEFT_DCLICK);
    EXPECT_EQ(gui.g_get_selected_rulename().value(), (core::NamePair{"B", "y"}));
    // Focusing the list selects nothing on its own.
    gui.g_show_theory("B", {"x", "y"}, {});
    gui.state().rule_box->SetFocus();
    pump(60);
    EXPECT_EQ(gui.g_get_selected_rulenames().value(), std::vector<core::NamePair>{});
}

TEST_F(GuiImplTest, SelectorOpensOnOneClickAndKeepsItsDoubleAndRightClick) {
    const std::string tracePath = (dir / "trace.txt").string();
    start(true, tracePath);
    auto* sel = dynamic_cast<TheorySelector*>(gui.state().theory_select);
    ASSERT_NE(sel, nullptr);
    CannedDialogs canned;
    // The simulator produces real input, which goes to whatever window is in front and under the
    // pointer.
    testing::focusToplevel(frame());
    wxUIActionSimulator sim;
    sim.MouseMove(sel->ClientToScreen(wxPoint(sel->GetClientSize().x / 2, sel->GetClientSize().y / 2)));
    pump(100);
    const int before = sel->GetSelection();
    ASSERT_EQ(sel->GetString(before), "SystemTheory");
    // A real double click reloads the selected theory (the system theory cannot be reloaded); the
    // list is closed afterwards and the selection unchanged.
    sim.MouseDblClick();
    ASSERT_TRUE(pumpUntil([&] { return !canned.boxes.empty(); }));
    pump(100);
    EXPECT_FALSE(sel->popupShown());
    EXPECT_EQ(sel->GetSelection(), before);
    ASSERT_EQ(canned.boxes.size(), 1u);
    EXPECT_EQ(canned.boxes[0].caption, "Error");
    EXPECT_EQ(canned.boxes[0].message, "Cannot reload the system theory.");
    // The right button: Apply Catalog, which does nothing in neutral mode (and is traced).
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    pump(200);
    EXPECT_FALSE(sel->popupShown());
    EXPECT_EQ(sel->GetSelection(), before);
    // Still the one box from the double click, so the right click raised no dialog.
    EXPECT_EQ(canned.boxes.size(), 1u);
    // One click opens the list at once; the first entry chosen from it is shown.
    bool opened = false;
    wxTimer keys;
    // Polls until the list is open, then picks an entry by keyboard while the pumpUntil below
    // keeps the event loop running.
    keys.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!sel->popupShown()) return;
        // Stopped before anything else, because the pump further down serves timer events and
        // would enter this handler again.
        keys.Stop();
        opened = true;
        const auto here = std::filesystem::current_path();
        std::filesystem::current_path(shots.parent_path());
        EXPECT_TRUE(testing::screenshot(frame(), "main-theory-list"));
        std::filesystem::current_path(here);
        sim.Char(WXK_DOWN);
        pump(100);
        sim.Char(WXK_RETURN);
    });
    keys.Start(20);
    sim.MouseClick();
    // The list also counts as closed before it has opened, so the flag is needed to tell the two
    // apart.
    ASSERT_TRUE(pumpUntil([&] { return opened && !sel->popupShown(); }, 5000));
    pump(100);
    keys.Stop();
    EXPECT_EQ(sel->GetSelection(), 0);
    // Two lines in all: the right click and the choice from the list. The refused reload leaves no
    // trace.
    EXPECT_EQ(readAll(tracePath), "s_apply_catalog\ns_show_theory' " + hshow(sel->GetString(0).utf8_string()) + "\n");
}

TEST_F(GuiImplTest, TheSelectorShowsTheTheoryJustAdded) {
    fe.files["a.hs"] = {{fakeTheory("A", "a.hs"), {}}};
    fe.files["b.hs"] = {{fakeTheory("B", "b.hs"), {}}};
    // The files on disk are empty; the theories come from the scripted entries of the same names.
    std::ofstream("a.hs") << "";
    std::ofstream("b.hs") << "";
    start();
    auto shown = [&] { return gui.g_get_actual_theory().value(); };
    typeLine(":a a.hs");
    EXPECT_EQ(shown(), "A");
    typeLine(":a b.hs");
    EXPECT_EQ(shown(), "B");
    // Adding a file whose theory is loaded already shows that theory, not the first one.
    typeLine(":a a.hs");
    EXPECT_EQ(shown(), "A");
    EXPECT_EQ(gui.state().status_line->GetStatusText(0), "loaded a.hs; ready");
}

TEST_F(GuiImplTest, AfterTheScopeQuestionTheTermViewSaysWhatToDoNext) {
    start();
    // Teaches the front end this one input, so that typing it starts a derivation.
    fe.exprs.insert_or_assign("f x", EApp(gvar("f", PlainMod("M")), gvar("x", PlainMod("M"))));
    typeLine("f x");
    ASSERT_EQ(gui.state().pretty_edit->mode, Mode::Derivation);
    // Aims two pixels into the character and at half the line height, so that the click does not
    // fall on a border between characters. In "f x", position 0 is f, 1 the blank and 2 x.
    auto click = [&](int pos) {
        const wxPoint p = stc()->PointFromPosition(pos);
        wxMouseEvent ev(wxEVT_LEFT_DOWN);
        ev.SetPosition(wxPoint(p.x + 2, p.y + stc()->TextHeight(0) / 2));
        ev.m_x = ev.GetPosition().x;
        ev.m_y = ev.GetPosition().y;
        ev.SetEventObject(stc());
        stc()->ProcessWindowEvent(ev);
        pump(30);
    };
    auto press = [&](const std::string& label) {
        auto* b = dynamic_cast<wxButton*>(wxWindow::FindWindowByName(label, frame()));
        ASSERT_NE(b, nullptr) << label;
        wxCommandEvent ev(wxEVT_BUTTON, b->GetId());
        ev.SetEventObject(b);
        b->ProcessWindowEvent(ev);
        pump(30);
    };
    CannedDialogs canned;
    canned.boxAnswer = wxID_YES;
    click(2);  // x
    press("Case Intro");
    ASSERT_EQ(canned.boxes.size(), 1u);
    EXPECT_EQ(canned.boxes[0].message, "Please mark the scope for the case introduction.");
    const std::string next = "mark the scope, then press Case Intro again";
    EXPECT_EQ(gui.state().status_line->GetStatusText(0), next);
    // Below the term, where the user looks, as a comment line that marks nothing.
    EXPECT_EQ(text(), "f x\n\n-- " + next + "\n");
    // The term, its line end and the empty line take positions 0 to 4, so the note starts at 5;
    // the style is read at 8, the first letter of the message, and the click below goes to 9.
    const int note = static_cast<int>(text().find("--"));
    EXPECT_EQ(stc()->GetStyleAt(note + 3), wxSTC_HA_COMMENTLINE);
    shot("main-scope-step");
    click(note + 4);
    EXPECT_TRUE(gui.state().pretty_edit->getMarkedParts().empty());
    EXPECT_NE(text().find(next), std::string::npos);
    // Marking the scope and pressing Case Intro again ends the scope step: the line goes.
    click(1);
    press("Case Intro");
    EXPECT_EQ(text().find(next), std::string::npos) << text();
    EXPECT_NE(gui.state().status_line->GetStatusText(0), next);
}

// Answers the information window at once, recording its title and the lexer of its text.
class InfoWindows : public wxModalDialogHook {
public:
    InfoWindows() { Register(); }
    ~InfoWindows() override { Unregister(); }
    std::vector<std::pair<std::string, int>> shown;

protected:
    // Returning wxID_NONE lets a dialog open as usual; any other value becomes its result without
    // it being shown. That keeps the test from blocking on the information window. A lexer of -1
    // records a window that has no text view.
    int Enter(wxDialog* dlg) override {
        if (dlg->GetName() != "pretty_info") return wxID_NONE;
        auto* view = dynamic_cast<wxStyledTextCtrl*>(wxWindow::FindWindowByName("text", dlg));
        shown.emplace_back(dlg->GetTitle().utf8_string(), view ? view->GetLexer() : -1);
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(GuiImplTest, HelpTextsArePlainOtherTextsHaskell) {
    // The text contains "let", a Haskell keyword, which would be coloured as code if the manual
    // were shown with the Haskell lexer.
    std::ofstream("Kovra/manual.txt") << "The manual: let us begin.\n";
    std::ofstream("Kovra/about.txt") << "About it.\n";
    start();
    gui.g_rebuild_thy_menu({"T"});
    gui.g_show_theory("T", {"r"}, {});
    InfoWindows info;
    auto run = [&](const std::string& title, const std::string& label) {
        wxMenuBar* bar = frame()->GetMenuBar();
        const int id = bar->FindMenuItem(title, label);
        ASSERT_NE(id, wxNOT_FOUND) << label;
        wxCommandEvent ev(wxEVT_MENU, id);
        ev.SetEventObject(frame());
        frame()->ProcessWindowEvent(ev);
        pump(30);
    };
    run("Help", "Manual");
    run("Help", "About...");
    gui.d_show_pretty_info("inf: T.r", "r x = let y = x in y");
    ASSERT_EQ(info.shown.size(), 3u);
    EXPECT_EQ(info.shown[0].first, "Manual");
    EXPECT_NE(info.shown[0].second, wxSTC_LEX_HASKELL);
    EXPECT_EQ(info.shown[1].first, "About");
    EXPECT_NE(info.shown[1].second, wxSTC_LEX_HASKELL);
    EXPECT_EQ(info.shown[2].second, wxSTC_LEX_HASKELL);
}

TEST_F(GuiImplTest, ConsoleKeepsTheTypedExpressionAndFailuresGoToTheConsole) {
    const std::string tracePath = (dir / "trace.txt").string();
    start(true, tracePath);
    // The console knows a command :x, yet :x1 is rejected as a whole and not read as :x with an
    // argument.
    typeLine(":x1");
    EXPECT_NE(text().find("invalid command :x1\n? "), std::string::npos);
    // The blanks around the line are dropped, but the two inside the string literal are part of
    // its value and must survive.
    typeLine("   \"a  b\"  ++ xs   ");
    // The expression keeps its inner blanks; the parse failure is written, then a new prompt.
    EXPECT_EQ(readAll(tracePath), "s_start_derivation \"\\\"a  b\\\"  ++ xs\"\n");
    EXPECT_NE(text().find("fake: parse error in \"a  b\"  ++ xs\n? "), std::string::npos);
    // A line of blanks only prompts again and records nothing.
    typeLine("    ");
    // The same length as before shows that nothing was added to the trace.
    EXPECT_EQ(readAll(tracePath).size(), std::string("s_start_derivation \"\\\"a  b\\\"  ++ xs\"\n").size());
    EXPECT_TRUE(text().size() >= 4 && text().substr(text().size() - 3) == "\n? ") << text();
}

TEST_F(GuiImplTest, CloseBoxAsksOnlyDuringADerivation) {
    start();
    fe.exprs.insert_or_assign("f", gvar("f", PlainMod("M")));
    CannedDialogs canned;
    typeLine("f");
    ASSERT_EQ(gui.state().pretty_edit->mode, Mode::Derivation);
    EXPECT_EQ(text(), "f\n");
    EXPECT_EQ(gui.state().status_line->GetStatusText(0), "derivation mode: f");
    shot("main-derivation-term");
    canned.boxAnswer = wxID_CANCEL;
    // Close returns false when the window refuses to close, here because the question was
    // cancelled.
    EXPECT_FALSE(frame()->Close());
    pump(30);
    ASSERT_TRUE(alive);
    ASSERT_EQ(canned.boxes.size(), 1u);
    EXPECT_EQ(canned.boxes[0].caption, "Warning");
    EXPECT_EQ(canned.boxes[0].message, "Do you really want to quit?");
    canned.boxAnswer = wxID_OK;
    frame()->Close();
    // Closing deletes the frame later, from the event loop, so the weak reference is polled until
    // it turns null.
    pumpUntil([&] { return !alive; }, 2000);
    EXPECT_FALSE(alive);
}

TEST_F(GuiImplTest, CloseBoxInNeutralModeAndQuitCommandsCloseAtOnce) {
    start();
    // In place before the close, so that an unwanted question would be recorded instead of waiting
    // for an answer.
    CannedDialogs canned;
    frame()->Close();
    pumpUntil([&] { return !alive; }, 2000);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(canned.boxes.empty());
}

TEST_F(GuiImplTest, ConsoleQuitClosesTheFrameWithoutPrompting) {
    start();
    const std::string before = text();
    typeLine(":q");
    // The request is checked on the gui object, which outlives the window; from here on the frame
    // may be gone, so its controls must not be read.
    EXPECT_TRUE(gui.quitRequested());
    pumpUntil([&] { return !alive; }, 2000);
    EXPECT_FALSE(alive);
}

}  // namespace
}  // namespace kovra::gui
