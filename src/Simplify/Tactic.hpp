// Tactic results and combinators, and the traversal strategies that carry a tactic over a term.
//
// A tactic maps a term (term tactic) or a pair (term, side conditions) (pair tactic) to a Tac:
// either a hard failure, or the triple (changed, rewrite steps, result). A rule that does not
// apply returns its input unchanged with 0 steps; TFail is reserved for limits that must stop a
// whole strategy.
//
// Every strategy that walks a term keeps its own stack of frames on the heap, so that a term as
// deep as a 100,000-element list literal is handled without deep recursion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Lib/Prelude.hpp"
#include "Rulebase/Inference.hpp"
#include "Simplify/Limits.hpp"
#include "Term/Subst.hpp"
#include "Term/Term.hpp"

namespace kovra::simplify {

// ---------------------------------------------------------------------------------------------
// Tac

template <class T>
class Tac {
public:
    Tac(bool changed, long steps, T value) : changed_(changed), steps_(steps), v_(std::move(value)) {}
    static Tac fail() { return Tac(); }

    bool isFail() const { return !v_.has_value(); }
    bool isOk() const { return v_.has_value(); }
    // A hard failure reports no change and no steps.
    bool changed() const { return changed_; }
    long steps() const { return steps_; }
    // The result value (fromTac); a hard failure has none.
    const T& value() const& {
        if (!v_) internalError("fromTac: unexpected expr");
        return *v_;
    }
    T&& value() && {
        if (!v_) internalError("fromTac: unexpected expr");
        return std::move(*v_);
    }

private:
    Tac() = default;
    bool changed_ = false;
    long steps_ = 0;
    std::optional<T> v_;
};

template <class T>
Tac<std::decay_t<T>> TOk(bool changed, long steps, T&& x) {
    return Tac<std::decay_t<T>>(changed, steps, std::forward<T>(x));
}
template <class T>
Tac<T> TFail() {
    return Tac<T>::fail();
}
// The sequencing unit: no change, no steps.
template <class T>
Tac<std::decay_t<T>> ret(T&& x) {
    return TOk(false, 0, std::forward<T>(x));
}

using TermTac = Tac<Term>;
inline TermTac tacOk(Term t) { return TermTac(true, 1, std::move(t)); }
inline TermTac tacFail(Term t) { return TermTac(false, 0, std::move(t)); }

template <class T>
const T& fromTac(const Tac<T>& r) {
    return r.value();
}

// Sequencing: r, then k on r's value. A hard failure stops; a change before makes the whole
// changed and the counts add; an unchanged r contributes nothing (its count is dropped).
template <class T, class K>
auto bindT(const Tac<T>& r, K&& k) -> decltype(k(r.value())) {
    using R = decltype(k(r.value()));
    if (r.isFail()) return R::fail();
    R y = k(r.value());
    if (!r.changed()) return y;
    if (y.isFail()) return R::fail();
    return R(true, r.steps() + y.steps(), std::move(y).value());
}

// r sequenced with the already computed result y (r's value is not needed by y).
template <class T, class U>
Tac<U> seqTac(const Tac<T>& r, Tac<U> y) {
    if (r.isFail()) return Tac<U>::fail();
    if (!r.changed()) return y;
    if (y.isFail()) return Tac<U>::fail();
    return Tac<U>(true, r.steps() + y.steps(), std::move(y).value());
}

// Mapping over the result value.
template <class F, class T>
auto fmapTac(F&& f, const Tac<T>& r) -> Tac<std::decay_t<decltype(f(r.value()))>> {
    using U = std::decay_t<decltype(f(r.value()))>;
    if (r.isFail()) return Tac<U>::fail();
    return Tac<U>(r.changed(), r.steps(), f(r.value()));
}

// Change flag and step count of a chain of results that ends with the sequencing unit: changed
// when some step changed, counting the steps of the steps that changed.
struct SeqInfo {
    bool changed = false;
    long steps = 0;
    template <class T>
    void add(const Tac<T>& r) {
        if (r.changed()) {
            changed = true;
            steps += r.steps();
        }
    }
    template <class T>
    Tac<T> with(T x) const {
        return Tac<T>(changed, steps, std::move(x));
    }
};

// ---------------------------------------------------------------------------------------------
// Combinators

// t1, then t2 on t1's result term (also when t1 changed nothing).
template <class T1, class T2, class X>
auto andT(T1&& t1, T2&& t2, const X& x) {
    return bindT(t1(x), t2);
}
// t1 if it changed, else t2 on the input itself.
template <class T1, class T2, class X>
auto orT(T1&& t1, T2&& t2, const X& x) {
    auto r1 = t1(x);
    if (r1.isFail() || r1.changed()) return r1;
    return t2(x);
}
// t2 only after a change of t1, and kept only if it changes too.
template <class T1, class T2, class X>
auto thenT(T1&& t1, T2&& t2, const X& x) {
    auto r1 = t1(x);
    if (r1.isFail() || !r1.changed()) return r1;
    auto r2 = t2(r1.value());
    if (r2.isFail()) return r2;
    if (!r2.changed()) return r1;
    return decltype(r1)(true, r1.steps() + r2.steps(), std::move(r2).value());
}
// The first of two results that changed; a hard failure of a wins, one of b is ignored.
template <class T>
Tac<T> elseT(const Tac<T>& a, const Tac<T>& b) {
    if (a.isFail() || a.changed()) return a;
    if (b.isFail()) return a;
    if (b.changed()) return b;
    return a;
}
// As elseT, computing b only when a did not change.
template <class T, class B>
Tac<T> elseTLazy(const Tac<T>& a, B&& b) {
    if (a.isFail() || a.changed()) return a;
    return elseT(a, Tac<T>(b()));
}

// Callable forms, for building tactics from tactics.
template <class T1, class T2>
auto andT(T1 t1, T2 t2) {
    return [t1 = std::move(t1), t2 = std::move(t2)](const auto& x) { return andT(t1, t2, x); };
}
template <class T1, class T2>
auto orT(T1 t1, T2 t2) {
    return [t1 = std::move(t1), t2 = std::move(t2)](const auto& x) { return orT(t1, t2, x); };
}
template <class T1, class T2>
auto thenT(T1 t1, T2 t2) {
    return [t1 = std::move(t1), t2 = std::move(t2)](const auto& x) { return thenT(t1, t2, x); };
}

// t repeated to a fixed point, at most k applications (k `unbounded`, or any k < 0: no bound). A
// repetition that still changes at the k-th application, or fails hard after the first, gives no
// change on x. The unchanged application that ends the repetition passes on its own count and term
// only when it is the second one; a later one adds nothing to the term after the last change.
template <class Tc, class X>
auto repeatT(int k, Tc&& t, const X& x) -> decltype(t(x)) {
    using R = decltype(t(x));
    if (k == 0) return R::fail();
    R r1 = t(x);
    if (r1.isFail() || !r1.changed()) return r1;
    long steps = r1.steps();
    auto cur = std::move(r1).value();
    // Applications still allowed; none counted when there is no bound.
    std::optional<long> left;
    if (k >= 0) left = static_cast<long>(k) - 1;
    for (bool second = true;; second = false) {
        if (left) {
            if (*left == 0) return R(false, 0, x);
            --*left;
        }
        R r = t(cur);
        if (r.isFail()) return R(false, 0, x);
        if (!r.changed()) {
            if (second) return R(true, steps + r.steps(), std::move(r).value());
            return R(true, steps, std::move(cur));
        }
        steps += r.steps();
        cur = std::move(r).value();
    }
}
template <class Tc>
auto repeatT(int k, Tc t) {
    return [k, t = std::move(t)](const auto& x) { return repeatT(k, t, x); };
}

// ---------------------------------------------------------------------------------------------
// Depth-indexed term tactics: t(d, e) with d the binder depth of e.

// t on every right side at depth d; patterns kept.
template <class Tc>
Tac<TermAlts> appTacis(int d, Tc&& t, const TermAlts& alts) {
    SeqInfo info;
    TermAlts out;
    out.reserve(alts.size());
    for (const auto& [p, r] : alts) {
        TermTac x = t(d, r);
        if (x.isFail()) return Tac<TermAlts>::fail();
        info.add(x);
        out.emplace_back(p, std::move(x).value());
    }
    return info.with(std::move(out));
}

// t on every immediate child of e, each with its own depth; patterns kept.
template <class Tc>
TermTac appTaci(int d, Tc&& t, const Term& e) {
    SeqInfo info;
    auto one = [&](int dd, const Term& c) -> std::optional<Term> {
        TermTac x = t(dd, c);
        if (x.isFail()) return std::nullopt;
        info.add(x);
        return std::move(x).value();
    };
    switch (e.tag()) {
        case ETag::App: {
            auto f = one(d, e.fun());
            if (!f) return TermTac::fail();
            auto a = one(d, e.arg());
            if (!a) return TermTac::fail();
            return info.with(rebuildApp(e, *f, *a));
        }
        case ETag::Lam: {
            auto b = one(d + 1, e.body());
            if (!b) return TermTac::fail();
            return info.with(rebuildLam(e, e.pat(), *b));
        }
        case ETag::Case: {
            auto s = one(d, e.scrut());
            if (!s) return TermTac::fail();
            auto as = appTacis(d + 1, t, e.alts());
            if (as.isFail()) return TermTac::fail();
            info.add(as);
            return info.with(rebuildCase(e, *s, as.value()));
        }
        case ETag::Let: {
            auto b = one(d + 1, e.body());
            if (!b) return TermTac::fail();
            auto as = appTacis(d + 1, t, e.alts());
            if (as.isFail()) return TermTac::fail();
            info.add(as);
            return info.with(rebuildLet(e, as.value(), *b));
        }
        default: return ret(e);
    }
}

using DepthTactic = std::function<TermTac(int, const Term&)>;

// One top-down pre-order pass: t at the node, then the same pass over every child of the node's
// result, each child with its own depth; the pass covers the whole term.
// `skipResult`: do not descend into a node that t rewrote (the replacement is not visited).
TermTac tfsiT(const DepthTactic& t, int d, const Term& e, bool skipResult = false);

// tacOk b when e equals a at depth d (a's free locals shifted by d), else no change.
TermTac replaceT(const Term& a, const Term& b, int d, const Term& e);

// Every subterm of e equal to a (at the depth where it stands) replaced by b in one pre-order
// pass. A replaced node is not revisited and the pass does not descend into the inserted b, so
// a replacement that contains a cannot make the pass run forever.
TermTac replace_all(const Term& a, const Term& b, const Term& e);

// ---------------------------------------------------------------------------------------------
// Pair tactics

using Clause = rulebase::TClause;
using Inference = rulebase::Rule;
using Clauses = std::vector<Clause>;
using TPair = std::pair<Term, Clauses>;
using PairTac = Tac<TPair>;
using TermTactic = std::function<TermTac(const Term&)>;
using PairTactic = std::function<PairTac(const TPair&)>;

// The term tactic f on the pair's term, the clauses carried along.
template <class F>
PairTac toTactic(F&& f, const TPair& p) {
    TermTac r = f(p.first);
    if (r.isFail()) return PairTac::fail();
    return PairTac(r.changed(), r.steps(), TPair(std::move(r).value(), p.second));
}
template <class F>
auto toTactic(F f) {
    return [f = std::move(f)](const TPair& p) { return toTactic(f, p); };
}

// ---------------------------------------------------------------------------------------------
// Congruences: a tactic on the children of one node. Children in term-position order (function,
// argument; lambda body; scrutinee, right sides; let body, right sides); patterns never visited.

enum class Cong {
    AppTac,   // every child
    AppTac_,  // every child; an application's argument only when the function part stays equal
    OnlyOne,  // the first child that changes (for an applied lambda: argument, then body)
};

// The children of one node, handed out one at a time so that a strategy can process each child
// with its own frame instead of a nested call.
class Congruence {
public:
    Congruence(Cong mode, TPair at);
    // The next child to process, or nothing when the node is finished.
    std::optional<TPair> next();
    // The result for the child returned by the last next().
    void give(PairTac r);
    // The node's result, after next() gave nothing.
    PairTac result();

private:
    const Term& original(int i) const;  // child i as it stands in the node
    const Term& kid(int i) const;       // child i as processed so far
    const Clauses& clausesOf(int i) const;
    Term rebuilt() const;  // the node with its children as processed so far
    Cong mode_;
    TPair at_;
    int count_ = 0;          // children, term order
    bool swapped_ = false;   // an applied lambda under OnlyOne: body and argument, argument first
    std::size_t pos_ = 0;    // children handed out so far
    int cur_ = -1;           // child handed out last
    // Kept only where needed, so that most nodes allocate nothing: the results that are other
    // terms than the children, and the non-empty clause lists of the children processed.
    std::vector<std::optional<Term>> moved_;
    std::vector<Clauses> cls_;
    SeqInfo info_;
    std::optional<PairTac> done_;
};

template <class Tc>
PairTac runCongruence(Cong mode, Tc&& t, const TPair& p) {
    Congruence c(mode, p);
    while (auto k = c.next()) c.give(t(*k));
    return c.result();
}

template <class Tc>
PairTac appTac(Tc&& t, const TPair& p) { return runCongruence(Cong::AppTac, t, p); }
template <class Tc>
PairTac appTac_(Tc&& t, const TPair& p) { return runCongruence(Cong::AppTac_, t, p); }
template <class Tc>
PairTac onlyOne(Tc&& t, const TPair& p) { return runCongruence(Cong::OnlyOne, t, p); }

// t on every right side (each with an empty clause list); the clause lists are dropped.
template <class Tc>
Tac<TermAlts> appTacs(Tc&& t, const TermAlts& alts) {
    SeqInfo info;
    TermAlts out;
    out.reserve(alts.size());
    for (const auto& [p, r] : alts) {
        PairTac x = t(TPair(r, {}));
        if (x.isFail()) return Tac<TermAlts>::fail();
        info.add(x);
        out.emplace_back(p, std::move(x).value().first);
    }
    return info.with(std::move(out));
}

// t on the first right side that changes; the other elements kept.
template <class Tc>
Tac<TermAlts> onlyOnes(Tc&& t, const TermAlts& alts) {
    for (std::size_t i = 0; i < alts.size(); ++i) {
        PairTac x = t(TPair(alts[i].second, {}));
        if (x.isFail()) return Tac<TermAlts>::fail();
        if (x.changed()) {
            TermAlts out = alts;
            out[i].second = std::move(x).value().first;
            return Tac<TermAlts>(true, x.steps(), std::move(out));
        }
    }
    return ret(alts);
}

// As appTac, looking through a chain of lambdas: t on the children of the first node below it.
template <class Tc>
PairTac myTactic(Tc&& t, const TPair& p) {
    std::vector<const Term*> lams;
    const Term* x = &p.first;
    while (x->isLam()) {
        lams.push_back(x);
        x = &x->body();
    }
    if (lams.empty()) return appTac(t, p);
    PairTac r = appTac(t, TPair(*x, p.second));
    if (r.isFail()) return r;
    Term b = r.value().first;
    for (auto it = lams.rbegin(); it != lams.rend(); ++it) b = rebuildLam(**it, (*it)->pat(), std::move(b));
    return PairTac(r.changed(), r.steps(), TPair(std::move(b), p.second));
}

// ---------------------------------------------------------------------------------------------
// Recursive strategies. The root is visited with depth n, each child with n - 1; n = 0 fails
// hard (for all but dfsT and tfsT, which never test it); n = `unbounded` means no bound.

// Subterms known to give no change under a strategy within one run; the handles keep the nodes
// alive so that an address cannot be reused by a new node while the record exists.
class NoChangeMemo {
public:
    bool contains(const Term& e) const { return set_.count(e.ptr()) != 0; }
    void insert(const Term& e) { set_.insert(e.ptr()); }
    std::size_t size() const { return set_.size(); }
    void clear() { set_.clear(); }

private:
    std::unordered_set<Term::Ptr> set_;
};

namespace detail {

// What a strategy does on entering a node: finish at once, or process the children of `at` with
// the congruence `mode`, keeping `saved` for the exit step.
struct Entry {
    std::optional<PairTac> done;
    Cong mode = Cong::AppTac;
    std::optional<TPair> at;
    std::optional<PairTac> saved;
    static Entry finish(PairTac r) { Entry e; e.done = std::move(r); return e; }
    static Entry descend(Cong m, TPair at, std::optional<PairTac> saved = std::nullopt) {
        Entry e;
        e.mode = m;
        e.at = std::move(at);
        e.saved = std::move(saved);
        return e;
    }
};

// The engine behind every recursive strategy. Policy provides
//   Entry enter(const TPair& p, int n);
//   PairTac leave(const TPair& p, int n, const std::optional<PairTac>& saved, PairTac children);
//   void record(const TPair& p, const PairTac& r);   // every finished node, for memos
template <class Policy>
PairTac runStrategy(Policy& pol, const TPair& root, int n0) {
    struct Frame {
        TPair orig;
        int n;
        std::optional<PairTac> saved;
        Congruence cong;
    };
    std::vector<Frame> stack;
    stack.reserve(64);
    std::optional<PairTac> arrived;  // a finished node's result, to be handed to its parent
    auto enter = [&](TPair p, int n) {
        Entry en = pol.enter(p, n);
        if (en.done) {
            pol.record(p, *en.done);
            arrived = std::move(en.done);
        } else {
            stack.push_back(Frame{std::move(p), n, std::move(en.saved), Congruence(en.mode, std::move(*en.at))});
        }
    };
    enter(root, n0);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (arrived) {
            f.cong.give(std::move(*arrived));
            arrived.reset();
        }
        if (auto kid = f.cong.next()) {
            int n = f.n - 1;
            enter(std::move(*kid), n);  // may grow the stack: f is not used after this
            continue;
        }
        PairTac r = pol.leave(f.orig, f.n, f.saved, f.cong.result());
        pol.record(f.orig, r);
        stack.pop_back();
        arrived = std::move(r);
    }
    return std::move(*arrived);
}

}  // namespace detail

