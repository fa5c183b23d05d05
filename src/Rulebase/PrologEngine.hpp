// Inside the prover: what its parts share. The engine substitution's nodes (among them the
// snapshot of the first-order store that serves as the substitution of one of its proofs), the
// steps of unification, renaming apart and the database look-up that both searches use, the
// budget of a search, and the entries of the two searches. Not for use outside the prover.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Rulebase/Prolog.hpp"

namespace kovra::rulebase {

// ---------------------------------------------------------------------------------------------
// The store (the search on cells with integer references, a variable cell bound by pointing at
// another cell): first-order for goals and clauses without binders, and in the general engine's
// manner for those with binders.

struct FoCell {
    enum Tag : std::uint8_t { Ref, App, Atom, Wild, Undef, Lam, Case, Let, Occ };
    Tag tag;
    // Ref: the cell it is bound to, itself when unbound; App: the function; Atom: its identity;
    // Lam: the pattern; Case: the scrutinee; Let: the body; Occ: the variable's cell
    int a;
    // Ref, Occ: the variable as written (FoTables::vars); App: the argument; Atom: FoTables::leaves;
    // Lam: the body; Case, Let: the first of the alternatives' cells (pattern, right side, ...)
    int b;
    // Ref, Occ: its position; Atom: its kind (FoAtom); Case, Let: the number of alternatives
    int c;
};

// An occurrence of a variable at another level than the one its cell was made with is an Occ cell
// pointing at that cell.
enum FoAtom { FoPrim = 0, FoGlobal = 1, FoRigid = 2, FoLocal = 3 };

// Append-only during a search; shared with the substitutions handed out.
struct FoTables {
    std::vector<PlVar> vars;     // variables as written at the occurrence that made them
    std::vector<PlTerm> leaves;  // literals, global, bound and fixed variables as written
};

// The term that a cell of a store stands for, built without recursion (post-order over an explicit
// stack), bound cells followed to their end; `leaf` makes the term of an unbound variable (from
// the occurrence that names it) or an atom; `lists` holds the cells of alternatives; shared cells
// are built once through `memo`.
template <class T, class Leaf>
Expr<T> foCellsToTerm(const FoCell* cells, const int* lists, int root, std::unordered_map<int, Expr<T>>& memo,
                      const Leaf& leaf) {
    auto deref = [&](int i) {
        for (;;) {
            const FoCell& c = cells[i];
            int v = c.tag == FoCell::Occ ? c.a : i;
            if (cells[v].tag != FoCell::Ref || cells[v].a == v) return i;
            i = cells[v].a;
        }
    };
    std::vector<std::pair<int, bool>> todo{{root, false}};
    std::vector<Expr<T>> done;
    auto take = [&] {
        Expr<T> x = std::move(done.back());
        done.pop_back();
        return x;
    };
    while (!todo.empty()) {
        auto [i, expanded] = todo.back();
        todo.pop_back();
        i = deref(i);
        const FoCell& c = cells[i];
        bool structure = c.tag == FoCell::App || c.tag == FoCell::Lam || c.tag == FoCell::Case || c.tag == FoCell::Let;
        if (!structure) {
            switch (c.tag) {
                case FoCell::Wild: done.push_back(EWild<T>()); break;
                case FoCell::Undef: done.push_back(EUndef<T>()); break;
                default: done.push_back(leaf(c)); break;
            }
            continue;
        }
        if (!expanded) {
            if (auto m = memo.find(i); m != memo.end()) {
                done.push_back(m->second);
                continue;
            }
            todo.push_back({i, true});
            if (c.tag == FoCell::Case || c.tag == FoCell::Let)
                for (int k = 2 * c.c - 1; k >= 0; --k) todo.push_back({lists[c.b + k], false});
            if (c.tag == FoCell::App || c.tag == FoCell::Lam) todo.push_back({c.b, false});
            todo.push_back({c.a, false});
            continue;
        }
        if (c.tag == FoCell::App || c.tag == FoCell::Lam) {
            Expr<T> x = take();
            Expr<T> f = take();
            done.push_back(c.tag == FoCell::App ? EApp(std::move(f), std::move(x)) : ELam(std::move(f), std::move(x)));
        } else {
            typename Expr<T>::Alts alts(static_cast<std::size_t>(c.c), {EWild<T>(), EWild<T>()});
            for (int k = c.c - 1; k >= 0; --k) {
                alts[k].second = take();
                alts[k].first = take();
            }
            Expr<T> first = take();
            done.push_back(c.tag == FoCell::Case ? ECase(std::move(first), std::move(alts))
                                                 : ELet(std::move(alts), std::move(first)));
        }
        memo.emplace(i, done.back());
    }
    return done.back();
}

// The store at the end of one proof, as the substitution of that proof: a unification variable
// maps to its value with every bound variable in it replaced, as composing the proof's unifiers
// gives when no binder is involved.
struct FoSnapshot {
    std::shared_ptr<const FoTables> tab;
    std::vector<FoCell> cells;
    std::vector<int> lists;
    mutable std::optional<std::map<std::pair<int, std::string>, int>> where;
    mutable std::unordered_map<int, PlTerm> memo;

