// The same search as the general one on the first-order store, for goals and clauses without
// binders (no lambda, case or let, no bound variable): terms become cells, a clause's variables
// get fresh cells at each use (the position moved by the index as in renaming apart), a unifier
// is the set of bindings made, undone through a trail on backtracking, and the goal list is a
// shared linked list. Unification takes the pairs in the same order as the general engine and
// binds the same variable of each pair, so the answers, their order and the counts of steps and
// inferences are the same. Each engine counts its own work against the one budget of the query.
// A query runs on this store only when every clause it can reach is first-order (decided before
// the search); otherwise the general engine runs it from the start.
#include "Rulebase/PrologEngine.hpp"

#include <algorithm>
#include <unordered_set>

namespace kovra::rulebase {

PlTerm FoSnapshot::lookup(const PlVar& v) const {
    if (!v.isProlog()) return EVar(v);
    if (!where) {
        where.emplace();
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].tag == FoCell::Ref)
                where->emplace(std::make_pair(cells[i].c, tab->vars[cells[i].b].name), static_cast<int>(i));
    }
    auto it = where->find({v.pos, v.name});
    if (it == where->end() || cells[it->second].a == it->second) return EVar(v);
    return foCellsToTerm<PlVar>(cells, it->second, memo, [&](const FoCell& c) -> PlTerm {
        if (c.tag == FoCell::Atom) return tab->leaves[c.b];
        PlVar w = tab->vars[c.b];
        w.pos = c.c;
        return EVar(std::move(w));
    });
}

namespace {

// Clause nodes in post-order, so the nodes of a subterm are the range from `lo` to its root.
struct FoNode {
    FoCell::Tag tag;
    int a;   // Ref: the clause's variable slot; App: function; Atom: identity
    int b;   // App: argument; Atom: leaf
    int lo;  // the first node of this subterm
};

struct FoEntry;

struct FoHyp {
    PlVar pred;              // as written; a unification variable is moved apart at each use
    FoEntry* entry;          // the candidates of any other predicate (null: none)
    std::vector<int> args;   // roots in FoClause::nodes
};

struct FoClause {
    std::vector<FoNode> nodes;
    std::vector<int> head;
    std::vector<FoHyp> hyps;
    std::vector<int> slotVar;  // per variable: FoTables::vars index
    std::vector<int> slotPos;  // per variable: its position as written
    bool argVars = false;      // some argument has a variable
    int maxPos = 0;            // the highest such position
};

// The candidates of one predicate, compiled on first use.
struct FoEntry {
    const std::vector<PlClause>* cands = nullptr;
    std::vector<std::unique_ptr<FoClause>> compiled;
};

struct FoGoal {
    FoEntry* entry;
    int args;   // start in the argument cells
    int argc;
    int depth;
    int next;   // the goal after this one, -1 at the end
};

struct FoChoice {
    int goal;
    FoEntry* entry;
    std::size_t next;
    int idx;
    std::size_t heap, trail, goals, argv;  // sizes to return to before each candidate
};

using FoVarKey = std::pair<int, std::string>;

class FoEngine {
public:
    FoEngine(const PlDatabase& db, const PlLimits& limits)
        : db_(db), limits_(limits), tab_(std::make_shared<FoTables>()) {
        heap_.reserve(4096);
        goals_.reserve(256);
        argv_.reserve(512);
    }

    PlSearch st;

    // Puts the goals into the store; false when they are not first-order, have a variable above
    // the index (then renaming apart by the index alone would not keep clause variables apart), or
    // can reach a clause that is not first-order.
    bool load(const std::vector<PlFormula>& goals, int idx0) {
        int first = -1, last = -1;
        for (const auto& f : goals) {
            int start = static_cast<int>(argv_.size());
            for (const auto& a : f.args) {
                int c = loadTerm(a, idx0);
                if (c < 0) return false;
                argv_.push_back(c);
            }
            goals_.push_back(FoGoal{entryFor(candidatesFor(f.pred, db_)), start, static_cast<int>(f.args.size()), 0, -1});
            int g = static_cast<int>(goals_.size()) - 1;
            if (last >= 0) goals_[last].next = g;
            else first = g;
            last = g;
        }
        first_ = first;
        return compileReachable();
    }

