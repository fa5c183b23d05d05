#include "Gui/Wx/Scrollbars.hpp"

#include <dlfcn.h>

#include <algorithm>

namespace kovra::gui {

void classicScrollbars(wxWindow* w) {
#ifdef __WXGTK__
    // The toolkit offers no call for this: the functions are looked up in the running process
    // (which has GTK loaded), and nothing happens where they are missing.
    using GetType = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using SetOverlay = void (*)(void*, int);
    static auto type = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_type"));
    static auto isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    static auto setOverlay = reinterpret_cast<SetOverlay>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_set_overlay_scrolling"));
    void* widget = w ? w->GetHandle() : nullptr;
    if (!type || !isA || !setOverlay || !widget || !isA(widget, type())) return;
    setOverlay(widget, 0);
#else
    (void)w;
#endif
}

void fittedScrollbars(wxStyledTextCtrl* stc) {
    classicScrollbars(stc);
    stc->SetScrollWidthTracking(true);
    resetScrollWidth(stc);
    // A wider or narrower text area starts the range anew (a horizontal scrollbar coming or going
    // changes only the height, which must not, or the scrollbar would take itself away).
    stc->Bind(wxEVT_SIZE, [stc, width = stc->GetClientSize().x](wxSizeEvent& ev) mutable {
        if (stc->GetClientSize().x != width) resetScrollWidth(stc);
        width = stc->GetClientSize().x;
        ev.Skip();
    });
}

void resetScrollWidth(wxStyledTextCtrl* stc) {
    // Tracking only widens the range, from the lines as they are drawn. It starts at the width of
    // the text area: a narrower range makes the toolkit shade the right edge as if there were more.
    int width = stc->GetClientSize().x;
    for (int m = 0; m < 5; ++m) width -= stc->GetMarginWidth(m);
    width -= stc->GetMarginLeft() + stc->GetMarginRight();
    stc->SetScrollWidth(std::max(1, width));
}

}  // namespace kovra::gui
