// A vector whose copies share one buffer: copying costs a pointer, whatever the size. A change
// through one copy first gives that copy a buffer of its own when another copy still shares it
// (copy on write), so every copy behaves as a value and a buffer never changes while shared.
//
// Reads go through the const operations (or the conversion to const std::vector&) and never
// copy. The non-const ones — also begin(), end() and operator[] on a non-const object — may
// copy the buffer first, as a change is expected; read a non-const object through std::as_const.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace kovra {

template <class T>
class SharedVector {
    using Vec = std::vector<T>;

public:
    using value_type = T;
    using size_type = typename Vec::size_type;
    using difference_type = typename Vec::difference_type;
    using reference = T&;
    using const_reference = const T&;
    using iterator = typename Vec::iterator;
    using const_iterator = typename Vec::const_iterator;
    using reverse_iterator = typename Vec::reverse_iterator;
    using const_reverse_iterator = typename Vec::const_reverse_iterator;

    SharedVector() = default;
    SharedVector(std::initializer_list<T> xs) : SharedVector(Vec(xs)) {}
    SharedVector(Vec v) : buf_(v.empty() ? nullptr : std::make_shared<Vec>(std::move(v))) {}
    template <class It>
    SharedVector(It first, It last) : SharedVector(Vec(first, last)) {}

    // Reading
    const Vec& vec() const { return buf_ ? *buf_ : none(); }
    operator const Vec&() const { return vec(); }
    size_type size() const { return vec().size(); }
    bool empty() const { return vec().empty(); }
    const_iterator begin() const { return vec().begin(); }
    const_iterator end() const { return vec().end(); }
    const_iterator cbegin() const { return vec().begin(); }
    const_iterator cend() const { return vec().end(); }
    const_reverse_iterator rbegin() const { return vec().rbegin(); }
    const_reverse_iterator rend() const { return vec().rend(); }
    const T& operator[](size_type i) const { return vec()[i]; }
    const T& at(size_type i) const { return vec().at(i); }
    const T& front() const { return vec().front(); }
    const T& back() const { return vec().back(); }

    // Changing (the buffer made this copy's own first)
    iterator begin() { return own().begin(); }
    iterator end() { return own().end(); }
    reverse_iterator rbegin() { return own().rbegin(); }
    reverse_iterator rend() { return own().rend(); }
    T& operator[](size_type i) { return own()[i]; }
    T& at(size_type i) { return own().at(i); }
    T& front() { return own().front(); }
    T& back() { return own().back(); }
    void push_back(const T& x) { own().push_back(x); }
    void push_back(T&& x) { own().push_back(std::move(x)); }
    template <class... A>
    T& emplace_back(A&&... a) {
        return own().emplace_back(std::forward<A>(a)...);
    }
    void pop_back() { own().pop_back(); }
    void reserve(size_type n) { own().reserve(n); }
    void clear() { buf_.reset(); }
    iterator insert(const_iterator pos, const T& x) {
        auto i = index(pos);
        return own().insert(own().begin() + i, x);
    }
    iterator insert(const_iterator pos, T&& x) {
        auto i = index(pos);
        return own().insert(own().begin() + i, std::move(x));
    }
    template <class It>
    iterator insert(const_iterator pos, It first, It last) {
        auto i = index(pos);
        return own().insert(own().begin() + i, first, last);
    }
    iterator erase(const_iterator pos) {
        auto i = index(pos);
        return own().erase(own().begin() + i);
    }
    iterator erase(const_iterator first, const_iterator last) {
        auto i = index(first), j = index(last);
        return own().erase(own().begin() + i, own().begin() + j);
    }

    friend bool operator==(const SharedVector& a, const SharedVector& b) {
        return a.buf_ == b.buf_ || a.vec() == b.vec();
    }

private:
    static const Vec& none() {
        static const Vec e;
        return e;
    }
    // The position of an iterator into this copy's buffer (taken before the buffer is copied).
    difference_type index(const_iterator it) const { return it - vec().begin(); }
    Vec& own() {
        if (!buf_)
            buf_ = std::make_shared<Vec>();
        else if (buf_.use_count() > 1)
            buf_ = std::make_shared<Vec>(*buf_);
        else
            std::atomic_thread_fence(std::memory_order_acquire);  // after the last other copy's reads
        return *buf_;
    }

    std::shared_ptr<Vec> buf_;
};

}  // namespace kovra
