// Pretty-printing documents with term paths, and their layout.
//
// A document is a list of layout alternatives in order of preference; each alternative is a first
// line (its chunks and its width) and, below it, the rest of the document. The layout walks the
// document line by line and takes the first alternative whose first line fits. Besides its
// alternatives a document carries one term path per chunk, in output order; layout never adds or
// removes chunks, so the k-th chunk of the output belongs to the k-th path.
//
// Documents are built over an output target (a policy class) that makes chunks from texts, joins
// chunks, and may define its own vertical composition, layout marks and indentation.
//
// Alternatives are computed lazily and once: the layout only looks at the alternatives up to the
// first that fits, and a document that stands in several alternatives is shared, not copied.
// Chains of compositions are kept as flat lists of pending operations, and every evaluation runs
// on explicit stacks, so that long lists and operator chains lay out in time linear in the
// output, without deep recursion; long chains of nodes are freed in a loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Lib/Prelude.hpp"

namespace kovra::unparser {

// ---------------------------------------------------------------------------------------------
// Deferred destruction

namespace detail {
// Drops one reference to p; when that frees the object, its destructor runs after the current
// destructor has returned, from a loop, so long chains are freed without nested destructor calls.
void bury(std::shared_ptr<const void> p);
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Term paths

// A term path (child numbers from the outside in) as a persistent list: extending a path shares
// the path it was extended from.
class Path {
public:
    Path() = default;
    explicit Path(const IntList& xs) { for (int x : xs) *this = extend(x); }
    bool empty() const { return !last_; }
    std::size_t size() const;
    IntList list() const;
    Path extend(int k) const;
    // The one-element path [k]; those of small k are made once and shared.
    static Path step(int k);
    friend bool operator==(const Path& a, const Path& b) { return a.list() == b.list(); }

