#include "Haskell/MatchCompiler.hpp"

#include <unordered_map>

namespace kovra::haskell::desugar {

struct MatchCompiler::AltPlan {
    AltCon con;
    std::vector<CoreVarP> binders;
    Task task;
};

// A column whose equations split into blocks of one class each: the blocks still to compile
// (from the back), each falling through to the code of the blocks after it.
struct MatchCompiler::BlockChain {
    std::vector<CoreVarP> vars;
    std::vector<std::vector<Eqn>> blocks;
    std::size_t next = 0;
    std::optional<Join> join;  // the fall-through code of the block being compiled
};

// The alternatives of one case, compiled one after the other.
struct MatchCompiler::CaseAlts {
    CoreExpr scrut;
    CoreExpr dflt;  // the fall-through code, or null
    std::vector<AltPlan> plans;
    std::size_t next = 0;
    std::vector<CoreAlt> done;
    bool addDefault = false;
    bool boolTest = false;  // a string test: True alternative, then False -> default
};

CoreExpr MatchCompiler::scrutinee(const CoreVarP& u) const {
    if (u == placeholder_ && rootExpr_) return rootExpr_;
    return mkVar(u);
}

MatchCompiler::Class MatchCompiler::classify(Eqn& e, const CoreVarP& u) {
    for (;;) {
        PView v = views_.view(e.cols.back());
        switch (v.kind) {
        case PView::As:
            e.env.emplace_back(v.name, u);
            e.cols.back() = v.inner;
            continue;
        case PView::Wild:
        case PView::Var:
        case PView::Lazy: return Class::VarLike;
        case PView::Con: return Class::Con;
        case PView::Lit: return Class::Lit;
        case PView::Str: return Class::Str;
        }
    }
}

// The binder for one position of several equations: the user's name when every one has that
// variable there (or an as-pattern of it, or a wildcard), unless it could capture a name that the
// fall-through code or a wildcard's right side may use; otherwise a fresh name.
CoreVarP MatchCompiler::binderFor(const std::vector<PItem>& items, bool hasDefault, const PreVars* pre) {
    std::string name;
    const Pat* binder = nullptr;
    bool ok = !items.empty(), wildcard = false;
    for (const PItem& it : items) {
        PView v = views_.view(it);
        if (v.kind == PView::Wild) {
            wildcard = true;
            continue;
        }
        if ((v.kind != PView::Var && v.kind != PView::As) || (binder && v.name != name)) {
            ok = false;
            break;
        }
        name = v.name;
        binder = v.binder;
    }
    ok = ok && binder;
    if (ok && pre) {
        auto f = pre->find(name);
        if (f != pre->end()) return f->second;
    }
    if (ok && (!scope_.visible(name) || (!hasDefault && !wildcard))) return scope_.userVar(name, binder);
    return scope_.freshVar();
}

Error<CoreExpr> MatchCompiler::match(Task start, const PreVars* pre) {
    Join j = openJoin(scope_, start.dflt);
    start.dflt = j.use;
    KTRY(CoreExpr r, matchTree(std::move(start), pre));
    return closeJoin(j, std::move(r));
}

// Runs with an explicit stack of frames: a task either gives its code at once (equations whose
// patterns have all matched), leads to the next task, or leaves a frame that waits for the code
// of its tasks one by one.
Error<CoreExpr> MatchCompiler::matchTree(Task start, const PreVars* pre) {
    std::vector<Frame> stack;
    std::optional<Task> cur(std::move(start));
    CoreExpr ret;
    for (;;) {
        while (cur) {
            Task t = std::move(*cur);
            cur.reset();
            if (t.vars.empty()) {
                KTRY(ret, leafChain(t.eqs, t.dflt));
                break;
            }
            if (!t.block) {
                cur = splitBlocks(std::move(t), stack);
                continue;
            }
            KTRY(auto step, compileBlock(std::move(t), pre));
            if (Task* next = std::get_if<Task>(&step)) {
                cur = std::move(*next);
                continue;
            }
            CaseAlts& f = std::get<CaseAlts>(step);
            for (const CoreVarP& b : f.plans[0].binders) scope_.enter(b);
            cur = std::move(f.plans[0].task);
            stack.emplace_back(std::move(f));
        }
        // Deliver `ret` to the frames waiting for it, until one of them has a next task.
        while (!cur) {
            if (stack.empty()) return ret;
            cur = std::visit([&](auto& f) { return resume(f, ret); }, stack.back());
            if (!cur) stack.pop_back();
        }
    }
}

// Splits the equations into blocks whose current column is of one class (each string pattern a
// block of its own): the first block's task, the others waiting in a frame.
Task MatchCompiler::splitBlocks(Task t, std::vector<Frame>& stack) {
    const CoreVarP u = t.vars.back();
    std::vector<std::vector<Eqn>> blocks;
    Class last = Class::VarLike;
    for (Eqn& e : t.eqs) {
        Class c = classify(e, u);
        if (blocks.empty() || c != last || c == Class::Str) blocks.emplace_back();
        blocks.back().push_back(std::move(e));
        last = c;
    }
    if (blocks.size() == 1) return Task{std::move(t.vars), std::move(blocks[0]), std::move(t.dflt), true};
    BlockChain f;
    f.vars = t.vars;
    f.blocks = std::move(blocks);
    f.next = f.blocks.size() - 1;
    Task first{std::move(t.vars), std::move(f.blocks[f.next]), std::move(t.dflt), true};
    stack.emplace_back(std::move(f));
    return first;
}

// The code of the blocks after the next one has come: the next block falls through to it.
std::optional<Task> MatchCompiler::resume(BlockChain& f, CoreExpr& ret) {
    if (f.join) {
        ret = closeJoin(*f.join, std::move(ret));
        f.join.reset();
    }
    if (f.next == 0) return std::nullopt;
    --f.next;
    f.join = openJoin(scope_, ret);
    Task t{f.vars, std::move(f.blocks[f.next]), f.join->use, true};
    ret = nullptr;
    return t;
}

// The code of the next alternative has come: the task of the one after it, or the case.
std::optional<Task> MatchCompiler::resume(CaseAlts& f, CoreExpr& ret) {
    AltPlan& p = f.plans[f.next];
    for (const CoreVarP& b : p.binders) scope_.leave(b);
    CoreAlt a;
    a.con = p.con;
    a.binders = p.binders;
    a.rhs = std::move(ret);
    f.done.push_back(std::move(a));
    ret = nullptr;
    if (++f.next < f.plans.size()) {
        for (const CoreVarP& b : f.plans[f.next].binders) scope_.enter(b);
        return std::move(f.plans[f.next].task);
    }
    std::vector<CoreAlt> alts;
    if (f.boolTest) {
        alts = std::move(f.done);
        if (f.dflt) alts.push_back(dataAlt(scope_.boolCon(false), {}, f.dflt));
    } else {
        if (f.addDefault) alts.push_back(defaultAlt(f.dflt));
        for (CoreAlt& x : f.done) alts.push_back(std::move(x));
    }
    ret = mkCase(f.scrut, scope_.wild(), nullptr, std::move(alts));
    return std::nullopt;
}

// One block of equations whose current column is of one class: the next task (variable
// patterns) or the alternatives of a case.
Error<std::variant<Task, MatchCompiler::CaseAlts>> MatchCompiler::compileBlock(Task t, const PreVars* pre) {
    using R = std::variant<Task, CaseAlts>;
    const CoreVarP u = t.vars.back();
    std::vector<CoreVarP> rest(t.vars.begin(), t.vars.end() - 1);
    Class cls = classify(t.eqs.front(), u);
    if (cls == Class::VarLike) {
        for (Eqn& e : t.eqs) {
            PItem top = e.cols.back();
            e.cols.pop_back();
            KTRY_(bindIrrefutable(e, top, u, pre));
        }
        return R{Task{std::move(rest), std::move(t.eqs), std::move(t.dflt), false}};
    }
    CaseAlts f;
    f.dflt = t.dflt;
    if (cls == Class::Str) {
        Eqn& e = t.eqs.front();
        PView v = views_.view(e.cols.back());
        e.cols.pop_back();
        f.boolTest = true;
        f.scrut = mkApps(scope_.global(kPrelude, "=="), {scrutinee(u), mkLit(CoreLit::string(v.str))});
        AltPlan p;
        p.con.kind = AltCon::Kind::DataAlt;
        p.con.con = scope_.boolCon(true);
        p.task = Task{std::move(rest), std::move(t.eqs), t.dflt, false};
        f.plans.push_back(std::move(p));
        return R{std::move(f)};
    }
    f.scrut = scrutinee(u);
    if (cls == Class::Lit) {
        std::unordered_map<std::string, std::size_t> index;  // literal -> its alternative
        for (Eqn& e : t.eqs) {
            CoreLit l = viewLit(views_.view(e.cols.back()));
            e.cols.pop_back();
            std::string key = std::string(litKindName(l.kind)) + " " + showLit(l);
            auto [it, added] = index.emplace(key, f.plans.size());
            if (added) {
                f.plans.emplace_back();
                AltPlan& p = f.plans.back();
                p.con.kind = AltCon::Kind::LitAlt;
                p.con.lit = l;
                p.task = Task{rest, {}, t.dflt, false};
            }
            f.plans[it->second].task.eqs.push_back(std::move(e));
        }
        f.addDefault = t.dflt != nullptr;
        return R{std::move(f)};
    }
    // Constructors: one alternative per constructor, in order of first appearance.
    std::vector<std::pair<DataConP, std::vector<Eqn>>> groups;
    std::vector<std::vector<PView>> views;
    for (Eqn& e : t.eqs) {
        PView v = views_.view(e.cols.back());
        DataConP c = scope_.dataCon(v.con, static_cast<int>(v.args.size()));
        std::size_t g = 0;
        while (g < groups.size() && groups[g].first != c) ++g;
        if (g == groups.size()) {
            groups.emplace_back(c, std::vector<Eqn>{});
            views.emplace_back();
        }
        groups[g].second.push_back(std::move(e));
        views[g].push_back(std::move(v));
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const DataConP& c = groups[g].first;
        std::size_t arity = views[g].front().args.size();
        AltPlan p;
        p.con.kind = AltCon::Kind::DataAlt;
        p.con.con = c;
        for (std::size_t i = 0; i < arity; ++i) {
            std::vector<PItem> items;
            for (const PView& v : views[g])
                if (i < v.args.size()) items.push_back(v.args[i]);
            p.binders.push_back(binderFor(items, t.dflt != nullptr, pre));
        }
        p.task.vars = rest;
        for (std::size_t i = arity; i-- > 0;) p.task.vars.push_back(p.binders[i]);
        for (std::size_t k = 0; k < groups[g].second.size(); ++k) {
            Eqn& e = groups[g].second[k];
            const PView& v = views[g][k];
            e.cols.pop_back();
            for (std::size_t i = arity; i-- > 0;) e.cols.push_back(i < v.args.size() ? v.args[i] : wildcardItem());
            p.task.eqs.push_back(std::move(e));
        }
        p.task.dflt = t.dflt;
        f.plans.push_back(std::move(p));
    }
    const DataConP& c0 = groups.front().first;
    bool complete = c0->typeConCount > 0 && static_cast<int>(groups.size()) >= c0->typeConCount;
    f.addDefault = t.dflt != nullptr && !complete;
    return R{std::move(f)};
}

// A variable, wildcard or irrefutable pattern at the column of `u`.
Error<Unit> MatchCompiler::bindIrrefutable(Eqn& e, PItem top, const CoreVarP& u, const PreVars* pre) {
    for (;;) {
        PView v = views_.view(top);
        switch (v.kind) {
        case PView::Var: e.env.emplace_back(v.name, u); return Unit{};
        case PView::As:
            e.env.emplace_back(v.name, u);
            top = v.inner;
            continue;
        case PView::Lazy: {
            PView in = views_.view(v.inner);
            if (in.kind == PView::Var || in.kind == PView::Wild || in.kind == PView::As || in.kind == PView::Lazy) {
                top = v.inner;
                continue;
            }
            // Each variable of the pattern is bound to a selector: case u of p -> x.
            for (const auto& [name, binder] : views_.patVars(v.inner)) {
                CoreVarP x;
                if (pre && pre->count(name)) x = pre->at(name);
                else x = scope_.visible(name) ? scope_.freshVar() : scope_.userVar(name, binder);
                Leaf leaf;
                std::string want = name;
                leaf.fn = [this, want]() -> Error<CoreExpr> { return scope_.localOrGlobal(QName{"", want, {}}); };
                Eqn sel;
                sel.cols = {v.inner};
                sel.leaf = &leaf;
                KTRY(CoreExpr s, match(Task{{u}, {std::move(sel)}, nullptr, false}, nullptr));
                e.lazy.emplace_back(x, s);
                e.env.emplace_back(name, x);
            }
            return Unit{};
        }
        default: return Unit{};
        }
    }
}

// The equations whose patterns have all matched: the first one's right side, falling through to
// the next ones where its guards fail.
Error<CoreExpr> MatchCompiler::leafChain(std::vector<Eqn>& eqs, const CoreExpr& dflt) {
    std::size_t n = eqs.size();
    bool total = false;
    for (std::size_t i = 0; i < eqs.size(); ++i) {
        if (!leafCanFail(*eqs[i].leaf)) {
            n = i + 1;
            total = true;
            break;
        }
    }
    CoreExpr d = total ? nullptr : dflt;
    for (std::size_t i = n; i-- > 0;) {
        Join j = openJoin(scope_, d);
        KTRY(CoreExpr r, leafExpr(eqs[i], j.use));
        d = closeJoin(j, std::move(r));
    }
    if (!d) d = scope_.global(kPrelude, "undefined");  // no equations and no default: cannot happen
    return d;
}

Error<CoreExpr> MatchCompiler::leafExpr(Eqn& e, const CoreExpr& d) {
    Scope::Mark m = scope_.mark();
    for (const auto& [name, v] : e.env) scope_.bindUser(m, name, v, false);
    for (const auto& pr : e.lazy) scope_.enter(m, pr.first);
    Error<CoreExpr> r = e.leaf->rhs ? rhs_.desugar(*e.leaf->rhs, d)
                        : e.leaf->fn ? e.leaf->fn()
                                     : Error<CoreExpr>(e.leaf->fixed);
    scope_.release(m);
    if (!r) return r;
    if (e.lazy.empty()) return r;
    return mkLet(mkGroup(e.lazy), r.value());
}

// A local variable is scrutinised as it is; another expression directly when no alternative binds
// it and it is examined once, else through a let-bound variable.
Error<CoreExpr> MatchCompiler::matchExpr(const CoreExpr& scrut, const std::vector<PItem>& pats,
                                         const std::vector<const Leaf*>& leaves, const CoreExpr& fall,
                                         const PreVars* pre) {
    std::vector<Eqn> eqs;
    for (std::size_t i = 0; i < pats.size(); ++i) {
        Eqn e;
        e.cols = {pats[i]};
        e.leaf = leaves[i];
        eqs.push_back(std::move(e));
    }
    bool rootBinds = false;  // a root as-pattern whose variable the caller made already
    for (const PItem& p : pats) {
        PView v = views_.view(p);
        if (pre && (v.kind == PView::As || v.kind == PView::Var) && pre->count(v.name)) rootBinds = true;
    }
    if (scrut->tag == CoreNode::Tag::Var && scrut->var->isLocal() && !rootBinds)
        return match(Task{{scrut->var}, std::move(eqs), fall, false}, pre);
    bool direct = true;
    int refutableBlocks = 0;
    bool lastRefutable = false;
    for (const PItem& p : pats) {
        PView v = views_.view(p);
        bool ref = v.kind == PView::Con || v.kind == PView::Lit || v.kind == PView::Str;
        if (v.kind == PView::Var || v.kind == PView::As || v.kind == PView::Lazy) direct = false;
        if (ref && (!lastRefutable || v.kind == PView::Str)) ++refutableBlocks;
        lastRefutable = ref;
    }
    if (direct && refutableBlocks <= 1) {
        // Examined once and bound to no name (the fall-through code does not mention it).
        CoreVarP savedP = placeholder_;
        CoreExpr savedE = rootExpr_;
        placeholder_ = mkLocalVar("scrut", true);
        rootExpr_ = scrut;
        Error<CoreExpr> r = match(Task{{placeholder_}, std::move(eqs), fall, false}, pre);
        placeholder_ = savedP;
        rootExpr_ = savedE;
        return r;
    }
    CoreVarP u = binderFor(pats, fall != nullptr, pre);
    scope_.enter(u);
    Error<CoreExpr> r = match(Task{{u}, std::move(eqs), fall, false}, pre);
    scope_.leave(u);
    if (!r) return r;
    return mkLet(mkNonRec(u, scrut), r.value());
}

Error<CoreExpr> MatchCompiler::clauses(const std::vector<const std::vector<PatP>*>& pats,
                                       const std::vector<const Leaf*>& leaves) {
    std::size_t arity = pats.front()->size();
    for (const auto* ps : pats)
        if (ps->size() != arity) return Fail("desugar: clauses with different numbers of arguments");
    std::vector<CoreVarP> args;
    for (std::size_t i = 0; i < arity; ++i) {
        std::vector<PItem> items;
        for (const auto* ps : pats) items.push_back(views_.item((*ps)[i].get()));
        args.push_back(binderFor(items, false, nullptr));
    }
    for (const CoreVarP& a : args) scope_.enter(a);
    Task t;
    for (std::size_t i = arity; i-- > 0;) t.vars.push_back(args[i]);
    for (std::size_t k = 0; k < pats.size(); ++k) {
        Eqn e;
        for (std::size_t i = arity; i-- > 0;) e.cols.push_back(views_.item((*pats[k])[i].get()));
        e.leaf = leaves[k];
        t.eqs.push_back(std::move(e));
    }
    Error<CoreExpr> body = match(std::move(t), nullptr);
    for (const CoreVarP& a : args) scope_.leave(a);
    if (!body) return body;
    return mkLams(args, body.value());
}

}  // namespace kovra::haskell::desugar
