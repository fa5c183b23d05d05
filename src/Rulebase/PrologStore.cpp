// The same search as the general one on the first-order store, for goals and clauses without
// binders (no lambda, case or let, no bound variable): terms become cells, a clause's variables
// get fresh cells at each use (the position moved by the index as in renaming apart), a unifier
// is the set of bindings made, undone through a trail on backtracking, and the goal list is a
// shared linked list. Unification takes the pairs in the same order as the general engine and
// binds the same variable of each pair, so the answers, their order and the counts of steps and
// inferences are the same. Each engine counts its own work against the one budget of the query.
// A query whose goals or reachable clauses have binders runs on the store in the general engine's
// manner (decided before the search): binder terms become cells too, unification follows the
// general engine's steps and counts its work, and the variables stand for the general engine's
// composed substitutions. Those agree while every occurrence of a variable that the search meets
// lies within the binders of its level (a value with a variable inserted under a binder is where
// they part): at the first occurrence below them, the store stops and the general engine runs the
// query from the start, passing over the results already delivered.
#include "Rulebase/PrologEngine.hpp"

#include <algorithm>
#include <unordered_set>

namespace kovra::rulebase {

namespace {
// The engine term of a cell.
PlTerm foValue(const FoTables& tab, const FoCell* cells, const int* lists, int root, std::unordered_map<int, PlTerm>& memo) {
    return foCellsToTerm<PlVar>(cells, lists, root, memo, [&](const FoCell& c) -> PlTerm {
        if (c.tag == FoCell::Atom) return tab.leaves[c.b];
        PlVar w = tab.vars[c.b];
        w.pos = c.c;
        return EVar(std::move(w));
    });
}
}  // namespace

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
    return foValue(*tab, cells.data(), lists.data(), it->second, memo);
}

namespace {

// A growable array of plain items whose appending is cheap enough for the inner loops: its memory
// is not cleared and only grows, and shrinking (on backtracking) keeps it.
template <class T>
class FoArray {
public:
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T& operator[](std::size_t i) { return p_[i]; }
    const T& operator[](std::size_t i) const { return p_[i]; }
    const T* data() const { return p_.get(); }
    T& back() { return p_[n_ - 1]; }
    std::size_t capacity() const { return cap_; }
    [[gnu::always_inline]] void push_back(const T& x) {
        if (n_ == cap_) [[unlikely]]
            grow(2 * cap_ + 64);
        p_[n_++] = x;
    }
    void pop_back() { --n_; }
    void clear() { n_ = 0; }
    void resize(std::size_t n) {
        if (n > cap_) grow(n);
        n_ = n;
    }
    void reserve(std::size_t n) {
        if (n > cap_) grow(n);
    }
    std::vector<T> vec() const { return std::vector<T>(p_.get(), p_.get() + n_); }

private:
    std::unique_ptr<T[]> p_;
    std::size_t n_ = 0, cap_ = 0;

    [[gnu::noinline]] void grow(std::size_t cap) {
        auto q = std::make_unique_for_overwrite<T[]>(cap);
        if (n_ > 0) std::copy(p_.get(), p_.get() + n_, q.get());
        p_ = std::move(q);
        cap_ = cap;
    }
};

// The arrays of a search, kept for the next search on the same thread so that their memory is
// reused (a search started while another runs, from a consumer, takes other arrays).
struct FoUPair {
    int g, t;
    bool tmpl;  // t is a clause node rather than a cell
};
struct FoArrays {
    FoArray<FoCell> heap;
    FoArray<int> trail, argv, lists;
    FoArray<FoUPair> ustack;

