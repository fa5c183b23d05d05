#include "Simplify/Occurrence.hpp"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Simplify/Builders.hpp"
#include "Simplify/Remembered.hpp"

namespace kovra::simplify {

namespace {

// Up to this size a neighbour is scanned directly.
constexpr long kSmall = 32;
// Remembered answers before the record is cleared.
constexpr std::size_t kMaxRemembered = 1u << 17;

using Hash = std::uint64_t;

Hash mix(Hash h, Hash v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
}

// The parts termEq compares, patterns included.
void parts(const Term& t, std::vector<const Term*>& out) {
    out.clear();
    switch (t.tag()) {
        case ETag::App:
            out.push_back(&t.fun());
            out.push_back(&t.arg());
            break;
        case ETag::Lam:
            out.push_back(&t.pat());
            out.push_back(&t.body());
            break;
        case ETag::Case:
        case ETag::Let:
            out.push_back(t.isCase() ? &t.scrut() : &t.body());
            for (const auto& [p, r] : t.alts()) {
                out.push_back(&p);
                out.push_back(&r);
            }
            break;
        default: break;
    }
}

Hash leafHash(const Term& t) {
    Hash h = static_cast<Hash>(t.tag()) + 1;
    if (t.isVar()) {
        const TermVar& v = t.var();
        // A local's level moves with the binders above it: only its position is kept.
        if (v.isLocal()) return mix(h, static_cast<Hash>(v.deBruijn_()) + 17);
        return mix(h, std::hash<std::string>()(v.name()));
    }
    if (t.isPrim()) {
        const Constant& c = t.prim();
        if (c.isChar()) return mix(h, c.chr());
        if (c.isNum()) return mix(h, std::hash<std::string>()(c.num().get_str(16)));
        return mix(h, std::hash<std::string>()(c.rat().get_str(16)));
    }
    return h;
}

// The hash of every node below the terms asked for, equal for terms that termEq finds equal at
// some binder depth (locals by position only). Computed after the parts, on an explicit stack.
class Skeletons {
public:
    explicit Skeletons(std::size_t expected) { nodes_.reserve(expected); }

    Hash of(const Term& root) {
        if (auto it = nodes_.find(root.node()); it != nodes_.end()) return it->second.hash;
        std::vector<std::pair<const Term*, bool>> todo{{&root, false}};
        std::vector<const Term*> ps;
        while (!todo.empty()) {
            auto [t, expanded] = todo.back();
            todo.pop_back();
            if (!expanded && nodes_.count(t->node())) continue;
            parts(*t, ps);
            if (!expanded && !ps.empty()) {
                todo.push_back({t, true});
                for (const Term* p : ps) todo.push_back({p, false});
                continue;
            }
            Hash h = leafHash(*t);
            for (const Term* p : ps) h = mix(h, nodes_.at(p->node()).hash);
            nodes_.emplace(t->node(), Node{mix(h, ps.size()), false});
        }
        return nodes_.at(root.node()).hash;
    }

    // The hashes of t and of all its subterms not added before, added to `into`.
    void addAll(const Term& t, std::unordered_set<Hash>& into) {
        of(t);
        std::vector<const Term*> todo{&t};
        std::vector<const Term*> ps;
        while (!todo.empty()) {
            const Term* x = todo.back();
            todo.pop_back();
            Node& n = nodes_.at(x->node());
            if (n.added) continue;
            n.added = true;
            into.insert(n.hash);
            parts(*x, ps);
            todo.insert(todo.end(), ps.begin(), ps.end());
        }
    }

private:
    struct Node {
        Hash hash;
        bool added;
    };
    std::unordered_map<const void*, Node> nodes_;
};

long sizeUpTo(const Term& t, long cap) {
    long n = 0;
    std::vector<const Term*> todo{&t};
    std::vector<const Term*> ps;
    while (!todo.empty() && n <= cap) {
        const Term* x = todo.back();
        todo.pop_back();
        ++n;
        parts(*x, ps);
        todo.insert(todo.end(), ps.begin(), ps.end());
    }
    return n;
}

bool isContextLink(const Term& t) {
    auto b = binApp(t);
    return b && (b->op == tvand() || b->op == tvor() || b->op == tvimp() || b->op == tvguard());
}

// For a neighbour y: whether x may occur in it.
struct Answer {
    NodePin x;
    bool mayOccur;
};

Remembered<Answer>& remembered() {
    thread_local Remembered<Answer> r(kMaxRemembered);
    return r;
}

// The answers for (x, y) and for every link below y on y's chain: link k + 1 is
// op x(k+1) y(k+1) = y(k), and the subterms of y(k) are those of y(k+1), of x(k+1) and the link.
bool analyse(const Term& x, const Term& y) {
    auto& memo = remembered();
    std::vector<const Term*> links{&y};
    while (isContextLink(*links.back())) links.push_back(&links.back()->arg());
    // A link is four nodes and its left operand.
    Skeletons sk(8 * links.size() + 64);
    std::unordered_set<Hash> inside;
    inside.reserve(8 * links.size() + 64);
    sk.addAll(*links.back(), inside);
    for (std::size_t k = links.size() - 1; k-- > 0;) {
        const Term& link = *links[k];
        const Term& lx = link.fun().arg();
        const Term& ly = link.arg();
        const Answer* known = memo.find(ly);
        if (!known || !pins(known->x, lx)) memo.put(ly, Answer{lx.ptr(), inside.count(sk.of(lx)) != 0});
        sk.addAll(link, inside);
    }
    bool may = inside.count(sk.of(x)) != 0;
    memo.put(y, Answer{x.ptr(), may});
    return may;
}

}  // namespace

bool cannotOccur(const Term& x, const Term& y) {
    long sy = sizeUpTo(y, kSmall);
    // A term without wildcards equals only terms of its own size.
    if (sy <= kSmall) return sizeUpTo(x, sy) > sy;
    if (sizeUpTo(x, kSmall) > kSmall) return false;
    const Answer* known = remembered().find(y);
    if (known && pins(known->x, x)) return !known->mayOccur;
    return !analyse(x, y);
}

}  // namespace kovra::simplify
