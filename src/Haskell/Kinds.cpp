/*
 * Infers the kinds of data, newtype, synonym and class declarations by unification, and turns type
 * syntax into the checker's types and type constructors. Declarations are split into dependency
 * groups; each group gets its own solver, whose unsolved kind variables become * before the next
 * group reads the result. Type variables of a single signature are handled the same way by a
 * separate entry point. Building type constructors takes the inferred kinds as input, so kind
 * inference comes first; it makes data types before synonyms, because a synonym's right side is
 * converted at once and may name them. Errors come back as rendered diagnostics, and the first one
 * ends the work.
 */
#include "Haskell/Kinds.hpp"

#include <set>

#include "Lib/Graph.hpp"

namespace kovra::haskell {

namespace {

// Accepts an opening parenthesis, one or more commas and a closing one. The search from index 1
// must stop at the last character, so "(,)" passes while "()" is too short and "(a)" stops early.
bool isTupleName(const std::string& n) {
    return n.size() >= 3 && n.front() == '(' && n.back() == ')' && n.find_first_not_of(',', 1) == n.size() - 1;
}

// Kind variables with their bindings; kinds are small (as deep as declarations have parameters),
// so recursion over them is bounded.
struct KindSolver {
    // A kind variable is an index into this vector, so a kind that still holds variables has
    // meaning only together with the solver that made it.
    std::vector<Kind> binds;  // binds[i]: the binding of kind variable i, or null

    Kind fresh() {
        binds.push_back(nullptr);
        return kVar(static_cast<int>(binds.size()) - 1);
    }
    // Follows bindings until an unbound variable, * or an arrow is reached. Just the top of the
    // kind is resolved; the parts of an arrow may still be bound variables.
    Kind prune(Kind k) const {
        while (k->tag == KindNode::Tag::Var && binds[k->var]) k = binds[k->var];
        return k;
    }
    // Resolves the kind at every depth. With `defaultStar` an unbound variable becomes *, which
    // gives a final kind without variables; without it the variable stays visible, as the error
    // messages need.
    Kind zonk(const Kind& k, bool defaultStar) const {
        Kind p = prune(k);
        if (p->tag == KindNode::Tag::Var) return defaultStar ? kStar() : p;
        if (p->tag == KindNode::Tag::Star) return p;
        return kFun(zonk(p->from, defaultStar), zonk(p->to, defaultStar));
    }
    // Tells whether variable `v` appears in `k` once bindings are followed. Binding `v` to such a
    // kind would make a cycle on which zonk would never end.
    bool occurs(int v, const Kind& k) const {
        Kind p = prune(k);
        if (p->tag == KindNode::Tag::Var) return p->var == v;
        if (p->tag == KindNode::Tag::Fun) return occurs(v, p->from) || occurs(v, p->to);
        return false;
    }
    // Makes two kinds equal by binding variables, or returns false. Unifying k0 -> * with (* -> *)
    // -> * binds k0 to * -> *. Bindings made before a failure are not undone, so a solver is not
    // meant to be used further after one.
    bool unify(const Kind& a, const Kind& b) {
        Kind x = prune(a), y = prune(b);
        // The same variable on both sides has to be caught first: the occurs check below would
        // otherwise reject it.
        if (x->tag == KindNode::Tag::Var && y->tag == KindNode::Tag::Var && x->var == y->var) return true;
        if (x->tag == KindNode::Tag::Var) {
            if (occurs(x->var, y)) return false;
            binds[x->var] = y;
            return true;
        }
        // Here `x` is not a variable, so the swapped call ends in the branch above and does not
        // swap again.
        if (y->tag == KindNode::Tag::Var) return unify(y, x);
        if (x->tag != y->tag) return false;
        if (x->tag == KindNode::Tag::Star) return true;
        return unify(x->from, y->from) && unify(x->to, y->to);
    }
};

// Computes the kind of type syntax, with unknowns held in the shared solver. It keeps references,
// so the solver, the lookup and both maps must outlive it.
struct KindChecker {
    KindSolver& solver;
    const std::string& file;
    const TypeLookup& env;
    const std::map<OrigName, Kind>& group;  // kinds of the declarations being inferred
    // Kinds of the type variables in scope. Variables met for the first time are written here,
    // where the caller can read them back.
    std::map<std::string, Kind>& vars;
    // Whether an unknown type variable gets a fresh kind; if not, it is a scope error.
    bool addVars;

