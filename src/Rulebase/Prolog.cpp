/*
 * Answers queries over a clause database by depth-first resolution. Terms are first converted to a
 * form that keeps unification, bound, global and fixed variables apart. A query then runs on a
 * cell store with a trail when its goals and the clauses they reach have no binders, and otherwise
 * on a general engine that works with terms and composed unifiers. Both engines pass each proof to
 * a callback, which ends the search by returning false, and both obey limits on depth, steps and
 * work. The starting index must not lie below a goal variable's position, because renaming clauses
 * apart depends on it.
 */
#include "Rulebase/Prolog.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace kovra::rulebase {

// ---------------------------------------------------------------------------------------------
// Variables

namespace {
// Leaves home and qual at their defaults, since only a global variable carries them.
PlVar indexed(PlKind k, int level, int pos, std::string name) {
    PlVar v;
    v.kind = k;
    v.level = level;
    v.pos = pos;
    v.name = std::move(name);
    return v;
}
}  // namespace

PlVar PLocal(int level, int pos, std::string name) { return indexed(PlKind::PLocal, level, pos, std::move(name)); }
PlVar Prolog(int level, int pos, std::string name) { return indexed(PlKind::Prolog, level, pos, std::move(name)); }
PlVar PGlobal(std::string name, ModName home, std::optional<ModName> qual) {
    return PlVar{PlKind::PGlobal, 0, 0, std::move(name), std::move(home), std::move(qual)};
}
PlVar PRigid(int level, int pos, std::string name) { return indexed(PlKind::PRigid, level, pos, std::move(name)); }

// A unification variable is compared without its level, because the same variable has a higher
// level when it is seen under more binders: position 3 named x at level 0 equals position 3 named
// x at level 2. The qualifier of a global is how it was written and does not count either.
bool operator==(const PlVar& a, const PlVar& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case PlKind::PLocal:
        case PlKind::PRigid: return a.level == b.level && a.pos == b.pos && a.name == b.name;
        case PlKind::Prolog: return a.pos == b.pos && a.name == b.name;
        case PlKind::PGlobal: return a.name == b.name && a.home == b.home;
    }
    return false;
}

// Compares the same fields as operator==, so that two variables are equal exactly when neither is
// less than the other. The sorted database and its binary search depend on this agreement, so a
// field added to one operator has to be added to the other.
bool operator<(const PlVar& a, const PlVar& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    switch (a.kind) {
        case PlKind::PLocal:
        case PlKind::PRigid:
            return std::tie(a.level, a.pos, a.name) < std::tie(b.level, b.pos, b.name);
        case PlKind::Prolog: return std::tie(a.pos, a.name) < std::tie(b.pos, b.name);
        case PlKind::PGlobal: return std::tie(a.name, a.home) < std::tie(b.name, b.home);
    }
    return false;
}

// Compares every field, the level and the qualifier included. The evaluator needs this strict form
// to see that a lookup has handed back the very variable it was asked for, which means that the
// variable is not bound.
bool sameVariable(const PlVar& a, const PlVar& b) {
    return a.kind == b.kind && a.level == b.level && a.pos == b.pos && a.name == b.name && a.home == b.home &&
           a.qual == b.qual;
}

}  // namespace kovra::rulebase

namespace kovra {
// Writes the variable as a constructor with its fields. With asField the text is put in
// parentheses, so that it can stand as an argument inside a larger debug text.
std::string Expression<rulebase::PlVar>::raw(const rulebase::PlVar& v, bool asField) {
    using rulebase::PlKind;
    std::string s;
    switch (v.kind) {
        case PlKind::PLocal:
        case PlKind::Prolog:
        case PlKind::PRigid:
            s = std::string(v.kind == PlKind::PLocal ? "PLocal" : v.kind == PlKind::Prolog ? "Prolog" : "PRigid") +
                " (" + std::to_string(v.level) + "," + std::to_string(v.pos) + ") " + showStringLit(v.name);
            break;
        case PlKind::PGlobal:
            s = "PGlobal " + showStringLit(v.name) + " " + v.home.raw(true) + " " +
                (v.qual ? "(Just " + v.qual->raw(true) + ")" : std::string("Nothing"));
            break;
    }
    return asField ? "(" + s + ")" : s;
}
}  // namespace kovra

