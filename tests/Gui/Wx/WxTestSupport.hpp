// Helpers of the window tests: a top-level frame per test, running pending events, acting on a
// modal dialog while its own loop runs, answering message boxes and file dialogs without showing
// them, and screenshots.
#pragma once

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kovra::gui::testing {

extern bool toolkitRunning;

// Runs pending events for about ms milliseconds.
void pump(int ms = 60);
// Runs pending events until the condition holds or ms milliseconds have passed.
bool pumpUntil(const std::function<bool()>& cond, int ms = 3000);

// Gives the window's top-level window the keyboard focus of the X server (there is no window
// manager on the virtual display to do it), so that simulated keys reach it.
void focusToplevel(wxWindow* w);

// Whether the window's own scrollbar in that direction is drawn on the screen, not only while
// the pointer moves over the window (on GTK the scrolled window decides this when it lays its
// children out).
bool scrollbarShown(wxWindow* w, int orient);

// Writes the window as it is on the screen to screenshots/<name>.png in the working directory.
bool screenshot(wxWindow* w, const std::string& name);

// Answers the toolkit's message boxes and file dialogs without showing them, and records them;
// every other dialog is shown for real.
class CannedDialogs : public wxModalDialogHook {
public:
    struct Box {
        std::string caption, message;
        long style;
    };
    CannedDialogs() { Register(); }
    ~CannedDialogs() override { Unregister(); }

    std::vector<Box> boxes;                 // message boxes, in the order shown
    std::vector<std::string> fileMessages;  // file dialogs' messages
    int boxAnswer = wxID_OK;
    std::optional<std::string> filePath;  // the file chosen; nothing: Cancel
    // The toolkit's file dialog reports no path unless it has been shown: with this set, file
    // dialogs are shown for real (and answered with answerFileDialog from a modal loop).
    bool showFileDialogs = false;
    // Answers the next file dialog shown for real with the path, or Cancel.
    void answerFileDialog(std::optional<std::string> path);

protected:
    int Enter(wxDialog* dlg) override;

private:
    wxFileDialog* shown_ = nullptr;
    std::vector<std::unique_ptr<wxTimer>> timers_;
    void Exit(wxDialog*) override {}
};

// A test with a frame that parents the widgets under test; fails when the toolkit is not running.
class WxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs act on the shown modal dialog of that name, from within its modal loop. If no such
    // dialog shows within 10 seconds, or one is still open 10 seconds after act, the test fails
    // and the dialog is cancelled.
    void whenModal(const std::string& name, std::function<void(wxDialog*)> act);
    // Sends a button click to the child of the dialog with that name.
    static void click(wxWindow* dlg, const std::string& button);
    template <class T>
    static T* child(wxWindow* parent, const std::string& name) {
        return dynamic_cast<T*>(wxWindow::FindWindowByName(name, parent));
    }

    wxFrame* frame = nullptr;

private:
    std::vector<std::unique_ptr<wxTimer>> timers_;
};

}  // namespace kovra::gui::testing
