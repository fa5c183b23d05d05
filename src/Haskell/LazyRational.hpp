#pragma once
// A rational number that takes no memory until it is set: literals carry one for fractions, and
// most literals are integers, characters or strings.
#include <memory>

#include <gmpxx.h>

namespace kovra::haskell {

class LazyRational {
public:
    LazyRational() = default;
    LazyRational(const LazyRational& o) : v_(o.v_ ? std::make_unique<mpq_class>(*o.v_) : nullptr) {}
    LazyRational(LazyRational&&) noexcept = default;
    LazyRational& operator=(const LazyRational& o) {
        if (this != &o) v_ = o.v_ ? std::make_unique<mpq_class>(*o.v_) : nullptr;
        return *this;
    }
    LazyRational& operator=(LazyRational&&) noexcept = default;
    LazyRational& operator=(const mpq_class& q) {
        v_ = std::make_unique<mpq_class>(q);
        return *this;
    }

    // The value; zero while unset.
    const mpq_class& value() const {
        static const mpq_class zero;
        return v_ ? *v_ : zero;
    }
    void negate() {
        if (v_) *v_ = -*v_;
    }
    void canonicalize() {
        if (v_) v_->canonicalize();
    }

private:
    std::unique_ptr<mpq_class> v_;
};

}  // namespace kovra::haskell