// The node to a fixpoint (at most k steps), then every child recursively, then the node to a
// fixpoint again.
template <class Tc>
PairTac topDownT(int k, int n, const Tc& t, const TPair& p) {
    struct P {
        int k;
        const Tc& t;
        detail::Entry enter(const TPair& x, int n) {
            if (n == 0) return detail::Entry::finish(PairTac::fail());
            PairTac r1 = repeatT(k, t, x);
            if (r1.isFail()) return detail::Entry::finish(r1);
            TPair at = r1.value();
            return detail::Entry::descend(Cong::AppTac, std::move(at), std::move(r1));
        }
        PairTac leave(const TPair&, int, const std::optional<PairTac>& r1, PairTac kids) {
            if (kids.isFail()) return kids;
            return seqTac(*r1, seqTac(kids, repeatT(k, t, kids.value())));
        }
        void record(const TPair&, const PairTac&) {}
    } pol{k, t};
    return detail::runStrategy(pol, p, n);
}

// Children first, then the node to a fixpoint.
template <class Tc>
PairTac bottomUpT(int k, int n, const Tc& t, const TPair& p) {
    struct P {
        int k;
        const Tc& t;
        detail::Entry enter(const TPair& x, int n) {
            if (n == 0) return detail::Entry::finish(PairTac::fail());
            return detail::Entry::descend(Cong::AppTac, x);
        }
        PairTac leave(const TPair&, int, const std::optional<PairTac>&, PairTac kids) {
            if (kids.isFail()) return kids;
            return seqTac(kids, repeatT(k, t, kids.value()));
        }
        void record(const TPair&, const PairTac&) {}
    } pol{k, t};
    return detail::runStrategy(pol, p, n);
}

