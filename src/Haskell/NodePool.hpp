// Memory for the nodes of one parse: syntax-tree nodes are made by the hundred thousand and mostly
// die together, so they are cut from large blocks instead of being allocated one by one.
//
// A block counts its live nodes; it is freed when its last node dies, on whatever thread that
// happens, and no earlier than when its pool has moved on to a new block or been destroyed. The
// nodes are ordinary shared_ptr values (made with allocate_shared) and may outlive the pool.
#pragma once

#include <cstddef>
#include <memory>

namespace kovra::haskell {

class NodePool {
public:
    NodePool() = default;
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // Room for an object of `bytes` bytes (at most maxObjectBytes), aligned for any node.
    void* allocate(std::size_t bytes);
    // Gives back an object's room; frees its block once every object of it is given back.
    static void release(void* p, std::size_t bytes) noexcept;

    static constexpr std::size_t maxObjectBytes = 4096;

    // The blocks of every pool not yet freed.
    static std::size_t blocksInUse() noexcept;

    // An allocator for allocate_shared over the pool.
    template <class T>
    struct Allocator {
        using value_type = T;
        NodePool* pool;
        explicit Allocator(NodePool& p) noexcept : pool(&p) {}
        template <class U>
        Allocator(const Allocator<U>& o) noexcept : pool(o.pool) {}
        T* allocate(std::size_t n) {
            static_assert(alignof(T) <= alignof(std::max_align_t));
            return static_cast<T*>(pool->allocate(n * sizeof(T)));
        }
        void deallocate(T* p, std::size_t n) noexcept { release(p, n * sizeof(T)); }
        template <class U>
        bool operator==(const Allocator<U>& o) const noexcept { return pool == o.pool; }
    };

    // A default-constructed T: its members take their default initialisers, without the zeroing
    // that value-initialisation would do first.
    template <class T>
    std::shared_ptr<T> make() {
        static_assert(sizeof(T) + 64 <= maxObjectBytes);
        return std::allocate_shared_for_overwrite<T>(Allocator<T>(*this));
    }

private:
    struct Block;
    Block* block_ = nullptr;   // the block objects are cut from
    char* next_ = nullptr;     // its first free byte
    char* end_ = nullptr;
    std::size_t made_ = 0;     // objects cut from it

    void seal() noexcept;
};

}  // namespace kovra::haskell
