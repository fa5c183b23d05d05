#include "Simplify/Case.hpp"

#include <algorithm>

#include "Simplify/Lambda.hpp"
#include "Term/Match.hpp"

namespace kovra::simplify {

namespace {

const Term& undef() { return EUndef<TermVar>(); }

// The level-0 free locals of t (the variables of the binder right around t), as index pairs.
std::vector<Bruijn> level0(const Term& t) {
    std::vector<Bruijn> r;
    for (const auto& v : local_freevars(t))
        if (v.deBruijn() == 0 && std::find(r.begin(), r.end(), v.bruijn()) == r.end()) r.push_back(v.bruijn());
    return r;
}

bool contains(const std::vector<Bruijn>& xs, const Bruijn& x) { return std::find(xs.begin(), xs.end(), x) != xs.end(); }

// A head of an application that may have a value without looking at its argument: a lambda
// (it may ignore it), a constructor (its fields are lazy), a choice, or a Boolean connective
// (decided by either operand).
bool nonStrictHead(const Term& h) {
    if (h.isLam() || isCon(h)) return true;
    if (!h.isVar()) return false;
    const TermVar& v = h.var();
    return v == tvnond() || v == tvand() || v == tvor() || v == tvimp();
}

}  // namespace

TermTac case_of_case(const Term& e) {
    if (!e.isCase() || !e.scrut().isCase()) return tacFail(e);
    const Term& inner = e.scrut();
    const TermAlts& outer = e.alts();
    // An outer case whose first pattern is a variable or a wildcard takes it without looking at
    // the inner case, which may then have no value: moved outside it would decide the result.
    if (!outer.empty() && (outer[0].first.isWild() || (outer[0].first.isVar() && outer[0].first.var().isLocal())))
        return tacFail(e);
    TermAlts binds;
    TermAlts outer2;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        const auto& [p, r] = outer[i];
        std::vector<Bruijn> used = level0(r);
        std::vector<Term> vs;
        for (const auto& v : local_freevars(p))
            if (v.deBruijn() == 0 && contains(used, v.bruijn())) vs.push_back(EVar(v));
        if (vs.empty()) {
            outer2.emplace_back(p, shift(2, 0, r));
            continue;
        }
        Term tup = Expression<TermVar>::mkTuple(vs);
        std::string name = "yy" + std::to_string(i);
        int pos = static_cast<int>(i);
        binds.emplace_back(lvar(0, pos, name), ELam(tup, shift(1, 1, r)));
        outer2.emplace_back(p, EApp(lvar(2, pos, name), tup));
    }
    TermAlts inner2;
    for (const auto& [q, t] : inner.alts()) inner2.emplace_back(q, ECase(shift(1, 1, t), outer2));
    Term c = ECase(shift(1, 0, inner.scrut()), std::move(inner2));
    // Rewritten, but reported as no change: only a later rule's change makes it count.
    if (binds.empty()) return ret(shift(-1, 0, c));
    return ret(ELet(std::move(binds), std::move(c)));
}

TermTac case_cut(const Term& e) {
    if (!e.isCase()) return tacFail(e);
    const TermAlts& alts = e.alts();
    Term s1 = shift(1, 0, e.scrut());
    for (std::size_t i = 0; i < alts.size(); ++i) {
        if (!match_terms(alts[i].first, s1)) continue;
        if (i + 1 == alts.size()) return tacFail(e);
        return tacOk(ECase(e.scrut(), TermAlts(alts.begin(), alts.begin() + static_cast<std::ptrdiff_t>(i) + 1)));
    }
    return tacFail(e);
}

TermTac case_of_pat(const Term& e) {
    if (!e.isCase()) return tacFail(e);
    Term s1 = shift(1, 0, e.scrut());
    bool changed = false;
    TermAlts kept;
    for (const auto& [p, r] : e.alts()) {
        PatternComparison u = matchCase(s1, p);
        if (u.outcome == MatchOutcome::Fails) {
            changed = true;
            continue;
        }
        // Reached, this alternative needs an undefined part of the scrutinee: no value.
        if (u.outcome == MatchOutcome::Diverges && kept.empty()) return tacOk(undef());
        if (u.outcome != MatchOutcome::Unifies) {
            kept.emplace_back(p, r);
            continue;
        }
        Substitution sigma;
        for (const auto& kv : u.unifier)
            if (no_wild(kv.second)) sigma.push_back(kv);
        SubstState st{sigma, keepLevels()};
        SubstResult r2 = run_subst(st, r);
        SubstResult p2 = run_subst(st, p);
        bool usePat = isPattern(p2.term);
        changed = changed || r2.changed || (usePat && p2.changed);
        kept.emplace_back(usePat ? p2.term : p, r2.term);
    }
    if (!changed) return tacFail(e);
    if (kept.empty()) return tacOk(undef());
    return tacOk(ECase(e.scrut(), std::move(kept)));
}

