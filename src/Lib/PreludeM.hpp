// Scoped environments: a stack of nested scopes that the term algorithms keep while they descend
// through binders, and a filter with a fallible predicate.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Lib/Prelude.hpp"

namespace kovra {

// The tag of a freshly opened scope: 0 for counters, a pair of empty lists for pairs of lists.
template <class Tag>
Tag envNeutral() { return Tag{}; }

// A stack of scopes. Depth 0 is the innermost scope, depth 1 the one around it, and so on.
// Each scope holds an association list (first definition of a key wins, additions go at the end)
// and a tag for the caller's per-scope bookkeeping. The environment is a plain value: copying it
// is the snapshot a caller takes before a computation it may want to abandon.
template <class K, class V, class Tag>
class ScopedEnv {
public:
    struct Scope {
        Assoc<K, V> defs;
        Tag tag;
    };

    explicit ScopedEnv(Scope initial) { scopes_.push_back(std::move(initial)); }
    ScopedEnv(Assoc<K, V> defs, Tag tag) : ScopedEnv(Scope{std::move(defs), std::move(tag)}) {}

    // The number of scopes on the stack.
    int depth() const { return static_cast<int>(scopes_.size()); }

    // Opens a scope (innermost from now on) with the tag and, if given, initial definitions.
    void newScope(Tag tag, Assoc<K, V> defs = {}) { scopes_.push_back(Scope{std::move(defs), std::move(tag)}); }

    // Closes the innermost scope.
    void popScope() {
        if (scopes_.empty()) internalError("popScope: no scope");
        scopes_.pop_back();
    }

    // Runs f(*this) inside a new scope with the tag and yields f's result; the scope is closed
    // afterwards whatever f yields, so the stack is the same as before.
    template <class F>
    auto withScope(Tag tag, F&& f) {
        newScope(std::move(tag));
        struct Closer {
            ScopedEnv* env;
            std::size_t n;
            ~Closer() {
                if (env->scopes_.size() >= n) env->scopes_.resize(n - 1);
            }
        } closer{this, scopes_.size()};
        return f(*this);
    }

    // Appends the pair to the definitions of the scope at depth n.
    void add_def(int n, std::pair<K, V> kv) { at(n, "add_def").defs.push_back(std::move(kv)); }

    // The value of the first definition of the key in the scope at depth n; no other scope is consulted.
    std::optional<V> lookup_def(int n, const K& key) const { return al_lookup(key, at(n, "lookup_def").defs); }

    // Searches from the innermost scope outward: (value, depth) of the first scope that defines the key.
    std::optional<std::pair<V, int>> search_def(const K& key) const {
        for (std::size_t i = scopes_.size(); i-- > 0;) {
            if (const V* v = al_find(key, scopes_[i].defs))
                return std::pair<V, int>(*v, static_cast<int>(scopes_.size() - 1 - i));
        }
        return std::nullopt;
    }

    // Replaces the innermost scope's tag t by f(t) and yields t.
    Tag updateEnvState(const std::function<Tag(const Tag&)>& f) {
        Scope& s = at(0, "updateEnvState");
        Tag old = s.tag;
        s.tag = f(old);
        return old;
    }
    void setTag(Tag t) { at(0, "updateEnvState").tag = std::move(t); }
    const Tag& tag() const { return at(0, "updateEnvState").tag; }

    // The scope at depth n (0 = innermost).
    const Scope& scope(int n) const { return at(n, "scope"); }

private:
    Scope& at(int n, const char* who) {
        if (n < 0 || n >= depth()) internalError(std::string(who) + ": no scope at depth " + std::to_string(n));
        return scopes_[scopes_.size() - 1 - n];
    }
    const Scope& at(int n, const char* who) const { return const_cast<ScopedEnv*>(this)->at(n, who); }

    std::vector<Scope> scopes_;  // innermost at the back
};

// The elements for which the fallible predicate yields true, in input order. The predicate runs on
// the last element first and on the first element last (a right fold); the first failure ends it.
template <class T, class P>
Error<std::vector<T>> mfilter(P&& p, const std::vector<T>& xs) {
    std::vector<T> kept;
    for (std::size_t i = xs.size(); i-- > 0;) {
        Error<bool> r = p(xs[i]);
        if (r.isFail()) return Fail(r.message());
        if (r.value()) kept.push_back(xs[i]);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

}  // namespace kovra
