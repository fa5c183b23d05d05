// The window tests' main: starts the toolkit when a display is there (the wrapper tools/with-xvfb
// provides one), with an active event loop for deferred calls and nested modal loops, then runs
// the tests. Without a display only the tests that need none can pass.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include <cstdlib>
#include <memory>

#include "Gui/Wx/WxTestSupport.hpp"

namespace kovra::gui::testing {
bool toolkitRunning = false;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        setenv("GSETTINGS_BACKEND", "memory", 0);  // no settings daemon on the virtual display
        wxApp::SetInstance(new wxApp);
        kovra::gui::testing::toolkitRunning = wxEntryStart(argc, argv);
        if (kovra::gui::testing::toolkitRunning) {
            wxInitAllImageHandlers();
            // A failed toolkit check (also an unmet dialog expectation) fails the running test.
            wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                                  const wxString& msg) {
                ADD_FAILURE_AT(file.utf8_string().c_str(), line)
                    << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
            });
        }
    }
    int rc;
    {
        std::unique_ptr<wxGUIEventLoop> loop;
        std::unique_ptr<wxEventLoopActivator> active;
        if (kovra::gui::testing::toolkitRunning) {
            loop = std::make_unique<wxGUIEventLoop>();
            active = std::make_unique<wxEventLoopActivator>(loop.get());
        }
        rc = RUN_ALL_TESTS();
    }
    if (kovra::gui::testing::toolkitRunning) wxEntryCleanup();
    return rc;
}
