/*
 * Turns a renamed module into its checked interface by running a fixed sequence of steps, where
 * the first failure ends the check with a rendered diagnostic. Types come first, then the class
 * environment, then constructors, methods, instances and signatures, and last the inference of
 * value bindings. The steps share one checker object: each adds to the result module or to the
 * class environment, and later steps read what earlier ones left. Names of the module itself are
 * looked up in that unfinished result, names of other modules through the caller's lookup. The
 * class environment built from imports alone can be taken from a mutex-guarded cache that holds
 * its modules weakly.
 */
#include "Haskell/Infer.hpp"

#include <set>

#include "Haskell/InferInternal.hpp"

namespace kovra::haskell {

// The pointer goes into the values vector, so it holds only until the next value is appended; copy
// what is needed before adding more.
const ValueType* TypedModule::findValue(const std::string& name) const {
    auto it = valueIndex.find(name);
    return it == valueIndex.end() ? nullptr : &values[it->second];
}

// The node's address is the key, so the node must be the very one in the renamed tree, not a copy
// of it. Null means no type was recorded for that node.
const Scheme* TypedModule::binderType(const void* node) const {
    auto it = binderTypes.find(node);
    return it == binderTypes.end() ? nullptr : &it->second;
}

namespace {

// The modules a module depends on, nearest first: its imports, then the base modules its
// qualified names reach without an import.
void pushDependencies(const RenamedModule& m, std::vector<std::string>& work) {
    // The list is used as a stack popped from the back, so both groups go in reversed and the
    // imports go in last. With imports A, B and reached P the stack is P, B, A, and A comes off
    // first.
    work.insert(work.end(), m.reached.rbegin(), m.reached.rend());
    work.insert(work.end(), m.imports.rbegin(), m.imports.rend());
}

// The checked modules whose declarations are visible: the imports and the modules qualified
// names reach, transitively.
std::vector<std::shared_ptr<const TypedModule>> visibleModules(const RenamedModule& m, const ModuleLookup& lookup) {
    std::vector<std::shared_ptr<const TypedModule>> out;
    // Starting with the module's own name keeps it out of the result even when a dependency leads
    // back to it, and the set also ends the walk on import cycles.
    std::set<std::string> seen{m.name};
    std::vector<std::string> work;
    pushDependencies(m, work);
    while (!work.empty()) {
        std::string n = work.back();
        work.pop_back();
        if (!seen.insert(n).second) continue;
        // A module the lookup does not know is skipped without an error, as is every module when
        // there is no lookup at all.
        CheckedModuleP c = lookup ? lookup(n) : nullptr;
        if (!c) continue;
        if (c->typed) out.push_back(c->typed);
        // Dependencies are followed even if the module has no typed form, so what lies behind it
        // is still found. They land on top of the stack, which makes the walk depth first.
        if (c->renamed) pushDependencies(*c->renamed, work);
    }
    return out;
}

// Compares position by position, so the same modules in another order count as a different key. A
// module that is gone fails to lock and never matches, even if a new one now sits at its old
// address.
bool sameModules(const std::vector<std::weak_ptr<const TypedModule>>& key,
                 const std::vector<std::shared_ptr<const TypedModule>>& visible) {
    if (key.size() != visible.size()) return false;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        auto m = key[i].lock();
        if (!m || m != visible[i]) return false;
    }
    return true;
}

}  // namespace

// The environment is copied out under the lock, so the caller's value stays usable after the entry
// itself is dropped.
std::optional<ClassEnv> ImportedClassCache::find(const std::vector<std::shared_ptr<const TypedModule>>& visible) const {
    std::lock_guard<std::mutex> g(lock_);
    for (const Entry& e : entries_)
        if (sameModules(e.modules, visible)) return e.env;
    return std::nullopt;
}

void ImportedClassCache::remember(const std::vector<std::shared_ptr<const TypedModule>>& visible,
                                  const ClassEnv& env) {
    std::lock_guard<std::mutex> g(lock_);
    // Two threads can both miss in find and build the same environment, so the key is looked for
    // again under this lock; the one that comes second adds nothing.
    for (const Entry& e : entries_)
        if (sameModules(e.modules, visible)) return;
    // Entries of modules that are gone go first.
    std::erase_if(entries_, [](const Entry& e) {
        return std::any_of(e.modules.begin(), e.modules.end(), [](const auto& w) { return w.expired(); });
    });
    // The entry stored longest ago makes room, however often it was found, since find does not
    // reorder the queue. With eight live entries, a ninth pushes out the first.
    if (entries_.size() >= maxEntries) entries_.pop_front();
    entries_.push_back({std::vector<std::weak_ptr<const TypedModule>>(visible.begin(), visible.end()), env});
}