// Children first (an application's argument only while its function part stays equal); the
// node itself is rewritten only when no child changed.
template <class Tc>
PairTac bottomUpT_(int k, int n, const Tc& t, const TPair& p) {
    struct P {
        int k;
        const Tc& t;
        detail::Entry enter(const TPair& x, int n) {
            if (n == 0) return detail::Entry::finish(PairTac::fail());
            return detail::Entry::descend(Cong::AppTac_, x);
        }
        PairTac leave(const TPair& x, int, const std::optional<PairTac>&, PairTac kids) {
            if (kids.isFail() || kids.changed()) return kids;
            return repeatT(k, t, x);
        }
        void record(const TPair&, const PairTac&) {}
    } pol{k, t};
    return detail::runStrategy(pol, p, n);
}

// t at the node; if it made no change, t1 ... in the first child (onlyOne order) where the
// strategy changes something; outermost2 then tries t2 at the node. With a memo, subterms on
// which the strategy gave no change earlier in the run are skipped.
template <class T1, class T2>
PairTac outermostWith(int n, const T1& t1, const T2* t2, NoChangeMemo* memo, const TPair& p) {
    struct P {
        const T1& t1;
        const T2* t2;
        NoChangeMemo* memo;
        detail::Entry enter(const TPair& x, int n) {
            if (n == 0) return detail::Entry::finish(PairTac::fail());
            if (memo && memo->contains(x.first)) return detail::Entry::finish(ret(x));
            PairTac r = t1(x);
            if (r.isFail() || r.changed()) return detail::Entry::finish(r);
            return detail::Entry::descend(Cong::OnlyOne, x);
        }
        PairTac leave(const TPair& x, int, const std::optional<PairTac>&, PairTac kids) {
            if (kids.isFail() || kids.changed() || !t2) return kids;
            return (*t2)(x);
        }
        void record(const TPair& x, const PairTac& r) {
            if (memo && r.isOk() && !r.changed()) memo->insert(x.first);
        }
    } pol{t1, t2, memo};
    return detail::runStrategy(pol, p, n);
}

