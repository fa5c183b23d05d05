// The term language: Expr over a variable type, the literals Constant, children and term positions,
// mapping over variables, and the iterative traversal engines every term operation is built on.
#pragma once

#include <gmpxx.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Lib/Prelude.hpp"
#include "Term/Lexical.hpp"

namespace kovra {

// ---------------------------------------------------------------------------------------------
// Constant

class Constant {
public:
    enum class Kind { Num = 0, Char = 1, Rat = 2 };

    static Constant num(mpz_class n) { return Constant(std::move(n)); }
    static Constant chr(char32_t c) { return Constant(c); }
    static Constant rat(mpq_class q) {
        q.canonicalize();
        return Constant(std::move(q));
    }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNum() const { return kind() == Kind::Num; }
    bool isChar() const { return kind() == Kind::Char; }
    bool isRat() const { return kind() == Kind::Rat; }
    const mpz_class& num() const { return std::get<0>(v_); }
    char32_t chr() const { return std::get<1>(v_); }
    const mpq_class& rat() const { return std::get<2>(v_); }

    friend bool operator==(const Constant& a, const Constant& b);

    // Raw textual form: CNum 5, CNum (-3), CChar 'a', CRat (1 % 2); `asField` parenthesises it.
    std::string raw(bool asField = false) const;

private:
    explicit Constant(mpz_class n) : v_(std::in_place_index<0>, std::move(n)) {}
    explicit Constant(char32_t c) : v_(std::in_place_index<1>, c) {}
    explicit Constant(mpq_class q) : v_(std::in_place_index<2>, std::move(q)) {}
    std::variant<mpz_class, char32_t, mpq_class> v_;
};

inline Constant CNum(mpz_class n) { return Constant::num(std::move(n)); }
inline Constant CNum(long n) { return Constant::num(mpz_class(n)); }
inline Constant CChar(char32_t c) { return Constant::chr(c); }
inline Constant CRat(mpq_class q) { return Constant::rat(std::move(q)); }
inline Constant CRat(long n, long d) { return Constant::rat(mpq_class(n, d)); }

// ---------------------------------------------------------------------------------------------
// Expr

enum class ETag { Var = 0, Prim = 1, App = 2, Lam = 3, Case = 4, Let = 5, Wild = 6, Undef = 7 };

template <class V>
struct ExprNode;

// A term: a cheap handle on a shared immutable node. Never null.
template <class V>
class Expr {
public:
    using Node = ExprNode<V>;
    using Ptr = std::shared_ptr<const Node>;
    using Alt = std::pair<Expr, Expr>;  // (pattern, right side)
    using Alts = std::vector<Alt>;

    explicit Expr(Ptr p) : p_(std::move(p)) {}

    ETag tag() const;
    bool isVar() const { return tag() == ETag::Var; }
    bool isPrim() const { return tag() == ETag::Prim; }
    bool isApp() const { return tag() == ETag::App; }
    bool isLam() const { return tag() == ETag::Lam; }
    bool isCase() const { return tag() == ETag::Case; }
    bool isLet() const { return tag() == ETag::Let; }
    bool isWild() const { return tag() == ETag::Wild; }
    bool isUndef() const { return tag() == ETag::Undef; }

    // Field accessors; applied to the wrong alternative they are internal errors.
    const V& var() const;
    const Constant& prim() const;
    const Expr& fun() const;    // EApp function
    const Expr& arg() const;    // EApp argument
    const Expr& pat() const;    // ELam pattern
    const Expr& body() const;   // ELam body, ELet body
    const Expr& scrut() const;  // ECase scrutinee
    const Alts& alts() const;   // ECase alternatives, ELet bindings

    // Identity of the shared node: operations that change nothing return the same node.
    bool same(const Expr& o) const { return p_ == o.p_; }
    const Node* node() const { return p_.get(); }
    const Ptr& ptr() const { return p_; }

private:
    friend struct ExprNode<V>;  // its destructor takes children out of the nodes it alone owns
    Ptr p_;
};

template <class V>
struct ExprNode {
    struct Var { V v; };
    struct Prim { Constant c; };
    struct App { Expr<V> f, a; };
    struct Lam { Expr<V> p, b; };
    struct Case { Expr<V> s; typename Expr<V>::Alts alts; };
    struct Let { typename Expr<V>::Alts binds; Expr<V> b; };
    struct Wild {};
    struct Undef {};
    std::variant<Var, Prim, App, Lam, Case, Let, Wild, Undef> data;