    void run(int idx0, const std::function<bool(int)>& onResult) {
        if (first_ < 0) {
            if (!onResult(idx0)) st.stoppedByConsumer = true;
            return;
        }
        enter(first_, idx0);
        while (!choices_.empty()) {
            FoChoice& c = choices_.back();
            const std::vector<PlClause>& cands = *c.entry->cands;
            if (c.next >= cands.size()) {
                choices_.pop_back();
                continue;
            }
            std::size_t k = c.next++;
            undo(c);
            if (budgetSpent(st, limits_)) break;
            ++st.steps;
            ++st.work;
            FoGoal g = goals_[c.goal];
            if (static_cast<std::size_t>(g.argc) != cands[k].head.args.size()) continue;
            const FoClause* cc = compiled(*c.entry, k);
            if (!cc) internalError("first-order store: a clause not compiled");
            int m = c.idx;
            bool last = c.next >= cands.size();
            if (!unifyHead(g, *cc, m)) continue;
            ++st.inferences;
            // A choice point without further candidates is not needed any more.
            if (last) choices_.pop_back();
            int newIdx = cc->argVars ? std::max(m, cc->maxPos + m + 1) : m;

            int next = g.next;
            for (auto h = cc->hyps.rbegin(); h != cc->hyps.rend(); ++h) {
                int start = static_cast<int>(argv_.size());
                for (int root : h->args) {
                    bool old = false;
                    int cell = build(*cc, root, m, 0, old);
                    argv_.push_back(cell);
                }
                FoEntry* e = h->entry;
                if (h->pred.isProlog()) {
                    PlVar w = h->pred;
                    w.pos = w.pos + m + 1;
                    e = entryFor(candidatesFor(w, db_));
                }
                goals_.push_back(FoGoal{e, start, static_cast<int>(h->args.size()), g.depth + 1, next});
                next = static_cast<int>(goals_.size()) - 1;
            }
            if (next < 0) {
                if (!onResult(newIdx)) {
                    st.stoppedByConsumer = true;
                    break;
                }
                continue;
            }
            enter(next, newIdx);
        }
    }

    // The answer of the current proof for the given goal variables; a variable whose value holds
    // an unbound variable is left out (it is not answered).
    Answer answer(const std::vector<PlVar>& vars) {
        Answer a;
        std::unordered_map<int, Term> memo;
        for (const PlVar& x : vars) {
            auto it = goalVars_.find({x.pos, x.name});
            if (it == goalVars_.end() || holdsUnbound(it->second)) continue;
            a.emplace_back(Local({0, x.pos}, x.name), toTerm(it->second, memo));
        }
        return a;
    }

    // The substitution of the current proof.
    PlSubst substitution() const {
        bool any = false;
        for (std::size_t i = 0; i < heap_.size() && !any; ++i)
            any = heap_[i].tag == FoCell::Ref && heap_[i].a != static_cast<int>(i);
        if (!any) return nullSubst();
        auto snap = std::make_shared<FoSnapshot>();
        snap->tab = tab_;
        snap->cells = heap_;
        auto n = std::make_shared<PlSubstNode>(PlSubstNode::Kind::Store);
        n->store = std::move(snap);
        return PlSubst(std::move(n));
    }

private:
    const PlDatabase& db_;
    const PlLimits& limits_;
    std::shared_ptr<FoTables> tab_;
    std::unordered_map<std::string, int> ids_;                         // atom identities
    std::unordered_map<const void*, std::pair<int, int>> leafOf_;      // node -> (identity, leaf)
    std::unordered_map<const std::vector<PlClause>*, FoEntry> entries_;
    std::map<FoVarKey, int> goalVars_;

    std::vector<FoCell> heap_;
    std::vector<int> trail_;
    std::vector<FoGoal> goals_;
    std::vector<int> argv_;
    std::vector<FoChoice> choices_;
    int first_ = -1;

