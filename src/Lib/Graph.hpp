// Directed graphs for the import graphs of theory modules: vertices 0 .. n-1 with ordered neighbour
// lists, a keyed front that numbers vertices in ascending key order, and the searches the callers
// need (depth-first order, reachability, topological order, strongly connected components).
// Every search keeps its own stack, so long chains of imports cannot overflow the call stack.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Lib/Prelude.hpp"

namespace kovra {

using Vertex = int;

class Digraph {
public:
    explicit Digraph(int vertexCount = 0);

    int vertexCount() const { return static_cast<int>(adj_.size()); }
    // Adds the edge unless it is already present; neighbours keep the order in which edges were added.
    void addEdge(Vertex from, Vertex to);
    const std::vector<Vertex>& neighbours(Vertex v) const;
    std::vector<std::pair<Vertex, Vertex>> edges() const;

    // The same graph with every edge reversed; neighbour lists in ascending vertex number.
    Digraph reversed() const;
    // The same graph with every neighbour list ordered by `before` (a strict order on vertices).
    Digraph withNeighbourOrder(const std::function<bool(Vertex, Vertex)>& before) const;

private:
    void check(Vertex v) const;
    std::vector<std::vector<Vertex>> adj_;
};

// Depth-first search from each root in the given order (roots already visited are skipped); each
// vertex's not yet visited neighbours are entered in the order of its neighbour list. The vertices
// in the order of their first visit (preorder).
std::vector<Vertex> dfsPreorder(const Digraph& g, const std::vector<Vertex>& roots);
// As above, listing each vertex when its search is finished (postorder).
std::vector<Vertex> dfsPostorder(const Digraph& g, const std::vector<Vertex>& roots);

// The vertices reachable from v (v first), in depth-first preorder.
std::vector<Vertex> reachable(const Digraph& g, Vertex v);

// Reverse postorder of a search over all vertices in ascending order: for an acyclic graph every
// edge u -> v has u before v.
std::vector<Vertex> topSort(const Digraph& g);
bool isAcyclic(const Digraph& g);

// Strongly connected components, each component after every component it has an edge to (with
// edges from a module to the modules it imports: every module after the modules it imports).
// Vertices of a component in ascending number.
std::vector<std::vector<Vertex>> stronglyConnectedComponents(const Digraph& g);

// A graph over keys of any ordered type: vertices numbered in ascending key order, edges to keys
// that are not vertices dropped, a key given twice being one vertex.
template <class K>
class KeyedGraph {
public:
    KeyedGraph(const std::vector<std::pair<K, std::vector<K>>>& nodes) {
        for (const auto& n : nodes) index_.emplace(n.first, 0);
        keys_.reserve(index_.size());
        for (auto& [k, v] : index_) {
            v = static_cast<Vertex>(keys_.size());
            keys_.push_back(k);
        }
        graph_ = Digraph(static_cast<int>(keys_.size()));
        for (const auto& n : nodes) {
            Vertex from = index_.at(n.first);
            for (const K& to : n.second)
                if (auto it = index_.find(to); it != index_.end()) graph_.addEdge(from, it->second);
        }
    }

    const Digraph& graph() const { return graph_; }
    std::optional<Vertex> vertexOf(const K& k) const {
        auto it = index_.find(k);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }
    const K& keyOf(Vertex v) const {
        if (v < 0 || v >= static_cast<Vertex>(keys_.size())) internalError("keyOf: no such vertex");
        return keys_[v];
    }
    std::vector<K> keysOf(const std::vector<Vertex>& vs) const {
        std::vector<K> r;
        r.reserve(vs.size());
        for (Vertex v : vs) r.push_back(keyOf(v));
        return r;
    }

private:
    std::map<K, Vertex> index_;
    std::vector<K> keys_;
    Digraph graph_;
};

}  // namespace kovra
