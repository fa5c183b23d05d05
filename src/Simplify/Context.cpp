#include "Simplify/Context.hpp"

#include <algorithm>

#include "Simplify/Case.hpp"
#include "Term/Lexical.hpp"
#include "Term/Match.hpp"

namespace kovra::simplify {

namespace {

bool lessPair(const Bruijn& a, const Bruijn& b) { return a.first != b.first ? a.first < b.first : a.second < b.second; }

bool isGuardOp(const Term& f) { return termEq(0, 0, tguard(), f); }

// c |> v with the guard operator compared as a term: (c, v).
std::optional<std::pair<Term, Term>> guardTerm(const Term& e) {
    if (!e.isApp() || !e.fun().isApp() || !isGuardOp(e.fun().fun())) return std::nullopt;
    return std::pair<Term, Term>(e.fun().arg(), e.arg());
}

// Equality of guard conditions. A wildcard equals nothing here: taken as equal to anything it
// would let a different condition be dropped.
bool sameCondition(const Term& a, const Term& b) { return sameOperand(a, b); }

}  // namespace

Substitution occur_check(const Substitution& s) {
    Substitution r;
    for (const auto& [k, v] : s) {
        auto fvs = local_freevars(v);
        bool occurs = std::any_of(fvs.begin(), fvs.end(), [&](const TermVar& x) { return x.bruijn() == k; });
        if (!occurs) r.emplace_back(k, v);
    }
    return r;
}

Substitution reorient(const Substitution& s, const Term& t) {
    std::optional<std::vector<TermVar>> fvs;
    Substitution r;
    for (const auto& [k, v] : s) {
        if (v.isVar() && v.var().isLocal()) {
            Bruijn b = v.var().bruijn();
            if (b == k) continue;
            if (lessPair(b, k)) {
                if (!fvs) fvs = local_freevars(t);
                bool inT = std::any_of(fvs->begin(), fvs->end(), [&](const TermVar& x) { return x.bruijn() == k; });
                // Turned round, k would be bound to its own occurrence in t: nothing to replace.
                if (inT) continue;
            }
        }
        r.emplace_back(k, v);
    }
    return r;
}

std::optional<Substitution> equationSubst(const Term& x, const Term& y) {
    auto u = unifyPatterns(x, y);
    if (!u) return std::nullopt;
    // A variable stands for one value: a term that may have none or several is not put in.
    Substitution s;
    for (auto& [k, v] : reorient(occur_check(*u), y))
        if (!mayLackValue(v)) s.emplace_back(k, v);
    return s;
}

TermTac useEqT(const Term& e) {
    auto o = binApp(e);
    // 1. (x == y) op r
    if (o) {
        auto eq = binApp(o->x);
        if (eq && eq->op == tveq() && (o->op == tvand() || o->op == tvguard() || o->op == tvimp())) {
            auto sigma = equationSubst(eq->x, eq->y);
            if (!sigma) return tacFail(e);
            SubstResult r = apply_subst(*sigma, o->y);
            if (!r.changed) return tacFail(e);
            return tacOk(rebuildApp(e, e.fun(), r.term));
        }
        // 2. l && (w == z): the equation first.
        if (o->op == tvand() && binAppOf(o->y, tveq())) return tacOk(rebuildApp(e, rebuildApp(e.fun(), e.fun().fun(), o->y), o->x));
    }
    // 3. case (x == z) of {True -> r1; alt2}
    if (e.isCase() && e.alts().size() == 2) {
        auto eq = binAppOf(e.scrut(), tveq());
        const auto& [p1, r1] = e.alts()[0];
        if (eq && isTrue(p1)) {
            Term z1 = shift(1, 0, eq->y);
            auto sigma = equationSubst(shift(1, 0, eq->x), z1);
            if (!sigma) return tacFail(e);
            SubstResult r = apply_subst(*sigma, r1);
            if (!r.changed) return tacFail(e);
            TermAlts alts = e.alts();
            alts[0].second = r.term;
            return tacOk(ECase(e.scrut(), std::move(alts)));
        }
    }
    return tacFail(e);
}

TermTac assoc_commT(const OpTable& table, bool comm, const std::vector<IntList>& marked, const Term& e) {
    auto o = binApp(e);
    // An empty selection has no operand to form.
    if (!o || marked.empty()) return tacFail(e);
    const Term& opTerm = e.fun().fun();
    auto [op, items] = flat_assoc(marked, e);
    bool right = false;
    if (op.isGlobal()) {
        auto info = lookupOp(table, op.gName());
        right = info && info->second == RightAssoc;
    }
    auto combine = [&](const std::vector<Term>& ts) {
        if (right) {
            Term r = ts.back();
            for (std::size_t i = ts.size() - 1; i-- > 0;) r = EApp(EApp(opTerm, ts[i]), std::move(r));
            return r;
        }
        Term r = ts.front();
        for (std::size_t i = 1; i < ts.size(); ++i) r = EApp(EApp(opTerm, std::move(r)), ts[i]);
        return r;
    };
    auto grouped = group_terms(combine, comm, marked, items);
    if (!grouped) return tacFail(e);
    return tacOk(combine(*grouped));
}

TermTac export_assertion(const Term& e) {
    // 1. g (c |> x) (c' |> y)
    if (e.isApp() && e.fun().isApp()) {
        auto a = guardTerm(e.fun().arg());
        auto b = guardTerm(e.arg());
        if (a && b) {
            if (!sameCondition(a->first, b->first)) return tacFail(e);
            // Not out of a constructor's fields (lazy) or a lambda's arguments (it may ignore
            // them): the application has a value where the condition fails.
            const Term& g = appHead(e.fun().fun());
            if (isCon(g) || g.isLam()) return tacFail(e);
            return tacOk(tGuard(a->first, EApp(EApp(e.fun().fun(), a->second), b->second)));
        }
    }
    // 2. case s of {p_i -> c |> v_i}
    if (e.isCase()) {
        const TermAlts& alts = e.alts();
        if (alts.empty()) return tacFail(e);
        std::vector<Term> conds;
        TermAlts inner;
        for (const auto& [p, r] : alts) {
            auto gd = binAppOf(r, tvguard());
            if (!gd) return tacFail(e);
            if (std::none_of(conds.begin(), conds.end(), [&](const Term& c) { return sameCondition(c, gd->x); }))
                conds.push_back(gd->x);
            inner.emplace_back(p, gd->y);
        }
        if (conds.size() != 1) return tacFail(e);
        // A condition that uses the alternatives' own variables cannot be moved out of them.
        auto c = shift_negative(1, 0, conds.front());
        if (c.isFail()) return tacFail(e);
        return tacOk(tGuard(c.value(), ECase(e.scrut(), std::move(inner))));
    }
    return tacFail(e);
}

TermTac import_assertion(const Term& e) {
    if (e.isApp() && has_case_arg(e)) return case_distr(e);
    if (auto g = guardTerm(e)) {
        const Term& c = g->first;
        const Term& v = g->second;
        if (v.isApp() && v.fun().isApp() && v.fun().fun().isVar()) {
            const TermVar& op = v.fun().fun().var();
            const std::string& n = op.name();
            // Not into a constructor: its fields are lazy, so the guarded fields would give a
            // value where the guarded term has none.
            if (op.isGlobal() && isInfix(n) && !isConstructor(n))
                return tacOk(EApp(EApp(v.fun().fun(), tGuard(c, v.fun().arg())), tGuard(c, v.arg())));
        }
    }
    return tacFail(e);
}

}  // namespace kovra::simplify
