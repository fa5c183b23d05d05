/*
 * Rebuilds types from the leaves up so that equal structures end in one node. Each node is reduced
 * to a key made of its own data and the addresses of its already shared parts, which makes
 * comparing two keys a shallow test. One table maps keys to kept nodes and another maps visited
 * nodes to their results; both persist between calls, so later types reuse earlier nodes.
 */
#include "Haskell/TypeSharing.hpp"

namespace kovra::haskell {

std::size_t TypeSharing::KeyHash::operator()(const Key& k) const {
    // The rigid flag is left out of the hash but still compared by key equality, so it can only
    // cause a collision, not a wrong match.
    std::size_t h = std::hash<std::int64_t>()(k.var) ^ (static_cast<std::size_t>(k.tag) << 1) ^
                    (static_cast<std::size_t>(k.gen) << 4) ^ std::hash<std::string>()(k.name);
    for (const void* p : k.parts) h = h * 1000003u ^ std::hash<const void*>()(p);
    return h;
}

// Bottom up with an explicit stack: a type's spine may be as long as its input (a tuple of many
// components).
Ty TypeSharing::share(const Ty& root) {
    if (!root) return root;
    std::vector<std::pair<const Ty*, bool>> stack{{&root, false}};
    // Valid only for parts already finished: at throws if the part has no entry yet.
    auto sharedTy = [&](const Ty& t) -> Ty { return t ? done_.at(t.get()).second : nullptr; };
    auto shared = [&](const Ty& t) -> const void* { return sharedTy(t).get(); };
    while (!stack.empty()) {
        auto [t, partsDone] = stack.back();
        stack.pop_back();
        const TypeNode* n = t->get();
        // A node reachable by two paths can be stacked twice before it is finished.
        if (done_.count(n)) continue;
        if (!partsDone) {
            // Put back beneath its parts, the node returns once they are all done.
            stack.emplace_back(t, true);
            for (const Ty* part : {&n->fun, &n->arg, &n->expansion})
                if (*part && !done_.count(part->get())) stack.emplace_back(part, false);
            for (const Ty& a : n->synArgs)
                if (a && !done_.count(a.get())) stack.emplace_back(&a, false);
            continue;
        }
        Key key{static_cast<int>(n->tag), n->var.id, n->var.name, n->var.rigid, n->gen,
                {n->con.get(), shared(n->fun), shared(n->arg), shared(n->expansion)}};
        for (const Ty& a : n->synArgs) key.parts.push_back(shared(a));
        // Slot 0 is the constructor, so synonym arguments start at slot 4.
        bool partsShared = key.parts[1] == n->fun.get() && key.parts[2] == n->arg.get() &&
                           key.parts[3] == n->expansion.get();
        for (std::size_t i = 0; i < n->synArgs.size(); ++i)
            partsShared = partsShared && key.parts[4 + i] == n->synArgs[i].get();
        auto it = nodes_.find(key);
        if (it == nodes_.end()) {
            Ty node = *t;
            // A node whose parts are already the kept ones can itself be kept. Otherwise a copy is
            // built, leaving the input unchanged.
            if (!partsShared) {
                auto c = std::make_shared<TypeNode>();
                c->tag = n->tag;
                c->var = n->var;
                c->con = n->con;
                c->fun = sharedTy(n->fun);
                c->arg = sharedTy(n->arg);
                c->gen = n->gen;
                for (const Ty& a : n->synArgs) c->synArgs.push_back(sharedTy(a));
                c->expansion = sharedTy(n->expansion);
                node = c;
            }
            it = nodes_.emplace(std::move(key), node).first;
        }
        done_.emplace(n, std::make_pair(*t, it->second));
    }
    return done_.at(root.get()).second;
}

Pred TypeSharing::share(const Pred& p) { return Pred{p.clsModule, p.cls, share(p.type)}; }

Scheme TypeSharing::share(const Scheme& s) {
    // Names and predicates keep their order, so Gen indices still refer to the same names.
    Scheme r{s.names, {}, share(s.type)};
    for (const Pred& p : s.context) r.context.push_back(share(p));
    return r;
}

}  // namespace kovra::haskell
