// The main window: the frame with its menu bar, the derivation buttons, the term view with the
// console, the theory selector with the rule and term lists, the automatic-simplification choice
// and the status bar; every control bound to its command. Also the start of the program: the
// state cell, the window, the initial theories, the greeting and the console.
#pragma once

#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/ctrlsub.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Gui/MenuTasks.hpp"
#include "Gui/Wx/Config.hpp"
#include "Gui/Wx/Drawing.hpp"
#include "Gui/Wx/Gui.hpp"
#include "Gui/Wx/GuiImpl.hpp"
#include "Gui/Wx/Task.hpp"

namespace kovra::gui {

// A single-selection list whose selection only the user makes. A click on the selected row
// deselects it; a double click selects the row under the pointer and then runs onDoubleClick; a
// right click runs onRightClick. Refilling the list forgets the selection.
class SelectList : public wxListBox {
public:
    explicit SelectList(wxWindow* parent);
    void refill(const std::vector<std::string>& items);
    // The row the user selected, or -1; a selection the user did not make is undone.
    int chosen();
    Callback onDoubleClick, onRightClick;

private:
    void onLeftDown(wxMouseEvent& ev);
    void onDoubleClickEvent(wxMouseEvent& ev);
    void onRight(wxMouseEvent& ev);
    void onSelected(wxCommandEvent& ev);
    void onKey(wxKeyEvent& ev);
    void restore();
    int chosen_ = -1;
    bool userAct_ = false;
};

// The theory selector: a choice control drawn as the toolkit's own, whose list opens on the first
// click as the toolkit's popup menu, below the control. A double click reloads (its second click
// lands on the control while the list is open and closes it unchosen), the right button applies
// the catalogue; both act on the current selection without changing it. Choosing another entry
// reports it; choosing the selected one again reports nothing.
class TheorySelector : public wxControlWithItems {
public:
    explicit TheorySelector(wxWindow* parent);
    std::function<void(const std::string&)> onSelect, onDoubleClick;
    Callback onRightClick;
    std::string selectedText() const;
    // The list is open (its popup menu runs its own event loop meanwhile).
    bool popupShown() const { return popupShown_; }

    unsigned int GetCount() const override { return static_cast<unsigned>(items_.size()); }
    wxString GetString(unsigned int n) const override { return n < items_.size() ? items_[n] : wxString(); }
    void SetString(unsigned int n, const wxString& s) override;
    int GetSelection() const override { return selection_; }
    void SetSelection(int n) override;

protected:
    wxSize DoGetBestSize() const override;
    int DoInsertItems(const wxArrayStringsAdapter& items, unsigned int pos, void** clientData,
                      wxClientDataType type) override;
    void DoSetItemClientData(unsigned int n, void* clientData) override;
    void* DoGetItemClientData(unsigned int n) const override;
    void DoClear() override;
    void DoDeleteOneItem(unsigned int pos) override;

private:
    void onPaint(wxPaintEvent& ev);
    void onLeftDown(wxMouseEvent& ev);
    void onKey(wxKeyEvent& ev);
    // Shows the list; true when it was closed by a second click on the control soon after it
    // opened (a double click).
    bool showList();
    void choose(int n);