namespace {

// State of one check, meant for a single call of run. It keeps references to the module and the
// lookup, and its closures capture this, so both must outlive it and it must not be copied or
// moved once run has begun.
struct ModuleChecker {
    ModuleChecker(const RenamedModule& mod, const ModuleLookup& look, ImportedClassCache* cache)
        : m(mod), lookup(look), importedClasses(cache) {}
    const RenamedModule& m;
    const ModuleLookup& lookup;
    ImportedClassCache* importedClasses;  // null: the class environment is always built
    // Filled step by step and already consulted while incomplete: moduleOf hands it out for the
    // module's own name.
    std::shared_ptr<TypedModule> out = std::make_shared<TypedModule>();
    std::vector<std::shared_ptr<const TypedModule>> visible;
    std::map<OrigName, Kind> kinds;
    std::map<OrigName, TyCon> tyCons;
    std::map<OrigName, ClassInfoP> ownClasses;
    ClassEnv classEnv;
    TypeLookup env;
    // The instances written in the module, paired with their declarations for the inference of
    // method bodies. The pointers go into the renamed tree.
    std::vector<std::pair<const Decl*, Instance>> instanceDecls;

    const std::string& file() const { return m.file; }

    // Null when there is no lookup, when the module is unknown to it, or when it has no typed
    // form; callers treat these cases alike, as a name that is not found.
    std::shared_ptr<const TypedModule> moduleOf(const std::string& name) const {
        if (name == m.name) return out;
        CheckedModuleP c = lookup ? lookup(name) : nullptr;
        return c ? c->typed : nullptr;
    }

    // The closures read the tables at the time of the call, so they can be installed while the
    // tables are still empty and see each one as it is filled.
    void setUpLookup() {
        env.tyCon = [this](const OrigName& o) -> TyCon {
            if (auto it = tyCons.find(o); it != tyCons.end()) return it->second;
            // The module's own constructors are all in the table just searched, so a miss ends
            // here and does not go on to the lookup.
            if (o.module == m.name) return nullptr;
            auto t = moduleOf(o.module);
            if (!t) return nullptr;
            auto it = t->tyCons.find(o.name);
            return it == t->tyCons.end() ? nullptr : it->second;
        };
        env.kindOf = [this](const OrigName& o) -> std::optional<Kind> {
            // The kinds of this module's declarations are known before its constructors are built,
            // so this table has to answer first while buildTyCons runs.
            if (auto it = kinds.find(o); it != kinds.end()) return it->second;
            if (TyCon c = env.tyCon(o)) return c->kind;
            if (ClassInfoP c = findClass(o)) return c->kind;
            return std::nullopt;
        };
    }

    // Finds a class of this module as soon as it is entered in ownClasses, which is before
    // classEnv knows it. Method signatures depend on that, as they may name classes declared
    // further down.
    ClassInfoP findClass(const OrigName& o) const {
        if (auto it = ownClasses.find(o); it != ownClasses.end()) return it->second;
        if (o.module == m.name) return nullptr;
        auto t = moduleOf(o.module);
        if (!t) return nullptr;
        auto it = t->classes.find(o.name);
        return it == t->classes.end() ? nullptr : it->second;
    }

    void addValue(const std::string& name, EntityKind kind, const Scheme& s, const OrigName& parent = {}) {
        // The size before the append is the index of the new entry: with three values present, the
        // fourth gets index 3. If a name is added twice, both entries stay and the index leads to
        // the later one.
        out->valueIndex[name] = out->values.size();
        out->values.push_back(ValueType{name, kind, s, parent});
    }

