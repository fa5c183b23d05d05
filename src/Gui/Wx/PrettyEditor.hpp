// The term view: one styled text control that is the console while no derivation runs and, during
// a derivation, shows the current term read-only, coloured by the Haskell lexer, with subterms
// marked by mouse clicks and indicated under the pointer.
//
// The view is also an output target of the printer: laying a document out appends each text piece
// to the control and records the piece's range (byte positions, read from the control's length
// before and after appending); the chunk ranges paired with the document's term paths map a
// mouse position back to a subterm.
#pragma once

#include <wx/cursor.h>
#include <wx/stc/stc.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Gui/Wx/Display.hpp"
#include "Term/Variable.hpp"
#include "Unparser/PPLib.hpp"

namespace kovra::gui {

inline constexpr int pe_MARKED_STYLE = 30;
inline constexpr int pe_INDICATE_STYLE = 31;

class PrettyEditor;

// What Derivation-mode mouse events are passed to: (editor, point, clicked, Shift or Ctrl held).
using MarkingHandler = std::function<void(PrettyEditor&, const wxPoint&, bool, bool)>;

void do_nothing_handler(PrettyEditor&, const wxPoint&, bool, bool);
// Hover and click handling for the shown document's chunks.
void pretty_event_handler(const ChunkMap& lookup, PrettyEditor& ed, const wxPoint& pt, bool clicked, bool modifier);

// Font and lexer styles of the view; also used by the information dialog.
void initLexerStyle(wxStyledTextCtrl* stc);
// Switches the control to the Haskell lexer with the Haskell keywords.
void haskellLexer(wxStyledTextCtrl* stc);

class PrettyEditor {
public:
    // prettyEditor: creates and sets up the view in the parent window, in console mode.
    explicit PrettyEditor(wxWindow* parent);
    ~PrettyEditor();
    PrettyEditor(const PrettyEditor&) = delete;
    PrettyEditor& operator=(const PrettyEditor&) = delete;

    wxStyledTextCtrl* stc_widget = nullptr;
    std::vector<TextRange> text_tags;  // every piece written since the last clear, in writing order
    std::vector<Mark> marked_tags;     // newest first
    MarkingHandler event_handler = do_nothing_handler;
    Mode mode = Mode::CommandLine;
    std::pair<wxCursor, wxCursor> cursors;  // (arrow, hand)

    // Above 0 while the view itself rewrites the text (clearing, showing a document): the
    // console does not protect its input area against these changes.
    int rewriting = 0;

    // Called after every mode switch, with the new mode (the console listens here).
    std::vector<std::function<void(Mode)>> mode_listeners;

    void switchMode(Mode m);
    void enableReadOnly() { stc_widget->SetReadOnly(true); }
    void disableReadOnly() { stc_widget->SetReadOnly(false); }
    void clearEditor();
    void clearSelections();
    void updateMarkings();
    void markTag(const TextRange& r) { styleRange(r, pe_MARKED_STYLE); }
    void indicateTag(const TextRange& r) { styleRange(r, pe_INDICATE_STYLE); }
    TextRange createTextTag(const std::string& text);

    std::vector<IntList> getMarkedParts() const;                // newest first
    std::vector<std::vector<TextRange>> getMarkedTags() const;  // newest first

    // A note for the user below the shown term: comment lines, which mark nothing. It goes with
    // the next shown term, mode switch or clearNote.
    void showNote(const std::string& text);
    void clearNote();
    bool hasNote() const { return noteStart_ >= 0; }

    // Shows the document with tagged chunks and installs the marking handler for it.
    void markLayout(const unparser::PPDoc<unparser::ViewText>& doc);

    // The cursor last set by the marking (true: the hand).
    bool showsHand() const { return hand_; }
    void setHand(bool hand);
    // The ranges shown as indicated since the last re-colouring.
    const std::vector<TextRange>& indicated() const { return indicated_; }

private:
    void styleRange(const TextRange& r, int style);
    void onMouse(wxMouseEvent& ev);
    wxWeakRef<wxStyledTextCtrl> alive_;
    bool hand_ = false;
    std::vector<TextRange> indicated_;
    int noteStart_ = -1;  // where the note begins, if there is one
};

// The document of the value, laid out in the view.
template <class Printer, class V>
void displayPretty(PrettyEditor& ed, const V& value) {
    ed.markLayout(Printer::pretty(value));
}
// A term prepared for printing, in the generic style of the term printer.
void displayTerm(PrettyEditor& ed, const PrettyExpr& term);

}  // namespace kovra::gui
