// Computation kinds built on Error: state computations (a function from a state to a failure or a
// value with the new state) and the operations the core of the command layer uses on them.
// Input/output inside a step is ordinary C++ side effect, so one kind serves both the pure state
// computations and those over fallible actions: effects already performed stay performed when a
// later step fails.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "Lib/Prelude.hpp"

namespace kovra {

// A state computation over state S yielding A.
template <class S, class A>
using STE = std::function<Error<std::pair<A, S>>(S)>;

// Runs a computation on an initial state: Fail m, or Ok (value, final state).
template <class S, class A>
Error<std::pair<A, S>> runSTE(const STE<S, A>& c, S s) {
    return c(std::move(s));
}

// The computation that yields x and leaves the state unchanged.
template <class S, class A>
STE<S, A> unitSTE(A x) {
    return [x = std::move(x)](S s) -> Error<std::pair<A, S>> { return std::pair<A, S>(x, std::move(s)); };
}

// Sequencing: c on the incoming state, then k(value) on the new state; a failure ends the whole.
template <class S, class A, class K>
auto bindSTE(STE<S, A> c, K k) -> decltype(k(std::declval<const A&>())) {
    using Next = decltype(k(std::declval<const A&>()));
    return Next([c = std::move(c), k = std::move(k)](S s) {
        auto r = c(std::move(s));
        using R = decltype(k(std::declval<const A&>())(std::declval<S>()));
        if (r.isFail()) return R(Fail(r.message()));
        auto [a, s1] = std::move(r).value();
        return k(a)(std::move(s1));
    });
}

// c, then d; c's value is dropped.
template <class S, class A, class B>
STE<S, B> seqSTE(STE<S, A> c, STE<S, B> d) {
    return bindSTE(std::move(c), [d = std::move(d)](const A&) { return d; });
}

// A function applied to the value; a failure passes unchanged.
template <class S, class A, class F>
auto mapSTE(STE<S, A> c, F f) {
    using B = std::decay_t<decltype(f(std::declval<const A&>()))>;
    return STE<S, B>([c = std::move(c), f = std::move(f)](S s) -> Error<std::pair<B, S>> {
        KTRY(auto r, c(std::move(s)));
        return std::pair<B, S>(f(r.first), std::move(r.second));
    });
}

// Yields the current state; never fails.
template <class S>
STE<S, S> readState() {
    return [](S s) -> Error<std::pair<S, S>> { return std::pair<S, S>(s, s); };
}

// Replaces the state s by f(s) and yields the OLD state s; never fails.
template <class S, class F>
STE<S, S> updateState(F f) {
    return [f = std::move(f)](S s) -> Error<std::pair<S, S>> {
        S next = f(s);
        return std::pair<S, S>(std::move(s), std::move(next));
    };
}

// Fails with the message; the state is not consulted and no state is produced.
template <class S, class A>
STE<S, A> raise(std::string message) {
    return [m = std::move(message)](S) -> Error<std::pair<A, S>> { return Fail(m); };
}
// raise in the plain fallible kind.
template <class A>
Error<A> raise(std::string message) {
    return Fail(std::move(message));
}

// Yields f(s)'s value and leaves the state unchanged; fails with f's message.
template <class S, class F>
auto lookupSTEIO(F f) {
    using A = typename std::decay_t<decltype(f(std::declval<const S&>()))>::value_type;
    return STE<S, A>([f = std::move(f)](S s) -> Error<std::pair<A, S>> {
        KTRY(A a, f(s));
        return std::pair<A, S>(std::move(a), std::move(s));
    });
}

// Runs f (which may perform input/output) on the state; on Ok s' the state becomes s'.
template <class S, class F>
STE<S, Unit> updateSTEIO(F f) {
    return [f = std::move(f)](S s) -> Error<std::pair<Unit, S>> {
        KTRY(S next, f(s));
        return std::pair<Unit, S>(Unit{}, std::move(next));
    };
}

// c1 on the incoming state; if it fails, its message is dropped and c2 runs on the same state.
template <class S, class A>
STE<S, A> handleSTEIO(STE<S, A> c1, STE<S, A> c2) {
    return [c1 = std::move(c1), c2 = std::move(c2)](S s) -> Error<std::pair<A, S>> {
        auto r = c1(s);
        if (r.isOk()) return r;
        return c2(std::move(s));
    };
}

// c1 on the incoming state; on failure m the clean-up c2 runs on that same state for its effects
// only, and the result is Fail m, or Fail (m + "\n" + m2) when c2 fails with m2 as well.
template <class S, class A, class B>
STE<S, A> onFailSER(STE<S, A> c1, STE<S, B> c2) {
    return [c1 = std::move(c1), c2 = std::move(c2)](S s) -> Error<std::pair<A, S>> {
        auto r = c1(s);
        if (r.isOk()) return r;
        auto cleanup = c2(std::move(s));
        if (cleanup.isOk()) return Fail(r.message());
        return Fail(r.message() + endl + cleanup.message());
    };
}

// The fallible function x -> Ok f(x).
template <class F>
auto safe(F f) {
    return [f = std::move(f)](const auto& x) { return Ok(f(x)); };
}

}  // namespace kovra
