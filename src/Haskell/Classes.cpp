/*
 * Holds the known classes and instances and solves class predicates against them. Classes are
 * added after their superclasses and instances after their class, and both are checked before they
 * are stored. Entailment combines two steps, going up to superclasses and going through an
 * instance to its context; reduction, defaulting and the contexts of derived instances are built
 * on these steps.
 */
#include "Haskell/Classes.hpp"

#include "Haskell/BaseLibrary.hpp"

#include <set>

namespace kovra::haskell {

Pred makePred(const OrigName& cls, const Ty& t) { return Pred{cls.module, cls.name, t}; }
OrigName predClass(const Pred& p) { return OrigName{p.clsModule, p.cls}; }

std::string showInstanceHead(const Instance& i) { return showPred(i.head, Qualify::Unqualified, i.names); }

// Follows the function side of applications down to the head, expanding synonyms on the way. `Show
// (m a)` is in this form because its head is a variable, while `Show [a]` is not and has to go
// through an instance. Gens count as variables since instance contexts are written with them.
bool inHnf(const Pred& p) {
    const TypeNode* t = expandSyn(p.type).get();
    while (t->tag == TypeNode::Tag::Ap) t = expandSyn(t->fun).get();
    return t->tag == TypeNode::Tag::Var || t->tag == TypeNode::Tag::Gen;
}

// The module is compared too, so a class of the same name declared elsewhere does not count as
// numeric.
bool isNumericClass(const OrigName& c) {
    static const std::set<std::string> names{"Num",      "Real",     "Integral", "Fractional",
                                             "Floating", "RealFrac", "RealFloat"};
    return c.module == "Prelude" && names.count(c.name);
}
bool isStandardDefaultableClass(const OrigName& c) {
    return c.module == "Prelude" && (c.name == "Show" || c.name == "Eq" || c.name == "Ord");
}

ClassInfoP ClassEnv::findClass(const OrigName& name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second;
}

// The reference lasts only while some environment still holds that list, since addInstances puts a
// new list in its place.
const std::vector<Instance>& ClassEnv::instances(const OrigName& cls) const {
    static const std::vector<Instance> none;
    auto it = instances_.find(cls);
    return it == instances_.end() ? none : *it->second;
}

std::vector<OrigName> ClassEnv::classNames() const {
    std::vector<OrigName> r;
    for (const auto& [n, c] : classes_) r.push_back(n);
    return r;
}

Error<Unit> ClassEnv::addClass(const ClassInfoP& c, const std::string& file, Pos pos) {
    // The class itself passes this check, so that naming itself as superclass is reported as a
    // cycle and not as a missing name.
    for (const auto& s : c->supers)
        if (!classes_.count(s) && !(s == c->name))
            return Fail(renderDiagnostic(file, pos, "Not in scope: type constructor or class `" + s.name + "'"));
    // A class may not be its own superclass, directly or indirectly.
    for (const auto& s : c->supers) {
        if (s == c->name) return Fail(renderDiagnostic(file, pos, "Cycle in class declaration (via superclasses): " + s.name));
        // A longer cycle can arise when a known class is declared again: with A known and B below
        // A, a new A below B finds A among the superclasses of B.
        auto sup = allSupers(s);
        if (std::find(sup.begin(), sup.end(), c->name) != sup.end())
            return Fail(renderDiagnostic(file, pos, "Cycle in class declaration (via superclasses): " + c->name.name));
    }
    classes_[c->name] = c;
    return Ok();
}

namespace {

// The head type constructor of an instance ("" when the head is not a constructor application):
// heads with different constructors never overlap, so only heads with the same one are unified.
const TyConInfo* instanceHeadCon(const Instance& i) {
    const TypeNode* t = expandSyn(i.head.type).get();
    while (t->tag == TypeNode::Tag::Ap) t = expandSyn(t->fun).get();
    return t->tag == TypeNode::Tag::Con ? t->con.get() : nullptr;
}

// A head without a constructor may unify with any other, so a null on either side counts as a
// possible overlap and leaves the decision to unify.
bool mayOverlap(const Instance& a, const Instance& b) {
    const TyConInfo* x = instanceHeadCon(a);
    const TyConInfo* y = instanceHeadCon(b);
    return !x || !y || (x->name == y->name && x->module == y->module);
}

// Two heads overlap when they unify (after renaming the Gens of each apart).
std::optional<std::string> overlapText(const Instance& inst, const std::vector<Instance>& existing) {
    auto fresh = [](const Instance& i) {
        std::vector<Ty> vs;
        // The larger of the two counts is taken, so that every Gen in the head gets a variable
        // even if fewer names are recorded.
        for (std::size_t k = 0; k < std::max<std::size_t>(i.names.size(), genCount(i.head.type)); ++k)
            vs.push_back(tVar(freshTyVar()));
        return instantiate(i.head.type, vs);
    };
    Ty mine;
    for (const auto& other : existing) {
        if (!mayOverlap(inst, other)) continue;
        if (!mine) mine = fresh(inst);
        // Each pair starts with an empty substitution, so bindings from an earlier attempt cannot
        // influence this one.
        Subst s;
        // unify reports an error when the heads differ, so no error means an overlap: `C [a]` and
        // `C [Int]` clash, while `C [a]` and `C (Maybe a)` were already told apart by their
        // constructors.
        if (!unify(s, mine, fresh(other))) {
            auto at = [](const Instance& i) {
                return i.file + ":" + std::to_string(i.pos.line) + ":" + std::to_string(i.pos.col);
            };
            return renderDiagnostic(inst.file, inst.pos,
                                    "Duplicate instance declarations:\n  instance " + showInstanceHead(inst) +
                                        " -- Defined at " + at(inst) + "\n  instance " + showInstanceHead(other) +
                                        " -- Defined at " + at(other));
        }
    }
    return std::nullopt;
}

}  // namespace

Error<Unit> ClassEnv::addInstance(const Instance& inst) { return addInstances({inst}); }

// All or nothing: the longer lists are built on the side and stored only after every instance has
// passed, so a failure leaves the environment as it was. Instances of the same batch are also
// checked against each other, because each one joins the list that the next is compared with.
Error<Unit> ClassEnv::addInstances(const std::vector<Instance>& insts) {
    std::map<OrigName, std::shared_ptr<std::vector<Instance>>> grown;
    for (const Instance& inst : insts) {
        OrigName cls = predClass(inst.head);
        if (!classes_.count(cls))
            return Fail(renderDiagnostic(inst.file, inst.pos, "Not in scope: type class `" + cls.name + "'"));
        auto& list = grown[cls];
        // The stored vector is copied and not extended in place, because copies of the environment
        // share it.
        if (!list) list = std::make_shared<std::vector<Instance>>(instances(cls));
        if (auto e = overlapText(inst, *list)) return Fail(*e);
        list->push_back(inst);
    }
    for (auto& [cls, list] : grown) instances_[cls] = std::move(list);
    return Ok();
}

// Gives the direct and indirect superclasses, each once and without cls itself. Skipping those
// already found also ends the walk where paths meet again. An unknown class contributes nothing.
std::vector<OrigName> ClassEnv::allSupers(const OrigName& cls) const {
    std::vector<OrigName> out;
    std::vector<OrigName> work{cls};
    while (!work.empty()) {
        OrigName c = work.back();
        work.pop_back();
        auto info = findClass(c);
        if (!info) continue;
        for (const auto& s : info->supers)
            if (!(s == cls) && std::find(out.begin(), out.end(), s) == out.end()) {
                out.push_back(s);
                work.push_back(s);
            }
    }
    return out;
}

std::vector<Pred> ClassEnv::bySuper(const Pred& p) const {
    std::vector<Pred> r{p};
    for (const auto& s : allSupers(predClass(p))) r.push_back(makePred(s, p.type));
    return r;
}

// Takes one step through an instance: `Show [Int]` matches the head `Show [a]`, binds a to Int and
// gives `Show Int`. An empty list means that the predicate holds without conditions, no value that
// no instance matches. The first match decides, as addInstances rejects overlapping heads.
std::optional<std::vector<Pred>> ClassEnv::byInst(const Pred& p) const {
    for (const auto& inst : instances(predClass(p))) {
        std::vector<Ty> binds;
        if (!matchGen(inst.head.type, p.type, binds)) continue;
        // Variables of the instance that its head does not mention stay as they are.
        std::vector<Pred> ctx;
        for (const auto& c : inst.context) ctx.push_back(Pred{c.clsModule, c.cls, instantiate(c.type, binds)});
        return ctx;
    }
    return std::nullopt;
}

// Tries the given predicates with their superclasses first, then an instance whose whole context
// must be entailed in turn. Given `Ord a`, `Eq [a]` goes through the list instance to `Eq a`,
// which is a superclass of the given one.
bool ClassEnv::entail(const std::vector<Pred>& given, const Pred& p) const {
    // Depth of the search follows the instance contexts, which shrink the types each step.
    for (const auto& g : given)
        for (const auto& q : bySuper(g))
            if (equalPred(q, p)) return true;
    auto ctx = byInst(p);
    if (!ctx) return false;
    for (const auto& q : *ctx)
        if (!entail(given, q)) return false;
    return true;
}

std::vector<Pred> ClassEnv::simplify(const std::vector<Pred>& ps) const {
    std::vector<Pred> rs;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        // Each predicate is tested against those kept so far and those still to come, but not
        // against dropped ones, so two that entail each other cannot both vanish. From `Eq a, Ord
        // a` the first is dropped and `Ord a` stays.
        std::vector<Pred> others = rs;
        for (std::size_t j = i + 1; j < ps.size(); ++j) others.push_back(ps[j]);
        if (!entail(others, ps[i])) rs.push_back(ps[i]);
    }
    return rs;
}

