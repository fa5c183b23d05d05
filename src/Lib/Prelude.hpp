// Results of fallible operations, tree addressing, list, association-list and name utilities,
// and the UTF-8 text helpers shared by every layer.
#pragma once

#include <array>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kovra {

// ---------------------------------------------------------------------------------------------
// Internal impossibilities: one exception type carrying the message that names the function.

class InternalError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void internalError(const std::string& message);

// ---------------------------------------------------------------------------------------------
// Error<T>: Fail with a message text, or Ok with a value. A result that nobody looks at is a
// failure that goes unreported: the compiler warns about it.

struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

struct Failure {
    std::string message;
};

inline Failure Fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Error {
public:
    using value_type = T;

    Error(Failure f) : v_(std::in_place_index<0>, std::move(f)) {}
    Error(const T& x) : v_(std::in_place_index<1>, x) {}
    Error(T&& x) : v_(std::in_place_index<1>, std::move(x)) {}

    bool isFail() const { return v_.index() == 0; }
    bool isOk() const { return v_.index() == 1; }
    explicit operator bool() const { return isOk(); }

    const std::string& message() const {
        if (isOk()) internalError("Error: message of an Ok value");
        return std::get<0>(v_).message;
    }

    // theOk: the value of an Ok; an internal error on a Fail.
    const T& value() const& {
        if (isFail()) internalError("theOk: unexpected expression");
        return std::get<1>(v_);
    }
    T&& value() && {
        if (isFail()) internalError("theOk: unexpected expression");
        return std::get<1>(std::move(v_));
    }

    // Sequencing: on Ok x the step k(x) (itself an Error); a Fail passes without running it.
    template <class F>
    auto and_then(F&& k) const& -> decltype(k(std::declval<const T&>())) {
        if (isFail()) return Fail(message());
        return k(std::get<1>(v_));
    }
    template <class F>
    auto map(F&& f) const& -> Error<std::decay_t<decltype(f(std::declval<const T&>()))>> {
        if (isFail()) return Fail(message());
        return f(std::get<1>(v_));
    }

    friend bool operator==(const Error& a, const Error& b) {
        if (a.isFail() != b.isFail()) return false;
        return a.isFail() ? a.message() == b.message() : std::get<1>(a.v_) == std::get<1>(b.v_);
    }

private:
    std::variant<Failure, T> v_;
};

template <class T>
Error<std::decay_t<T>> Ok(T&& x) {
    return Error<std::decay_t<T>>(std::forward<T>(x));
}
inline Error<Unit> Ok() { return Error<Unit>(Unit{}); }

template <class T>
bool isError(const Error<T>& e) { return e.isFail(); }

template <class T>
const T& theOk(const Error<T>& e) { return e.value(); }

template <class OnFail, class OnOk, class T>
auto fromError(OnFail&& onFail, OnOk&& onOk, const Error<T>& e) {
    return e.isFail() ? onFail(e.message()) : onOk(e.value());
}

// Early return inside a function that itself returns an Error:
//   KTRY(auto x, step());   declares x from the Ok value, or returns the failure.
//   KTRY_(step());          checks a step whose value is not needed.
#define KOVRA_CAT2(a, b) a##b
#define KOVRA_CAT(a, b) KOVRA_CAT2(a, b)
#define KTRY(decl, expr)                                                        \
    auto KOVRA_CAT(kovra_try_, __LINE__) = (expr);                              \
    if (KOVRA_CAT(kovra_try_, __LINE__).isFail())                               \
        return ::kovra::Fail(KOVRA_CAT(kovra_try_, __LINE__).message());        \
    decl = std::move(KOVRA_CAT(kovra_try_, __LINE__)).value()
#define KTRY_(expr)                                                             \
    do {                                                                        \
        auto kovra_try_check = (expr);                                          \
        if (kovra_try_check.isFail()) return ::kovra::Fail(kovra_try_check.message()); \
    } while (0)

// ---------------------------------------------------------------------------------------------
// Lists

extern const std::string endl;  // "\n"