    static std::unique_ptr<FoArrays> take() {
        auto& pool = spare();
        if (pool.empty()) return std::make_unique<FoArrays>();
        auto a = std::move(pool.back());
        pool.pop_back();
        a->heap.clear();
        a->trail.clear();
        a->argv.clear();
        a->lists.clear();
        a->ustack.clear();
        return a;
    }
    // Arrays that grew very large are let go.
    static void give(std::unique_ptr<FoArrays> a) {
        if (a->heap.capacity() > (std::size_t{1} << 20) || spare().size() >= 4) return;
        spare().push_back(std::move(a));
    }

private:
    static std::vector<std::unique_ptr<FoArrays>>& spare() {
        thread_local std::vector<std::unique_ptr<FoArrays>> pool;
        return pool;
    }
};

// A subterm to load or compile, whether its parts are done, whether it is (in) a pattern.
struct TermItem {
    const PlTerm* x;
    bool expanded, pattern;
};

// Clause nodes in post-order, so the nodes of a subterm are the range from `lo` to its root.
struct FoNode {
    FoCell::Tag tag;
    int a;   // Ref: the clause's variable slot; App: function; Atom: identity; Lam: pattern; Case: scrutinee; Let: body
    int b;   // Ref: the occurrence as written (FoTables::vars); App: argument; Atom: leaf; Lam: body;
             // Case, Let: the first alternative's nodes in FoClause::lists
    int lo;  // the first node of this subterm
    int c = 0;  // Ref: the occurrence's level; Atom: its kind; Case, Let: the number of alternatives
};

struct FoEntry;

struct FoHyp {
    PlVar pred;              // as written; a unification variable is moved apart at each use
    FoEntry* entry;          // the candidates of any other predicate (null: none)
    std::vector<int> args;   // roots in FoClause::nodes
};

struct FoClause {
    std::vector<FoNode> nodes;
    std::vector<int> lists;    // the nodes of alternatives: pattern, right side, ...
    std::vector<int> head;
    std::vector<FoHyp> hyps;
    std::vector<int> slotVar;  // per variable: FoTables::vars index
    std::vector<int> slotPos;  // per variable: its position as written
    bool argVars = false;      // some argument has a variable (outside patterns)
    int maxPos = 0;            // the highest such position
    int maxLocal = -1;         // the highest position of a bound variable outside patterns
    bool binders = false;      // binders, bound variables or variables at another level than 0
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
    int len;    // the goals from this one to the end
};

struct FoChoice {
    int goal;
    FoEntry* entry;
    std::size_t next;
    int idx;
    std::size_t heap, trail, goals, argv, lists;  // sizes to return to before each candidate
};

using FoVarKey = std::pair<int, std::string>;

class FoEngine {
public:
    FoEngine(const PlDatabase& db, const PlLimits& limits)
        : db_(db),
          limits_(limits),
          tab_(std::make_shared<FoTables>()),
          arrays_(FoArrays::take()),
          heap_(arrays_->heap),
          trail_(arrays_->trail),
          argv_(arrays_->argv),
          lists_(arrays_->lists),
          ustack_(arrays_->ustack) {
        heap_.reserve(4096);
        goals_.reserve(256);
        argv_.reserve(512);
    }
    ~FoEngine() { FoArrays::give(std::move(arrays_)); }
    FoEngine(const FoEngine&) = delete;
    FoEngine& operator=(const FoEngine&) = delete;

    PlSearch st;

    // Puts the goals into the store; false when they have a variable above the index (then
    // renaming apart by the index alone would not keep clause variables apart) or a unification
    // variable in a pattern, or can reach a clause with one. Goals or reachable clauses with
    // binders make the search run in the general engine's manner.
    bool load(const std::vector<PlFormula>& goals, int idx0) {
        int first = -1, last = -1;
        for (const auto& f : goals) {
            int start = static_cast<int>(argv_.size());
            for (const auto& a : f.args) {
                int c = loadTerm(a, idx0);
                if (c < 0) return false;
                argv_.push_back(c);
            }
            goals_.push_back(FoGoal{entryFor(candidatesFor(f.pred, db_)), start, static_cast<int>(f.args.size()), 0, -1, 1});
            int g = static_cast<int>(goals_.size()) - 1;
            if (last >= 0) goals_[last].next = g;
            else first = g;
            last = g;
        }
        for (int g = last; g >= 0; --g)
            if (goals_[g].next >= 0) goals_[g].len = goals_[goals_[g].next].len + 1;
        first_ = first;
        if (!compileReachable()) return false;
        general_ = binders_;
        return true;
    }

    // Whether the search met a variable occurrence that it cannot follow in the general
    // engine's manner (the results delivered so far are the general engine's).
    bool aborted() const { return aborted_; }
    bool general() const { return general_; }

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
            st.work += general_ ? generalCost : 1;
            FoGoal g = goals_[c.goal];
            const FoClause* cc = c.entry->compiled[k].get();  // every reachable clause is compiled
            if (!cc) internalError("prover store: a clause not compiled");
            if (static_cast<std::size_t>(g.argc) != cc->head.size()) continue;
            int m = c.idx;
            bool last = c.next >= cands.size();
            if (general_) {
                bool clashed = clashes(g, *cc);
                if (aborted_) break;
                if (clashed) continue;
                long work = 0;
                bool unified = unifyGeneral(g, *cc, m, work);
                st.work += generalCost * work;
                if (aborted_) break;
                if (!unified) continue;
            } else if (firstArgumentClashes(g, *cc) || !unifyHead(g, *cc, m)) {
                continue;
            }
            ++st.inferences;
            // A choice point without further candidates is not needed any more.
            if (last) choices_.pop_back();
            int newIdx = cc->argVars ? std::max(m, cc->maxPos + m + 1) : m;
            if (general_) {
                newIdx = std::max(newIdx, cc->maxLocal);
                st.work += generalCost * static_cast<long>(g.len + cc->hyps.size());
            }

            int next = g.next;
            int len = next >= 0 ? goals_[next].len : 0;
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
                goals_.push_back(FoGoal{e, start, static_cast<int>(h->args.size()), g.depth + 1, next, ++len});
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

    // The same in the general engine's manner: nothing when a value refers to a binder around its
    // variable's first occurrence.
    std::optional<Answer> generalAnswer(const std::vector<PlVar>& vars) {
        std::unordered_map<int, PlTerm> memo;
        return solutionOf(vars, [&](const PlVar& x) {
            auto it = goalVars_.find({x.pos, x.name});
            if (it == goalVars_.end() || unbound(it->second)) return EVar(x);
            return foValue(*tab_, heap_.data(), lists_.data(), it->second, memo);
        });
    }

