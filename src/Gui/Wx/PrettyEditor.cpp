/*
 * Drives a styled text control that is an editable console in CommandLine mode and a read-only,
 * clickable term view in Derivation mode. markLayout writes a laid-out term piece by piece, notes
 * the range of each piece and installs an event handler that knows them. onMouse passes moves and
 * clicks to that handler, which works out the marks and has them painted. Marks and indication are
 * styles laid over the syntax colours, so each repaint first colours the whole text afresh.
 * clearEditor drops text, ranges, marks and handler together, and so must come before new content
 * is recorded.
 */
#include "Gui/Wx/PrettyEditor.hpp"

#include <wx/font.h>

#include "Gui/Wx/Config.hpp"
#include "Gui/Wx/Scrollbars.hpp"
#include "Unparser/UnparseTrm.hpp"

namespace kovra::gui {

namespace {

wxColour colour(const Rgb& c) { return wxColour(c.r, c.g, c.b); }

// The mouse events that the view handles itself in Derivation mode.
const wxEventTypeTag<wxMouseEvent> mouseEvents[] = {
    wxEVT_LEFT_DOWN,   wxEVT_LEFT_UP,    wxEVT_LEFT_DCLICK,   wxEVT_MIDDLE_DOWN,  wxEVT_MIDDLE_UP,
    wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,    wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,
    wxEVT_AUX1_UP,     wxEVT_AUX1_DCLICK, wxEVT_AUX2_DOWN,    wxEVT_AUX2_UP,      wxEVT_AUX2_DCLICK,
    wxEVT_MOTION,      wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL,
};

}  // namespace

// Stands in when no term is shown. clearEditor installs it, so onMouse can call event_handler
// without testing for an empty one.
void do_nothing_handler(PrettyEditor&, const wxPoint&, bool, bool) {}

void initLexerStyle(wxStyledTextCtrl* stc) {
    stc->StyleSetFont(wxSTC_STYLE_DEFAULT, wxFont(9, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL,
                                                  false, wxEmptyString, wxFONTENCODING_DEFAULT));
    // Copies the default style to all the others. It has to follow the font setting, so that they
    // inherit the font, and precede the specific styles, which it would wipe out.
    stc->StyleClearAll();
    stc->StyleSetSpec(wxSTC_HA_KEYWORD, "bold,fore:#002299");
    stc->StyleSetBold(wxSTC_HA_KEYWORD, true);
    stc->StyleSetSpec(wxSTC_HA_STRING, "fore:#e55709");
    stc->StyleSetSpec(wxSTC_HA_OPERATOR, "bold,fore:#002299");
    stc->StyleSetBold(wxSTC_HA_OPERATOR, true);
    stc->StyleSetSpec(wxSTC_HA_CAPITAL, "fore:#ac2525");
    stc->StyleSetSpec(wxSTC_HA_CHARACTER, "fore:#cc5544");
    stc->StyleSetSpec(wxSTC_HA_NUMBER, "fore:#ccaa00");
    stc->StyleSetSpec(wxSTC_HA_CLASS, "bold,fore:#000000");
    stc->StyleSetSpec(wxSTC_HA_COMMENTLINE, "italic,fore:#777777");
    stc->StyleSetSpec(wxSTC_HA_COMMENTBLOCK, "italic,fore:#777777");
}

void haskellLexer(wxStyledTextCtrl* stc) {
    // Every switch to a lexer makes a fresh one without a word list.
    stc->SetLexer(wxSTC_LEX_HASKELL);
    stc->SetKeyWords(0,
                     "case class data default deriving do else foreign if import in infix infixl infixr instance "
                     "let module newtype of then type where");
}

PrettyEditor::PrettyEditor(wxWindow* parent) {
    // The parent window owns the control, not this object. alive_ is what the destructor consults
    // to learn whether the control still exists.
    stc_widget = new wxStyledTextCtrl(parent, wxID_ANY);
    alive_ = stc_widget;
    stc_widget->SetSTCCursor(wxSTC_CURSORNORMAL);
    cursors = {wxCursor(wxCURSOR_ARROW), wxCursor(wxCURSOR_HAND)};
    stc_widget->SetEOLMode(wxSTC_EOL_LF);
    fittedScrollbars(stc_widget);
    stc_widget->SetSelection(0, 0);
    stc_widget->SetEdgeMode(wxSTC_EDGE_NONE);
    // Must come before the indicate and marked styles below, since StyleClearAll in it would reset
    // them.
    initLexerStyle(stc_widget);
    stc_widget->StyleSetBackground(pe_INDICATE_STYLE, colour(pe_indicate_bg));
    stc_widget->StyleSetForeground(pe_INDICATE_STYLE, colour(pe_indicate_fg));
    stc_widget->StyleSetUnderline(pe_INDICATE_STYLE, true);
    stc_widget->StyleSetBackground(pe_MARKED_STYLE, colour(pe_marked_bg));
    stc_widget->StyleSetForeground(pe_MARKED_STYLE, colour(pe_marked_fg));
    clearSelections();
    enableReadOnly();
    // Bound on the control itself, so these run before the control's own mouse handling.
    for (const auto& t : mouseEvents) stc_widget->Bind(t, &PrettyEditor::onMouse, this);
    // Also runs clearEditor, which gives event_handler its first value, and makes the text
    // writable again.
    switchMode(Mode::CommandLine);
    stc_widget->SetClientSize(500, 300);
}

// If the editor goes first, its handlers must come off the control, or the next mouse event would
// call into a destroyed object. If the control went first, there is nothing left to unbind.
PrettyEditor::~PrettyEditor() {
    if (alive_)
        for (const auto& t : mouseEvents) alive_->Unbind(t, &PrettyEditor::onMouse, this);
}

// Skip hands an event on to the control. In Derivation mode only the wheel gets that, for
// scrolling, so clicks and drags neither move the caret nor select text.
void PrettyEditor::onMouse(wxMouseEvent& ev) {
    if (mode == Mode::CommandLine) {
        ev.Skip();
        return;
    }
    const wxEventType t = ev.GetEventType();
    const bool modifier = ev.ShiftDown() || ev.ControlDown();
    if (t == wxEVT_MOUSEWHEEL) {
        ev.Skip();
    } else if (t == wxEVT_MOTION && !ev.ButtonIsDown(wxMOUSE_BTN_ANY)) {
        MarkingHandler h = event_handler;  // the handler may be replaced while it runs
        h(*this, ev.GetPosition(), false, modifier);
    } else if (t == wxEVT_LEFT_DOWN) {
        MarkingHandler h = event_handler;
        h(*this, ev.GetPosition(), true, modifier);
    } else if (t == wxEVT_LEAVE_WINDOW) {
        // Once the pointer has left, the indication goes while the marks are painted again.
        updateMarkings();
    } else {
        // Entering, and every event that would place the caret or select text: the arrow only.
        setHand(false);
    }
}

void PrettyEditor::setHand(bool hand) {
    hand_ = hand;
    stc_widget->SetCursor(hand ? cursors.second : cursors.first);
}

// Switching empties the control in both directions, along with marks, note and handler. Text that
// is to survive must be fetched beforehand.
void PrettyEditor::switchMode(Mode m) {
    clearSelections();
    clearEditor();
    mode = m;
    if (m == Mode::Derivation) {
        enableReadOnly();
        // Makes the control act as unfocused, so that no caret shows in the term view.
        stc_widget->SetSTCFocus(false);
        stc_widget->SetLexer(wxSTC_LEX_NULL);
    } else {
        disableReadOnly();
    }
    stc_widget->GotoPos(stc_widget->GetLength());
    setHand(false);
    // Works on a copy, so a listener may add or remove listeners while the loop runs. They are
    // called last, when the new mode is fully in place.
    auto listeners = mode_listeners;
    for (auto& l : listeners) l(m);
}

void PrettyEditor::clearEditor() {
    // Clearing must also work on the read-only term view.
    const bool ro = stc_widget->GetReadOnly();
    stc_widget->SetReadOnly(false);
    // Tells listeners to text changes that the program, not the user, is editing. As a counter it
    // stays above zero until the outermost of nested rewrites has ended.
    ++rewriting;
    stc_widget->ClearAll();
    --rewriting;
    // Without this, undo could bring the cleared text back.
    stc_widget->EmptyUndoBuffer();
    stc_widget->SetReadOnly(ro);
    resetScrollWidth(stc_widget);
    // The ranges point into text that no longer exists, so everything built on them goes too,
    // including the handler with its chunk map.
    text_tags.clear();
    marked_tags.clear();
    indicated_.clear();
    noteStart_ = -1;
    event_handler = do_nothing_handler;
    stc_widget->GotoPos(0);
}

// Wipes marks and indication by letting the Haskell lexer colour the entire text again. The lexer
// is then switched off, since it would otherwise colour over the styles that styleRange adds
// later.
void PrettyEditor::clearSelections() {
    const int len = stc_widget->GetLength();
    haskellLexer(stc_widget);
    stc_widget->Colourise(0, len);
    stc_widget->SetLexer(wxSTC_LEX_NULL);
}

// Repaints from marked_tags alone, so the indication is lost and a caller that wants one has to
// paint it afterwards.
void PrettyEditor::updateMarkings() {
    clearSelections();
    indicated_.clear();
    for (const Mark& m : marked_tags)
        for (const TextRange& r : m.ranges) markTag(r);
}

void PrettyEditor::styleRange(const TextRange& r, int style) {
    // Remembered so that pretty_event_handler can tell whether the subterm under the pointer is
    // already shown.
    if (style == pe_INDICATE_STYLE) indicated_.push_back(r);
    // Ranges count bytes and exclude their end: {4, 9} styles the five bytes 4 to 8.
    stc_widget->StartStyling(r.start);
    stc_widget->SetStyling(r.end - r.start, style);
    // Everything stays styled: with the lexer off the control would otherwise restyle the text
    // behind the range when it next paints it.
    stc_widget->StartStyling(stc_widget->GetLength());
}

// The range is measured on the control rather than taken from the text, so it matches the
// control's own byte positions. At length 10, appending a three-byte symbol and one letter gives
// {10, 14}. The control must be writable, or nothing is appended and the range is empty.
TextRange PrettyEditor::createTextTag(const std::string& text) {
    const int before = stc_widget->GetLength();
    stc_widget->AppendText(wxString::FromUTF8(text.data(), text.size()));
    TextRange r{before, stc_widget->GetLength()};
    text_tags.push_back(r);
    return r;
}

void PrettyEditor::showNote(const std::string& text) {
    clearNote();
    // Each line is prefixed as a Haskell comment, so the recolouring at the end shows the note in
    // the comment style. The text "a\nb" becomes "\n-- a\n-- b\n", and an empty text still gives
    // one comment line.
    std::string lines = "\n";
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        lines += "-- " + text.substr(start, nl == std::string::npos ? std::string::npos : nl - start) + "\n";
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    const bool ro = stc_widget->GetReadOnly();
    stc_widget->SetReadOnly(false);
    // Taken after clearNote and before appending, so it marks where the note begins, its leading
    // line break included. The note lies behind the term, which leaves the term's ranges valid.
    noteStart_ = stc_widget->GetLength();
    ++rewriting;
    stc_widget->AppendText(wxString::FromUTF8(lines.data(), lines.size()));
    --rewriting;
    stc_widget->SetReadOnly(ro);
    updateMarkings();
}

// Removes everything from the start of the note to the end of the text, so anything appended after
// a note goes with it. Does nothing when no note is shown.
void PrettyEditor::clearNote() {
    if (noteStart_ < 0) return;
    const bool ro = stc_widget->GetReadOnly();
    stc_widget->SetReadOnly(false);
    ++rewriting;
    stc_widget->SetTargetStart(noteStart_);
    stc_widget->SetTargetEnd(stc_widget->GetLength());
    stc_widget->ReplaceTarget(wxString());
    --rewriting;
    stc_widget->SetReadOnly(ro);
    noteStart_ = -1;
}

// Follows the order of marked_tags, as getMarkedTags does, so entry i of both results belongs to
// the same mark.
std::vector<IntList> PrettyEditor::getMarkedParts() const {
    std::vector<IntList> r;
    for (const Mark& m : marked_tags) r.push_back(m.path);
    return r;
}

std::vector<std::vector<TextRange>> PrettyEditor::getMarkedTags() const {
    std::vector<std::vector<TextRange>> r;
    for (const Mark& m : marked_tags) r.push_back(m.ranges);
    return r;
}

void PrettyEditor::markLayout(const unparser::PPDoc<unparser::ViewText>& doc) {
    // The text must be writable before the pieces are appended, and clearEditor must run before
    // the new handler is set, because it resets event_handler.
    disableReadOnly();
    clearEditor();
    std::vector<TextRange> chunkRanges;
    for (const unparser::ViewPiece& c : unparser::nestbest<unparser::ViewText>(0, 100, 100, doc)) {
        // The line break and blanks in front of a chunk are a piece of their own, not part of it.
        if (!c.lead.empty()) createTextTag(c.lead);
        // Only the chunk itself is recorded here. With the length at 10, a lead of three bytes and
        // the text "foo" make the tags {10, 13} and {13, 16}, and just the second enters
        // chunkRanges, so that leads do not shift the chunks against their paths.
        chunkRanges.push_back(createTextTag(c.text));
    }
    // Shared, because onMouse copies the handler before running it: the copies use one map, which
    // stays alive even if the handler is replaced during the call.
    auto lookup = std::make_shared<const ChunkMap>(chunkRanges, unparser::flattenPaths(doc.paths));
    event_handler = [lookup](PrettyEditor& ed, const wxPoint& pt, bool clicked, bool modifier) {
        pretty_event_handler(*lookup, ed, pt, clicked, modifier);
    };
    stc_widget->AppendText("\n");
    clearSelections();
    enableReadOnly();
}

void pretty_event_handler(const ChunkMap& lookup, PrettyEditor& ed, const wxPoint& pt, bool clicked, bool modifier) {
    const int pos = ed.stc_widget->PositionFromPoint(pt);
    MarkingOutcome out = markingStep(lookup, ed.marked_tags, pos, clicked, modifier);
    // Set before the early return, so the pointer's shape is right even when nothing is repainted.
    ed.setHand(out.hand);
    // Moving within the subterm already shown needs no re-colouring of the whole text.
    if (!clicked && out.indicated == ed.indicated()) return;
    ed.updateMarkings();
    // A click repaints with the new marks and leaves the indication empty, so the next move shows
    // its subterm again. A move leaves marked_tags alone and paints the indication over the marks.
    if (clicked) {
        ed.marked_tags = std::move(out.marks);
        ed.updateMarkings();
    } else {
        for (const TextRange& r : out.indicated) ed.indicateTag(r);
    }
}

// Fixes the printer used for terms: one that produces ViewText, the kind of text markLayout takes.
void displayTerm(PrettyEditor& ed, const PrettyExpr& term) {
    displayPretty<unparser::TermPrinter<unparser::ViewText, unparser::GenericPrettyPrint>>(ed, term);
}

}  // namespace kovra::gui