    template <class T>
    explicit ExprNode(T&& x) : data(std::forward<T>(x)) {}
    ExprNode(const ExprNode&) = delete;
    ExprNode& operator=(const ExprNode&) = delete;
    ~ExprNode();

private:
    void stealChildren(std::vector<std::shared_ptr<const ExprNode>>& out);
};

namespace detail {
// Nodes are created mutable and handed out only as pointers to const; the one change ever made to
// a node is the destructor's, which takes the children out of nodes it alone owns.
template <class V, class T>
std::shared_ptr<const ExprNode<V>> makeNode(T&& x) {
    return std::make_shared<ExprNode<V>>(std::forward<T>(x));
}
}  // namespace detail

// Constructors, fields in the order of the alternatives.
template <class V>
Expr<V> EVar(V v) {
    return Expr<V>(detail::makeNode<V>(typename ExprNode<V>::Var{std::move(v)}));
}
template <class V>
Expr<V> EPrim(Constant c) {
    return Expr<V>(detail::makeNode<V>(typename ExprNode<V>::Prim{std::move(c)}));
}
template <class V>
Expr<V> EApp(Expr<V> f, Expr<V> a) {
    return Expr<V>(detail::makeNode<V>(typename ExprNode<V>::App{std::move(f), std::move(a)}));
}
template <class V>
Expr<V> ELam(Expr<V> p, Expr<V> b) {
    return Expr<V>(detail::makeNode<V>(typename ExprNode<V>::Lam{std::move(p), std::move(b)}));
}
template <class V>
Expr<V> ECase(Expr<V> s, typename Expr<V>::Alts alts) {
    return Expr<V>(
        detail::makeNode<V>(typename ExprNode<V>::Case{std::move(s), std::move(alts)}));
}
template <class V>
Expr<V> ELet(typename Expr<V>::Alts binds, Expr<V> b) {
    return Expr<V>(
        detail::makeNode<V>(typename ExprNode<V>::Let{std::move(binds), std::move(b)}));
}
// EWild and EUndef are shared singletons per variable type.
template <class V>
const Expr<V>& EWild() {
    static const Expr<V> w(detail::makeNode<V>(typename ExprNode<V>::Wild{}));
    return w;
}
template <class V>
const Expr<V>& EUndef() {
    static const Expr<V> u(detail::makeNode<V>(typename ExprNode<V>::Undef{}));
    return u;
}

// ---------------------------------------------------------------------------------------------
// Accessors

template <class V>
ETag Expr<V>::tag() const { return static_cast<ETag>(p_->data.index()); }

namespace detail {
[[noreturn]] void wrongAlternative(const char* what);
}

template <class V>
const V& Expr<V>::var() const {
    if (auto* x = std::get_if<typename Node::Var>(&p_->data)) return x->v;
    detail::wrongAlternative("var");
}
template <class V>
const Constant& Expr<V>::prim() const {
    if (auto* x = std::get_if<typename Node::Prim>(&p_->data)) return x->c;
    detail::wrongAlternative("prim");
}
template <class V>
const Expr<V>& Expr<V>::fun() const {
    if (auto* x = std::get_if<typename Node::App>(&p_->data)) return x->f;
    detail::wrongAlternative("fun");
}
template <class V>
const Expr<V>& Expr<V>::arg() const {
    if (auto* x = std::get_if<typename Node::App>(&p_->data)) return x->a;
    detail::wrongAlternative("arg");
}
template <class V>
const Expr<V>& Expr<V>::pat() const {
    if (auto* x = std::get_if<typename Node::Lam>(&p_->data)) return x->p;
    detail::wrongAlternative("pat");
}
template <class V>
const Expr<V>& Expr<V>::body() const {
    if (auto* x = std::get_if<typename Node::Lam>(&p_->data)) return x->b;
    if (auto* x = std::get_if<typename Node::Let>(&p_->data)) return x->b;
    detail::wrongAlternative("body");
}
template <class V>
const Expr<V>& Expr<V>::scrut() const {
    if (auto* x = std::get_if<typename Node::Case>(&p_->data)) return x->s;
    detail::wrongAlternative("scrut");
}
template <class V>
const typename Expr<V>::Alts& Expr<V>::alts() const {
    if (auto* x = std::get_if<typename Node::Case>(&p_->data)) return x->alts;
    if (auto* x = std::get_if<typename Node::Let>(&p_->data)) return x->binds;
    detail::wrongAlternative("alts");
}

// Destruction takes long chains apart with a loop instead of nested destructor calls.
template <class V>
void ExprNode<V>::stealChildren(std::vector<std::shared_ptr<const ExprNode>>& out) {
    auto take = [&](Expr<V>& e) {
        if (e.p_.use_count() == 1) out.push_back(std::move(e.p_));
    };
    std::visit(
        [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, App>) { take(x.f); take(x.a); }
            else if constexpr (std::is_same_v<T, Lam>) { take(x.p); take(x.b); }
            else if constexpr (std::is_same_v<T, Case>) {
                take(x.s);
                for (auto& [p, r] : x.alts) { take(p); take(r); }
            } else if constexpr (std::is_same_v<T, Let>) {
                for (auto& [p, r] : x.binds) { take(p); take(r); }
                take(x.b);
            }
        },
        data);
}