    // Classes of the visible modules, each after its superclasses.
    Error<Unit> importClasses() {
        std::vector<ClassInfoP> pending;
        for (const auto& t : visible)
            for (const auto& [n, c] : t->classes) pending.push_back(c);
        return addClassesInOrder(pending);
    }
    // Works in passes, adding the classes whose superclasses are present and deferring the others.
    // Given Ord (needing Eq) and then Eq, the first pass defers Ord and adds Eq, and the second
    // adds Ord. A class added earlier in a pass already counts for the ones after it.
    Error<Unit> addClassesInOrder(std::vector<ClassInfoP> pending, const std::map<OrigName, Pos>& pos = {}) {
        while (!pending.empty()) {
            std::vector<ClassInfoP> later;
            for (const auto& c : pending) {
                // A class that names itself as superclass counts as ready, so that case goes to
                // addClass and not to the cycle message below.
                bool ready = std::all_of(c->supers.begin(), c->supers.end(), [&](const OrigName& s) {
                    return classEnv.findClass(s) || s == c->name;
                });
                if (!ready) {
                    later.push_back(c);
                    continue;
                }
                auto p = pos.find(c->name);
                // Imported classes have no position in this file and come without an entry in the
                // map, so they are given a default position.
                KTRY_(classEnv.addClass(c, file(), p == pos.end() ? Pos{} : p->second));
            }
            // A pass that added nothing would repeat forever, so this test is what ends the loop
            // for classes that can't be placed.
            if (later.size() == pending.size()) {
                // Superclasses that never become available: a cycle or an unknown class.
                const auto& c = later.front();
                auto p = pos.find(c->name);
                return Fail(renderDiagnostic(file(), p == pos.end() ? Pos{} : p->second,
                                             "Cycle in class declaration (via superclasses): " + c->name.name));
            }
            pending = later;
        }
        return Ok();
    }

    Error<Unit> importInstances() {
        std::vector<Instance> all;
        for (const auto& t : visible) all.insert(all.end(), t->instances.begin(), t->instances.end());
        // The instances of all visible modules go in as one batch, after the classes they belong
        // to have been added.
        return classEnv.addInstances(all);
    }

    // Converts a context of assertions C t over the variables given.
    Error<std::vector<Pred>> convertContext(const Context& ctx, std::map<std::string, Ty>& vars, bool addVars,
                                            bool rigid) {
        // The result keeps the order and length of the written context, so predicate i belongs to
        // assertion i. signatureScheme uses this to find the position of a faulty constraint.
        std::vector<Pred> ps;
        for (const auto& a : ctx) {
            OrigName c = origName(a.cls);
            if (!findClass(c))
                return Fail(renderDiagnostic(file(), a.pos, "Not in scope: type class `" + a.cls.name + "'"));
            if (a.args.size() != 1)
                return Fail(renderDiagnostic(file(), a.pos, "Class `" + a.cls.name + "' takes one type argument"));
            KTRY(Ty t, convertType(*a.args[0], file(), env, vars, addVars, rigid));
            ps.push_back(makePred(c, t));
        }
        return ps;
    }

    // A signature as a scheme: quantifiers in order of first occurrence (the given variables
    // first), the context as written. With `where` (the signature's place in the diagnostics:
    // "In the type signature for `f': f :: ...", put into words only for a failure), a constraint
    // on a variable the type does not mention is rejected as ambiguous: no use of the value could
    // ever determine it.
    Error<Scheme> signatureScheme(const QualType& q, std::vector<std::pair<std::string, Ty>> first = {},
                                  std::vector<Pred> extraContext = {},
                                  const std::function<std::string()>& where = nullptr) {
        // Only failure matters here: a signature with a kind error is reported before any
        // conversion starts.
        KTRY_(inferTypeVarKinds(q, file(), env));
        std::map<std::string, Ty> vars;
        std::vector<TyVar> order;
        // The given variables take the first quantifier numbers. For a method f :: b -> a -> b in
        // a class over a, the order becomes a, b, so a is Gen 0 although b is written first.
        for (const auto& [n, t] : first) {
            vars[n] = t;
            order.push_back(t->var);
        }
        KTRY(Ty t, convertType(*q.type, file(), env, vars, true, true));
        // Uses the same variable map as the type, so that the a in Show a and the a in a -> a are
        // one variable.
        KTRY(std::vector<Pred> ctx, convertContext(q.context, vars, true, true));
        for (const auto& v : typeVars(t))
            if (std::find(order.begin(), order.end(), v) == order.end()) order.push_back(v);
        // Variables that occur in the context alone are quantified too, after those of the type;
        // without this they would stay free in the scheme.
        for (const auto& p : ctx)
            for (const auto& v : typeVars(p.type))
                if (std::find(order.begin(), order.end(), v) == order.end()) order.push_back(v);
        // For Show b => a -> a the type has only a, so the constraint on b is reported at its own
        // position. Without a description of the place the test is left out.
        if (where) {
            std::vector<TyVar> inType = typeVars(t);
            for (std::size_t i = 0; i < ctx.size(); ++i)
                for (const TyVar& v : typeVars(ctx[i].type))
                    if (std::find(inType.begin(), inType.end(), v) == inType.end())
                        return Fail(renderDiagnostic(
                            file(), q.context[i].pos,
                            "Ambiguous constraint `" + showPred(ctx[i]) +
                                "'\n  At least one of the forall'd type variables mentioned by the constraint\n"
                                "  must be reachable from the type after the `=>'\n" +
                                where()));
        }
        // Extra predicates stand before the written ones, so the context order is fixed by the
        // caller first and the source second.
        extraContext.insert(extraContext.end(), ctx.begin(), ctx.end());
        return quantify(order, extraContext, t);
    }

