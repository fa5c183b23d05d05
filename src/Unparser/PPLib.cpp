/*
 * Implements the printer's paths, the lazy sequences built from them, and the joining of text
 * chunks. A Path is a chain of cells linked from the last step back to the first, so extended
 * paths share their fronts. A PathSeq is a tree of leaves, concatenations and prefixes that is
 * cheap to build and is expanded by flattenPaths. Cells and tree nodes pass their children to
 * detail::bury when destroyed, so long chains are freed in a loop and not by nested destructors.
 */
#include "Unparser/PPLib.hpp"

#include <algorithm>
#include <map>

namespace kovra::unparser {

namespace detail {

namespace {
thread_local std::vector<std::shared_ptr<const void>> graveyard;
// True while a bury call further up this thread's stack is emptying the graveyard; nested calls
// then only add to it.
thread_local bool draining = false;
}  // namespace

void bury(std::shared_ptr<const void> p) {
    if (!p) return;
    if (p.use_count() > 1) return;  // others still hold it: dropping our reference frees nothing
    graveyard.push_back(std::move(p));
    if (draining) return;
    draining = true;
    while (!graveyard.empty()) {
        // Moved out and popped before the reset, because the destructor it runs may push onto this
        // same vector.
        std::shared_ptr<const void> q = std::move(graveyard.back());
        graveyard.pop_back();
        q.reset();  // its destructor buries its own children
    }
    draining = false;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Paths

struct Path::Cell {
    std::shared_ptr<const Cell> parent;
    int elem;
    // Number of steps up to and including this cell, so Path::size needs no walk.
    std::size_t size;
    Cell(std::shared_ptr<const Cell> p, int e, std::size_t n) : parent(std::move(p)), elem(e), size(n) {}
    Cell(const Cell&) = delete;
    ~Cell() { detail::bury(std::move(parent)); }
};

std::size_t Path::size() const { return last_ ? last_->size : 0; }

IntList Path::list() const {
    IntList r(size());
    std::size_t k = r.size();
    // Cells come last step first, so the list is filled from the back: for 2, 0, 1 the walk writes
    // 1, then 0, then 2.
    for (const Cell* c = last_.get(); c; c = c->parent.get()) r[--k] = c->elem;
    return r;
}

const Path::Cell* Path::parentCell(const Cell* c) { return c->parent.get(); }
int Path::cellElem(const Cell* c) { return c->elem; }

Path Path::extend(int k) const { return Path(std::make_shared<const Cell>(last_, k, size() + 1)); }

Path Path::step(int k) {
    // Steps 0 to 15 are built once and their cells shared; other values get a new cell per call.
    static const std::vector<Path> small = [] {
        std::vector<Path> ps;
        for (int j = 0; j < 16; ++j) ps.push_back(Path().extend(j));
        return ps;
    }();
    if (k >= 0 && k < static_cast<int>(small.size())) return small[static_cast<std::size_t>(k)];
    return Path().extend(k);
}

// Appends paths to a base path, remembering what it built: the accumulated prefixes of a statement
// chain share their fronts, so each cell is appended once.
class PathAppender {
public:
    Path append(const Path& base, const Path& p) {
        if (base.empty()) return p;
        if (p.empty()) return base;
        std::vector<const Path::Cell*> todo;
        Path start = base;
        // Walks p backwards to the longest front already appended to this base, then extends from
        // there. If p is 1, 2, 3 and 1, 2 is remembered, only the cell for 3 is added.
        for (const Path::Cell* c = p.last_.get(); c; c = c->parent.get()) {
            auto it = memo_.find({base.last_.get(), c});
            if (it != memo_.end()) {
                start = it->second;
                break;
            }
            todo.push_back(c);
        }
        for (auto it = todo.rbegin(); it != todo.rend(); ++it) {
            start = start.extend((*it)->elem);
            memo_.emplace(std::make_pair(base.last_.get(), *it), start);
        }
        return start;
    }

private:
    // Keyed by cell addresses, so the cells must outlive the appender. In flattenPaths the
    // sequence holds the prefixes' cells and this map holds the paths it built.
    std::map<std::pair<const void*, const void*>, Path> memo_;
};

struct PathNode {
    enum class Kind { Leaf, Cat, Prefix } kind;
    PathSeq a, b;
    Path prefix;
    // Number of leaves below, which is the number of paths the node expands to.
    std::size_t count;
    PathNode(Kind k, PathSeq x, PathSeq y, Path p, std::size_t n)
        : kind(k), a(std::move(x)), b(std::move(y)), prefix(std::move(p)), count(n) {}
    PathNode(const PathNode&) = delete;
    ~PathNode() {
        detail::bury(std::move(a));
        detail::bury(std::move(b));
    }
};

PathSeq pathLeaf() {
    // A leaf stands for one empty path and carries no other data, so a single node serves all
    // uses.
    static const PathSeq leaf = std::make_shared<const PathNode>(PathNode::Kind::Leaf, nullptr, nullptr, Path(), 1);
    return leaf;
}

PathSeq pathCat(PathSeq a, PathSeq b) {
    // Reads both counts before the moves below empty a and b; neither may be null.
    std::size_t n = a->count + b->count;
    return std::make_shared<const PathNode>(PathNode::Kind::Cat, std::move(a), std::move(b), Path(), n);
}

PathSeq pathPrefix(Path p, PathSeq s) {
    if (p.empty()) return s;
    std::size_t n = s->count;
    return std::make_shared<const PathNode>(PathNode::Kind::Prefix, std::move(s), nullptr, std::move(p), n);
}

std::size_t pathCount(const PathSeq& s) { return s->count; }

std::vector<Path> flattenPaths(const PathSeq& s) {
    std::vector<Path> out;
    out.reserve(s->count);
    PathAppender app;
    // An explicit stack of nodes, each with the prefix gathered above it, keeps deep trees off the
    // call stack. A prefix 1 over the concatenation of a leaf and a prefix 0 over a leaf yields
    // the paths 1 and 1, 0.
    std::vector<std::pair<const PathNode*, Path>> todo{{s.get(), Path()}};
    while (!todo.empty()) {
        auto [n, acc] = std::move(todo.back());
        todo.pop_back();
        switch (n->kind) {
            case PathNode::Kind::Leaf: out.push_back(std::move(acc)); break;
            case PathNode::Kind::Cat:
                // The right side is pushed first so that the left one is popped first and paths
                // come out in order.
                todo.emplace_back(n->b.get(), acc);
                todo.emplace_back(n->a.get(), std::move(acc));
                break;
            case PathNode::Kind::Prefix: todo.emplace_back(n->a.get(), app.append(acc, n->prefix)); break;
        }
    }
    return out;
}

std::vector<IntList> flattenPathLists(const PathSeq& s) {
    std::vector<IntList> r;
    for (const Path& p : flattenPaths(s)) r.push_back(p.list());
    return r;
}

// ---------------------------------------------------------------------------------------------

int textWidth(const std::string& s) {
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return static_cast<int>(s.size());
    // Counts decoded characters, not bytes, so a two-byte letter has width 1.
    return static_cast<int>(decodeUtf8(s).size());
}

PlainText::Chunk PlainText::join(const std::vector<Chunk>& cs) {
    std::size_t n = 0;
    for (const auto& c : cs) n += c.size();
    std::string r;
    r.reserve(n);
    for (const auto& c : cs) r += c;
    return r;
}

ViewText::Chunk ViewText::join(const std::vector<Chunk>& cs) {
    ViewPiece r;
    for (std::size_t k = 0; k < cs.size(); ++k) {
        // Only the last chunk keeps its text apart; everything before it moves into lead. Lead
        // "a", text "b" followed by lead "c", text "d" gives lead "abc", text "d".
        if (k + 1 < cs.size()) {
            r.lead += cs[k].lead;
            r.lead += cs[k].text;
        } else {
            r.lead += cs[k].lead;
            r.text = cs[k].text;
        }
    }
    return r;
}

}  // namespace kovra::unparser