    // Looks at the built-in names first, then the declarations being inferred, then the
    // environment, so a declaration in `group` wins over one of the same name in `env`. Class
    // names go through here too: the kind of a class is the kind of its parameter.
    Error<Kind> conKind(const QName& n) {
        OrigName o = origName(n);
        if (auto b = builtinKind(o)) return *b;
        if (auto it = group.find(o); it != group.end()) return it->second;
        if (env.kindOf)
            if (auto k = env.kindOf(o)) return *k;
        return Fail(renderDiagnostic(file, n.pos, "Not in scope: type constructor or class `" + n.name + "'"));
    }

    Error<Unit> expect(const Type& t, const Kind& want) {
        KTRY(Kind k, kindOf(t));
        return mustBe(t, k, want);
    }
    // The type `t` serves the message alone. Both kinds are resolved without defaulting, so parts
    // not yet known are shown as variables instead of as *.
    Error<Unit> mustBe(const Type& t, const Kind& got, const Kind& want) {
        if (solver.unify(got, want)) return Ok();
        return Fail(renderDiagnostic(file, t.pos,
                                     "Kind mis-match\nExpected kind `" + showKind(solver.zonk(want, false)) +
                                         "', but `" + showSyntaxType(t) + "' has kind `" +
                                         showKind(solver.zonk(got, false)) + "'"));
    }

    // Recursion follows the type's nesting only; argument lists are iterated.
    Error<Kind> kindOf(const Type& t) {
        switch (t.kind) {
        case Type::Kind::Var: {
            auto it = vars.find(t.name.name);
            if (it != vars.end()) return it->second;
            if (!addVars)
                return Fail(renderDiagnostic(file, t.pos, "Not in scope: type variable `" + t.name.name + "'"));
            Kind k = solver.fresh();
            // Recorded so that later uses of the name share this kind and add their constraints to
            // it.
            vars[t.name.name] = k;
            return k;
        }
        case Type::Kind::Con: return conKind(t.name);
        case Type::Kind::App: {
            KTRY(Kind k, kindOf(*t.fun));
            for (const auto& a : t.parts) {
                KTRY(Kind ka, kindOf(*a));
                // Each argument peels one arrow off: the function's kind must equal ka -> r, and r
                // is the kind of the rest. For a constructor of kind * -> * -> * given two
                // arguments of kind *, k becomes * -> * and then *.
                Kind r = solver.fresh();
                // The function's kind is taken before unification, so that a failure can be
                // explained by its shape: * takes no argument, and a variable can fail by the
                // occurs check alone.
                Kind kp = solver.prune(k);
                if (!solver.unify(k, kFun(ka, r))) {
                    if (kp->tag == KindNode::Tag::Star)
                        return Fail(renderDiagnostic(file, t.pos,
                                                     "Kind mis-match\n`" + showSyntaxType(*t.fun) +
                                                         "' is applied to too many type arguments"));
                    if (kp->tag == KindNode::Tag::Var)
                        return Fail(renderDiagnostic(file, t.pos,
                                                     "Kind occurs check: cannot construct the infinite kind: " +
                                                         showKind(kp) + " = " +
                                                         showKind(solver.zonk(kFun(ka, r), false))));
                    // An arrow remains. Its result side always unifies with the fresh `r`, so the
                    // mismatch lies in the argument, and the message points there.
                    return Fail(renderDiagnostic(
                        file, a->pos,
                        "Kind mis-match\nExpected kind `" + showKind(solver.zonk(kp->from, false)) + "', but `" +
                            showSyntaxType(*a) + "' has kind `" + showKind(solver.zonk(ka, false)) + "'"));
                }
                k = r;
            }
            return k;
        }
        case Type::Kind::Fun:
        case Type::Kind::List:
        case Type::Kind::Tuple:
            for (const auto& p : t.parts) KTRY_(expect(*p, kStar()));
            return kStar();
        case Type::Kind::Bang: {
            KTRY_(expect(*t.parts[0], kStar()));
            return kStar();
        }
        }
        return kStar();
    }