    // "In the type signature for `f': f :: Show a => a" for a signature declaration.
    static std::string signatureText(const Decl& d) {
        // The heading names only the first binder while the signature lists them all, with
        // operators in parentheses: f, (+++) :: Int gives "for `f': f, (+++) :: Int". At least one
        // name is required.
        std::string names;
        for (const QName& n : d.names) names += (names.empty() ? "" : ", ") + (n.isSym() ? "(" + n.name + ")" : n.name);
        return "In the type signature for `" + d.names.at(0).name + "': " + names + " :: " + showSyntaxQualType(d.sigType);
    }

    // Kinds must be complete before the constructors are built, since building them asks for the
    // kinds of types in the same declaration group. Later steps convert source types through the
    // tables filled here.
    Error<Unit> typeDeclarations() {
        KTRY(kinds, inferDeclKinds(m.tree.decls, m.name, file(), env));
        KTRY(tyCons, buildTyCons(m.tree.decls, m.name, file(), kinds, env));
        for (const auto& [n, c] : tyCons) out->tyCons[n.name] = c;
        return Ok();
    }

    // Goes over the classes twice: the first pass registers names and superclasses, the second
    // converts method signatures. A signature can therefore mention a class declared later in the
    // module. Only complete classes go on to classEnv and to the result.
    Error<Unit> classDeclarations() {
        std::vector<ClassInfoP> own;
        std::map<OrigName, Pos> pos;
        for (const auto& dp : m.tree.decls) {
            const Decl& d = *dp;
            if (d.kind != Decl::Kind::Class) continue;
            auto c = std::make_shared<ClassInfo>();
            c->name = origName(d.name);
            if (d.tyvars.size() != 1)
                return Fail(renderDiagnostic(file(), d.pos, "Class `" + d.name.name + "' must have exactly one parameter"));
            c->paramName = d.tyvars[0].name;
            c->kind = kinds.count(c->name) ? kinds.at(c->name) : kStar();
            for (const auto& a : d.context) {
                // Accepts Eq a for a class over a, but neither Eq [a] nor Eq b: a superclass is
                // stored as a bare class name, which leaves no room for another type.
                if (a.args.size() != 1 || a.args[0]->kind != Type::Kind::Var || a.args[0]->name.name != c->paramName)
                    return Fail(renderDiagnostic(file(), a.pos, "Superclass constraints must be on the class variable"));
                c->supers.push_back(origName(a.cls));
            }
            ownClasses[c->name] = c;  // visible to the method signatures below
            pos[c->name] = d.pos;
            own.push_back(c);
        }
        // Method signatures: the class variable is Gen 0.
        for (const auto& dp : m.tree.decls) {
            const Decl& d = *dp;
            if (d.kind != Decl::Kind::Class) continue;
            // The object was created non-const in the first pass and is not yet in classEnv or the
            // result, so it may still be changed here.
            auto c = std::const_pointer_cast<ClassInfo>(ownClasses.at(origName(d.name)));
            for (const auto& s : d.decls) {
                // Records which methods have a default body, whether written as a function or as a
                // plain variable binding; the bodies themselves are not looked at here.
                if (s->kind == Decl::Kind::FunBind && !s->matches.empty()) c->defaults.push_back(s->matches[0].name.name);
                if (s->kind == Decl::Kind::PatBind && s->pat && s->pat->kind == Pat::Kind::Var)
                    c->defaults.push_back(s->pat->name.name);
                if (s->kind != Decl::Kind::TypeSig) continue;
                // The class variable enters with the kind found for the class, so each signature
                // is checked against that kind and not one of its own.
                KTRY_(inferTypeVarKinds(s->sigType, file(), env, true, {{c->paramName, c->kind}}));
                // Every signature gets a fresh class variable, and passing it as the first one
                // makes it Gen 0 of that signature's scheme. methodTypes relies on this number.
                Ty cv = tVar(freshTyVar(c->paramName, true));
                KTRY(Scheme sc, signatureScheme(s->sigType, {{c->paramName, cv}}, {}, [s] { return signatureText(*s); }));
                bool mentionsClassVar = false;
                // The type is walked only to set the flag, and the mapped result is dropped. In a
                // class over a, f :: Int -> Int has no Gen 0 and is rejected, since no use of f
                // could tell which instance is meant.
                mapLeaves(sc.type, [&](const Ty& x) -> Ty {
                    if (x->tag == TypeNode::Tag::Gen && x->gen == 0) mentionsClassVar = true;
                    return nullptr;
                });
                if (!mentionsClassVar && !s->names.empty())
                    return Fail(renderDiagnostic(file(), s->pos,
                                                 "The class method `" + s->names[0].name +
                                                     "'\nmentions none of the type variables of the class `" +
                                                     d.name.name + " " + c->paramName + "'\nWhen checking the class method: " +
                                                     s->names[0].name + " :: " + showSyntaxQualType(s->sigType) +
                                                     "\nIn the class declaration for `" + d.name.name + "'"));
                // Names declared together, as in f, g :: a -> a, share one scheme. It holds only
                // the written context; the class's own predicate is added in methodTypes.
                for (const auto& n : s->names) c->methods.emplace_back(n.name, sc);
            }
        }
        KTRY_(addClassesInOrder(own, pos));
        for (const auto& c : own) out->classes[c->name.name] = c;
        return Ok();
    }

