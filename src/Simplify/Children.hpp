// The children of a node in the order the strategies visit them (the order of sub_trees):
// application function, argument; lambda body; case scrutinee, right sides; let body, right sides.
// Counted and reached without building the list of them.
#pragma once

#include "Term/Term.hpp"

namespace kovra::simplify {

inline int childCount(const Term& e) {
    switch (e.tag()) {
        case ETag::App: return 2;
        case ETag::Lam: return 1;
        case ETag::Case:
        case ETag::Let: return 1 + static_cast<int>(e.alts().size());
        default: return 0;
    }
}

// Child i, from 0, of childCount(e).
inline const Term& childOf(const Term& e, int i) { return *child(e, i + 1); }

}  // namespace kovra::simplify
