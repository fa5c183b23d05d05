// Binding groups: the implicitly typed bindings of a group inferred together and generalised, the
// explicitly typed ones checked against their signatures; the instance and default methods; the
// results of the module.
#include <algorithm>

#include "Haskell/Inferencer.hpp"

namespace kovra::haskell::infer {
namespace {

// A signature's type and context with its quantifiers made rigid type variables.
struct Skolemised {
    // Parallel to `rigid`: names[i] is how messages spell rigid[i], and checkAgainst indexes both
    // vectors with the same i.
    std::vector<std::string> names;
    std::vector<Ty> rigid;
    // The ids of the variables in `rigid`, which split needs to tell the signature's own variables
    // from those of the enclosing scope.
    VarSet ids;
    std::vector<Pred> given;
    Ty type;
};

// Instantiates the signature with a new rigid variable per name, so a body cannot pass by
// narrowing a quantified type. For `a -> b -> a` the two variables are distinct, and a body
// returning its second argument would have to equate them, which unification refuses.
Skolemised skolemise(const Scheme& sig) {
    Skolemised r;
    r.names = schemeNames(sig);
    for (const std::string& n : r.names) {
        TyVar v = freshTyVar(n, true);
        r.rigid.push_back(tVar(v));
        r.ids.insert(v.id);
    }
    std::tie(r.given, r.type) = instantiateScheme(sig, r.rigid);
    return r;
}

}  // namespace

// The order matters. The default candidates must exist before a group is defaulted, and instance
// and default methods may use top-level values, whose schemes inferDecls puts in ownSchemes.
// Variables left open by the monomorphism restriction can still be fixed by a use in a method
// body, so they are defaulted only after the methods; finish then applies the completed
// substitution.
void Inferencer::run() {
    setUpDefaults();
    inferDecls(m.tree.decls, true);
    checkInstanceMethods();
    checkDefaultMethods();
    defaultRestricted();
    finish();
}

// ---------------------------------------------------------------------------------------------
// Signatures

Scheme Inferencer::signature(const QualType& q, const std::function<std::string()>& where) {
    // `where` is passed on as a function, so its text need not be built when the signature
    // converts. A failed conversion leaves as CheckFailure, which inferValueBindings turns back
    // into an error result.
    auto r = ce.signatureScheme(q, where);
    if (!r) throw CheckFailure{r.message()};
    return r.value();
}

// Checks a binding (its inference given as `body`, applied to the signature's type with the
// quantifiers rigid) against a signature. Constraints on the enclosing scope's variables are
// passed on; the others must follow from the signature's context or are defaulted.
// `sigText` names the signature in the messages; asked for only on a failure.
void Inferencer::checkAgainst(const Scheme& sig, const std::function<std::string()>& sigText, Pos pos,
                              const std::function<void(const Ty&)>& body) {
    Skolemised sk = skolemise(sig);
    std::vector<Wanted> ws = collect([&] { body(sk.type); });
    // Computed after the body, because the escape shows only in the substitution. In `\x -> (x ::
    // a)` the body unifies the type of x with the rigid `a`; x is still in scope, so its
    // substituted type puts `a` among the fixed variables and the test below rejects it.
    VarSet fs = fixedVars();
    for (std::size_t i = 0; i < sk.rigid.size(); ++i)
        if (fs.count(sk.rigid[i]->var.id))
            fail(pos, "Couldn't match type `" + sk.names[i] + "' with a type of the enclosing scope\n  `" +
                          sk.names[i] + "' is a rigid type variable bound by " + sigText() +
                          "\n  and would escape its scope");
    Split parts = split(std::move(ws), fs, sk.ids, Holds::Rigid, sk.given);
    // What is retained here mentions rigid variables and was not discharged by sk.given. The
    // caller wrote the context, so it cannot be extended silently as an inferred one would be; the
    // first such constraint is reported.
    if (!parts.retained.empty()) notDeducible(parts.retained.front(), sk.given, sigText);
    defer(std::move(parts.deferred));
    defaultAmbiguous(parts.ambiguous);
}

// A constraint on a signature's rigid variables that its context does not give.
void Inferencer::notDeducible(const Wanted& w, const std::vector<Pred>& given,
                              const std::function<std::string()>& sigText) {
    // With no context at all the message suggests adding the constraint; with one, it lists what
    // was given, so the reader can see what is missing.
    std::string pt = predText(w.pred);
    if (given.empty())
        fail(w.pos, "No instance for (" + pt + ") arising from " + w.origin.str() + "\nPossible fix: add (" + pt +
                        ") to the context of " + sigText());
    std::string ctx;
    for (std::size_t i = 0; i < given.size(); ++i) ctx += (i ? ", " : "") + showPred(given[i]);
    fail(w.pos, "Could not deduce (" + pt + ") arising from " + w.origin.str() + "\nfrom the context (" + ctx +
                    ")\n  bound by " + sigText());
}

// ---------------------------------------------------------------------------------------------
// Binding groups

void Inferencer::inferDecls(const std::vector<DeclP>& decls, bool top) {
    // Bindings made here for a local group stay in scope on return, since the body that follows
    // needs them. The caller takes a mark first and calls popTo afterwards.
    if (decls.empty()) return;
    std::map<OrigName, Scheme> sigs;
    for (const DeclP& d : decls) {
        if (d->kind != Decl::Kind::TypeSig) continue;
        Scheme sc = signature(d->sigType, [&d] {
            std::string names;
            for (const QName& n : d->names) names += (names.empty() ? "" : ", ") + varName(n);
            return "In the type signature for `" + d->names.at(0).name + "': " + names +
                   " :: " + showSyntaxQualType(d->sigType);
        });
        // One declaration may sign several names, as in `f, g :: Int`; the scheme is converted
        // once and stored under each of them.
        for (const QName& n : d->names) sigs[origName(n)] = sc;
    }
    std::vector<Binding> binds = bindingsOf(decls);
    for (const auto& [n, sc] : sigs) {
        // Signatures become visible before any body is inferred. A use of a signed name therefore
        // gets the full polymorphic scheme, even inside its own definition or in a group inferred
        // before that definition is checked.
        if (top) ownSchemes[n.name] = sc;
        else bindLocal(n, sc);
    }
    // Implicitly typed bindings, a group at a time.
    for (const std::vector<const Binding*>& group : implicitGroups(binds, sigs)) inferImplicit(group, top, sigs);
    // Explicitly typed functions, each against its signature.
    for (const Binding& b : binds) {
        // Pattern bindings are left out here: a signed variable inside one is checked by
        // inferImplicit through Binder::sig, once the whole pattern has its type.
        if (b.decl->kind != Decl::Kind::FunBind) continue;
        auto it = sigs.find(b.fun);
        if (it == sigs.end()) continue;
        const Decl& d = *b.decl;
        const Scheme& sig = it->second;
        checkAgainst(sig, [&] { return "the type signature for " + b.fun.name + " :: " + showScheme(sig); }, d.pos,
                     [&](const Ty& t) { inferFunBind(d, t); });
        records.emplace_back(b.decl, it->second);
    }
}

// Works in phases: give the binders monotypes, infer all the bodies, drop the monotypes from the
// scope, generalise what is left free, check signed pattern variables, and publish the schemes.
// The generalisation depends on the scope being restored first.
void Inferencer::inferImplicit(const std::vector<const Binding*>& group, bool top, const std::map<OrigName, Scheme>& sigs) {
    struct Binder {
        OrigName name;
        Ty mono;
        // The key under which the scheme is recorded for out.binderTypes: the Decl of a function,
        // or the Pat of a variable in a pattern binding.
        const void* node;
        // Null unless a pattern variable has a signature. It points into the `sigs` map of the
        // caller, which outlives this call.
        const Scheme* sig;
        Pos pos;
    };
    std::vector<Binder> bs;
    // Holds indices rather than pointers, because `bs` may reallocate while it is being filled.
    std::map<OrigName, std::size_t> byName;
    std::size_t mk = mark();
    for (const Binding* b : group) {
        if (b->decl->kind == Decl::Kind::FunBind) {
            byName[b->fun] = bs.size();
            bs.push_back(Binder{b->fun, fresh(), b->decl, nullptr, b->decl->pos});
            // Within its group a function has a monotype, so recursive and mutually recursive uses
            // share one type and cannot be at different instances.
            bindLocal(b->fun, monoScheme(bs.back().mono));
            continue;
        }
        for (const Pat* v : b->vars) {
            OrigName n = origName(v->name);
            auto sig = sigs.find(n);
            byName[n] = bs.size();
            bs.push_back(Binder{n, fresh(), v, sig == sigs.end() ? nullptr : &sig->second, v->pos});
            // A signed variable is already visible with its declared scheme; a monotype bound here
            // would shadow that and make its uses in the group monomorphic.
            if (!bs.back().sig) bindLocal(n, monoScheme(bs.back().mono));
        }
    }
    std::vector<Wanted> ws = collect([&] {
        for (const Binding* b : group) {
            if (b->decl->kind == Decl::Kind::FunBind) {
                inferFunBind(*b->decl, bs[byName.at(b->fun)].mono);
                continue;
            }
            const Decl& d = *b->decl;
            contexts.push_back([&d] { return "In a pattern binding: " + patText(*d.pat); });
            Ty t = fresh();
            // The right-hand side and the pattern meet in `t`. The hook unifies each variable with
            // the monotype allotted above instead of adding a scope entry, as monoBinder would, so
            // the uses already inferred and the pattern agree on one type.
            inferRhs(d.rhs, t);
            inferPat(*d.pat, t, [&](const Pat& p, const Ty& ty) {
                unifyAt(bs[byName.at(origName(p.name))].mono, ty, p.pos, nullptr);
            });
            contexts.pop_back();
        }
    });
    // Must come before fixedVars. Were the group's own monotypes still in scope, their variables
    // would count as fixed and nothing could be generalised.
    popTo(mk);

    // Generalisation.
    VarSet fs = fixedVars();
    // The variables that may be quantified: those in the binders' types that the enclosing scope
    // does not hold. With t1 fixed outside, a binder of type `t1 -> t2` contributes only t2.
    VarSet gs;
    std::vector<Ty> types;
    for (const Binder& b : bs) {
        types.push_back(s.apply(b.mono));
        for (const TyVar& v : typeVars(types.back()))
            if (!fs.count(v.id)) gs.insert(v.id);
    }
    // The monomorphism restriction: a group with a pattern binding (a simple one without a
    // signature included) generalises none of its constrained variables; their constraints
    // go to the enclosing binding, or to the end of the module.
    const bool restricted =
        m.flags.monomorphismRestriction && std::any_of(group.begin(), group.end(), [](const Binding* b) {
            // A function binding without argument patterns counts as restricted: `f = show` does,
            // `f x = show x` does not. One such binding restricts the whole group.
            return b->decl->kind == Decl::Kind::PatBind || b->decl->matches.at(0).pats.empty();
        });
    Split parts = split(std::move(ws), fs, gs, restricted ? Holds::Restricted : Holds::Generalised);
    // A variable under a deferred constraint must not be quantified as well, or the constraint
    // would lose its link to the uses. For `n = 3` of type t with Num t, t leaves `gs`, so n stays
    // a monotype and its uses decide t.
    if (restricted)
        for (const Wanted& w : parts.deferred)
            for (const TyVar& v : typeVars(w.pred.type)) gs.erase(v.id);
    defer(std::move(parts.deferred));
    defaultAmbiguous(parts.ambiguous);
    for (std::size_t i = 0; i < bs.size(); ++i) {
        const Binder& b = bs[i];
        Scheme sc = quantifyBinder(types[i], gs, parts.retained);
        // The pattern gave the variable an inferred scheme, and the signature must be no more
        // general than that. An instance of the inferred scheme is unified with the rigid
        // signature type; on success the declared scheme replaces the inferred one.
        if (b.sig) {
            checkAgainst(*b.sig, [&b] { return "the type signature for " + b.name.name + " :: " + showScheme(*b.sig); }, b.pos,
                         [&](const Ty& t) {
                             unifyAt(t, instantiateAt(sc, b.pos, Origin("the binding of `", b.name.name)), b.pos,
                                     nullptr);
                         });
            sc = *b.sig;
        }
        records.emplace_back(b.node, sc);
        // Free variables remaining in a top-level type are still open to later uses. The scope no
        // longer holds this binder, so fixedVars reads restrictedTop to keep later groups from
        // generalising them.
        if (top && restricted && !b.sig && !typeVars(sc.type).empty())
            restrictedTop.push_back(Restricted{b.name.name, b.pos, sc.type});
        if (top) {
            ownSchemes[b.name.name] = sc;
            if (!b.sig) topInferred.push_back(b.name.name);
        } else if (!b.sig) {
            // Takes the place of the monotype dropped by popTo, so later groups and the body see
            // the generalised scheme.
            bindLocal(b.name, sc);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Instances and classes

void Inferencer::checkInstanceMethods() {
    for (const auto& [d, inst] : ce.instanceDecls) {
        ClassInfoP c = ce.findClass(predClass(inst.head));
        if (!c) continue;
        for (const DeclP& md : d->decls) {
            if (md->kind == Decl::Kind::PatBind)
                fail(md->pos, "Pattern bindings (except simple variables) not allowed in instance declarations");
            if (md->kind != Decl::Kind::FunBind || md->matches.empty()) continue;
            const QName& mn = md->matches[0].name;
            auto it = std::find_if(c->methods.begin(), c->methods.end(),
                                   [&](const auto& x) { return x.first == mn.name; });
            if (it == c->methods.end())
                fail(mn.pos, "`" + mn.name + "' is not a (visible) method of class `" + c->name.name + "'");
            const Scheme& ms = it->second;
            // The method's type at the instance: the instance's variables (Gen 0 ..) and then
            // the method's own.
            int k = static_cast<int>(std::max<std::size_t>(inst.names.size(), genCount(inst.head.type)));
            // The class variable is argument 0 of the method's scheme and becomes the instance
            // head. The method's other variables are numbered after the instance's k. For an
            // instance on pairs k is 2, so a method variable at i = 1 becomes Gen 2 + 1 - 1 = 2,
            // clear of Gens 0 and 1.
            std::vector<Ty> args{inst.head.type};
            Scheme full;
            full.names = inst.names;
            // Pads with empty names when the head uses more Gens than the instance names, so that
            // names[i] still belongs to Gen i when the method's names are appended.
            full.names.resize(static_cast<std::size_t>(k));
            for (std::size_t i = 1; i < ms.names.size(); ++i) {
                args.push_back(tGen(k + static_cast<int>(i) - 1));
                full.names.push_back(ms.names[i]);
            }
            auto [mctx, mt] = instantiateScheme(ms, args);
            full.context = inst.context;
            // The body may rely on both contexts: the instance's own and the one the method
            // declares for its further variables.
            full.context.insert(full.context.end(), mctx.begin(), mctx.end());
            full.type = mt;
            const Decl& md0 = *md;
            checkAgainst(full, [&] { return "the instance declaration: " + mn.name + " :: " + showScheme(full); }, md->pos, [&](const Ty& t) { inferFunBind(md0, t); });
            records.emplace_back(md.get(), full);
        }
    }
}

void Inferencer::checkDefaultMethods() {
    for (const DeclP& dp : m.tree.decls) {
        if (dp->kind != Decl::Kind::Class) continue;
        for (const DeclP& md : dp->decls) {
            if (md->kind != Decl::Kind::FunBind || md->matches.empty()) continue;
            const std::string& name = md->matches[0].name.name;
            const ValueType* v = out.findValue(name);
            if (!v || v->kind != EntityKind::Method)
                fail(md->pos, "`" + name + "' is not a method of class `" + dp->name.name + "'");
            // Unlike an instance method, a default method is checked at the method's full declared
            // type, with the class variable rigid too, since it has to serve whatever instance
            // uses it.
            Scheme full = v->type;
            const Decl& md0 = *md;
            checkAgainst(full, [&] { return "the class declaration: " + name + " :: " + showScheme(full); }, md->pos,
                         [&](const Ty& t) { inferFunBind(md0, t); });
            records.emplace_back(md.get(), full);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Results

void Inferencer::finish() {
    // Applied only now: a recorded scheme may contain variables that were fixed by a later use or
    // by defaulting.
    for (auto& [node, sc] : records) out.binderTypes[node] = s.apply(sc);
    for (const std::string& n : topInferred) {
        if (out.findValue(n)) continue;
        // The size before push_back is the slot the new value is about to take.
        out.valueIndex[n] = out.values.size();
        out.values.push_back(ValueType{n, EntityKind::Value, s.apply(ownSchemes.at(n)), {}});
    }
    // Values in the order the module defines them.
    std::vector<ValueType> ordered;
    // Marks the values already moved to `ordered`, so each is placed once. With values a, b, c and
    // the definitions listing c then a, the result is c, a, b: the loop over m.defined places c
    // and a, and the last loop appends the leftover b.
    std::vector<bool> taken(out.values.size(), false);
    for (const Entity& e : m.defined) {
        if (!e.isValue()) continue;
        auto it = out.valueIndex.find(e.name.name);
        if (it == out.valueIndex.end() || taken[it->second]) continue;
        taken[it->second] = true;
        ordered.push_back(out.values[it->second]);
    }
    for (std::size_t i = 0; i < out.values.size(); ++i)
        if (!taken[i]) ordered.push_back(out.values[i]);
    out.values = std::move(ordered);
    // The old indices describe the previous order, so the index is rebuilt from the new one.
    out.valueIndex.clear();
    for (std::size_t i = 0; i < out.values.size(); ++i) out.valueIndex[out.values[i].name] = i;
}

// The boundary between exceptions and error results: a failure anywhere in the inference unwinds
// to here and ends it, so at most one error is reported. Exceptions of other types pass through.
Error<Unit> inferValueBindings(const CheckerEnv& env) {
    try {
        Inferencer(env).run();
    } catch (const CheckFailure& f) {
        return Fail(f.text);
    }
    return Ok();
}

}  // namespace kovra::haskell::infer
