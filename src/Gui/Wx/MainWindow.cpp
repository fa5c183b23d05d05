/*
 * Builds the main window's controls and wires each to the callback it is given. SelectList and
 * TheorySelector are the two custom controls: both keep their own record of the selection and
 * report user actions through callbacks that may be left empty. The create_ helpers make one part
 * of the window each, and those for the menus and buttons also return setters that enable or
 * disable their items for a mode. mainWin joins the parts with sizers and gathers the setters into
 * activation_func, which the caller has to run to put the window into a mode. d_mainWin is the
 * entry for plain tasks: it turns them into callbacks over the frame first, then calls mainWin.
 */
#include "Gui/Wx/MainWindow.hpp"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/time.h>

#include "Gui/Wx/Scrollbars.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace kovra::gui {

namespace {

// Takes the bytes as UTF-8, with the length passed along so that no terminator is searched for.
// Bytes that are not valid UTF-8 give an empty wxString.
wxString wx(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

using Setter = std::function<void(Mode)>;

}  // namespace

// ---------------------------------------------------------------------------------------------
// SelectList

SelectList::SelectList(wxWindow* parent) : wxListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE) {
    // chosen_ is the authority on the selection, and the row highlighted by the control is only
    // its display. The handlers below either record a user's choice in chosen_ or put the display
    // back to it.
    classicScrollbars(this);
    Bind(wxEVT_LEFT_DOWN, &SelectList::onLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &SelectList::onDoubleClickEvent, this);
    Bind(wxEVT_RIGHT_DOWN, &SelectList::onRight, this);
    Bind(wxEVT_LISTBOX, &SelectList::onSelected, this);
    Bind(wxEVT_KEY_DOWN, &SelectList::onKey, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& ev) {
        ev.Skip();
        // Deferred, so that restore runs after the control's own focus handling, which Skip lets
        // through. Called directly, it would run before a selection made by that handling and
        // could not undo it.
        CallAfter([this] { restore(); });
    });
}

// Forgetting chosen_ matters as much as replacing the rows: an index kept from the old contents
// would point at an unrelated new entry.
void SelectList::refill(const std::vector<std::string>& items) {
    wxArrayString a;
    for (const auto& i : items) a.Add(wx(i));
    Set(a);
    chosen_ = -1;
    SetSelection(wxNOT_FOUND);
}

// Brings the display back to chosen_. An index outside the present rows clears the highlight but
// leaves chosen_ as it is, which is why chosen() tests the range once more.
void SelectList::restore() {
    if (GetSelection() == chosen_) return;
    if (chosen_ < 0 || chosen_ >= static_cast<int>(GetCount()))
        SetSelection(wxNOT_FOUND);
    else
        SetSelection(chosen_);
}

int SelectList::chosen() {
    restore();
    return chosen_ < static_cast<int>(GetCount()) ? chosen_ : -1;
}

// The event is not skipped, so the control's own click handling does not run and the selection and
// focus are set by hand here. A click below the last row keeps the current choice and only moves
// the focus.
void SelectList::onLeftDown(wxMouseEvent& ev) {
    const int row = HitTest(ev.GetPosition());
    if (row != wxNOT_FOUND && row == chosen_) {
        // A second click on the selected row deselects it.
        chosen_ = -1;
        SetSelection(wxNOT_FOUND);
        SetFocus();
        return;
    }
    // While the flag is up, onSelected accepts the control's selection as the user's. It covers
    // SetSelection and SetFocus, in case either brings a selection event with it.
    userAct_ = true;
    if (row != wxNOT_FOUND) {
        chosen_ = row;
        SetSelection(row);
    }
    SetFocus();
    userAct_ = false;
}

// The first click of the pair has already gone through onLeftDown and may have deselected the row.
// With row 3 chosen, the first click sets chosen_ to -1 and this handler sets it back to 3, so the
// callback finds the row under the pointer selected.
void SelectList::onDoubleClickEvent(wxMouseEvent& ev) {
    const int row = HitTest(ev.GetPosition());
    if (row == wxNOT_FOUND) return;
    chosen_ = row;
    SetSelection(row);
    if (onDoubleClick) onDoubleClick();
}

// The row under the pointer is not looked up: the callback works on the selection as it stands,
// and without Skip the control gets no chance to move it.
void SelectList::onRight(wxMouseEvent&) {
    if (onRightClick) onRightClick();
}