namespace kovra::rulebase {

// ---------------------------------------------------------------------------------------------
// Conversion

namespace {

PlVar globalToPl(const TermVar& v) { return PGlobal(v.name(), v.home(), v.qualifier()); }

// n is the number of binders above the occurrence. Unfrozen, a variable with level n becomes a
// unification variable and any other local one a bound variable. Frozen, only levels below n are
// bound, and the rest become fixed variables whose level is counted from the root of the term. For
// example, level 3 under two binders gives a bound variable of level 3 unfrozen, but with frozen
// set and lower 1 a fixed variable of level 3 - 2 - 1 = 0.
PlTerm convertTerm(const Term& e, bool frozen, bool openLevel0, int lower) {
    return rebuildExpr<PlVar>(e, 0, Patterns::Visit, [&](const Term& x, int n) -> std::optional<PlTerm> {
        if (!x.isVar()) return std::nullopt;
        const TermVar& v = x.var();
        if (v.isGlobal()) return EVar(globalToPl(v));
        auto [l, p] = v.bruijn();
        if (!frozen) return EVar(l == n ? Prolog(l, p, v.lName()) : PLocal(l, p, v.lName()));
        if (l < n) return EVar(PLocal(l, p, v.lName()));
        int r = l - n;
        // With openLevel0 the variables that refer just outside the term stay open to unification
        // while those further out are fixed. The unification variable keeps its full level l, not
        // r, since later code compares that level with the binder depth.
        if (r == 0 && openLevel0) return EVar(Prolog(l, p, v.lName()));
        return EVar(PRigid(r - lower, p, v.lName()));
    });
}

PlFormula convertFormula(const TFormula& f, bool frozen, bool openLevel0, int lower) {
    PlFormula r;
    // The predicate goes through the same conversion as a term of its own at depth 0. A variable
    // is always converted to a variable, so taking var() of the result holds, and a local
    // predicate of level 0 can itself become a unification variable.
    r.pred = convertTerm(EVar(f.pred), frozen, openLevel0, lower).var();
    r.args.reserve(f.args.size());
    for (const auto& a : f.args) r.args.push_back(convertTerm(a, frozen, openLevel0, lower));
    return r;
}

}  // namespace

// The unfrozen form: level 0 as seen from the root is open to unification, and variables further
// out count as bound variables, not as fixed ones.
PlTerm pl_term2pl(const Term& e) { return convertTerm(e, false, false, 0); }
PlFormula pl_frm2pl(const TFormula& f) { return convertFormula(f, false, false, 0); }
PlClause pl_cls2pl(const TClause& c) {
    PlClause r{{}, pl_frm2pl(c.head)};
    for (const auto& h : c.hyps) r.hyps.push_back(pl_frm2pl(h));
    return r;
}
// Keeps the variables of the surrounding term fixed during the search. When those variables were
// moved one level up beforehand, as apply_rule_query does, lower 1 takes that move back and
// openLevel0 leaves the rule's own open variables at level 0.
PlFormula pl_frm2pl_frozen(const TFormula& f, bool openLevel0, int lower) {
    return convertFormula(f, true, openLevel0, lower);
}

// Takes the stored level as it is. For a fixed variable that is right only at the root of a term,
// because its level does not include the binders above the occurrence; the overload for terms adds
// them.
TermVar pl_pl2term(const PlVar& v) {
    switch (v.kind) {
        case PlKind::PGlobal: return Global(v.name, v.home, v.qual);
        default: return Local({v.level, v.pos}, v.name);
    }
}

Term pl_pl2term(const PlTerm& e) {
    return rebuildExpr<TermVar>(e, 0, Patterns::Visit, [&](const PlTerm& x, int d) -> std::optional<Term> {
        if (!x.isVar()) return std::nullopt;
        const PlVar& v = x.var();
        // The reverse of the subtraction made in convertTerm: a fixed variable of level 0 that
        // stands under two binders gets level 2, so that it still points outside both.
        if (v.isPRigid()) return EVar(Local({v.level + d, v.pos}, v.name));
        return EVar(pl_pl2term(v));
    });
}

TFormula pl_pl2term(const PlFormula& f) {
    TFormula r{pl_pl2term(f.pred), {}};
    for (const auto& a : f.args) r.args.push_back(pl_pl2term(a));
    return r;
}

bool pl_prolog(const PlVar& v) { return v.isProlog(); }

// Collects the unification variables of the arguments in order of first occurrence, without the
// predicates. Since equality ignores the level, a variable seen at several depths is listed once
// with the level of its first occurrence, and pl_solution later reads that level as the number of
// binders around it.
std::vector<PlVar> pl_frms_prolog_vars(const std::vector<PlFormula>& fs) {
    std::vector<PlVar> r;
    for (const auto& f : fs)
        for (const auto& v : vars_in(f))
            if (v.isProlog() && std::find(r.begin(), r.end(), v) == r.end()) r.push_back(v);
    return r;
}

std::vector<PlVar> pl_frm_prolog_vars(const TFormula& f) { return pl_frms_prolog_vars({pl_frm2pl(f)}); }

std::vector<PlVar> pl_frms_prolog_vars(const std::vector<TFormula>& fs) {
    std::vector<PlFormula> pfs;
    for (const auto& f : fs) pfs.push_back(pl_frm2pl(f));
    return pl_frms_prolog_vars(pfs);
}

// Both tests look at the arguments only, so a formula whose predicate is a unification variable
// but whose arguments have none still counts as free of them.
bool pl_con(const TFormula& f) { return !pl_frm_prolog_vars(f).empty(); }
bool pl_uncon(const TFormula& f) { return pl_frm_prolog_vars(f).empty(); }

// Returns true when v does not occur in e, which is the case where a binding is allowed. The
// comparison ignores levels, so an occurrence beneath a binder is found as well.
bool pl_occur_check(const PlVar& v, const PlTerm& e) {
    bool found = false;
    walkExpr(e, 0, Patterns::Skip, [&](const PlTerm& x, int, bool) {
        if (x.isVar() && x.var().isProlog() && x.var() == v) found = true;
        return !found;
    });
    return !found;
}

// A term fails when a bound variable points further out than the binder directly around the term.
// With d binders inside the term above the occurrence, levels up to d pass and d + 1 does not.
bool pl_closed(const PlTerm& e) {
    bool closed = true;
    walkExpr(e, 0, Patterns::Visit, [&](const PlTerm& x, int d, bool) {
        if (x.isVar() && x.var().isPLocal() && x.var().level > d) closed = false;
        return closed;
    });
    return closed;
}

// Puts each pattern directly before its right side, so two alternatives give p1, r1, p2, r2. Two
// lists made this way pair patterns with patterns and right sides with right sides only if the
// numbers of alternatives agree, which unifyStep checks first.
std::vector<PlTerm> term_flat(const PlTerm::Alts& alts) {
    std::vector<PlTerm> r;
    r.reserve(2 * alts.size());
    for (const auto& [p, rhs] : alts) {
        r.push_back(p);
        r.push_back(rhs);
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// The first-order store (used by the search below for goals and clauses without binders): cells
// with integer references, a variable cell bound by pointing at another cell.

struct FoCell {
    // Ref is the only tag whose cell is changed after it is made, when its variable is bound or
    // reset. Wild and Undef cells carry nothing beyond their tag.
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

// The store at the end of one proof, as the substitution of that proof: a unification variable
// maps to its value with every bound variable in it replaced, as composing the proof's unifiers
// gives when no binder is involved.
struct FoSnapshot {
    // Shared ownership keeps the tables alive after the engine is gone. The search may append to
    // them later without disturbing the indices stored in the cells.
    std::shared_ptr<const FoTables> tab;
    std::vector<FoCell> cells;
    // From a variable's position and name to its cell. It is built at the first lookup, so a proof
    // whose substitution is never asked for does not pay for it.
    mutable std::optional<std::map<std::pair<int, std::string>, int>> where;
    // Terms already built, by cell. Both caches are filled inside const lookups.
    mutable std::unordered_map<int, PlTerm> memo;

    PlTerm lookup(const PlVar& v) const;
};

// ---------------------------------------------------------------------------------------------
// Substitution nodes

struct PlSubstNode {
    // The kinds differ in how Evaluator::stepLook answers a lookup. Shift asks its inner
    // substitution for the variable one level lower and Unshift one level higher. Path is a long
    // composition kept flat, its first step applied first, and Store reads the value out of the
    // cells of a finished proof.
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
    // Filled by simpleValue only, and only for substitutions whose domain is tracked, so it stays
    // short enough for a linear scan.
    mutable std::vector<std::pair<PlVar, std::optional<PlTerm>>> values;  // nothing: not bound

    // Path index, built on first use: position -> the steps that may bind it, ascending.
    mutable bool indexed = false;
    // A step that binds several positions is listed under each of them, so that a lookup can jump
    // over the steps that have nothing to say about its variable.
    mutable std::unordered_map<int, std::vector<int>> index;
    mutable std::vector<int> untracked;  // steps without a known domain

    explicit PlSubstNode(Kind k) : kind(k) {}
    PlSubstNode(const PlSubstNode&) = delete;
    PlSubstNode& operator=(const PlSubstNode&) = delete;
    ~PlSubstNode();

    // Moves out the children that nobody else owns. A child with further owners stays where it is,
    // because dropping this reference cannot destroy it. The const_cast is needed because nodes
    // are handed around as const and the pointer itself has to be emptied.
    void steal(std::vector<std::shared_ptr<const PlSubstNode>>& out) {
        auto take = [&](PlSubst& s) {
            auto& p = const_cast<std::shared_ptr<const PlSubstNode>&>(s.ptr());
            if (p && p.use_count() == 1) out.push_back(std::move(p));
        };
        take(a);
        take(b);
        for (auto& s : steps) take(s);
    }

    // Steps are visited in ascending order, so each list comes out sorted, as the binary search in
    // nextStep requires. Null steps are left out because they bind nothing.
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
        // Takes the first entry at or after k from a sorted list and keeps the smaller of the
        // hits. With k = 2, the steps 1 and 4 listed for p and step 3 untracked, the hits are 4
        // and 3 and the answer is 3.
        auto firstFrom = [&](const std::vector<int>& v) {
            auto it = std::lower_bound(v.begin(), v.end(), static_cast<int>(k));
            if (it != v.end() && (best < 0 || *it < best)) best = *it;
        };
        if (auto it = index.find(p); it != index.end()) firstFrom(it->second);
        // A step with an unknown domain may bind p, so these steps are candidates for every
        // position.
        firstFrom(untracked);
        return best;
    }
};

// Takes long chains of nodes apart in a loop. Plain member destruction would recurse once per
// nested node, and a composition can be as deep as a search is long, which could exhaust the call
// stack.
PlSubstNode::~PlSubstNode() {
    std::vector<std::shared_ptr<const PlSubstNode>> doomed;
    steal(doomed);
    while (!doomed.empty()) {
        auto p = std::move(doomed.back());
        doomed.pop_back();
        // The node gives up its sole-owned children before p goes out of scope, so its own
        // destructor finds none of them left and does not recurse.
        const_cast<PlSubstNode&>(*p).steal(doomed);
    }
}

namespace {

// Bounds the cost of merging domains and of the linear search in mentions. Beyond 64 positions a
// domain is dropped, which costs speed but does not change a result.
constexpr std::size_t kMaxTrackedDomain = 64;

std::optional<std::vector<int>> unionDom(const std::optional<std::vector<int>>& x,
                                         const std::optional<std::vector<int>>& y) {
    // An unknown domain makes the union unknown too. Both inputs are sorted, which set_union
    // requires, and so is the result.
    if (!x || !y) return std::nullopt;
    std::vector<int> r;
    std::set_union(x->begin(), x->end(), y->begin(), y->end(), std::back_inserter(r));
    if (r.size() > kMaxTrackedDomain) return std::nullopt;
    return r;
}

// Without a tracked domain every position counts as possibly bound, so the caller goes on to a
// real lookup.
bool inDom(const PlSubstNode* s, int p) {
    return !s->dom || std::binary_search(s->dom->begin(), s->dom->end(), p);
}

// Whether e has a unification variable at one of the positions (a quick test before applying a
// substitution with a small known domain; the binder depth is not looked at).
bool mentions(const PlTerm& e, const std::vector<int>& dom) {
    // Kept between calls to reuse its memory. It must be cleared on entry, since an earlier call
    // that returned true left its remaining entries behind.
    thread_local std::vector<const PlTerm*> todo;
    todo.clear();
    todo.push_back(&e);
    while (!todo.empty()) {
        const PlTerm* x = todo.back();
        todo.pop_back();
        switch (x->tag()) {
            case ETag::Var:
                // Only the position is compared. A variable of the same position but another name
                // gives a false hit, which costs an application that changes nothing; a variable
                // that is really bound cannot be missed.
                if (x->var().isProlog() && std::find(dom.begin(), dom.end(), x->var().pos) != dom.end()) return true;
                break;
            case ETag::App:
                todo.push_back(&x->arg());
                todo.push_back(&x->fun());
                break;
            case ETag::Lam: todo.push_back(&x->body()); break;
            case ETag::Case:
                todo.push_back(&x->scrut());
                // Only the right sides are visited. Patterns are left out here just as they are
                // when a substitution is applied.
                for (const auto& a : x->alts()) todo.push_back(&a.second);
                break;
            case ETag::Let:
                todo.push_back(&x->body());
                for (const auto& a : x->alts()) todo.push_back(&a.second);
                break;
            default: break;
        }
    }
    return false;
}

PlVar atLevel(const PlVar& v, int level) {
    PlVar w = v;
    w.level = level;
    return w;
}

// The level must agree too, so a variable that came back at another level does not count as the
// one asked for.
bool isExactly(const PlTerm& x, const PlVar& v) { return x.isVar() && sameVariable(x.var(), v); }

// x is the variable v itself at one of the levels lo .. hi.
bool isVarBetween(const PlTerm& x, const PlVar& v, int lo, int hi) {
    if (!x.isVar()) return false;
    const PlVar& w = x.var();
    return w.kind == v.kind && w.pos == v.pos && w.name == v.name && w.level >= lo && w.level <= hi;
}

// The level is part of the key because a shifted substitution can give the same variable different
// values at different levels.
struct VarKey {
    int level, pos;
    std::string name;
    bool operator==(const VarKey&) const = default;
};
struct VarKeyHash {
    std::size_t operator()(const VarKey& k) const {
        return std::hash<std::string>()(k.name) ^ (static_cast<std::size_t>(k.level) * 1000003u) ^
               (static_cast<std::size_t>(k.pos) * 7919u);
    }
};
// Identifies the value of a variable under the steps of a path from the given one on. The raw node
// pointer is enough, since an evaluator lives for one call and the caller holds the substitution
// for that long.
struct MemoKey {
    const PlSubstNode* node;
    int step;
    VarKey var;
    bool operator==(const MemoKey&) const = default;
};
struct MemoKeyHash {
    std::size_t operator()(const MemoKey& k) const {
        return std::hash<const void*>()(k.node) ^ (static_cast<std::size_t>(k.step) * 31u) ^ VarKeyHash()(k.var);
    }
};

// Looks variables up in substitutions and applies substitutions to terms, with its own stack: the
// nesting of substitutions (a proof composes one unifier per resolution step) and of bindings
// (a variable bound to a term holding a variable bound later) may be as deep as a search is long.
class Evaluator {
public:
    PlTerm lookup(const PlSubstNode* s, const PlVar& w) {
        push(Frame::look(s, 0, w));
        return run();
    }
    PlTerm apply(const PlSubstNode* s, const PlTerm& t) {
        push(Frame::app(s, 0, t));
        return run();
    }

private:
    // One suspended call, resumed according to its stage. A lookup waits in stage 1 for the inner
    // part of a composition, in stage 2 for one step of a path and in stage 3 for the rest applied
    // to a value found; an application in stage 1 waits for the variables it needs. A push may
    // reallocate the stack, so whatever a new frame needs is copied from the old one first, and no
    // reference to a frame is used after a push.
    struct Frame {
        bool isLook;
        int stage = 0;
        const PlSubstNode* s;
        std::size_t k;
        // look
        PlVar cur;
        std::vector<std::pair<PlVar, PlVar>> fix;  // (variable asked, variable looked up instead)
        std::optional<MemoKey> memo;
        // apply
        std::optional<PlTerm> t;
        std::vector<PlVar> need;
        std::vector<PlTerm> got;

        static Frame look(const PlSubstNode* s, std::size_t k, const PlVar& w) {
            Frame f{true, 0, s, k, w, {}, {}, {}, {}, {}};
            return f;
        }
        static Frame app(const PlSubstNode* s, std::size_t k, const PlTerm& t) {
            Frame f{false, 0, s, k, PlVar{}, {}, {}, t, {}, {}};
            return f;
        }
    };

    std::vector<Frame> stack_;
    // Carries the result of a finished frame to the frame below it, which has to take it before it
    // pushes another one.
    std::optional<PlTerm> ret_;
    std::unordered_map<MemoKey, PlTerm, MemoKeyHash> memo_;

    void push(Frame f) { stack_.push_back(std::move(f)); }

    // Takes the level changes back, latest first, when the variable turned out to be unbound. If x
    // at level 2 was looked up as x at level 1 and x at level 1 comes back, the result is x at
    // level 2. Any other value is passed on unchanged.
    void finishLook(PlTerm x) {
        Frame& f = stack_.back();
        for (auto it = f.fix.rbegin(); it != f.fix.rend(); ++it)
            if (isExactly(x, it->second)) x = EVar(it->first);
        ret_ = std::move(x);
        stack_.pop_back();
    }
    void finishApply(PlTerm x) {
        ret_ = std::move(x);
        stack_.pop_back();
    }

    // Runs until the first frame has finished. Each turn advances the top frame until it finishes
    // or needs the value of another one.
    PlTerm run() {
        while (!stack_.empty()) {
            if (stack_.back().isLook) stepLook();
            else stepApply();
        }
        return std::move(*ret_);
    }

    void stepLook() {
        std::size_t me = stack_.size() - 1;
        Frame& f = stack_[me];
        switch (f.stage) {
            case 1: {  // Compose: the inner substitution's value is in ret_
                PlTerm x = std::move(*ret_);
                // The inner substitution left the variable alone, so the outer one can be asked
                // directly. Reusing this frame keeps the stack flat along a chain of compositions
                // that do not bind the variable.
                if (isExactly(x, f.cur)) {
                    f.s = f.s->a.node();
                    f.stage = 0;
                    return;
                }
                f.stage = 3;
                // The inner substitution gave a value, and the outer one still has to be applied
                // to it, because it may bind variables inside that value.
                const PlSubstNode* a = f.s->a.node();
                push(Frame::app(a, 0, x));
                return;
            }
            case 2: {  // Path: step f.k's value is in ret_
                PlTerm x = std::move(*ret_);
                // This step does not bind the variable, so the search along the path goes on from
                // the next step in the same frame.
                if (isExactly(x, f.cur)) {
                    f.k += 1;
                    f.stage = 0;
                    return;
                }
                // Remembered for the variable as it is looked up now, before finishLook takes
                // level changes back. The entry is stored once the later steps have been applied
                // to the value.
                f.memo = MemoKey{f.s, static_cast<int>(f.k), VarKey{f.cur.level, f.cur.pos, f.cur.name}};
                f.stage = 3;
                const PlSubstNode* s = f.s;
                std::size_t k = f.k + 1;
                // Only the later steps are applied, since the value comes from step f.k and the
                // steps before it have already had their turn.
                push(Frame::app(s, k, x));
                return;
            }
            case 3: {
                PlTerm x = std::move(*ret_);
                if (f.memo) memo_.emplace(*f.memo, x);
                finishLook(std::move(x));
                return;
            }
            default: break;
        }
        // stage 0: walk down the substitution as far as no other value is needed
        for (;;) {
            const PlSubstNode* s = f.s;
            // A null substitution, a variable that is no unification variable and one outside the
            // domain all end the lookup with the variable itself.
            if (!s || !f.cur.isProlog() || !inDom(s, f.cur.pos)) return finishLook(EVar(f.cur));
            switch (s->kind) {
                case PlSubstNode::Kind::Bind:
                    // The comparison ignores the level and the stored value is returned without
                    // adjustment, so a single binding answers alike at every level. The simple
                    // flag relies on this.
                    return finishLook(s->var == f.cur ? *s->val : EVar(f.cur));
                case PlSubstNode::Kind::Store: return finishLook(s->store->lookup(f.cur));
                case PlSubstNode::Kind::Shift: {
                    // Level 0 is the level that the shift adds, and the inner substitution knows
                    // nothing of it, so such a variable stays unbound.
                    if (f.cur.level <= 0) return finishLook(EVar(f.cur));
                    PlVar lowered = atLevel(f.cur, f.cur.level - 1);
                    f.fix.emplace_back(f.cur, lowered);
                    f.cur = lowered;
                    f.s = s->a.node();
                    continue;
                }
                // For a unifier found beneath a binder and used outside it: a variable of level 0
                // out here was level 1 in there, so it is asked for at level 1.
                case PlSubstNode::Kind::Unshift: {
                    PlVar raised = atLevel(f.cur, f.cur.level + 1);
                    f.fix.emplace_back(f.cur, raised);
                    f.cur = raised;
                    f.s = s->a.node();
                    continue;
                }
                // The inner part b acts first, and its result decides in stage 1 whether a is
                // looked up directly or applied to a term.
                case PlSubstNode::Kind::Compose: {
                    f.stage = 1;
                    PlVar w = f.cur;
                    push(Frame::look(s->b.node(), 0, w));
                    return;
                }
                case PlSubstNode::Kind::Path: {
                    int j = s->nextStep(f.k, f.cur.pos);
                    if (j < 0) return finishLook(EVar(f.cur));
                    // The key uses the step j that is found, not the step where the search began,
                    // so lookups starting at different places share a value when they meet at the
                    // same step.
                    auto m = memo_.find(MemoKey{s, j, VarKey{f.cur.level, f.cur.pos, f.cur.name}});
                    if (m != memo_.end()) return finishLook(m->second);
                    f.k = static_cast<std::size_t>(j);
                    f.stage = 2;
                    PlVar w = f.cur;
                    push(Frame::look(s->steps[j].node(), 0, w));
                    return;
                }
            }
        }
    }

    void stepApply() {
        std::size_t me = stack_.size() - 1;
        Frame& f = stack_[me];
        if (f.stage == 0) {
            // The unchanged term is handed back itself, not rebuilt. Callers can then see cheaply
            // that nothing happened, as applyIfChanged does.
            if (!f.s || (f.s->dom && !mentions(*f.t, *f.s->dom))) return finishApply(std::move(*f.t));
            // The variables to look up: unification variables referring outside the term,
            // lowered to the term's root.
            std::unordered_set<VarKey, VarKeyHash> seen;
            const PlSubstNode* s = f.s;
            std::vector<PlVar>& need = f.need;
            walkExpr(*f.t, 0, Patterns::Skip, [&](const PlTerm& x, int d, bool) {
                if (!x.isVar()) return true;
                const PlVar& v = x.var();
                // A level below the depth d belongs to a binder inside the term, so the
                // substitution has no say over it.
                if (!v.isProlog() || v.level < d || !inDom(s, v.pos)) return true;
                // Each variable is looked up once however often it occurs. Under one binder an
                // occurrence at level 1 and outside it one at level 0 share the key with level 0.
                if (seen.insert(VarKey{v.level - d, v.pos, v.name}).second) need.push_back(atLevel(v, v.level - d));
                return true;
            });
            if (need.empty()) return finishApply(std::move(*f.t));
            f.stage = 1;
        } else {
            f.got.push_back(std::move(*ret_));
        }
        // One lookup is pushed per turn. Its value is appended to got when this frame resumes, so
        // got[i] belongs to need[i].
        if (f.got.size() < f.need.size()) {
            const PlSubstNode* s = f.s;
            std::size_t k = f.k;
            PlVar w = f.need[f.got.size()];
            // The lookup starts at step k, so an application that stands for the rest of a path
            // does not use the earlier steps again.
            push(Frame::look(s, k, w));
            return;
        }
        // Rebuild with the values found.
        std::unordered_map<VarKey, std::size_t, VarKeyHash> where;
        for (std::size_t i = 0; i < f.need.size(); ++i)
            where.emplace(VarKey{f.need[i].level, f.need[i].pos, f.need[i].name}, i);
        const std::vector<PlTerm>& got = f.got;
        PlTerm r = rebuildExpr<PlVar>(*f.t, 0, Patterns::Skip, [&](const PlTerm& x, int d) -> std::optional<PlTerm> {
            if (!x.isVar()) return std::nullopt;
            const PlVar& v = x.var();
            if (!v.isProlog() || v.level < d) return x;
            auto it = where.find(VarKey{v.level - d, v.pos, v.name});
            if (it == where.end()) return x;
            const PlTerm& val = got[it->second];
            // The variable is unbound when it comes back as itself, at the lowered level, at its
            // own level or between them. The occurrence is then kept as it was: level 3 under one
            // binder is looked up at level 2, and a result of level 2 or 3 leaves level 3 in
            // place.
            if (isVarBetween(val, v, v.level - d, v.level)) return x;
            return val;
        });
        finishApply(std::move(r));
    }
};

PlSubst makeNode(std::shared_ptr<PlSubstNode> n) { return PlSubst(std::move(n)); }

}  // namespace

PlSubst nullSubst() { return PlSubst(); }

// Makes no occurs check and no test for closedness. Unification does both before it calls this.
PlSubst bindSubst(const PlVar& v, const PlTerm& e) {
    auto n = std::make_shared<PlSubstNode>(PlSubstNode::Kind::Bind);
    n->var = v;
    n->val = e;
    n->simple = true;
    if (v.isProlog()) n->dom = std::vector<int>{v.pos};
    return makeNode(std::move(n));
}

// Applies s2 first and s1 to its result. A null side is the identity, so the other substitution is
// returned itself and no node is made.
PlSubst composeSubst(const PlSubst& s1, const PlSubst& s2) {
    if (s1.isNull()) return s2;
    if (s2.isNull()) return s1;
    auto n = std::make_shared<PlSubstNode>(PlSubstNode::Kind::Compose);
    n->a = s1;
    n->b = s2;
    n->dom = unionDom(s1.node()->dom, s2.node()->dom);
    n->simple = s1.node()->simple && s2.node()->simple;
    return makeNode(std::move(n));
}

// For use one binder further in. The result is not marked simple even if s is, because a variable
// of level 0 is left alone while the same variable at a higher level may be bound, so its value
// depends on the level.
PlSubst pl_shift_subst(const PlSubst& s) {
    if (s.isNull()) return s;
    auto n = std::make_shared<PlSubstNode>(PlSubstNode::Kind::Shift);
    n->a = s;
    n->dom = s.node()->dom;
    return makeNode(std::move(n));
}

PlSubst pl_unshift_subst(const PlSubst& s) {
    if (s.isNull()) return s;
    auto n = std::make_shared<PlSubstNode>(PlSubstNode::Kind::Unshift);
    n->a = s;
    n->dom = s.node()->dom;
    // Raising the level keeps a substitution simple, because the bindings it is made of ignore
    // levels.
    n->simple = s.node()->simple;
    return makeNode(std::move(n));
}

// Combines the unifiers of a proof, first resolution step first, in one flat node. The node gets
// no domain of its own, since its index tells for each position which steps matter. Null steps are
// dropped, and a single remaining step is returned as it is.
PlSubst pathSubst(std::vector<PlSubst> steps) {
    steps.erase(std::remove_if(steps.begin(), steps.end(), [](const PlSubst& s) { return s.isNull(); }),
                steps.end());
    if (steps.empty()) return nullSubst();
    if (steps.size() == 1) return steps[0];
    auto n = std::make_shared<PlSubstNode>(PlSubstNode::Kind::Path);
    n->steps = std::move(steps);
    return makeNode(std::move(n));
}

PlTerm lookupSubst(const PlSubst& s, const PlVar& v) {
    if (s.isNull() || !v.isProlog()) return EVar(v);
    Evaluator ev;
    return ev.lookup(s.node(), v);
}


namespace {
// The value of a unification variable in a simple substitution, or nothing when it is not bound.
const std::optional<PlTerm>& simpleValue(const PlSubstNode* s, const PlVar& v) {
    // Equality ignores the level here, which is correct because a simple substitution gives the
    // same value at every level.
    for (const auto& [w, val] : s->values)
        if (w == v) return val;
    Evaluator ev;
    PlTerm x = ev.lookup(s, v);
    std::optional<PlTerm> val;
    // That a variable is unbound is recorded as well, so the next request for it is also answered
    // by the scan.
    if (!(x.isVar() && x.var() == v)) val = std::move(x);
    s->values.emplace_back(v, std::move(val));
    // The reference lasts only until the next value is added to the list, so a caller has to use
    // it at once.
    return s->values.back().second;
}
}  // namespace

// Chooses the cheapest of three ways: the term itself when no position of the domain occurs in it,
// a direct rebuild with values kept on the node when the substitution is simple, and otherwise a
// full evaluation. The values on the node pay off when one unifier is applied to many goals.
PlTerm apply_(const PlSubst& s, const PlTerm& e) {
    if (s.isNull()) return e;
    const PlSubstNode* n = s.node();
    if (n->dom && !mentions(e, *n->dom)) return e;
    if (n->simple && n->dom) {
        return rebuildExpr<PlVar>(e, 0, Patterns::Skip, [&](const PlTerm& x, int d) -> std::optional<PlTerm> {
            if (!x.isVar()) return std::nullopt;
            const PlVar& v = x.var();
            if (!v.isProlog() || v.level < d || !inDom(n, v.pos)) return x;
            const auto& val = simpleValue(n, v);
            return val ? *val : x;
        });
    }
    Evaluator ev;
    return ev.apply(n, e);
}

PlFormula pl_apply_frm(const PlSubst& s, const PlFormula& f) {
    if (s.isNull()) return f;
    // The predicate is copied without being substituted, also when it is a unification variable.
    PlFormula r{f.pred, {}};
    r.args.reserve(f.args.size());
    for (const auto& a : f.args) r.args.push_back(apply_(s, a));
    return r;
}

namespace {
// The formula with s applied, or nothing when s changes none of its arguments.
std::optional<PlFormula> applyIfChanged(const PlSubst& s, const PlFormula& f) {
    if (s.isNull()) return std::nullopt;
    std::optional<PlFormula> r;
    for (std::size_t i = 0; i < f.args.size(); ++i) {
        PlTerm a = apply_(s, f.args[i]);
        // Relies on apply_ giving back the same node when nothing changes. The formula is copied
        // at the first argument that differs, so a goal the unifier does not touch can go on being
        // shared.
        if (a.same(f.args[i])) continue;
        if (!r) r = f;
        r->args[i] = std::move(a);
    }
    return r;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Unification, with an explicit stack of pending argument lists.

namespace {

// What is done with the unifier of a finished list: handed on, moved out of a binder, or used to
// go on from the alternatives of a case to its scrutinee. CaseScrut marks a frame that has no list
// and only waits for the unifier of the scrutinees.
enum class After { Plain, Unshift, CaseAlts, CaseScrut };

struct UFrame {
    After after;
    std::vector<PlTerm> xs, ys;  // the pairs still to unify, with the unifiers so far applied
    std::size_t i = 0;
    std::vector<PlSubst> us;
    std::optional<PlTerm> s1, s2;  // case scrutinees
    PlSubst alpha;                 // case: the unifier of the alternatives
};

// One pair: a unifier, a failure, or a list of pairs to unify (pushed as a frame).
enum class Step { Done, Fail, Pushed };

// Whether x may be bound to e (occurs check, closedness), each node of e counted as work.
bool bindable(const PlVar& x, const PlTerm& e, long& work) {
    bool ok = true;
    walkExpr(e, 0, Patterns::Visit, [&](const PlTerm& y, int d, bool inPattern) {
        ++work;
        if (y.isVar()) {
            const PlVar& v = y.var();
            // The level is ignored, so x is also found beneath a binder. Occurrences inside
            // patterns do not count.
            if (!inPattern && v.isProlog() && v == x) ok = false;
            // A bound variable that points beyond the binder directly around e rules the binding
            // out. One that points to that nearest binder is let through; pl_solution drops the
            // proof if the value of a goal variable still refers to such a binder.
            if (v.isPLocal() && v.level > d) ok = false;
        }
        return ok;
    });
    return ok;
}

// Settles one pair at once or pushes its parts as a frame. out has a meaning only when Done is
// returned. The left side's variable is bound before the right side's, and the first-order store
// keeps the same preference so that both engines give the same answers.
Step unifyStep(const PlTerm& e1, const PlTerm& e2, PlSubst& out, std::vector<UFrame>& st, long& work) {
    ++work;
    if (e1.isVar() && e2.isVar() && e1.var().isPGlobal() && e2.var().isPGlobal())
        return e1.var() == e2.var() ? (out = nullSubst(), Step::Done) : Step::Fail;
    if (e1.isVar() && e1.var().isProlog()) {
        const PlVar& x = e1.var();
        // A variable against itself unifies with no binding. The test has to come before bindable,
        // whose occurs check would refuse the pair.
        if (e2.isVar() && e2.var() == x) return out = nullSubst(), Step::Done;
        if (!bindable(x, e2, work)) return Step::Fail;
        out = bindSubst(x, e2);
        return Step::Done;
    }
    // Reached only when the left side is not a unification variable, so two open variables are
    // always joined by binding the left one.
    if (e2.isVar() && e2.var().isProlog()) {
        const PlVar& y = e2.var();
        if (!bindable(y, e1, work)) return Step::Fail;
        out = bindSubst(y, e1);
        return Step::Done;
    }
    // Pushing may move the frames already on the stack, so a caller must not hold references into
    // them across this call.
    auto pushList = [&](After after, std::vector<PlTerm> xs, std::vector<PlTerm> ys) {
        UFrame f{after, std::move(xs), std::move(ys), 0, {}, {}, {}, {}};
        st.push_back(std::move(f));
        return Step::Pushed;
    };
    switch (e1.tag()) {
        case ETag::Var: {
            if (!e2.isVar()) return Step::Fail;
            // Names are left out of the comparison, so two abstractions that differ only in the
            // names of their bound variables still unify.
            const PlVar& u = e1.var();
            const PlVar& w = e2.var();
            // Bound variables (and fixed ones) are one variable exactly when their indices agree.
            if (u.kind == w.kind && (u.isPLocal() || u.isPRigid()) && u.level == w.level && u.pos == w.pos)
                return out = nullSubst(), Step::Done;
            return Step::Fail;
        }
        case ETag::Prim:
            if (e2.isPrim() && e1.prim() == e2.prim()) return out = nullSubst(), Step::Done;
            return Step::Fail;
        case ETag::App:
            if (!e2.isApp()) return Step::Fail;
            return pushList(After::Plain, {e1.fun(), e1.arg()}, {e2.fun(), e2.arg()});
        case ETag::Lam:
            if (!e2.isLam()) return Step::Fail;
            // Pattern and body are compared as seen from beneath the binder, so the unifier found
            // there is moved one level out before it is used outside.
            return pushList(After::Unshift, {e1.pat(), e1.body()}, {e2.pat(), e2.body()});
        case ETag::Case: {
            if (!e2.isCase() || e1.alts().size() != e2.alts().size()) return Step::Fail;
            // The alternatives go first and the scrutinees wait in the frame. They stand outside
            // the binder, so the unifier of the alternatives must be unshifted before it is
            // applied to them.
            pushList(After::CaseAlts, term_flat(e1.alts()), term_flat(e2.alts()));
            st.back().s1 = e1.scrut();
            st.back().s2 = e2.scrut();
            return Step::Pushed;
        }
        case ETag::Let: {
            if (!e2.isLet() || e1.alts().size() != e2.alts().size()) return Step::Fail;
            // Body and alternatives of a let share one list, since its unifier is unshifted as a
            // whole and nothing outside the binder is left to compare.
            std::vector<PlTerm> xs{e1.body()}, ys{e2.body()};
            for (auto& t : term_flat(e1.alts())) xs.push_back(t);
            for (auto& t : term_flat(e2.alts())) ys.push_back(t);
            return pushList(After::Unshift, std::move(xs), std::move(ys));
        }
        // Wildcards and undefined unify with nothing but a unification variable, and that case was
        // taken above.
        default: return Step::Fail;
    }
}

std::optional<PlSubst> runUnify(std::vector<UFrame>& st, long& work) {
    // Set when a pair or a whole frame is finished, and taken by the frame then on top. When the
    // stack is empty it holds the final unifier.
    std::optional<PlSubst> delivered;  // the unifier of the frame just finished
    while (!st.empty()) {
        UFrame& f = st.back();
        if (delivered) {
            PlSubst u = std::move(*delivered);
            delivered.reset();
            if (f.after == After::CaseScrut) {
                // alpha was already applied to the scrutinees, so their unifier goes outside it.
                PlSubst r = composeSubst(u, f.alpha);
                st.pop_back();
                delivered = std::move(r);
                continue;
            }
            // A list frame: the unifier of pair i.
            if (!u.isNull())
                for (std::size_t j = f.i + 1; j < f.xs.size(); ++j) {
                    // Only the pairs still ahead need the new unifier, because the earlier ones
                    // already agree. Each application counts as one unit of work whatever the size
                    // of the term.
                    work += 2;
                    f.xs[j] = apply_(u, f.xs[j]);
                    f.ys[j] = apply_(u, f.ys[j]);
                }
            f.us.push_back(std::move(u));
            ++f.i;
        }
        if (f.after != After::CaseScrut && f.i < f.xs.size()) {
            PlSubst out;
            // Copies, because unifyStep may push a frame and so move the one that f refers to.
            PlTerm x = f.xs[f.i], y = f.ys[f.i];
            Step s = unifyStep(x, y, out, st, work);
            if (s == Step::Fail) return std::nullopt;
            if (s == Step::Done) delivered = std::move(out);
            continue;
        }
        // The list is done: fold the unifiers, later ones outside.
        PlSubst r;
        // For the unifiers u0, u1, u2 this gives u2 after u1 after u0, the order in which they
        // were found. An empty list leaves the null substitution, so two empty lists unify.
        for (auto it = f.us.rbegin(); it != f.us.rend(); ++it) r = composeSubst(r, *it);
        switch (f.after) {
            case After::Plain:
                st.pop_back();
                delivered = std::move(r);
                break;
            case After::Unshift:
                st.pop_back();
                delivered = pl_unshift_subst(r);
                break;
            case After::CaseAlts: {
                PlSubst alpha = pl_unshift_subst(r);
                // The scrutinees are substituted while the frame still exists, since the next line
                // removes it.
                PlTerm a1 = apply_(alpha, *f.s1), a2 = apply_(alpha, *f.s2);
                st.pop_back();
                UFrame g{After::CaseScrut, {}, {}, 0, {}, {}, {}, alpha};
                // The waiting frame is pushed before the scrutinees are compared, so that frames
                // made for their parts lie above it and their unifier arrives there together with
                // the saved alpha.
                st.push_back(std::move(g));
                PlSubst out;
                Step s = unifyStep(a1, a2, out, st, work);
                if (s == Step::Fail) return std::nullopt;
                // With no frame pushed for the scrutinees, the waiting frame is on top and takes
                // this result in the next turn.
                if (s == Step::Done) delivered = std::move(out);
                break;
            }
            case After::CaseScrut: break;  // handled above
        }
    }
    return delivered;
}

// unifylist, adding the work done to `work`: a unit per pair and per node looked at in a binding.
std::optional<PlSubst> unifylistCounted(const std::vector<PlTerm>& es1, const std::vector<PlTerm>& es2, long& work) {
    // Lists of different length do not unify. Nothing is added to work in that case.
    if (es1.size() != es2.size()) return std::nullopt;
    std::vector<UFrame> st;
    st.push_back(UFrame{After::Plain, es1, es2, 0, {}, {}, {}, {}});
    return runUnify(st, work);
}

}  // namespace

std::optional<PlSubst> unify(const PlTerm& e1, const PlTerm& e2) {
    std::vector<UFrame> st;
    PlSubst out;
    long work = 0;
    // The first pair is handled without a frame of its own, so unifying a variable or a constant
    // pushes nothing.
    Step s = unifyStep(e1, e2, out, st, work);
    if (s == Step::Fail) return std::nullopt;
    if (s == Step::Done) return out;
    return runUnify(st, work);
}

std::optional<PlSubst> unifylist(const std::vector<PlTerm>& es1, const std::vector<PlTerm>& es2) {
    long work = 0;
    return unifylistCounted(es1, es2, work);
}

// ---------------------------------------------------------------------------------------------
// Database

PlDatabase pl_addTClause(PlDatabase db, const PlClause& c) {
    // Keeps the entries sorted by predicate, as candidatesFor needs, and the clauses of one
    // predicate in the order they were added. That order is the order in which the search tries
    // them.
    const PlVar& p = c.head.pred;
    for (auto it = db.begin(); it != db.end(); ++it) {
        if (it->first == p) {
            it->second.push_back(c);
            return db;
        }
        // The first entry not smaller than p is the place to insert before. With entries for p1
        // and p3, a clause for p2 goes between them.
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
    // The database is moved in and out of each call, so adding a clause does not copy the clauses
    // already there.
    for (const auto& c : cs) db = pl_addTClause(std::move(db), pl_cls2pl(c));
    return db;
}

int var_id(const PlVar& v) {
    // A global variable is identified by its name and home, and its position says nothing.
    if (v.isPGlobal()) internalError("var_id: global variable");
    return v.pos;
}

namespace {
void indexOf(const PlTerm& e, int& m) {
    walkExpr(e, 0, Patterns::Skip, [&](const PlTerm& x, int, bool) {
        // Fixed variables are left out, since they are neither renamed nor bound. The value only
        // grows, so several terms can be measured with one counter.
        if (x.isVar() && (x.var().isPLocal() || x.var().isProlog())) m = std::max(m, x.var().pos);
        return true;
    });
}
}  // namespace

int pl_get_index(const std::vector<PlTerm>& es) {
    // Without variables the index is 0, the same as for a highest position of 0. Renaming then
    // starts at 1.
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
    // Moves the variable above everything in use. With index 4, the clause positions 0 and 2
    // become 5 and 7, so they cannot meet a goal variable at 4 or below.
    w.pos = v.pos + m + 1;
    return w;
}
PlFormula renameFormula(const PlFormula& f, int m) {
    // The mapping covers the predicate too, so a hypothesis whose predicate is a unification
    // variable has it moved by the same offset as the arguments.
    return mapFormula<PlVar>([m](const PlVar& v) { return renameVar(v, m); }, f);
}
int clauseIndex(int m, const PlClause& c) {
    // Starts from m, so the index never falls when a clause without variables is used.
    int r = m;
    for (const auto& a : c.head.args) indexOf(a, r);
    for (const auto& h : c.hyps)
        for (const auto& a : h.args) indexOf(a, r);
    return r;
}
const std::vector<PlClause>* candidatesFor(const PlVar& p, const PlDatabase& db) {
    // Needs the database sorted by operator<. The list returned belongs to the database, and the
    // engines hold on to such pointers, so the database must not change during a search.
    auto it = std::lower_bound(db.begin(), db.end(), p,
                               [](const std::pair<PlVar, std::vector<PlClause>>& e, const PlVar& q) { return e.first < q; });
    if (it == db.end() || !(it->first == p)) return nullptr;
    return &it->second;
}
}  // namespace

// The number returned with the clause covers m and the renamed variables, so it can serve as the
// index for the next renaming.
std::pair<int, PlClause> pl_renameClause(int m, const PlClause& c) {
    PlClause r{{}, renameFormula(c.head, m)};
    for (const auto& h : c.hyps) r.hyps.push_back(renameFormula(h, m));
    return {clauseIndex(m, r), std::move(r)};
}

std::vector<std::pair<int, PlClause>> pl_clausesFor(const PlFormula& g, const PlDatabase& db, int idx) {
    std::vector<std::pair<int, PlClause>> r;
    const auto* cands = candidatesFor(g.pred, db);
    if (!cands) return r;
    // Uses the higher of the given index and the goal's own, so the clauses are kept apart from
    // the goal even if the index passed is too low for it.
    int m = std::max(idx, pl_get_index(std::vector<PlTerm>(g.args)));
    for (const auto& c : *cands) r.push_back(pl_renameClause(m, c));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Resolution: depth first, leftmost goal, candidates in stored order, with an explicit stack of
// choice points.

namespace {

// True when the two terms certainly do not unify (a cheap look at their outer shape), so that a
// candidate can be passed over without renaming it.
bool clash(const PlTerm& a, const PlTerm& b) {
    auto isUVar = [](const PlTerm& e) { return e.isVar() && e.var().isProlog(); };
    const PlTerm* x = &a;
    const PlTerm* y = &b;
    // Walks down the function side of both applications in step, which leads to their heads
    // without looking at the arguments.
    while (x->isApp() && y->isApp()) {
        x = &x->fun();
        y = &y->fun();
    }
    // An open variable at the head may still take whatever stands on the other side, so nothing
    // can be ruled out.
    if (isUVar(*x) || isUVar(*y)) return false;
    // One side has more arguments than the other: f a b against f a leaves f a opposite f, which
    // cannot unify.
    if (x->isApp() != y->isApp()) return true;
    if (x->tag() != y->tag()) return true;
    switch (x->tag()) {
        case ETag::Var:
            if (x->var().isPGlobal() && y->var().isPGlobal()) return !(x->var() == y->var());
            // Other pairs of variables are left to the full unification, which compares their
            // indices.
            return false;
        case ETag::Prim: return !(x->prim() == y->prim());
        case ETag::Wild:
        case ETag::Undef: return true;
        default: return false;
    }
}

// Formulas are held by shared pointer, so a goal that a unifier leaves unchanged is the same
// object in many choice points. depth counts the clauses between this goal and the original one,
// whose depth is 0.
struct Goal {
    std::shared_ptr<const PlFormula> f;
    int depth;
};

struct Choice {
    std::vector<Goal> goals;  // reversed: the selected goal is the last
    // The highest variable position in use when this goal list was made. Candidates tried later
    // from here can use it again, because the variables of the abandoned branch are gone.
    int idx;
    const std::vector<PlClause>* cands;
    std::size_t next;
    // How many unifiers led to this point. The path is cut back to this length when another
    // candidate is taken.
    std::size_t pathLen;
};

// The cost of a unit of work in the general engine, in the units of the first-order store: a pair
// unified, a node looked at or a goal passed on costs about this many times as much there.
constexpr long generalCost = 100;

// Whether the search has spent its budget (recorded in st).
bool budgetSpent(PlSearch& st, const PlLimits& limits) {
    // Sets the flag for each limit that has been reached, so both can be reported together.
    if (st.steps >= limits.maxSteps) st.stepBudgetExhausted = true;
    if (st.work >= limits.maxWork) st.workBudgetExhausted = true;
    return st.stepBudgetExhausted || st.workBudgetExhausted;
}

// The general search: any goals and clauses, substitutions as composed nodes.
PlSearch generalProve(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals0,
                      const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits) {
    PlSearch st;
    // Without goals there is one proof, which binds nothing.
    if (goals0.empty()) {
        if (!onResult(idx0, nullSubst())) st.stoppedByConsumer = true;
        return st;
    }
    std::vector<PlSubst> path;
    std::vector<Choice> stack;

    // Pushes the choice point for the first goal of `goals`, or records why there is none.
    auto enter = [&](std::vector<Goal> goals, int idx) {
        const Goal& g = goals.back();
        // A goal at the limit is not tried, and this is recorded because the result may then be
        // incomplete. Other branches of the search go on.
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
        // The list is reversed so that the first goal stands last, where selecting and removing it
        // is cheap.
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
        // The counter moves on at once, so each continue below leads to the next candidate.
        const PlClause& cl = (*c.cands)[c.next++];
        const Goal& g = c.goals.back();
        // Tested before every candidate, so the number of steps does not exceed its limit. The
        // work can go past its limit by what one step adds.
        if (budgetSpent(st, limits)) break;
        ++st.steps;
        st.work += generalCost;
        const PlFormula& gf = *g.f;
        // A clause whose head has another number of arguments cannot match, yet it has already
        // counted as a step. The store engine counts it in the same way.
        if (gf.args.size() != cl.head.args.size()) continue;
        bool clashes = false;
        for (std::size_t i = 0; i < gf.args.size() && !clashes; ++i) clashes = clash(gf.args[i], cl.head.args[i]);
        if (clashes) continue;

        // Every goal variable has a position at most c.idx, so c.idx is the offset that moves the
        // clause's variables apart from them.
        int m = c.idx;
        // Only the head is renamed before unification. The hypotheses follow once it has
        // succeeded, so a failing candidate costs less.
        PlFormula head = renameFormula(cl.head, m);
        long work = 0;
        // The goal's arguments are the left sides, so where two open variables meet, the goal's
        // variable is bound to the clause's.
        auto sigma = unifylistCounted(gf.args, head.args, work);
        st.work += generalCost * work;
        if (!sigma) continue;
        ++st.inferences;

        PlClause renamed{{}, std::move(head)};
        for (const auto& h : cl.hyps) renamed.hyps.push_back(renameFormula(h, m));
        // Covers the variables of the renamed clause and everything in use before. The unifier
        // brings in no others, so the index holds for the new goal list too.
        int newIdx = clauseIndex(m, renamed);

        std::vector<Goal> next;
        next.reserve(c.goals.size() - 1 + renamed.hyps.size());
        st.work += generalCost * static_cast<long>(c.goals.size() + renamed.hyps.size());
        // The selected goal is the last one and is left out, since the clause's hypotheses take
        // its place.
        for (std::size_t i = 0; i + 1 < c.goals.size(); ++i) {
            auto changed = applyIfChanged(*sigma, *c.goals[i].f);
            next.push_back(changed ? Goal{std::make_shared<const PlFormula>(std::move(*changed)), c.goals[i].depth}
                                   : c.goals[i]);
        }
        // Added in reverse, so that the first hypothesis ends up last and is selected next. The
        // search thus goes depth first and from left to right.
        for (auto it = renamed.hyps.rbegin(); it != renamed.hyps.rend(); ++it)
            next.push_back(Goal{std::make_shared<const PlFormula>(pl_apply_frm(*sigma, *it)), g.depth + 1});

        // Backtracking of the substitution happens here: unifiers that belong to branches already
        // given up are cut off before the new one is added.
        path.resize(c.pathLen);
        path.push_back(std::move(*sigma));
        // A choice point without further candidates is not needed any more.
        if (c.next >= c.cands->size()) stack.pop_back();

        // The choice point may have been removed just above, so c, g and gf are not used from here
        // on.
        if (next.empty()) {
            // The path is copied into the substitution, so a consumer can keep a result while the
            // search goes on and changes the path.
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// The same search on the first-order store, for goals and clauses without binders (no lambda, case
// or let, no bound variable): terms become cells, a clause's variables get fresh cells at each use
// (the position moved by the index as in renaming apart), a unifier is the set of bindings made,
// undone through a trail on backtracking, and the goal list is a shared linked list. Unification
// takes the pairs in the same order as the general engine and binds the same variable of each
// pair, so the answers, their order and the counts of steps and inferences are the same. Each
// engine counts its own work against the one budget of the query. A query runs on this store only
// when every clause it can reach is first-order (decided before the search); otherwise the general
// engine runs it from the start.

PlTerm FoSnapshot::lookup(const PlVar& v) const {
    if (!v.isProlog()) return EVar(v);
    if (!where) {
        where.emplace();
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].tag == FoCell::Ref)
                where->emplace(std::make_pair(cells[i].c, tab->vars[cells[i].b].name), static_cast<int>(i));
    }
    auto it = where->find({v.pos, v.name});
    // A cell that points at itself is an unbound variable. It is returned as it was asked for,
    // with its level.
    if (it == where->end() || cells[it->second].a == it->second) return EVar(v);
    auto deref = [&](int i) {
        while (cells[i].tag == FoCell::Ref && cells[i].a != i) i = cells[i].a;
        return i;
    };
    int root = deref(it->second);
    // An entry is a cell and whether its parts are already built. The explicit stack lets deeply
    // nested values be read without recursion.
    std::vector<std::pair<int, bool>> todo{{root, false}};
    std::vector<PlTerm> done;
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
            case FoCell::Ref: {
                PlVar w = tab->vars[c.b];
                // The variable keeps the name and other fields from where it was written but takes
                // the position it got when its clause was renamed.
                w.pos = c.c;
                done.push_back(EVar(std::move(w)));
                break;
            }
            case FoCell::Atom: done.push_back(tab->leaves[c.b]); break;
            case FoCell::Wild: done.push_back(EWild<PlVar>()); break;
            case FoCell::Undef: done.push_back(EUndef<PlVar>()); break;
            case FoCell::App:
                if (!expanded) {
                    // The cell is pushed again below its parts, so it comes back when both are
                    // built. The function lies on top and is built first, which is why the
                    // argument is taken off first afterwards.
                    todo.push_back({i, true});
                    todo.push_back({c.b, false});
                    todo.push_back({c.a, false});
                    continue;
                } else {
                    PlTerm x = std::move(done.back());
                    done.pop_back();
                    PlTerm f = std::move(done.back());
                    done.pop_back();
                    done.push_back(EApp(std::move(f), std::move(x)));
                }
                break;
        }
        // Stored under the cell at the end of the reference chain, so variables bound to the same
        // cell share one term.
        memo.emplace(i, done.back());
    }
    return done.back();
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
    // Runs parallel to cands, with an empty pointer where a clause is not compiled. Each clause is
    // allocated on its own and keeps its address.
    std::vector<std::unique_ptr<FoClause>> compiled;
};

// The arguments are argc consecutive entries of the argument array, from args on. Goals are linked
// by index, not by pointer, because the array that holds them may move as it grows, and different
// goal lists can share the same tail.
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
    // The database and the limits are held by reference and must outlive the engine. The reserved
    // sizes only save early reallocations.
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
        // Appends the goals and links them in the order given. A goal whose predicate has no
        // clauses is loaded with a null entry and fails only when the search selects it.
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
        // The decision falls before the first step. Changing engines in the middle of a search
        // would report the answers found so far a second time.
        return compileReachable();
    }

    // Takes the same steps as the general search, but on cells: go back to the marks of the choice
    // point, unify with the next candidate's head, then put its hypotheses before the remaining
    // goals.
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
            // Restores the store to its state when the choice point was made. It runs before the
            // first candidate as well, where there is nothing to take back.
            undo(c);
            if (budgetSpent(st, limits_)) break;
            ++st.steps;
            ++st.work;
            // Copied, because goals_ may be reallocated when the hypotheses are added while g is
            // still in use.
            FoGoal g = goals_[c.goal];
            if (static_cast<std::size_t>(g.argc) != cands[k].head.args.size()) continue;
            const FoClause* cc = compiled(*c.entry, k);
            if (!cc) internalError("first-order store: a clause not compiled");
            int m = c.idx;
            // Read now because c cannot be used after the pop below. Bindings trailed for this
            // choice point also serve an older one, whose heap mark is not higher.
            bool last = c.next >= cands.size();
            if (!unifyHead(g, *cc, m)) continue;
            ++st.inferences;
            // A choice point without further candidates is not needed any more.
            if (last) choices_.pop_back();
            // The highest position after renaming. With m = 3 and a highest clause position of 2
            // it is 2 + 3 + 1 = 6, the value the general engine computes from the renamed clause.
            int newIdx = cc->argVars ? std::max(m, cc->maxPos + m + 1) : m;

            int next = g.next;
            // From the last hypothesis to the first, each linked to the one handled before it and
            // the last one to the rest of the old list. The first hypothesis becomes the new
            // selected goal, and the old tail is shared without copying.
            for (auto h = cc->hyps.rbegin(); h != cc->hyps.rend(); ++h) {
                int start = static_cast<int>(argv_.size());
                for (int root : h->args) {
                    // build needs this argument, but its value is not read here. It matters only
                    // for the occurs check in unifyHead.
                    bool old = false;
                    int cell = build(*cc, root, m, 0, old);
                    argv_.push_back(cell);
                }
                FoEntry* e = h->entry;
                // Such a predicate changes with each use of the clause, so its candidates cannot
                // be fixed when the clause is compiled. It is moved by the same offset as the
                // arguments and looked up anew.
                if (h->pred.isProlog()) {
                    PlVar w = h->pred;
                    w.pos = w.pos + m + 1;
                    e = entryFor(candidatesFor(w, db_));
                }
                goals_.push_back(FoGoal{e, start, static_cast<int>(h->args.size()), g.depth + 1, next});
                next = static_cast<int>(goals_.size()) - 1;
            }
            // No goal is left, so the store now holds a complete proof. The callback must read it
            // before it returns, because the next candidate takes the bindings back.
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
        // Shared by the variables of one answer, so a part that occurs in several values is built
        // once.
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
        // A proof that bound nothing gives the null substitution, which spares the copy below.
        bool any = false;
        for (std::size_t i = 0; i < heap_.size() && !any; ++i)
            any = heap_[i].tag == FoCell::Ref && heap_[i].a != static_cast<int>(i);
        if (!any) return nullSubst();
        auto snap = std::make_shared<FoSnapshot>();
        snap->tab = tab_;
        // The cells are copied because backtracking will change them. The tables only grow, so
        // they are shared.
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
    // Node addresses can serve as keys because the leaves table holds each term entered here, so
    // its node stays alive and the address is not used again for another one.
    std::unordered_map<const void*, std::pair<int, int>> leafOf_;      // node -> (identity, leaf)
    // Pointers to the entries are kept in goals, hypotheses and choice points. An unordered_map
    // does not move its elements when it grows, so they stay valid.
    std::unordered_map<const std::vector<PlClause>*, FoEntry> entries_;
    std::map<FoVarKey, int> goalVars_;

    std::vector<FoCell> heap_;
    std::vector<int> trail_;
    std::vector<FoGoal> goals_;
    std::vector<int> argv_;
    std::vector<FoChoice> choices_;
    // Below zero when there are no goals.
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

    // One entry per candidate list, so each clause is compiled at most once however many goals and
    // hypotheses lead to it.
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
        // The first letter keeps literals, globals and fixed variables apart. The zero character
        // between the home and the name of a global prevents two pairs from running together: ab
        // with c and a with bc would otherwise give the same text. The qualifier is left out, as
        // in operator==.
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
        // Each occurrence gets its own leaf even when its identity is known, so the answer shows
        // the global with the qualifier written there.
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
        // A variable made after the latest choice point disappears when the heap is cut back, so
        // only older ones go on the trail. With a heap mark of 10, binding cell 7 is recorded and
        // binding cell 12 is not.
        heap_[v].a = to;
        if (!choices_.empty() && static_cast<std::size_t>(v) < choices_.back().heap) trail_.push_back(v);
    }
    void undo(const FoChoice& c) {
        // Bindings are reset before the heap is cut. A trailed cell may have been made after this
        // mark, under a later choice point that has since been removed, and would then lie beyond
        // the new end.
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
        // Tested before the candidates are looked at, as in the general engine, so both report a
        // reached depth limit in the same cases.
        if (g.depth >= limits_.maxDepth) {
            st.depthLimitReached = true;
            return;
        }
        if (!g.entry) return;
        // The marks are taken after the goal's own cells and links were made, so going back to
        // this choice point keeps them.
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
            // Only a node with several owners can turn up again, so the others skip the table.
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
                        // A level other than 0 would mean that binders are involved, and a
                        // position above the index could coincide with a renamed clause variable.
                        if (v.level != 0 || v.pos > idx0) return -1;
                        // The map lasts for the whole load, so a variable that occurs in several
                        // goals has one cell and a binding is seen in all of them.
                        auto [it, fresh] = goalVars_.try_emplace(FoVarKey{v.pos, v.name}, 0);
                        if (fresh) {
                            tab_->vars.push_back(v);
                            // The cell is given its own index, which marks it as unbound.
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
                // Lambda, case and let send the whole query to the general engine.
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
            // The index this node gets when it is pushed. For a leaf it is also the start of its
            // range.
            int self = static_cast<int>(cc.nodes.size());
            FoNode n{FoCell::Wild, 0, 0, self};
            switch (x->tag()) {
                case ETag::Var: {
                    const PlVar& v = x->var();
                    if (v.isProlog()) {
                        if (v.level != 0) return -1;
                        // The slots are shared by the head and the hypotheses of one clause, so a
                        // variable that occurs in both keeps one slot and gets one cell per use of
                        // the clause.
                        auto [it, fresh] = slots.try_emplace(FoVarKey{v.pos, v.name}, static_cast<int>(cc.slotVar.size()));
                        if (fresh) {
                            tab_->vars.push_back(v);
                            cc.slotVar.push_back(static_cast<int>(tab_->vars.size()) - 1);
                            cc.slotPos.push_back(v.pos);
                        }
                        // The first variable sets the value and later ones only raise it.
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
                        // The function's nodes come first, then the argument's, then this one, so
                        // the range starts where the function's does. For f x the nodes are f at
                        // 0, x at 1 and the application at 2 with lo 0.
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
            // An entry is queued the first time it is met, so recursive predicates do not keep the
            // loop going.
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
                    // Which variable will stand there is known only during the search, so all
                    // entries stored under such a predicate are taken in. Doing this once is
                    // enough.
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
        // After compileReachable each clause the search can meet is already compiled, and run gets
        // it from here without further work.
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
            // A variable predicate keeps the null entry, and run finds its candidates at each use.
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
        // The position is moved by m + 1, the same renaming as in the general engine, so results
        // from both carry the same variable positions.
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
        // A single variable or atom is by far the simplest case and needs neither the scratch
        // array nor the loop.
        if (top.tag == FoCell::Ref) return var(top.a);
        if (top.tag == FoCell::Atom) return newCell(FoCell{FoCell::Atom, top.a, top.b, 0});
        int lo = top.lo;
        st.work += root - lo + 1;
        bcell_.resize(static_cast<std::size_t>(root - lo + 1));
        // Parts have lower indices than the node they belong to, so one pass upward finds both
        // cells of an application ready. The scratch array is indexed from lo, so its size follows
        // the subterm and not the clause.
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
            // Cells visited before are skipped, so a value whose parts are heavily shared is not
            // walked once per path.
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
            // Each cell looked at counts as work, so long occurs checks use up the budget too.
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
        // -1 means that the variable has no cell yet in this use of the clause. The hypotheses
        // built after a successful unification read the same slots.
        slotCell_.assign(cc.slotVar.size(), -1);
        ustack_.clear();
        // Pushed from the last to the first, so the leftmost pair is taken off first.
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
                        // Both sides are open, so the goal's variable is bound to a new cell for
                        // the clause's. This is the direction unifyStep takes.
                        bind(x, freshVar(cc, n.a, m));
                    } else {
                        // The clause variable is made already bound to the goal's term. Nothing
                        // has to be trailed, because the new cell vanishes with the heap when the
                        // search goes back.
                        slotCell_[n.a] = newCell(FoCell{FoCell::Ref, x, cc.slotVar[n.a], cc.slotPos[n.a] + m + 1});
                    }
                    continue;
                } else if (unbound(x)) {
                    bool old = false;
                    int r = build(cc, p.t, m, heap_.size(), old);
                    // The occurs check runs only when the built term took over a cell that existed
                    // before. A term made of new cells alone cannot contain x.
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
                            // The argument is pushed first, so that the function is compared
                            // before it.
                            ustack_.push_back(UPair{c.b, n.b, true});
                            ustack_.push_back(UPair{c.a, n.a, true});
                            continue;
                        default: return false;  // wildcards and undefined unify only with a variable
                    }
                }
            }
            // From here on both sides are cells: a repeated clause variable or the parts of values
            // already in the store.
            y = deref(y);
            if (unbound(x)) {
                // The same variable on both sides needs no binding, and the occurs check below
                // would refuse it.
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
                    // Equal identities mean equal atoms, so no text or literal is compared during
                    // the search.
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
        // Walks the cells as FoSnapshot::lookup does but builds an ordinary term directly, so an
        // answer needs neither a snapshot nor a conversion.
        std::vector<std::pair<int, bool>> todo{{root, false}};
        std::vector<Term> done;
        while (!todo.empty()) {
            auto [i, expanded] = todo.back();
            todo.pop_back();
            i = deref(i);
            const FoCell& c = heap_[i];
            if (!expanded) {
                if (auto m = memo.find(i); m != memo.end()) {
                    done.push_back(m->second);
                    continue;
                }
            }
            switch (c.tag) {
                case FoCell::Ref: done.push_back(EVar(Local({0, c.c}, tab_->vars[c.b].name))); break;
                case FoCell::Atom: {
                    const PlTerm& leaf = tab_->leaves[c.b];
                    if (leaf.isPrim()) {
                        done.push_back(EPrim<TermVar>(leaf.prim()));
                    } else {
                        const PlVar& v = leaf.var();
                        // There are no binders in the store, so the level of a fixed variable
                        // needs no depth added.
                        done.push_back(v.isPGlobal() ? EVar(Global(v.name, v.home, v.qual))
                                                     : EVar(Local({v.level, v.pos}, v.name)));
                    }
                    break;
                }
                case FoCell::Wild: done.push_back(EWild<TermVar>()); break;
                case FoCell::Undef: done.push_back(EUndef<TermVar>()); break;
                case FoCell::App:
                    if (!expanded) {
                        todo.push_back({i, true});
                        todo.push_back({c.b, false});
                        todo.push_back({c.a, false});
                        continue;
                    } else {
                        Term x = std::move(done.back());
                        done.pop_back();
                        Term f = std::move(done.back());
                        done.pop_back();
                        done.push_back(EApp(std::move(f), std::move(x)));
                    }
                    break;
            }
            memo.emplace(i, done.back());
        }
        return done.back();
    }
};

}  // namespace

PlSearch pl_prove_(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals,
                   const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits) {
    {
        // A query that cannot be loaded has reported nothing yet, so the general engine can start
        // from the beginning. The inner block frees the store before it does.
        FoEngine e(db, limits);
        if (e.load(goals, idx0)) {
            // A substitution is made for each proof, which copies the cells. pl_query_engine reads
            // its answers straight from the store instead.
            e.run(idx0, [&](int idx) { return onResult(idx, e.substitution()); });
            return e.st;
        }
    }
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
    // The index is taken over all goals together, so it covers variables that occur in only one of
    // them.
    return pl_prove_(db, pl_get_index(pgs), pgs, [&](int, const PlSubst& s) { return onResult(s); }, limits);
}

// ---------------------------------------------------------------------------------------------
// Answers

namespace {

// The value of a variable whose first occurrence stands under `outer` binders, seen from the root
// of its argument. Escapes: it refers to one of those binders. Unbound: it holds a unification
// variable that the proof left free, which has no meaning outside the search.
struct AnswerValue {
    Term term = EUndef<TermVar>();
    bool escapes = false;
    bool unbound = false;
};

AnswerValue answerValue(const PlTerm& x, int outer) {
    AnswerValue r;
    r.term = rebuildExpr<TermVar>(x, 0, Patterns::Visit, [&](const PlTerm& e, int d) -> std::optional<Term> {
        if (!e.isVar()) return std::nullopt;
        const PlVar& v = e.var();
        switch (v.kind) {
            case PlKind::PGlobal: return EVar(Global(v.name, v.home, v.qual));
            // The level of a fixed variable does not count the binders inside the value, so they
            // are added here.
            case PlKind::PRigid: return EVar(Local({v.level + d, v.pos}, v.name));
            case PlKind::Prolog:
                r.unbound = true;
                return EVar(Local({d, v.pos}, v.name));
            case PlKind::PLocal:
                // Bound inside the value itself, so the index stays as it is.
                if (v.level < d) return EVar(Local({v.level, v.pos}, v.name));
                // With outer 2 and one binder inside the value, levels 1 and 2 refer to the two
                // binders around the variable and make the value escape. Level 3 lies outside
                // both.
                if (v.level - d < outer) {
                    r.escapes = true;
                    return EVar(Local({v.level, v.pos}, v.name));
                }
                // The binders around the variable drop out when the value is seen from the root of
                // the argument. In the same example level 3 becomes level 1, which beneath the
                // value's own binder points just outside it.
                return EVar(Local({v.level - outer, v.pos}, v.name));
        }
        return std::nullopt;
    });
    return r;
}

}  // namespace

std::optional<Answer> pl_solution(const std::vector<PlFormula>& goals, const PlSubst& s) {
    Answer a;
    for (const PlVar& x : pl_frms_prolog_vars(goals)) {
        // The level of an open variable equals the number of binders above it, so x.level serves
        // as the outer count. x is the first occurrence and stands for the others.
        AnswerValue v = answerValue(lookupSubst(s, x), x.level);
        // One escaping value rejects the whole proof, while an unbound one only leaves its
        // variable out of the answer.
        if (v.escapes) return std::nullopt;
        if (v.unbound) continue;
        a.emplace_back(Local({0, x.pos}, x.name), std::move(v.term));
    }
    return a;
}

std::optional<Answer> pl_solution(const std::vector<TFormula>& goals, const PlSubst& s) {
    std::vector<PlFormula> pgs;
    for (const auto& g : goals) pgs.push_back(pl_frm2pl(g));
    return pl_solution(pgs, s);
}

// Tries the store first, where the answer is read directly from the cells. Without binders no
// value can escape, so each proof gives an answer, possibly an empty one.
PlSearch pl_query_engine(const PlDatabase& db, const std::vector<PlFormula>& goals,
                         const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits) {
    int idx0 = pl_get_index(goals);
    {
        FoEngine e(db, limits);
        if (e.load(goals, idx0)) {
            std::vector<PlVar> vars = pl_frms_prolog_vars(goals);
            e.run(idx0, [&](int) { return onAnswer(e.answer(vars)); });
            return e.st;
        }
    }
    return pl_query_general(db, goals, onAnswer, limits);
}

PlSearch pl_query_general(const PlDatabase& db, const std::vector<PlFormula>& goals,
                          const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits) {
    return generalProve(db, pl_get_index(goals), goals,
                        [&](int, const PlSubst& s) {
                            auto a = pl_solution(goals, s);
                            // A proof with no valid answer is passed over in silence, and true
                            // keeps the search running for the next one.
                            return a ? onAnswer(*a) : true;
                        },
                        limits);
}

PlSearch pl_query(const PlDatabase& db, const std::vector<TFormula>& goals,
                  const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits) {
    std::vector<PlFormula> pgs;
    // The goals are converted unfrozen here. A caller who needs fixed variables converts them
    // itself and uses pl_query_engine.
    for (const auto& g : goals) pgs.push_back(pl_frm2pl(g));
    return pl_query_engine(db, pgs, onAnswer, limits);
}

// Keys each value by the level and position of its variable. Both engines report answers for local
// variables of level 0, so meeting a global one means that the answer was not made by them.
Substitution mk_termSubst(const Answer& a) {
    Substitution s;
    for (const auto& [v, e] : a) {
        if (v.isGlobal()) internalError("mk_termSubst: global variable");
        s.emplace_back(v.bruijn(), e);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string show_sepby(const std::string& sep, const std::vector<std::string>& xs) { return join(xs, sep); }

std::string show_frm(const LayoutPrinter& pr, const OpTable& tbl, const PlFormula& f) {
    return pr.layout_pretty(formula2term(formula2pretty(tbl, pl_pl2term(f))));
}

std::string show_cls(const LayoutPrinter& pr, const OpTable& tbl, const PlClause& c) {
    // A fact is shown as its head alone. With hypotheses the text has the form of head :- first,
    // second.
    std::string s = show_frm(pr, tbl, c.head);
    if (c.hyps.empty()) return s;
    std::vector<std::string> hs;
    for (const auto& h : c.hyps) hs.push_back(show_frm(pr, tbl, h));
    return s + " :- " + show_sepby(", ", hs);
}

// Entries appear in the sorted order of their predicates and the clauses of each in the order they
// are tried. An empty line separates two predicates.
std::string show_database(const LayoutPrinter& pr, const OpTable& tbl, const PlDatabase& db) {
    std::vector<std::string> entries;
    for (const auto& [p, cs] : db) {
        std::vector<std::string> xs;
        for (const auto& c : cs) xs.push_back(show_cls(pr, tbl, c));
        entries.push_back(show_sepby("\n", xs));
    }
    return show_sepby("\n\n", entries);
}

std::string show_subst1(const LayoutPrinter& pr, const OpTable& tbl, const std::pair<TermVar, Term>& b) {
    return "   " + b.first.name() + " -> " + pr.layout_pretty(term2pretty(tbl, b.second));
}

std::string show_query1(const LayoutPrinter& pr, const OpTable& tbl, int i, const Answer& a) {
    // Numbers below 10 get a leading space, so that 9 and 10 end in the same column.
    std::string s = i < 10 ? " " : "";
    s += std::to_string(i);
    s += '.';
    for (const auto& b : a) s += show_subst1(pr, tbl, b);
    return s;
}

std::vector<std::string> show_query(const LayoutPrinter& pr, const OpTable& tbl, const std::vector<Answer>& as) {
    std::vector<std::string> r;
    // Numbering starts at 1, while the vector is indexed from 0.
    for (std::size_t i = 0; i < as.size(); ++i) r.push_back(show_query1(pr, tbl, static_cast<int>(i) + 1, as[i]));
    return r;
}

}  // namespace kovra::rulebase