// Breaks each predicate down through instances until only head-normal ones remain, then drops the
// redundant ones. The first predicate without an instance ends the work: missing holds the part
// that failed, missingFrom the index of the input it came from, and preds stays empty.
ClassEnv::Reduced ClassEnv::reduce(const std::vector<Pred>& ps) const {
    Reduced r;
    std::vector<Pred> hnf;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        std::vector<Pred> work{ps[i]};
        while (!work.empty()) {
            Pred p = std::move(work.back());
            work.pop_back();
            if (inHnf(p)) {
                bool dup = false;
                for (const auto& h : hnf) dup = dup || equalPred(h, p);
                if (!dup) hnf.push_back(p);
                continue;
            }
            auto ctx = byInst(p);
            if (!ctx) {
                r.missing = p;
                r.missingFrom = i;
                return r;
            }
            // Pushed in reverse, so that the context is worked off from left to right and the
            // leftmost failure is the one reported.
            for (std::size_t k = ctx->size(); k-- > 0;) work.push_back((*ctx)[k]);
        }
    }
    r.preds = simplify(hnf);
    return r;
}

// The caller passes the predicates of one type variable; that they share it is not checked here.
// The candidates are tried in order, so for `Show a, Fractional a` with Integer before Double,
// Integer fails and Double is chosen.
std::optional<Ty> ClassEnv::defaultFor(const std::vector<Pred>& ps, const std::vector<Ty>& candidates,
                                       bool extendedRules) const {
    bool numeric = false, interactive = false, standard = true;
    for (const auto& p : ps) {
        // A predicate on anything but a plain variable, such as `Show (m a)`, rules out
        // defaulting.
        if (expandSyn(p.type)->tag != TypeNode::Tag::Var) return std::nullopt;
        OrigName c = predClass(p);
        numeric = numeric || isNumericClass(c);
        for (const auto& s : allSupers(c)) numeric = numeric || isNumericClass(s);
        interactive = interactive || isStandardDefaultableClass(c);
        standard = standard && isBaseModuleName(c.module);
    }
    // The standard rule needs a numeric class and only classes from base modules. The extended
    // rule is content with one numeric class or Show, Eq or Ord, and allows other classes beside
    // it: `Show a` alone gets a default only there.
    if (extendedRules ? !(numeric || interactive) : !(numeric && standard)) return std::nullopt;
    for (const auto& t : candidates) {
        bool ok = true;
        for (const auto& p : ps) ok = ok && entail({}, Pred{p.clsModule, p.cls, t});
        if (ok) return t;
    }
    return std::nullopt;
}