// Outside a user action the control's change is undone, so a selection made by the toolkit does
// not reach chosen_.
void SelectList::onSelected(wxCommandEvent& ev) {
    if (userAct_)
        chosen_ = GetSelection();
    else
        restore();
    ev.Skip();
}

void SelectList::onKey(wxKeyEvent& ev) {
    // Keyboard moves are the user's choice too.
    userAct_ = true;
    ev.Skip();
    // The control moves its selection only after Skip has passed the key on, so the new row is
    // read once the key has been handled. userAct_ stays up until then, which lets the selection
    // event in between through onSelected.
    CallAfter([this] {
        chosen_ = GetSelection();
        userAct_ = false;
    });
}

// ---------------------------------------------------------------------------------------------
// TheorySelector

TheorySelector::TheorySelector(wxWindow* parent)
    : wxControlWithItems() {
    // The base is default-constructed and the native window made here, the usual two-step creation
    // of wxWidgets. Handlers are bound after it.
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    // wxAutoBufferedPaintDC needs this style: the background is left to onPaint, which avoids
    // flicker between erasing and drawing.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &TheorySelector::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &TheorySelector::onLeftDown, this);
    // The toolkit reports a double click itself only when the list did not open.
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) {
        if (onDoubleClick && selection_ != wxNOT_FOUND) onDoubleClick(selectedText());
    });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent&) {
        if (onRightClick) onRightClick();
    });
    Bind(wxEVT_KEY_DOWN, &TheorySelector::onKey, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) {
        hover_ = true;
        Refresh();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
        hover_ = false;
        Refresh();
    });
    // Focus is part of the drawn look, so gaining or losing it needs a repaint. Skip keeps the
    // toolkit's own focus handling going.
    for (auto t : {wxEVT_SET_FOCUS, wxEVT_KILL_FOCUS})
        Bind(t, [this](wxFocusEvent& ev) {
            Refresh();
            ev.Skip();
        });
}

// Returns UTF-8, and an empty string when nothing is selected. Callers that must tell the two
// cases apart test selection_ first, as the double-click paths do.
std::string TheorySelector::selectedText() const {
    if (selection_ == wxNOT_FOUND) return "";
    return items_[selection_].utf8_string();
}

void TheorySelector::SetString(unsigned int n, const wxString& s) {
    if (n >= items_.size()) return;
    items_[n] = s;
    InvalidateBestSize();
    Refresh();
}

// An index outside the list means no selection. Nothing is reported from here: onSelect is run by
// choose, so setting the selection from code does not trigger the command.
void TheorySelector::SetSelection(int n) {
    selection_ = n >= 0 && n < static_cast<int>(items_.size()) ? n : wxNOT_FOUND;
    Refresh();
}

wxSize TheorySelector::DoGetBestSize() const {
    // As high as the toolkit's own choice control, wide enough for the longest entry.
    static const int height = [this] {
        // The height is measured on a temporary wxChoice at the first call and then shared by all
        // selectors for the rest of the run. Destroy is used because windows are not to be deleted
        // directly.
        auto* probe = new wxChoice(GetParent(), wxID_ANY);
        const int h = probe->GetBestSize().y;
        probe->Destroy();
        return h;
    }();
    // The 48 extra pixels hold the padding and the arrow. A longest entry of 120 gives a width of
    // 168, of which onPaint leaves 168 - 20 - 8 - 6 = 134 for the label. Short lists still get 80
    // + 48 = 128.
    int width = 80;
    for (const wxString& s : items_) width = std::max(width, GetTextExtent(s).x);
    return wxSize(width + 48, height);
}

int TheorySelector::DoInsertItems(const wxArrayStringsAdapter& items, unsigned int pos, void** clientData,
                                  wxClientDataType type) {
    // items_ and data_ must stay the same length, index for index. The data slot is made before
    // AssignNewItemClientData, because DoSetItemClientData ignores an index past the end of data_.
    for (unsigned i = 0; i < items.GetCount(); ++i) {
        items_.insert(items_.begin() + pos + i, items[i]);
        data_.insert(data_.begin() + pos + i, nullptr);
        AssignNewItemClientData(pos + i, clientData, i, type);
        // Keeps the selection on the same entry as rows move down. With row 2 selected and two
        // items inserted at 1, the first pass moves it to 3 and the second to 4.
        if (selection_ != wxNOT_FOUND && selection_ >= static_cast<int>(pos + i)) ++selection_;
    }
    InvalidateBestSize();
    Refresh();
    // The result is the index of the last item inserted: two items at position 1 give 2.
    return static_cast<int>(pos + items.GetCount()) - 1;
}

