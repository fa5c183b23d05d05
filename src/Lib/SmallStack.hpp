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
    void push_back(T x) {
        if (n_ < N)
            inline_[n_] = std::move(x);
        else
            more_.push_back(std::move(x));
        ++n_;
    }
    template <class... A>
    void emplace_back(A&&... a) {
        push_back(T(std::forward<A>(a)...));
    }
    T& back() { return n_ > N ? more_.back() : inline_[n_ - 1]; }
    void pop_back() {
        if (n_ > N)
            more_.pop_back();
        else if constexpr (!std::is_trivially_destructible_v<T>)
            inline_[n_ - 1] = T();  // releases what the entry holds
        --n_;
    }
    bool empty() const { return n_ == 0; }

private:
    std::array<T, N> inline_{};
    std::vector<T> more_;
    std::size_t n_ = 0;
};

}  // namespace kovra
