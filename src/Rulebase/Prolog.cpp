#include "Rulebase/Prolog.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kovra::rulebase {

// ---------------------------------------------------------------------------------------------
// Variables

namespace {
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

bool sameVariable(const PlVar& a, const PlVar& b) {
    return a.kind == b.kind && a.level == b.level && a.pos == b.pos && a.name == b.name && a.home == b.home &&
           a.qual == b.qual;
}

}  // namespace kovra::rulebase

namespace kovra {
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

PlTerm convertTerm(const Term& e, bool frozen, bool openLevel0, int lower) {
    return rebuildExpr<PlVar>(e, 0, Patterns::Visit, [&](const Term& x, int n) -> std::optional<PlTerm> {
        if (!x.isVar()) return std::nullopt;
        const TermVar& v = x.var();
        if (v.isGlobal()) return EVar(globalToPl(v));
        auto [l, p] = v.bruijn();
        if (!frozen) return EVar(l == n ? Prolog(l, p, v.lName()) : PLocal(l, p, v.lName()));
        if (l < n) return EVar(PLocal(l, p, v.lName()));
        int r = l - n;
        if (r == 0 && openLevel0) return EVar(Prolog(l, p, v.lName()));
        return EVar(PRigid(r - lower, p, v.lName()));
    });
}

PlFormula convertFormula(const TFormula& f, bool frozen, bool openLevel0, int lower) {
    PlFormula r;
    r.pred = convertTerm(EVar(f.pred), frozen, openLevel0, lower).var();
    r.args.reserve(f.args.size());
    for (const auto& a : f.args) r.args.push_back(convertTerm(a, frozen, openLevel0, lower));
    return r;
}

}  // namespace

PlTerm pl_term2pl(const Term& e) { return convertTerm(e, false, false, 0); }
PlFormula pl_frm2pl(const TFormula& f) { return convertFormula(f, false, false, 0); }
PlClause pl_cls2pl(const TClause& c) {
    PlClause r{{}, pl_frm2pl(c.head)};
    for (const auto& h : c.hyps) r.hyps.push_back(pl_frm2pl(h));
    return r;
}
PlFormula pl_frm2pl_frozen(const TFormula& f, bool openLevel0, int lower) {
    return convertFormula(f, true, openLevel0, lower);
}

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

bool pl_con(const TFormula& f) { return !pl_frm_prolog_vars(f).empty(); }
bool pl_uncon(const TFormula& f) { return pl_frm_prolog_vars(f).empty(); }

bool pl_occur_check(const PlVar& v, const PlTerm& e) {
    bool found = false;
    walkExpr(e, 0, Patterns::Skip, [&](const PlTerm& x, int, bool) {
        if (x.isVar() && x.var().isProlog() && x.var() == v) found = true;
        return !found;
    });
    return !found;
}

bool pl_closed(const PlTerm& e) {
    bool closed = true;
    walkExpr(e, 0, Patterns::Visit, [&](const PlTerm& x, int d, bool) {
        if (x.isVar() && x.var().isPLocal() && x.var().level > d) closed = false;
        return closed;
    });
    return closed;
}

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
// Substitution nodes