template <class V>
ExprNode<V>::~ExprNode() {
    std::vector<std::shared_ptr<const ExprNode>> doomed;
    stealChildren(doomed);
    while (!doomed.empty()) {
        auto p = std::move(doomed.back());
        doomed.pop_back();
        // Created mutable (makeNode), and p is its only owner.
        const_cast<ExprNode&>(*p).stealChildren(doomed);
        // p now holds no uniquely owned children; releasing it recurses no further.
    }
}

// ---------------------------------------------------------------------------------------------
// Children (the Tree interface) and variable-type dependent operations.

// sub_trees: application f, a; lambda body; case scrutinee then right sides; let body then right sides.
template <class V>
std::vector<Expr<V>> sub_trees(const Expr<V>& e) {
    switch (e.tag()) {
        case ETag::App: return {e.fun(), e.arg()};
        case ETag::Lam: return {e.body()};
        case ETag::Case: {
            std::vector<Expr<V>> r{e.scrut()};
            for (const auto& a : e.alts()) r.push_back(a.second);
            return r;
        }
        case ETag::Let: {
            std::vector<Expr<V>> r{e.body()};
            for (const auto& a : e.alts()) r.push_back(a.second);
            return r;
        }
        default: return {};
    }
}

// Child number n (from 1) in the order of sub_trees, or nullptr.
template <class V>
const Expr<V>* child(const Expr<V>& e, int n) {
    switch (e.tag()) {
        case ETag::App: return n == 1 ? &e.fun() : n == 2 ? &e.arg() : nullptr;
        case ETag::Lam: return n == 1 ? &e.body() : nullptr;
        case ETag::Case:
            if (n == 1) return &e.scrut();
            if (n >= 2 && static_cast<std::size_t>(n - 2) < e.alts().size()) return &e.alts()[n - 2].second;
            return nullptr;
        case ETag::Let:
            if (n == 1) return &e.body();
            if (n >= 2 && static_cast<std::size_t>(n - 2) < e.alts().size()) return &e.alts()[n - 2].second;
            return nullptr;
        default: return nullptr;
    }
}

// The Expression interface: one specialisation per variable type provides
//   static bool isTuple(const Expr<V>&);
//   static Expr<V> mkTuple(const std::vector<Expr<V>>&);
//   static std::string varname(const Expr<V>&);
//   static std::string raw(const V&, bool asField);   // raw textual form of a variable
template <class V>
struct Expression;

// Rebuilding helpers that keep the node when no field changed.
template <class V>
Expr<V> rebuildApp(const Expr<V>& e, Expr<V> f, Expr<V> a) {
    if (f.same(e.fun()) && a.same(e.arg())) return e;
    return EApp(std::move(f), std::move(a));
}
template <class V>
Expr<V> rebuildLam(const Expr<V>& e, Expr<V> p, Expr<V> b) {
    if (p.same(e.pat()) && b.same(e.body())) return e;
    return ELam(std::move(p), std::move(b));
}
template <class V>
bool sameAlts(const typename Expr<V>::Alts& a, const typename Expr<V>::Alts& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!a[i].first.same(b[i].first) || !a[i].second.same(b[i].second)) return false;
    return true;
}
template <class V>
Expr<V> rebuildCase(const Expr<V>& e, Expr<V> s, typename Expr<V>::Alts alts) {
    if (s.same(e.scrut()) && sameAlts<V>(alts, e.alts())) return e;
    return ECase(std::move(s), std::move(alts));
}
template <class V>
Expr<V> rebuildLet(const Expr<V>& e, typename Expr<V>::Alts binds, Expr<V> b) {
    if (b.same(e.body()) && sameAlts<V>(binds, e.alts())) return e;
    return ELet(std::move(binds), std::move(b));
}

// ---------------------------------------------------------------------------------------------
// Iterative traversal engines.
//
// Fields are visited in source order: application f, a; lambda pattern, body; case scrutinee, then
// each alternative's pattern and right side; let each binding's pattern and right side, then body.
// Patterns are visited only when asked. The depth counts binders entered: lambda pattern and body,
// an alternative's pattern and right side, and all of a let lie one level deeper.

enum class Patterns { Skip, Visit };