template <class T>
std::vector<T> union_(const std::vector<T>& xs, const std::vector<T>& ys) {
    std::vector<T> r;
    auto add = [&](const T& x) {
        if (std::find(r.begin(), r.end(), x) == r.end()) r.push_back(x);
    };
    for (const auto& x : xs) add(x);
    for (const auto& y : ys) add(y);
    return r;
}
template <class T>
std::vector<T> qunion(const std::vector<T>& xs, const std::vector<T>& ys) { return union_(xs, ys); }

template <class A, class B>
std::pair<std::vector<A>, std::vector<B>> union2(const std::pair<std::vector<A>, std::vector<B>>& x,
                                                 const std::pair<std::vector<A>, std::vector<B>>& y) {
    return {union_(x.first, y.first), union_(x.second, y.second)};
}

template <class T>
std::vector<T> intersect(const std::vector<T>& xs, const std::vector<T>& ys) {
    std::vector<T> r;
    for (const auto& x : xs)
        if (std::find(ys.begin(), ys.end(), x) != ys.end()) r.push_back(x);
    return r;
}

template <class T, class P>
std::pair<std::vector<T>, std::vector<T>> divide(P&& p, const std::vector<T>& xs) {
    std::pair<std::vector<T>, std::vector<T>> r;
    for (const auto& x : xs) (p(x) ? r.first : r.second).push_back(x);
    return r;
}

// (front, back): back is the longest suffix whose elements all satisfy p.
template <class T, class P>
std::pair<std::vector<T>, std::vector<T>> spanr(P&& p, const std::vector<T>& xs) {
    std::size_t k = xs.size();
    while (k > 0 && p(xs[k - 1])) --k;
    return {std::vector<T>(xs.begin(), xs.begin() + k), std::vector<T>(xs.begin() + k, xs.end())};
}

template <class A, class B>
bool samelength(const std::vector<A>& a, const std::vector<B>& b) { return a.size() == b.size(); }

template <class T>
bool isSorted(const std::vector<T>& xs) {
    for (std::size_t i = 1; i < xs.size(); ++i)
        if (!(xs[i - 1] <= xs[i])) return false;
    return true;
}

// The largest of 0 and the elements.
long maximum_(const std::vector<long>& xs);
int maximum_(const std::vector<int>& xs);

