// The one walk over two structures side by side (equality, identity, matching, unification):
// a stack of pending pairs and a step that decides one pair at a time, without recursion.
#pragma once

#include <utility>

#include "Lib/SmallStack.hpp"

namespace kovra {

// Walks from `first` until no pair is pending. `step(pair, pending)` decides one pair: false is a
// mismatch, which ends the walk with false; true accepts the pair, after the step has pushed onto
// `pending` the pairs of children that remain to be decided (none: the pair is settled). The pair
// pushed last is decided next, so a step pushes its children last first. The step and what it
// calls are inlined into the loop (flatten): the walks are hot, and a call per pair costs.
template <class Pair, std::size_t N = 16, class Step>
[[gnu::flatten]] inline bool walkPairs(Pair first, Step&& step) {
    SmallStack<Pair, N> pending{std::move(first)};
    while (!pending.empty()) {
        Pair p = std::move(pending.back());
        pending.pop_back();
        if (!step(p, pending)) return false;
    }
    return true;
}

}  // namespace kovra