namespace detail {
// No scopes: a plain rebuild.
struct NoScopes {};

// The rebuild engine behind rebuildExpr and rebuildScoped.
template <class W, class V, class Pre, class Scopes>
Expr<W> rebuild(const Expr<V>& root, int depth0, Patterns pats, bool rootIsPattern, Pre& pre, Scopes& scopes) {
    constexpr bool scoped = !std::is_same_v<Scopes, NoScopes>;
    struct Frame {
        const Expr<V>* e;
        int depth;
        int step = 0;    // next field to visit
        std::size_t base;  // results stack height at entry
        bool pattern;      // e lies in a pattern
    };
    std::vector<Frame> frames;
    std::vector<Expr<W>> results;
    auto start = [&](const Expr<V>& e, int d, bool pattern) -> bool {
        auto answer = [&] {
            if constexpr (scoped) return pre(e, d, pattern);
            else return pre(e, d);
        };
        if (auto r = answer()) {
            results.push_back(std::move(*r));
            return false;
        }
        switch (e.tag()) {
            case ETag::App: case ETag::Lam: case ETag::Case: case ETag::Let:
                frames.push_back(Frame{&e, d, 0, results.size(), pattern});
                return true;
            default:
                if constexpr (std::is_same_v<V, W>) {
                    results.push_back(e);
                } else if (e.isWild()) {
                    results.push_back(EWild<W>());
                } else if (e.isUndef()) {
                    results.push_back(EUndef<W>());
                } else if (e.isPrim()) {
                    results.push_back(EPrim<W>(e.prim()));
                } else {
                    internalError("rebuildExpr: variable not mapped");
                }
                return false;
        }
    };
    start(root, depth0, rootIsPattern);
    while (!frames.empty()) {
        Frame& f = frames.back();
        const Expr<V>& e = *f.e;
        const int d = f.depth;
        int s = f.step++;
        // Field s of e, or finish when none is left.
        const Expr<V>* next = nullptr;
        int nd = d + 1;
        bool isPatternField = false;
        switch (e.tag()) {
            case ETag::App:
                if (s == 0) { next = &e.fun(); nd = d; }
                else if (s == 1) { next = &e.arg(); nd = d; }
                break;
            case ETag::Lam:
                if (s == 0) {
                    if constexpr (scoped) scopes.open();
                    next = &e.pat();
                    isPatternField = true;
                } else if (s == 1) {
                    next = &e.body();
                } else if constexpr (scoped) {
                    scopes.close();
                }
                break;
            case ETag::Case:
                if (s == 0) { next = &e.scrut(); nd = d; }
                else if (static_cast<std::size_t>(s - 1) < 2 * e.alts().size()) {
                    const auto& a = e.alts()[(s - 1) / 2];
                    isPatternField = (s - 1) % 2 == 0;
                    next = isPatternField ? &a.first : &a.second;
                    if constexpr (scoped) {
                        if (isPatternField && s > 1) scopes.close();
                        if (isPatternField) scopes.open();
                    }
                } else if constexpr (scoped) {
                    if (s > 1) scopes.close();
                }
                break;
            case ETag::Let: {
                const std::size_t n = e.alts().size();
                const auto k = static_cast<std::size_t>(s);
                if constexpr (scoped) {
                    // All patterns, then all right sides, then the body.
                    if (k == 0) scopes.open();
                    if (k < n) { next = &e.alts()[k].first; isPatternField = true; }
                    else if (k < 2 * n) next = &e.alts()[k - n].second;
                    else if (k == 2 * n) next = &e.body();
                    else scopes.close();
                } else if (k < 2 * n) {
                    const auto& a = e.alts()[k / 2];
                    isPatternField = k % 2 == 0;
                    next = isPatternField ? &a.first : &a.second;
                } else if (k == 2 * n) {
                    next = &e.body();
                }
                break;
            }
            default: break;
        }
        if (next) {
            if (isPatternField && pats == Patterns::Skip) {
                if constexpr (std::is_same_v<V, W>) results.push_back(*next);
                else internalError("rebuildExpr: patterns must be mapped");
            } else {
                start(*next, nd, isPatternField || f.pattern);
            }
            continue;
        }
        // All fields done: assemble.
        std::size_t base = f.base;
        auto at = [&](std::size_t i) -> Expr<W>& { return results[base + i]; };
        std::optional<Expr<W>> built;
        auto pairsFrom = [&](std::size_t first, std::size_t n) {
            typename Expr<W>::Alts r;
            r.reserve(n);
            for (std::size_t i = 0; i < n; ++i) r.emplace_back(at(first + 2 * i), at(first + 2 * i + 1));
            return r;
        };
        // A let's bindings: in pairs, or all patterns before all right sides.
        auto letPairs = [&](std::size_t n) {
            if constexpr (!scoped) return pairsFrom(0, n);
            typename Expr<W>::Alts r;
            r.reserve(n);
            for (std::size_t i = 0; i < n; ++i) r.emplace_back(at(i), at(n + i));
            return r;
        };
        if constexpr (std::is_same_v<V, W>) {
            switch (e.tag()) {
                case ETag::App: built = rebuildApp(e, at(0), at(1)); break;
                case ETag::Lam: built = rebuildLam(e, at(0), at(1)); break;
                case ETag::Case: built = rebuildCase(e, at(0), pairsFrom(1, e.alts().size())); break;
                case ETag::Let: {
                    std::size_t n = e.alts().size();
                    built = rebuildLet(e, letPairs(n), at(2 * n));
                    break;
                }
                default: break;
            }
        } else {
            switch (e.tag()) {
                case ETag::App: built = EApp(at(0), at(1)); break;
                case ETag::Lam: built = ELam(at(0), at(1)); break;
                case ETag::Case: built = ECase(at(0), pairsFrom(1, e.alts().size())); break;
                case ETag::Let: {
                    std::size_t n = e.alts().size();
                    built = ELet(letPairs(n), at(2 * n));
                    break;
                }
                default: break;
            }
        }
        results.erase(results.begin() + static_cast<std::ptrdiff_t>(base), results.end());
        frames.pop_back();
        results.push_back(std::move(*built));
    }
    return std::move(results.back());
}
}  // namespace detail

