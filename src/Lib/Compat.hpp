// Generic sequencing combinators over fallible computations. A computation that has not run yet is
// a callable yielding an Error; a fallible function is a callable from a value to an Error.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Lib/Prelude.hpp"

namespace kovra {

// Does nothing and yields the empty value.
inline Error<Unit> done() { return Ok(); }

// Discards the value of a computation that has run; a failure passes unchanged.
template <class A>
Error<Unit> void_(const Error<A>& c) {
    if (c.isFail()) return Fail(c.message());
    return Ok();
}

// `==>`: if the condition yields true, runs c and discards its value; false runs nothing.
template <class C>
Error<Unit> when_(const Error<bool>& b, C&& c) {
    if (b.isFail()) return Fail(b.message());
    if (!b.value()) return Ok();
    return void_(c());
}

// Runs f(x) for each x from first to last; the results in the same order; the first failure ends it.
template <class T, class F>
auto mapl(F&& f, const std::vector<T>& xs) {
    using R = typename std::decay_t<decltype(f(std::declval<const T&>()))>::value_type;
    using Out = Error<std::vector<R>>;
    std::vector<R> out;
    out.reserve(xs.size());
    for (const auto& x : xs) {
        auto r = f(x);
        if (r.isFail()) return Out(Fail(r.message()));
        out.push_back(std::move(r).value());
    }
    return Out(std::move(out));
}

// Runs the computations from first to last and yields their results in order.
template <class C>
auto binds(const std::vector<C>& cs) {
    return mapl([](const C& c) { return c(); }, cs);
}

// Right fold: for [x1, ..., xn] runs f(xn, z) first and f(x1, ...) last; an empty list yields z.
template <class T, class A, class F>
Error<A> mfoldr(F&& f, A z, const std::vector<T>& xs) {
    A acc = std::move(z);
    for (std::size_t i = xs.size(); i-- > 0;) {
        Error<A> r = f(xs[i], acc);
        if (r.isFail()) return Fail(r.message());
        acc = std::move(r).value();
    }
    return acc;
}

// `@@`: the fallible function that runs g (the right operand) first, then f on g's value.
template <class F, class G>
auto compose(F f, G g) {
    return [f = std::move(f), g = std::move(g)](const auto& x) {
        auto r = g(x);
        using R = decltype(f(std::move(r).value()));
        if (r.isFail()) return R(Fail(r.message()));
        return f(std::move(r).value());
    };
}

template <class A, class B, class C>
const A& fst3(const std::tuple<A, B, C>& t) { return std::get<0>(t); }
template <class A, class B, class C>
const B& snd3(const std::tuple<A, B, C>& t) { return std::get<1>(t); }
template <class A, class B, class C>
const C& thd3(const std::tuple<A, B, C>& t) { return std::get<2>(t); }

}  // namespace kovra