namespace {

// last(p): the argument of an application, else p; front(p): the function, else p.
const Term& lastOf(const Term& p) { return p.isApp() ? p.arg() : p; }
const Term& frontOf(const Term& p) { return p.isApp() ? p.fun() : p; }

bool isPairCon(const Term& t) { return t.isVar() && t.var() == tvtuple2(); }

// A tuple whose last component was removed: the pair constructor gives way to the remaining
// component, any other tuple constructor loses one comma.
Term norm(const Term& t) {
    // Down the function side to the constructor, then rebuild.
    std::vector<const Term*> spine;
    const Term* x = &t;
    while (x->isApp() && !isPairCon(x->fun())) {
        spine.push_back(x);
        x = &x->fun();
    }
    Term r = *x;
    if (x->isApp()) {
        r = x->arg();  // (,) g b
    } else if (x->isVar() && Expression<TermVar>::isTuple(*x)) {
        const std::string& n = x->var().name();
        int arity = static_cast<int>(std::count(n.begin(), n.end(), ',')) + 1;
        r = ttuple(arity - 1);
    }
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) r = EApp(std::move(r), (*it)->arg());
    return r;
}

}  // namespace

Error<std::pair<Term, std::vector<Term>>> pattern_reduce(const Term& x,
                                                         const std::pair<std::vector<Term>, std::vector<Term>>& psrs) {
    using R = std::pair<Term, std::vector<Term>>;
    const auto& [ps, rs] = psrs;
    if (!x.isApp() || !Expression<TermVar>::isTuple(x.fun())) return Fail("no pattern reduce");
    const Term& f = x.fun();
    const Term& a = x.arg();
    std::vector<Term> lasts, fronts;
    for (const auto& p : ps) {
        lasts.push_back(lastOf(p));
        fronts.push_back(frontOf(p));
    }
    if (delPattern(a, {lasts, rs})) {
        std::vector<Term> nps;
        for (const auto& fr : fronts) nps.push_back(norm(fr));
        return R(norm(f), std::move(nps));
    }
    auto ra = pattern_reduce(a, {lasts, rs});
    if (ra.isOk()) {
        const auto& [a2, ls] = ra.value();
        std::vector<Term> nps;
        for (std::size_t k = 0; k < ps.size(); ++k)
            nps.push_back(ps[k].isApp() && k < ls.size() ? EApp(ps[k].fun(), ls[k]) : ps[k]);
        return R(EApp(f, a2), std::move(nps));
    }
    auto rf = pattern_reduce(f, {fronts, rs});
    if (rf.isOk()) {
        // A pair becomes its second component only when its whole first component is ignored; a
        // reduction inside the first component is rebuilt like any other.
        const Term& h = appHead(f);
        std::vector<Term> frontLasts;
        for (const auto& fr : fronts) frontLasts.push_back(lastOf(fr));
        if (h.isVar() && h.var().name() == "(,)" && delPattern(f.arg(), {frontLasts, rs})) return R(a, lasts);
        const auto& [f2, fs] = rf.value();
        std::vector<Term> nps;
        for (std::size_t k = 0; k < ps.size(); ++k)
            nps.push_back(ps[k].isApp() && k < fs.size() ? EApp(fs[k], ps[k].arg()) : ps[k]);
        return R(EApp(f2, a), std::move(nps));
    }
    return Fail(rf.message());
}

TermTac case_reduce(const Term& e) {
    if (!e.isCase()) return tacFail(e);
    std::vector<Term> ps, rs;
    for (const auto& [p, r] : e.alts()) {
        ps.push_back(p);
        rs.push_back(r);
    }
    auto red = pattern_reduce(e.scrut(), {ps, rs});
    if (red.isFail()) return tacFail(e);
    const auto& [s2, ps2] = red.value();
    TermAlts alts;
    for (std::size_t i = 0; i < ps2.size() && i < rs.size(); ++i) alts.emplace_back(ps2[i], rs[i]);
    return tacOk(ECase(s2, std::move(alts)));
}