template <class Tc>
PairTac outermost(int n, const Tc& t, const TPair& p, NoChangeMemo* memo = nullptr) {
    return outermostWith<Tc, Tc>(n, t, nullptr, memo, p);
}
template <class T1, class T2>
PairTac outermost2(int n, const T1& t1, const T2& t2, const TPair& p) {
    return outermostWith<T1, T2>(n, t1, &t2, nullptr, p);
}

// One post-order pass: the children, then the node once. n is never tested.
template <class Tc>
PairTac dfsT(int n, const Tc& t, const TPair& p) {
    struct P {
        const Tc& t;
        detail::Entry enter(const TPair& x, int) { return detail::Entry::descend(Cong::AppTac, x); }
        PairTac leave(const TPair&, int, const std::optional<PairTac>&, PairTac kids) {
            return bindT(kids, t);
        }
        void record(const TPair&, const PairTac&) {}
    } pol{t};
    return detail::runStrategy(pol, p, n);
}

// One pre-order pass: the node once, then the children of its result. n is never tested.
template <class Tc>
PairTac tfsT(int n, const Tc& t, const TPair& p) {
    struct P {
        const Tc& t;
        detail::Entry enter(const TPair& x, int) {
            PairTac r = t(x);
            if (r.isFail()) return detail::Entry::finish(r);
            TPair at = r.value();
            return detail::Entry::descend(Cong::AppTac, std::move(at), std::move(r));
        }
        PairTac leave(const TPair&, int, const std::optional<PairTac>& r, PairTac kids) {
            return seqTac(*r, std::move(kids));
        }
        void record(const TPair&, const PairTac&) {}
    } pol{t};
    return detail::runStrategy(pol, p, n);
}

// ---------------------------------------------------------------------------------------------
// Bridge to derivation steps: (new subterm, side conditions, simplification steps).

using StepResult = std::tuple<Term, Clauses, int>;
using StepTransformer = std::function<Error<StepResult>(const TPair&)>;

// Replace the subterm by t; no side conditions, no steps.
Error<StepResult> gen_term(const Term& t, const TPair& ignored);
// Run a pair tactic; a hard failure or no change is "Tactic failed".
Error<StepResult> gen_tactic(const PairTactic& f, const TPair& x);
// Apply a rule forward; its premises are added after the given side conditions, duplicates
// dropped.
Error<StepResult> gen_rule(const Substitution& extra, const Inference& rule, const TPair& x);

}  // namespace kovra::simplify
