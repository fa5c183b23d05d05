/*
 * Creates theories with empty catalogues and finds the modules that depend on a given one, by a
 * depth-first walk over the reversed import graph.
 */
#include "Rulebase/Catbase.hpp"

#include "Lib/Graph.hpp"

namespace kovra::rulebase {

Theory thy_new_theory(std::pair<ModName, std::string> name, TheoryStatus status) {
    return Theory{std::move(name), thy_empty_cats(), status};
}

std::vector<ModName> depending_theories(const ModName& m, const ImportGraph& g) {
    std::vector<std::pair<ModName, std::vector<ModName>>> nodes;
    int withKey = 0;
    for (const auto& comp : g)
        for (const auto& n : comp) {
            nodes.emplace_back(n.mod, n.imports);
            if (n.mod == m) ++withKey;
        }
    // Below this check exactly one node has m as its key, so the vertex look-up has a single
    // answer.
    if (withKey != 1) internalError("cb_depending_theories: " + showModName(m) + " is not exactly one node of the graph");
    KeyedGraph<ModName> kg(nodes);
    Digraph importers = kg.graph().reversed().withNeighbourOrder([](Vertex a, Vertex b) { return a > b; });
    return kg.keysOf(dfsPreorder(importers, {*kg.vertexOf(m)}));
}

}  // namespace kovra::rulebase