namespace {

// The parameters become Gens by position: Eq for a type `Pair a b` gives the head `Eq (Pair g0
// g1)`.
Pred derivedHead(const DeriveRequest& r) {
    std::vector<Ty> params;
    for (std::size_t i = 0; i < r.params.size(); ++i) params.push_back(tGen(static_cast<int>(i)));
    return makePred(r.cls, tAps(tCon(r.tycon), params));
}

// Parameters in order, then classes in order of first appearance.
void sortByParameter(std::vector<Pred>& ps) {
    std::stable_sort(ps.begin(), ps.end(), [](const Pred& a, const Pred& b) {
        return expandSyn(a.type)->tag == TypeNode::Tag::Gen && expandSyn(b.type)->tag == TypeNode::Tag::Gen &&
               expandSyn(a.type)->gen < expandSyn(b.type)->gen;
    });
}

}  // namespace

// Starts from empty contexts and adds what the field types need until a round adds nothing. For Eq
// on `data T a = N | C a (T a)`, the first round wants `Eq g0` and `Eq (T g0)`; the second holds
// by the guessed instance, so `Eq g0` is added, and the next round finds nothing new. All requests
// are present in each round, so types that refer to each other work as well.
std::variant<std::vector<std::vector<Pred>>, DeriveFailure> deriveContexts(const ClassEnv& env,
                                                                         const std::vector<DeriveRequest>& rs) {
    // The guesses only grow (by head-normal predicates on the parameters), so a few rounds reach
    // the fixed point; the bound guards against contexts that never settle.
    std::vector<std::vector<Pred>> guess(rs.size());
    for (int round = 0; round < 64; ++round) {
        // Every requested instance with its current guess. The overlap check is skipped: the
        // caller adds the final instances with it.
        ClassEnv e = env;
        std::map<OrigName, std::shared_ptr<std::vector<Instance>>> lists;
        for (std::size_t i = 0; i < rs.size(); ++i) {
            auto& list = lists[rs[i].cls];
            if (!list) list = std::make_shared<std::vector<Instance>>(env.instances(rs[i].cls));
            list->push_back(Instance{rs[i].params, guess[i], derivedHead(rs[i]), "", "", {}});
        }
        for (auto& [cls, list] : lists) e.instances_[cls] = std::move(list);
        bool grew = false;
        std::vector<std::vector<Pred>> next = guess;
        for (std::size_t i = 0; i < rs.size(); ++i) {
            std::vector<Pred> wanted;
            for (const auto& f : rs[i].fieldTypes) wanted.push_back(makePred(rs[i].cls, f));
            ClassEnv::Reduced red = e.reduce(wanted);
            // A field type without an instance cannot be helped by a larger context, so the whole
            // derivation stops and names the request by its index.
            if (red.missing) return DeriveFailure{*red.missing, i};
            for (const auto& p : red.preds)
                if (!std::any_of(next[i].begin(), next[i].end(), [&](const Pred& g) { return equalPred(g, p); })) {
                    next[i].push_back(p);
                    grew = true;
                }
        }
        guess = std::move(next);
        if (!grew) break;
    }
    for (auto& g : guess) sortByParameter(g);
    return guess;
}

}  // namespace kovra::haskell
