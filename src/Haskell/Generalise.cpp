// The constraints of a binding: reduced to head-normal form, split into those passed on to the
// enclosing binding, those the binding retains as its context and the ambiguous ones, which are
// defaulted; and the quantifying of a binder over its own variables. One piece serves both the
// inferred bindings and those checked against a signature.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "Haskell/Inferencer.hpp"

namespace kovra::haskell::infer {
namespace {

bool allIn(const std::vector<TyVar>& vs, const VarSet& set) {
    return std::all_of(vs.begin(), vs.end(), [&](const TyVar& v) { return set.count(v.id) > 0; });
}

}  // namespace

// Names the unnamed variables a0, b0, ... for diagnostics.
std::vector<Pred> Inferencer::displayPreds(const std::vector<Pred>& ps) {
    std::unordered_map<std::int64_t, Ty> names;
    std::vector<Pred> r;
    for (const Pred& p : ps)
        r.push_back(Pred{p.clsModule, p.cls, mapLeaves(p.type, [&](const Ty& x) -> Ty {
                             if (x->tag != TypeNode::Tag::Var || !x->var.name.empty()) return nullptr;
                             auto it = names.find(x->var.id);
                             if (it != names.end()) return it->second;
                             std::size_t k = names.size();
                             std::string n = std::string(1, static_cast<char>('a' + k % 26)) + std::to_string(k / 26);
                             return names[x->var.id] = tVar(TyVar{x->var.id, n, x->var.rigid});
                         })});
    return r;
}

// The wanted constraints under the substitution, in head-normal form, without duplicates and
// without those the others imply. A constraint on a type without an instance is an error.
std::vector<Wanted> Inferencer::reduceWanted(const std::vector<Wanted>& ws) {
    std::vector<Wanted> hnf;
    // The constraints on each variable kept so far, by their index in hnf.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> onVar;
    auto keep = [&](Pred&& q, const Wanted& w) {
        if (isBareVar(q.type)) {
            auto& seen = onVar[expandSyn(q.type)->var.id];
            for (std::size_t i : seen)
                if (hnf[i].pred.cls == q.cls && hnf[i].pred.clsModule == q.clsModule) return;
            seen.push_back(hnf.size());
        } else if (std::any_of(hnf.begin(), hnf.end(), [&](const Wanted& h) { return equalPred(h.pred, q); })) {
            return;
        }
        hnf.push_back(Wanted{std::move(q), w.pos, w.origin});
    };
    auto keptOnVar = [&](const Pred& q) {
        auto it = onVar.find(expandSyn(q.type)->var.id);
        if (it == onVar.end()) return false;
        for (std::size_t i : it->second)
            if (hnf[i].pred.cls == q.cls && hnf[i].pred.clsModule == q.clsModule) return true;
        return false;
    };
    // The reductions of the last few constraints without type variables: the elements of a
    // long list of literals repeat the same ones.
    constexpr std::size_t groundMemoSize = 8;
    std::vector<std::pair<Pred, std::vector<Pred>>> groundMemo;
    for (const Wanted& w : ws) {
        Pred p = s.apply(w.pred);
        // A constraint on a variable is in head-normal form: reducing it alone keeps it unless
        // the instances alone entail it.
        if (isBareVar(p.type)) {
            if (!keptOnVar(p) && !classes.entail({}, p)) keep(std::move(p), w);
            continue;
        }
        const bool ground = typeVars(p.type).empty();
        const std::vector<Pred>* known = nullptr;
        if (ground)
            for (const auto& [g, preds] : groundMemo)
                if (equalPred(g, p)) known = &preds;
        if (known) {
            for (const Pred& q : *known) keep(Pred(q), w);
            continue;
        }
        auto r = classes.reduce({p});
        if (r.missing)
            fail(w.pos, "No instance for (" + predText(*r.missing) + ") arising from " + w.origin.str());
        if (ground) {
            if (groundMemo.size() == groundMemoSize) groundMemo.erase(groundMemo.begin());
            groundMemo.emplace_back(p, r.preds);
        }
        for (Pred& q : r.preds) keep(std::move(q), w);
    }
    // Drop those implied by others through superclasses (Eq a beside Ord a).
    std::vector<bool> dropped(hnf.size(), false);
    std::size_t drops = 0;
    for (std::size_t i = 0; i < hnf.size(); ++i) {
        for (std::size_t j = 0; j < hnf.size() && !dropped[i]; ++j) {
            if (j == i || dropped[j] || !equalType(hnf[j].pred.type, hnf[i].pred.type)) continue;
            for (const Pred& q : classes.bySuper(hnf[j].pred))
                if (equalPred(q, hnf[i].pred)) dropped[i] = true;
        }
        drops += dropped[i];
    }
    if (drops == 0) return hnf;
    std::vector<Wanted> kept;
    kept.reserve(hnf.size() - drops);
    for (std::size_t i = 0; i < hnf.size(); ++i)
        if (!dropped[i]) kept.push_back(std::move(hnf[i]));
    return kept;
}

// Passes constraints on to the enclosing binding.
void Inferencer::defer(std::vector<Wanted>&& ws) {
    wanted.insert(wanted.end(), std::make_move_iterator(ws.begin()), std::make_move_iterator(ws.end()));
}

// Reduces the constraints of a binding and sorts them, in order, by their variables: `fixed`
// are the enclosing scope's, `own` the binding's (see Holds). For a checked binding, those
// its signature's context `given` entails are dropped.
Inferencer::Split Inferencer::split(std::vector<Wanted>&& ws, const VarSet& fixed, const VarSet& own, Holds holds,
                                    const std::vector<Pred>& given) {
    std::vector<Wanted> reduced = reduceWanted(ws);
    ws.clear();
    spare.push_back(std::move(ws));
    Split r;
    for (Wanted& w : reduced) {
        if (holds == Holds::Rigid && classes.entail(given, w.pred)) continue;
        std::vector<TyVar> vs = typeVars(w.pred.type);
        if (allIn(vs, fixed)) {
            r.deferred.push_back(std::move(w));
            continue;
        }
        auto isOwn = [&](const TyVar& v) { return own.count(v.id) > 0; };
        bool ambiguous = holds == Holds::Rigid
                             ? std::none_of(vs.begin(), vs.end(), isOwn)
                             : std::any_of(vs.begin(), vs.end(),
                                           [&](const TyVar& v) { return !fixed.count(v.id) && !isOwn(v); });
        if (ambiguous) r.ambiguous.push_back(std::move(w));
        else if (holds == Holds::Restricted) r.deferred.push_back(std::move(w));
        else r.retained.push_back(std::move(w));
    }
    return r;
}

// The scheme of a binder of type `type` (under the substitution) that quantifies its variables
// in `gs`. Its context: the `retained` constraints on its own quantified variables only, in
// the order of the variables' first occurrence in its type.
Scheme Inferencer::quantifyBinder(const Ty& type, const VarSet& gs, const std::vector<Wanted>& retained) {
    std::vector<TyVar> q;
    VarSet mine;
    for (const TyVar& v : typeVars(type))
        if (gs.count(v.id)) {
            q.push_back(v);
            mine.insert(v.id);
        }
    std::vector<std::pair<std::size_t, Pred>> ctx;
    for (const Wanted& w : retained) {
        bool relevant = false, foreign = false;
        std::size_t first = q.size();
        for (const TyVar& v : typeVars(w.pred.type)) {
            if (!gs.count(v.id)) continue;
            if (!mine.count(v.id)) foreign = true;
            relevant = true;
            for (std::size_t k = 0; k < q.size(); ++k)
                if (q[k] == v) first = std::min(first, k);
        }
        if (relevant && !foreign) ctx.emplace_back(first, w.pred);
    }
    std::stable_sort(ctx.begin(), ctx.end(), [](const auto& a, const auto& c) { return a.first < c.first; });
    std::vector<Pred> preds;
    for (auto& [k, p] : ctx) preds.push_back(std::move(p));
    return quantify(q, preds, type);
}

// Defaults the variables of ambiguous constraints (ExtendedDefaultRules).
void Inferencer::defaultAmbiguous(const std::vector<Wanted>& amb) {
    std::map<std::int64_t, std::vector<const Wanted*>> byVar;
    std::vector<std::int64_t> order;
    for (const Wanted& w : amb) {
        if (!isBareVar(w.pred.type)) ambiguous({&w});
        std::int64_t id = expandSyn(w.pred.type)->var.id;
        if (!byVar.count(id)) order.push_back(id);
        byVar[id].push_back(&w);
    }
    for (std::int64_t id : order) {
        const auto& group = byVar[id];
        std::vector<Pred> ps;
        for (const Wanted* w : group) ps.push_back(w->pred);
        auto t = classes.defaultFor(ps, candidates, m.flags.extendedDefaultRules);
        if (!t) ambiguous(group);
        s.bind(expandSyn(group[0]->pred.type)->var, *t);
    }
}

void Inferencer::ambiguous(const std::vector<const Wanted*>& group) {
    std::vector<Pred> ps;
    for (const Wanted* w : group) ps.push_back(w->pred);
    ps = displayPreds(ps);
    std::string var;
    for (const TyVar& v : typeVars(ps[0].type)) {
        var = v.name;
        break;
    }
    std::string msg = "Ambiguous type variable `" + var + "' in the constraint" + (ps.size() > 1 ? "s" : "") + ":";
    for (std::size_t i = 0; i < ps.size(); ++i)
        msg += "\n  (" + showPred(ps[i]) + ") arising from " + group[i]->origin.str() + " at " + m.file + ":" +
               std::to_string(group[i]->pos.line) + ":" + std::to_string(group[i]->pos.col);
    msg += restrictionCause(expandSyn(group[0]->pred.type));
    msg += "\nProbable fix: add a type signature that fixes these type variable(s)";
    fail(group[0]->pos, msg);
}

// The top-level binders the monomorphism restriction kept monomorphic in a variable, for the
// diagnostic when the variable cannot be defaulted.
std::string Inferencer::restrictionCause(const Ty& var) const {
    if (var->tag != TypeNode::Tag::Var) return "";
    std::string names;
    for (const Restricted& x : restrictedTop) {
        std::vector<TyVar> vs = typeVars(s.apply(x.type));
        if (std::none_of(vs.begin(), vs.end(), [&](const TyVar& v) { return v.id == var->var.id; })) continue;
        names += "\n  `" + x.name + "' (bound at " + m.file + ":" + std::to_string(x.pos.line) + ":" +
                 std::to_string(x.pos.col) + ")";
    }
    return names.empty() ? "" : "\nPossible cause: the monomorphism restriction applied to the following:" + names;
}

// The end of the module: the variables the monomorphism restriction kept monomorphic are
// defaulted, or are ambiguous.
void Inferencer::defaultRestricted() {
    std::vector<Wanted> rest = reduceWanted(wanted);
    wanted.clear();
    defaultAmbiguous(rest);
}

}  // namespace kovra::haskell::infer