TermTac case_elim(const Term& e) {
    // A scrutinee without a value gives no value whatever the branches are.
    if (!e.isCase() || e.alts().size() != 2 || mayLackValue(e.scrut())) return tacFail(e);
    const auto& [p1, r1] = e.alts()[0];
    const auto& [p2, r2] = e.alts()[1];
    if (!isTrue(p1) || !isFalse(p2) || !termEq(0, 0, r1, r2)) return tacFail(e);
    auto lowered = shift_negative(1, 0, r1);
    if (lowered.isFail()) return tacFail(e);
    return tacOk(lowered.value());
}

TermTac case_of_one(const Term& e) {
    if (!e.isCase() || e.alts().size() != 1) return tacFail(e);
    const auto& [p, r] = e.alts()[0];
    Term s1 = shift(1, 0, e.scrut());
    if (auto sigma = match_terms(p, s1)) return tacOk(shift(-1, 0, unsafe_subst({*sigma, keepLevels()}, r)));
    if (!unifyPatterns(s1, p)) return tacOk(undef());
    return tacFail(e);
}

TermTac case_distr(const Term& e) {
    if (e.isApp() && has_case_arg(e)) {
        std::vector<Term> xs = flattenApp(e);
        std::size_t k = 0;
        while (!xs[k].isCase()) ++k;
        // Where the head has a value without its argument, the case stays inside: moved out it
        // would make the whole application undefined where the case is.
        if (k > 0 && nonStrictHead(xs[0])) return tacFail(e);
        const Term& c = xs[k];
        TermAlts binds;
        std::vector<std::optional<Term>> elems;  // nothing at the place of the case
        int i = 0;
        for (std::size_t j = 0; j < xs.size(); ++j) {
            if (j == k) {
                elems.emplace_back();
                continue;
            }
            const Term& a = xs[j];
            if (isSmall(a)) {
                elems.emplace_back(shift(2, 0, a));
            } else {
                std::string name = "xx" + std::to_string(i);
                binds.emplace_back(lvar(0, i, name), shift(1, 0, a));
                elems.emplace_back(lvar(1, i, name));
            }
            ++i;
        }
        TermAlts alts;
        for (const auto& [q, r] : c.alts()) {
            Term r1 = shift(1, 1, r);
            Term app = elems[0] ? *elems[0] : r1;
            for (std::size_t j = 1; j < elems.size(); ++j) app = EApp(std::move(app), elems[j] ? *elems[j] : r1);
            alts.emplace_back(q, std::move(app));
        }
        Term cs = ECase(shift(1, 0, c.scrut()), std::move(alts));
        if (binds.empty()) return tacOk(shift(-1, 0, cs));
        return tacOk(ELet(std::move(binds), std::move(cs)));
    }
    if (e.isLam() && e.body().isCase()) {
        const Term& c = e.body();
        auto s = shift_negative(1, 0, c.scrut());
        if (s.isFail()) return tacFail(e);
        auto swap01 = [](Bruijn b) {
            if (b.first == 0) return Bruijn{1, b.second};
            if (b.first == 1) return Bruijn{0, b.second};
            return b;
        };
        TermAlts alts;
        for (const auto& [q, r] : c.alts()) alts.emplace_back(q, ELam(e.pat(), fshift(0, swap01, r)));
        return tacOk(ECase(s.value(), std::move(alts)));
    }
    return tacFail(e);
}

TermTac flat_caseT(const Term& e) {
    if (!e.isCase()) return tacFail(e);
    const TermAlts& alts = e.alts();
    if (alts.empty()) return tacOk(undef());
    // A choice forgets the first-match order: only disjoint patterns may be flattened, and only
    // over a scrutinee without undefined parts (an alternative that needs one would give no value
    // before a later one is tried). Every alternative binds level 0, so the second pattern of each
    // pair is moved to level 1 first.
    if (hasUndefinedComponent(e.scrut())) return tacFail(e);
    for (std::size_t i = 0; i < alts.size(); ++i)
        for (std::size_t j = i + 1; j < alts.size(); ++j)
            if (unifyPatterns(alts[i].first, shift(1, 0, alts[j].first))) return tacFail(e);
    SeqInfo info;
    std::vector<Term> rs;
    for (const auto& [p, r] : alts) {
        TermTac x = flat_lambdaT(EApp(ELam(p, r), e.scrut()));
        info.add(x);
        rs.push_back(std::move(x).value());
    }
    Term choice = rs.back();
    for (std::size_t i = rs.size() - 1; i-- > 0;) choice = tNond(rs[i], std::move(choice));
    return seqTac(info.with(Unit{}), tacOk(std::move(choice)));
}

}  // namespace kovra::simplify
