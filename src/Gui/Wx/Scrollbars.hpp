// Scrollbars as an ordinary desktop program shows them: drawn whenever the content does not fit,
// not only while the pointer moves over the window (the toolkit's overlay scrollbars), and a
// horizontal range that follows the widest line shown rather than a fixed width.
#pragma once

#include <wx/stc/stc.h>
#include <wx/window.h>

namespace kovra::gui {

// Scrollbars that are drawn whenever the content does not fit.
void classicScrollbars(wxWindow* w);
// The same for a text control, whose horizontal range grows with the widest line shown.
void fittedScrollbars(wxStyledTextCtrl* stc);
// Starts the horizontal range anew, for a control that was emptied.
void resetScrollWidth(wxStyledTextCtrl* stc);

}  // namespace kovra::gui