    // Data constructors and field selectors.
    Error<Unit> constructorTypes() {
        for (const auto& dp : m.tree.decls) {
            const Decl& d = *dp;
            if (d.kind != Decl::Kind::Data && d.kind != Decl::Kind::Newtype) continue;
            TyCon tc = tyCons.at(origName(d.name));
            std::map<std::string, Ty> vars;
            std::vector<std::string> names;
            std::vector<Ty> params;
            for (std::size_t i = 0; i < d.tyvars.size(); ++i) {
                // Type parameters are numbered by position and named in the same order, so
                // names[i] belongs to Gen i. For data T a b = MkT b, the constructor's type is Gen
                // 1 -> T (Gen 0) (Gen 1).
                vars[d.tyvars[i].name] = tGen(static_cast<int>(i));
                names.push_back(d.tyvars[i].name);
                params.push_back(tGen(static_cast<int>(i)));
            }
            Ty result = tAps(tCon(tc), params);
            KTRY(std::vector<Pred> datatypeContext, convertContext(d.context, vars, false, false));
            // Spans all constructors of the type, so a field they share gets one selector. In A {x
            // :: Int} | B {x :: Int, y :: Bool}, x is entered with A; for B it is only an
            // argument, and y gets a new selector.
            std::map<std::string, Ty> fieldTypes;
            for (const auto& c : d.cons) {
                std::vector<Ty> args;
                std::vector<std::pair<std::string, Ty>> fields;
                if (c.kind == ConDecl::Kind::Record) {
                    for (const auto& f : c.fields) {
                        KTRY(Ty t, convertType(*f.type, file(), env, vars, false));
                        for (const auto& n : f.names) {
                            // Comes before the test for a known field, because the constructor
                            // takes the argument whether or not the selector already exists.
                            args.push_back(t);
                            if (auto it = fieldTypes.find(n.name); it != fieldTypes.end()) {
                                if (!equalType(it->second, t))
                                    return Fail(renderDiagnostic(file(), n.pos,
                                                                 "Constructors of `" + d.name.name +
                                                                     "' give different types for field `" + n.name + "'"));
                                continue;
                            }
                            fieldTypes[n.name] = t;
                            fields.emplace_back(n.name, t);
                        }
                    }
                } else {
                    for (const auto& a : c.args) {
                        KTRY(Ty t, convertType(*a, file(), env, vars, false));
                        args.push_back(t);
                    }
                }
                // A constructor, and a selector of its fields, carries the part of the datatype
                // context on the variables its fields mention: using it gives rise to that.
                std::vector<Pred> ctx = constructorContext(datatypeContext, args);
                // A shared field's selector is entered with the first constructor that has it and
                // so carries that constructor's context.
                for (const auto& [n, t] : fields)
                    addValue(n, EntityKind::Field, Scheme{names, ctx, tFun(result, t)}, origName(d.name));
                addValue(c.name.name, EntityKind::Constructor, Scheme{names, ctx, tFuns(args, result)}, origName(d.name));
            }
        }
        return Ok();
    }

