/*
 * Builds modal wxWidgets dialogs and turns the way they end into plain values. The dialogs laid
 * out here share one pattern: controls are created on a ModalDialog on the stack, handlers capture
 * locals by reference, and an accept step stores the answer before finish ends the modal loop.
 * ShowModal's result then decides between that answer and nothing. The message boxes and file
 * dialogs wrap the toolkit's own. Text is UTF-8 on the callers' side and wxString on the
 * toolkit's, converted at this boundary.
 */
#include "Gui/Wx/Dialogs.hpp"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>
#include <wx/time.h>

#include <algorithm>

#include "Gui/Wx/Config.hpp"
#include "Gui/Wx/PrettyEditor.hpp"
#include "Gui/Wx/Scrollbars.hpp"

namespace kovra::gui {

namespace {

// The length is passed along, so the text may contain null bytes; bytes that are not valid UTF-8
// give an empty wxString.
wxString wx(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }
std::string utf8(const wxString& s) { return s.utf8_string(); }

// A modal dialog of our own: keys are bound explicitly, so the toolkit's Esc handling is off; the
// close box ends it with nothing.
class ModalDialog : public wxDialog {
public:
    ModalDialog(wxWindow* parent, const std::string& title, const char* name)
        : wxDialog(parent, wxID_ANY, wx(title), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, name) {
        SetEscapeId(wxID_NONE);
        // Ends the modal loop instead of destroying the window, because the dialog lives on the
        // stack of the function that waits in ShowModal.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
    }
    // Only ends the loop. Whoever passes true must have stored the answer before, as it is read as
    // soon as ShowModal returns.
    void finish(bool ok) { EndModal(ok ? wxID_OK : wxID_CANCEL); }
};

void addSeparator(wxDialog* dlg, wxSizer* s) {
    // The width of 5 is just a minimum: wxEXPAND stretches the line across the sizer.
    s->Add(new wxStaticLine(dlg, wxID_ANY, wxDefaultPosition, wxSize(5, -1), wxLI_HORIZONTAL), 0, wxEXPAND);
}

void addButtonRow(wxSizer* s, wxButton* a, wxButton* b) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(a);
    row->Add(b);
    s->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 15);
}

// Sets the client size, but never smaller than the layout needs.
void finishLayout(wxDialog* dlg, wxSizer* s, int w, int h) {
    // The dialog takes ownership of the sizer here. The sizer must already be complete, since
    // GetMinSize measures the items it has now: asked for 350 by 250 with a layout needing 420 by
    // 200, the client area becomes 420 by 250.
    dlg->SetSizer(s);
    const wxSize min = s->GetMinSize();
    dlg->SetClientSize(std::max(w, min.x), std::max(h, min.y));
    dlg->Layout();
}

// How long after a mouse button event a double click of a list is taken as caused by the mouse.
constexpr int mouseEventAge = 250;

// The numeric keypad's Enter has a key code of its own, so both are tested.
bool isEnter(int key) { return key == WXK_RETURN || key == WXK_NUMPAD_ENTER; }

// Keeps a list's selection to what the program set and what the user chose: the toolkit selects
// the first row by itself when an unselected list gets the focus.
class SelectionGuard {
public:
    // The handlers capture this, so the guard must stay at one address and exist for as long as
    // the dialog runs.
    SelectionGuard(wxListBox* list, bool multiple) : list_(list), multiple_(multiple) {
        auto userInput = [this](wxEvent& ev) {
            // The flag goes up before the toolkit handles the key or click, so that a selection
            // event caused by it counts as the user's. It is lowered from the event loop and not
            // at once, because the toolkit acts only after this handler has returned and skipped
            // the event.
            user_ = true;
            list_->CallAfter([this] { user_ = false; });
            ev.Skip();
        };
        list_->Bind(wxEVT_LEFT_DOWN, userInput);
        list_->Bind(wxEVT_KEY_DOWN, userInput);
        // A selection event with no user input behind it is the toolkit's own doing and is undone;
        // otherwise the new state becomes the one to keep.
        list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& ev) {
            if (user_) expected_ = current();
            else restore();
            ev.Skip();
        });
        // The restore is queued because the toolkit selects its row while handling the focus,
        // which happens after this handler returns.
        list_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& ev) {
            list_->CallAfter([this] { restore(); });
            ev.Skip();
        });
    }
    // The rows must be in ascending order, as restore compares them with the sorted result of
    // current. An empty vector keeps the list unselected.
    void set(std::vector<int> sel) {
        expected_ = std::move(sel);
        restore();
    }