void TheorySelector::DoSetItemClientData(unsigned int n, void* clientData) {
    if (n < data_.size()) data_[n] = clientData;
}

void* TheorySelector::DoGetItemClientData(unsigned int n) const { return n < data_.size() ? data_[n] : nullptr; }

void TheorySelector::DoClear() {
    items_.clear();
    data_.clear();
    selection_ = wxNOT_FOUND;
    InvalidateBestSize();
    Refresh();
}

// Deleting the selected row leaves nothing selected, and deleting one above it moves the index up:
// with row 4 selected, removing row 1 gives 3. onSelect is not run in either case.
void TheorySelector::DoDeleteOneItem(unsigned int pos) {
    if (pos >= items_.size()) return;
    items_.erase(items_.begin() + pos);
    data_.erase(data_.begin() + pos);
    if (selection_ == static_cast<int>(pos)) selection_ = wxNOT_FOUND;
    else if (selection_ > static_cast<int>(pos)) --selection_;
    Refresh();
}

void TheorySelector::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // The whole area is filled first, in the parent's colour, so that parts the native button does
    // not cover, such as rounded corners, blend in with the panel.
    dc.SetBackground(GetParent()->GetBackgroundColour());
    dc.Clear();
    const wxRect r(GetClientSize());
    int flags = 0;
    if (!IsEnabled()) flags |= wxCONTROL_DISABLED;
    if (popupShown_) flags |= wxCONTROL_PRESSED;
    if (hover_) flags |= wxCONTROL_CURRENT;
    if (HasFocus()) flags |= wxCONTROL_FOCUSED;
    wxRendererNative::Get().DrawPushButton(this, dc, r, flags);
    // The label, then the arrow of the toolkit's choice control.
    const wxColour fg = wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT);
    dc.SetFont(GetFont());
    dc.SetTextForeground(fg);
    const int arrow = 8, pad = 10;
    // Leaves the padding on both sides, the arrow and a gap of 6 free, so a long name is cut with
    // an ellipsis before it reaches the arrow.
    wxRect text(r.x + pad, r.y, r.width - 2 * pad - arrow - 6, r.height);
    if (selection_ != wxNOT_FOUND)
        dc.DrawLabel(wxControl::Ellipsize(items_[selection_], dc, wxELLIPSIZE_END, text.width), text,
                     wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    // The arrow sits at the right edge, centred in height. In a client area of 168 by 34, ax is
    // 167 - 10 - 8 = 149 and ay is 17 - 2 = 15, which gives the corners (149,15), (157,15) and
    // (153,19).
    const int ax = r.GetRight() - pad - arrow, ay = r.y + r.height / 2 - arrow / 4;
    const wxPoint tri[] = {{ax, ay}, {ax + arrow, ay}, {ax + arrow / 2, ay + arrow / 2}};
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(fg));
    dc.DrawPolygon(3, tri);
}

// showList returns only once the menu has closed. Its true result stands for a double click, and
// then the current selection is passed on unchanged.
void TheorySelector::onLeftDown(wxMouseEvent&) {
    SetFocus();
    if (showList() && onDoubleClick && selection_ != wxNOT_FOUND) onDoubleClick(selectedText());
}

// Alt+Down is tested before plain Down, which would otherwise take it. With nothing selected
// selection_ is -1, so Down chooses entry 0 while Up is passed on. The result of showList is
// dropped here: the keyboard opens the list but does not count as a double click.
void TheorySelector::onKey(wxKeyEvent& ev) {
    const int k = ev.GetKeyCode();
    if (k == WXK_SPACE || k == WXK_RETURN || k == WXK_NUMPAD_ENTER || (k == WXK_DOWN && ev.AltDown()))
        showList();
    else if (k == WXK_DOWN && selection_ + 1 < static_cast<int>(items_.size()))
        choose(selection_ + 1);
    else if (k == WXK_UP && selection_ > 0)
        choose(selection_ - 1);
    else
        ev.Skip();
}

