// The general search over any goals and clauses, substitutions as composed nodes: depth first,
// leftmost goal, candidates in stored order, with an explicit stack of choice points. And the
// entries of the prover, which run a query on the first-order store when it can take it and on
// the general search otherwise.
#include "Rulebase/PrologEngine.hpp"

namespace kovra::rulebase {

namespace {

// True when the two terms certainly do not unify (a cheap look at their outer shape), so that a
// candidate can be passed over without renaming it.
bool clash(const PlTerm& a, const PlTerm& b) {
    auto isUVar = [](const PlTerm& e) { return e.isVar() && e.var().isProlog(); };
    const PlTerm* x = &a;
    const PlTerm* y = &b;
    while (x->isApp() && y->isApp()) {
        x = &x->fun();
        y = &y->fun();
    }
    if (isUVar(*x) || isUVar(*y)) return false;
    if (x->isApp() != y->isApp()) return true;
    if (x->tag() != y->tag()) return true;
    switch (x->tag()) {
        case ETag::Var:
            if (x->var().isPGlobal() && y->var().isPGlobal()) return !(x->var() == y->var());
            return false;
        case ETag::Prim: return !(x->prim() == y->prim());
        case ETag::Wild:
        case ETag::Undef: return true;
        default: return false;
    }
}

struct Goal {
    std::shared_ptr<const PlFormula> f;
    int depth;
};

struct Choice {
    std::vector<Goal> goals;  // reversed: the selected goal is the last
    int idx;
    const std::vector<PlClause>* cands;
    std::size_t next;
    std::size_t pathLen;
};

}  // namespace


PlSearch generalProve(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals0,
                      const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits) {
    PlSearch st;
    if (goals0.empty()) {
        if (!onResult(idx0, nullSubst())) st.stoppedByConsumer = true;
        return st;
    }
    std::vector<PlSubst> path;
    std::vector<Choice> stack;

    // Pushes the choice point for the first goal of `goals`, or records why there is none.
    auto enter = [&](std::vector<Goal> goals, int idx) {
        const Goal& g = goals.back();
        if (g.depth >= limits.maxDepth) {
            st.depthLimitReached = true;
            return;
        }
        const auto* cands = candidatesFor(g.f->pred, db);
        if (!cands) return;
        stack.push_back(Choice{std::move(goals), idx, cands, 0, path.size()});
    };
    {
        std::vector<Goal> gs;
        for (auto it = goals0.rbegin(); it != goals0.rend(); ++it)
            gs.push_back(Goal{std::make_shared<const PlFormula>(*it), 0});
        enter(std::move(gs), idx0);
    }

    while (!stack.empty()) {
        Choice& c = stack.back();
        if (c.next >= c.cands->size()) {
            stack.pop_back();
            continue;
        }
        const PlClause& cl = (*c.cands)[c.next++];
        const Goal& g = c.goals.back();
        if (budgetSpent(st, limits)) break;
        ++st.steps;
        st.work += generalCost;
        const PlFormula& gf = *g.f;
        if (gf.args.size() != cl.head.args.size()) continue;
        bool clashes = false;
        for (std::size_t i = 0; i < gf.args.size() && !clashes; ++i) clashes = clash(gf.args[i], cl.head.args[i]);
        if (clashes) continue;

        // Every goal variable has a position at most c.idx, so c.idx is the offset that moves the
        // clause's variables apart from them.
        int m = c.idx;
        PlFormula head = renameFormula(cl.head, m);
        long work = 0;
        auto sigma = unifylistCounted(gf.args, head.args, work);
        st.work += generalCost * work;
        if (!sigma) continue;
        ++st.inferences;

        PlClause renamed{{}, std::move(head)};
        for (const auto& h : cl.hyps) renamed.hyps.push_back(renameFormula(h, m));
        int newIdx = clauseIndex(m, renamed);

        std::vector<Goal> next;
        next.reserve(c.goals.size() - 1 + renamed.hyps.size());
        st.work += generalCost * static_cast<long>(c.goals.size() + renamed.hyps.size());
        for (std::size_t i = 0; i + 1 < c.goals.size(); ++i) {
            auto changed = applyIfChanged(*sigma, *c.goals[i].f);
            next.push_back(changed ? Goal{std::make_shared<const PlFormula>(std::move(*changed)), c.goals[i].depth}
                                   : c.goals[i]);
        }
        for (auto it = renamed.hyps.rbegin(); it != renamed.hyps.rend(); ++it)
            next.push_back(Goal{std::make_shared<const PlFormula>(pl_apply_frm(*sigma, *it)), g.depth + 1});

        path.resize(c.pathLen);
        path.push_back(std::move(*sigma));
        // A choice point without further candidates is not needed any more.
        if (c.next >= c.cands->size()) stack.pop_back();

        if (next.empty()) {
            if (!onResult(newIdx, pathSubst(path))) {
                st.stoppedByConsumer = true;
                break;
            }
            continue;
        }
        enter(std::move(next), newIdx);
    }
    return st;
}

PlSearch pl_prove_(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                   const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits) {
    if (auto st = storeProve(db, idx0, goals, onResult, limits)) return *st;
    return generalProve(db, idx0, goals, onResult, limits);
}

PlSearch pl_prove_general(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                          const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits) {
    return generalProve(db, idx0, goals, onResult, limits);
}

PlSearch pl_prove(const PlDatabase& db, const std::vector<TFormula>& goals,
                  const std::function<bool(const PlSubst&)>& onResult, const PlLimits& limits) {
    std::vector<PlFormula> pgs;
    for (const auto& g : goals) pgs.push_back(pl_frm2pl(g));
    return pl_prove_(db, pl_get_index(pgs), pgs, [&](int, const PlSubst& s) { return onResult(s); }, limits);
}

}  // namespace kovra::rulebase