private:
    std::vector<int> current() const {
        std::vector<int> r;
        if (multiple_) {
            wxArrayInt a;
            list_->GetSelections(a);
            r.assign(a.begin(), a.end());
            // Sorting makes the comparison with expected_ independent of the order in which the
            // toolkit reports rows.
            std::sort(r.begin(), r.end());
        } else if (list_->GetSelection() != wxNOT_FOUND) {
            r.push_back(list_->GetSelection());
        }
        return r;
    }
    void restore() {
        if (current() == expected_) return;
        // Clears everything first: in a multiple-selection list, SetSelection adds a row to those
        // already selected, so unwanted rows would otherwise remain.
        list_->SetSelection(wxNOT_FOUND);
        for (int i : expected_) list_->SetSelection(i);
    }

    wxListBox* list_;
    bool multiple_;
    // True from a key or button press on the list until the queued callback clears it.
    bool user_ = false;
    std::vector<int> expected_;
};

// The two selection dialogs.
std::optional<std::vector<int>> selectDialog(wxWindow* parent, const std::string& message, std::optional<int> pre,
                                             const std::vector<std::string>& items, bool multiple) {
    ModalDialog dlg(parent, multiple ? "Select multiple items" : "Select one item",
                    multiple ? "select_many" : "select_one");
    wxArrayString labels;
    for (const auto& s : items) labels.Add(wx(s));
    // The controls are allocated with new but belong to the dialog as their parent, which destroys
    // them.
    auto* list = new wxListBox(&dlg, wxID_ANY, wxDefaultPosition, wxDefaultSize, labels,
                               multiple ? wxLB_MULTIPLE : wxLB_SINGLE, wxDefaultValidator, "items");
    auto* ok = new wxButton(&dlg, wxID_ANY, "Ok", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "Ok");
    auto* cancel =
        new wxButton(&dlg, wxID_ANY, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "Cancel");
    // The guard has to be bound before SetFocus below, or the row the toolkit selects on focus
    // would stay selected.
    SelectionGuard guard(list, multiple);
    // With 5 items, a preselection of 9 becomes row 4 and -1 becomes row 0. Empty lists are
    // excluded because clamp requires an upper bound not below the lower one, and it would be -1
    // here.
    if (pre && !items.empty()) guard.set({std::clamp(*pre, 0, static_cast<int>(items.size()) - 1)});
    else guard.set({});
    list->SetFocus();

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(&dlg, wxID_ANY, wx(message)), 0, wxALIGN_LEFT | wxALL, 10);
    addSeparator(&dlg, top);
    // The list alone has proportion 1, so it takes the extra height when the dialog is enlarged.
    top->Add(list, 1, wxEXPAND | wxALL, 15);
    addSeparator(&dlg, top);
    addButtonRow(top, ok, cancel);
    finishLayout(&dlg, top, 350, 250);

    std::vector<int> answer;
    // Shared by the Ok button, Enter and the double-click event. With nothing selected it returns
    // without ending the dialog, so a result of wxID_OK implies at least one index.
    auto accept = [&] {
        wxArrayInt sel;
        if (multiple) {
            list->GetSelections(sel);
        } else if (list->GetSelection() != wxNOT_FOUND) {
            sel.Add(list->GetSelection());
        }
        if (sel.IsEmpty()) return;
        answer.assign(sel.begin(), sel.end());
        std::sort(answer.begin(), answer.end());
        dlg.finish(true);
    };
    ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { accept(); });
    cancel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dlg.finish(false); });
    // Handlers bound later run first, so this one sees a key before the guard does. Enter and Esc
    // stop here; other keys are skipped on to the guard, which notes them as user input, and then
    // to the toolkit.
    list->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& ev) {
        if (isEnter(ev.GetKeyCode())) accept();
        else if (ev.GetKeyCode() == WXK_ESCAPE) dlg.finish(false);
        else ev.Skip();
    });
    // The toolkit reports Enter on a selected row as a double click of the list, and reports a
    // real double click with the mouse before the mouse event of the second click: a double
    // click right after a mouse button event came from the mouse and means nothing.
    wxLongLong lastButton = 0;
    // Only notes the time; without Skip the list would no longer react to clicks. Before the first
    // click the noted time is 0, so an early Enter is far past the limit.
    auto button = [&](wxMouseEvent& ev) {
        lastButton = wxGetLocalTimeMillis();
        ev.Skip();
    };
    for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK}) list->Bind(t, button);
    list->Bind(wxEVT_LISTBOX_DCLICK, [&](wxCommandEvent&) {
        // A double-click event 40 ms after the last button event is ignored as made by the mouse;
        // one 900 ms after it is taken as Enter.
        if (wxGetLocalTimeMillis() - lastButton > mouseEventAge) accept();
    });
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    return answer;
}

}  // namespace