    // Scratch, kept to reuse their memory.
    std::vector<int> slotCell_;
    struct UPair {
        int g, t;
        bool tmpl;  // t is a clause node rather than a cell
    };
    std::vector<UPair> ustack_;
    std::vector<int> bcell_;
    std::vector<int> ostack_;

    FoEntry* entryFor(const std::vector<PlClause>* cands) {
        if (!cands) return nullptr;
        auto [it, fresh] = entries_.try_emplace(cands);
        if (fresh) {
            it->second.cands = cands;
            it->second.compiled.resize(cands->size());
        }
        return &it->second;
    }

    // The identity and leaf of a literal, global or fixed variable; equal identities unify.
    std::pair<int, int> atomOf(const PlTerm& x) {
        auto found = leafOf_.find(x.node());
        if (found != leafOf_.end()) return found->second;
        std::string key;
        if (x.isPrim()) {
            key = "C" + x.prim().raw();
        } else if (x.var().isPGlobal()) {
            const PlVar& v = x.var();
            key = std::string("G") + (v.home.isPlain() ? "P" : "M") + v.home.text() + '\0' + v.name;
        } else {  // fixed variable: its indices identify it
            key = "R" + std::to_string(x.var().level) + "," + std::to_string(x.var().pos);
        }
        auto [it, fresh] = ids_.try_emplace(std::move(key), static_cast<int>(ids_.size()));
        tab_->leaves.push_back(x);
        std::pair<int, int> r{it->second, static_cast<int>(tab_->leaves.size()) - 1};
        leafOf_.emplace(x.node(), r);
        return r;
    }

    int newCell(FoCell c) {
        heap_.push_back(c);
        return static_cast<int>(heap_.size()) - 1;
    }
    int deref(int i) const {
        while (heap_[i].tag == FoCell::Ref && heap_[i].a != i) i = heap_[i].a;
        return i;
    }
    bool unbound(int i) const { return heap_[i].tag == FoCell::Ref && heap_[i].a == i; }
    void bind(int v, int to) {
        heap_[v].a = to;
        if (!choices_.empty() && static_cast<std::size_t>(v) < choices_.back().heap) trail_.push_back(v);
    }
    void undo(const FoChoice& c) {
        while (trail_.size() > c.trail) {
            int v = trail_.back();
            trail_.pop_back();
            heap_[v].a = v;
        }
        heap_.resize(c.heap);
        goals_.resize(c.goals);
        argv_.resize(c.argv);
    }

    void enter(int goal, int idx) {
        const FoGoal& g = goals_[goal];
        if (g.depth >= limits_.maxDepth) {
            st.depthLimitReached = true;
            return;
        }
        if (!g.entry) return;
        choices_.push_back(FoChoice{goal, g.entry, 0, idx, heap_.size(), trail_.size(), goals_.size(), argv_.size()});
    }

    // A goal argument into cells; -1 when it is not first-order or has a variable above idx0.
    int loadTerm(const PlTerm& t, int idx0) {
        std::vector<std::pair<const PlTerm*, bool>> todo{{&t, false}};
        std::vector<int> done;
        std::unordered_map<const void*, int> seen;  // shared subterms are loaded once
        while (!todo.empty()) {
            auto [x, expanded] = todo.back();
            todo.pop_back();
            bool shared = x->ptr().use_count() > 1;
            if (!expanded && shared) {
                if (auto s = seen.find(x->node()); s != seen.end()) {
                    done.push_back(s->second);
                    continue;
                }
            }
            int cell;
            switch (x->tag()) {
                case ETag::Var: {
                    const PlVar& v = x->var();
                    if (v.isProlog()) {
                        if (v.level != 0 || v.pos > idx0) return -1;
                        auto [it, fresh] = goalVars_.try_emplace(FoVarKey{v.pos, v.name}, 0);
                        if (fresh) {
                            tab_->vars.push_back(v);
                            int c = static_cast<int>(heap_.size());
                            it->second = newCell(FoCell{FoCell::Ref, c, static_cast<int>(tab_->vars.size()) - 1, v.pos});
                        }
                        cell = it->second;
                    } else if (v.isPLocal()) {
                        return -1;
                    } else {
                        auto [id, leaf] = atomOf(*x);
                        cell = newCell(FoCell{FoCell::Atom, id, leaf, 0});
                    }
                    break;
                }
                case ETag::Prim: {
                    auto [id, leaf] = atomOf(*x);
                    cell = newCell(FoCell{FoCell::Atom, id, leaf, 0});
                    break;
                }
                case ETag::App:
                    if (!expanded) {
                        todo.push_back({x, true});
                        todo.push_back({&x->arg(), false});
                        todo.push_back({&x->fun(), false});
                        continue;
                    } else {
                        int arg = done.back();
                        done.pop_back();
                        int fun = done.back();
                        done.pop_back();
                        cell = newCell(FoCell{FoCell::App, fun, arg, 0});
                    }
                    break;
                case ETag::Wild: cell = newCell(FoCell{FoCell::Wild, 0, 0, 0}); break;
                case ETag::Undef: cell = newCell(FoCell{FoCell::Undef, 0, 0, 0}); break;
                default: return -1;
            }
            if (shared) seen.emplace(x->node(), cell);
            done.push_back(cell);
        }
        return done.back();
    }

