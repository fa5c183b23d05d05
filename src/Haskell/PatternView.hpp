// Patterns as the match compiler sees them: a position in a pattern tree and its view (wildcard,
// variable, as, lazy, constructor with argument positions, literal, string). Views make no new
// pattern trees, so long list patterns cost nothing to split.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Haskell/ConTable.hpp"

namespace kovra::haskell::desugar {

// An operator chain pattern in postfix order, as a tree of node indices.
struct ChainTree {
    struct Node {
        enum Kind { Operand, Operator, Negate } kind = Operand;
        const Pat* operand = nullptr;
        const QName* op = nullptr;
        int left = -1, right = -1;
    };
    std::vector<Node> nodes;
    int root = -1;
};

// One pattern position: a pattern node, a list pattern from an element index on, or a node of an
// operator chain.
struct PItem {
    const Pat* pat = nullptr;
    std::size_t index = 0;
    const ChainTree* chain = nullptr;
};

struct PView {
    enum Kind { Wild, Var, As, Lazy, Con, Lit, Str } kind = Wild;
    std::string name;              // Var, As
    const Pat* binder = nullptr;   // Var, As: the binding pattern node (for its type)
    PItem inner;                   // As, Lazy
    OrigName con;                  // Con
    std::vector<PItem> args;       // Con
    const Literal* lit = nullptr;  // Lit: the literal as written
    bool negative = false;         // Lit: negated by a prefix minus of a pattern chain
    std::string str;               // Str
};

const Pat& wildcardPat();
PItem wildcardItem();

CoreLit literalOf(const Literal& l);
CoreLit negated(const CoreLit& l);
bool numericLit(const CoreLit& l);
CoreLit viewLit(const PView& v);  // the Core literal of a literal pattern view

class PatternViews {
public:
    explicit PatternViews(ConTable& cons) : cons_(cons) {}

    PItem item(const Pat* p);
    PView view(const PItem& it);

    // The variables a pattern binds, in source order, with their binding nodes.
    std::vector<std::pair<std::string, const Pat*>> patVars(const PItem& root);

    // Whether a pattern can fail to match (a constructor of a type with several constructors, a
    // literal or a string somewhere outside an irrefutable pattern).
    bool refutable(const PItem& root);

private:
    ConTable& cons_;
    std::unordered_map<const Pat*, std::unique_ptr<ChainTree>> chains_;

    const ChainTree* chainOf(const Pat& p);
};

}  // namespace kovra::haskell::desugar
