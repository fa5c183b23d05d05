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
// The first-order store (the search for goals and clauses without binders): cells with integer
// references, a variable cell bound by pointing at another cell.

struct FoCell {
    enum Tag : std::uint8_t { Ref, App, Atom, Wild, Undef };
    Tag tag;
    int a;  // Ref: the cell it is bound to, itself when unbound; App: the function; Atom: its identity
    int b;  // Ref: the variable as written (FoTables::vars); App: the argument; Atom: FoTables::leaves
    int c;  // Ref: its position
};

// Append-only during a search; shared with the substitutions handed out.
struct FoTables {
    std::vector<PlVar> vars;     // variables as written at the occurrence that made them
    std::vector<PlTerm> leaves;  // literals, global and fixed variables as written
};

// The term that a cell of a store stands for, built without recursion (post-order over an explicit
// stack), bound cells followed to their end; `leaf` makes the term of an unbound variable or an
// atom; shared cells are built once through `memo`.
template <class T, class Leaf>
Expr<T> foCellsToTerm(const std::vector<FoCell>& cells, int root, std::unordered_map<int, Expr<T>>& memo,
                      const Leaf& leaf) {
    auto deref = [&](int i) {
        while (cells[i].tag == FoCell::Ref && cells[i].a != i) i = cells[i].a;
        return i;
    };
    std::vector<std::pair<int, bool>> todo{{root, false}};
    std::vector<Expr<T>> done;
    while (!todo.empty()) {
        auto [i, expanded] = todo.back();
        todo.pop_back();
        i = deref(i);
        const FoCell& c = cells[i];
        if (!expanded) {
            if (auto m = memo.find(i); m != memo.end()) {
                done.push_back(m->second);
                continue;
            }
        }
        switch (c.tag) {
            case FoCell::Ref:
            case FoCell::Atom: done.push_back(leaf(c)); break;
            case FoCell::Wild: done.push_back(EWild<T>()); break;
            case FoCell::Undef: done.push_back(EUndef<T>()); break;
            case FoCell::App:
                if (!expanded) {
                    todo.push_back({i, true});
                    todo.push_back({c.b, false});
                    todo.push_back({c.a, false});
                    continue;
                } else {
                    Expr<T> x = std::move(done.back());
                    done.pop_back();
                    Expr<T> f = std::move(done.back());
                    done.pop_back();
                    done.push_back(EApp(std::move(f), std::move(x)));
                }
                break;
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

// Whether the search has spent its budget (recorded in st).
bool budgetSpent(PlSearch& st, const PlLimits& limits);

// ---------------------------------------------------------------------------------------------
// The two searches

// The general search: any goals and clauses, substitutions as composed nodes.
PlSearch generalProve(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                      const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits);

// The search on the first-order store, when the goals and every clause they reach are first-order
// (nothing otherwise: then the general search runs the query). Proof results with their
// substitutions, or answers for the goals' unification variables.
std::optional<PlSearch> storeProve(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                                   const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits);
std::optional<PlSearch> storeQuery(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                                   const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits);

}  // namespace kovra::rulebase