    // The quantifier numbers that occur in a type. The walk serves only to collect them, and its
    // result is not used.
    static std::set<int> gensOf(const Ty& t) {
        std::set<int> r;
        mapLeaves(t, [&](const Ty& x) -> Ty {
            if (x->tag == TypeNode::Tag::Gen) r.insert(x->gen);
            return nullptr;
        });
        return r;
    }

    // The predicates of a datatype context that constrain a variable of the constructor's fields.
    static std::vector<Pred> constructorContext(const std::vector<Pred>& context, const std::vector<Ty>& args) {
        // For data (Eq a, Show b) => T a b = L a | R b, L keeps Eq a and R keeps Show b. A
        // constructor without arguments keeps nothing.
        std::set<int> used;
        for (const Ty& a : args) used.merge(gensOf(a));
        std::vector<Pred> r;
        for (const Pred& p : context) {
            std::set<int> gs = gensOf(p.type);
            if (std::any_of(gs.begin(), gs.end(), [&](int g) { return used.count(g) > 0; })) r.push_back(p);
        }
        return r;
    }

    // Turns class-relative method types into the types users see: area :: a -> Int in class Shape
    // a becomes Shape a => a -> Int. The scheme is copied first, so the one stored in the class
    // stays without the class predicate.
    void methodTypes() {
        for (const auto& [n, c] : out->classes)
            for (const auto& [mn, s] : c->methods) {
                Scheme full = s;
                full.context.insert(full.context.begin(), makePred(c->name, tGen(0)));
                addValue(mn, EntityKind::Method, full, c->name);
            }
    }

    // Runs after the class environment is complete, whether cached or built, and adds the
    // instances written here to this module's own copy of it.
    Error<Unit> instanceDeclarations() {
        for (const auto& dp : m.tree.decls) {
            const Decl& d = *dp;
            if (d.kind != Decl::Kind::Instance) continue;
            OrigName cls = origName(d.name);
            ClassInfoP c = findClass(cls);
            if (!c) return Fail(renderDiagnostic(file(), d.pos, "Not in scope: type class `" + d.name.name + "'"));
            QualType q{d.context, d.type};
            auto kv = inferTypeVarKinds(q, file(), env, false);
            if (!kv) return Fail(kv.message());
            std::map<std::string, Ty> vars;
            // The head is converted before the context, so that the context refers to the
            // variables the head introduced.
            KTRY(Ty head, convertType(*d.type, file(), env, vars, true, true));
            if (head->tag == TypeNode::Tag::Syn)
                return Fail(renderDiagnostic(file(), d.pos, "Illegal instance declaration for `" +
                                                                 showPred(makePred(cls, head)) +
                                                                 "'\n(A type synonym may not be an instance head)"));
            KTRY(std::vector<Pred> ctx, convertContext(d.context, vars, false, true));
            // Head and context are quantified together, which gives a variable the same number in
            // both; the instance is then put together from the parts of that scheme.
            Scheme s = quantifyAll(ctx, head);
            Instance inst{s.names, s.context, makePred(cls, s.type), m.name, file(), d.pos};
            KTRY_(classEnv.addInstance(inst));
            out->instances.push_back(inst);
            instanceDecls.emplace_back(&d, inst);
        }
        return Ok();
    }