// Bottom-up rebuild: `pre(e, depth)` may return the result for e itself (e is then not entered);
// otherwise e's fields are rebuilt and e is kept when none changed. For V != W every variable
// must be answered by `pre`.
template <class W, class V, class Pre>
Expr<W> rebuildExpr(const Expr<V>& root, int depth0, Patterns pats, Pre&& pre) {
    detail::NoScopes none;
    return detail::rebuild<W>(root, depth0, pats, false, pre, none);
}

// A rebuild that keeps binder scopes, as a renaming does: `scopes.open()` and `scopes.close()`
// bracket each binder's scope (a lambda's pattern and body, one case alternative, a whole let),
// `pre(e, depth, inPattern)` is also told whether e lies in a pattern (the root does when
// rootIsPattern), and a let's patterns all come before its right sides, so that the scope knows
// its variables before they are used.
template <class W, class V, class Pre, class Scopes>
Expr<W> rebuildScoped(const Expr<V>& root, int depth0, bool rootIsPattern, Pre&& pre, Scopes& scopes) {
    return detail::rebuild<W>(root, depth0, Patterns::Visit, rootIsPattern, pre, scopes);
}

// The order of a walk: source order, or with a lambda's body before its pattern and a let's body
// before its bindings.
enum class Fields { Source, BodyFirst };

// Pre-order walk; `visit(e, depth, isPattern)` returns false to skip e's fields.
template <class V, class Visit>
void walkExpr(const Expr<V>& root, int depth0, Patterns pats, Visit&& visit, Fields order = Fields::Source) {
    struct Item {
        const Expr<V>* e;
        int depth;
        bool pattern;
    };
    std::vector<Item> todo{{&root, depth0, false}};
    std::vector<Item> kids;
    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        if (!visit(*it.e, it.depth, it.pattern)) continue;
        const Expr<V>& e = *it.e;
        int d = it.depth;
        kids.clear();
        switch (e.tag()) {
            case ETag::App:
                kids.push_back({&e.fun(), d, it.pattern});
                kids.push_back({&e.arg(), d, it.pattern});
                break;
            case ETag::Lam:
                if (order == Fields::BodyFirst) kids.push_back({&e.body(), d + 1, it.pattern});
                if (pats == Patterns::Visit) kids.push_back({&e.pat(), d + 1, true});
                if (order == Fields::Source) kids.push_back({&e.body(), d + 1, it.pattern});
                break;
            case ETag::Case:
                kids.push_back({&e.scrut(), d, it.pattern});
                for (const auto& [p, r] : e.alts()) {
                    if (pats == Patterns::Visit) kids.push_back({&p, d + 1, true});
                    kids.push_back({&r, d + 1, it.pattern});
                }
                break;
            case ETag::Let:
                if (order == Fields::BodyFirst) kids.push_back({&e.body(), d + 1, it.pattern});
                for (const auto& [p, r] : e.alts()) {
                    if (pats == Patterns::Visit) kids.push_back({&p, d + 1, true});
                    kids.push_back({&r, d + 1, it.pattern});
                }
                if (order == Fields::Source) kids.push_back({&e.body(), d + 1, it.pattern});
                break;
            default: break;
        }
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) todo.push_back(*k);
    }
}

