// Answers of a pure function of a term, remembered per node, for a rule whose test would scan a
// long chain again at every link of it. The terms are kept, so that a node address stands for
// the same term as long as its answer is remembered; the record is emptied when it grows past
// its bound. Each user keeps one record per thread.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>

#include "Term/Term.hpp"

namespace kovra::simplify {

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
        m_.insert_or_assign(t.node(), std::pair<Term, A>(t, std::move(a)));
    }

private:
    std::size_t bound_;
    std::unordered_map<const void*, std::pair<Term, A>> m_;
};

}  // namespace kovra::simplify