bool TheorySelector::showList() {
    // The menu runs its own event loop, so this method can be entered again while the list is
    // open. The flag stops a second menu from opening.
    if (items_.empty() || popupShown_) return false;
    wxMenu menu;
    const int count = static_cast<int>(items_.size());
    // Reserves a run of consecutive ids, so that entry i has the id first + i and the chosen index
    // comes back as id - first.
    const int first = wxWindow::NewControlId(count);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Menus give '&' a meaning of its own.
        wxString label = items_[i];
        label.Replace("&", "&&");
        menu.AppendRadioItem(first + static_cast<int>(i), label);
    }
    if (selection_ != wxNOT_FOUND) menu.Check(first + selection_, true);
    // The metric is negative on platforms that do not know it, hence the fallback of 400 ms.
    int dclick = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    if (dclick <= 0) dclick = 400;
    popupShown_ = true;
    // Repaints the button in its pressed look. The matching Refresh after the menu has closed
    // releases it.
    Refresh();
    const wxLongLong opened = wxGetLocalTimeMillis();
    // Blocks until the menu closes, and returns wxID_NONE when it was dismissed without a choice.
    // The menu opens at the lower left corner of the control.
    const int id = GetPopupMenuSelectionFromUser(menu, wxPoint(0, GetClientSize().y));
    // Taken straight after the menu closes, so that later work does not count. With a limit of 400
    // ms, a list closed after 250 ms is soon and one closed after 500 ms is not.
    const bool soon = wxGetLocalTimeMillis() - opened < dclick;
    popupShown_ = false;
    wxWindow::UnreserveControlId(first, count);
    Refresh();
    // A quick dismissal counts as a double click only with the pointer still over the control. A
    // click elsewhere or a slow one just closes the list.
    if (id == wxID_NONE)
        return soon && GetScreenRect().Contains(wxGetMousePosition());
    // choose tests the range again, which matters if the entries changed while the menu's event
    // loop was running.
    choose(id - first);
    return false;
}

// The selection is stored before onSelect runs, so the callback already sees the new entry as
// current.
void TheorySelector::choose(int n) {
    if (n < 0 || n >= static_cast<int>(items_.size()) || n == selection_) return;
    SetSelection(n);
    if (onSelect) onSelect(selectedText());
}
// ---------------------------------------------------------------------------------------------
// The parts of the window

