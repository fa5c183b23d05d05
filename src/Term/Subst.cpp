/*
 * Replaces free locals by terms in one pass over the term. A variable is first looked up in the
 * substitution, then offered to the level map, and finally reported as marked if neither settles
 * it. Keys are relative to the root, so the depth is subtracted before a lookup and added back
 * afterwards.
 */
#include "Term/Subst.hpp"

namespace kovra {

LevelMap keepLevels() {
    return [](int l) -> std::optional<int> { return l; };
}
LevelMap lowerByOne() {
    return [](int l) -> std::optional<int> { return l - 1; };
}
LevelMap noLevels() {
    return [](int) -> std::optional<int> { return std::nullopt; };
}

SubstResult subst(const SubstState& st, int d0, const Term& e) {
    const auto& [sigma, levels] = st;
    bool changed = false;
    std::vector<TermVar> marked;
    // rebuildExpr calls the callback in source order, so marks come out in traversal order.
    Term r = rebuildExpr<TermVar>(e, d0, Patterns::Visit, [&](const Term& x, int d) -> std::optional<Term> {
        if (!x.isVar()) return std::nullopt;
        const TermVar& v = x.var();
        if (v.isGlobal() || v.deBruijn() < d) return x;
        Bruijn key{v.deBruijn() - d, v.deBruijn_()};
        if (const Term* t = al_find(key, sigma)) {
            changed = true;
            // The replacement is written relative to the root, so its free locals rise by the
            // binders passed: at d = 2, variable (3,0) has key (1,0), and a replacement (0,0)
            // becomes (2,0).
            return shift(d, 0, *t);
        }
        // An empty LevelMap acts like noLevels.
        if (auto m = levels ? levels(key.first) : std::nullopt) {
            // Returning x itself keeps the node shared and changed false.
            if (*m + d == v.deBruijn()) return x;
            changed = true;
            return lvar(*m + d, key.second, v.lName());
        }
        marked.push_back(Local(key, v.lName()));
        return x;
    });
    return SubstResult{std::move(r), changed, std::move(marked)};
}

// Here d must already count the alternative's own binder; otherwise its pattern variables at level
// 0 would be looked up in sigma.
SubstAltResult subst_a(const SubstState& st, int d, const std::pair<Term, Term>& alt) {
    SubstResult p = subst(st, d, alt.first);
    SubstResult r = subst(st, d, alt.second);
    p.marked.insert(p.marked.end(), r.marked.begin(), r.marked.end());
    return SubstAltResult{{std::move(p.term), std::move(r.term)}, p.changed || r.changed, std::move(p.marked)};
}

SubstResult run_subst(const SubstState& st, const Term& e) { return subst(st, 0, e); }

SubstResult apply_subst(const Substitution& sigma, const Term& e) { return run_subst({sigma, noLevels()}, e); }

Term unsafe_subst(const SubstState& st, const Term& e) { return run_subst(st, e).term; }

// Keys stay as they are and only replacements are lowered. An entry whose key lies below n is
// dropped, unless its replacement is a local at level n or above.
Error<Substitution> normal_subst(int n, const Substitution& sigma) {
    Substitution out;
    out.reserve(sigma.size());
    for (const auto& [key, t] : sigma) {
        if (t.isVar() && t.var().isLocal() && t.var().deBruijn() >= n) {
            // A variable of the lifted term: resolved once through the substitution itself.
            const TermVar& v = t.var();
            // One step only: a variable found inside *t2 is not looked up again.
            if (const Term* t2 = al_find(v.bruijn(), sigma)) {
                if (isConstExpr(*t2)) {
                    out.emplace_back(key, *t2);
                } else {
                    KTRY(Term low, shift_negative(n, 0, *t2));
                    out.emplace_back(key, std::move(low));
                }
            } else {
                // Unbound in sigma, so it is simply lowered: with n = 2, (3,1) becomes (1,1).
                out.emplace_back(key, lvar(v.deBruijn() - n, v.deBruijn_(), v.lName()));
            }
        } else if (key.first >= n) {
            KTRY(Term low, shift_negative(n, 0, t));
            out.emplace_back(key, std::move(low));
        }
    }
    return out;
}

}  // namespace kovra
