// Engine substitutions: nodes that bind, compose, shift and unshift, the path of a proof and the
// snapshot of the store; looking variables up and applying substitutions, with an explicit stack.
#include "Rulebase/PrologEngine.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace kovra::rulebase {

// Takes the nodes below this one onto a list on the heap and lets them go one at a time, so a long
// chain is taken apart in this loop and not by one nested destructor call per node. The const_cast
// is needed because nodes are held as const while steal() empties them.
PlSubstNode::~PlSubstNode() {
    std::vector<std::shared_ptr<const PlSubstNode>> doomed;
    steal(doomed);
    while (!doomed.empty()) {
        auto p = std::move(doomed.back());
        doomed.pop_back();
        const_cast<PlSubstNode&>(*p).steal(doomed);
    }
}

namespace {

// Unions of up to 64 positions are kept; at 65 unionDom gives up and the domain counts as unknown.
constexpr std::size_t kMaxTrackedDomain = 64;

// An absent domain means "may touch any position", so an unknown side makes the result unknown
// too. Both inputs must be sorted, as set_union relies on it, and the result is sorted again: {1,
// 3} and {3, 5} give {1, 3, 5}.
std::optional<std::vector<int>> unionDom(const std::optional<std::vector<int>>& x,
                                         const std::optional<std::vector<int>>& y) {
    if (!x || !y) return std::nullopt;
    std::vector<int> r;
    std::set_union(x->begin(), x->end(), y->begin(), y->end(), std::back_inserter(r));
    if (r.size() > kMaxTrackedDomain) return std::nullopt;
    return r;
}

// True when s may bind position p. A node without a domain answers true, so the test can rule a
// variable out but never proves that it is bound. The binary search needs dom to be sorted.
bool inDom(const PlSubstNode* s, int p) {
    return !s->dom || std::binary_search(s->dom->begin(), s->dom->end(), p);
}

// Whether e has a unification variable at one of the positions (a quick test before applying a
// substitution with a small known domain; the binder depth is not looked at).
bool mentions(const PlTerm& e, const std::vector<int>& dom) {
    // The list keeps its memory between calls on a thread. It must be cleared first, since an
    // early return true leaves entries behind.
    thread_local std::vector<const PlTerm*> todo;
    todo.clear();
    todo.push_back(&e);
    while (!todo.empty()) {
        const PlTerm* x = todo.back();
        todo.pop_back();
        switch (x->tag()) {
            case ETag::Var:
                if (x->var().isProlog() && std::find(dom.begin(), dom.end(), x->var().pos) != dom.end()) return true;
                break;
            case ETag::App:
                todo.push_back(&x->arg());
                todo.push_back(&x->fun());
                break;
            case ETag::Lam: todo.push_back(&x->body()); break;
            case ETag::Case:
                todo.push_back(&x->scrut());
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

bool isExactly(const PlTerm& x, const PlVar& v) { return x.isVar() && sameVariable(x.var(), v); }

// x is the variable v itself at one of the levels lo .. hi.
bool isVarBetween(const PlTerm& x, const PlVar& v, int lo, int hi) {
    if (!x.isVar()) return false;
    const PlVar& w = x.var();
    return w.kind == v.kind && w.pos == v.pos && w.name == v.name && w.level >= lo && w.level <= hi;
}

// The kind of the variable is left out, because keys are built only from variables that have
// passed isProlog().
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
// Stands for "this variable looked up in this Path node, first touched at this step". The node is
// known by its address alone, so an entry is valid only while the node lives; the table belongs to
// one Evaluator, which lasts for a single call on a substitution its caller holds.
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
    // One suspended lookup or application. A look frame uses cur, fix and memo, an apply frame t,
    // need and got; stage says where to resume once the frame pushed above it has left its result
    // in ret_. For a Path node, k is the first step still to be considered.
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
    std::optional<PlTerm> ret_;
    std::unordered_map<MemoKey, PlTerm, MemoKeyHash> memo_;

    void push(Frame f) { stack_.push_back(std::move(f)); }

    // Undoes the renamings made by Shift and Unshift, newest first, when the result is just the
    // variable that was looked up. Asked at level 2 and lowered twice to level 0, an unbound
    // variable comes back as 0, then 1, then 2. Any other value is returned as it is.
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

    // Each step either pushes one frame and returns, or pops its own frame after setting ret_. The
    // loop therefore ends with the result of the first frame pushed.
    PlTerm run() {
        while (!stack_.empty()) {
            if (stack_.back().isLook) stepLook();
            else stepApply();
        }
        return std::move(*ret_);
    }

    void stepLook() {
        std::size_t me = stack_.size() - 1;
        // This reference dies when push() makes stack_ grow, so stage and k are set before a push,
        // and the step returns right after it.
        Frame& f = stack_[me];
        switch (f.stage) {
            case 1: {  // Compose: the inner substitution's value is in ret_
                PlTerm x = std::move(*ret_);
                // The inner substitution left the variable alone, so the same frame goes on in the
                // outer one without growing the stack. If it gave a value, the outer substitution
                // has to be applied to that whole value, which is done by the pushed frame below.
                if (isExactly(x, f.cur)) {
                    f.s = f.s->a.node();
                    f.stage = 0;
                    return;
                }
                f.stage = 3;
                const PlSubstNode* a = f.s->a.node();
                push(Frame::app(a, 0, x));
                return;
            }
            case 2: {  // Path: step f.k's value is in ret_
                PlTerm x = std::move(*ret_);
                // Step k did not bind the variable, so the search resumes at k + 1. Otherwise the
                // value is final only after the steps from k + 1 on have been applied to it.
                if (isExactly(x, f.cur)) {
                    f.k += 1;
                    f.stage = 0;
                    return;
                }
                f.memo = MemoKey{f.s, static_cast<int>(f.k), VarKey{f.cur.level, f.cur.pos, f.cur.name}};
                f.stage = 3;
                const PlSubstNode* s = f.s;
                std::size_t k = f.k + 1;
                push(Frame::app(s, k, x));
                return;
            }
            case 3: {
                PlTerm x = std::move(*ret_);
                // Stored before finishLook undoes the renamings, so the entry is in terms of cur,
                // as its key is. A later hit then undoes the renamings of its own frame.
                if (f.memo) memo_.emplace(*f.memo, x);
                finishLook(std::move(x));
                return;
            }
            default: break;
        }
        // stage 0: walk down the substitution as far as no other value is needed
        for (;;) {
            const PlSubstNode* s = f.s;
            // Three cases where the variable stands for itself: the null substitution, a variable
            // that is not a unification variable, and a position outside the known domain.
            if (!s || !f.cur.isProlog() || !inDom(s, f.cur.pos)) return finishLook(EVar(f.cur));
            switch (s->kind) {
                case PlSubstNode::Kind::Bind:
                    return finishLook(s->var == f.cur ? *s->val : EVar(f.cur));
                case PlSubstNode::Kind::Store: return finishLook(s->store->lookup(f.cur));
                case PlSubstNode::Kind::Shift: {
                    // Level 0 has no level below it to ask at, so a Shift leaves such a variable
                    // untouched.
                    if (f.cur.level <= 0) return finishLook(EVar(f.cur));
                    PlVar lowered = atLevel(f.cur, f.cur.level - 1);
                    f.fix.emplace_back(f.cur, lowered);
                    f.cur = lowered;
                    f.s = s->a.node();
                    continue;
                }
                case PlSubstNode::Kind::Unshift: {
                    PlVar raised = atLevel(f.cur, f.cur.level + 1);
                    f.fix.emplace_back(f.cur, raised);
                    f.cur = raised;
                    f.s = s->a.node();
                    continue;
                }
                case PlSubstNode::Kind::Compose: {
                    // b is asked first and a second. With Y bound to c in a and X bound to f(Y) in
                    // b, X first gives f(Y), and applying a then makes it f(c).
                    f.stage = 1;
                    PlVar w = f.cur;
                    push(Frame::look(s->b.node(), 0, w));
                    return;
                }
                case PlSubstNode::Kind::Path: {
                    // A negative answer means that no remaining step concerns this position, so
                    // the variable is unbound in the rest of the path.
                    int j = s->nextStep(f.k, f.cur.pos);
                    if (j < 0) return finishLook(EVar(f.cur));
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
            if (!f.s || (f.s->dom && !mentions(*f.t, *f.s->dom))) return finishApply(std::move(*f.t));
            // The variables to look up: unification variables referring outside the term,
            // lowered to the term's root.
            std::unordered_set<VarKey, VarKeyHash> seen;
            const PlSubstNode* s = f.s;
            std::vector<PlVar>& need = f.need;
            // d is the number of binders passed on the way down. A variable with level below d is
            // bound inside the term and is skipped; one at level 3 under 2 binders is asked for as
            // level 1. The set makes sure that repeated occurrences cause one lookup.
            walkExpr(*f.t, 0, Patterns::Skip, [&](const PlTerm& x, int d, bool) {
                if (!x.isVar()) return true;
                const PlVar& v = x.var();
                if (!v.isProlog() || v.level < d || !inDom(s, v.pos)) return true;
                if (seen.insert(VarKey{v.level - d, v.pos, v.name}).second) need.push_back(atLevel(v, v.level - d));
                return true;
            });
            if (need.empty()) return finishApply(std::move(*f.t));
            f.stage = 1;
        } else {
            f.got.push_back(std::move(*ret_));
        }
        // Values are fetched one at a time, in the order of need, so got[i] belongs to need[i].
        // The frame is resumed after each lookup until both lists have the same length.
        if (f.got.size() < f.need.size()) {
            const PlSubstNode* s = f.s;
            std::size_t k = f.k;
            PlVar w = f.need[f.got.size()];
            push(Frame::look(s, k, w));
            return;
        }
        // Rebuild with the values found.
        std::unordered_map<VarKey, std::size_t, VarKeyHash> where;
        for (std::size_t i = 0; i < f.need.size(); ++i)
            where.emplace(VarKey{f.need[i].level, f.need[i].pos, f.need[i].name}, i);
        const std::vector<PlTerm>& got = f.got;
        // The walk must treat depth and patterns as the collecting walk did, or the keys would not
        // match. Variables with no entry in where are kept as they are.
        PlTerm r = rebuildExpr<PlVar>(*f.t, 0, Patterns::Skip, [&](const PlTerm& x, int d) -> std::optional<PlTerm> {
            if (!x.isVar()) return std::nullopt;
            const PlVar& v = x.var();
            if (!v.isProlog() || v.level < d) return x;
            auto it = where.find(VarKey{v.level - d, v.pos, v.name});
            if (it == where.end()) return x;
            const PlTerm& val = got[it->second];
            // A value that is the same variable again means it is unbound, and the occurrence
            // keeps its own level. At level 3 under 2 binders, getting the variable back at level
            // 1, 2 or 3 leaves it at level 3.
            if (isVarBetween(val, v, v.level - d, v.level)) return x;
            return val;
        });
        finishApply(std::move(r));
    }
};

PlSubst makeNode(std::shared_ptr<PlSubstNode> n) { return PlSubst(std::move(n)); }

}  // namespace

PlSubst nullSubst() { return PlSubst(); }

PlSubst bindSubst(const PlVar& v, const PlTerm& e) {
    auto n = std::make_shared<PlSubstNode>(PlSubstNode::Kind::Bind);
    n->var = v;
    n->val = e;
    n->simple = true;
    // A one-element domain is trivially sorted, which unionDom and inDom build on.
    if (v.isProlog()) n->dom = std::vector<int>{v.pos};
    return makeNode(std::move(n));
}

// The result acts as s2 first and s1 afterwards. A null side adds no node, so the nodes read here
// through node() are never null. The result is simple only if both parts are.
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

// The domain carries over because shifting changes levels and not positions. The simple mark is
// not copied: what a Shift gives turns on the level, level 0 being left alone.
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
    n->simple = s.node()->simple;
    return makeNode(std::move(n));
}

// The steps act in list order, steps[0] first, so {s, t} corresponds to composeSubst(t, s). Null
// steps are dropped, and a single remaining step is returned without a wrapper. No domain is set;
// nextStep does the narrowing by position during lookup.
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
    for (const auto& [w, val] : s->values)
        if (w == v) return val;
    Evaluator ev;
    PlTerm x = ev.lookup(s, v);
    std::optional<PlTerm> val;
    if (!(x.isVar() && x.var() == v)) val = std::move(x);
    s->values.emplace_back(v, std::move(val));
    return s->values.back().second;
}
}  // namespace

// Picks the cheapest way: the term itself when there is nothing to replace, a single rebuild with
// cached values for a simple substitution with a known domain, and otherwise the Evaluator. In the
// simple case a variable is looked up at the level it has in the term, not lowered by d.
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
    PlFormula r{f.pred, {}};
    r.args.reserve(f.args.size());
    for (const auto& a : f.args) r.args.push_back(apply_(s, a));
    return r;
}

// Returns nothing when no argument changed, so a caller can keep the formula it has. The copy is
// made at the first changed argument: if only the second of three changes, f is copied at i = 1
// and that one argument is replaced.
std::optional<PlFormula> applyIfChanged(const PlSubst& s, const PlFormula& f) {
    if (s.isNull()) return std::nullopt;
    std::optional<PlFormula> r;
    for (std::size_t i = 0; i < f.args.size(); ++i) {
        PlTerm a = apply_(s, f.args[i]);
        if (a.same(f.args[i])) continue;
        if (!r) r = f;
        r->args[i] = std::move(a);
    }
    return r;
}

}  // namespace kovra::rulebase