std::optional<int> select_one(wxWindow* parent, const std::string& message, std::optional<int> preselected,
                              const std::vector<std::string>& items) {
    auto r = selectDialog(parent, message, preselected, items, false);
    if (!r) return std::nullopt;
    // The vector cannot be empty here, because the dialog ends with wxID_OK only after a row was
    // found selected.
    return r->front();
}

std::optional<std::vector<int>> select_many(wxWindow* parent, const std::string& message,
                                            const std::vector<std::string>& items) {
    return selectDialog(parent, message, std::nullopt, items, true);
}

std::optional<std::string> ask_name_dialog(wxWindow* parent, const std::string& title, const core::Validator& check) {
    ModalDialog dlg(parent, title, "ask_name");
    // Without wxTE_PROCESS_ENTER the control would send no wxEVT_TEXT_ENTER, and Enter would not
    // reach accept.
    auto* entry = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                                 wxDefaultValidator, "entry");
    auto* ok = new wxButton(&dlg, wxID_ANY, "Ok", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "Ok");
    auto* cancel =
        new wxButton(&dlg, wxID_ANY, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "Cancel");
    entry->SetFocus();

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(entry, 0, wxEXPAND | wxALL, 10);
    addButtonRow(top, ok, cancel);
    finishLayout(&dlg, top, 400, 50);

    std::string answer;
    // The text is converted once, so the string that passed the check is exactly the one returned.
    // A rejected text leaves the dialog running with the entry unchanged, ready for correction.
    auto accept = [&] {
        const std::string text = utf8(entry->GetValue());
        Error<Unit> r = check(text);
        if (r.isFail()) {
            error_box(&dlg, r.message());
            return;
        }
        answer = text;
        dlg.finish(true);
    };
    ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { accept(); });
    cancel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dlg.finish(false); });
    entry->Bind(wxEVT_TEXT_ENTER, [&](wxCommandEvent&) { accept(); });
    // Keys other than Esc must be skipped, or the entry would not receive what is typed.
    entry->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& ev) {
        if (ev.GetKeyCode() == WXK_ESCAPE) dlg.finish(false);
        else ev.Skip();
    });
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    return answer;
}

std::optional<std::vector<std::string>> ask_subst_dialog(wxWindow* parent, const std::string& message,
                                                         const std::vector<std::pair<std::string, std::string>>& vars,
                                                         const core::Validator& check) {
    ModalDialog dlg(parent, "Substitute", "ask_subst");
    auto* ok = new wxButton(&dlg, wxID_ANY, "Ok", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "Ok");
    auto* cancel =
        new wxButton(&dlg, wxID_ANY, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "Cancel");
    std::vector<wxTextCtrl*> entries;
    // Entry i belongs to variable i throughout: in the grid, in the checks and in the returned
    // vector.
    for (std::size_t i = 0; i < vars.size(); ++i)
        entries.push_back(new wxTextCtrl(&dlg, wxID_ANY, wx(vars[i].second), wxDefaultPosition, wxDefaultSize,
                                         wxTE_PROCESS_ENTER, wxDefaultValidator, "entry" + std::to_string(i)));
    // Without variables there is nothing to focus, and Ok then returns an empty vector, which
    // differs from the nothing returned on Cancel.
    if (!entries.empty()) entries.front()->SetFocus();

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(&dlg, wxID_ANY, wx(message)), 0, wxALIGN_LEFT | wxALL, 10);
    addSeparator(&dlg, top);
    // Three columns: name, entry and a spacer at the right edge, so each row has to add exactly
    // three cells. Column 1, the entries, takes up the extra width.
    auto* grid = new wxFlexGridSizer(3, 5, 10);
    grid->AddGrowableCol(1);
    for (std::size_t i = 0; i < vars.size(); ++i) {
        grid->Add(new wxStaticText(&dlg, wxID_ANY, wx(vars[i].first)), 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        grid->Add(entries[i], 1, wxEXPAND);
        grid->AddSpacer(10);
    }
    top->Add(grid, 0, wxEXPAND | wxALL, 15);
    addSeparator(&dlg, top);
    addButtonRow(top, ok, cancel);
    finishLayout(&dlg, top, 400, 50);

    std::vector<std::string> answer;
    auto accept = [&] {
        std::vector<std::string> texts;
        for (wxTextCtrl* e : entries) texts.push_back(utf8(e->GetValue()));
        // Every text is checked before any result is looked at.
        std::vector<Error<Unit>> results;
        for (const std::string& t : texts) results.push_back(check(t));
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].isFail()) {
                // The error box blocks until it is dismissed, so the focus moves to the rejected
                // entry afterwards. Returning without finish keeps the dialog and all texts.
                error_box(&dlg, utf8(entries[i]->GetValue()) + "\n\n" + results[i].message());
                entries[i]->SetFocus();
                return;
            }
        }
        answer = std::move(texts);
        dlg.finish(true);
    };
    ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { accept(); });
    cancel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dlg.finish(false); });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The index is captured by value because the loop variable is gone when the event arrives.
        // Enter walks down the entries: of three, it moves from 0 to 1 and from 1 to 2, and on 2
        // it submits.
        entries[i]->Bind(wxEVT_TEXT_ENTER, [&, i](wxCommandEvent&) {
            if (i + 1 < entries.size()) entries[i + 1]->SetFocus();
            else accept();
        });
        entries[i]->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& ev) {
            if (ev.GetKeyCode() == WXK_ESCAPE) dlg.finish(false);
            else ev.Skip();
        });
    }
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    return answer;
}

