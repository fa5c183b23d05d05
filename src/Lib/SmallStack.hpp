// A stack whose first N entries live in place: the work stacks of walks over small structures
// (most types and most compared terms are small) then allocate nothing.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovra {

template <class T, std::size_t N = 16>
class SmallStack {
public:
    explicit SmallStack(T first) { push_back(std::move(first)); }
    SmallStack() = default;
    SmallStack(const SmallStack&) = delete;  // data_ points into the object itself
    SmallStack& operator=(const SmallStack&) = delete;

    void push_back(T x) {
        if (n_ == cap_) grow();
        data_[n_++] = std::move(x);
    }
    template <class... A>
    void emplace_back(A&&... a) {
        push_back(T(std::forward<A>(a)...));
    }
    T& back() { return data_[n_ - 1]; }
    void pop_back() {
        --n_;
        if constexpr (!std::is_trivially_destructible_v<T>) data_[n_] = T();  // releases what it holds
    }
    bool empty() const { return n_ == 0; }

private:
    // Moves the entries to a buffer twice as large on the heap.
    void grow() {
        std::vector<T> bigger(2 * cap_);
        for (std::size_t i = 0; i < n_; ++i) bigger[i] = std::move(data_[i]);
        more_ = std::move(bigger);
        data_ = more_.data();
        cap_ = more_.size();
    }
    std::array<T, N> inline_;
    std::vector<T> more_;
    T* data_ = inline_.data();
    std::size_t n_ = 0;
    std::size_t cap_ = N;
};

}  // namespace kovra
