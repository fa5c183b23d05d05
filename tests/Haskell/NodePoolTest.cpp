/*
 * Checks the lifetime rules between a pool, the objects it hands out as shared pointers, and the
 * memory blocks behind them. Each test reads the static block count first, lets pools and objects
 * die in a chosen order, and expects the count to return to that starting value. The starting
 * value matters because the count belongs to the class rather than to one pool.
 */
#include "Haskell/NodePool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kovra::haskell {
namespace {

struct Item {
    std::string text;  // long enough to own heap memory: its destructor must run
    long value = 0;
};

using Items = std::vector<std::shared_ptr<Item>>;

Items makeItems(NodePool& pool, int n) {
    Items r;
    for (int i = 0; i < n; ++i) {
        auto p = pool.make<Item>();
        // Appending to the literal makes a text too long for the string's inline buffer, so a
        // skipped destructor would leak heap memory.
        p->text = "item number " + std::to_string(i) + " with a text beyond the short-string buffer";
        p->value = i;
        r.push_back(std::move(p));
    }
    return r;
}

TEST(NodePool, ObjectsOutliveThePoolAndBlocksGoWithTheirLastObject) {
    const std::size_t before = NodePool::blocksInUse();
    Items items;
    {
        NodePool pool;
        items = makeItems(pool, 5000);  // many blocks
        // Objects that die while their block is still being cut from leave it in use.
        for (int i = 0; i < 10; ++i) items[items.size() - 1 - i].reset();
        auto more = makeItems(pool, 3);
        EXPECT_EQ(more[2]->value, 2);
    }
    // The pool is already destroyed here, so these blocks are held by the surviving items alone.
    EXPECT_GT(NodePool::blocksInUse(), before + 3);
    // Drop them out of order, checking the survivors as blocks go.
    std::mt19937 rng(7);
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t k = 0; k < order.size(); ++k) {
        items[order[k]].reset();
        if (k % 500 == 0)
            for (std::size_t j = k + 1; j < order.size(); j += 97) {
                const auto& p = items[order[j]];
                ASSERT_EQ(p->value, static_cast<long>(order[j]));
                ASSERT_EQ(p->text.substr(0, 12), "item number ");
            }
    }
    EXPECT_EQ(NodePool::blocksInUse(), before);
}

TEST(NodePool, ObjectsDieOnOtherThreads) {
    const std::size_t before = NodePool::blocksInUse();
    std::vector<Items> shares(4);
    {
        NodePool pool;
        Items all = makeItems(pool, 8000);
        // Dealing items out by index modulo 4 puts neighbours 0, 1, 2 and 3 in different shares,
        // so objects allocated side by side are released by different threads.
        for (std::size_t i = 0; i < all.size(); ++i) shares[i % shares.size()].push_back(std::move(all[i]));
    }
    std::vector<std::thread> threads;
    for (Items& s : shares) threads.emplace_back([&s] { s.clear(); });
    // Joining comes before the count is read, and it also keeps the captured references into
    // `shares` valid while threads run.
    for (auto& t : threads) t.join();
    EXPECT_EQ(NodePool::blocksInUse(), before);
}

TEST(NodePool, APoolWhoseObjectsAllDiedFreesItsBlockWhenItGoes) {
    const std::size_t before = NodePool::blocksInUse();
    {
        NodePool pool;
        // The returned vector is a temporary, so its three items die at the end of this statement;
        // the pool still holds the block.
        makeItems(pool, 3);
        EXPECT_EQ(NodePool::blocksInUse(), before + 1);
    }
    EXPECT_EQ(NodePool::blocksInUse(), before);
}

}  // namespace
}  // namespace kovra::haskell
