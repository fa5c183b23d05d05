/*
 * Lets a test drive real wxWidgets windows from its own thread: events are dispatched by hand in
 * short slices, and polling timers act on a dialog while its modal loop blocks the test. A timer
 * must therefore be started before the call that opens the dialog. The timers are held in vectors,
 * so they outlive the call that started them. The focus, scrollbar and screenshot helpers call GTK
 * and GDK functions found by name at run time, and give up when one is not found.
 */
#include "Gui/Wx/WxTestSupport.hpp"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace kovra::gui::testing {

namespace {

void runPending() {
    // There is no active loop when a test body runs outside one; then only the events queued on
    // the application are processed.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop) {
        while (loop->Pending()) loop->Dispatch();
        // With true, a yield inside another yield returns quietly instead of asserting, so a
        // handler run from here may pump again.
        loop->Yield(true);
    }
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
}

// Calls step at every tick until it returns true. Ticks are delivered by whichever event loop is
// running, which is how a step gets to run inside a dialog's modal loop.
class PollTimer : public wxTimer {
public:
    explicit PollTimer(std::function<bool()> step) : step_(std::move(step)) {}
    void Notify() override {
        if (step_()) Stop();
    }

private:
    std::function<bool()> step_;
};

}  // namespace

// The time is tested last, so even pump(0) runs the pending events once.
void pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

// The condition is tested before any event runs, so one that already holds returns at once. It is
// also tested again after the last slice, before the deadline is looked at, so success at the last
// moment still counts.
bool pumpUntil(const std::function<bool()>& cond, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void focusToplevel(wxWindow* w) {
    // The toolkit's own functions, looked up in the running process.
    using GetWindow = void* (*)(void*);
    using Focus = void (*)(void*, unsigned);
    auto getWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    auto focus = reinterpret_cast<Focus>(dlsym(RTLD_DEFAULT, "gdk_window_focus"));
    wxWindow* top = wxGetTopLevelParent(w);
    if (!getWindow || !focus || !top) return;
    // A widget that is not realized has no GDK window; then no focus is requested and only the
    // pump runs.
    if (void* gw = getWindow(top->GetHandle())) focus(gw, 0);
    pump(50);
}

// True needs three answers from GTK: the bar is marked visible, its parent currently shows it as a
// child, and overlay scrolling is off. False also comes back when a function or the bar itself is
// not found.
bool scrollbarShown(wxWindow* w, int orient) {
    pump(100);  // the toolkit lays the scrollbars out after a change
    using Query = int (*)(void*);
    using Bar = void* (*)(void*);
    auto visible = reinterpret_cast<Query>(dlsym(RTLD_DEFAULT, "gtk_widget_get_visible"));
    auto childVisible = reinterpret_cast<Query>(dlsym(RTLD_DEFAULT, "gtk_widget_get_child_visible"));
    auto overlay = reinterpret_cast<Query>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_overlay_scrolling"));
    auto bar = reinterpret_cast<Bar>(dlsym(RTLD_DEFAULT, orient == wxHORIZONTAL ? "gtk_scrolled_window_get_hscrollbar"
                                                                                : "gtk_scrolled_window_get_vscrollbar"));
    if (!visible || !childVisible || !overlay || !bar) return false;
    // The window's own widget is the scrolled window that holds its scrollbars.
    void* sb = bar(w->GetHandle());
    if (!sb) return false;
    // Overlay scrollbars are drawn only while the pointer moves over the window.
    return visible(sb) && childVisible(sb) && !overlay(w->GetHandle());
}

bool screenshot(wxWindow* w, const std::string& name) {
    // Refresh only marks the window as dirty and Update paints it; the pump then gives the result
    // time to reach the screen, which is what gets read.
    w->Refresh();
    w->Update();
    pump(300);
    // Read from the screen with the toolkit's own functions (looked up in the running process):
    // the toolkit's screen device context keeps showing the screen of its first use.
    using RootWindow = void* (*)();
    using FromWindow = void* (*)(void*, int, int, int, int);
    using Save = int (*)(void*, const char*, const char*, void**, ...);
    using Unref = void (*)(void*);
    auto root = reinterpret_cast<RootWindow>(dlsym(RTLD_DEFAULT, "gdk_get_default_root_window"));
    auto fromWindow = reinterpret_cast<FromWindow>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_from_window"));
    auto save = reinterpret_cast<Save>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_save"));
    auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!root || !fromWindow || !save || !unref) return false;
    const wxRect r = w->GetScreenRect();
    // The rectangle is in screen coordinates because the source is the root window, so anything
    // lying over the window is captured too.
    void* pixbuf = fromWindow(root(), r.x, r.y, r.width, r.height);
    if (!pixbuf) return false;
    std::filesystem::create_directories("screenshots");
    const std::string path = "screenshots/" + name + ".png";
    // The first null declines error details; the second ends the variadic list of save options and
    // must stay.
    const int ok = save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    unref(pixbuf);
    return ok != 0;
}

