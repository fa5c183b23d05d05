#include "Gui/Wx/Drawing.hpp"

#include <wx/evtloop.h>
#include <wx/statusbr.h>
#include <wx/time.h>
#include <wx/utils.h>

namespace kovra::gui {

namespace {

void handleDrawingEvents() {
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