    // The substitution of the current proof.
    PlSubst substitution() const {
        bool any = false;
        for (std::size_t i = 0; i < heap_.size() && !any; ++i)
            any = heap_[i].tag == FoCell::Ref && heap_[i].a != static_cast<int>(i);
        if (!any) return nullSubst();
        auto snap = std::make_shared<FoSnapshot>();
        snap->tab = tab_;
        snap->cells = heap_.vec();
        snap->lists = lists_.vec();
        auto n = std::make_shared<PlSubstNode>(PlSubstNode::Kind::Store);
        n->store = std::move(snap);
        return PlSubst(std::move(n));
    }

private:
    const PlDatabase& db_;
    const PlLimits& limits_;
    std::shared_ptr<FoTables> tab_;
    std::unordered_map<std::string, int> ids_;                         // atom identities
    std::unordered_map<std::string, std::vector<int>> globals_;        // name -> leaves of globals
    std::vector<int> leafId_;                                          // leaf -> identity
    std::unordered_map<const std::vector<PlClause>*, FoEntry> entries_;
    std::map<FoVarKey, int> goalVars_;
    std::vector<int> varLevel_;  // the level of each of FoTables::vars
    bool binders_ = false;       // some goal or reachable clause has binders
    bool general_ = false;       // the search runs in the general engine's manner
    bool aborted_ = false;

    std::unique_ptr<FoArrays> arrays_;
    FoArray<FoCell>& heap_;
    FoArray<int>& trail_;
    FoArray<int>& argv_;
    FoArray<int>& lists_;  // the cells of alternatives
    FoArray<FoUPair>& ustack_;
    FoArray<FoGoal> goals_;
    FoArray<FoChoice> choices_;
    int first_ = -1;

    // Scratch, kept to reuse their memory.
    std::vector<int> slotCell_;
    using UPair = FoUPair;
    std::vector<int> bcell_;
    FoArray<int> ostack_;
    std::vector<int> headCells_;
    std::vector<TermItem> termTodo_;
    std::vector<int> termDone_;
    struct GPair {
        int x, y, depth;
    };
    enum class GKind { List, CaseAlts, CaseScrut };
    struct GFrame {
        GKind kind;
        int first, n, i;
        long binds;   // bindings made before the current pair
        int sx, sy, depth;  // CaseAlts: the scrutinees and the depth of the case
    };
    FoArray<GPair> gpairs_;
    FoArray<GFrame> gframes_;
    struct WItem {
        int cell, depth;
        bool pattern;
    };
    FoArray<WItem> wstack_;
    long binds_ = 0;

    FoEntry* entryFor(const std::vector<PlClause>* cands) {
        if (!cands) return nullptr;
        auto [it, fresh] = entries_.try_emplace(cands);
        if (fresh) {
            it->second.cands = cands;
            it->second.compiled.resize(cands->size());
        }
        return &it->second;
    }

    int addVar(const PlVar& v) {
        tab_->vars.push_back(v);
        varLevel_.push_back(v.level);
        return static_cast<int>(tab_->vars.size()) - 1;
    }

    // The identity, leaf and kind of a literal, global, bound or fixed variable; equal identities
    // unify.
    struct AtomId {
        int id, leaf, kind;
    };
    AtomId atomOf(const PlTerm& x) {
        // A global written exactly as one seen before shares its leaf.
        if (x.isVar() && x.var().isPGlobal()) {
            const PlVar& v = x.var();
            if (auto g = globals_.find(v.name); g != globals_.end())
                for (int leaf : g->second)
                    if (sameVariable(tab_->leaves[leaf].var(), v)) return {leafId_[leaf], leaf, FoGlobal};
        }
        std::string key;
        if (x.isPrim()) {
            key = "C" + x.prim().raw();
        } else if (x.var().isPGlobal()) {
            const PlVar& v = x.var();
            key = std::string("G") + (v.home.isPlain() ? "P" : "M") + v.home.text() + '\0' + v.name;
        } else {  // bound or fixed variable: its indices identify it
            key = (x.var().isPLocal() ? "L" : "R") + std::to_string(x.var().level) + "," + std::to_string(x.var().pos);
        }
        auto [it, fresh] = ids_.try_emplace(std::move(key), static_cast<int>(ids_.size()));
        tab_->leaves.push_back(x);
        std::pair<int, int> r{it->second, static_cast<int>(tab_->leaves.size()) - 1};
        leafId_.push_back(r.first);
        if (x.isVar() && x.var().isPGlobal()) globals_[x.var().name].push_back(r.second);
        return {r.first, r.second, atomKind(x)};
    }
    static int atomKind(const PlTerm& x) {
        if (x.isPrim()) return FoPrim;
        if (x.var().isPGlobal()) return FoGlobal;
        return x.var().isPLocal() ? FoLocal : FoRigid;
    }

