// The program as a user works with it, over the real front end and the shipped data directory:
// start-up, adding an example theory at the console, starting a derivation, marking a subterm
// with the mouse, choosing a rule, Apply, Back and Forward, stopping the derivation with a named
// rule, and saving the system theory.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Gui/Wx/GuiImpl.hpp"
#include "Gui/Wx/MainWindow.hpp"
#include "Gui/Wx/WxTestSupport.hpp"

namespace kovra::gui {
namespace {

using testing::CannedDialogs;
using testing::pump;
using testing::pumpUntil;

// The repository root, where the data directory Kovra/ lies.
std::filesystem::path sourceRoot() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Answers the save dialog with a path: the toolkit's chooser takes a moment to accept it.
class SaveAs : public wxModalDialogHook {
public:
    explicit SaveAs(std::string path) : path_(std::move(path)) { Register(); }
    ~SaveAs() override { Unregister(); }
    int shown = 0;

protected:
    int Enter(wxDialog* dlg) override {
        auto* fd = dynamic_cast<wxFileDialog*>(dlg);
        if (!fd) return wxID_NONE;
        ++shown;
        fd->SetPath(wxString::FromUTF8(path_));
        pumpUntil([&] { return fd->GetPath().utf8_string() == path_; }, 3000);
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

private:
    std::string path_;
};

class EndToEndTest : public testing::WxTest {
protected:
    void SetUp() override {
        WxTest::SetUp();
        if (HasFatalFailure()) return;
        oldDir = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() / ("kovra-e2e-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // A copy of the data directory: the front end writes its generated modules into the
        // current directory.
        std::filesystem::copy(sourceRoot() / "Kovra", dir / "Kovra", std::filesystem::copy_options::recursive);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        if (alive) alive->Destroy();
        pump(30);
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
        WxTest::TearDown();
    }
    void start() {
        cell = kovra_main(fe, gui);
        ASSERT_TRUE(gui.hasState());
        alive = gui.state().main_window;
        alive->Move(0, 0);
        ASSERT_TRUE(pumpUntil([&] { return gui.state().console->waiting(); }, 20000));
        pump(50);
    }
    wxStyledTextCtrl* stc() { return gui.state().input_edit(); }
    std::string text() { return stc()->GetText().utf8_string(); }
    std::string status() { return gui.state().status_line->GetStatusText(0).utf8_string(); }
    void typeLine(const std::string& line) {
        stc()->GotoPos(stc()->GetLength());
        stc()->AddText(wxString::FromUTF8(line + "\n"));
        wxStyledTextEvent ev(wxEVT_STC_CHARADDED, stc()->GetId());
        ev.SetKey('\n');
        ev.SetEventObject(stc());
        stc()->ProcessWindowEvent(ev);
        pump(60);
    }
    // A left click (with Shift, or not) on the character at the text position of the term view.
    void clickAt(int pos, bool shift = false) { mouseAt(pos, {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}, shift); }
    void hoverAt(int pos) { mouseAt(pos, {wxEVT_MOTION}, false); }
    void mouseAt(int pos, std::initializer_list<wxEventType> types, bool shift) {
        const wxPoint p = stc()->PointFromPosition(pos);
        const wxPoint pt(p.x + 2, p.y + stc()->TextHeight(0) / 2);
        for (auto t : types) {
            wxMouseEvent ev(t);
            ev.SetPosition(pt);
            ev.m_x = pt.x;
            ev.m_y = pt.y;
            ev.SetShiftDown(shift);
            ev.SetEventObject(stc());
            stc()->ProcessWindowEvent(ev);
        }
        pump(30);
    }
    void clickRule(const std::string& label) {
        wxListBox* l = gui.state().rule_box;
        const int row = l->FindString(wxString::FromUTF8(label), true);
        ASSERT_NE(row, wxNOT_FOUND) << label;
        int y = 0;
        while (y < l->GetClientSize().y && l->HitTest(wxPoint(5, y)) != row) ++y;
        wxMouseEvent ev(wxEVT_LEFT_DOWN);
        ev.SetPosition(wxPoint(5, y + 2));
        ev.m_x = 5;
        ev.m_y = y + 2;
        ev.SetEventObject(l);
        l->ProcessWindowEvent(ev);
        pump(30);
    }
    void press(const std::string& button) {
        auto* b = dynamic_cast<wxButton*>(wxWindow::FindWindowByName(button, alive));
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->IsEnabled()) << button;
        wxCommandEvent ev(wxEVT_BUTTON, b->GetId());
        ev.SetEventObject(b);
        b->ProcessWindowEvent(ev);
        pump(30);
    }
    void menu(const std::string& title, const std::string& label) {
        wxMenuBar* bar = alive->GetMenuBar();
        const int id = bar->FindMenuItem(wxString::FromUTF8(title), wxString::FromUTF8(label));
        ASSERT_NE(id, wxNOT_FOUND) << title << "/" << label;
        ASSERT_TRUE(bar->IsEnabled(id)) << label;
        wxCommandEvent ev(wxEVT_MENU, id);
        ev.SetEventObject(alive);
        alive->ProcessWindowEvent(ev);
        pump(30);
    }
    void shot(const std::string& name) {
        // Let the window repaint everything before it is read back from the screen.
        alive->Raise();
        alive->Refresh();
        pump(400);
        auto here = std::filesystem::current_path();
        std::filesystem::current_path(oldDir);
        EXPECT_TRUE(testing::screenshot(alive, name));
        std::filesystem::current_path(here);
    }