struct PlSubstNode {
    enum class Kind { Bind, Compose, Shift, Unshift, Path };
    Kind kind;
    PlVar var;                    // Bind
    std::optional<PlTerm> val;    // Bind
    PlSubst a, b;                 // Compose: a after b; Shift, Unshift: a
    std::vector<PlSubst> steps;   // Path, in resolution order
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

constexpr std::size_t kMaxTrackedDomain = 64;

std::optional<std::vector<int>> unionDom(const std::optional<std::vector<int>>& x,
                                         const std::optional<std::vector<int>>& y) {
    if (!x || !y) return std::nullopt;
    std::vector<int> r;
    std::set_union(x->begin(), x->end(), y->begin(), y->end(), std::back_inserter(r));
    if (r.size() > kMaxTrackedDomain) return std::nullopt;
    return r;
}

bool inDom(const PlSubstNode* s, int p) {
    return !s->dom || std::binary_search(s->dom->begin(), s->dom->end(), p);
}

// Whether e has a unification variable at one of the positions (a quick test before applying a
// substitution with a small known domain; the binder depth is not looked at).
bool mentions(const PlTerm& e, const std::vector<int>& dom) {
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
                if (f.memo) memo_.emplace(*f.memo, x);
                finishLook(std::move(x));
                return;
            }
            default: break;
        }
        // stage 0: walk down the substitution as far as no other value is needed
        for (;;) {
            const PlSubstNode* s = f.s;
            if (!s || !f.cur.isProlog() || !inDom(s, f.cur.pos)) return finishLook(EVar(f.cur));
            switch (s->kind) {
                case PlSubstNode::Kind::Bind:
                    return finishLook(s->var == f.cur ? *s->val : EVar(f.cur));
                case PlSubstNode::Kind::Shift: {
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
                    f.stage = 1;
                    PlVar w = f.cur;
                    push(Frame::look(s->b.node(), 0, w));
                    return;
                }
                case PlSubstNode::Kind::Path: {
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
        PlTerm r = rebuildExpr<PlVar>(*f.t, 0, Patterns::Skip, [&](const PlTerm& x, int d) -> std::optional<PlTerm> {
            if (!x.isVar()) return std::nullopt;
            const PlVar& v = x.var();
            if (!v.isProlog() || v.level < d) return x;
            auto it = where.find(VarKey{v.level - d, v.pos, v.name});
            if (it == where.end()) return x;
            const PlTerm& val = got[it->second];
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
    if (v.isProlog()) n->dom = std::vector<int>{v.pos};
    return makeNode(std::move(n));
}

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

namespace {
// The formula with s applied, or nothing when s changes none of its arguments.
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
}  // namespace

// ---------------------------------------------------------------------------------------------
// Unification, with an explicit stack of pending argument lists.

namespace {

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

Step unifyStep(const PlTerm& e1, const PlTerm& e2, PlSubst& out, std::vector<UFrame>& st) {
    if (e1.isVar() && e2.isVar() && e1.var().isPGlobal() && e2.var().isPGlobal())
        return e1.var() == e2.var() ? (out = nullSubst(), Step::Done) : Step::Fail;
    if (e1.isVar() && e1.var().isProlog()) {
        const PlVar& x = e1.var();
        if (e2.isVar() && e2.var() == x) return out = nullSubst(), Step::Done;
        if (!pl_occur_check(x, e2) || !pl_closed(e2)) return Step::Fail;
        out = bindSubst(x, e2);
        return Step::Done;
    }
    if (e2.isVar() && e2.var().isProlog()) {
        const PlVar& y = e2.var();
        if (!pl_occur_check(y, e1) || !pl_closed(e1)) return Step::Fail;
        out = bindSubst(y, e1);
        return Step::Done;
    }
    auto pushList = [&](After after, std::vector<PlTerm> xs, std::vector<PlTerm> ys) {
        UFrame f{after, std::move(xs), std::move(ys), 0, {}, {}, {}, {}};
        st.push_back(std::move(f));
        return Step::Pushed;
    };
    switch (e1.tag()) {
        case ETag::Var: {
            if (!e2.isVar()) return Step::Fail;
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
            return pushList(After::Unshift, {e1.pat(), e1.body()}, {e2.pat(), e2.body()});
        case ETag::Case: {
            if (!e2.isCase() || e1.alts().size() != e2.alts().size()) return Step::Fail;
            pushList(After::CaseAlts, term_flat(e1.alts()), term_flat(e2.alts()));
            st.back().s1 = e1.scrut();
            st.back().s2 = e2.scrut();
            return Step::Pushed;
        }
        case ETag::Let: {
            if (!e2.isLet() || e1.alts().size() != e2.alts().size()) return Step::Fail;
            std::vector<PlTerm> xs{e1.body()}, ys{e2.body()};
            for (auto& t : term_flat(e1.alts())) xs.push_back(t);
            for (auto& t : term_flat(e2.alts())) ys.push_back(t);
            return pushList(After::Unshift, std::move(xs), std::move(ys));
        }
        default: return Step::Fail;
    }
}

std::optional<PlSubst> runUnify(std::vector<UFrame>& st) {
    std::optional<PlSubst> delivered;  // the unifier of the frame just finished
    while (!st.empty()) {
        UFrame& f = st.back();
        if (delivered) {
            PlSubst u = std::move(*delivered);
            delivered.reset();
            if (f.after == After::CaseScrut) {
                PlSubst r = composeSubst(u, f.alpha);
                st.pop_back();
                delivered = std::move(r);
                continue;
            }
            // A list frame: the unifier of pair i.
            if (!u.isNull())
                for (std::size_t j = f.i + 1; j < f.xs.size(); ++j) {
                    f.xs[j] = apply_(u, f.xs[j]);
                    f.ys[j] = apply_(u, f.ys[j]);
                }
            f.us.push_back(std::move(u));
            ++f.i;
        }
        if (f.after != After::CaseScrut && f.i < f.xs.size()) {
            PlSubst out;
            PlTerm x = f.xs[f.i], y = f.ys[f.i];
            Step s = unifyStep(x, y, out, st);
            if (s == Step::Fail) return std::nullopt;
            if (s == Step::Done) delivered = std::move(out);
            continue;
        }
        // The list is done: fold the unifiers, later ones outside.
        PlSubst r;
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
                PlTerm a1 = apply_(alpha, *f.s1), a2 = apply_(alpha, *f.s2);
                st.pop_back();
                UFrame g{After::CaseScrut, {}, {}, 0, {}, {}, {}, alpha};
                st.push_back(std::move(g));
                PlSubst out;
                Step s = unifyStep(a1, a2, out, st);
                if (s == Step::Fail) return std::nullopt;
                if (s == Step::Done) delivered = std::move(out);
                break;
            }
            case After::CaseScrut: break;  // handled above
        }
    }
    return delivered;
}

}  // namespace

std::optional<PlSubst> unify(const PlTerm& e1, const PlTerm& e2) {
    std::vector<UFrame> st;
    PlSubst out;
    Step s = unifyStep(e1, e2, out, st);
    if (s == Step::Fail) return std::nullopt;
    if (s == Step::Done) return out;
    return runUnify(st);
}

std::optional<PlSubst> unifylist(const std::vector<PlTerm>& es1, const std::vector<PlTerm>& es2) {
    if (es1.size() != es2.size()) return std::nullopt;
    std::vector<UFrame> st;
    st.push_back(UFrame{After::Plain, es1, es2, 0, {}, {}, {}, {}});
    return runUnify(st);
}

// ---------------------------------------------------------------------------------------------
// Database

PlDatabase pl_addTClause(PlDatabase db, const PlClause& c) {
    const PlVar& p = c.head.pred;
    for (auto it = db.begin(); it != db.end(); ++it) {
        if (it->first == p) {
            it->second.push_back(c);
            return db;
        }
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
    w.pos = v.pos + m + 1;
    return w;
}
PlFormula renameFormula(const PlFormula& f, int m) {
    return mapFormula<PlVar>([m](const PlVar& v) { return renameVar(v, m); }, f);
}
int clauseIndex(int m, const PlClause& c) {
    int r = m;
    for (const auto& a : c.head.args) indexOf(a, r);
    for (const auto& h : c.hyps)
        for (const auto& a : h.args) indexOf(a, r);
    return r;
}
const std::vector<PlClause>* candidatesFor(const PlVar& p, const PlDatabase& db) {
    auto it = std::lower_bound(db.begin(), db.end(), p,
                               [](const std::pair<PlVar, std::vector<PlClause>>& e, const PlVar& q) { return e.first < q; });
    if (it == db.end() || !(it->first == p)) return nullptr;
    return &it->second;
}
}  // namespace

std::pair<int, PlClause> pl_renameClause(int m, const PlClause& c) {
    PlClause r{{}, renameFormula(c.head, m)};
    for (const auto& h : c.hyps) r.hyps.push_back(renameFormula(h, m));
    return {clauseIndex(m, r), std::move(r)};
}

std::vector<std::pair<int, PlClause>> pl_clausesFor(const PlFormula& g, const PlDatabase& db, int idx) {
    std::vector<std::pair<int, PlClause>> r;
    const auto* cands = candidatesFor(g.pred, db);
    if (!cands) return r;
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

PlSearch pl_prove_(const PlDatabase& db, int idx0, const std::vector<PlFormula>& goals0,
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
        if (st.steps >= limits.maxSteps) {
            st.stepBudgetExhausted = true;
            break;
        }
        ++st.steps;
        const PlFormula& gf = *g.f;
        if (gf.args.size() != cl.head.args.size()) continue;
        bool clashes = false;
        for (std::size_t i = 0; i < gf.args.size() && !clashes; ++i) clashes = clash(gf.args[i], cl.head.args[i]);
        if (clashes) continue;

        // Every goal variable has a position at most c.idx, so c.idx is the offset that moves the
        // clause's variables apart from them.
        int m = c.idx;
        PlFormula head = renameFormula(cl.head, m);
        auto sigma = unifylist(gf.args, head.args);
        if (!sigma) continue;
        ++st.inferences;

        PlClause renamed{{}, std::move(head)};
        for (const auto& h : cl.hyps) renamed.hyps.push_back(renameFormula(h, m));
        int newIdx = clauseIndex(m, renamed);

        std::vector<Goal> next;
        next.reserve(c.goals.size() - 1 + renamed.hyps.size());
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

PlSearch pl_prove(const PlDatabase& db, const std::vector<TFormula>& goals,
                  const std::function<bool(const PlSubst&)>& onResult, const PlLimits& limits) {
    std::vector<PlFormula> pgs;
    for (const auto& g : goals) pgs.push_back(pl_frm2pl(g));
    return pl_prove_(db, pl_get_index(pgs), pgs, [&](int, const PlSubst& s) { return onResult(s); }, limits);
}

// ---------------------------------------------------------------------------------------------
// Answers

namespace {

// The value of a variable whose first occurrence stands under `outer` binders, seen from the root
// of its argument; nothing when it refers to one of those binders.
std::optional<Term> answerValue(const PlTerm& x, int outer) {
    bool escapes = false;
    Term r = rebuildExpr<TermVar>(x, 0, Patterns::Visit, [&](const PlTerm& e, int d) -> std::optional<Term> {
        if (!e.isVar()) return std::nullopt;
        const PlVar& v = e.var();
        switch (v.kind) {
            case PlKind::PGlobal: return EVar(Global(v.name, v.home, v.qual));
            case PlKind::PRigid: return EVar(Local({v.level + d, v.pos}, v.name));
            case PlKind::Prolog: return EVar(Local({d, v.pos}, v.name));
            case PlKind::PLocal:
                if (v.level < d) return EVar(Local({v.level, v.pos}, v.name));
                if (v.level - d < outer) {
                    escapes = true;
                    return EVar(Local({v.level, v.pos}, v.name));
                }
                return EVar(Local({v.level - outer, v.pos}, v.name));
        }
        return std::nullopt;
    });
    if (escapes) return std::nullopt;
    return r;
}

}  // namespace

std::optional<Answer> pl_solution(const std::vector<PlFormula>& goals, const PlSubst& s) {
    Answer a;
    for (const PlVar& x : pl_frms_prolog_vars(goals)) {
        auto v = answerValue(lookupSubst(s, x), x.level);
        if (!v) return std::nullopt;
        a.emplace_back(Local({0, x.pos}, x.name), std::move(*v));
    }
    return a;
}

std::optional<Answer> pl_solution(const std::vector<TFormula>& goals, const PlSubst& s) {
    std::vector<PlFormula> pgs;
    for (const auto& g : goals) pgs.push_back(pl_frm2pl(g));
    return pl_solution(pgs, s);
}

PlSearch pl_query_engine(const PlDatabase& db, const std::vector<PlFormula>& goals,
                         const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits) {
    return pl_prove_(db, pl_get_index(goals), goals,
                     [&](int, const PlSubst& s) {
                         auto a = pl_solution(goals, s);
                         return a ? onAnswer(*a) : true;
                     },
                     limits);
}

PlSearch pl_query(const PlDatabase& db, const std::vector<TFormula>& goals,
                  const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits) {
    std::vector<PlFormula> pgs;
    for (const auto& g : goals) pgs.push_back(pl_frm2pl(g));
    return pl_query_engine(db, pgs, onAnswer, limits);
}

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
    std::string s = show_frm(pr, tbl, c.head);
    if (c.hyps.empty()) return s;
    std::vector<std::string> hs;
    for (const auto& h : c.hyps) hs.push_back(show_frm(pr, tbl, h));
    return s + " :- " + show_sepby(", ", hs);
}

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
    std::string s = i < 10 ? " " : "";
    s += std::to_string(i);
    s += '.';
    for (const auto& b : a) s += show_subst1(pr, tbl, b);
    return s;
}

std::vector<std::string> show_query(const LayoutPrinter& pr, const OpTable& tbl, const std::vector<Answer>& as) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < as.size(); ++i) r.push_back(show_query1(pr, tbl, static_cast<int>(i) + 1, as[i]));
    return r;
}

}  // namespace kovra::rulebase
