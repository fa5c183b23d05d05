/*
 * Rewrites let terms: equations that are not needed are dropped, matching ones split or
 * substituted away, nested lets merged, and a let in an application or a scrutinee moved outward.
 * Each rule tests for its shape and gives tacFail(e) where it does not apply. Equations of one let
 * may refer to each other, so patterns, right sides and body alike count its variables as level 0.
 * A term that crosses that binder therefore has to be shifted.
 */
#include "Simplify/Let.hpp"

#include <algorithm>

#include "Term/Match.hpp"

namespace kovra::simplify {

namespace {

// The let's own variables that t refers to (level 0 among its free locals), as index pairs.
std::vector<Bruijn> used(const Term& t) {
    // Free of duplicates, since let_reduce tells from the size alone whether its set has grown.
    std::vector<Bruijn> r;
    for (const auto& v : local_freevars(t))
        if (v.deBruijn() == 0 && std::find(r.begin(), r.end(), v.bruijn()) == r.end()) r.push_back(v.bruijn());
    return r;
}

bool meets(const std::vector<Bruijn>& xs, const std::vector<Bruijn>& ys) {
    for (const auto& x : xs)
        if (std::find(ys.begin(), ys.end(), x) != ys.end()) return true;
    return false;
}

}  // namespace

TermTac let_reduce(const Term& e) {
    if (!e.isLet()) return tacFail(e);
    const TermAlts& eqs = e.alts();
    std::vector<std::vector<Bruijn>> defs, uses;
    for (const auto& [p, d] : eqs) {
        defs.push_back(used(p));
        uses.push_back(used(d));
    }
    // Reachable variables, from the body through the equations that define them.
    std::vector<Bruijn> prev;
    std::vector<Bruijn> reach = used(e.body());
    // Variables are only appended, so those past prev.size() are the new ones. With x = y, y = 1,
    // z = 2 and body x, reach goes from {x} to {x, y}, the next round adds nothing, and z is
    // dropped.
    while (reach.size() > prev.size()) {
        std::vector<Bruijn> fresh(reach.begin() + static_cast<std::ptrdiff_t>(prev.size()), reach.end());
        std::vector<Bruijn> next = reach;
        for (std::size_t k = 0; k < eqs.size(); ++k)
            if (meets(defs[k], fresh))
                for (const auto& u : uses[k])
                    if (std::find(next.begin(), next.end(), u) == next.end()) next.push_back(u);
        prev = std::move(reach);
        reach = std::move(next);
    }
    TermAlts kept;
    // One reached variable keeps the whole equation, whatever else its pattern binds.
    for (std::size_t k = 0; k < eqs.size(); ++k)
        if (meets(defs[k], reach)) kept.push_back(eqs[k]);
    if (kept.empty()) return tacOk(shift(-1, 0, e.body()));
    if (kept.size() < eqs.size()) return tacOk(ELet(std::move(kept), e.body()));
    return tacFail(e);
}

TermTac let_const(const Term& e) {
    if (!e.isLet() || !used(e.body()).empty()) return tacFail(e);
    return tacOk(shift(-1, 0, e.body()));
}

TermAlts split_let(const std::pair<Term, Term>& eq) {
    const auto& [p, d] = eq;
    auto sigma = match_terms(p, d);
    if (!sigma) return {eq};
    TermAlts r;
    for (const auto& v : local_freevars(p)) {
        const Term* t = al_find(v.bruijn(), *sigma);
        if (!t) return {eq};
        r.emplace_back(EVar(v), *t);
    }
    // Empty when p matches without binding a variable: the equation then disappears from the let.
    return r;
}

TermTac let_cons(const Term& e) {
    if (!e.isLet()) return tacFail(e);
    TermAlts eqs2;
    for (const auto& eq : e.alts())
        for (auto& x : split_let(eq)) eqs2.push_back(std::move(x));
    if (eqs2.empty()) return tacOk(shift(-1, 1, e.body()));
    if (eqs2.size() == e.alts().size()) return tacFail(e);
    return tacOk(ELet(std::move(eqs2), e.body()));
}

TermTac let_elim(const Term& e) {
    if (!e.isLet() || e.alts().size() != 1) return tacFail(e);
    const auto& [p, d] = e.alts()[0];
    if (!p.isVar()) return tacFail(e);
    // A recursive right side refers to the variable by its index, whatever name it shows.
    if (p.var().isLocal()) {
        for (const auto& v : local_freevars(d))
            if (v.bruijn() == p.var().bruijn()) return tacFail(e);
    }
    auto sigma = match_terms(p, d);
    if (!sigma) return tacFail(e);
    // Unlike a lambda's argument, d is already indexed inside the let, so it goes in with its
    // levels kept; the one shift afterwards lowers body and inserted copies together.
    return tacOk(shift(-1, 0, unsafe_subst({*sigma, keepLevels()}, e.body())));
}

TermTac let_flatls(const Term& e) {
    if (!e.isLet()) return tacFail(e);
    const TermAlts& eqs = e.alts();
    if (std::none_of(eqs.begin(), eqs.end(), [](const auto& q) { return q.second.isLet(); })) return tacFail(e);
    int n = nextBruijn(e);
    std::vector<TermAlts> groups;  // collected last to first
    // Offsets are given out from the last equation backwards. If n starts at 2 and the last nested
    // let has nextBruijn 3, the nested let before it starts at 5, so their variables stay apart.
    for (std::size_t i = eqs.size(); i-- > 0;) {
        const auto& [p, d] = eqs[i];
        if (!d.isLet()) {
            groups.push_back({eqs[i]});
            continue;
        }
        TermAlts g{{p, lift_append(n, d.body())}};
        for (const auto& [p2, d2] : d.alts()) g.emplace_back(lift_append(n, p2), lift_append(n, d2));
        groups.push_back(std::move(g));
        n += nextBruijn(d);
    }
    // Reversed again, so the equations keep their source order.
    TermAlts out;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) out.insert(out.end(), it->begin(), it->end());
    return tacOk(ELet(std::move(out), e.body()));
}

