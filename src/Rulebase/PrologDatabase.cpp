// The clause database sorted by predicate, the index of variable positions, and the renaming
// apart of candidate clauses.
#include "Rulebase/PrologEngine.hpp"

#include <algorithm>

namespace kovra::rulebase {

// Clauses of one predicate keep their insertion order, since a known key gets the clause at the
// back of its list.
PlDatabase pl_addTClause(PlDatabase db, const PlClause& c) {
    const PlVar& p = c.head.pred;
    for (auto it = db.begin(); it != db.end(); ++it) {
        if (it->first == p) {
            it->second.push_back(c);
            return db;
        }
        // The first key past p is the insertion point, which keeps the keys ascending as the
        // binary search in candidatesFor requires.
        if (!(it->first < p)) {
            db.insert(it, {p, {c}});
            return db;
        }
    }
    db.push_back({p, {c}});
    return db;
}

PlDatabase cls2database(const std::vector<TClause>& cs) {
    PlDatabase db;
    for (const auto& c : cs) db = pl_addTClause(std::move(db), pl_cls2pl(c));
    return db;
}

int var_id(const PlVar& v) {
    if (v.isPGlobal()) internalError("var_id: global variable");
    return v.pos;
}

namespace {
// Only raises m, so one running maximum can be carried through several terms; rigid constants do
// not count.
void indexOf(const PlTerm& e, int& m) {
    walkExpr(e, 0, Patterns::Skip, [&](const PlTerm& x, int, bool) {
        if (x.isVar() && (x.var().isPLocal() || x.var().isProlog())) m = std::max(m, x.var().pos);
        return true;
    });
}
}  // namespace

int pl_get_index(const std::vector<PlTerm>& es) {
    int m = 0;
    for (const auto& e : es) indexOf(e, m);
    return m;
}

int pl_get_index(const std::vector<PlFormula>& fs) {
    int m = 0;
    for (const auto& f : fs)
        for (const auto& a : f.args) indexOf(a, m);
    return m;
}

namespace {
// Unification variables only: bound variables keep their indices, which is what identifies them.
PlVar renameVar(const PlVar& v, int m) {
    if (!v.isProlog()) return v;
    PlVar w = v;
    // The extra 1 clears position m itself even for position 0: with m = 4, positions 0 and 2
    // become 5 and 7.
    w.pos = v.pos + m + 1;
    return w;
}
}  // namespace

PlFormula renameFormula(const PlFormula& f, int m) {
    return mapFormula<PlVar>([m](const PlVar& v) { return renameVar(v, m); }, f);
}
// Expects a clause already renamed; starting at m keeps the index from falling when the clause has
// no variables.
int clauseIndex(int m, const PlClause& c) {
    int r = m;
    for (const auto& a : c.head.args) indexOf(a, r);
    for (const auto& h : c.hyps)
        for (const auto& a : h.args) indexOf(a, r);
    return r;
}
// The pointer leads into db, so it is valid only while db is left unchanged.
const std::vector<PlClause>* candidatesFor(const PlVar& p, const PlDatabase& db) {
    auto it = std::lower_bound(db.begin(), db.end(), p,
                               [](const std::pair<PlVar, std::vector<PlClause>>& e, const PlVar& q) { return e.first < q; });
    if (it == db.end() || !(it->first == p)) return nullptr;
    return &it->second;
}

// Head and hypotheses share the same m, so a variable occurring in both stays one variable.
std::pair<int, PlClause> pl_renameClause(int m, const PlClause& c) {
    PlClause r{{}, renameFormula(c.head, m)};
    for (const auto& h : c.hyps) r.hyps.push_back(renameFormula(h, m));
    return {clauseIndex(m, r), std::move(r)};
}

std::vector<std::pair<int, PlClause>> pl_clausesFor(const PlFormula& g, const PlDatabase& db, int idx) {
    std::vector<std::pair<int, PlClause>> r;
    const auto* cands = candidatesFor(g.pred, db);
    if (!cands) return r;
    // Covering the goal's own positions keeps renamed clauses apart from it even when idx is too
    // low. Each candidate starts from the same m, so their variables may overlap one another.
    int m = std::max(idx, pl_get_index(std::vector<PlTerm>(g.args)));
    for (const auto& c : *cands) r.push_back(pl_renameClause(m, c));
    return r;
}

}  // namespace kovra::rulebase
