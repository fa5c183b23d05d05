#include "Haskell/NodePool.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "Lib/Prelude.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KOVRA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KOVRA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KOVRA_POISON(p, n) ((void)(p), (void)(n))
#define KOVRA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kovra::haskell {

namespace {

constexpr std::size_t blockBytes = std::size_t{1} << 16;
constexpr std::size_t alignment = alignof(std::max_align_t);

// A block's count while its pool still cuts objects from it: `hold` less the objects given back,
// which cannot reach zero. When the pool lets go it subtracts hold less the objects it made, and
// the count becomes the number of live objects.
constexpr long long hold = 1LL << 40;

std::size_t roundUp(std::size_t n) { return (n + alignment - 1) / alignment * alignment; }

}  // namespace

struct NodePool::Block {
    std::atomic<long long> live{hold};
};

namespace {
std::atomic<std::size_t> blocks{0};

void freeBlock(void* b) noexcept {
    KOVRA_UNPOISON(b, blockBytes);
    std::free(b);
    blocks.fetch_sub(1, std::memory_order_relaxed);
}
}  // namespace

std::size_t NodePool::blocksInUse() noexcept { return blocks.load(std::memory_order_relaxed); }

NodePool::~NodePool() { seal(); }

void* NodePool::allocate(std::size_t bytes) {
    bytes = roundUp(bytes);
    if (bytes > maxObjectBytes) internalError("NodePool: object too large");
    if (static_cast<std::size_t>(end_ - next_) < bytes + alignment) {
        seal();
        void* m = std::malloc(blockBytes);
        if (!m) throw std::bad_alloc();
        blocks.fetch_add(1, std::memory_order_relaxed);
        block_ = new (m) Block();
        next_ = static_cast<char*>(m) + roundUp(sizeof(Block));
        end_ = static_cast<char*>(m) + blockBytes;
    }
    // Each object is preceded by its block's address.
    *reinterpret_cast<Block**>(next_) = block_;
    void* p = next_ + alignment;
    next_ += bytes + alignment;
    ++made_;
    return p;
}

void NodePool::seal() noexcept {
    if (!block_) return;
    const long long drop = hold - static_cast<long long>(made_);
    if (block_->live.fetch_sub(drop, std::memory_order_acq_rel) == drop) freeBlock(block_);
    block_ = nullptr;
    next_ = end_ = nullptr;
    made_ = 0;
}

void NodePool::release(void* p, std::size_t bytes) noexcept {
    auto* b = *reinterpret_cast<Block**>(static_cast<char*>(p) - alignment);
    KOVRA_POISON(p, bytes);
    if (b->live.fetch_sub(1, std::memory_order_acq_rel) == 1) freeBlock(b);
}

}  // namespace kovra::haskell