    // A clause argument into nodes; -1 when it is not first-order.
    int compileTerm(const PlTerm& t, FoClause& cc, std::map<FoVarKey, int>& slots) {
        std::vector<std::pair<const PlTerm*, bool>> todo{{&t, false}};
        std::vector<int> done;
        while (!todo.empty()) {
            auto [x, expanded] = todo.back();
            todo.pop_back();
            int self = static_cast<int>(cc.nodes.size());
            FoNode n{FoCell::Wild, 0, 0, self};
            switch (x->tag()) {
                case ETag::Var: {
                    const PlVar& v = x->var();
                    if (v.isProlog()) {
                        if (v.level != 0) return -1;
                        auto [it, fresh] = slots.try_emplace(FoVarKey{v.pos, v.name}, static_cast<int>(cc.slotVar.size()));
                        if (fresh) {
                            tab_->vars.push_back(v);
                            cc.slotVar.push_back(static_cast<int>(tab_->vars.size()) - 1);
                            cc.slotPos.push_back(v.pos);
                        }
                        cc.maxPos = cc.argVars ? std::max(cc.maxPos, v.pos) : v.pos;
                        cc.argVars = true;
                        n = FoNode{FoCell::Ref, it->second, 0, self};
                    } else if (v.isPLocal()) {
                        return -1;
                    } else {
                        auto [id, leaf] = atomOf(*x);
                        n = FoNode{FoCell::Atom, id, leaf, self};
                    }
                    break;
                }
                case ETag::Prim: {
                    auto [id, leaf] = atomOf(*x);
                    n = FoNode{FoCell::Atom, id, leaf, self};
                    break;
                }
                case ETag::App:
                    if (!expanded) {
                        todo.push_back({x, true});
                        todo.push_back({&x->arg(), false});
                        todo.push_back({&x->fun(), false});
                        continue;
                    } else {
                        int arg = done.back();
                        done.pop_back();
                        int fun = done.back();
                        done.pop_back();
                        n = FoNode{FoCell::App, fun, arg, cc.nodes[fun].lo};
                    }
                    break;
                case ETag::Wild: n = FoNode{FoCell::Wild, 0, 0, self}; break;
                case ETag::Undef: n = FoNode{FoCell::Undef, 0, 0, self}; break;
                default: return -1;
            }
            cc.nodes.push_back(n);
            done.push_back(static_cast<int>(cc.nodes.size()) - 1);
        }
        return done.back();
    }

    // Compiles every clause the goals can reach; false when one is not first-order, so that the
    // whole search runs on one engine. A hypothesis whose predicate is a unification variable can
    // reach any entry stored under such a variable.
    bool compileReachable() {
        std::vector<FoEntry*> todo;
        std::unordered_set<FoEntry*> seen;
        auto reach = [&](FoEntry* e) {
            if (e && seen.insert(e).second) todo.push_back(e);
        };
        bool variablePredicates = false;
        for (const auto& g : goals_) reach(g.entry);
        while (!todo.empty()) {
            FoEntry* e = todo.back();
            todo.pop_back();
            for (std::size_t k = 0; k < e->cands->size(); ++k) {
                const FoClause* cc = compiled(*e, k);
                if (!cc) return false;
                for (const auto& h : cc->hyps) {
                    reach(h.entry);
                    if (h.pred.isProlog() && !variablePredicates) {
                        variablePredicates = true;
                        for (const auto& entry : db_)
                            if (entry.first.isProlog()) reach(entryFor(&entry.second));
                    }
                }
            }
        }
        return true;
    }