TermTac let_flate(const Term& e) {
    if (!e.isLet() || !e.body().isLet()) return tacFail(e);
    int k = nextBruijn(e);
    const Term& inner = e.body();
    TermAlts eqs = e.alts();
    // The outer equations keep their indices; only the inner let's terms are renumbered, from k
    // on.
    for (const auto& [p, d] : inner.alts()) eqs.emplace_back(lift_append(k, p), lift_append(k, d));
    return tacOk(ELet(std::move(eqs), lift_append(k, inner.body())));
}

TermTac let_distr(const Term& e) {
    if (e.isApp() && has_let_arg(e)) {
        std::vector<Term> xs = flattenApp(e);
        std::size_t k = 0;
        while (!xs[k].isLet()) ++k;
        const Term& l = xs[k];
        // The other operands come under the let's binder and move up one level; its body is
        // already there. Further let operands stay where they are.
        auto elem = [&](std::size_t j) { return j == k ? l.body() : shift(1, 0, xs[j]); };
        Term app = elem(0);
        for (std::size_t j = 1; j < xs.size(); ++j) app = EApp(std::move(app), elem(j));
        return tacOk(ELet(l.alts(), std::move(app)));
    }
    if (e.isCase() && e.scrut().isLet()) {
        const Term& l = e.scrut();
        TermAlts alts;
        // Level 0 here belongs to the alternative's own pattern, so the let slips in above it:
        // level 0 stays, level 1 becomes 2.
        for (const auto& [p, r] : e.alts()) alts.emplace_back(p, shift(1, 1, r));
        return tacOk(ELet(l.alts(), ECase(l.body(), std::move(alts))));
    }
    return tacFail(e);
}

}  // namespace kovra::simplify