// Stable sort by ascending key.
template <class T, class K>
std::vector<T> fqsort(K&& key, std::vector<T> xs) {
    std::stable_sort(xs.begin(), xs.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return xs;
}

template <class A, class B, class F>
auto mapt2l(F&& f, const std::vector<std::pair<A, B>>& xs) {
    std::vector<std::pair<std::decay_t<decltype(f(std::declval<const A&>()))>, B>> r;
    r.reserve(xs.size());
    for (const auto& [a, b] : xs) r.emplace_back(f(a), b);
    return r;
}
template <class A, class B, class F>
auto mapt2r(F&& f, const std::vector<std::pair<A, B>>& xs) {
    std::vector<std::pair<A, std::decay_t<decltype(f(std::declval<const B&>()))>>> r;
    r.reserve(xs.size());
    for (const auto& [a, b] : xs) r.emplace_back(a, f(b));
    return r;
}
template <class A, class F>
auto mapt2(F&& f, const std::vector<std::pair<A, A>>& xs) {
    using R = std::decay_t<decltype(f(std::declval<const A&>()))>;
    std::vector<std::pair<R, R>> r;
    r.reserve(xs.size());
    for (const auto& [a, b] : xs) r.emplace_back(f(a), f(b));
    return r;
}

// Position prefixes.
using IntList = std::vector<int>;
IntList common_prefix(const std::vector<IntList>& xss);  // internal error on an empty list
IntList dropPrefix(const IntList& p, const IntList& ys);
bool isPrefixOf(const IntList& p, const IntList& ys);

// ---------------------------------------------------------------------------------------------
// Association lists: first pair with the key wins; al_extend appends at the end.

template <class K, class V>
using Assoc = std::vector<std::pair<K, V>>;

// The empty association list (the empty substitution, the empty renaming).
template <class K, class V>
Assoc<K, V> noAssoc() { return {}; }

template <class K, class V>
std::optional<V> al_lookup(const K& k, const Assoc<K, V>& al) {
    for (const auto& [key, v] : al)
        if (key == k) return v;
    return std::nullopt;
}
template <class K, class V>
const V* al_find(const K& k, const Assoc<K, V>& al) {
    for (const auto& [key, v] : al)
        if (key == k) return &v;
    return nullptr;
}
template <class K, class V>
Assoc<K, V> al_extend(std::pair<K, V> kv, Assoc<K, V> al) {
    al.push_back(std::move(kv));
    return al;
}
template <class K>
K al_to_map_(const Assoc<K, K>& al, const K& k) {
    const K* v = al_find(k, al);
    return v ? *v : k;
}
template <class K, class V>
std::vector<K> domain(const Assoc<K, V>& al) {
    std::vector<K> r;
    r.reserve(al.size());
    for (const auto& kv : al) r.push_back(kv.first);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Names and paths

std::string new_name(const std::vector<std::string>& used);
std::string filetail(const std::string& path);
bool ux_match(const std::string& pattern, const std::string& text);

// ---------------------------------------------------------------------------------------------
// UTF-8 text: a character is a code point.

std::u32string decodeUtf8(std::string_view s);  // invalid bytes decode as U+FFFD
std::string encodeUtf8(char32_t c);
std::string encodeUtf8(const std::u32string& s);
std::optional<char32_t> firstChar(std::string_view s);

// Haskell literal forms with the theory language's escapes.
std::string showCharLit(char32_t c);          // 'a', '\n', '\SOH', '\1234'
std::string showStringLit(std::string_view s); // "a\"b", with \& where a digit follows a numeric escape

// Ok-free helpers for texts.
std::string join(const std::vector<std::string>& xs, const std::string& sep);

}  // namespace kovra

namespace kovra {

// ---------------------------------------------------------------------------------------------
// Tree addressing over any node type N with a free function `sub_trees(const N&) -> std::vector<N>`.
// All three walk with explicit stacks, so deep trees cannot overflow the call stack.

template <class N, class F>
auto foldtree(F&& f, const N& root) {
    using R = std::decay_t<decltype(f(std::declval<std::vector<decltype(f({}))>>()))>;
    struct Frame {
        N node;
        std::vector<N> kids;
        std::size_t next = 0;
        std::vector<R> results;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{root, sub_trees(root), 0, {}});
    std::optional<R> done;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.kids.size()) {
            N child = top.kids[top.next++];
            auto kids = sub_trees(child);
            stack.push_back(Frame{std::move(child), std::move(kids), 0, {}});
            continue;
        }
        R r = f(std::move(top.results));
        stack.pop_back();
        if (stack.empty()) done = std::move(r);
        else stack.back().results.push_back(std::move(r));
    }
    return *done;
}

template <class N>
long size(const N& root) {
    long n = 0;
    std::vector<N> todo{root};
    while (!todo.empty()) {
        N t = std::move(todo.back());
        todo.pop_back();
        ++n;
        for (auto& c : sub_trees(t)) todo.push_back(std::move(c));
    }
    return n;
}

// The node that a Dewey path selects: 0 or the end of the path is the node reached.
template <class N>
N dewey(const IntList& path, const N& root) {
    N t = root;
    for (int n : path) {
        if (n == 0) break;
        auto kids = sub_trees(t);
        if (n < 0 || static_cast<std::size_t>(n) > kids.size()) internalError("dewey: no such child");
        N c = kids[n - 1];
        t = std::move(c);
    }
    return t;
}

}  // namespace kovra

namespace kovra {

// The reserved identifiers of Haskell 2010, in alphabetical order; a name among them cannot be a
// variable, constructor or module name component. The one table of them: the Haskell lexer reads
// its keywords from it.
inline constexpr std::array<std::string_view, 22> haskellReservedIdTable = {
    "case",   "class",   "data",     "default", "deriving", "do",     "else",   "foreign",
    "if",     "import",  "in",       "infix",   "infixl",   "infixr", "instance", "let",
    "module", "newtype", "of",       "then",    "type",     "where"};
const std::vector<std::string>& haskellReservedIds();
bool isHaskellReservedId(std::string_view name);
// The place of the name in the table, or nothing when it is not reserved.
std::optional<std::size_t> haskellReservedIdIndex(std::string_view name);

}  // namespace kovra