    [[gnu::always_inline]] int newCell(FoCell c) {
        heap_.push_back(c);
        return static_cast<int>(heap_.size()) - 1;
    }
    // An application cell; it keeps the number of nodes of its term when that term has no variable
    // and no bound variable (0 otherwise), so that a walk that counts nodes can pass over it.
    int appCell(int f, int x) {
        long size = 1L + closedSize(f) + closedSize(x);
        bool known = closedSize(f) > 0 && closedSize(x) > 0 && size < (1L << 30);
        return newCell(FoCell{FoCell::App, f, x, known ? static_cast<int>(size) : 0});
    }
    int closedSize(int i) const {
        const FoCell& c = heap_[i];
        switch (c.tag) {
            case FoCell::Atom: return c.c == FoLocal ? 0 : 1;
            case FoCell::App: return c.c;
            case FoCell::Wild:
            case FoCell::Undef: return 1;
            default: return 0;
        }
    }

    int deref(int i) const {
        while (heap_[i].tag == FoCell::Ref && heap_[i].a != i) i = heap_[i].a;
        return i;
    }
    bool unbound(int i) const { return heap_[i].tag == FoCell::Ref && heap_[i].a == i; }
    void bind(int v, int to) {
        heap_[v].a = to;
        ++binds_;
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
        lists_.resize(c.lists);
    }

    void enter(int goal, int idx) {
        const FoGoal& g = goals_[goal];
        if (g.depth >= limits_.maxDepth) {
            st.depthLimitReached = true;
            return;
        }
        if (!g.entry) return;
        choices_.push_back(
            FoChoice{goal, g.entry, 0, idx, heap_.size(), trail_.size(), goals_.size(), argv_.size(), lists_.size()});
    }

    // The cell of an occurrence of the variable whose cell is `cell`: the cell itself at the level
    // it was made with, otherwise an occurrence cell.
    int occurrence(int cell, const PlVar& v) {
        const FoCell& c = heap_[cell];
        if (varLevel_[c.b] == v.level) return cell;
        return newCell(FoCell{FoCell::Occ, cell, addVar(v), c.c});
    }

