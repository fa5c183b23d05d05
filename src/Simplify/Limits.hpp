// The limits of the simplifier's searches in one place: how often a tactic is applied at one node
// (repeatT), how far below the root a recursive strategy may go (its depth: the node that many
// levels down fails hard), how often a whole pass is repeated, and how large a result may grow.
#pragma once

namespace kovra::simplify {

// A repetition limit or depth that sets no bound.
inline constexpr int unbounded = -1;

struct SimplifyLimits {
    // system_simplification and simplify_and_flat: passes of outermost (outermost2).
    int systemPasses = 1000;
    int systemDepth = unbounded;
    // simplify: topDownT over the twelve rules.
    int simplifyNodeLimit = 40;
    int simplifyDepth = unbounded;
    // strategy2: bottomUpT'.
    int strategy2NodeLimit = 30;
    int strategy2Depth = unbounded;
    // The catalogue application: passes of topDownT.
    int catalogPasses = 10;
    int catalogNodeLimit = 40;
    int catalogDepth = 100;
    // simplify_with_unfold: passes of bottomUpT.
    int unfoldPasses = 50;
    int unfoldNodeLimit = 30;
    int unfoldDepth = 50;
    // solve: passes of outermost2.
    int solvePasses = 2000;
    int solveDepth = 50;
    // strategy: the depth handed to tfsT, which never tests it.
    int strategyFoldDepth = 100;
    // solveT: a result of more nodes fails hard; a negative depth still stops at the cap, so that
    // the recursion stays bounded.
    long solveMaxSize = 250;
    int solveRecursionCap = 500;
    // lazy_unfold: repetitions of solveT at its depth.
    int lazyRepeats = 10;
    int lazyDepth = 20;
};

inline constexpr SimplifyLimits simplifyLimits{};

}  // namespace kovra::simplify
