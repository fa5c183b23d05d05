/*
 * Checks Digraph and KeyedGraph on small graphs where the exact visiting order can be worked out
 * by hand. Neighbours are visited in the order their edges were added unless a graph is re-sorted,
 * so the order of the edge lists is part of each expectation. A final test runs the algorithms on
 * one very long cycle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lib/Graph.hpp"

using namespace kovra;

namespace {
using Vs = std::vector<Vertex>;

// Adds the edges in the order given, which fixes the neighbour order; the vertices are 0 to n - 1.
Digraph make(int n, const std::vector<std::pair<Vertex, Vertex>>& es) {
    Digraph g(n);
    for (auto [a, b] : es) g.addEdge(a, b);
    return g;
}
}  // namespace

TEST(Graph, DepthFirstFollowsTheCallersOrders) {
    //   0 -> 2, 0 -> 1, 1 -> 3, 2 -> 3, 4 isolated
    Digraph g = make(5, {{0, 2}, {0, 1}, {1, 3}, {2, 3}});
    // The edge to 2 was added first, so 2 and 3 come before 1, whose only neighbour has by then
    // been visited.
    EXPECT_EQ(dfsPreorder(g, {0}), (Vs{0, 2, 3, 1}));
    // Start vertices are taken in the caller's order, and 0, the last, adds only what 1 did not
    // reach.
    EXPECT_EQ(dfsPreorder(g, {4, 1, 0}), (Vs{4, 1, 3, 0, 2}));
    EXPECT_EQ(dfsPostorder(g, {0}), (Vs{3, 2, 1, 0}));
    // The re-sorted graph is a separate value; g keeps its insertion order.
    Digraph asc = g.withNeighbourOrder([](Vertex a, Vertex b) { return a < b; });
    EXPECT_EQ(dfsPreorder(asc, {0}), (Vs{0, 1, 3, 2}));
    EXPECT_EQ(reachable(g, 1), (Vs{1, 3}));
    EXPECT_EQ(reachable(g, 4), (Vs{4}));
    EXPECT_THROW(dfsPreorder(g, {5}), InternalError);
    EXPECT_THROW(g.addEdge(0, -1), InternalError);
}

TEST(Graph, TopologicalOrderAndCycles) {
    Digraph dag = make(4, {{3, 1}, {1, 0}, {3, 2}, {2, 0}});
    Vs order = topSort(dag);
    ASSERT_EQ(order.size(), 4u);
    // Positions are compared instead of a fixed list, since 1 and 2 may come in either order.
    auto pos = [&](Vertex v) { return std::find(order.begin(), order.end(), v) - order.begin(); };
    for (auto [a, b] : dag.edges()) EXPECT_LT(pos(a), pos(b)) << a << "->" << b;
    EXPECT_TRUE(isAcyclic(dag));
    EXPECT_FALSE(isAcyclic(make(2, {{0, 1}, {1, 0}})));
    // A self-loop counts as a cycle.
    EXPECT_FALSE(isAcyclic(make(1, {{0, 0}})));
    EXPECT_TRUE(isAcyclic(Digraph(0)));
}

TEST(Graph, ComponentsComeAfterWhatTheyReach) {
    // 0 <-> 1 form a cycle that imports 2; 3 imports 0; 4 is alone.
    Digraph g = make(5, {{1, 0}, {0, 1}, {0, 2}, {3, 0}});
    std::vector<Vs> comps = stronglyConnectedComponents(g);
    // 2 comes first because the cycle of 0 and 1 reaches it, and 3 follows the cycle it points
    // into.
    EXPECT_EQ(comps, (std::vector<Vs>{{2}, {0, 1}, {3}, {4}}));
    EXPECT_TRUE(stronglyConnectedComponents(Digraph(0)).empty());
}

TEST(Graph, KeyedGraphNumbersKeysAscendingAndDropsUnknownImports) {
    // Modules and their imports; "Base" has no node of its own, so the edge to it is dropped.
    KeyedGraph<std::string> kg({{"Main", {"List", "Base"}}, {"List", {"Maybe"}}, {"Maybe", {}}, {"Util", {"List"}}});
    // Sorted keys give List 0, Main 1, Maybe 2 and Util 3; the vertex numbers below rely on this.
    EXPECT_EQ(kg.keysOf({0, 1, 2, 3}), (std::vector<std::string>{"List", "Main", "Maybe", "Util"}));
    EXPECT_EQ(kg.vertexOf("Base"), std::nullopt);
    EXPECT_EQ(kg.graph().neighbours(*kg.vertexOf("Main")), (Vs{0}));
    // Who depends on List: search the reversed graph, neighbours in descending vertex number.
    Digraph rev = kg.graph().reversed().withNeighbourOrder([](Vertex a, Vertex b) { return a > b; });
    // Reversed, List leads to Main and Util; descending order visits Util, number 3, before Main,
    // number 1.
    EXPECT_EQ(kg.keysOf(dfsPreorder(rev, {*kg.vertexOf("List")})), (std::vector<std::string>{"List", "Util", "Main"}));
    EXPECT_EQ(kg.keysOf(dfsPreorder(rev, {*kg.vertexOf("Maybe")})),
              (std::vector<std::string>{"Maybe", "List", "Util", "Main"}));
    std::vector<std::string> flat;
    for (const auto& c : stronglyConnectedComponents(kg.graph()))
        for (Vertex v : c) flat.push_back(kg.keyOf(v));
    EXPECT_EQ(flat, (std::vector<std::string>{"Maybe", "List", "Main", "Util"}));
    EXPECT_THROW(kg.keyOf(4), InternalError);
}

TEST(Graph, LongChainsDoNotRecurse) {
    const int n = 200000;
    Digraph g(n);
    for (int i = 0; i + 1 < n; ++i) g.addEdge(i, i + 1);
    // Closes the chain into a cycle, so all vertices form one component.
    g.addEdge(n - 1, 0);
    EXPECT_EQ(reachable(g, 0).size(), static_cast<std::size_t>(n));
    EXPECT_EQ(stronglyConnectedComponents(g).size(), 1u);
    // On a cyclic graph topSort still returns n vertices, so the size of its result does not show
    // whether the graph is acyclic.
    EXPECT_EQ(topSort(g).size(), static_cast<std::size_t>(n));
}