    // A goal argument into cells; -1 when it has a variable above idx0 or a unification variable
    // in a pattern.
    int loadTerm(const PlTerm& t, int idx0) {
        std::vector<TermItem>& todo = termTodo_;
        std::vector<int>& done = termDone_;
        todo.assign(1, TermItem{&t, false, false});
        done.clear();
        std::unordered_map<const void*, int> seen;  // shared subterms are loaded once
        while (!todo.empty()) {
            auto [x, expanded, pattern] = todo.back();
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
                        if (v.pos > idx0 || pattern) return -1;
                        if (v.level != 0) binders_ = true;
                        auto [it, fresh] = goalVars_.try_emplace(FoVarKey{v.pos, v.name}, 0);
                        if (fresh) {
                            int c = static_cast<int>(heap_.size());
                            it->second = newCell(FoCell{FoCell::Ref, c, addVar(v), v.pos});
                        }
                        cell = occurrence(it->second, v);
                    } else {
                        if (v.isPLocal()) binders_ = true;
                        AtomId at = atomOf(*x);
                        cell = newCell(FoCell{FoCell::Atom, at.id, at.leaf, at.kind});
                    }
                    break;
                }
                case ETag::Prim: {
                    AtomId at = atomOf(*x);
                    cell = newCell(FoCell{FoCell::Atom, at.id, at.leaf, at.kind});
                    break;
                }
                case ETag::App:
                case ETag::Lam:
                case ETag::Case:
                case ETag::Let: {
                    if (!expanded) {
                        if (!x->isApp()) binders_ = true;
                        todo.push_back({x, true, pattern});
                        pushParts(*x, pattern, todo);
                        continue;
                    }
                    int k = partCount(*x);
                    cell = structureCell(x->tag(), done.data() + done.size() - k, k);
                    done.resize(done.size() - static_cast<std::size_t>(k));
                    break;
                }
                case ETag::Wild: cell = newCell(FoCell{FoCell::Wild, 0, 0, 0}); break;
                case ETag::Undef: cell = newCell(FoCell{FoCell::Undef, 0, 0, 0}); break;
                default: return -1;
            }
            if (shared) seen.emplace(x->node(), cell);
            done.push_back(cell);
        }
        return done.back();
    }

    // The parts of a structure in the order the cells keep them: App function and argument, Lam
    // pattern and body, Case scrutinee then patterns and right sides, Let body then patterns and
    // right sides. `pushParts` puts them on a stack of items to take in that order, with whether
    // each is (in) a pattern.
    static int partCount(const PlTerm& x) {
        return x.isApp() || x.isLam() ? 2 : 1 + 2 * static_cast<int>(x.alts().size());
    }
    static void pushParts(const PlTerm& x, bool pattern, std::vector<TermItem>& todo) {
        switch (x.tag()) {
            case ETag::App:
                todo.push_back({&x.arg(), false, pattern});
                todo.push_back({&x.fun(), false, pattern});
                break;
            case ETag::Lam:
                todo.push_back({&x.body(), false, pattern});
                todo.push_back({&x.pat(), false, true});
                break;
            default:
                for (auto it = x.alts().rbegin(); it != x.alts().rend(); ++it) {
                    todo.push_back({&it->second, false, pattern});
                    todo.push_back({&it->first, false, true});
                }
                todo.push_back({x.isCase() ? &x.scrut() : &x.body(), false, pattern});
                break;
        }
    }

    // The cell of a structure from the cells of its parts (in the order of `children`).
    int structureCell(ETag tag, const int* cs, int n) {
        switch (tag) {
            case ETag::App: return appCell(cs[0], cs[1]);
            case ETag::Lam: return newCell(FoCell{FoCell::Lam, cs[0], cs[1], 0});
            default: {
                int start = static_cast<int>(lists_.size());
                for (int k = 1; k < n; ++k) lists_.push_back(cs[k]);
                FoCell::Tag t = tag == ETag::Case ? FoCell::Case : FoCell::Let;
                return newCell(FoCell{t, cs[0], start, (n - 1) / 2});
            }
        }
    }

    // A clause argument into nodes; -1 when it has a unification variable in a pattern.
    int compileTerm(const PlTerm& t, FoClause& cc, std::map<FoVarKey, int>& slots) {
        std::vector<TermItem>& todo = termTodo_;
        std::vector<int>& done = termDone_;
        todo.assign(1, TermItem{&t, false, false});
        done.clear();
        while (!todo.empty()) {
            auto [x, expanded, pattern] = todo.back();
            todo.pop_back();
            int self = static_cast<int>(cc.nodes.size());
            FoNode n{FoCell::Wild, 0, 0, self};
            switch (x->tag()) {
                case ETag::Var: {
                    const PlVar& v = x->var();
                    if (v.isProlog()) {
                        if (pattern) return -1;
                        if (v.level != 0) cc.binders = true;
                        auto [it, fresh] = slots.try_emplace(FoVarKey{v.pos, v.name}, static_cast<int>(cc.slotVar.size()));
                        int occ = fresh || varLevel_[cc.slotVar[it->second]] != v.level ? addVar(v)
                                                                                         : cc.slotVar[it->second];
                        if (fresh) {
                            cc.slotVar.push_back(occ);
                            cc.slotPos.push_back(v.pos);
                        }
                        cc.maxPos = cc.argVars ? std::max(cc.maxPos, v.pos) : v.pos;
                        cc.argVars = true;
                        n = FoNode{FoCell::Ref, it->second, occ, self, v.level};
                    } else {
                        if (v.isPLocal()) {
                            cc.binders = true;
                            if (!pattern) cc.maxLocal = std::max(cc.maxLocal, v.pos);
                        }
                        AtomId at = atomOf(*x);
                        n = FoNode{FoCell::Atom, at.id, at.leaf, self, at.kind};
                    }
                    break;
                }
                case ETag::Prim: {
                    AtomId at = atomOf(*x);
                    n = FoNode{FoCell::Atom, at.id, at.leaf, self, at.kind};
                    break;
                }
                case ETag::App:
                case ETag::Lam:
                case ETag::Case:
                case ETag::Let: {
                    if (!expanded) {
                        if (!x->isApp()) cc.binders = true;
                        todo.push_back({x, true, pattern});
                        pushParts(*x, pattern, todo);
                        continue;
                    }
                    int k = partCount(*x);
                    std::vector<int> cs(done.end() - k, done.end());
                    done.resize(done.size() - static_cast<std::size_t>(k));
                    int lo = cc.nodes[cs[0]].lo;
                    switch (x->tag()) {
                        case ETag::App: n = FoNode{FoCell::App, cs[0], cs[1], lo}; break;
                        case ETag::Lam: n = FoNode{FoCell::Lam, cs[0], cs[1], lo}; break;
                        default: {
                            int start = static_cast<int>(cc.lists.size());
                            cc.lists.insert(cc.lists.end(), cs.begin() + 1, cs.end());
                            n = FoNode{x->isCase() ? FoCell::Case : FoCell::Let, cs[0], start, lo,
                                       static_cast<int>(cs.size() - 1) / 2};
                        }
                    }
                    break;
                }
                case ETag::Wild: n = FoNode{FoCell::Wild, 0, 0, self}; break;
                case ETag::Undef: n = FoNode{FoCell::Undef, 0, 0, self}; break;
                default: return -1;
            }
            cc.nodes.push_back(n);
            done.push_back(static_cast<int>(cc.nodes.size()) - 1);
        }
        return done.back();
    }

    // Compiles every clause the goals can reach; false when one has a unification variable in a
    // pattern, so that the whole search runs on one engine. A hypothesis whose predicate is a
    // unification variable can reach any entry stored under such a variable.
    bool compileReachable() {
        std::vector<FoEntry*> todo;
        std::unordered_set<FoEntry*> seen;
        auto reach = [&](FoEntry* e) {
            if (e && seen.insert(e).second) todo.push_back(e);
        };
        bool variablePredicates = false;
        for (std::size_t g = 0; g < goals_.size(); ++g) reach(goals_[g].entry);
        while (!todo.empty()) {
            FoEntry* e = todo.back();
            todo.pop_back();
            for (std::size_t k = 0; k < e->cands->size(); ++k) {
                const FoClause* cc = compiled(*e, k);
                if (!cc) return false;
                if (cc->binders) binders_ = true;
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
        auto var = [&](const FoNode& n) {
            int c = slotCell_[n.a];
            if (c < 0) c = freshVar(cc, n.a, m);
            else if (static_cast<std::size_t>(c) < start) old = true;
            if (general_ && n.c != varLevel_[heap_[c].b]) c = newCell(FoCell{FoCell::Occ, c, n.b, heap_[c].c});
            return c;
        };
        const FoNode& top = cc.nodes[root];
        if (top.tag == FoCell::Ref) return var(top);
        if (top.tag == FoCell::Atom) return newCell(FoCell{FoCell::Atom, top.a, top.b, top.c});
        int lo = top.lo;
        if (!general_) st.work += root - lo + 1;
        bcell_.resize(static_cast<std::size_t>(root - lo + 1));
        for (int i = lo; i <= root; ++i) {
            const FoNode& n = cc.nodes[i];
            int c;
            switch (n.tag) {
                case FoCell::Ref: c = var(n); break;
                case FoCell::Atom: c = newCell(FoCell{FoCell::Atom, n.a, n.b, n.c}); break;
                case FoCell::App: c = appCell(bcell_[n.a - lo], bcell_[n.b - lo]); break;
                case FoCell::Lam: c = newCell(FoCell{FoCell::Lam, bcell_[n.a - lo], bcell_[n.b - lo], 0}); break;
                case FoCell::Case:
                case FoCell::Let: {
                    int s = static_cast<int>(lists_.size());
                    for (int k = 0; k < 2 * n.c; ++k) lists_.push_back(bcell_[cc.lists[n.b + k] - lo]);
                    c = newCell(FoCell{n.tag, bcell_[n.a - lo], s, n.c});
                    break;
                }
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
                if (heap_[i].c > 0) {  // no variable below: its nodes counted, not walked
                    st.work += heap_[i].c - 1;
                    continue;
                }
                ostack_.push_back(heap_[i].b);
                ostack_.push_back(heap_[i].a);
            }
        }
        return false;
    }

    // True when unifyHead would fail at its first pair, the first arguments' outer cells (then the
    // pair is counted as unifyHead counts it, and nothing else is done).
    bool firstArgumentClashes(const FoGoal& g, const FoClause& cc) {
        if (g.argc == 0) return false;
        int x = deref(argv_[g.args]);
        const FoNode& n = cc.nodes[cc.head[0]];
        if (n.tag == FoCell::Ref || unbound(x)) return false;
        const FoCell& c = heap_[x];
        bool clashes = c.tag != n.tag || (n.tag == FoCell::Atom ? c.a != n.a : n.tag != FoCell::App);
        if (clashes) ++st.work;
        return clashes;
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

    // ------------------------------------------------------------------------------------------
    // The general engine's manner

    // Follows an occurrence at `depth` binders from the root of its goal or head argument to the
    // cell it stands for; `occ` is set to the occurrence that names an unbound variable. An
    // occurrence below the binders of its level is one whose value the general engine does not
    // insert there: the search is aborted.
    int gderef(int i, int depth, int& occ) {
        for (;;) {
            const FoCell& c = heap_[i];
            if (c.tag != FoCell::Ref && c.tag != FoCell::Occ) return i;
            if (varLevel_[c.b] < depth) aborted_ = true;
            int v = c.tag == FoCell::Occ ? c.a : i;
            if (heap_[v].a == v) {
                occ = i;
                return v;
            }
            i = heap_[v].a;
        }
    }
    // The shape the general engine's cheap test looks at: the term tag of a cell.
    static ETag shapeOf(FoCell::Tag t, int kind) {
        switch (t) {
            case FoCell::Atom: return kind == FoPrim ? ETag::Prim : ETag::Var;
            case FoCell::App: return ETag::App;
            case FoCell::Lam: return ETag::Lam;
            case FoCell::Case: return ETag::Case;
            case FoCell::Let: return ETag::Let;
            case FoCell::Wild: return ETag::Wild;
            case FoCell::Undef: return ETag::Undef;
            default: return ETag::Var;
        }
    }

    // True when a goal argument and a head argument certainly do not unify, by their outer shape
    // (then the general engine passes the candidate over without unifying).
    bool clash(int goalCell, const FoClause& cc, int node) {
        int occ = -1;
        int x = gderef(goalCell, 0, occ);
        int y = node;
        while (heap_[x].tag == FoCell::App && cc.nodes[y].tag == FoCell::App) {
            x = gderef(heap_[x].a, 0, occ);
            y = cc.nodes[y].a;
        }
        const FoCell& cx = heap_[x];
        const FoNode& ny = cc.nodes[y];
        if (unbound(x) || ny.tag == FoCell::Ref) return false;
        if ((cx.tag == FoCell::App) != (ny.tag == FoCell::App)) return true;
        ETag tx = shapeOf(cx.tag, cx.c), ty = shapeOf(ny.tag, ny.c);
        if (tx != ty) return true;
        switch (tx) {
            case ETag::Var:
                if (cx.c == FoGlobal && ny.c == FoGlobal) return cx.a != ny.a;
                return false;
            case ETag::Prim: return cx.a != ny.a;
            case ETag::Wild:
            case ETag::Undef: return true;
            default: return false;
        }
    }
    bool clashes(const FoGoal& g, const FoClause& cc) {
        for (int i = 0; i < g.argc; ++i)
            if (clash(argv_[g.args + i], cc, cc.head[i])) return true;
        return false;
    }

    // Whether the variable v may be bound to the term of cell t at `depth`: the general engine's
    // occurs check and closedness, its walk and its count of nodes.
    bool gbindable(int v, int t, int depth, long& work) {
        bool ok = true;
        wstack_.clear();
        wstack_.push_back(WItem{t, 0, false});
        while (!wstack_.empty()) {
            WItem it = wstack_.back();
            wstack_.pop_back();
            int occ = -1;
            int i = gderef(it.cell, depth + it.depth, occ);
            ++work;
            if (!ok) continue;
            const FoCell c = heap_[i];
            int d = it.depth;
            switch (c.tag) {
                case FoCell::Ref:
                    if (!it.pattern && i == v) ok = false;
                    break;
                case FoCell::Atom:
                    if (c.c == FoLocal && tab_->leaves[c.b].var().level > d) ok = false;
                    break;
                case FoCell::App:
                    if (c.c > 0) {  // no variable and no bound variable below: its nodes counted, not walked
                        work += c.c - 1;
                        break;
                    }
                    wstack_.push_back(WItem{c.b, d, it.pattern});
                    wstack_.push_back(WItem{c.a, d, it.pattern});
                    break;
                case FoCell::Lam:
                    wstack_.push_back(WItem{c.b, d + 1, it.pattern});
                    wstack_.push_back(WItem{c.a, d + 1, true});
                    break;
                case FoCell::Case:
                    for (int k = c.c - 1; k >= 0; --k) {
                        wstack_.push_back(WItem{lists_[c.b + 2 * k + 1], d + 1, it.pattern});
                        wstack_.push_back(WItem{lists_[c.b + 2 * k], d + 1, true});
                    }
                    wstack_.push_back(WItem{c.a, d, it.pattern});
                    break;
                case FoCell::Let:
                    wstack_.push_back(WItem{c.a, d + 1, it.pattern});
                    for (int k = c.c - 1; k >= 0; --k) {
                        wstack_.push_back(WItem{lists_[c.b + 2 * k + 1], d + 1, it.pattern});
                        wstack_.push_back(WItem{lists_[c.b + 2 * k], d + 1, true});
                    }
                    break;
                default: break;
            }
        }
        return ok;
    }

    enum class GStep { Done, Fail, Pushed };

    void pushList(GKind kind, int depth, int sx, int sy) {
        gframes_.push_back(GFrame{kind, static_cast<int>(gpairs_.size()), 0, 0, 0, sx, sy, depth});
    }
    void addPair(int x, int y, int depth) {
        gpairs_.push_back(GPair{x, y, depth});
        ++gframes_.back().n;
    }

    // One pair of the general engine's unification: the goal side x against the head side y.
    GStep gstep(int x0, int y0, int depth, long& work) {
        ++work;
        int ox = -1, oy = -1;
        int x = gderef(x0, depth, ox), y = gderef(y0, depth, oy);
        if (aborted_) return GStep::Fail;
        const FoCell cx = heap_[x], cy = heap_[y];
        if (cx.tag == FoCell::Atom && cy.tag == FoCell::Atom && cx.c == FoGlobal && cy.c == FoGlobal)
            return cx.a == cy.a ? GStep::Done : GStep::Fail;
        if (unbound(x)) {
            if (x == y) return GStep::Done;
            if (!gbindable(x, y0, depth, work) || aborted_) return GStep::Fail;
            bind(x, unbound(y) ? oy : y);
            return GStep::Done;
        }
        if (unbound(y)) {
            if (!gbindable(y, x0, depth, work) || aborted_) return GStep::Fail;
            bind(y, ox >= 0 && unbound(x) ? ox : x);
            return GStep::Done;
        }
        if (cx.tag != cy.tag) return GStep::Fail;
        switch (cx.tag) {
            case FoCell::Atom: return cx.a == cy.a ? GStep::Done : GStep::Fail;
            case FoCell::App:
            case FoCell::Lam: {
                int d = cx.tag == FoCell::Lam ? depth + 1 : depth;
                pushList(GKind::List, d, 0, 0);
                addPair(cx.a, cy.a, d);
                addPair(cx.b, cy.b, d);
                return GStep::Pushed;
            }
            case FoCell::Case:
            case FoCell::Let: {
                if (cx.c != cy.c) return GStep::Fail;
                bool isCase = cx.tag == FoCell::Case;
                pushList(isCase ? GKind::CaseAlts : GKind::List, depth + 1, cx.a, cy.a);
                if (!isCase) addPair(cx.a, cy.a, depth + 1);
                for (int k = 0; k < 2 * cx.c; ++k) addPair(lists_[cx.b + k], lists_[cy.b + k], depth + 1);
                gframes_.back().depth = depth;
                return GStep::Pushed;
            }
            default: return GStep::Fail;  // wildcards and undefined unify only with a variable
        }
    }

    // The goal's arguments against the clause head's, as the general engine unifies them: pair
    // by pair, each unifier applied to the pairs after it in its list (counted), case
    // alternatives before their scrutinees.
    bool unifyGeneral(const FoGoal& g, const FoClause& cc, int m, long& work) {
        slotCell_.assign(cc.slotVar.size(), -1);
        headCells_.clear();
        for (int root : cc.head) {
            bool old = false;
            headCells_.push_back(build(cc, root, m, 0, old));
        }
        gframes_.clear();
        gpairs_.clear();
        pushList(GKind::List, 0, 0, 0);
        for (int i = 0; i < g.argc; ++i) addPair(argv_[g.args + i], headCells_[i], 0);
        bool delivered = false;
        while (!gframes_.empty()) {
            GFrame& f = gframes_.back();
            if (delivered) {
                if (f.kind == GKind::CaseScrut) {
                    gframes_.pop_back();
                    continue;
                }
                if (binds_ != f.binds) work += 2L * (f.n - f.i - 1);
                ++f.i;
                delivered = false;
            }
            GStep s;
            if (f.kind != GKind::CaseScrut && f.i < f.n) {
                f.binds = binds_;
                GPair p = gpairs_[f.first + f.i];
                s = gstep(p.x, p.y, p.depth, work);
            } else if (f.kind == GKind::List) {
                gpairs_.resize(f.first);
                gframes_.pop_back();
                delivered = true;
                continue;
            } else {  // the alternatives are done: now the scrutinees
                gpairs_.resize(f.first);
                f.kind = GKind::CaseScrut;
                int sx = f.sx, sy = f.sy, d = f.depth;
                s = gstep(sx, sy, d, work);
            }
            if (s == GStep::Fail) return false;
            delivered = s == GStep::Done;
        }
        return true;
    }

    // The value of a cell as a term, as an answer reports it.
    Term toTerm(int root, std::unordered_map<int, Term>& memo) {
        leafTerms_.resize(tab_->leaves.size());
        return foCellsToTerm<TermVar>(heap_.data(), lists_.data(), root, memo, [&](const FoCell& c) -> Term {
            if (c.tag == FoCell::Ref) return EVar(Local({0, c.c}, tab_->vars[c.b].name));
            std::optional<Term>& t = leafTerms_[c.b];
            if (!t) {
                const PlTerm& leaf = tab_->leaves[c.b];
                const PlVar* v = leaf.isPrim() ? nullptr : &leaf.var();
                t = !v                ? EPrim<TermVar>(leaf.prim())
                    : v->isPGlobal() ? EVar(Global(v->name, v->home, v->qual))
                                      : EVar(Local({v->level, v->pos}, v->name));
            }
            return *t;
        });
    }
    std::vector<std::optional<Term>> leafTerms_;  // the term of each leaf, made once
};

}  // namespace

std::optional<PlSearch> storeProve(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                                   const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits,
                                   StoreRun* how) {
    StoreRun ignored;
    StoreRun& run = how ? *how : ignored;
    run = StoreRun::NotTaken;
    FoEngine e(db, limits);
    if (!e.load(goals, idx0)) return std::nullopt;
    run = e.general() ? StoreRun::General : StoreRun::FirstOrder;
    long delivered = 0;
    e.run(idx0, [&](int idx) {
        ++delivered;
        return onResult(idx, e.substitution());
    });
    if (!e.aborted()) return e.st;
    run = StoreRun::HandedOver;
    // The general engine from the start, its first results (those delivered) passed over.
    return generalProve(db, idx0, goals, [&](int idx, const PlSubst& s) {
        if (delivered > 0) return --delivered, true;
        return onResult(idx, s);
    }, limits);
}

std::optional<PlSearch> storeQuery(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                                   const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits,
                                   StoreRun* how) {
    StoreRun ignored;
    StoreRun& run = how ? *how : ignored;
    run = StoreRun::NotTaken;
    FoEngine e(db, limits);
    if (!e.load(goals, idx0)) return std::nullopt;
    run = e.general() ? StoreRun::General : StoreRun::FirstOrder;
    std::vector<PlVar> vars = pl_frms_prolog_vars(goals);
    long delivered = 0;
    e.run(idx0, [&](int) {
        if (!e.general()) return onAnswer(e.answer(vars));
        auto a = e.generalAnswer(vars);
        if (!a) return true;
        ++delivered;
        return onAnswer(*a);
    });
    if (!e.aborted()) return e.st;
    run = StoreRun::HandedOver;
    return generalProve(db, idx0, goals, [&](int, const PlSubst& s) {
        auto a = pl_solution(goals, s);
        if (!a) return true;
        if (delivered > 0) return --delivered, true;
        return onAnswer(*a);
    }, limits);
}

}  // namespace kovra::rulebase