    PlTerm lookup(const PlVar& v) const;
};

// ---------------------------------------------------------------------------------------------
// Substitution nodes

struct PlSubstNode {
    enum class Kind { Bind, Compose, Shift, Unshift, Path, Store };
    Kind kind;
    PlVar var;                    // Bind
    std::optional<PlTerm> val;    // Bind
    PlSubst a, b;                 // Compose: a after b; Shift, Unshift: a
    std::vector<PlSubst> steps;   // Path, in resolution order
    std::shared_ptr<const FoSnapshot> store;  // Store
    // Positions of the unification variables this may bind, sorted; nothing when not tracked.
    std::optional<std::vector<int>> dom;
    // Built from bindings by composition (and unshifting) only: then the value of a unification
    // variable does not depend on the level it is asked at, and values are kept once computed.
    bool simple = false;
    mutable std::vector<std::pair<PlVar, std::optional<PlTerm>>> values;  // nothing: not bound

    // Path index, built on first use: position -> the steps that may bind it, ascending.
    mutable bool indexed = false;
    mutable std::unordered_map<int, std::vector<int>> index;
    mutable std::vector<int> untracked;  // steps without a known domain

    explicit PlSubstNode(Kind k) : kind(k) {}
    PlSubstNode(const PlSubstNode&) = delete;
    PlSubstNode& operator=(const PlSubstNode&) = delete;
    ~PlSubstNode();

    void steal(std::vector<std::shared_ptr<const PlSubstNode>>& out) {
        auto take = [&](PlSubst& s) {
            auto& p = const_cast<std::shared_ptr<const PlSubstNode>&>(s.ptr());
            if (p && p.use_count() == 1) out.push_back(std::move(p));
        };
        take(a);
        take(b);
        for (auto& s : steps) take(s);
    }

    void buildIndex() const {
        for (std::size_t j = 0; j < steps.size(); ++j) {
            const PlSubstNode* s = steps[j].node();
            if (!s) continue;
            if (!s->dom) {
                untracked.push_back(static_cast<int>(j));
                continue;
            }
            for (int p : *s->dom) index[p].push_back(static_cast<int>(j));
        }
        indexed = true;
    }

    // The first step at or after k that may bind position p, or -1.
    int nextStep(std::size_t k, int p) const {
        if (!indexed) buildIndex();
        int best = -1;
        auto firstFrom = [&](const std::vector<int>& v) {
            auto it = std::lower_bound(v.begin(), v.end(), static_cast<int>(k));
            if (it != v.end() && (best < 0 || *it < best)) best = *it;
        };
        if (auto it = index.find(p); it != index.end()) firstFrom(it->second);
        firstFrom(untracked);
        return best;
    }
};

// ---------------------------------------------------------------------------------------------
// Steps shared by the searches

// The formula with s applied, or nothing when s changes none of its arguments.
std::optional<PlFormula> applyIfChanged(const PlSubst& s, const PlFormula& f);

// unifylist, adding the work done to `work`: a unit per pair and per node looked at in a binding.
std::optional<PlSubst> unifylistCounted(const std::vector<PlTerm>& es1, const std::vector<PlTerm>& es2, long& work);

// Renaming apart by the index m: unification variables move to position p + m + 1.
PlFormula renameFormula(const PlFormula& f, int m);
// The index after a clause renamed by m.
int clauseIndex(int m, const PlClause& c);
// The clauses stored under predicate p, or null.
const std::vector<PlClause>* candidatesFor(const PlVar& p, const PlDatabase& db);

// The answer of a proof for the given unification variables of its goals (pl_frms_prolog_vars),
// their values given by `lookup`, as pl_solution makes it.
std::optional<Answer> solutionOf(const std::vector<PlVar>& vars, const std::function<PlTerm(const PlVar&)>& lookup);

// The cost of a unit of work in the general engine, in the units of the first-order store: a pair
// unified, a node looked at or a goal passed on costs about this many times as much there.
inline constexpr long generalCost = 100;

// Whether the search has spent its budget (recorded in st).
inline bool budgetSpent(PlSearch& st, const PlLimits& limits) {
    if (st.steps >= limits.maxSteps) st.stepBudgetExhausted = true;
    if (st.work >= limits.maxWork) st.workBudgetExhausted = true;
    return st.stepBudgetExhausted || st.workBudgetExhausted;
}

// ---------------------------------------------------------------------------------------------
// The two searches

// The general search: any goals and clauses, substitutions as composed nodes.
PlSearch generalProve(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                      const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits);

// The search on the store (nothing when it cannot take the goals: then the general search runs the
// query). First-order goals whose reachable clauses are all first-order run on the store's own
// terms; others in the general engine's manner, with its results, counts and work. Proof results
// with their substitutions, or answers for the goals' unification variables.
// `how`, when given, is told how the search ran.
enum class StoreRun { NotTaken, FirstOrder, General, HandedOver };
std::optional<PlSearch> storeProve(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                                   const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits,
                                   StoreRun* how = nullptr);
std::optional<PlSearch> storeQuery(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                                   const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits,
                                   StoreRun* how = nullptr);

}  // namespace kovra::rulebase
