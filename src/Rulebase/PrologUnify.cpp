// Binder-aware unification of engine terms with occurs check: at most one unifier, with an
// explicit stack of pending argument lists.
#include "Rulebase/PrologEngine.hpp"

namespace kovra::rulebase {

namespace {

// What happens to a frame's combined unifier once its list is done: Plain hands it on, Unshift
// first takes it through pl_unshift_subst, and CaseAlts goes on to the scrutinees. CaseScrut marks
// a frame that only waits for the scrutinees' unifier.
enum class After { Plain, Unshift, CaseAlts, CaseScrut };

// xs and ys have equal length. Pairs before i are finished and their unifiers lie in us in that
// order; pairs after i already have those unifiers applied.
struct UFrame {
    After after;
    std::vector<PlTerm> xs, ys;  // the pairs still to unify, with the unifiers so far applied
    std::size_t i = 0;
    std::vector<PlSubst> us;
    std::optional<PlTerm> s1, s2;  // case scrutinees
    PlSubst alpha;                 // case: the unifier of the alternatives
};

// One pair: a unifier, a failure, or a list of pairs to unify (pushed as a frame).
enum class Step { Done, Fail, Pushed };

// Whether x may be bound to e (occurs check, closedness), each node of e counted as work.
bool bindable(const PlVar& x, const PlTerm& e, long& work) {
    bool ok = true;
    walkExpr(e, 0, Patterns::Visit, [&](const PlTerm& y, int d, bool inPattern) {
        ++work;
        if (y.isVar()) {
            const PlVar& v = y.var();
            // An occurrence inside a pattern does not count against the binding.
            if (!inPattern && v.isProlog() && v == x) ok = false;
            // Binding x to a term that mentions a binder outside e would carry that bound variable
            // out of its scope.
            if (v.isPLocal() && v.level > d) ok = false;
        }
        return ok;
    });
    return ok;
}

// Settles a pair at once or pushes its parts as a frame. The order of the tests matters: engine
// variables on either side are bound before the structures are compared. out is meaningful only
// when the result is Done.
Step unifyStep(const PlTerm& e1, const PlTerm& e2, PlSubst& out, std::vector<UFrame>& st, long& work) {
    ++work;
    if (e1.isVar() && e2.isVar() && e1.var().isPGlobal() && e2.var().isPGlobal())
        return e1.var() == e2.var() ? (out = nullSubst(), Step::Done) : Step::Fail;
    if (e1.isVar() && e1.var().isProlog()) {
        const PlVar& x = e1.var();
        // Must come before bindable, whose occurs check would refuse to match a variable with
        // itself.
        if (e2.isVar() && e2.var() == x) return out = nullSubst(), Step::Done;
        if (!bindable(x, e2, work)) return Step::Fail;
        out = bindSubst(x, e2);
        return Step::Done;
    }
    // e1 is known not to be an engine variable here, so the same-variable test is not needed
    // again.
    if (e2.isVar() && e2.var().isProlog()) {
        const PlVar& y = e2.var();
        if (!bindable(y, e1, work)) return Step::Fail;
        out = bindSubst(y, e1);
        return Step::Done;
    }
    auto pushList = [&](After after, std::vector<PlTerm> xs, std::vector<PlTerm> ys) {
        UFrame f{after, std::move(xs), std::move(ys), 0, {}, {}, {}, {}};
        st.push_back(std::move(f));
        return Step::Pushed;
    };
    switch (e1.tag()) {
        case ETag::Var: {
            if (!e2.isVar()) return Step::Fail;
            const PlVar& u = e1.var();
            const PlVar& w = e2.var();
            // Bound variables (and fixed ones) are one variable exactly when their indices agree.
            if (u.kind == w.kind && (u.isPLocal() || u.isPRigid()) && u.level == w.level && u.pos == w.pos)
                return out = nullSubst(), Step::Done;
            return Step::Fail;
        }
        case ETag::Prim:
            if (e2.isPrim() && e1.prim() == e2.prim()) return out = nullSubst(), Step::Done;
            return Step::Fail;
        case ETag::App:
            if (!e2.isApp()) return Step::Fail;
            // The functions come first, so what they bind is already applied to the arguments when
            // their turn comes.
            return pushList(After::Plain, {e1.fun(), e1.arg()}, {e2.fun(), e2.arg()});
        case ETag::Lam:
            if (!e2.isLam()) return Step::Fail;
            return pushList(After::Unshift, {e1.pat(), e1.body()}, {e2.pat(), e2.body()});
        case ETag::Case: {
            if (!e2.isCase() || e1.alts().size() != e2.alts().size()) return Step::Fail;
            // The equal number of alternatives checked above makes both flattened lists the same
            // length. The scrutinees are kept apart because they stand outside the alternatives'
            // binders and are unified only after the unshift.
            pushList(After::CaseAlts, term_flat(e1.alts()), term_flat(e2.alts()));
            st.back().s1 = e1.scrut();
            st.back().s2 = e2.scrut();
            return Step::Pushed;
        }
        case ETag::Let: {
            if (!e2.isLet() || e1.alts().size() != e2.alts().size()) return Step::Fail;
            // Body and alternatives share one Unshift frame, unlike Case, where the scrutinee is
            // handled separately.
            std::vector<PlTerm> xs{e1.body()}, ys{e2.body()};
            for (auto& t : term_flat(e1.alts())) xs.push_back(t);
            for (auto& t : term_flat(e2.alts())) ys.push_back(t);
            return pushList(After::Unshift, std::move(xs), std::move(ys));
        }
        default: return Step::Fail;
    }
}

// Each round either feeds a delivered unifier to the frame now on top or works on that frame's
// next pair. A finished frame is popped and its unifier goes to the one below; with the stack
// empty, it is the final result. Any failing pair ends the whole run, as there is no alternative
// to go back to.
std::optional<PlSubst> runUnify(std::vector<UFrame>& st, long& work) {
    std::optional<PlSubst> delivered;  // the unifier of the frame just finished
    while (!st.empty()) {
        UFrame& f = st.back();
        if (delivered) {
            PlSubst u = std::move(*delivered);
            // Moving the value out leaves the optional engaged, so without the reset the same
            // unifier would be delivered again.
            delivered.reset();
            if (f.after == After::CaseScrut) {
                // The scrutinees were unified after alpha had been applied to them, so their
                // unifier goes outside alpha. This must happen before the pop destroys f.
                PlSubst r = composeSubst(u, f.alpha);
                st.pop_back();
                delivered = std::move(r);
                continue;
            }
            // A list frame: the unifier of pair i.
            if (!u.isNull())
                for (std::size_t j = f.i + 1; j < f.xs.size(); ++j) {
                    // Counts one unit for each side rewritten.
                    work += 2;
                    f.xs[j] = apply_(u, f.xs[j]);
                    f.ys[j] = apply_(u, f.ys[j]);
                }
            f.us.push_back(std::move(u));
            ++f.i;
        }
        if (f.after != After::CaseScrut && f.i < f.xs.size()) {
            PlSubst out;
            // Copies are needed: unifyStep may push onto st, which can move the frames and leave f
            // and references into it dangling. For the same reason f is not used again in this
            // round.
            PlTerm x = f.xs[f.i], y = f.ys[f.i];
            Step s = unifyStep(x, y, out, st, work);
            if (s == Step::Fail) return std::nullopt;
            if (s == Step::Done) delivered = std::move(out);
            continue;
        }
        // The list is done: fold the unifiers, later ones outside.
        PlSubst r;
        // For unifiers u0, u1, u2 this builds (u2 after u1) after u0, so the first one found is
        // applied first. An empty list leaves r as it was constructed.
        for (auto it = f.us.rbegin(); it != f.us.rend(); ++it) r = composeSubst(r, *it);
        switch (f.after) {
            case After::Plain:
                st.pop_back();
                delivered = std::move(r);
                break;
            case After::Unshift:
                st.pop_back();
                delivered = pl_unshift_subst(r);
                break;
            case After::CaseAlts: {
                PlSubst alpha = pl_unshift_subst(r);
                // Both scrutinees are computed before the pop, because they are read from f.
                PlTerm a1 = apply_(alpha, *f.s1), a2 = apply_(alpha, *f.s2);
                st.pop_back();
                UFrame g{After::CaseScrut, {}, {}, 0, {}, {}, {}, alpha};
                // Pushed before the scrutinees are unified, so that any frame unifyStep adds lies
                // above it and delivers its unifier here. A direct result reaches it in the next
                // round.
                st.push_back(std::move(g));
                PlSubst out;
                Step s = unifyStep(a1, a2, out, st, work);
                if (s == Step::Fail) return std::nullopt;
                if (s == Step::Done) delivered = std::move(out);
                break;
            }
            case After::CaseScrut: break;  // handled above
        }
    }
    return delivered;
}

}  // namespace

// Lists of different length fail at once. Two empty lists succeed without binding anything. The
// effort is added to work, which is not reset here, so a caller can total several calls.
std::optional<PlSubst> unifylistCounted(const std::vector<PlTerm>& es1, const std::vector<PlTerm>& es2, long& work) {
    if (es1.size() != es2.size()) return std::nullopt;
    std::vector<UFrame> st;
    st.push_back(UFrame{After::Plain, es1, es2, 0, {}, {}, {}, {}});
    return runUnify(st, work);
}

// The first step runs on an empty stack; only a pair with parts to unify needs the loop.
std::optional<PlSubst> unify(const PlTerm& e1, const PlTerm& e2) {
    std::vector<UFrame> st;
    PlSubst out;
    long work = 0;
    Step s = unifyStep(e1, e2, out, st, work);
    if (s == Step::Fail) return std::nullopt;
    if (s == Step::Done) return out;
    return runUnify(st, work);
}

std::optional<PlSubst> unifylist(const std::vector<PlTerm>& es1, const std::vector<PlTerm>& es2) {
    long work = 0;
    return unifylistCounted(es1, es2, work);
}

}  // namespace kovra::rulebase
