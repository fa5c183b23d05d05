// Drawing the window before a long computation on the GUI thread: the toolkit maps and paints
// windows from its event loop, which does not run while a command computes.
#pragma once

#include <wx/frame.h>

namespace kovra::gui {

// Draws what is pending in the frame now (a changed status text, or what a menu that just closed
// covered): handles the events that lay out and paint windows, none of the user's input, then
// paints what is invalid.
void drawNow(wxFrame* frame);
// Waits until the frame's status bar has been painted once, handling only those events, for at
// most two seconds (a frame that is never drawn does not stop the program).
void drawFirst(wxFrame* frame);

}  // namespace kovra::gui
