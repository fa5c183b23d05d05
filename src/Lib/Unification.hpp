// What a term type must offer to be unified generically, with the default algorithms.
//
// An implementation is a traits struct U naming its types and static operations:
//   using Term, Var, Subst;
//   static std::vector<Var> vars_in(const Term&);                       -- HasVariable
//   static Subst nullSubst();                                            -- Substitution
//   static Term apply(const Subst&, const Term&);                        --   apply'
//   static Subst bind(const Var&, const Term&);                          --   ->-
//   static std::vector<Subst> unify(const Term&, const Term&);           -- Unification
// and optionally compose (-*-), occurs_in and unifylist; the free functions below use the
// implementation's own operation when it has one and the default otherwise.
#pragma once

#include <algorithm>
#include <concepts>
#include <functional>
#include <vector>

namespace kovra {

template <class U>
concept HasVariable = std::equality_comparable<typename U::Var> && requires(const typename U::Term& t) {
    { U::vars_in(t) } -> std::convertible_to<std::vector<typename U::Var>>;
};

template <class U>
concept Substitution = std::equality_comparable<typename U::Var> &&
    requires(const typename U::Subst& s, const typename U::Term& t, const typename U::Var& v) {
        { U::nullSubst() } -> std::convertible_to<typename U::Subst>;
        { U::apply(s, t) } -> std::convertible_to<typename U::Term>;
        { U::bind(v, t) } -> std::convertible_to<typename U::Subst>;
    };

template <class U>
concept Unification = HasVariable<U> && Substitution<U> && requires(const typename U::Term& t) {
    { U::unify(t, t) } -> std::convertible_to<std::vector<typename U::Subst>>;
};

// Substitutions as functions from variables to terms (the representation the defaults assume).
template <class T, class V>
using FunSubst = std::function<T(const V&)>;

// -*-: s2 first, then s1: v maps to apply'(s1, s2(v)).
template <Substitution U>
typename U::Subst compose(const typename U::Subst& s1, const typename U::Subst& s2) {
    if constexpr (requires { U::compose(s1, s2); }) {
        return U::compose(s1, s2);
    } else {
        using T = typename U::Term;
        using V = typename U::Var;
        return typename U::Subst([s1, s2](const V& v) -> T { return U::apply(s1, s2(v)); });
    }
}

// Whether v is among the variables that vars_in reports for t.
template <HasVariable U>
bool occurs_in(const typename U::Var& v, const typename U::Term& t) {
    if constexpr (requires { U::occurs_in(v, t); }) {
        return U::occurs_in(v, t);
    } else {
        auto vs = U::vars_in(t);
        return std::find(vs.begin(), vs.end(), v) != vs.end();
    }
}

// Unifiers of two term lists taken pairwise. For heads x, y and every unifier u of unify(x, y) in
// order, the rests (with u applied) are unified, and each of their unifiers w yields w -*- u; the
// unifiers of the first pair vary slowest. Lists of different length have none; two empty lists
// have the identity. Worked with an explicit list of partial solutions rather than recursion.
template <Unification U>
std::vector<typename U::Subst> unifylist(const std::vector<typename U::Term>& xs,
                                         const std::vector<typename U::Term>& ys) {
    using S = typename U::Subst;
    using T = typename U::Term;
    if constexpr (requires { U::unifylist(xs, ys); }) {
        return U::unifylist(xs, ys);
    } else {
        if (xs.size() != ys.size()) return {};
        struct Partial {
            std::vector<S> chosen;  // u1, u2, ... for the pairs done so far
            std::vector<T> xs, ys;  // the remaining pairs with the chosen unifiers applied
        };
        std::vector<Partial> partials{Partial{{}, xs, ys}};
        for (std::size_t k = 0; k < xs.size(); ++k) {
            std::vector<Partial> next;
            for (const Partial& p : partials) {
                for (const S& u : U::unify(p.xs[k], p.ys[k])) {
                    Partial q{p.chosen, {}, {}};
                    q.chosen.push_back(u);
                    q.xs = p.xs;
                    q.ys = p.ys;
                    for (std::size_t i = k + 1; i < xs.size(); ++i) {
                        q.xs[i] = U::apply(u, p.xs[i]);
                        q.ys[i] = U::apply(u, p.ys[i]);
                    }
                    next.push_back(std::move(q));
                }
            }
            partials = std::move(next);
        }
        // (((nullSubst -*- un) -*- ...) -*- u2) -*- u1, as the pairwise definition nests them.
        std::vector<S> result;
        result.reserve(partials.size());
        for (const Partial& p : partials) {
            S acc = U::nullSubst();
            for (std::size_t k = p.chosen.size(); k-- > 0;) acc = compose<U>(acc, p.chosen[k]);
            result.push_back(std::move(acc));
        }
        return result;
    }
}

}  // namespace kovra
