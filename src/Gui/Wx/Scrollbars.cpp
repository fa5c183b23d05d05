#include "Gui/Wx/Scrollbars.hpp"

#include <dlfcn.h>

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
}

void resetScrollWidth(wxStyledTextCtrl* stc) {
    // Tracking only widens the range, from the lines as they are drawn.
    stc->SetScrollWidth(1);
}

}  // namespace kovra::gui