    // Checks each argument of a constraint against the kind of its class. This also teaches the
    // solver: a class over * -> * forces that kind on a variable it constrains.
    Error<Unit> context(const Context& ctx) {
        for (const auto& a : ctx) {
            KTRY(Kind kc, conKind(a.cls));
            for (const auto& t : a.args) KTRY_(expect(*t, kc));
        }
        return Ok();
    }
};

// The type and class names a declaration mentions (to order declarations by dependency).
void mentionedNames(const Type& t, std::set<OrigName>& out) {
    if (t.kind == Type::Kind::Con) out.insert(origName(t.name));
    if (t.fun) mentionedNames(*t.fun, out);
    for (const auto& p : t.parts) mentionedNames(*p, out);
}
void mentionedNames(const Context& ctx, std::set<OrigName>& out) {
    for (const auto& a : ctx) {
        out.insert(origName(a.cls));
        for (const auto& t : a.args) mentionedNames(*t, out);
    }
}
// Gathers names from the context, the right side, constructor arguments and fields, and method
// signatures. These are the places inferDeclKinds looks up, so a name missed here could be checked
// before its kind is known.
std::set<OrigName> declMentions(const Decl& d) {
    std::set<OrigName> out;
    mentionedNames(d.context, out);
    if (d.type) mentionedNames(*d.type, out);
    for (const auto& c : d.cons) {
        for (const auto& a : c.args) mentionedNames(*a, out);
        for (const auto& f : c.fields) mentionedNames(*f.type, out);
    }
    // Other declarations in a class body are passed over, as they are in inferDeclKinds.
    for (const auto& s : d.decls)
        if (s->kind == Decl::Kind::TypeSig) {
            mentionedNames(s->sigType.context, out);
            mentionedNames(*s->sigType.type, out);
        }
    return out;
}

bool isTypeDecl(const Decl& d) {
    return d.kind == Decl::Kind::Data || d.kind == Decl::Kind::Newtype || d.kind == Decl::Kind::TypeSyn ||
           d.kind == Decl::Kind::Class;
}

// Components of the given declarations in dependency order (a declaration after those it uses).
std::vector<std::vector<const Decl*>> dependencyGroups(const std::vector<const Decl*>& ds) {
    std::map<OrigName, int> index;
    // If two declarations share a name, the later one takes the index and receives the edges.
    for (std::size_t i = 0; i < ds.size(); ++i) index[origName(ds[i]->name)] = static_cast<int>(i);
    Digraph g(static_cast<int>(ds.size()));
    // Edges run from the user to the used declaration, so the order wanted has the target's
    // component first. Names declared elsewhere get no edge, and a declaration that mentions
    // itself gets an edge to itself, which does not enlarge its group.
    for (std::size_t i = 0; i < ds.size(); ++i)
        for (const auto& n : declMentions(*ds[i]))
            if (auto it = index.find(n); it != index.end()) g.addEdge(static_cast<int>(i), it->second);
    std::vector<std::vector<const Decl*>> groups;
    for (const auto& comp : stronglyConnectedComponents(g)) {
        std::vector<const Decl*> grp;
        for (Vertex v : comp) grp.push_back(ds[v]);
        groups.push_back(grp);
    }
    return groups;
}

}  // namespace

// Kinds of the names with special syntax, or nothing for other names. A tuple name has one comma
// fewer than components, so its length less one is the arity: "(,,)" has 4 characters and takes 3
// arguments.
std::optional<Kind> builtinKind(const OrigName& n) {
    if (n.module != "Prelude") return std::nullopt;
    if (n.name == "->") return kStarN(2);
    if (n.name == "[]") return kStarN(1);
    if (n.name == "()") return kStar();
    if (isTupleName(n.name)) return kStarN(static_cast<int>(n.name.size()) - 1);
    return std::nullopt;
}

// Knows the same names as builtinKind, and the two must stay in step: a name found by one alone
// would pass kind inference and fail conversion, or the reverse. Null means not built in.
TyCon builtinTyCon(const OrigName& n) {
    if (n.module != "Prelude") return nullptr;
    if (n.name == "->") return tcArrow();
    if (n.name == "[]") return tcList();
    if (n.name == "()") return tcUnit();
    if (isTupleName(n.name)) return tcTuple(static_cast<int>(n.name.size()) - 1);
    return nullptr;
}

// Prints a type as source text for messages, with parentheses just where the nesting needs them.
std::string showSyntaxType(const Type& t) {
    // For positions that take a single unit, such as an argument: applications, functions and
    // strict types are wrapped, while variables, constructors, lists and tuples stand as they are.
    auto atom = [](const Type& x) {
        std::string s = showSyntaxType(x);
        bool simple = x.kind == Type::Kind::Var || x.kind == Type::Kind::Con || x.kind == Type::Kind::List ||
                      x.kind == Type::Kind::Tuple;
        return simple ? s : "(" + s + ")";
    };
    switch (t.kind) {
    case Type::Kind::Var: return t.name.name;
    case Type::Kind::Con: return t.name.name == "->" ? "(->)" : t.name.name;
    case Type::Kind::App: {
        std::string s = atom(*t.fun);
        for (const auto& a : t.parts) {
            s += ' ';
            s += atom(*a);
        }
        return s;
    }
    case Type::Kind::Fun: {
        std::string s;
        for (std::size_t i = 0; i < t.parts.size(); ++i) {
            if (i) s += " -> ";
            const Type& p = *t.parts[i];
            // The arrow groups to the right, so a function needs parentheses in every position but
            // the last: (a -> b) -> c keeps them, a -> b -> c has none.
            s += p.kind == Type::Kind::Fun && i + 1 < t.parts.size() ? "(" + showSyntaxType(p) + ")"
                                                                      : showSyntaxType(p);
        }
        return s;
    }
    case Type::Kind::List: return "[" + showSyntaxType(*t.parts[0]) + "]";
    case Type::Kind::Tuple: {
        std::string s = "(";
        for (std::size_t i = 0; i < t.parts.size(); ++i) s += (i ? ", " : "") + showSyntaxType(*t.parts[i]);
        return s + ")";
    }
    case Type::Kind::Bang: return "!" + atom(*t.parts[0]);
    }
    return "";
}

std::string showSyntaxQualType(const QualType& q) {
    std::string ctx;
    for (const auto& a : q.context) {
        std::string c = a.cls.name;
        for (const auto& t : a.args) {
            std::string s = showSyntaxType(*t);
            bool simple = t->kind == Type::Kind::Var || t->kind == Type::Kind::Con || t->kind == Type::Kind::List ||
                          t->kind == Type::Kind::Tuple;
            c += ' ';
            c += simple ? s : "(" + s + ")";
        }
        ctx += (ctx.empty() ? "" : ", ") + c;
    }
    std::string body = showSyntaxType(*q.type);
    if (q.context.empty()) return body;
    // One constraint stands bare, as in Eq a => a; several are put in parentheses with commas
    // between them.
    return (q.context.size() == 1 ? ctx : "(" + ctx + ")") + " => " + body;
}

// Works group by group, so that mutually recursive declarations are solved together and later
// groups see finished kinds. For data T f a = T (f a), f starts as k0 and a as k1; the field gives
// k0 = k1 -> *, nothing fixes k1, and T ends as (* -> *) -> * -> *.
Error<std::map<OrigName, Kind>> inferDeclKinds(const std::vector<DeclP>& decls, const std::string& module,
                                               const std::string& file, const TypeLookup& env) {
    (void)module;
    std::vector<const Decl*> ds;
    for (const auto& d : decls)
        if (isTypeDecl(*d)) ds.push_back(d.get());
    std::map<OrigName, Kind> result;
    for (const auto& grp : dependencyGroups(ds)) {
        // Variable numbers start again at 0 in each group. That works because the kinds in
        // `result` were zonked with defaulting and hold no variables of an earlier solver.
        KindSolver solver;
        std::map<OrigName, Kind> known = result;
        std::vector<std::map<std::string, Kind>> params(grp.size());
        // Filled for data types, newtypes and synonyms; the entry of a class stays null and is not
        // read.
        std::vector<Kind> resultKinds(grp.size());
        // Each declaration's kind from fresh parameter kinds.
        for (std::size_t i = 0; i < grp.size(); ++i) {
            const Decl& d = *grp[i];
            std::vector<Kind> pk;
            for (const auto& v : d.tyvars) {
                if (params[i].count(v.name))
                    return Fail(renderDiagnostic(file, v.pos, "Conflicting definitions for `" + v.name + "'"));
                pk.push_back(solver.fresh());
                params[i][v.name] = pk.back();
            }
            Kind k;
            if (d.kind == Decl::Kind::Class) {
                // A class is given the kind of its first parameter, not an arrow, which is what
                // constraints are checked against. A class without parameters gets *.
                k = pk.empty() ? kStar() : pk[0];
            } else {
                // The right side of a synonym may have any kind, as in type M = Maybe, so its
                // result starts unknown; data types and newtypes always build a type of kind *.
                resultKinds[i] = d.kind == Decl::Kind::TypeSyn ? solver.fresh() : kStar();
                k = resultKinds[i];
                // Built from the last parameter backwards, because arrows nest to the right: k0 ->
                // (k1 -> *).
                for (std::size_t j = pk.size(); j-- > 0;) k = kFun(pk[j], k);
            }
            known[origName(d.name)] = k;
        }
        for (std::size_t i = 0; i < grp.size(); ++i) {
            const Decl& d = *grp[i];
            std::map<std::string, Kind> vars = params[i];
            // Variables are not added here: one that is used on the right must be a parameter of
            // the declaration.
            KindChecker kc{solver, file, env, known, vars, false};
            switch (d.kind) {
            case Decl::Kind::Data:
            case Decl::Kind::Newtype:
                KTRY_(kc.context(d.context));
                for (const auto& c : d.cons) {
                    for (const auto& a : c.args) KTRY_(kc.expect(*a, kStar()));
                    for (const auto& f : c.fields) KTRY_(kc.expect(*f.type, kStar()));
                }
                break;
            case Decl::Kind::TypeSyn: KTRY_(kc.expect(*d.type, resultKinds[i])); break;
            case Decl::Kind::Class:
                KTRY_(kc.context(d.context));
                for (const auto& s : d.decls) {
                    if (s->kind != Decl::Kind::TypeSig) continue;
                    // Each signature starts from its own copy of the class parameters. Its other
                    // variables stay local to it, while what it says about a class variable
                    // reaches the whole group through the solver.
                    std::map<std::string, Kind> mvars = params[i];
                    KindChecker mc{solver, file, env, known, mvars, true};
                    KTRY_(mc.context(s->sigType.context));
                    KTRY_(mc.expect(*s->sigType.type, kStar()));
                }
                break;
            default: break;
            }
        }
        // Defaulting waits until the whole group is checked, since a later declaration in it may
        // still fix a variable of an earlier one.
        for (const Decl* d : grp) result[origName(d->name)] = solver.zonk(known[origName(d->name)], true);
    }
    return result;
}

// Kinds of the type variables in `t`, including those passed in by `bound`, with unsolved ones set
// to *. The kinds in `bound` must hold no kind variables, because this solver is new and would not
// know their numbers.
Error<std::map<std::string, Kind>> inferTypeVarKinds(const QualType& t, const std::string& file,
                                                     const TypeLookup& env, bool star,
                                                     const std::map<std::string, Kind>& bound) {
    KindSolver solver;
    std::map<OrigName, Kind> none;
    std::map<std::string, Kind> vars = bound;
    KindChecker kc{solver, file, env, none, vars, true};
    KTRY_(kc.context(t.context));
    if (star) {
        KTRY_(kc.expect(*t.type, kStar()));
    } else {
        // Any kind is accepted for the type itself; the call is made for the constraints it puts
        // on the variables.
        KTRY_(kc.kindOf(*t.type));
    }
    std::map<std::string, Kind> r;
    for (const auto& [n, k] : vars) r[n] = solver.zonk(k, true);
    return r;
}

// Translates syntax to a type without checking kinds; the one count it checks is the arguments of
// synonyms. `vars` maps names to types and is shared by the recursion, so repeated names give the
// same variable. With `addVars` new names get fresh variables, rigid or not as asked, and are left
// in the map for the caller.
Error<Ty> convertType(const Type& t, const std::string& file, const TypeLookup& env,
                      std::map<std::string, Ty>& vars, bool addVars, bool rigid) {
    auto con = [&](const QName& n) -> Error<TyCon> {
        OrigName o = origName(n);
        if (TyCon b = builtinTyCon(o)) return b;
        if (env.tyCon)
            if (TyCon c = env.tyCon(o)) return c;
        return Fail(renderDiagnostic(file, n.pos, "Not in scope: type constructor or class `" + n.name + "'"));
    };
    auto synError = [&](const TyCon& c, std::size_t given, Pos pos) {
        return Fail(renderDiagnostic(file, pos,
                                     "Type synonym `" + c->name + "' should have " + std::to_string(c->arity) +
                                         " argument" + (c->arity == 1 ? "" : "s") + ", but has been given " +
                                         std::to_string(given)));
    };
    switch (t.kind) {
    case Type::Kind::Var: {
        auto it = vars.find(t.name.name);
        if (it != vars.end()) return it->second;
        if (!addVars) return Fail(renderDiagnostic(file, t.pos, "Not in scope: type variable `" + t.name.name + "'"));
        Ty v = tVar(freshTyVar(t.name.name, rigid));
        vars[t.name.name] = v;
        return v;
    }
    case Type::Kind::Con: {
        KTRY(TyCon c, con(t.name));
        if (c->sort == TyConInfo::Sort::Synonym) {
            // A synonym standing alone has no arguments, so one with parameters is an error here.
            if (c->arity != 0) return synError(c, 0, t.pos);
            return tSyn(c, {});
        }
        return tCon(c);
    }
    case Type::Kind::App: {
        std::vector<Ty> args;
        for (const auto& a : t.parts) {
            KTRY(Ty x, convertType(*a, file, env, vars, addVars, rigid));
            args.push_back(x);
        }
        // A constructor at the head is handled here and not by recursion, because the case above
        // would reject a synonym with parameters before its arguments were seen.
        if (t.fun->kind == Type::Kind::Con) {
            KTRY(TyCon c, con(t.fun->name));
            if (c->sort == TyConInfo::Sort::Synonym) {
                std::size_t n = static_cast<std::size_t>(c->arity);
                if (args.size() < n) return synError(c, args.size(), t.pos);
                // The synonym takes as many arguments as it has parameters, and the rest are
                // applied to the result. With type P a = Either a, P Int Bool becomes the synonym
                // P with Int, applied to Bool.
                Ty s = tSyn(c, std::vector<Ty>(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(n)));
                return tAps(s, std::vector<Ty>(args.begin() + static_cast<std::ptrdiff_t>(n), args.end()));
            }
            return tAps(tCon(c), args);
        }
        KTRY(Ty f, convertType(*t.fun, file, env, vars, addVars, rigid));
        return tAps(f, args);
    }
    case Type::Kind::Fun: {
        std::vector<Ty> ps;
        for (const auto& p : t.parts) {
            KTRY(Ty x, convertType(*p, file, env, vars, addVars, rigid));
            ps.push_back(x);
        }
        // The last part is the result and those before it are parameters, so the list must not be
        // empty.
        Ty r = ps.back();
        ps.pop_back();
        return tFuns(ps, r);
    }
    case Type::Kind::List: {
        KTRY(Ty x, convertType(*t.parts[0], file, env, vars, addVars, rigid));
        return tList(x);
    }
    case Type::Kind::Tuple: {
        std::vector<Ty> ps;
        for (const auto& p : t.parts) {
            KTRY(Ty x, convertType(*p, file, env, vars, addVars, rigid));
            ps.push_back(x);
        }
        return tTuple(ps);
    }
    // Strictness marks leave no trace in the type.
    case Type::Kind::Bang: return convertType(*t.parts[0], file, env, vars, addVars, rigid);
    }
    return Fail("convertType: unknown type");
}

// Makes the type constructors for data types, newtypes and synonyms; classes are skipped. Data
// constructors get names, field names and arity here, not the types of their fields, so data types
// may refer to each other in any order.
Error<std::map<OrigName, TyCon>> buildTyCons(const std::vector<DeclP>& decls, const std::string& module,
                                             const std::string& file, const std::map<OrigName, Kind>& kinds,
                                             const TypeLookup& env) {
    std::map<OrigName, TyCon> result;
    std::vector<const Decl*> synonyms;
    for (const auto& dp : decls) {
        const Decl& d = *dp;
        if (d.kind == Decl::Kind::TypeSyn) {
            synonyms.push_back(&d);
            continue;
        }
        if (d.kind != Decl::Kind::Data && d.kind != Decl::Kind::Newtype) continue;
        auto c = std::make_shared<TyConInfo>();
        c->module = module;
        c->name = d.name.name;
        c->sort = d.kind == Decl::Kind::Newtype ? TyConInfo::Sort::Newtype : TyConInfo::Sort::Data;
        c->arity = static_cast<int>(d.tyvars.size());
        auto k = kinds.find(origName(d.name));
        // Without an inferred kind, every parameter is taken to be of kind *.
        c->kind = k != kinds.end() ? k->second : kStarN(c->arity);
        for (const auto& cd : d.cons) {
            DataConInfo dc;
            dc.name = cd.name.name;
            if (cd.kind == ConDecl::Kind::Record) {
                // One field entry can declare several names: {x, y :: Int} adds two fields and so
                // counts 2 towards the arity.
                for (const auto& f : cd.fields)
                    for (const auto& n : f.names) dc.fields.push_back(n.name);
            } else {
                // Positional arguments get empty field names, so that the length of `fields` is
                // the arity for both forms.
                dc.fields.assign(cd.args.size(), "");
            }
            dc.arity = static_cast<int>(dc.fields.size());
            c->dataCons.push_back(dc);
        }
        result[origName(d.name)] = c;
    }
    // Synonyms in dependency order; a synonym may not depend on itself.
    for (const auto& grp : dependencyGroups(synonyms)) {
        const Decl& d = *grp[0];
        // A group of one can still be a cycle, as in type T = [T], so its own mentions are checked
        // as well. Only synonyms are in the graph; recursion that passes through a data type is
        // therefore allowed.
        bool selfRef = grp.size() > 1 || declMentions(d).count(origName(d.name));
        if (selfRef) {
            std::string names;
            for (const Decl* x : grp) names += (names.empty() ? "`" : ", `") + x->name.name + "'";
            return Fail(renderDiagnostic(file, d.pos, "Cycle in type synonym declarations: " + names));
        }
        // Looks in the constructors built so far before the environment. `result` is captured by
        // reference and synonyms come in dependency order, so those this one uses are already
        // there.
        TypeLookup local{env.kindOf, [&](const OrigName& o) -> TyCon {
                             if (auto it = result.find(o); it != result.end()) return it->second;
                             return env.tyCon ? env.tyCon(o) : nullptr;
                         }};
        std::map<std::string, Ty> vars;
        // Parameters become numbered placeholders, counted from 0: type P a b = (b, a) is stored
        // as the pair of placeholder 1 and placeholder 0. Any other variable on the right side is
        // a scope error.
        for (std::size_t i = 0; i < d.tyvars.size(); ++i) vars[d.tyvars[i].name] = tGen(static_cast<int>(i));
        KTRY(Ty rhs, convertType(*d.type, file, local, vars, false));
        auto c = std::make_shared<TyConInfo>();
        c->module = module;
        c->name = d.name.name;
        c->sort = TyConInfo::Sort::Synonym;
        c->arity = static_cast<int>(d.tyvars.size());
        auto k = kinds.find(origName(d.name));
        c->kind = k != kinds.end() ? k->second : kStarN(c->arity);
        c->synRhs = rhs;
        result[origName(d.name)] = c;
    }
    return result;
}

}  // namespace kovra::haskell
