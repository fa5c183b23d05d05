#include "Gui/Wx/Drawing.hpp"

#include <dlfcn.h>

#include <wx/evtloop.h>
#include <wx/statusbr.h>
#include <wx/time.h>
#include <wx/utils.h>

namespace kovra::gui {

namespace {

// Waits until the display has handled every request sent so far, so that the events they cause
// (the exposure of what a closed menu covered, for one) are there to be handled.
void syncDisplay() {
#ifdef __WXGTK__
    using Default = void* (*)();
    using Sync = void (*)(void*);
    static auto display = reinterpret_cast<Default>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
    if (!display || !sync) return;
    if (void* d = display()) sync(d);
#endif
}

void handleDrawingEvents() {
    syncDisplay();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
}

}  // namespace

void drawNow(wxFrame* frame) {
    if (!frame) return;
    handleDrawingEvents();
    frame->Update();
}

void drawFirst(wxFrame* frame) {
    wxStatusBar* bar = frame ? frame->GetStatusBar() : nullptr;
    if (!bar) return;
    bool painted = false;
    auto onPaint = [&painted](wxPaintEvent& ev) {
        painted = true;
        ev.Skip();
    };
    bar->Bind(wxEVT_PAINT, onPaint);
    bar->Refresh();
    const wxLongLong until = wxGetLocalTimeMillis() + 2000;
    while (!painted && wxGetLocalTimeMillis() < until) {
        handleDrawingEvents();
        if (!painted) wxMilliSleep(5);
    }
    bar->Unbind(wxEVT_PAINT, onPaint);
    frame->Update();
}

}  // namespace kovra::gui
