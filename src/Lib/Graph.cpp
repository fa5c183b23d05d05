/*
 * Stores a directed graph as adjacency lists and answers ordering and component questions about
 * it. The depth-first orders share one iterative search that reports first visits and finishes to
 * callbacks, and the topological order is its finish order reversed. Components come from a
 * separate single pass, which the acyclicity test then reads. Vertex numbers are checked when
 * edges go in, so stored neighbours can index the per-vertex arrays directly.
 */
#include "Lib/Graph.hpp"

#include <algorithm>
#include <string>

namespace kovra {

// A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
Digraph::Digraph(int vertexCount) : adj_(static_cast<std::size_t>(std::max(vertexCount, 0))) {}

void Digraph::check(Vertex v) const {
    if (v < 0 || v >= vertexCount()) internalError("Digraph: no vertex " + std::to_string(v));
}

void Digraph::addEdge(Vertex from, Vertex to) {
    check(from);
    check(to);
    auto& ns = adj_[from];
    // The scan is linear in the list's length and keeps it free of duplicates, which lets
    // reversed() append without looking.
    if (std::find(ns.begin(), ns.end(), to) == ns.end()) ns.push_back(to);
}

const std::vector<Vertex>& Digraph::neighbours(Vertex v) const {
    check(v);
    return adj_[v];
}

std::vector<std::pair<Vertex, Vertex>> Digraph::edges() const {
    std::vector<std::pair<Vertex, Vertex>> r;
    for (Vertex v = 0; v < vertexCount(); ++v)
        for (Vertex w : adj_[v]) r.emplace_back(v, w);
    return r;
}

Digraph Digraph::reversed() const {
    Digraph r(vertexCount());
    for (Vertex v = 0; v < vertexCount(); ++v)
        for (Vertex w : adj_[v]) r.adj_[w].push_back(v);  // sources visited in ascending order
    return r;
}

Digraph Digraph::withNeighbourOrder(const std::function<bool(Vertex, Vertex)>& before) const {
    Digraph r = *this;
    // The stable sort leaves neighbours that the order does not distinguish in their previous
    // sequence.
    for (auto& ns : r.adj_) std::stable_sort(ns.begin(), ns.end(), before);
    return r;
}

namespace {
// One search over the roots in order; calls pre(v) on the first visit and post(v) when v is done.
template <class Pre, class Post>
void search(const Digraph& g, const std::vector<Vertex>& roots, Pre&& pre, Post&& post) {
    std::vector<char> seen(static_cast<std::size_t>(g.vertexCount()), 0);
    std::vector<std::pair<Vertex, std::size_t>> stack;  // vertex, next neighbour index
    for (Vertex root : roots) {
        g.neighbours(root);  // checks the vertex
        if (seen[root]) continue;
        seen[root] = 1;
        pre(root);
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            // Both names refer into the top stack entry, so the index must advance before
            // emplace_back, which may reallocate and leave them dangling.
            auto& [v, next] = stack.back();
            const auto& ns = g.neighbours(v);
            if (next < ns.size()) {
                Vertex w = ns[next++];
                if (!seen[w]) {
                    // Marking on entry, not on finish, keeps a vertex off the stack a second time,
                    // so cycles end.
                    seen[w] = 1;
                    pre(w);
                    stack.emplace_back(w, 0);
                }
            } else {
                // The vertex is copied because pop_back destroys the entry it refers to.
                Vertex done = v;
                stack.pop_back();
                post(done);
            }
        }
    }
}

std::vector<Vertex> allVertices(const Digraph& g) {
    std::vector<Vertex> vs(static_cast<std::size_t>(g.vertexCount()));
    for (Vertex v = 0; v < g.vertexCount(); ++v) vs[v] = v;
    return vs;
}
}  // namespace

std::vector<Vertex> dfsPreorder(const Digraph& g, const std::vector<Vertex>& roots) {
    std::vector<Vertex> out;
    search(g, roots, [&](Vertex v) { out.push_back(v); }, [](Vertex) {});
    return out;
}

std::vector<Vertex> dfsPostorder(const Digraph& g, const std::vector<Vertex>& roots) {
    std::vector<Vertex> out;
    search(g, roots, [](Vertex) {}, [&](Vertex v) { out.push_back(v); });
    return out;
}

std::vector<Vertex> reachable(const Digraph& g, Vertex v) { return dfsPreorder(g, {v}); }

std::vector<Vertex> topSort(const Digraph& g) {
    // With edges 0->1, 0->2 and 1->2 the finish order is 2, 1, 0, reversed to 0, 1, 2. A cyclic
    // graph still yields each vertex once, but some edge then points backwards.
    std::vector<Vertex> post = dfsPostorder(g, allVertices(g));
    std::reverse(post.begin(), post.end());
    return post;
}

std::vector<std::vector<Vertex>> stronglyConnectedComponents(const Digraph& g) {
    // Tarjan's algorithm with an explicit call stack.
    const int n = g.vertexCount();
    // An index of -1 means not yet visited; low holds the smallest index found so far that links a
    // vertex to one still open.
    std::vector<int> index(n, -1), low(n, 0);
    std::vector<char> onStack(n, 0);
    std::vector<Vertex> open;
    std::vector<std::pair<Vertex, std::size_t>> calls;
    std::vector<std::vector<Vertex>> comps;
    int counter = 0;
    for (Vertex root = 0; root < n; ++root) {
        if (index[root] >= 0) continue;
        auto enter = [&](Vertex v) {
            index[v] = low[v] = counter++;
            open.push_back(v);
            onStack[v] = 1;
            calls.emplace_back(v, 0);
        };
        enter(root);
        while (!calls.empty()) {
            Vertex v = calls.back().first;
            std::size_t& next = calls.back().second;
            const auto& ns = g.neighbours(v);
            if (next < ns.size()) {
                Vertex w = ns[next++];
                // An edge into a finished component is ignored; lowering low[v] by it would hide
                // that v starts its own component.
                if (index[w] < 0) enter(w);
                else if (onStack[w]) low[v] = std::min(low[v], index[w]);
                continue;
            }
            calls.pop_back();
            // The finished child passes its low value up, so the parent learns of links back found
            // deeper down.
            if (!calls.empty()) {
                Vertex parent = calls.back().first;
                low[parent] = std::min(low[parent], low[v]);
            }
            // Here v is the first visited vertex of its component, and the rest lie above it on
            // open. With edges 0->1, 1->0 and 1->2, vertex 2 closes first as {2}; then low[1] is
            // 0, so 1 stays open until 0 closes {0, 1}.
            if (low[v] == index[v]) {
                std::vector<Vertex> comp;
                Vertex w;
                do {
                    w = open.back();
                    open.pop_back();
                    onStack[w] = 0;
                    comp.push_back(w);
                } while (w != v);
                std::sort(comp.begin(), comp.end());
                comps.push_back(std::move(comp));
            }
        }
    }
    return comps;
}

bool isAcyclic(const Digraph& g) {
    for (const auto& c : stronglyConnectedComponents(g)) {
        if (c.size() > 1) return false;
        // A self-loop is a cycle that a component of size one does not reveal.
        const auto& ns = g.neighbours(c[0]);
        if (std::find(ns.begin(), ns.end(), c[0]) != ns.end()) return false;
    }
    return true;
}

}  // namespace kovra
