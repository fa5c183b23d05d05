// Answers of a pure function of a term, remembered per node, for a rule whose test would scan a
// long chain again at every link of it. An entry holds a weak handle on its node: the node may
// go (and its children with it), but its memory block stays until the entry does, so that no
// new node can take its address while the answer is remembered. The record is emptied when it
// grows past its bound. Each user keeps one record per thread.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>

#include "Term/Term.hpp"

namespace kovra::simplify {

// A weak handle that keeps a node's address from being taken by another node.
using NodePin = std::weak_ptr<const Term::Node>;
// Whether t is the node the pin was made from.
inline bool pins(const NodePin& p, const Term& t) { return !p.owner_before(t.ptr()) && !t.ptr().owner_before(p); }

template <class A>
class Remembered {
public:
    explicit Remembered(std::size_t bound) : bound_(bound) {}

    const A* find(const Term& t) const {
        auto it = m_.find(t.node());
        return it == m_.end() ? nullptr : &it->second.second;
    }
    void put(const Term& t, A a) {
        if (m_.size() >= bound_ && !m_.count(t.node())) m_.clear();
        m_.insert_or_assign(t.node(), std::pair<NodePin, A>(t.ptr(), std::move(a)));
    }

private:
    std::size_t bound_;
    std::unordered_map<const void*, std::pair<NodePin, A>> m_;
};

}  // namespace kovra::simplify