    std::vector<wxString> items_;
    std::vector<void*> data_;
    int selection_ = wxNOT_FOUND;
    bool popupShown_ = false;
    bool hover_ = false;
};

// The three actions of the theory selector, the rule list's and the term list's.
struct CatalogueActions {
    std::function<void(const std::string&)> reload, show;
    Callback applyCatalog;
};
struct RuleListActions {
    Callback applyForward, viewRule;
};
struct TermListActions {
    Callback viewTerm;
};

// Splits by position: elements 1, 3, 5, ... (counting from 1) and elements 2, 4, 6, ...
template <class X>
std::pair<std::vector<X>, std::vector<X>> group_buttons(const std::vector<X>& xs) {
    std::pair<std::vector<X>, std::vector<X>> r;
    for (std::size_t i = 0; i < xs.size(); ++i) (i % 2 == 0 ? r.first : r.second).push_back(xs[i]);
    return r;
}

// Builds the window in the frame from callbacks (items whose tasks are callbacks already) and
// returns its display state; the mode switch is not run. A trace file that cannot be opened is a
// fatal error.
WxGuiState mainWin(wxFrame* frame, const std::vector<TaskList>& menus, const std::vector<TaskList>& buttons,
                   const CatalogueActions& cat, const RuleListActions& rules, const TermListActions& terms,
                   const std::optional<std::string>& tracePath = conf_gui_trace);

// d_mainWin: every task becomes a callback (popError over the frame, then effect), then mainWin.
WxGuiState d_mainWin(wxFrame* frame, const std::vector<TaskList>& menus, const std::vector<TaskList>& buttons,
                     const std::function<void(const std::string&)>& reload,
                     const std::function<void(const std::string&)>& show, const Task& applyCatalog,
                     const Task& ruleApply, const Task& ruleView, const Task& termView,
                     const std::optional<std::string>& tracePath);

// The question before the close box ends a running derivation.
inline constexpr const char quit_question[] = "Do you really want to quit?";

// s_create_gui: the frame titled conf_kovra_title with every control bound to its command for
// this environment. The close box asks before it throws a running derivation away.
template <class D, class T>
WxGuiState s_create_gui(const Env<D, T>& e, const std::optional<std::string>& tracePath = conf_gui_trace) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(conf_kovra_title));
    auto& g = e.gui;
    auto reload = [e](const std::string& name) {
        e.gui.g_trace__([&](const std::string& n) { core::s_reload_theory_(e, n); }, "s_reload_theory'", name);
    };
    auto show = [e](const std::string& name) {
        e.gui.g_trace__([&](const std::string& n) { core::s_show_theory_(e, n); }, "s_show_theory'", name);
    };
    auto applyCatalog = [e] { e.gui.g_trace_([&] { core::s_apply_catalog(e); }, "s_apply_catalog"); };
    auto ruleApply = [e] { e.gui.g_trace_([&] { core::s_apply(e, core::Direction::Forward); }, "s_apply Forward"); };
    auto ruleView = [e] { core::s_view_rule(e); };
    auto termView = [e] { core::s_view_term(e); };
    (void)g;
    WxGuiState st = d_mainWin(frame, menu_tasks(e), {button_tasks(e)}, reload, show, applyCatalog, ruleApply,
                              ruleView, termView, tracePath);
    frame->Bind(wxEVT_CLOSE_WINDOW, [e, frame](wxCloseEvent& ev) {
        bool close = true;
        if (ev.CanVeto()) {
            close = false;
            popError(frame, [&] {
                if (e.core(core::c_is_neutral()))
                    close = true;
                else
                    e.gui.d_warning(quit_question, [&] { close = true; });
            });
        }
        if (close)
            ev.Skip();  // the default closing destroys the frame
        else
            ev.Veto();
    });
    return st;
}

// s_init_core_and_gui: the initial core state, then the window, whose state the GUI keeps.
template <class D, class T>
void s_init_core_and_gui(core::StateCell<core::CoreState<D>>& cell, const core::Frontend<D, T>& fe, WxGui& gui,
                         const std::optional<std::string>& tracePath) {
    cell.write(core::init_core(fe));
    auto e = core::makeEnv(cell, fe, static_cast<core::GUI&>(gui));
    gui.init_gui(s_create_gui(e, tracePath));
    gui.state().main_window->Show();
}

// kovra_main: the state cell and the window, shown at once; then, from the event loop once the
// window has been drawn, the rest of s_init under a failure handler that sets neutral mode and
// writes the message and "Initialization Error!" into the console, and the console. Returns the
// cell, which every callback refers to; the front end and the GUI must live as long as it.
template <class D, class T>
std::shared_ptr<core::StateCell<core::CoreState<D>>> kovra_main(const core::Frontend<D, T>& fe, WxGui& gui,
                                                                 const std::optional<std::string>& tracePath =
                                                                     conf_gui_trace) {
    using Cell = core::StateCell<core::CoreState<D>>;
    return core::startMTask<core::CoreState<D>>([&](Cell& cell) {
        s_init_core_and_gui(cell, fe, gui, tracePath);
        wxFrame* frame = gui.state().main_window;
        frame->CallAfter([&cell, &fe, &gui, frame] {
            drawFirst(frame);
            auto e = core::makeEnv(cell, fe, static_cast<core::GUI&>(gui));
            core::effect([&] {
                core::handle(
                    [&] {
                        core::s_process_initial_theories(e);
                        core::s_say_hello(e);
                    },
                    [&](const std::string& m) {
                        // The window is left in neutral mode, its status saying that start-up failed.
                        e.gui.g_init();
                        e.gui.g_show_status("initialization failed");
                        core::s_write(e, m + "\nInitialization Error!\n");
                    });
                s_console(e);
            })();
        });
    });
}

}  // namespace kovra::gui