namespace {

// Titles and task lists are matched by position. A title without a list gets an empty menu, and
// lists beyond the last title are not shown. The setters hold plain pointers to menu items, which
// belong to the menu bar, so they must not be run after it is gone.
std::pair<wxMenuBar*, std::vector<Setter>> create_menubar(wxFrame* frame, const std::vector<TaskList>& menus,
                                                          const std::vector<MenuTitle>& titles) {
    auto* bar = new wxMenuBar;
    std::vector<Setter> setters;
    for (std::size_t k = 0; k < titles.size(); ++k) {
        auto* pane = new wxMenu;
        if (k < menus.size()) {
            for (const auto& item : menus[k]) {
                if (item.isSeparator()) {
                    pane->AppendSeparator();
                    continue;
                }
                // The stock id lets the toolkit treat Quit as the platform expects, for example by
                // moving it to the application menu on macOS.
                const int id = item.label == "Quit" ? wxID_EXIT : wxWindow::NewControlId();
                wxMenuItem* mi = pane->Append(id, wx(item.label));
                // Task and predicate are copied into the lambdas, because the lists they come from
                // may be temporaries, as they are when d_mainWin calls.
                Callback cb = item.task;
                // The command runs while the menu's closing is still being drawn: what the menu
                // covered is drawn first, or it stays blank while the command computes.
                frame->Bind(
                    wxEVT_MENU,
                    [cb, frame](wxCommandEvent&) {
                        drawNow(frame);
                        cb();
                    },
                    id);
                ModePredicate pred = item.mode;
                setters.push_back([mi, pred](Mode m) { mi->Enable(pred(m)); });
            }
        }
        bar->Append(pane, wx(titles[k].title));
    }
    return {bar, setters};
}

// Lays the buttons out in two rows, paired by position: the first stands above the second, the
// third above the fourth, and so on.
std::pair<wxPanel*, std::vector<Setter>> create_controls(wxWindow* parent, const TaskList& items) {
    auto* panel = new wxPanel(parent);
    std::vector<Setter> setters;
    std::vector<wxButton*> buttons;
    for (const auto& item : items) {
        auto* b = new wxButton(panel, wxID_ANY, wx(item.label), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        b->SetName(wx(item.label));
        Callback cb = item.task;
        b->Bind(wxEVT_BUTTON, [cb](wxCommandEvent&) { cb(); });
        ModePredicate pred = item.mode;
        setters.push_back([b, pred](Mode m) { b->Enable(pred(m)); });
        buttons.push_back(b);
    }
    // Five buttons give three above and two below, so the grid has three columns. The grid fills
    // row by row, which is why the whole upper row is added before the lower one, and the spacer
    // fills the cell an odd count leaves empty.
    auto [upper, lower] = group_buttons(buttons);
    auto* grid = new wxFlexGridSizer(2, static_cast<int>(upper.size()), 0, 0);
    for (std::size_t i = 0; i < upper.size(); ++i) grid->AddGrowableCol(static_cast<int>(i));
    grid->AddGrowableRow(0);
    grid->AddGrowableRow(1);
    for (auto* b : upper) grid->Add(b, 1, wxEXPAND);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        if (i < lower.size())
            grid->Add(lower[i], 1, wxEXPAND);
        else
            grid->AddSpacer(0);
    }
    auto* box = new wxStaticBoxSizer(wxVERTICAL, panel, "Derivation Controls");
    box->Add(grid, 1, wxEXPAND | wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(box, 0, wxALL, 5);
    // Takes up the spare width, so the box keeps its own size at the left.
    row->AddStretchSpacer(1);
    panel->SetSizer(row);
    return {panel, setters};
}

// Two owners are involved: the panel owns the text control, while the shared pointer owns the
// PrettyEditor around it. Either may go first, and the editor's destructor allows for that.
std::pair<wxPanel*, std::shared_ptr<PrettyEditor>> create_editor(wxWindow* parent) {
    auto* panel = new wxPanel(parent);
    auto ed = std::make_shared<PrettyEditor>(panel);
    auto* box = new wxStaticBoxSizer(wxVERTICAL, panel, "");
    box->Add(ed->stc_widget, 1, wxEXPAND | wxALL, 5);
    panel->SetSizer(box);
    return {panel, ed};
}

// Plain pointers for mainWin to hand on. The windows themselves are owned by their parent.
struct Catalogue {
    wxPanel* panel;
    TheorySelector* selector;
    SelectList* rules;
    SelectList* terms;
};

Catalogue create_catbase(wxWindow* parent, const CatalogueActions& cat, const RuleListActions& ra,
                         const TermListActions& ta) {
    auto* panel = new wxPanel(parent);
    auto* selector = new TheorySelector(panel);
    selector->SetName("theory");
    auto* rules = new SelectList(panel);
    rules->SetName("rules");
    auto* terms = new SelectList(panel);
    terms->SetName("terms");

    auto* col = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(panel, wxID_ANY, "Theory:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(selector, 1, wxALIGN_CENTER_VERTICAL);
    col->Add(row, 0, wxEXPAND);
    // An empty item 250 wide and 0 high: it adds no height but keeps the column from getting
    // narrower than 250 when the entries are short.
    col->Add(250, 0);
    auto* rbox = new wxStaticBoxSizer(wxVERTICAL, panel, "Rules");
    rbox->Add(rules, 1, wxEXPAND | wxALL, 3);
    col->Add(rbox, 1, wxEXPAND);
    auto* tbox = new wxStaticBoxSizer(wxVERTICAL, panel, "Terms");
    tbox->Add(terms, 1, wxEXPAND | wxALL, 3);
    col->Add(tbox, 1, wxEXPAND);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(col, 1, wxEXPAND | wxALL, 5);
    panel->SetSizer(outer);

    // The term list gets no double-click action. Its onDoubleClick stays empty, and SelectList
    // tests for that before calling.
    selector->onSelect = cat.show;
    selector->onDoubleClick = cat.reload;
    selector->onRightClick = cat.applyCatalog;
    rules->onDoubleClick = ra.applyForward;
    rules->onRightClick = ra.viewRule;
    terms->onRightClick = ta.viewTerm;
    return {panel, selector, rules, terms};
}

std::pair<wxPanel*, wxChoice*> create_simplif_panel(wxWindow* parent) {
    auto* panel = new wxPanel(parent);
    wxArrayString items;
    // The position in this list is the index in the choice, so a change of order also changes what
    // SetSelection(1) below picks, at present PosSim.
    for (auto o : {core::SimOption::NoSim, core::SimOption::PosSim, core::SimOption::TopSim})
        items.Add(wx(core::showSimOption(o)));
    auto* choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, items);
    choice->SetName("simplification");
    choice->SetSelection(1);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(panel, wxID_ANY, "Automatic Simplification: ", wxDefaultPosition, wxDefaultSize,
                              wxALIGN_RIGHT),
             0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(choice, 0, wxALIGN_CENTER_VERTICAL);
    panel->SetSizer(row);
    return {panel, choice};
}

wxStatusBar* create_statusbar(wxFrame* frame) {
    auto* bar = new wxStatusBar(frame, wxID_ANY);
    bar->SetFieldsCount(1);
    bar->SetStatusText("ready", 0);
    return bar;
}

// Without a path the result is null, meaning no trace. An existing file is emptied when it is
// opened.
std::shared_ptr<std::ostream> openTrace(const std::optional<std::string>& path) {
    if (!path) return nullptr;
    auto f = std::make_shared<std::ofstream>(*path, std::ios::out | std::ios::trunc);
    if (!*f) internalError("cannot open trace file: " + *path + "\n" + std::strerror(errno));
    return f;
}

}  // namespace

WxGuiState mainWin(wxFrame* frame, const std::vector<TaskList>& menus, const std::vector<TaskList>& buttons,
                   const CatalogueActions& cat, const RuleListActions& rules, const TermListActions& terms,
                   const std::optional<std::string>& tracePath) {
    auto [bar, menuSetters] = create_menubar(frame, menus, menunames());
    // The groups are joined into one list, so the pairing of upper and lower buttons runs on
    // across group borders: a group of odd size shifts the pairs of the next one.
    TaskList allButtons;
    for (const auto& g : buttons) allButtons.insert(allButtons.end(), g.begin(), g.end());

    auto* top = new wxPanel(frame);
    auto [controls, buttonSetters] = create_controls(top, allButtons);
    auto [editorPanel, editor] = create_editor(top);
    Catalogue cb = create_catbase(top, cat, rules, terms);
    auto [simplPanel, simplChoice] = create_simplif_panel(top);
    wxStatusBar* status = create_statusbar(frame);

    frame->SetMenuBar(bar);
    frame->SetStatusBar(status);

    // The buttons stand above the editor, the catalogue is to the left of both, and the
    // simplification choice runs along the bottom. The proportions of 1 send extra width and
    // height to the editor.
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(controls, 0, wxEXPAND);
    right->Add(editorPanel, 1, wxEXPAND);
    auto* upper = new wxBoxSizer(wxHORIZONTAL);
    upper->Add(cb.panel, 0, wxEXPAND);
    upper->Add(right, 1, wxEXPAND);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(upper, 1, wxEXPAND);
    all->Add(simplPanel, 0, wxEXPAND);
    top->SetSizer(all);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(top, 1, wxEXPAND);
    frame->SetSizer(frameSizer);
    frame->SetClientSize(1000, 600);
    frame->Layout();

    WxGuiState st;
    st.main_window = frame;
    st.pretty_edit = editor;
    st.rule_box = cb.rules;
    st.term_box = cb.terms;
    st.status_line = status;
    st.theory_select = cb.selector;
    st.simpl_button = simplChoice;
    std::shared_ptr<PrettyEditor> ed = editor;
    // Structured bindings cannot be captured by name before C++20, hence the init-captures. The
    // function holds the editor through a shared pointer, but the setters refer to widgets of the
    // frame, so it must not be called once the frame is destroyed.
    st.activation_func = [ed, menuSetters = menuSetters, buttonSetters = buttonSetters](Mode m) {
        ed->switchMode(m);
        for (const auto& s : menuSetters) s(m);
        for (const auto& s : buttonSetters) s(m);
    };
    st.trace_file = openTrace(tracePath);
    st.console = std::make_shared<Console>(*editor);
    return st;
}

WxGuiState d_mainWin(wxFrame* frame, const std::vector<TaskList>& menus, const std::vector<TaskList>& buttons,
                     const std::function<void(const std::string&)>& reload,
                     const std::function<void(const std::string&)>& show, const Task& applyCatalog,
                     const Task& ruleApply, const Task& ruleView, const Task& termView,
                     const std::optional<std::string>& tracePath) {
    // The order must follow the fields of CatalogueActions: reload, show, applyCatalog. The first
    // two have the same type, so swapping them would still compile and exchange the double click
    // with the selection.
    CatalogueActions cat{toCallback(frame, reload), toCallback(frame, show), toCallback(frame, applyCatalog)};
    RuleListActions ra{toCallback(frame, ruleApply), toCallback(frame, ruleView)};
    TermListActions ta{toCallback(frame, termView)};
    return mainWin(frame, toCallbacks(frame, menus), toCallbacks(frame, buttons), cat, ra, ta, tracePath);
}

}  // namespace kovra::gui
