// The pure model of the term view and the console, kept apart from the widgets so that it can be
// tested without a display.
//
// Term view: laying a document out writes one text piece per chunk (plus the line breaks and
// indentation blanks in front of chunks); each chunk's range in the control's text is paired with
// the chunk's term path. A mouse position is mapped to the chunk under it and from there to the
// subterm of the chunk's path, whose mark holds the ranges of every chunk inside that subterm.
// Positions that lie in no chunk (line breaks, indentation, the end of the text) are empty space.
//
// Console: while the console waits for a line, the input area runs from the input start to the
// end of the text. Output written meanwhile goes in front of the prompt, so the prompt and what
// the user has typed stay together at the end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lib/Prelude.hpp"
#include "Unparser/PPLib.hpp"

namespace kovra::gui {

// The window mode: the console, or a running derivation with the read-only term view.
enum class Mode { CommandLine, Derivation };

// ---------------------------------------------------------------------------------------------
// Ranges, paths and marks

// A range [start, end) of byte positions in the control's text.
struct TextRange {
    int start = 0;
    int end = 0;
    bool contains(int pos) const { return start <= pos && pos < end; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// A marked subterm: its path relative to the shown term and the ranges of all its chunks.
struct Mark {
    IntList path;
    std::vector<TextRange> ranges;
    friend bool operator==(const Mark&, const Mark&) = default;
};

// p covers q: p is a prefix of q, or p holds a 0 (the node itself) at a place up to which the
// two agree. So p covers itself and everything below it, and a 0 covers its whole node.
bool covers(const IntList& p, const IntList& q);

// ---------------------------------------------------------------------------------------------
// The chunks of one shown document

// The chunk ranges of a document paired with its term paths. The paths are kept as a trie of
// their distinct prefixes, so that the chunks of a subterm are found in time linear in the number
// of chunks even when paths are as deep as a long list literal is long.
class ChunkMap {
public:
    ChunkMap() = default;
    // Pairs the ranges with the paths in order; surplus entries on either side are dropped.
    ChunkMap(const std::vector<TextRange>& ranges, const std::vector<unparser::Path>& paths);
    ChunkMap(const std::vector<TextRange>& ranges, const std::vector<IntList>& paths);

    std::size_t size() const { return chunks_.size(); }

    // The mark of a range: when exactly one chunk has this range, its path with the ranges of all
    // chunks that the path covers (in output order); else the empty path without ranges.
    Mark lookup(const TextRange& r) const;
    // The range of the chunk whose text holds the position, if any.
    std::optional<TextRange> chunkAt(int pos) const;

private:
    struct Chunk {
        TextRange range;
        int node;  // the trie node of the chunk's path
    };
    struct Node {
        int parent;  // -1 at the root
        int elem;
    };
    void build(const std::vector<TextRange>& ranges, const std::vector<unparser::Path>& paths);
    IntList pathOf(int node) const;
    // The node whose subtree the path of `node` covers: the path cut before its first 0.
    int coverRoot(int node) const;

    std::vector<Chunk> chunks_;
    std::vector<Node> nodes_;
    std::vector<int> enter_, leave_;  // depth-first numbering: the subtree of n is [enter, leave)
    std::vector<std::size_t> byStart_;  // indices of the non-empty chunks, by start position
};

// What one mouse event does to the marks (newest first) and the indication.
struct MarkingOutcome {
    bool hand = false;                 // the hand cursor (over a chunk) or the arrow
    std::vector<Mark> marks;           // the marks after the event, newest first
    std::vector<TextRange> indicated;  // the ranges shown as the subterm under the pointer
};

// A motion (clicked false) or a left click at a text position, with Shift or Ctrl held or not.
// A plain click on a chunk marks its subterm alone; with a modifier the new mark is added and
// replaces the marks inside or around it; a plain click on empty space removes all marks.
MarkingOutcome markingStep(const ChunkMap& chunks, const std::vector<Mark>& marks, int pos, bool clicked,
                           bool modifier);

// ---------------------------------------------------------------------------------------------
// The console's input area

class ConsoleInput {
public:
    bool waiting() const { return waiting_; }
    int promptStart() const { return promptStart_; }
    int inputStart() const { return inputStart_; }

    // The prompt has been written at [promptStart, inputStart) and a line is awaited.
    void begin(int promptStart, int inputStart);
    void end() { waiting_ = false; }
    // Where output written while waiting goes: in front of the prompt.
    int outputPosition() const { return promptStart_; }
    // n bytes were inserted at the output position: the prompt and the input area move.
    void inserted(int n);
    // A change at the position would touch the text before the input area.
    bool protects(int pos) const { return waiting_ && pos < inputStart_; }

private:
    bool waiting_ = false;
    int promptStart_ = 0;
    int inputStart_ = 0;
};

}  // namespace kovra::gui
