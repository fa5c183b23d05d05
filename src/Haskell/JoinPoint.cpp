#include "Haskell/JoinPoint.hpp"

#include <algorithm>
#include <unordered_map>

namespace kovra::haskell::desugar {

namespace {

constexpr long kRepeatedSize = 8;  // Core nodes that fall-through code may repeat

template <class F>
void eachChild(const CoreNode& n, F f) {
    if (n.fun) f(n.fun);
    if (n.arg) f(n.arg);
    if (n.body) f(n.body);
    for (const auto& pr : n.bind.pairs) f(pr.second);
    for (const CoreAlt& a : n.alts) f(a.rhs);
}

bool smallCore(const CoreExpr& e) {
    long n = 0;
    std::vector<const CoreNode*> stack{e.get()};
    while (!stack.empty()) {
        const CoreNode* x = stack.back();
        stack.pop_back();
        if (++n > kRepeatedSize) return false;
        eachChild(*x, [&](const CoreExpr& c) { stack.push_back(c.get()); });
    }
    return true;
}

// How often the node `target` occurs in the tree of `root` (shared nodes counted at every
// occurrence), up to 2; `counts` keeps the count of every node visited.
using Counts = std::unordered_map<const CoreNode*, int>;
int occurrences(const CoreExpr& root, const CoreNode* target, Counts& counts) {
    std::vector<std::pair<const CoreNode*, bool>> stack{{root.get(), false}};
    while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        if (!expanded) {
            if (counts.count(n)) continue;
            if (n == target) {
                counts[n] = 1;
                continue;
            }
            stack.emplace_back(n, true);
            eachChild(*n, [&](const CoreExpr& c) {
                if (!counts.count(c.get())) stack.emplace_back(c.get(), false);
            });
            continue;
        }
        int k = 0;
        eachChild(*n, [&](const CoreExpr& c) { k += counts.at(c.get()); });
        counts[n] = std::min(k, 2);
    }
    return counts.at(root.get());
}

// `root` with its one occurrence of `target` replaced (counts from `occurrences`).
CoreExpr replaceOnce(const CoreExpr& root, const CoreNode* target, const CoreExpr& with, const Counts& counts) {
    std::vector<std::pair<const CoreNode*, int>> path;  // node, index of the child to follow
    const CoreNode* n = root.get();
    while (n != target) {
        int i = 0, next = -1;
        const CoreNode* child = nullptr;
        eachChild(*n, [&](const CoreExpr& c) {
            if (next < 0 && counts.at(c.get()) > 0) next = i, child = c.get();
            ++i;
        });
        path.emplace_back(n, next);
        n = child;
    }
    CoreExpr r = with;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const CoreNode& o = *it->first;
        auto m = std::make_shared<CoreNode>();
        m->tag = o.tag;
        m->var = o.var;
        m->lit = o.lit;
        m->fun = o.fun;
        m->arg = o.arg;
        m->body = o.body;
        m->bind = o.bind;
        m->type = o.type;
        m->alts = o.alts;
        m->note = o.note;
        int i = 0;
        auto put = [&](CoreExpr& c) {
            if (c && i++ == it->second) c = r;
        };
        put(m->fun);
        put(m->arg);
        put(m->body);
        for (auto& pr : m->bind.pairs) put(pr.second);
        for (CoreAlt& a : m->alts) put(a.rhs);
        r = std::move(m);
    }
    return r;
}

}  // namespace

Join openJoin(Scope& scope, const CoreExpr& d) {
    Join j;
    j.use = j.whole = j.code = d;
    if (!d || smallCore(d)) return j;
    // The join points the code starts with bind fresh names: they move out, next to this one, so
    // that a chain of clauses gives a flat sequence of lets.
    while (j.code->tag == CoreNode::Tag::Let && j.code->bind.pairs.size() == 1 &&
           scope.isJoin(j.code->bind.pairs[0].first.get())) {
        j.outer.push_back(j.code->bind.pairs[0]);
        j.code = j.code->body;
    }
    if (smallCore(j.code)) {
        j.use = j.code;
        return j;
    }
    j.var = scope.joinVar();
    j.use = mkVar(j.var);
    return j;
}

CoreExpr closeJoin(const Join& j, CoreExpr body) {
    if (!j.var && j.outer.empty()) return body;
    Counts counts;
    int uses = occurrences(body, j.use.get(), counts);
    if (uses == 0) return body;
    if (uses == 1) return replaceOnce(body, j.use.get(), j.whole, counts);
    if (j.var) body = mkLet(mkNonRec(j.var, j.code), body);
    for (auto it = j.outer.rbegin(); it != j.outer.rend(); ++it) body = mkLet(mkNonRec(it->first, it->second), body);
    return body;
}

}  // namespace kovra::haskell::desugar
