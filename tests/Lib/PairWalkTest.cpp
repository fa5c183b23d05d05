// The pairwise walk: pairs are decided in the order they are pushed (last first), past the
// stack's inline entries, and the first mismatch ends the walk.
#include "Lib/PairWalk.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace kovra {
namespace {

using Pair = std::pair<int, int>;

// The root pair (0, 0) has children (1, 1) .. (n, n), pushed last first; the walk records every
// pair it decides and rejects the pair `bad`, if any.
std::pair<bool, std::vector<int>> walkWide(int n, int bad) {
    std::vector<int> seen;
    bool ok = walkPairs(Pair{0, 0}, [&](const Pair& p, auto& pending) {
        seen.push_back(p.first);
        if (p.first == bad) return false;
        if (p.first == 0)
            for (int k = n; k >= 1; --k) pending.push_back(Pair{k, k});
        return true;
    });
    return {ok, seen};
}

TEST(PairWalk, DecidesPairsInOrderAndStopsAtAMismatch) {
    std::vector<int> all;
    for (int k = 0; k <= 40; ++k) all.push_back(k);
    // 40 pending pairs: more than the stack holds in place
    EXPECT_EQ(walkWide(40, -1), std::make_pair(true, all));
    auto [ok, seen] = walkWide(40, 25);
    EXPECT_FALSE(ok);
    EXPECT_EQ(seen, std::vector<int>(all.begin(), all.begin() + 26));
    EXPECT_EQ(walkWide(0, 0), std::make_pair(false, std::vector<int>{0}));
}

TEST(SmallStack, ReleasesWhatItPops) {
    auto x = std::make_shared<int>(1);
    SmallStack<std::shared_ptr<int>, 2> s;
    for (int i = 0; i < 5; ++i) s.push_back(x);
    EXPECT_EQ(x.use_count(), 6);
    while (!s.empty()) s.pop_back();
    EXPECT_EQ(x.use_count(), 1);
}

}  // namespace
}  // namespace kovra