// For two nodes of one tag, the pairs of their corresponding fields, patterns included, for a
// pairwise walk: `f(x, y, binders, isPattern)` for each pair, the last field first (a stack then
// takes them in source order), binders being the binder levels the fields lie under (0 or 1, as
// in the walks above). False when a case or let has another number of alternatives.
template <class V, class F>
bool forFieldPairs(const Expr<V>& a, const Expr<V>& b, F&& f) {
    auto alts = [&](const typename Expr<V>::Alts& xs, const typename Expr<V>::Alts& ys) {
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = xs.size(); i-- > 0;) {
            f(xs[i].second, ys[i].second, 1, false);
            f(xs[i].first, ys[i].first, 1, true);
        }
        return true;
    };
    switch (a.tag()) {
        case ETag::App:
            f(a.arg(), b.arg(), 0, false);
            f(a.fun(), b.fun(), 0, false);
            return true;
        case ETag::Lam:
            f(a.body(), b.body(), 1, false);
            f(a.pat(), b.pat(), 1, true);
            return true;
        case ETag::Case:
            if (!alts(a.alts(), b.alts())) return false;
            f(a.scrut(), b.scrut(), 0, false);
            return true;
        case ETag::Let:
            if (a.alts().size() != b.alts().size()) return false;
            f(a.body(), b.body(), 1, false);
            return alts(a.alts(), b.alts());
        default: return true;
    }
}

// ---------------------------------------------------------------------------------------------
// Operations of the term language

// Whether a mapped variable is indistinguishable from the original, so the node can be kept.
// Variable types whose equality ignores a field (a global's qualifier) overload this.
template <class V>
bool sameVariable(const V& a, const V& b) { return a == b; }

// Mapping over variables, patterns included.
template <class W, class V, class F>
Expr<W> mapVars(F&& f, const Expr<V>& e) {
    return rebuildExpr<W>(e, 0, Patterns::Visit, [&](const Expr<V>& x, int) -> std::optional<Expr<W>> {
        if (x.isVar()) {
            if constexpr (std::is_same_v<V, W>) {
                W w = f(x.var());
                if (sameVariable(w, x.var())) return x;
                return EVar(std::move(w));
            } else {
                return EVar(f(x.var()));
            }
        }
        return std::nullopt;
    });
}

// Variable occurrences outside patterns, in pre-order of the children, duplicates kept.
template <class V>
std::vector<V> vars_in(const Expr<V>& e) {
    std::vector<V> r;
    std::vector<const Expr<V>*> todo{&e};
    while (!todo.empty()) {
        const Expr<V>* x = todo.back();
        todo.pop_back();
        if (x->isVar()) { r.push_back(x->var()); continue; }
        int n = x->isApp() ? 2 : x->isLam() ? 1 : (x->isCase() || x->isLet()) ? 1 + static_cast<int>(x->alts().size()) : 0;
        for (int i = n; i >= 1; --i) todo.push_back(child(*x, i));
    }
    return r;
}

