#include "Simplify/Quantifier.hpp"

#include "Simplify/Logic.hpp"
#include "Term/Match.hpp"

namespace kovra::simplify {

namespace {

const Term& undef() { return EUndef<TermVar>(); }

// The result of a rule on the lambda under q, with q put back in front of a lambda.
TermTac underQuantifier(const Term& q, TermTac r) {
    if (r.isFail() || !r.value().isLam()) return r;
    return fmapTac([&](const Term& t) { return EApp(q, t); }, r);
}

}  // namespace

TermTac quantT(const Term& q, const Term& e) {
    if (!e.isLam()) return tacFail(EApp(q, e));
    const Term& b = e.body();
    std::vector<Term> vs;
    for (const auto& v : local_freevars(b))
        if (v.deBruijn() == 0) vs.push_back(EVar(v));
    if (vs.empty()) return tacOk(shift(-1, 0, b));
    Term t = Expression<TermVar>::mkTuple(vs);
    if (termEq(0, 0, t, e.pat())) return tacFail(EApp(q, e));
    return tacOk(EApp(q, ELam(t, b)));
}

TermTac solve_Pattern(const Term& e) {
    if (!e.isLam()) return tacFail(e);
    const Term& p = e.pat();
    auto eq = binApp(e.body());
    if (!eq || !e.body().fun().fun().isVar() || !(eq->op == tveq())) return tacFail(e);
    auto sigma = unifyPatterns(eq->x, eq->y);
    if (!sigma) return tacFail(e);
    // Only the bindings of the pattern's own variables (level 0) can instantiate it.
    Substitution down;
    Substitution consts;
    bool lowerable = true;
    for (const auto& [k, v] : *sigma) {
        if (k.first != 0) continue;
        if (isConstExpr(v)) consts.emplace_back(k, v);
        auto v1 = shift_negative(1, 0, v);
        if (v1.isFail()) lowerable = false;
        else down.emplace_back(k, v1.value());
    }
    if (lowerable) {
        SubstResult r = apply_subst(down, p);
        if (r.marked.empty()) return tacOk(r.term);
    }
    // Some variables stay open: fix those that the equation binds to constants, in the pattern
    // and in the body alike, so that the body refers to no variable the pattern lost.
    SubstResult p2 = run_subst({consts, keepLevels()}, p);
    if (!p2.changed) return tacFail(e);
    return tacOk(ELam(p2.term, unsafe_subst({consts, keepLevels()}, e.body())));
}

TermTac thatT(const Term& e) {
    if (!e.isLam()) return tacFail(EApp(tthat(), e));
    return underQuantifier(tthat(), solve_Pattern(e));
}

TermTac someT(const Term& e) {
    if (!e.isLam()) return tacFail(EApp(tsome(), e));
    const Term& p = e.pat();
    const Term& b = e.body();
    if (isFalse(b)) return tacOk(undef());
    auto some = [&](Term body) { return EApp(tsome(), ELam(p, std::move(body))); };
    if (auto o = binApp(b)) {
        const TermVar& op = o->op;
        if (op == tvguard() && isTrue(o->y)) return tacOk(some(o->x));
        if (op == tvguard()) return tacOk(some(tAnd(o->x, o->y)));
        if (op == tvor() || op == tvnond()) return tacOk(tNond(some(o->x), some(o->y)));
        if (op == tvand() && o->y.isApp() && o->y.fun().isLam()) {
            const Term& lam = o->y.fun();
            Term inner = ELam(lam.pat(), tAnd(shift(1, 0, o->x), lam.body()));
            return tacOk(some(EApp(std::move(inner), o->y.arg())));
        }
    }
    if (notTrue(b)) return tacOk(undef());
    return underQuantifier(tsome(), solve_Pattern(e));
}

TermTac descrT(const Term& e) {
    if (!e.isApp() || !e.fun().isVar()) return tacFail(e);
    const TermVar& v = e.fun().var();
    const Term& a = e.arg();
    if (v == tvsome()) return someT(a);
    if (v == tvforall()) return quantT(tforall(), a);
    if (v == tvthat()) return thatT(a);
    if (v == tvexists()) return quantT(texists(), a);
    return tacFail(e);
}

}  // namespace kovra::simplify