    const FoClause* compiled(FoEntry& e, std::size_t k) {
        if (e.compiled[k]) return e.compiled[k].get();
        const PlClause& cl = (*e.cands)[k];
        auto cc = std::make_unique<FoClause>();
        std::map<FoVarKey, int> slots;
        for (const auto& a : cl.head.args) {
            int r = compileTerm(a, *cc, slots);
            if (r < 0) return nullptr;
            cc->head.push_back(r);
        }
        for (const auto& h : cl.hyps) {
            FoHyp fh{h.pred, nullptr, {}};
            if (!h.pred.isProlog()) fh.entry = entryFor(candidatesFor(h.pred, db_));
            for (const auto& a : h.args) {
                int r = compileTerm(a, *cc, slots);
                if (r < 0) return nullptr;
                fh.args.push_back(r);
            }
            cc->hyps.push_back(std::move(fh));
        }
        e.compiled[k] = std::move(cc);
        return e.compiled[k].get();
    }

    int freshVar(const FoClause& cc, int slot, int m) {
        int c = static_cast<int>(heap_.size());
        slotCell_[slot] = newCell(FoCell{FoCell::Ref, c, cc.slotVar[slot], cc.slotPos[slot] + m + 1});
        return slotCell_[slot];
    }

    // The cells of a clause node; `old` is set when it takes a variable that already had a cell
    // before `start` (only then can it contain a goal variable).
    int build(const FoClause& cc, int root, int m, std::size_t start, bool& old) {
        auto var = [&](int slot) {
            int c = slotCell_[slot];
            if (c < 0) return freshVar(cc, slot, m);
            if (static_cast<std::size_t>(c) < start) old = true;
            return c;
        };
        const FoNode& top = cc.nodes[root];
        if (top.tag == FoCell::Ref) return var(top.a);
        if (top.tag == FoCell::Atom) return newCell(FoCell{FoCell::Atom, top.a, top.b, 0});
        int lo = top.lo;
        st.work += root - lo + 1;
        bcell_.resize(static_cast<std::size_t>(root - lo + 1));
        for (int i = lo; i <= root; ++i) {
            const FoNode& n = cc.nodes[i];
            int c;
            switch (n.tag) {
                case FoCell::Ref: c = var(n.a); break;
                case FoCell::Atom: c = newCell(FoCell{FoCell::Atom, n.a, n.b, 0}); break;
                case FoCell::App: c = newCell(FoCell{FoCell::App, bcell_[n.a - lo], bcell_[n.b - lo], 0}); break;
                default: c = newCell(FoCell{n.tag, 0, 0, 0}); break;
            }
            bcell_[i - lo] = c;
        }
        return bcell_[root - lo];
    }

    // Whether the cells of t hold an unbound variable (each shared cell looked at once).
    bool holdsUnbound(int t) {
        std::unordered_set<int> seen;
        ostack_.clear();
        ostack_.push_back(t);
        while (!ostack_.empty()) {
            int i = deref(ostack_.back());
            ostack_.pop_back();
            if (unbound(i)) return true;
            if (heap_[i].tag == FoCell::App && seen.insert(i).second) {
                ostack_.push_back(heap_[i].b);
                ostack_.push_back(heap_[i].a);
            }
        }
        return false;
    }

    // Whether the unbound variable x occurs in the cells of t.
    bool occurs(int x, int t) {
        ostack_.clear();
        ostack_.push_back(t);
        while (!ostack_.empty()) {
            int i = deref(ostack_.back());
            ostack_.pop_back();
            ++st.work;
            if (i == x) return true;
            if (heap_[i].tag == FoCell::App) {
                ostack_.push_back(heap_[i].b);
                ostack_.push_back(heap_[i].a);
            }
        }
        return false;
    }