// Raw textual form of a term: "EApp (EVar x) (EPrim (CNum 1))"; lists "[a,b]", pairs "(a,b)".
// Written with an explicit stack of pending pieces.
template <class V>
std::string rawExpr(const Expr<V>& root, bool asField = false) {
    struct Piece {
        const Expr<V>* e;  // nullptr: emit text
        bool field;
        std::string text;
    };
    std::string out;
    std::vector<Piece> todo;
    todo.push_back({&root, asField, {}});
    auto lit = [](std::string t) { return Piece{nullptr, false, std::move(t)}; };
    while (!todo.empty()) {
        Piece p = std::move(todo.back());
        todo.pop_back();
        if (!p.e) { out += p.text; continue; }
        const Expr<V>& e = *p.e;
        std::vector<Piece> parts;  // in output order
        switch (e.tag()) {
            case ETag::Var: out += std::string(p.field ? "(" : "") + "EVar " + Expression<V>::raw(e.var(), true) + (p.field ? ")" : ""); continue;
            case ETag::Prim: out += std::string(p.field ? "(" : "") + "EPrim " + e.prim().raw(true) + (p.field ? ")" : ""); continue;
            case ETag::Wild: out += "EWild"; continue;
            case ETag::Undef: out += "EUndef"; continue;
            case ETag::App:
                parts = {lit("EApp "), {&e.fun(), true, {}}, lit(" "), {&e.arg(), true, {}}};
                break;
            case ETag::Lam:
                parts = {lit("ELam "), {&e.pat(), true, {}}, lit(" "), {&e.body(), true, {}}};
                break;
            case ETag::Case:
            case ETag::Let: {
                bool isCase = e.isCase();
                parts.push_back(lit(isCase ? "ECase " : "ELet "));
                if (isCase) { parts.push_back({&e.scrut(), true, {}}); parts.push_back(lit(" ")); }
                parts.push_back(lit("["));
                for (std::size_t i = 0; i < e.alts().size(); ++i) {
                    parts.push_back(lit(i ? ",(" : "("));
                    parts.push_back({&e.alts()[i].first, false, {}});
                    parts.push_back(lit(","));
                    parts.push_back({&e.alts()[i].second, false, {}});
                    parts.push_back(lit(")"));
                }
                parts.push_back(lit("]"));
                if (!isCase) { parts.push_back(lit(" ")); parts.push_back({&e.body(), true, {}}); }
                break;
            }
        }
        if (p.field) { parts.insert(parts.begin(), lit("(")); parts.push_back(lit(")")); }
        for (auto k = parts.rbegin(); k != parts.rend(); ++k) todo.push_back(std::move(*k));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Term positions and term operations

using TermPos = IntList;

// The term with the subterm at `pos` replaced by f of it. Only the nodes on the path are rebuilt.
template <class V, class F>
Expr<V> modify_e(const TermPos& pos, F&& f, const Expr<V>& e) {
    // Walk down, remembering each node on the path and which field was entered.
    struct Step {
        const Expr<V>* node;
        int field;  // 1: function / body / scrutinee, 2: argument, k >= 2 in a case or let: pair k - 2
    };
    std::vector<Step> path;
    const Expr<V>* cur = &e;
    for (int n : pos) {
        if (n == 0) break;
        const Expr<V>& x = *cur;
        int field = n;
        const Expr<V>* next = nullptr;
        if (n == 1 && (x.isApp() || x.isLam() || x.isCase() || x.isLet())) {
            next = x.isApp() ? &x.fun() : x.isCase() ? &x.scrut() : &x.body();
        } else if (n == 2 && x.isApp()) {
            next = &x.arg();
        } else if (x.isCase() || x.isLet()) {
            if (n < 2 || static_cast<std::size_t>(n - 2) >= x.alts().size()) internalError("replace_as: unexpected exprs");
            next = &x.alts()[n - 2].second;
        } else {
            internalError("modify_e: unexpected expr");
        }
        path.push_back({cur, field});
        cur = next;
    }
    Expr<V> r = f(*cur);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Expr<V>& x = *it->node;
        if (x.isApp()) {
            r = it->field == 1 ? rebuildApp(x, std::move(r), x.arg()) : rebuildApp(x, x.fun(), std::move(r));
        } else if (x.isLam()) {
            r = rebuildLam(x, x.pat(), std::move(r));
        } else if (it->field == 1) {
            r = x.isCase() ? rebuildCase(x, std::move(r), x.alts()) : rebuildLet(x, x.alts(), std::move(r));
        } else {
            auto alts = x.alts();
            alts[it->field - 2].second = std::move(r);
            r = x.isCase() ? rebuildCase(x, x.scrut(), std::move(alts)) : rebuildLet(x, std::move(alts), x.body());
        }
    }
    return r;
}

template <class V>
Expr<V> replace_e(const Expr<V>& e, const TermPos& pos, const Expr<V>& x) {
    return modify_e(pos, [&](const Expr<V>&) { return x; }, e);
}

// One 1 per leading lambda.
template <class V>
TermPos pos_without_outer_lam(const Expr<V>& e) {
    TermPos r;
    for (const Expr<V>* x = &e; x->isLam(); x = &x->body()) r.push_back(1);
    return r;
}

// h a1 .. an
template <class V>
Expr<V> mkApp(const std::vector<Expr<V>>& args, Expr<V> h) {
    for (const auto& a : args) h = EApp(std::move(h), a);
    return h;
}

// \p1 -> .. -> \pn -> b, first pattern outermost.
template <class V>
Expr<V> mkLambda(const std::vector<Expr<V>>& pats, Expr<V> b) {
    for (auto it = pats.rbegin(); it != pats.rend(); ++it) b = ELam(*it, std::move(b));
    return b;
}

// [h, a1, .., an] of a left-nested application; [e] for anything else.
template <class V>
std::vector<Expr<V>> flattenApp(const Expr<V>& e) {
    std::vector<Expr<V>> r;
    const Expr<V>* x = &e;
    for (; x->isApp(); x = &x->fun()) r.push_back(x->arg());
    r.push_back(*x);
    std::reverse(r.begin(), r.end());
    return r;
}

// The head variable of an application spine and a function rebuilding the spine around a new head.
template <class V>
using Rebuilder = std::function<Expr<V>(const Expr<V>&)>;

template <class V>
Error<std::pair<V, Rebuilder<V>>> split_appl(const Expr<V>& e) {
    std::vector<Expr<V>> args = flattenApp(e);
    if (!args.front().isVar()) return Fail("not a function application");
    V head = args.front().var();
    args.erase(args.begin());
    Rebuilder<V> rebuild = [args = std::move(args)](const Expr<V>& x) { return mkApp(args, x); };
    return std::pair<V, Rebuilder<V>>(std::move(head), std::move(rebuild));
}

template <class V>
const Expr<V>& appHead(const Expr<V>& e) {
    const Expr<V>* x = &e;
    while (x->isApp()) x = &x->fun();
    return *x;
}

template <class V>
std::string funname(const Expr<V>& e) { return Expression<V>::varname(appHead(e)); }

namespace detail {
template <class V>
bool hasArg(const Expr<V>& e, ETag t) {
    for (const Expr<V>* x = &e; x->isApp(); x = &x->fun())
        if (x->arg().tag() == t) return true;
    return false;
}
}  // namespace detail

template <class V>
bool has_case_arg(const Expr<V>& e) { return detail::hasArg(e, ETag::Case); }
template <class V>
bool has_let_arg(const Expr<V>& e) { return detail::hasArg(e, ETag::Let); }

template <class V>
bool isCase(const Expr<V>& e) { return e.isCase(); }
template <class V>
bool isLet(const Expr<V>& e) { return e.isLet(); }
template <class V>
bool isPrim(const Expr<V>& e) { return e.isPrim(); }

// A variable whose name is a constructor name.
template <class V>
bool isCon(const Expr<V>& e) { return e.isVar() && isConstructor(Expression<V>::varname(e)); }

// A constructor variable, or an application headed by one.
template <class V>
bool isConExpr(const Expr<V>& e) { return isCon(appHead(e)); }

namespace detail {
// Over the application tree of e (leaves: everything that is not an application): whether all
// leaves (all = true) or some leaf (all = false) is a literal or a constructor variable.
template <class V>
bool constLeaves(const Expr<V>& e, bool all) {
    std::vector<const Expr<V>*> todo{&e};
    while (!todo.empty()) {
        const Expr<V>* x = todo.back();
        todo.pop_back();
        if (x->isApp()) {
            todo.push_back(&x->arg());
            todo.push_back(&x->fun());
            continue;
        }
        bool c = x->isPrim() || isCon(*x);
        if (all && !c) return false;
        if (!all && c) return true;
    }
    return all;
}
}  // namespace detail

// Literals and constructors, and applications of such terms to such terms.
template <class V>
bool isConstExpr(const Expr<V>& e) { return detail::constLeaves(e, true); }
// Literals and constructors, and applications in which some part is such a term.
template <class V>
bool isConstArg(const Expr<V>& e) { return detail::constLeaves(e, false); }

// No wildcard outside patterns.
template <class V>
bool no_wild(const Expr<V>& e) {
    bool ok = true;
    walkExpr(e, 0, Patterns::Skip, [&](const Expr<V>& x, int, bool) {
        if (x.isWild()) ok = false;
        return ok;
    });
    return ok;
}

// The distinct variables, patterns included, in order of first occurrence.
template <class V>
std::vector<V> all_vars(const Expr<V>& e) {
    std::vector<V> r;
    walkExpr(e, 0, Patterns::Visit, [&](const Expr<V>& x, int, bool) {
        if (x.isVar() && std::find(r.begin(), r.end(), x.var()) == r.end()) r.push_back(x.var());
        return true;
    });
    return r;
}

// Top-down rewrite: every maximal subterm satisfying p (patterns included) is replaced by f of it.
template <class V, class P, class F>
Expr<V> transform_expr(P&& p, F&& f, const Expr<V>& e) {
    return rebuildExpr<V>(e, 0, Patterns::Visit, [&](const Expr<V>& x, int) -> std::optional<Expr<V>> {
        if (p(x)) return f(x);
        return std::nullopt;
    });
}

namespace detail {
template <class V>
bool small(int n, const Expr<V>& e) {
    if (n == 0) return false;
    switch (e.tag()) {
        case ETag::App: return small(n - 1, e.fun()) || small(n - 1, e.arg());
        case ETag::Lam: return small(n - 1, e.body());
        case ETag::Case:
            if (small(n - 1, e.scrut())) return true;
            for (const auto& a : e.alts())
                if (small(n - 1, a.second)) return true;
            return false;
        case ETag::Let:
            if (small(n - 1, e.body())) return true;
            for (const auto& a : e.alts())
                if (small(n - 1, a.second)) return true;
            return false;
        default: return true;
    }
}
}  // namespace detail

// Some leaf lies at depth 9 or less (children only). The recursion is bounded by 10 levels.
template <class V>
bool isSmall(const Expr<V>& e) { return detail::small(10, e); }

}  // namespace kovra