namespace {

// The information dialog; Haskell texts are coloured by the Haskell lexer, prose is not.
void infoDialog(wxWindow* parent, const std::string& title, const std::string& text, bool haskell) {
    ModalDialog dlg(parent, title, "pretty_info");
    auto* box = new wxStaticBoxSizer(wxVERTICAL, &dlg, wxEmptyString);
    // Its parent is the static box and not the dialog, as wxWidgets recommends for controls inside
    // a wxStaticBoxSizer.
    auto* view = new wxStyledTextCtrl(box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "text");
    auto* ok = new wxButton(&dlg, wxID_ANY, "Ok", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "Ok");
    auto* save = new wxButton(&dlg, wxID_ANY, "Save", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "Save");

    // Writes the text that was passed in, not what the view holds, and leaves the dialog open
    // whether or not the write succeeds.
    save->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        wxFileDialog fd(&dlg, "Save To File", wxEmptyString, wxEmptyString, wx(fileDialogWildcard(file_dialog_types())),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (fd.ShowModal() != wxID_OK) return;
        Error<Unit> r = core::writeFileAtomic(utf8(fd.GetPath()), text);
        if (r.isFail()) error_box(&dlg, r.message());
    });
    ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dlg.finish(true); });

    initLexerStyle(view);
    fittedScrollbars(view);
    if (haskell) haskellLexer(view);
    view->SetText(wx(text));
    view->SetSelection(0, 0);
    // Must follow SetText, since a read-only Scintilla document refuses changes made by the
    // program as well.
    view->SetReadOnly(true);

    auto* top = new wxBoxSizer(wxVERTICAL);
    box->Add(view, 1, wxEXPAND);
    top->Add(box, 1, wxEXPAND | wxALL, 10);
    addSeparator(&dlg, top);
    addButtonRow(top, ok, save);
    finishLayout(&dlg, top, 750, 400);
    // The result is ignored: Ok and the close box both merely close the dialog.
    dlg.ShowModal();
}

}  // namespace

void show_pretty_info_dialog(wxWindow* parent, const std::string& title, const std::string& text) {
    infoDialog(parent, title, text, true);
}

void show_plain_info_dialog(wxWindow* parent, const std::string& title, const std::string& text) {
    infoDialog(parent, title, text, false);
}

void show_pretty_info_dialog(wxWindow* parent, const std::string& title,
                             const unparser::PPDoc<unparser::PlainText>& doc) {
    show_pretty_info_dialog(parent, title, unparser::layout(100, 100, doc));
}

std::optional<std::string> file_dialog(wxWindow* parent, core::FileDialog kind) {
    const bool open = kind == core::FileDialog::Open;
    // The conditional binds more weakly than the bar, so both save flags belong to the save
    // branch. An Open answer may name a file that does not exist, as wxFD_FILE_MUST_EXIST is not
    // set.
    wxFileDialog fd(parent, open ? "Open File" : "Save File", ".", wxEmptyString,
                    wx(fileDialogWildcard(file_dialog_types())), open ? wxFD_OPEN : wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (fd.ShowModal() != wxID_OK) return std::nullopt;
    return utf8(fd.GetPath());
}

bool warning_box(wxWindow* parent, const std::string& message) {
    wxMessageDialog box(parent, wx(message), "Warning", wxOK | wxCANCEL | wxICON_EXCLAMATION);
    // Closing the box counts as Cancel and gives false.
    return box.ShowModal() == wxID_OK;
}

bool yes_no_box(wxWindow* parent, const std::string& message) {
    wxMessageDialog box(parent, wx(message), "Info", wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION);
    return box.ShowModal() == wxID_YES;
}

void error_box(wxWindow* parent, const std::string& message) {
    wxMessageDialog box(parent, wx(message), "Error", wxOK | wxICON_ERROR);
    box.ShowModal();
}

}  // namespace kovra::gui