    struct Cell;
    const Cell* cell() const { return last_.get(); }
    // Walking a path's cells from its last element towards its first.
    static const Cell* parentCell(const Cell* c);
    static int cellElem(const Cell* c);

private:
    explicit Path(std::shared_ptr<const Cell> c) : last_(std::move(c)) {}
    std::shared_ptr<const Cell> last_;
    friend class PathAppender;
};

// The paths of a document, one per chunk: one empty path, a concatenation, or a sequence with a
// path put in front of each of its paths. Building is constant time; flattening is linear.
struct PathNode;
using PathSeq = std::shared_ptr<const PathNode>;
PathSeq pathLeaf();
PathSeq pathCat(PathSeq a, PathSeq b);
PathSeq pathPrefix(Path p, PathSeq s);
std::size_t pathCount(const PathSeq& s);
std::vector<Path> flattenPaths(const PathSeq& s);
std::vector<IntList> flattenPathLists(const PathSeq& s);

// A target may declare `noPaths`: its documents then record no paths (null), for callers that
// only want the text; the layout never reads paths, so the text is the same.
template <class Out>
constexpr bool keepsPaths() {
    if constexpr (requires { Out::noPaths; }) return !Out::noPaths;
    else return true;
}
template <class Out>
PathSeq leafPaths() {
    if constexpr (keepsPaths<Out>()) return pathLeaf();
    else return nullptr;
}
template <class Out>
PathSeq catPaths(PathSeq a, PathSeq b) {
    if constexpr (keepsPaths<Out>()) return pathCat(std::move(a), std::move(b));
    else return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Chunk lists: a rope of chunks, concatenated in constant time.

template <class C>
struct ChunkNode {
    std::optional<C> leaf;
    std::shared_ptr<const ChunkNode> left, right;
    ChunkNode(std::optional<C> l, std::shared_ptr<const ChunkNode> a, std::shared_ptr<const ChunkNode> b)
        : leaf(std::move(l)), left(std::move(a)), right(std::move(b)) {}
    ChunkNode(const ChunkNode&) = delete;
    ~ChunkNode() {
        detail::bury(std::move(left));
        detail::bury(std::move(right));
    }
};
template <class C>
using ChunkSeq = std::shared_ptr<const ChunkNode<C>>;

template <class C>
ChunkSeq<C> chunkLeaf(C c) { return std::make_shared<const ChunkNode<C>>(std::move(c), nullptr, nullptr); }
template <class C>
ChunkSeq<C> chunkCat(ChunkSeq<C> a, ChunkSeq<C> b) {
    return std::make_shared<const ChunkNode<C>>(std::nullopt, std::move(a), std::move(b));
}
// Appends the chunks of s to out, in order.
template <class C>
void flattenChunksInto(std::vector<C>& out, const ChunkSeq<C>& s) {
    if (s->leaf) {
        out.push_back(*s->leaf);
        return;
    }
    std::vector<const ChunkNode<C>*> todo{s.get()};
    while (!todo.empty()) {
        const ChunkNode<C>* n = todo.back();
        todo.pop_back();
        if (n->leaf) {
            out.push_back(*n->leaf);
            continue;
        }
        todo.push_back(n->right.get());
        todo.push_back(n->left.get());
    }
}
template <class C>
std::vector<C> flattenChunks(const ChunkSeq<C>& s) {
    std::vector<C> out;
    flattenChunksInto(out, s);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Font attributes (every target of the system ignores them)

enum class FontFamily { FFMonoSpace };
enum class FontModifier { FMBold };
struct FontAttr {
    enum class Kind { FFamily, FModifier, FgColor };
    Kind kind;
    FontFamily family = FontFamily::FFMonoSpace;
    FontModifier modifier = FontModifier::FMBold;
    std::string color;
};
inline FontAttr FFamily(FontFamily f) { return FontAttr{FontAttr::Kind::FFamily, f, FontModifier::FMBold, {}}; }
inline FontAttr FModifier(FontModifier m) { return FontAttr{FontAttr::Kind::FModifier, FontFamily::FFMonoSpace, m, {}}; }
inline FontAttr FgColor(std::string c) {
    return FontAttr{FontAttr::Kind::FgColor, FontFamily::FFMonoSpace, FontModifier::FMBold, std::move(c)};
}
using FontAttrs = std::vector<FontAttr>;

// ---------------------------------------------------------------------------------------------
// Documents
//
// The alternatives of a document form a stream. A stream node is a cell (one alternative and the
// stream after it), or a lazy node whose first alternative and rest (its view) are computed when
// the layout or a composition asks for them, once:
// - Mapped: the alternatives of a base stream, each passed through a list of pending right
//   operations (`<> d` and `$$ d`). A composition over a Mapped stream adds its operation to the
//   list instead of wrapping the stream, so a chain of compositions is one list, not a chain of
//   streams; the rest below an Above line takes the operations still pending with it.
// - Each: a Mapped stream with a fixed PText line put in front of every alternative before the
//   operations (this is `line <> d` for the PText line of a composition).
// - Append: the alternatives of one stream, then those of another.
// A Mapped or Each stream over another one is merged with it (prefix lines joined, operation lists
// concatenated), so the k-th alternative of a deep nest of compositions costs no more than the
// first. Views are computed by a driver with an explicit stack, never by nested calls.

template <class Out>
struct PPDoc;
template <class Out>
struct StreamNode;
template <class Out>
using Stream = std::shared_ptr<const StreamNode<Out>>;  // null: no (further) alternatives
template <class Out>
using DocPtr = std::shared_ptr<const PPDoc<Out>>;

// One layout alternative: PText (the whole document on one line) or Above (a first line and the
// rest of the document below it; the rest's indentation is relative to this document's position).
template <class Out>
struct PPLine {
    bool above = false;
    int width = 0;
    ChunkSeq<typename Out::Chunk> chunks;
    DocPtr<Out> rest;  // Above only
};

// A document: one path per chunk, an indentation relative to the enclosing position, and a
// non-empty stream of alternatives. The rests below lines carry no paths (the layout reads none).
template <class Out>
struct PPDoc {
    PathSeq paths;
    int indent = 0;
    Stream<Out> alts;
};

// A pending right operation: `<> d` (below = false) or `$$ d` with d's indentation `pos` given
// relative to the frame of the stream the operation list belongs to.
template <class Out>
struct Op {
    bool below = false;
    Stream<Out> alts;
    int pos = 0;
};
template <class Out>
struct OpCell;
template <class Out>
using OpList = std::shared_ptr<const OpCell<Out>>;
// A list cell also keeps, when its operation appends a one-line text, that text joined with the
// texts appended right after it (`run`) and the list after them (`afterRun`): a PText line passes
// a whole run of appended texts (the closing marks of nested blocks, say) in one step.
template <class Out>
struct OpCell {
    Op<Out> op;
    OpList<Out> next;
    bool text = false;
    PPLine<Out> run;
    OpList<Out> afterRun;
    OpCell(Op<Out> o, OpList<Out> n);
    OpCell(const OpCell&) = delete;
    ~OpCell() {
        detail::bury(std::move(op.alts));
        detail::bury(std::move(next));
        detail::bury(std::move(run.chunks));
        detail::bury(std::move(afterRun));
    }
};

template <class Out>
struct StreamNode {
    enum class Kind { Cell, Mapped, Each, Append };
    // The fields of a lazy node, apart so that the cells (most nodes) stay small.
    struct Lazy {
        Stream<Out> b;    // Append: the second stream
        OpList<Out> ops;  // Mapped, Each
        int frame = 0;    // Mapped: position of the base's document, Each: of the line in front, in the operations' frame
        // The memoised view.
        int state = 0;  // 0 not computed, 1 an alternative, 2 no alternative
        PPLine<Out> vline;
        Stream<Out> vtail;
        Stream<Out> forward;  // a stream whose view is this node's view
        Lazy(Stream<Out> y, OpList<Out> o, int f) : b(std::move(y)), ops(std::move(o)), frame(f) {}
        Lazy(const Lazy&) = delete;
        ~Lazy() {
            detail::bury(std::move(b));
            detail::bury(std::move(ops));
            detail::bury(std::move(vline.chunks));
            detail::bury(std::move(vline.rest));
            detail::bury(std::move(vtail));
            detail::bury(std::move(forward));
        }
    };
    Kind kind;
    PPLine<Out> line;  // Cell: the alternative; Each: the PText line in front
    Stream<Out> a;     // Cell: the rest; Mapped, Each: the base; Append: the first stream
    std::unique_ptr<Lazy> lazy;  // all but Cell

    StreamNode(Kind k, PPLine<Out> l, Stream<Out> x, Stream<Out> y, OpList<Out> o, int f)
        : kind(k), line(std::move(l)), a(std::move(x)) {
        if (k != Kind::Cell) lazy = std::make_unique<Lazy>(std::move(y), std::move(o), f);
    }
    StreamNode(const StreamNode&) = delete;
    ~StreamNode() {
        detail::bury(std::move(line.chunks));
        detail::bury(std::move(line.rest));
        detail::bury(std::move(a));
    }

    bool viewed() const { return kind == Kind::Cell || lazy->state != 0; }
    bool maps() const { return kind == Kind::Mapped || kind == Kind::Each; }
    // Of a single-alternative stream: that alternative.
    bool single() const { return kind == Kind::Cell && !a; }
    // Of a viewed node: its first alternative (nullptr when it has none) and the stream after it.
    const PPLine<Out>* first() const {
        if (kind == Kind::Cell) return &line;
        return lazy->state == 1 ? &lazy->vline : nullptr;
    }
    const Stream<Out>& after() const { return kind == Kind::Cell ? a : lazy->vtail; }
};

template <class Out>
OpCell<Out>::OpCell(Op<Out> o, OpList<Out> n) : op(std::move(o)), next(std::move(n)) {
    text = !op.below && op.alts->single() && !op.alts->line.above;
    if (!text) return;
    const PPLine<Out>& l = op.alts->line;
    if (next && next->text) {
        run = PPLine<Out>{false, l.width + next->run.width, chunkCat(l.chunks, next->run.chunks), nullptr};
        afterRun = next->afterRun;
    } else {
        run = l;
        afterRun = next;
    }
}

namespace detail {

template <class Out>
Stream<Out> cell(PPLine<Out> l, Stream<Out> next) {
    using N = StreamNode<Out>;
    return std::make_shared<const N>(N::Kind::Cell, std::move(l), std::move(next), nullptr, nullptr, 0);
}

template <class Out>
Stream<Out> appendStreams(Stream<Out> x, Stream<Out> y) {
    using N = StreamNode<Out>;
    if (!x) return y;
    if (!y) return x;
    if (x->kind == N::Kind::Cell && !x->a) return cell<Out>(x->line, std::move(y));
    return std::make_shared<const N>(N::Kind::Append, PPLine<Out>{}, std::move(x), std::move(y), nullptr, 0);
}

// d with n added to its indentation.
template <class Out>
DocPtr<Out> nestPtr(int n, const DocPtr<Out>& d) {
    if (n == 0) return d;
    return std::make_shared<const PPDoc<Out>>(PPDoc<Out>{d->paths, d->indent + n, d->alts});
}

// A PText line put in front of the alternatives of a stream (none: nothing in front).
template <class Out>
using Prefix = std::optional<PPLine<Out>>;

template <class Out>
Stream<Out> mapped(Stream<Out> base, Prefix<Out> prefix, OpList<Out> ops, int frame, bool eager);
template <class Out>
Stream<Out> mapped(Stream<Out> base, OpList<Out> ops, int frame, bool eager = true) {
    return mapped(std::move(base), Prefix<Out>{}, std::move(ops), frame, eager);
}

// The document r with the operations applied, for the rest below a line of a stream in `frame`.
template <class Out>
DocPtr<Out> withOps(const DocPtr<Out>& r, const OpList<Out>& ops, int frame) {
    if (!ops) return r;
    return std::make_shared<const PPDoc<Out>>(PPDoc<Out>{nullptr, r->indent, mapped(r->alts, ops, frame + r->indent, false)});
}

// The line p in front of the line l (of a document that starts right after p).
template <class Out>
PPLine<Out> prefixLine(const PPLine<Out>& p, const PPLine<Out>& l) {
    PPLine<Out> r{l.above, p.width + l.width, chunkCat(p.chunks, l.chunks), nullptr};
    if (l.above) r.rest = nestPtr(p.width, l.rest);
    return r;
}

// The alternatives that the line l (in `frame`) gives after the operations: one alternative, or
// a stream when an operation `<> d` meets a PText and d has several alternatives.
template <class Out>
Stream<Out> applyOps(PPLine<Out> l, OpList<Out> ops, int frame) {
    while (ops) {
        if (l.above) {
            l.rest = withOps(l.rest, ops, frame);  // every operation only changes the rest
            break;
        }
        if (ops->text) {
            l = prefixLine(l, ops->run);
            ops = ops->afterRun;
            continue;
        }
        const Op<Out>& op = ops->op;
        OpList<Out> more = ops->next;
        if (op.below) {
            auto d2 = std::make_shared<const PPDoc<Out>>(PPDoc<Out>{nullptr, op.pos - frame, op.alts});
            l = PPLine<Out>{true, l.width, l.chunks, withOps<Out>(d2, more, frame)};
            break;
        }
        if (op.alts->single()) {
            l = prefixLine(l, op.alts->line);
            ops = std::move(more);
            continue;
        }
        return mapped(op.alts, Prefix<Out>(std::move(l)), std::move(more), frame, false);
    }
    return cell<Out>(std::move(l), nullptr);
}

// The stream of base's alternatives, each with the prefix in front and then through the
// operations; `frame` is the position of the prefix's start in the operations' frame. A Mapped
// or Each base is merged in: its prefix goes behind ours, and its operations (converted to this
// frame) come first. With `eager`, a base of one alternative is mapped at once; rests are always
// mapped lazily (they can form long chains).
template <class Out>
Stream<Out> mapped(Stream<Out> base, Prefix<Out> prefix, OpList<Out> ops, int frame, bool eager) {
    using N = StreamNode<Out>;
    if (!ops && !prefix) return base;
    while (base->maps()) {
        // The inner operations see their base's line at base->lazy->frame; behind our prefix, that line
        // starts prefix-width columns further right.
        const int shift = frame + (prefix ? prefix->width : 0) - base->lazy->frame;
        std::vector<const Op<Out>*> inner;
        for (const OpCell<Out>* c = base->lazy->ops.get(); c; c = c->next.get()) inner.push_back(&c->op);
        for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
            Op<Out> op = **it;
            op.pos += shift;
            ops = std::make_shared<const OpCell<Out>>(std::move(op), std::move(ops));
        }
        if (base->kind == N::Kind::Each) prefix = prefix ? prefixLine(*prefix, base->line) : base->line;
        base = base->a;
    }
    if (eager && base->single())
        return applyOps(prefix ? prefixLine(*prefix, base->line) : base->line, std::move(ops), frame);
    if (prefix)
        return std::make_shared<const N>(N::Kind::Each, std::move(*prefix), std::move(base), nullptr, std::move(ops), frame);
    return std::make_shared<const N>(N::Kind::Mapped, PPLine<Out>{}, std::move(base), nullptr, std::move(ops), frame);
}

template <class Out>
void setView(const StreamNode<Out>& n, const StreamNode<Out>& from) {
    if (const PPLine<Out>* l = from.first()) {
        n.lazy->vline = *l;
        n.lazy->vtail = from.after();
        n.lazy->state = 1;
    } else {
        n.lazy->state = 2;
    }
}

// One step of computing n's view: nullptr when done, else a node whose view is needed first.
template <class Out>
const StreamNode<Out>* viewStep(const StreamNode<Out>& n) {
    using N = StreamNode<Out>;
    if (n.lazy->forward) {
        if (!n.lazy->forward->viewed()) return n.lazy->forward.get();
        setView(n, *n.lazy->forward);
        return nullptr;
    }
    if (!n.a->viewed()) return n.a.get();
    const PPLine<Out>* l = n.a->first();
    switch (n.kind) {
        case N::Kind::Append:
            if (!l) {
                n.lazy->forward = n.lazy->b;
                if (!n.lazy->b) n.lazy->state = 2;
                return n.lazy->b ? n.lazy->b.get() : nullptr;
            }
            n.lazy->vline = *l;
            n.lazy->vtail = appendStreams(n.a->after(), n.lazy->b);
            n.lazy->state = 1;
            return nullptr;
        case N::Kind::Mapped:
        case N::Kind::Each: {
            if (!l) {
                n.lazy->state = 2;
                return nullptr;
            }
            const Stream<Out>& t = n.a->after();
            Prefix<Out> prefix;
            if (n.kind == N::Kind::Each) prefix = n.line;
            Stream<Out> first = applyOps(prefix ? prefixLine(*prefix, *l) : *l, n.lazy->ops, n.lazy->frame);
            Stream<Out> rest;
            if (t) rest = mapped(t, std::move(prefix), n.lazy->ops, n.lazy->frame, true);
            n.lazy->forward = appendStreams(std::move(first), std::move(rest));
            if (!n.lazy->forward->viewed()) return n.lazy->forward.get();
            setView(n, *n.lazy->forward);
            return nullptr;
        }
        case N::Kind::Cell: break;
    }
    return nullptr;
}

// Computes the view of s and of everything it needs, with an explicit stack.
template <class Out>
void force(const StreamNode<Out>& s) {
    if (s.viewed()) return;
    std::vector<const StreamNode<Out>*> stack{&s};
    while (!stack.empty()) {
        const StreamNode<Out>* top = stack.back();
        if (top->viewed()) {
            stack.pop_back();
            continue;
        }
        const StreamNode<Out>* dep = viewStep(*top);
        if (!dep) stack.pop_back();
        else if (!dep->viewed()) stack.push_back(dep);
    }
}

}  // namespace detail

// The first alternative of a stream, computing it when needed; nullptr when there is none.
template <class Out>
const PPLine<Out>* firstAlt(const Stream<Out>& s) {
    if (!s) return nullptr;
    detail::force(*s);
    return s->first();
}
// The alternatives after the first.
template <class Out>
Stream<Out> nextAlts(const Stream<Out>& s) {
    detail::force(*s);
    return s->after();
}

// Number of characters (code points) of a text.
int textWidth(const std::string& s);

// Primitive documents: one line with one chunk and one empty path.
template <class Out>
PPDoc<Out> pp_textL(int width, const std::string& s) {
    PPLine<Out> l{false, width, chunkLeaf(Out::prettyOut(s)), nullptr};
    return PPDoc<Out>{leafPaths<Out>(), 0, detail::cell<Out>(std::move(l), nullptr)};
}
template <class Out>
PPDoc<Out> pp_text(const std::string& s) { return pp_textL<Out>(textWidth(s), s); }

template <class Out>
typename Out::Chunk cprettyOut(const FontAttrs& attrs, const std::string& s) {
    if constexpr (requires { Out::cprettyOut(attrs, s); }) return Out::cprettyOut(attrs, s);
    else return Out::prettyOut(s);
}
template <class Out>
PPDoc<Out> pp_ctext(const FontAttrs& attrs, const std::string& s) {
    PPLine<Out> l{false, textWidth(s), chunkLeaf(cprettyOut<Out>(attrs, s)), nullptr};
    return PPDoc<Out>{leafPaths<Out>(), 0, detail::cell<Out>(std::move(l), nullptr)};
}

template <class Out>
PPDoc<Out> nest(int n, const PPDoc<Out>& d) { return PPDoc<Out>{d.paths, d.indent + n, d.alts}; }
template <class Out>
PPDoc<Out> dws(const Path& p, const PPDoc<Out>& d) {
    if (p.empty() || !keepsPaths<Out>()) return d;
    return PPDoc<Out>{pathPrefix(p, d.paths), d.indent, d.alts};
}
template <class Out>
PPDoc<Out> dws(const IntList& p, const PPDoc<Out>& d) { return dws(Path(p), d); }
template <class Out>
PPDoc<Out> dw(int k, const PPDoc<Out>& d) { return dws(Path::step(k), d); }

// d1 <> d2: d2 starts right after the last text of d1 and its later lines hang relative to that;
// the paths of d1, then those of d2; d1's indentation.
template <class Out>
PPDoc<Out> operator+(const PPDoc<Out>& d1, const PPDoc<Out>& d2) {
    if (d1.alts->single() && !d1.alts->line.above) {
        // One line in front of every alternative of d2: no list of operations needed.
        const PPLine<Out>& l = d1.alts->line;
        Stream<Out> alts = d2.alts->single() ? detail::cell<Out>(detail::prefixLine(l, d2.alts->line), nullptr)
                                              : detail::mapped(d2.alts, detail::Prefix<Out>(l), OpList<Out>{}, 0, false);
        return PPDoc<Out>{catPaths<Out>(d1.paths, d2.paths), d1.indent, std::move(alts)};
    }
    auto ops = std::make_shared<const OpCell<Out>>(Op<Out>{false, d2.alts, 0}, nullptr);
    return PPDoc<Out>{catPaths<Out>(d1.paths, d2.paths), d1.indent, detail::mapped(d1.alts, std::move(ops), 0)};
}

namespace detail {
// d1 $$ d2 of every target that keeps the default: d2 below the last line of d1, each keeping its
// own absolute indentation.
template <class Out>
PPDoc<Out> vcatDefault(const PPDoc<Out>& d1, const PPDoc<Out>& d2) {
    auto ops = std::make_shared<const OpCell<Out>>(Op<Out>{true, d2.alts, d2.indent - d1.indent}, nullptr);
    return PPDoc<Out>{catPaths<Out>(d1.paths, d2.paths), d1.indent, mapped(d1.alts, std::move(ops), 0)};
}
}  // namespace detail

// d1 $$ d2 of the target.
template <class Out>
PPDoc<Out> vcat(const PPDoc<Out>& d1, const PPDoc<Out>& d2) {
    if constexpr (requires { Out::vcat(d1, d2); }) return Out::vcat(d1, d2);
    else return detail::vcatDefault(d1, d2);
}

// The layout marks of the target.
template <class Out>
PPDoc<Out> gapJ(int n, const PPDoc<Out>& d) {
    if constexpr (requires { Out::gapJ(n, d); }) return Out::gapJ(n, d);
    else return nest(n, d);
}
template <class Out>
PPDoc<Out> gapS(int n, const PPDoc<Out>& d) {
    if constexpr (requires { Out::gapS(n, d); }) return Out::gapS(n, d);
    else return d;
}
template <class Out>
PPDoc<Out> gapR(const PPDoc<Out>& d) {
    if constexpr (requires { Out::gapR(d); }) return Out::gapR(d);
    else return d;
}

template <class Out>
PPDoc<Out> pp_vertical(const std::vector<PPDoc<Out>>& ds) {
    if (ds.empty()) internalError("pp_vertical: empty list");
    PPDoc<Out> v = ds.back();
    for (std::size_t k = ds.size() - 1; k-- > 0;) v = vcat(ds[k], v);
    return v;
}

// The one-line form when every part's preferred form is one line, then the vertical form; else
// the vertical form alone. The other alternatives of the one-line composition are dropped.
template <class Out>
PPDoc<Out> sep(const std::vector<PPDoc<Out>>& ds) {
    if (ds.empty()) internalError("sep: empty list");
    if (ds.size() == 1) return ds.front();
    PPDoc<Out> v = pp_vertical(ds);
    // The first alternative of the one-line composition is the parts' first lines joined when
    // every one of them is one line, and starts with an Above line otherwise; only it is kept.
    for (const PPDoc<Out>& d : ds)
        if (firstAlt(d.alts)->above) return v;
    PPLine<Out> line = *firstAlt(ds.back().alts);  // computed above: looked up, not recomputed
    for (std::size_t k = ds.size() - 1; k-- > 0;) line = detail::prefixLine(*firstAlt(ds[k].alts), line);
    PathSeq paths;
    if constexpr (requires { Out::vcat(ds[0], ds[1]); }) {
        paths = ds.back().paths;
        for (std::size_t k = ds.size() - 1; k-- > 0;) paths = catPaths<Out>(ds[k].paths, std::move(paths));
    } else {
        paths = v.paths;  // the default vertical composition joins the paths as `<>` does
    }
    return PPDoc<Out>{std::move(paths), ds.front().indent, detail::cell<Out>(std::move(line), v.alts)};
}

// The separator stands in front of every element after the first.
template <class Out>
PPDoc<Out> pp_sepby(const std::vector<PPDoc<Out>>& ds, const std::string& s) {
    if (ds.empty()) return pp_text<Out>("");
    std::vector<PPDoc<Out>> parts{ds.front()};
    for (std::size_t k = 1; k < ds.size(); ++k) parts.push_back(pp_text<Out>(s) + ds[k]);
    return sep(parts);
}
template <class Out>
PPDoc<Out> pp_commaList(const std::vector<PPDoc<Out>>& ds) { return pp_sepby(ds, ", "); }
template <class Out>
PPDoc<Out> pp_pack(const std::string& open, const PPDoc<Out>& d, const std::string& close) {
    return sep<Out>({pp_text<Out>(open) + d, pp_text<Out>(close)});
}
template <class Out>
PPDoc<Out> pp_parenthesized(const PPDoc<Out>& d) { return pp_pack("(", d, ")"); }

// The list with its first element replaced by join(x, first element).
template <class C, class J>
std::vector<C> seqhead(J&& join, const C& x, std::vector<C> xs) {
    if (!xs.empty()) xs.front() = join(x, xs.front());
    return xs;
}

template <class Out>
bool nice(int w, int r, const PPLine<Out>& l) { return l.width <= std::min(r, w); }

// ---------------------------------------------------------------------------------------------
// Indentation and layout

// The target's indentation of a line's first chunk (n >= 0 columns) and the line break merged
// into the first chunk of the following line; together they make up indnt.
template <class Out>
typename Out::Chunk indentChunk(int n, const typename Out::Chunk& c) {
    if constexpr (requires { Out::indentChunk(n, c); }) return Out::indentChunk(n, c);
    else return n == 0 ? c : Out::ppseq(Out::prettyOut(std::string(static_cast<std::size_t>(n), ' ')), c);
}
template <class Out>
typename Out::Chunk breakChunk(const typename Out::Chunk& c) {
    if constexpr (requires { Out::breakChunk(c); }) return Out::breakChunk(c);
    else return Out::ppseq(Out::prettyOut("\n"), c);
}

// The chunks of one line with its indentation merged in, then the following lines' chunks with
// the line break merged into the first of them.
template <class Out>
std::vector<typename Out::Chunk> indnt(int n, std::vector<typename Out::Chunk> cs,
                                       std::vector<typename Out::Chunk> rest) {
    if (n < 0) internalError("indnt " + std::to_string(n));
    if (!rest.empty()) rest.front() = breakChunk<Out>(rest.front());
    cs.insert(cs.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    if (!cs.empty()) cs.front() = indentChunk<Out>(n, cs.front());
    return cs;
}

// The chunks of d's layout at column c with width w left and ribbon r. Line by line: the first
// alternative whose first line fits into min(r, w - indentation), else the last one.
template <class Out>
std::vector<typename Out::Chunk> nestbest(int c, int w, int r, const PPDoc<Out>& d) {
    using Chunk = typename Out::Chunk;
    std::vector<Chunk> out;
    int i = d.indent;
    Stream<Out> s = d.alts;
    bool firstLine = true;
    for (;;) {
        const PPLine<Out>* l = firstAlt(s);
        while (!nice(w - i, r, *l)) {
            Stream<Out> n = nextAlts(s);
            const PPLine<Out>* nl = firstAlt(n);
            if (!nl) break;
            s = std::move(n);
            l = nl;
        }
        const int col = c + i;
        if (col < 0) internalError("indnt " + std::to_string(col));
        const std::size_t start = out.size();
        flattenChunksInto(out, l->chunks);
        out[start] = indentChunk<Out>(col, out[start]);
        if (!firstLine) out[start] = breakChunk<Out>(out[start]);
        firstLine = false;
        if (!l->above) break;
        DocPtr<Out> rest = l->rest;
        c = col;
        w -= i;
        i = rest->indent;
        s = rest->alts;
    }
    return out;
}

// All chunks of a layout joined into one output value.
template <class Out>
typename Out::Chunk joinChunks(const std::vector<typename Out::Chunk>& cs) {
    if constexpr (requires { Out::join(cs); }) {
        return Out::join(cs);
    } else {
        typename Out::Chunk acc = cs.front();
        for (std::size_t k = 1; k < cs.size(); ++k) acc = Out::ppseq(acc, cs[k]);
        return acc;
    }
}

template <class Out>
typename Out::Chunk layout(int w, int r, const PPDoc<Out>& d) { return joinChunks<Out>(nestbest(0, w, r, d)); }

// ---------------------------------------------------------------------------------------------
// Output targets

// Plain text: a chunk is its text.
struct PlainText {
    using Chunk = std::string;
    static Chunk ppseq(const Chunk& a, const Chunk& b) { return a + b; }
    static Chunk prettyOut(const std::string& s) { return s; }
    static Chunk join(const std::vector<Chunk>& cs);
};

// Plain text without paths: for the printed text alone.
struct TextOnly : PlainText {
    static constexpr bool noPaths = true;
};

// The term view: a chunk keeps its own text apart from the line break and indentation blanks
// merged in front of it, so that the view can record the range of the chunk's own text.
struct ViewPiece {
    std::string lead;  // line break and blanks written before the text
    std::string text;
    friend bool operator==(const ViewPiece&, const ViewPiece&) = default;
};
struct ViewText {
    using Chunk = ViewPiece;
    static Chunk ppseq(const Chunk& a, const Chunk& b) { return ViewPiece{a.lead + a.text + b.lead, b.text}; }
    static Chunk prettyOut(const std::string& s) { return ViewPiece{{}, s}; }
    static Chunk join(const std::vector<Chunk>& cs);
};

// ---------------------------------------------------------------------------------------------
// Printers of strings (the Pretty interface for texts)

template <class Out>
PPDoc<Out> pretty(const std::string& s) { return pp_text<Out>(s); }
template <class Out>
PPDoc<Out> prettyPrec(int, const std::string& s) { return pp_text<Out>(s); }
template <class Out>
PPDoc<Out> cpretty(const FontAttrs& attrs, const std::string& s) { return pp_ctext<Out>(attrs, s); }

}  // namespace kovra::unparser
