// The display state of the main window and the console.
//
// `WxGuiState` is the one record through which the window operations, the dialog operations and
// the console reach the controls of the main window. It is built once, when the main window is
// created, and its fields never change.
//
// The console is a line reader at the end of the term view's text control, active while no
// derivation runs: it writes the prompt, lets the user edit the text behind it (the input area),
// and on Enter hands the line to the continuation. The text before the input area is protected.
// Output written while the console waits goes in front of the prompt, so that it never becomes
// part of the line being typed.
#pragma once

#include <wx/choice.h>
#include <wx/ctrlsub.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/statusbr.h>
#include <wx/stc/stc.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "Gui/Gui.hpp"
#include "Gui/Wx/Display.hpp"
#include "Gui/Wx/PrettyEditor.hpp"

namespace kovra::gui {

// The console of one text control: the reading state while it waits for a line.
class Console {
public:
    explicit Console(PrettyEditor& editor);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    wxStyledTextCtrl* control() const { return stc_; }
    bool waiting() const { return input_.waiting(); }
    int inputStart() const { return input_.inputStart(); }

    // e_write: the text at the end of the control, caret to the end. While a line is awaited the
    // text goes in front of the prompt instead, and the prompt and the typed text move behind it.
    void write(const std::string& text);
    // e_readln: the next line typed at the end of the control is passed to k, after the key event
    // has been handled. A new wait replaces one that is still pending.
    void readln(std::function<void(const std::string&)> k);
    // Writes the prompt, then reads a line behind it; output written meanwhile goes in front of
    // the prompt.
    void prompted(const std::string& prompt, std::function<void(const std::string&)> k);
    // Ends a wait without calling its continuation.
    void cancel();

private:
    void onCharAdded(wxStyledTextEvent& ev);
    void onUpdateUI(wxStyledTextEvent& ev);
    void onKeyDown(wxKeyEvent& ev);
    void onModified(wxStyledTextEvent& ev);
    void onModeSwitch(Mode m);

    PrettyEditor& ed_;
    wxStyledTextCtrl* stc_;
    wxWeakRef<wxStyledTextCtrl> alive_;
    ConsoleInput input_;
    std::function<void(const std::string&)> k_;
    bool writing_ = false;    // our own output is not protected against
    bool refusing_ = false;   // a change before the input area is being refused
    std::string prompt_;    // the prompt of the current wait
    std::shared_ptr<Console*> self_ = std::make_shared<Console*>(this);  // for deferred calls
};

void e_write(Console& c, const std::string& text);
void e_writeln(Console& c, const std::string& text);
void e_readln(Console& c, std::function<void(const std::string&)> k);
// Writes the prompt and reads one line, which is dispatched by console_handle.
void console(Console& c, core::ConsoleAction dflt, core::ConsoleTable table);
// One line: a new prompt for a blank line; a table entry's action with the remaining words and a
// new prompt; "invalid command " for an unknown ":" word and a new prompt; otherwise the default
// action with the words joined by single blanks, and no prompt.
void console_handle(Console& c, const core::ConsoleAction& dflt, const core::ConsoleTable& table,
                    const std::string& line);

struct WxGuiState {
    wxFrame* main_window = nullptr;
    std::shared_ptr<PrettyEditor> pretty_edit;
    wxListBox* rule_box = nullptr;
    wxListBox* term_box = nullptr;
    wxStatusBar* status_line = nullptr;  // its first field
    wxItemContainer* theory_select = nullptr;
    wxChoice* simpl_button = nullptr;
    std::function<void(Mode)> activation_func;
    std::shared_ptr<std::ostream> trace_file;  // present only when a trace file is configured
    // The console of the term view's control.
    std::shared_ptr<Console> console;

    wxStyledTextCtrl* input_edit() const { return pretty_edit->stc_widget; }
};

}  // namespace kovra::gui
