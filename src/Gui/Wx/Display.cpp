/*
 * Relates text positions to term paths and works out what a mouse event marks. A ChunkMap is built
 * once from parallel lists of ranges and paths; the paths become a trie numbered depth-first, so
 * testing whether a chunk lies below a node takes two comparisons. markingStep finds the chunk at
 * a position, looks up its Mark and combines it with the old marks. ConsoleInput separately keeps
 * the prompt and input offsets in step with inserted text.
 */
#include "Gui/Wx/Display.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace kovra::gui {

// A 0 in p cuts off the rest, so p covers q if the part before its first 0 is a prefix of q: {1,
// 0, 5} covers {1} and {1, 2}, but {1, 2} does not cover {1}.
bool covers(const IntList& p, const IntList& q) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == 0) return true;
        if (i >= q.size() || p[i] != q[i]) return false;
    }
    return true;
}

ChunkMap::ChunkMap(const std::vector<TextRange>& ranges, const std::vector<unparser::Path>& paths) {
    build(ranges, paths);
}

ChunkMap::ChunkMap(const std::vector<TextRange>& ranges, const std::vector<IntList>& paths) {
    std::vector<unparser::Path> ps;
    for (const IntList& p : paths) ps.emplace_back(p);
    build(ranges, ps);
}

void ChunkMap::build(const std::vector<TextRange>& ranges, const std::vector<unparser::Path>& paths) {
    using Cell = unparser::Path::Cell;
    const std::size_t n = std::min(ranges.size(), paths.size());
    // Intern every path cell as a trie node: equal prefixes become one node. Cells shared between
    // paths are interned once.
    nodes_.push_back(Node{-1, 0});
    std::map<std::pair<int, int>, int> child;  // (parent, elem) -> node
    std::unordered_map<const Cell*, int> seen;
    std::vector<const Cell*> todo;
    // Climbs from the path's last cell until it meets a known cell or the root, then walks back
    // down and adds what is missing. Distinct cells with equal prefixes still meet in one node
    // through the child map.
    auto nodeOf = [&](const unparser::Path& p) {
        todo.clear();
        int base = 0;
        for (const Cell* c = p.cell(); c; c = unparser::Path::parentCell(c)) {
            auto it = seen.find(c);
            if (it != seen.end()) {
                base = it->second;
                break;
            }
            todo.push_back(c);
        }
        for (auto it = todo.rbegin(); it != todo.rend(); ++it) {
            const int e = unparser::Path::cellElem(*it);
            auto [pos, fresh] = child.try_emplace({base, e}, static_cast<int>(nodes_.size()));
            if (fresh) nodes_.push_back(Node{base, e});
            base = pos->second;
            seen.emplace(*it, base);
        }
        return base;
    };
    chunks_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        chunks_.push_back(Chunk{ranges[i], nodeOf(paths[i])});
        // Empty chunks stay in chunks_ for lookup but are left out here, as no position falls
        // inside them.
        if (ranges[i].start < ranges[i].end) byStart_.push_back(i);
    }
    // Number the trie depth-first, without recursion.
    std::vector<std::vector<int>> kids(nodes_.size());
    for (std::size_t k = 1; k < nodes_.size(); ++k) kids[nodes_[k].parent].push_back(static_cast<int>(k));
    enter_.assign(nodes_.size(), 0);
    leave_.assign(nodes_.size(), 0);
    int counter = 0;
    std::vector<std::pair<int, std::size_t>> stack{{0, 0}};
    // A node's subtree gets the numbers from its enter_ up to, but not including, its leave_: a
    // root with two leaves has enter_ 0 and leave_ 3, the leaves 1 and 2.
    enter_[0] = counter++;
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < kids[node].size()) {
            // The child is copied and next advanced before emplace_back, which may move the
            // stack's elements and leave both references dangling.
            const int c = kids[node][next++];
            enter_[c] = counter++;
            stack.emplace_back(c, 0);
        } else {
            leave_[node] = counter;
            stack.pop_back();
        }
    }
    // Chunks are written one after the other, so this is already sorted; sort anyway so the look-up
    // does not depend on it.
    std::stable_sort(byStart_.begin(), byStart_.end(),
                     [&](std::size_t a, std::size_t b) { return chunks_[a].range.start < chunks_[b].range.start; });
}

IntList ChunkMap::pathOf(int node) const {
    IntList r;
    for (int k = node; k > 0; k = nodes_[k].parent) r.push_back(nodes_[k].elem);
    std::reverse(r.begin(), r.end());
    return r;
}

// Climbs on past a 0 so that the one nearest the root decides: path 1, 0, 2, 0 gives the node of
// 1, the same cut as in covers.
int ChunkMap::coverRoot(int node) const {
    int root = node;
    for (int k = node; k > 0; k = nodes_[k].parent)
        if (nodes_[k].elem == 0) root = nodes_[k].parent;
    return root;
}

std::optional<TextRange> ChunkMap::chunkAt(int pos) const {
    // The last non-empty chunk that starts at or before the position.
    auto it = std::upper_bound(byStart_.begin(), byStart_.end(), pos,
                               [&](int p, std::size_t i) { return p < chunks_[i].range.start; });
    if (it == byStart_.begin()) return std::nullopt;
    const TextRange& r = chunks_[*(it - 1)].range;
    if (!r.contains(pos)) return std::nullopt;
    return r;
}

Mark ChunkMap::lookup(const TextRange& r) const {
    const Chunk* hit = nullptr;
    int hits = 0;
    for (const Chunk& c : chunks_) {
        if (c.range == r) {
            ++hits;
            hit = &c;
        }
    }
    // With two chunks of equal range the path would be ambiguous, so the Mark stays empty, as it
    // does without a match.
    if (hits != 1) return Mark{};
    Mark m{pathOf(hit->node), {}};
    const int root = coverRoot(hit->node);
    for (const Chunk& c : chunks_)
        if (enter_[root] <= enter_[c.node] && enter_[c.node] < leave_[root]) m.ranges.push_back(c.range);
    return m;
}

MarkingOutcome markingStep(const ChunkMap& chunks, const std::vector<Mark>& marks, int pos, bool clicked,
                           bool modifier) {
    MarkingOutcome out;
    out.marks = marks;
    std::optional<TextRange> hit = chunks.chunkAt(pos);
    if (!hit) {
        if (clicked && !modifier) out.marks.clear();
        return out;
    }
    out.hand = true;
    Mark m = chunks.lookup(*hit);
    if (!clicked) {
        out.indicated = m.ranges;
        return out;
    }
    out.marks.clear();
    out.marks.push_back(m);
    // Old marks survive only when neither path is a prefix of the other, so the new mark neither
    // nests with them nor repeats one: marking 1, 2 drops marks on 1 and on 1, 2, 3 but keeps 1,
    // 3.
    if (modifier) {
        for (const Mark& old : marks)
            if (!isPrefixOf(old.path, m.path) && !isPrefixOf(m.path, old.path)) out.marks.push_back(old);
    }
    return out;
}

void ConsoleInput::begin(int promptStart, int inputStart) {
    waiting_ = true;
    promptStart_ = promptStart;
    inputStart_ = inputStart;
}

void ConsoleInput::inserted(int n) {
    promptStart_ += n;
    inputStart_ += n;
}

}  // namespace kovra::gui
