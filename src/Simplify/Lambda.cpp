#include "Simplify/Lambda.hpp"

#include "Simplify/Quantifier.hpp"
#include "Term/Match.hpp"

namespace kovra::simplify {

namespace {

const Term& undef() { return EUndef<TermVar>(); }

// Whether t refers to a variable of the binder right around it.
bool usesLevel0(const Term& t) {
    for (const auto& v : local_freevars(t))
        if (v.deBruijn() == 0) return true;
    return false;
}

// beta_reduce of an application whose function part is not itself an application.
TermTac betaAt(const Term& e) {
    const Term& f = e.fun();
    const Term& a = e.arg();
    if (f.isLam()) {
        if (auto sigma = match_terms(f.pat(), a)) return tacOk(unsafe_subst({*sigma, lowerByOne()}, f.body()));
        // The argument may still come to match later; only a clash makes the application undefined.
        if (unifyPatterns(shift(1, 0, a), f.pat())) return tacFail(e);
        return tacOk(undef());
    }
    if (f.isCase()) {
        Term a1 = shift(1, 0, a);
        SeqInfo info;
        TermAlts alts;
        for (const auto& [p, r] : f.alts()) {
            TermTac x = beta_reduce(EApp(r, a1));
            info.add(x);
            alts.emplace_back(p, std::move(x).value());
        }
        return seqTac(info.with(Unit{}), tacOk(ECase(f.scrut(), std::move(alts))));
    }
    if (f.isLet()) {
        TermTac x = beta_reduce(EApp(f.body(), shift(1, 0, a)));
        return seqTac(x, tacOk(ELet(f.alts(), x.value())));
    }
    return tacFail(e);
}

}  // namespace

TermTac beta_reduce(const Term& e) {
    if (!e.isApp()) return tacFail(e);
    // Down the function side of the application spine (a call may have many arguments), then
    // back up: a function part that became a lambda is applied to its argument at once.
    std::vector<const Term*> spine;
    const Term* x = &e;
    while (x->fun().isApp()) {
        spine.push_back(x);
        x = &x->fun();
    }
    TermTac r = betaAt(*x);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const Term& node = **it;
        if (r.value().isLam()) {
            r = bindT(r, [&](const Term& f) { return betaAt(EApp(f, node.arg())); });
        } else {
            r = fmapTac([&](const Term& f) { return rebuildApp(node, f, node.arg()); }, r);
        }
    }
    return r;
}

TermTac eta_reduce(const Term& e) {
    if (!e.isLam() || !e.body().isApp() || !e.body().fun().isLam()) return tacFail(e);
    const Term& p = e.pat();
    const Term& q = e.body().fun().pat();
    const Term& c = e.body().fun().body();
    const Term& a = e.body().arg();
    if (!isPattern(a)) return tacFail(e);
    std::vector<TermVar> pv = all_vars(p);
    for (const auto& v : all_vars(a))
        if (std::find(pv.begin(), pv.end(), v) == pv.end()) return tacFail(e);
    int k = 0;
    for (const auto& v : pv)
        if (v.isLocal()) k = std::max(k, v.deBruijn_());
    k += 1;
    auto up = [k](Bruijn b) { return b.first == 0 ? Bruijn{0, b.second + k} : b; };
    Term q2 = fshift(0, up, q);
    Term c2 = fshift(0, up, c);
    auto sigma = match_terms(shift(1, 0, a), q2);
    if (!sigma) return tacFail(e);
    Term c3 = apply_subst(*sigma, c2).term;
    auto sigma2 = match_terms(a, q2);
    Term p2 = sigma2 ? apply_subst(*sigma2, p).term : p;
    return tacOk(shift(-1, 0, ELam(p2, c3)));
}

TermTac lambda_of_one_case(const Term& e) {
    if (!e.isLam() || !e.body().isCase() || e.body().alts().size() != 1) return tacFail(e);
    const Term& p = e.pat();
    const Term& s = e.body().scrut();
    const auto& [q, r] = e.body().alts()[0];
    if (!termEq(0, 0, s, p)) return tacFail(e);
    auto sigma = match_terms(shift(1, 0, s), q);
    if (!sigma) return tacFail(e);
    return tacOk(ELam(q, shift(-1, 1, apply_subst(*sigma, r).term)));
}

TermTac elimParam(const Term& e) {
    // \p -> f p with f free of p's variables. A let under the lambda is left alone: moving it
    // out would leave the body indexed for the old nesting.
    if (!e.isLam() || !e.body().isApp()) return tacFail(e);
    const Term& f = e.body().fun();
    const Term& a = e.body().arg();
    if (!sameOperand(a, e.pat()) || usesLevel0(f)) return tacFail(e);
    return tacOk(shift(-1, 1, f));
}

TermTac addParam(const Term& e) {
    Term x = lvar(0, 0, "x");
    return tacOk(ELam(x, EApp(shift(1, 0, e), x)));
}

TermTac lambda_to_case(const Term& e) {
    if (!e.isLam()) return tacFail(e);
    Term x = lvar(0, 0, "x");
    return tacOk(ELam(x, ECase(x, {{shift(1, 1, e.pat()), shift(1, 1, e.body())}})));
}

TermTac let_to_lambda(const Term& e) {
    if (!e.isLet() || e.alts().size() != 1) return tacFail(e);
    const auto& [p, d] = e.alts()[0];
    // A let pattern is matched only when one of its variables is needed, a lambda pattern as soon
    // as the lambda is applied: only a pattern that cannot fail keeps the meaning.
    if (!p.isWild() && !(p.isVar() && p.var().isLocal())) return tacFail(e);
    auto d1 = shift_negative(1, 0, d);
    if (d1.isFail()) return tacFail(e);
    return tacOk(EApp(ELam(p, e.body()), d1.value()));
}

TermTac flat_lambdaT(const Term& e) {
    if (!e.isApp() || !e.fun().isLam()) return tacFail(e);
    const Term& p = e.fun().pat();
    const Term& b = e.fun().body();
    const Term& a = e.arg();
    // The pattern as an equation holds only for defined parts: (x, 1) == (undefined, 1) gives no
    // value where the lambda takes undefined for x. Beta reduction deals with such arguments.
    if (hasUndefinedComponent(a)) return tacFail(e);
    if (!usesLevel0(b)) {
        TermTac q = quantT(texists(), ELam(p, tEq(p, shift(1, 0, a))));
        return seqTac(q, tacOk(tGuard(q.value(), shift(-1, 0, b))));
    }
    auto sigma = match_terms(p, shift(1, 0, a));
    if (!sigma) return tacFail(e);
    SubstResult b2 = apply_subst(*sigma, b);
    if (!b2.changed) return tacFail(e);
    return tacOk(EApp(ELam(p, b2.term), a));
}

}  // namespace kovra::simplify
