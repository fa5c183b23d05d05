// The modal dialogs through which commands ask the user something beyond the main window:
// choosing one or several items, entering a name, entering one text per variable, and reading a
// long text that can be saved to a file; also the message boxes and file dialogs of the dialog
// operations. Each dialog takes plain values, runs modally over its parent and returns an
// optional answer (nothing on Cancel, Esc where it is bound, or the window's close box).
#pragma once

#include <wx/window.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Gui/Gui.hpp"
#include "Unparser/PPLib.hpp"

namespace kovra::gui {

// "Select one item": the index of the chosen label. A preselection out of range is clamped to
// the list; an empty list has no selection. Ok or Enter with nothing selected does nothing.
std::optional<int> select_one(wxWindow* parent, const std::string& message, std::optional<int> preselected,
                              const std::vector<std::string>& items);
// "Select multiple items": the chosen indices in ascending order, at least one.
std::optional<std::vector<int>> select_many(wxWindow* parent, const std::string& message,
                                            const std::vector<std::string>& items);
// One text that the check accepts; a rejected text shows the check's message and stays.
std::optional<std::string> ask_name_dialog(wxWindow* parent, const std::string& title, const core::Validator& check);
// "Substitute": one entry per (variable name, initial text); every text is checked, and the first
// rejected entry is named in the error and gets the focus.
std::optional<std::vector<std::string>> ask_subst_dialog(wxWindow* parent, const std::string& message,
                                                         const std::vector<std::pair<std::string, std::string>>& vars,
                                                         const core::Validator& check);
// The text in a read-only view coloured as Haskell, with "Ok" and "Save".
void show_pretty_info_dialog(wxWindow* parent, const std::string& title, const std::string& text);
// The same for English prose (the help texts): no Haskell colouring.
void show_plain_info_dialog(wxWindow* parent, const std::string& title, const std::string& text);
// A document, laid out as plain text at width 100.
void show_pretty_info_dialog(wxWindow* parent, const std::string& title,
                             const unparser::PPDoc<unparser::PlainText>& doc);

// The file dialogs of the dialog operations: "Open File" or "Save File" (asking before
// overwriting), starting in ".", with the file types of the configuration. They never change the
// current directory.
std::optional<std::string> file_dialog(wxWindow* parent, core::FileDialog kind);
// "Warning" with OK and Cancel: true on OK.
bool warning_box(wxWindow* parent, const std::string& message);
// "Info" with Yes (the default) and No: true on Yes.
bool yes_no_box(wxWindow* parent, const std::string& message);
// "Error" with OK.
void error_box(wxWindow* parent, const std::string& message);

}  // namespace kovra::gui