    // The derived instances of the module, found together: a type may derive over types declared
    // later, and mutually recursive types over each other.
    Error<Unit> derivedInstances() {
        // Keeps a request with the class name and declaration it came from, for use in messages.
        // The position in the list also links a request to its derived context and to a reported
        // failure.
        struct Derived {
            DeriveRequest request;
            const QName* cls;
            const Decl* decl;
        };
        std::vector<Derived> all;
        for (const auto& dp : m.tree.decls) {
            const Decl& d = *dp;
            if ((d.kind != Decl::Kind::Data && d.kind != Decl::Kind::Newtype) || d.deriving.empty()) continue;
            TyCon tc = tyCons.at(origName(d.name));
            std::vector<std::string> params;
            std::map<std::string, Ty> vars;
            for (std::size_t i = 0; i < d.tyvars.size(); ++i) {
                params.push_back(d.tyvars[i].name);
                vars[d.tyvars[i].name] = tGen(static_cast<int>(i));
            }
            std::vector<Ty> fields;
            bool enumeration = true;
            for (const auto& c : d.cons) {
                if (!c.args.empty() || !c.fields.empty()) enumeration = false;
                // The value is taken without a test because constructorTypes has already converted
                // these same field types successfully; that step has to run before this one.
                for (const auto& a : c.args) fields.push_back(convertType(*a, file(), env, vars, false).value());
                for (const auto& f : c.fields)
                    for (std::size_t k = 0; k < f.names.size(); ++k)
                        fields.push_back(convertType(*f.type, file(), env, vars, false).value());
            }
            for (const auto& cn : d.deriving) {
                OrigName cls = origName(cn);
                KTRY_(checkDerivable(d, cn, enumeration));
                // checkDerivable lets Enum through only when no constructor has fields, so there
                // is nothing to ask of field types.
                std::vector<Ty> wanted = cls.name == "Enum" ? std::vector<Ty>{} : fields;
                all.push_back(Derived{DeriveRequest{cls, tc, params, wanted}, &cn, &d});
            }
        }
        if (all.empty()) return Ok();
        std::vector<DeriveRequest> requests;
        for (const Derived& x : all) requests.push_back(x.request);
        // The contexts of all requests are solved in one call, because the instance for one type
        // may need that of another still being derived. The answer is either one context per
        // request, in order, or the request that failed.
        auto r = deriveContexts(classEnv, requests);
        if (auto* f = std::get_if<DeriveFailure>(&r)) {
            const Derived& x = all.at(f->request);
            std::string missing = showPred(f->missing, Qualify::Unqualified, x.request.params);
            return Fail(renderDiagnostic(file(), x.cls->pos,
                                         "No instance for (" + missing +
                                             ")\n  arising from the `deriving' clause of a data type declaration\n"
                                             "Possible fix: add an instance declaration for (" +
                                             missing + ")\nWhen deriving the instance for (" + x.cls->name + " " +
                                             x.decl->name.name + ")"));
        }
        std::vector<Instance> insts;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const DeriveRequest& q = all[i].request;
            std::vector<Ty> ps;
            // The head applies the type to its parameters in order: for a type Pair a b deriving
            // Eq it is Eq (Pair (Gen 0) (Gen 1)), numbered as the field types above.
            for (std::size_t k = 0; k < q.params.size(); ++k) ps.push_back(tGen(static_cast<int>(k)));
            insts.push_back(Instance{q.params, std::get<0>(r)[i], makePred(q.cls, tAps(tCon(q.tycon), ps)), m.name,
                                     file(), all[i].cls->pos});
        }
        KTRY_(classEnv.addInstances(insts));
        // Derived instances join the result but not instanceDecls, as they have no written bodies
        // for the inference step to check.
        out->instances.insert(out->instances.end(), insts.begin(), insts.end());
        return Ok();
    }

    // Whether the class of a deriving clause can be derived for the declaration.
    Error<Unit> checkDerivable(const Decl& d, const QName& cn, bool enumeration) {
        OrigName cls = origName(cn);
        std::string head = cn.name + " " + d.name.name;
        static const std::set<std::string> derivable{"Eq", "Ord", "Enum", "Bounded", "Show", "Read"};
        // The class is judged by its original module as well as its name, so a class called Show
        // from elsewhere is refused. It must also be one the lookup can find.
        if (cls.module != "Prelude" || !derivable.count(cls.name) || !findClass(cls))
            return Fail(renderDiagnostic(file(), cn.pos,
                                         "Can't make a derived instance of `" + head + "':\n`" + cn.name +
                                             "' is not a derivable class"));
        // The flag stays true for a type without constructors, hence the separate test that there
        // is at least one.
        if (cls.name == "Enum" && (!enumeration || d.cons.empty()))
            return Fail(renderDiagnostic(file(), cn.pos,
                                         "Can't make a derived instance of `" + head + "':\n`" + d.name.name +
                                             "' must be an enumeration type\n(an enumeration consists of one "
                                             "or more nullary, non-GADT constructors)"));
        // A single constructor may have fields here: P Int Int passes, while N | J Int fails,
        // having two constructors and a field.
        if (cls.name == "Bounded" && !(enumeration || d.cons.size() == 1))
            return Fail(renderDiagnostic(file(), cn.pos,
                                         "Can't make a derived instance of `" + head + "':\n`" + d.name.name +
                                             "' must be an enumeration type or have precisely one constructor"));
        return Ok();
    }