    // The goal's arguments against the clause head's, pair by pair from the left, functions before
    // arguments; the goal side's variable is bound first, as in the general engine.
    bool unifyHead(const FoGoal& g, const FoClause& cc, int m) {
        slotCell_.assign(cc.slotVar.size(), -1);
        ustack_.clear();
        for (int i = g.argc - 1; i >= 0; --i) ustack_.push_back(UPair{argv_[g.args + i], cc.head[i], true});
        while (!ustack_.empty()) {
            UPair p = ustack_.back();
            ustack_.pop_back();
            ++st.work;
            int x = deref(p.g);
            int y = p.t;
            if (p.tmpl) {
                const FoNode& n = cc.nodes[p.t];
                if (n.tag == FoCell::Ref && slotCell_[n.a] >= 0) {
                    y = slotCell_[n.a];  // a variable seen before: cells against cells
                } else if (n.tag == FoCell::Ref) {
                    if (unbound(x)) {
                        bind(x, freshVar(cc, n.a, m));
                    } else {
                        slotCell_[n.a] = newCell(FoCell{FoCell::Ref, x, cc.slotVar[n.a], cc.slotPos[n.a] + m + 1});
                    }
                    continue;
                } else if (unbound(x)) {
                    bool old = false;
                    int r = build(cc, p.t, m, heap_.size(), old);
                    if (old && occurs(x, r)) return false;
                    bind(x, r);
                    continue;
                } else {
                    const FoCell c = heap_[x];
                    if (c.tag != n.tag) return false;
                    switch (n.tag) {
                        case FoCell::Atom:
                            if (c.a != n.a) return false;
                            continue;
                        case FoCell::App:
                            ustack_.push_back(UPair{c.b, n.b, true});
                            ustack_.push_back(UPair{c.a, n.a, true});
                            continue;
                        default: return false;  // wildcards and undefined unify only with a variable
                    }
                }
            }
            y = deref(y);
            if (unbound(x)) {
                if (x == y) continue;
                if (occurs(x, y)) return false;
                bind(x, y);
                continue;
            }
            if (unbound(y)) {
                if (occurs(y, x)) return false;
                bind(y, x);
                continue;
            }
            const FoCell cx = heap_[x], cy = heap_[y];
            if (cx.tag != cy.tag) return false;
            switch (cx.tag) {
                case FoCell::Atom:
                    if (cx.a != cy.a) return false;
                    continue;
                case FoCell::App:
                    ustack_.push_back(UPair{cx.b, cy.b, false});
                    ustack_.push_back(UPair{cx.a, cy.a, false});
                    continue;
                default: return false;
            }
        }
        return true;
    }

    // The value of a cell as a term, as an answer reports it.
    Term toTerm(int root, std::unordered_map<int, Term>& memo) const {
        return foCellsToTerm<TermVar>(heap_, root, memo, [&](const FoCell& c) -> Term {
            if (c.tag == FoCell::Ref) return EVar(Local({0, c.c}, tab_->vars[c.b].name));
            const PlTerm& leaf = tab_->leaves[c.b];
            if (leaf.isPrim()) return EPrim<TermVar>(leaf.prim());
            const PlVar& v = leaf.var();
            return v.isPGlobal() ? EVar(Global(v.name, v.home, v.qual)) : EVar(Local({v.level, v.pos}, v.name));
        });
    }
};

}  // namespace

std::optional<PlSearch> storeProve(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                                   const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits) {
    FoEngine e(db, limits);
    if (!e.load(goals, idx0)) return std::nullopt;
    e.run(idx0, [&](int idx) { return onResult(idx, e.substitution()); });
    return e.st;
}

std::optional<PlSearch> storeQuery(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                                   const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits) {
    FoEngine e(db, limits);
    if (!e.load(goals, idx0)) return std::nullopt;
    std::vector<PlVar> vars = pl_frms_prolog_vars(goals);
    e.run(idx0, [&](int) { return onAnswer(e.answer(vars)); });
    return e.st;
}

}  // namespace kovra::rulebase