    std::filesystem::path oldDir, dir;
    frontend::GhcFrontend fe;
    WxGui gui;
    std::shared_ptr<core::StateCell<core::CoreState<frontend::GHCData>>> cell;
    wxWeakRef<wxFrame> alive;
};

TEST_F(EndToEndTest, DeriveARuleWithTheMouseAndSaveIt) {
    start();
    ASSERT_EQ(text(), std::string(config::say_hello_msg) + "\n? ");
    ASSERT_EQ(status(), "ready");

    typeLine(":a Kovra/Examples/Lists.hs");
    ASSERT_EQ(status(), "loaded Kovra/Examples/Lists.hs; ready") << text();
    EXPECT_EQ(gui.g_get_actual_theory().value(), "Examples.Lists");

    typeLine("\\xs -> len (append xs [])");
    ASSERT_EQ(gui.state().pretty_edit->mode, Mode::Derivation) << text();
    EXPECT_EQ(text(), "len (append xs [])\n");
    EXPECT_EQ(status(), "derivation mode: len");

    // Mark  append xs []  by clicking on its opening parenthesis, choose the rule, Apply.
    clickAt(static_cast<int>(text().find("(append")));
    EXPECT_EQ(gui.state().pretty_edit->getMarkedParts(), (std::vector<IntList>{{2}}));
    ASSERT_EQ(gui.state().pretty_edit->getMarkedParts().size(), 1u);
    clickRule("appendNil*");
    CannedDialogs canned;
    press("Apply");
    EXPECT_TRUE(canned.boxes.empty()) << (canned.boxes.empty() ? "" : canned.boxes[0].message);
    EXPECT_EQ(text(), "len xs\n");
    EXPECT_TRUE(status() == "no simplifications" || status().find(" simplifications") != std::string::npos) << status();
    shot("e2e-after-apply");

    press("Back");
    EXPECT_EQ(text(), "len (append xs [])\n");
    press("Forward");
    EXPECT_EQ(text(), "len xs\n");

    // Stop the derivation: confirm, then name the rule.
    whenModal("ask_name", [](wxDialog* d) {
        child<wxTextCtrl>(d, "entry")->SetValue("lenAppendNil");
        click(d, "Ok");
    });
    menu("Derivation", "Stop Derivation");
    pumpUntil([&] { return gui.state().pretty_edit->mode == Mode::CommandLine; }, 5000);
    EXPECT_EQ(status(), "ready");
    EXPECT_EQ(gui.g_get_actual_theory().value(), "SystemTheory");
    EXPECT_NE(gui.state().rule_box->FindString("lenAppendNil*"), wxNOT_FOUND);
    EXPECT_TRUE(text().size() >= 2 && text().substr(text().size() - 2) == "? ") << text();

    // Save the system theory.
    {
        SaveAs saveAs((dir / "MyRules.hs").string());
        menu("File", "Save System Theory...");
        EXPECT_EQ(saveAs.shown, 1);
    }
    EXPECT_EQ(status(), "system theory saved");
    ASSERT_EQ(canned.boxes.size(), 1u);  // the question before stopping the derivation
    EXPECT_EQ(canned.boxes[0].caption, "Warning");
    const std::string saved = readAll(dir / "MyRules.hs");
    EXPECT_NE(saved.find("module MyRules"), std::string::npos) << saved;
    EXPECT_NE(saved.find("lenAppendNil"), std::string::npos) << saved;
}

// A picture of the main window for a person to look at: a derivation with two marked subterms
// and the subterm under the pointer indicated.
TEST_F(EndToEndTest, ScreenshotOfADerivationWithMarkedSubterms) {
    start();
    typeLine(":a Kovra/Examples/Lists.hs");
    typeLine("\\xs ys -> len (append (rev xs) ys) + len (let zs = append ys xs in case zs of { [] -> zs; z : _ -> [z] })");
    ASSERT_EQ(gui.state().pretty_edit->mode, Mode::Derivation) << text();
    const std::string t = text();
    clickAt(static_cast<int>(t.find("(rev")));
    clickAt(static_cast<int>(t.find("append ys")), true);
    ASSERT_EQ(gui.state().pretty_edit->getMarkedParts().size(), 2u) << t;
    hoverAt(static_cast<int>(t.find("zs of")));
    EXPECT_FALSE(gui.state().pretty_edit->indicated().empty());
    shot("main-derivation-marked");
    std::cout << "screenshot of the main window: " << (oldDir / "screenshots" / "main-derivation-marked.png").string()
              << std::endl;
}

TEST_F(EndToEndTest, ExampleTheoriesLoad) {
    start();
    typeLine(":a Kovra/Examples/Naturals.hs");
    EXPECT_EQ(status(), "loaded Kovra/Examples/Naturals.hs; ready") << text();
    typeLine(":x");
    EXPECT_NE(text().find("isPositive"), std::string::npos) << text();
    // Added again after another theory: the selector shows the theory of the file just added.
    typeLine(":a Kovra/Examples/Lists.hs");
    EXPECT_EQ(gui.g_get_actual_theory().value(), "Examples.Lists");
    typeLine(":a Kovra/Examples/Naturals.hs");
    EXPECT_EQ(gui.g_get_actual_theory().value(), "Examples.Naturals");
}

TEST_F(EndToEndTest, ConsoleNamesTheColumnOfAnUnknownName) {
    start();
    typeLine("map nosuchname []");
    EXPECT_NE(text().find("? map nosuchname []\ncolumn 5: error:\n    Not in scope: `nosuchname'"), std::string::npos)
        << text();
    EXPECT_EQ(text().find("ParsedExpr"), std::string::npos) << text();
    EXPECT_EQ(gui.state().pretty_edit->mode, Mode::CommandLine);
}

// Start-up next to a plain file named Temp: the cause is written once, and the window is in
// neutral mode with the derivation buttons off and a status that says start-up failed.
TEST_F(EndToEndTest, StartUpWhereNoTempDirectoryCanBeMade) {
    std::ofstream("Temp") << "in the way";
    start();
    const std::string cause = "can't create directory `./Temp': a file of that name is in the way";
    const auto at = text().find(cause + "\nInitialization Error!\n");
    EXPECT_NE(at, std::string::npos) << text();
    EXPECT_EQ(text().find(cause, at + 1), std::string::npos) << text();
    EXPECT_EQ(status(), "initialization failed");
    EXPECT_EQ(gui.state().pretty_edit->mode, Mode::CommandLine);
    for (const char* button : {"Apply", "Unfold", "Back"}) {
        auto* b = dynamic_cast<wxButton*>(wxWindow::FindWindowByName(button, alive));
        ASSERT_NE(b, nullptr) << button;
        EXPECT_FALSE(b->IsEnabled()) << button;
    }
}

}  // namespace
}  // namespace kovra::gui