    // Superclass instances must exist for every instance of this module.
    Error<Unit> checkInstanceSuperclasses() {
        // Runs once written and derived instances are both in classEnv, so a written Ord instance
        // can rest on a derived Eq for the same type, in whatever order they appear.
        for (const auto& inst : out->instances) {
            for (const auto& s : classEnv.allSupers(predClass(inst.head))) {
                Pred want = makePred(s, inst.head.type);
                // The instance's own context may be used in the proof. Ord a => Ord (Box a) needs
                // Eq (Box a); with an instance Eq a => Eq (Box a), the missing Eq a follows from
                // Ord a.
                if (!classEnv.entail(inst.context, want))
                    return Fail(renderDiagnostic(inst.file, inst.pos,
                                                 "No instance for (" + showPred(want, Qualify::Unqualified, inst.names) +
                                                     ")\n  arising from the superclasses of an instance declaration"));
            }
        }
        return Ok();
    }

    // Top-level type signatures (the primitives of the base library have no binding).
    Error<Unit> signatures() {
        std::set<std::string> bound;
        for (const auto& dp : m.tree.decls) {
            if (dp->kind == Decl::Kind::FunBind && !dp->matches.empty()) bound.insert(dp->matches[0].name.name);
        }
        for (const auto& dp : m.tree.decls) {
            const Decl& d = *dp;
            if (d.kind != Decl::Kind::TypeSig) continue;
            KTRY(Scheme s, signatureScheme(d.sigType, {}, {}, [&d] { return signatureText(d); }));
            for (const auto& n : d.names)
                if (!out->findValue(n.name)) addValue(n.name, EntityKind::Value, s);
        }
        return Ok();
    }

    Error<Unit> run() {
        out->name = m.name;
        visible = visibleModules(m, lookup);
        setUpLookup();
        KTRY_(typeDeclarations());
        // Without classes of its own the module's class environment is that of its imports.
        const bool declaresClasses = std::any_of(m.tree.decls.begin(), m.tree.decls.end(),
                                                 [](const auto& d) { return d->kind == Decl::Kind::Class; });
        std::optional<ClassEnv> imported;
        // A module with classes stays out of the cache, because its own classes go into the
        // environment before the imported instances do, and the result no longer depends on the
        // visible modules alone.
        const bool cached = importedClasses && !declaresClasses;
        if (cached) imported = importedClasses->find(visible);
        if (imported) {
            classEnv = std::move(*imported);
        } else {
            KTRY_(importClasses());
            KTRY_(classDeclarations());
            KTRY_(importInstances());
            // Must come before instanceDeclarations: from there on classEnv also holds this
            // module's instances, which would otherwise show up in other modules that share the
            // entry.
            if (cached) importedClasses->remember(visible, classEnv);
        }
        KTRY_(constructorTypes());
        methodTypes();
        KTRY_(instanceDeclarations());
        KTRY_(derivedInstances());
        KTRY_(checkInstanceSuperclasses());
        KTRY_(signatures());
        return valueBindings();
    }

    Error<Unit> valueBindings() {
        // Bundles what the inference step needs as pointers and closures into this checker, so it
        // is valid only while the checker lives. Inferred types are written to the same result
        // module the earlier steps filled.
        infer::CheckerEnv ce;
        ce.module = &m;
        ce.out = out.get();
        ce.classes = &classEnv;
        ce.types = &env;
        ce.findClass = [this](const OrigName& o) { return findClass(o); };
        ce.findValue = [this](const OrigName& o) -> const ValueType* {
            // For the module's own name this reads the result under construction, so constructors,
            // methods and signatures entered earlier are found the same way as imported values.
            auto t = moduleOf(o.module);
            return t ? t->findValue(o.name) : nullptr;
        };
        ce.signatureScheme = [this](const QualType& q, const std::function<std::string()>& where) {
            return signatureScheme(q, {}, {}, where);
        };
        ce.instanceDecls = instanceDecls;
        return infer::inferValueBindings(ce);
    }
};

}  // namespace

Error<std::shared_ptr<const TypedModule>> checkModuleCached(const RenamedModule& module, const ModuleLookup& lookup,
                                                            ImportedClassCache* cache) {
    ModuleChecker c{module, lookup, cache};
    KTRY_(c.run());
    // The result shares ownership of the module and outlives the checker, but is handed out as
    // const. After a failure the partly filled module is dropped with the checker.
    return std::shared_ptr<const TypedModule>(c.out);
}

Error<std::shared_ptr<const TypedModule>> checkModule(const RenamedModule& module, const ModuleLookup& lookup) {
    // Without a cache the class environment is built anew on every call.
    return checkModuleCached(module, lookup, nullptr);
}

}  // namespace kovra::haskell
