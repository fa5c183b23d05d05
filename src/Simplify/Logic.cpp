#include "Simplify/Logic.hpp"

#include "Simplify/Occurrence.hpp"
#include "Term/Match.hpp"

namespace kovra::simplify {

namespace {

const Term& undef() { return EUndef<TermVar>(); }

// Every occurrence of x inside y replaced by the truth value c. An operand with a wildcard is
// not used: it would "equal" every subterm; nor one that may lack a value or have several.
TermTac context(const Term& x, const Term& c, const Term& y) {
    // Tested first: in a long chain both x and y may be long, and the tests below scan x.
    if (cannotOccur(x, y)) return ret(y);
    if (!no_wild(x) || mayLackValue(x)) return ret(y);
    return replace_all(x, c, y);
}

}  // namespace

TermTac logicNot(const Term& y) {
    if (y.isUndef()) return tacOk(undef());
    if (isTrue(y)) return tacOk(tfalse());
    if (isFalse(y)) return tacOk(ttrue());
    return tacFail(EApp(EVar(tvnot()), y));
}

TermTac logicAnd(const Term& x, const Term& y) {
    if (isTrue(x)) return tacOk(y);
    if (isFalse(x)) return tacOk(tfalse());
    if (isTrue(y)) return tacOk(x);
    if (isFalse(y)) return tacOk(tfalse());
    if (x.isUndef() || y.isUndef()) return tacOk(undef());
    return bindT(context(x, ttrue(), y), [&](const Term& y2) {
        if (auto o = binAppOf(x, tvor())) return tacOk(tOr(tAnd(o->x, y2), tAnd(o->y, y2)));
        if (auto g = binAppOf(x, tvguard())) return tacOk(tGuard(g->x, tAnd(g->y, y2)));
        if (auto n = binAppOf(x, tvnond())) return tacOk(tNond(tAnd(n->x, y2), tAnd(n->y, y2)));
        return ret(tAnd(x, y2));
    });
}

TermTac logicOr(const Term& x, const Term& y) {
    if (isTrue(x)) return tacOk(ttrue());
    if (isFalse(x)) return tacOk(y);
    if (isFalse(y)) return tacOk(x);
    if (isTrue(y)) return tacOk(ttrue());
    if (x.isUndef() || y.isUndef()) return tacOk(undef());
    return bindT(context(x, tfalse(), y), [&](const Term& y2) {
        if (auto i = binAppOf(x, tvimp())) return tacOk(tImp(i->x, tOr(i->y, y2)));
        if (auto n = binAppOf(x, tvnond())) return tacOk(tNond(tOr(n->x, y2), tOr(n->y, y2)));
        return ret(tOr(x, y2));
    });
}

TermTac logicImp(const Term& x, const Term& y) {
    if (isTrue(y)) return tacOk(ttrue());
    if (isFalse(x)) return tacOk(ttrue());
    if (isTrue(x)) return tacOk(y);
    return bindT(context(x, ttrue(), y), [&](const Term& y2) { return ret(tImp(x, y2)); });
}

TermTac logicGuard(const Term& x, const Term& y) {
    if (x.isUndef()) return tacOk(undef());
    if (isTrue(x)) return tacOk(y);
    if (isFalse(x)) return tacOk(undef());
    if (y.isUndef()) return tacOk(undef());
    if (notTrue(x)) return tacOk(undef());
    return bindT(context(x, ttrue(), y), [&](const Term& y2) {
        if (auto n = binAppOf(x, tvnond())) return tacOk(tNond(tGuard(n->x, y2), tGuard(n->y, y2)));
        return ret(tGuard(x, y2));
    });
}

TermTac logicNond(const Term& x, const Term& y) {
    if (x.isUndef()) return tacOk(y);
    if (y.isUndef()) return tacOk(x);
    if (sameOperand(x, y)) return tacOk(x);
    return tacFail(tNond(x, y));
}

TermTac logicEq(const Term& x, const Term& y) {
    if (auto n = binAppOf(x, tvnond())) return tacOk(tNond(tEq(n->x, y), tEq(n->y, y)));
    if (auto n = binAppOf(y, tvnond())) return tacOk(tNond(tEq(x, n->x), tEq(x, n->y)));
    if (x.isApp() && y.isApp()) {
        std::vector<Term> xs = flattenApp(x);
        std::vector<Term> ys = flattenApp(y);
        if (termEq(0, 0, xs[0], ys[0]) && isCon(xs[0])) {
            // Decided as a whole as (==) decides it, left to right: a False or an undefined
            // among the pairs stands only when nothing before it could have come out otherwise.
            switch (compareOperands(x, y).outcome) {
                case MatchOutcome::Fails: return tacOk(tfalse());
                case MatchOutcome::Diverges: return tacOk(undef());
                case MatchOutcome::Undecided: return tacFail(tEq(x, y));
                case MatchOutcome::Unifies: break;
            }
            std::vector<Term> rest;
            for (std::size_t i = 1; i < xs.size() && i < ys.size(); ++i) {
                Term r = evalT(tEq(xs[i], ys[i])).value();
                if (isFalse(r)) return tacOk(tfalse());
                if (!isTrue(r)) rest.push_back(std::move(r));
            }
            if (rest.empty()) return tacOk(ttrue());
            Term c = rest.back();
            for (std::size_t i = rest.size() - 1; i-- > 0;) c = tAnd(rest[i], std::move(c));
            return tacOk(std::move(c));
        }
    }
    return tacFail(tEq(x, y));
}

TermTac logicT(const Term& e) {
    if (e.isApp() && e.fun().isVar()) {
        if (e.fun().var() == tvnot()) {
            TermTac r = logicNot(e.arg());
            return r.changed() ? r : tacFail(e);
        }
        return tacFail(e);
    }
    auto b = binApp(e);
    if (!b) return tacFail(e);
    const TermVar& v = b->op;
    const Term& x = b->x;
    const Term& y = b->y;
    if (v == tvand()) return elseTLazy(logicAnd(x, y), [&] { return logicAnd(y, x); });
    if (v == tvor()) return elseTLazy(logicOr(x, y), [&] { return logicOr(y, x); });
    if (v == tvguard()) return logicGuard(x, y);
    if (v == tvimp()) return logicImp(x, y);
    if (v == tveq()) return logicEq(x, y);
    if (v == tvnond()) return logicNond(x, y);
    return tacFail(e);
}

bool notTrue(const Term& root) {
    // Evaluated with an explicit stack: conjunctions and disjunctions may form long chains.
    // A pending entry holds the right operand and whether it belongs to && (needed only when
    // the left operand is not "never True") or to || (needed only when the left one is).
    std::vector<std::pair<const Term*, bool>> pending;
    const Term* cur = &root;
    for (;;) {
        bool val = false;
        // Follow the shape down to a value or a split.
        for (;;) {
            const Term& e = *cur;
            if (e.isVar()) {
                val = e.var() == tvfalse();
                break;
            }
            if (e.isLam()) {
                cur = &e.body();
                continue;
            }
            if (!e.isApp()) {
                val = false;
                break;
            }
            const Term& f = e.fun();
            if (!f.isApp()) {
                cur = &f;
                continue;
            }
            const Term& g = f.fun();
            if (!g.isVar()) {
                cur = &f;
                continue;
            }
            const TermVar& v = g.var();
            if (v == tvand()) {
                pending.push_back({&e.arg(), true});
                cur = &f.arg();
                continue;
            }
            if (v == tvor()) {
                pending.push_back({&e.arg(), false});
                cur = &f.arg();
                continue;
            }
            if (v == tvguard()) {
                if (isFalse(e.arg())) {
                    val = true;
                    break;
                }
                cur = &f.arg();
                continue;
            }
            val = v == tvfalse();
            break;
        }
        // Combine with the pending operators.
        for (;;) {
            if (pending.empty()) return val;
            auto [right, isAnd] = pending.back();
            pending.pop_back();
            if (isAnd ? !val : val) {
                cur = right;  // the result is that of the right operand
                break;
            }
        }
    }
}

}  // namespace kovra::simplify