// The hook's result decides what happens: wxID_NONE lets the dialog be shown, and any other value
// becomes the result of ShowModal without showing it.
int CannedDialogs::Enter(wxDialog* dlg) {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dlg)) {
        boxes.push_back({box->GetCaption().utf8_string(), box->GetMessage().utf8_string(), box->GetMessageDialogStyle()});
        return boxAnswer;
    }
    if (auto* fd = dynamic_cast<wxFileDialog*>(dlg)) {
        fileMessages.push_back(fd->GetMessage().utf8_string());
        if (showFileDialogs) {
            // Kept for the timer of answerFileDialog, which picks it up once the dialog's modal
            // loop runs.
            shown_ = fd;
            return wxID_NONE;
        }
        if (!filePath) return wxID_CANCEL;
        fd->SetPath(wxString::FromUTF8(*filePath));
        return wxID_OK;
    }
    return wxID_NONE;
}

void WxTest::SetUp() {
    // A failure here leaves frame null, and TearDown still runs, so it has to cope with that.
    ASSERT_TRUE(toolkitRunning) << "the window tests need a display (run them through tools/with-xvfb)";
    frame = new wxFrame(nullptr, wxID_ANY, "test", wxPoint(0, 0), wxSize(800, 500));
    frame->Show();
    pump(30);
}

void WxTest::TearDown() {
    // Timers stop first so that no step fires during the pump below. Destroy only schedules a
    // top-level window for deletion, and that pump lets it happen before the next test.
    for (auto& t : timers_) t->Stop();
    timers_.clear();
    if (frame) frame->Destroy();
    frame = nullptr;
    pump(20);
}

void WxTest::whenModal(const std::string& name, std::function<void(wxDialog*)> act) {
    auto start = std::chrono::steady_clock::now();
    // The step is copied into a std::function and its captures are const, so the times it records
    // live behind shared pointers.
    auto done = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    auto seen = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    auto step = [=]() -> bool {
        wxDialog* found = nullptr;
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<wxDialog*>(w);
            if (d && d->GetName() == name && d->IsModal() && d->IsShown()) found = d;
        }
        auto now = std::chrono::steady_clock::now();
        if (!*done) {
            if (found && !*seen) *seen = now;
            // Act once the dialog's own loop has had time to lay it out and paint it.
            if (found && now - **seen > std::chrono::milliseconds(300)) {
                act(found);
                *done = now;
                // Keeps polling after act, to see that the dialog really closes.
                return false;
            }
            if (now - start > std::chrono::seconds(10)) {
                ADD_FAILURE() << "dialog " << name << " was not shown";
                return true;
            }
            return false;
        }
        if (!found) return true;
        if (now - **done > std::chrono::seconds(10)) {
            ADD_FAILURE() << "dialog " << name << " stayed open";
            // Ends the modal loop, so the blocked test gets control back and can finish.
            found->EndModal(wxID_CANCEL);
            return true;
        }
        return false;
    };
    timers_.push_back(std::make_unique<PollTimer>(step));
    timers_.back()->Start(20);
}

void CannedDialogs::answerFileDialog(std::optional<std::string> path) {
    // Forgets a dialog left from an earlier call, so only one that opens from now on is answered.
    shown_ = nullptr;
    auto start = std::chrono::steady_clock::now();
    timers_.push_back(std::make_unique<PollTimer>([this, path, start]() -> bool {
        if (!shown_) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
                ADD_FAILURE() << "no file dialog was shown";
                return true;
            }
            return false;
        }
        wxFileDialog* fd = shown_;
        shown_ = nullptr;
        if (path) {
            fd->SetPath(wxString::FromUTF8(*path));
            // The dialog is ended only after it reports the path back, which takes some event
            // handling. If it never does, the expectation fails and the dialog is ended all the
            // same.
            EXPECT_TRUE(pumpUntil([&] { return fd->GetPath() == wxString::FromUTF8(*path); })) << fd->GetPath().utf8_string() << " dir " << fd->GetDirectory().utf8_string() << " file " << fd->GetFilename().utf8_string();
        }
        fd->EndModal(path ? wxID_OK : wxID_CANCEL);
        return true;
    }));
    timers_.back()->Start(50);
}

// The handlers run before click returns. A missing button ends only click, not the calling test.
void WxTest::click(wxWindow* dlg, const std::string& button) {
    auto* b = child<wxButton>(dlg, button);
    ASSERT_NE(b, nullptr) << "no button " << button;
    wxCommandEvent ev(wxEVT_BUTTON, b->GetId());
    ev.SetEventObject(b);
    b->ProcessWindowEvent(ev);
}

}  // namespace kovra::gui::testing
