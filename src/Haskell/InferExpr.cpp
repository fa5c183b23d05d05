// Inference of expressions and patterns: literals, the scope of local binders, the values in
// scope and their instances, unification with the diagnostics of its failures.
#include <algorithm>
#include <set>

#include "Haskell/Inferencer.hpp"

namespace kovra::haskell::infer {
namespace {

// The schemes of the built-in syntax: [], (:), () and the tuple constructors.
Scheme builtinScheme(const std::string& name) {
    if (name == "[]") return Scheme{{"a"}, {}, tList(tGen(0))};
    if (name == ":") return Scheme{{"a"}, {}, tFuns({tGen(0), tList(tGen(0))}, tList(tGen(0)))};
    if (name == "()") return Scheme{{}, {}, tUnit()};
    // (,), (,,), ...
    int n = static_cast<int>(name.size()) - 1;
    // The name holds n - 1 commas and two parentheses, hence its length less one: `(,)` has 3
    // characters and 2 components, `(,,)` has 4 and 3. The scheme is then `g0 -> g1 -> (g0, g1)`
    // and so on.
    Scheme sc;
    std::vector<Ty> parts;
    for (int i = 0; i < n; ++i) {
        // An empty name still counts as a quantifier: instantiateAt takes the number of type
        // arguments from names as well as from the Gens.
        sc.names.push_back("");
        parts.push_back(tGen(i));
    }
    sc.type = tFuns(parts, tTuple(parts));
    return sc;
}

std::function<std::string()> inExp(const Exp& e) {
    // Captures the expression by reference and renders it only when called, so successful
    // unifications do not pay for the text. The syntax tree must outlive the returned function.
    return [&e] { return "In the expression: " + expText(e); };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Failures

void Inferencer::fail(Pos pos, std::string msg) {
    // Only the innermost context is added, such as the equation or pattern binding being inferred.
    // This function does not return; callers such as valueScheme rely on that and have no result
    // to give after it.
    if (!contexts.empty()) msg += "\n" + contexts.back()();
    throw CheckFailure{renderDiagnostic(m.file, pos, msg)};
}

// ---------------------------------------------------------------------------------------------
// Basic types and classes

Ty Inferencer::preludeType(const std::string& name, Pos pos) {
    TyCon c = ce.types->tyCon(OrigName{"Prelude", name});
    if (!c) fail(pos, "Not in scope: type constructor or class `" + name + "'");
    return tCon(c);
}

void Inferencer::want(const char* cls, const Ty& t, Pos pos, const Origin& origin) {
    // The classes of the Prelude found so far: literals ask for the same few again and again.
    if (std::find(preludeClasses.begin(), preludeClasses.end(), cls) == preludeClasses.end()) {
        // The lookup is needed once per class, but the constraint below is added on each call,
        // with its own position and origin.
        if (!ce.findClass(OrigName{"Prelude", cls})) fail(pos, "Not in scope: type class `" + std::string(cls) + "'");
        preludeClasses.push_back(cls);
    }
    wanted.push_back(Wanted{Pred{"Prelude", cls, t}, pos, origin});
}

// Builds the list of types tried for ambiguous constraints, in order: unit first under the
// extended rules, then the types of the module's default declarations, or Integer and Double if
// there are none.
void Inferencer::setUpDefaults() {
    auto add = [&](const std::string& n) {
        if (TyCon c = ce.types->tyCon(OrigName{"Prelude", n})) candidates.push_back(tCon(c));
    };
    if (m.flags.extendedDefaultRules) candidates.push_back(tUnit());
    bool declared = false;
    for (const DeclP& d : m.tree.decls) {
        if (d->kind != Decl::Kind::Default) continue;
        // Set even when the declaration lists no types, so `default ()` suppresses Integer and
        // Double and leaves no standard candidates.
        declared = true;
        for (const TypeP& t : d->types) {
            std::map<std::string, Ty> vars;
            auto r = convertType(*t, m.file, *ce.types, vars, false);
            if (!r) throw CheckFailure{r.message()};
            candidates.push_back(r.value());
        }
    }
    if (!declared) {
        add("Integer");
        add("Double");
    }
}

// ---------------------------------------------------------------------------------------------
// Scope

void Inferencer::bindLocal(const OrigName& n, const Scheme& sc) {
    // An entry is closed when its substituted scheme has no free type variables. Later unification
    // cannot give it any, so fixedVars may skip it for good. An entry that is open now may become
    // ground later; it is merely looked at again.
    bool closed = true;
    Scheme a = s.apply(sc);
    closed = typeVars(a.type).empty();
    for (const Pred& p : a.context) closed = closed && typeVars(p.type).empty();
    // The index of the entry pushed next. Each name has a stack of indices, the last being the
    // innermost binding, which is how shadowing works.
    scopeIndex[n].push_back(scope.size());
    scope.push_back(ScopeEntry{n, sc, closed});
}

void Inferencer::popTo(std::size_t k) {
    while (scope.size() > k) {
        // Entries leave in the reverse of the order they came, so the last index stored for this
        // name is the one being removed.
        auto it = scopeIndex.find(scope.back().name);
        it->second.pop_back();
        // An empty stack must not stay in the map: findLocal calls back() on what it finds without
        // testing for empty.
        if (it->second.empty()) scopeIndex.erase(it);
        scope.pop_back();
    }
}

const Scheme* Inferencer::findLocal(const OrigName& n) const {
    auto it = scopeIndex.find(n);
    // The pointer leads into the scope vector, so a later bindLocal or popTo may invalidate it.
    return it == scopeIndex.end() ? nullptr : &scope[it->second.back()].scheme;
}

// The type variables the enclosing scope fixes (they may not be generalised).
VarSet Inferencer::fixedVars() const {
    // Types are substituted at the time of the call, since entries keep the form they were bound
    // with. If x was bound at t1 and t1 has since become `[t2]`, the fixed variable is t2.
    VarSet r;
    for (const Restricted& x : restrictedTop)
        for (const TyVar& v : typeVars(s.apply(x.type))) r.insert(v.id);
    for (const ScopeEntry& e : scope) {
        if (e.closed) continue;
        for (const TyVar& v : typeVars(s.apply(e.scheme.type))) r.insert(v.id);
        for (const Pred& p : e.scheme.context)
            for (const TyVar& v : typeVars(s.apply(p.type))) r.insert(v.id);
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Values

// The scheme of a value in scope, by reference: valid until the scope next changes.
const Scheme& Inferencer::valueScheme(const QName& n) {
    OrigName o = origName(n);
    // Locals come first, so they shadow the module's own and imported values. During a top-level
    // group this also finds the group's monotypes before anything in ownSchemes.
    if (const Scheme* l = findLocal(o)) return *l;
    if (o.module == "Prelude" && isBuiltinValueSyntax(o.name)) {
        auto it = builtinSchemes.find(o.name);
        // Built on the first use and kept, so a reference to the scheme can be returned.
        if (it == builtinSchemes.end()) it = builtinSchemes.emplace(o.name, builtinScheme(o.name)).first;
        return it->second;
    }
    if (o.module == m.name) {
        // Signatures and schemes inferred so far take precedence; values already present in `out`
        // are the fallback. Inference by dependency groups matters here, as an implicitly typed
        // value is found only once its group is done.
        if (auto it = ownSchemes.find(o.name); it != ownSchemes.end()) return it->second;
        if (const ValueType* v = out.findValue(o.name)) return v->type;
    } else if (auto it = imported.find(o); it != imported.end()) {
        return *it->second;
    } else if (const ValueType* v = ce.findValue(o)) {
        // Caches the address of the scheme, sparing the next use of the same name the lookup in
        // the environment. Names not found are not cached, as they end in the failure below.
        imported.emplace(o, &v->type);
        return v->type;
    }
    fail(n.pos, "Not in scope: `" + n.name + "'");
}

Ty Inferencer::instantiateAt(const Scheme& sc, Pos pos, const Origin& origin) {
    std::size_t n = sc.names.size();
    // There must be an argument for each Gen in the type, even where fewer names than Gens were
    // kept.
    n = std::max<std::size_t>(n, genCount(sc.type));
    if (n == 0) {
        // A monotype: nothing to instantiate.
        for (const Pred& p : sc.context) wanted.push_back(Wanted{p, pos, origin});
        // The type is returned as it is, with its variables shared. This is what makes
        // lambda-bound variables monomorphic: two uses of x at t1 both constrain the same t1.
        return sc.type;
    }
    std::vector<Ty> args;
    // Each use gets its own variables, so `[]` may be `[Int]` in one place and `[Char]` in
    // another.
    for (std::size_t i = 0; i < n; ++i) args.push_back(fresh());
    auto [ctx, t] = instantiateScheme(sc, args);
    for (Pred& p : ctx) wanted.push_back(Wanted{std::move(p), pos, origin});
    return t;
}

// ---------------------------------------------------------------------------------------------
// Unification

void Inferencer::unifyAt(const Ty& expected, const Ty& actual, Pos pos, const Where& where) {
    if (auto e = unify(s, expected, actual)) {
        std::string msg = unifyErrorText(*e, s, expected, actual);
        // `where` may be null, and may also return an empty text; neither adds a line to the
        // message. The enclosing context is added by fail.
        if (where) {
            std::string w = where();
            if (!w.empty()) msg += "\n" + w;
        }
        fail(pos, msg);
    }
}

// Applies a function type to an argument type; the result type.
Ty Inferencer::applyArg(const Ty& ft, const Ty& at, Pos pos, const Where& where) {
    // Resolves the head of the type, so a variable already bound to a function type is seen as
    // one.
    Ty f = s.shallow(ft);
    if (auto sp = splitFun(f)) {
        // With the parameter type known, only it and the argument are unified, so a mismatch names
        // those two and not the whole function type. For `not` applied to a Char, the message
        // compares Bool with Char.
        unifyAt(sp->first, at, pos, where);
        return sp->second;
    }
    // The function's type is not yet known to be an arrow: a variable t becomes `at -> r`, while a
    // type that cannot be a function, such as Int, fails here.
    Ty r = fresh();
    unifyAt(f, tFun(at, r), pos, where);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Literals

Ty Inferencer::literalType(const Literal& l, Pos pos, bool pattern) {
    const Origin origin = Origin::quoting("the literal `", l.text);
    switch (l.kind) {
    case Literal::Kind::Integer:
    case Literal::Kind::Fraction: {
        // A numeric literal has no fixed type, only a class: 3 gives a new t with Num t, 2.5 one
        // with Fractional t. Its uses or defaulting decide t later.
        Ty t = fresh();
        want(l.kind == Literal::Kind::Integer ? "Num" : "Fractional", t, pos, origin);
        // Matching a numeric literal compares with (==), so the pattern needs Eq besides the
        // numeric class.
        if (pattern) want("Eq", t, pos, origin);
        return t;
    }
    case Literal::Kind::Char: return charType(pos);
    case Literal::Kind::String: return tList(charType(pos));
    }
    return fresh();
}

// ---------------------------------------------------------------------------------------------
// Patterns

// Binds the variables of lambda, case, argument and generator patterns: monotypes.
Inferencer::VarHook Inferencer::monoBinder() {
    // The entries go on the current scope, and the hook does not remove them; whoever uses it
    // takes a mark before and pops after. The type is recorded under the address of the pattern
    // node, so that node must stay in place until the results are read.
    return [this](const Pat& p, const Ty& t) {
        bindLocal(origName(p.name), monoScheme(t));
        records.emplace_back(&p, monoScheme(t));
    };
}

// The argument types and result type of a constructor applied to `arity` arguments.
std::pair<std::vector<Ty>, Ty> Inferencer::constructorType(const QName& con, std::size_t arity, bool exact, Pos pos) {
    Ty t = useOf(con, pos);
    std::vector<Ty> args;
    Ty cur = t;
    // Peels off all the arrows: `(:)` instantiated to `t -> [t] -> [t]` gives the arguments t and
    // `[t]` and the result `[t]`. Record forms pass `exact` as false, since they name their fields
    // and the count is not compared.
    while (auto f = splitFun(cur)) {
        args.push_back(f->first);
        cur = f->second;
    }
    if (exact && args.size() != arity)
        fail(pos, "Constructor `" + con.name + "' should have " + std::to_string(args.size()) +
                      " argument" + (args.size() == 1 ? "" : "s") + ", but has been given " +
                      std::to_string(arity));
    return {args, cur};
}

// The position of a field among a constructor's arguments.
std::size_t Inferencer::fieldIndex(const Ty& result, const QName& con, const QName& field) {
    // The constructor's fields are listed in argument order, so the index found can be used
    // directly on the arguments from constructorType.
    if (TyCon tc = headTyCon(result))
        for (const DataConInfo& dc : tc->dataCons)
            if (dc.name == con.name)
                for (std::size_t i = 0; i < dc.fields.size(); ++i)
                    if (dc.fields[i] == field.name) return i;
    fail(field.pos, "Constructor `" + con.name + "' does not have field `" + field.name + "'");
}

// Checks the pattern against a type given by the caller, pushing it inwards. What happens to a
// variable is left to onVar: lambda, case and generator patterns bind it, pattern bindings unify
// it with a monotype made earlier.
void Inferencer::inferPat(const Pat& p, const Ty& t, const VarHook& onVar) {
    auto here = [&p] { return "In the pattern: " + patText(p); };
    switch (p.kind) {
    case Pat::Kind::Var: onVar(p, t); break;
    case Pat::Kind::Wildcard: break;
    case Pat::Kind::Lit: unifyAt(t, literalType(*p.lit, p.pos, true), p.pos, here); break;
    case Pat::Kind::Con: {
        auto [args, res] = constructorType(p.name, p.args.size(), true, p.pos);
        unifyAt(t, res, p.pos, here);
        // The exact arity check in constructorType ensures that there are as many sub-patterns as
        // argument types, so the index is valid for both.
        for (std::size_t i = 0; i < args.size(); ++i) inferPat(*p.args[i], args[i], onVar);
        break;
    }
    case Pat::Kind::Chain: {
        // The chain is in postfix order and is evaluated on a stack of types and positions. `x : y
        // : zs` arrives as x y zs : : ; the first operator combines y and zs to a list, the second
        // combines x with that list.
        std::vector<std::pair<Ty, Pos>> st;
        for (const auto& it : p.chain) {
            if (it.kind == ChainItem<Pat>::Kind::Operand) {
                Ty v = fresh();
                inferPat(*it.operand, v, onVar);
                st.emplace_back(v, it.operand->pos);
            } else if (it.kind == ChainItem<Pat>::Kind::Operator) {
                if (st.size() < 2) fail(it.pos, "Malformed infix pattern");
                // The right operand was pushed last, so it comes off first; the two are not
                // interchangeable for a constructor like (:).
                auto r = st.back();
                st.pop_back();
                auto l = st.back();
                st.pop_back();
                auto [args, res] = constructorType(it.op, 2, true, it.pos);
                unifyAt(args[0], l.first, l.second, here);
                unifyAt(args[1], r.first, r.second, here);
                // A partial result carries the position of its left operand, where the combined
                // pattern begins.
                st.emplace_back(res, l.second);
            } else if (!st.empty()) {
                // Negation leaves the operand's type on the stack and only adds a constraint to
                // it.
                want("Num", st.back().first, it.pos, "a negative pattern");
            }
        }
        if (st.size() != 1) fail(p.pos, "Malformed infix pattern");
        unifyAt(t, st.back().first, p.pos, here);
        break;
    }
    case Pat::Kind::Tuple: {
        std::vector<Ty> parts;
        for (std::size_t i = 0; i < p.args.size(); ++i) parts.push_back(fresh());
        // The tuple shape is unified first, so components known from `t` reach the sub-patterns; a
        // tuple of another size fails here.
        unifyAt(t, tTuple(parts), p.pos, here);
        for (std::size_t i = 0; i < p.args.size(); ++i) inferPat(*p.args[i], parts[i], onVar);
        break;
    }
    case Pat::Kind::List: {
        Ty a = fresh();
        unifyAt(t, tList(a), p.pos, here);
        for (const PatP& x : p.args) inferPat(*x, a, onVar);
        break;
    }
    case Pat::Kind::As:
        // The name and the inner pattern describe the same value, so both get `t`.
        onVar(p, t);
        inferPat(*p.args[0], t, onVar);
        break;
    case Pat::Kind::Lazy: inferPat(*p.args[0], t, onVar); break;
    case Pat::Kind::Record: {
        auto [args, res] = constructorType(p.name, 0, false, p.pos);
        unifyAt(t, res, p.pos, here);
        // Only the fields mentioned are looked at, in any order, and each is matched to its
        // argument by index. `C {}` constrains the result type alone and so fits a constructor of
        // any arity.
        for (const PatField& f : p.fields) inferPat(*f.pat, args[fieldIndex(res, p.name, f.field)], onVar);
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Expressions

Ty Inferencer::inferExp(const Exp& e) {
    switch (e.kind) {
    case Exp::Kind::Var:
    case Exp::Kind::Con: return useOf(e.name, e.pos);
    case Exp::Kind::Lit: return literalType(*e.lit, e.pos, false);
    case Exp::Kind::App: {
        Ty ft = inferExp(*e.fun);
        for (std::size_t i = 0; i < e.args.size(); ++i) {
            const Exp& a = *e.args[i];
            Ty at = inferExp(a);
            // Arguments are applied one at a time, each result being the function type for the
            // next, which lets the message say which argument failed. The lambda holds references
            // to locals and is used only during the call.
            ft = applyArg(ft, at, a.pos, [&e, &a, i] {
                return "In the " + ordinal(i) + " argument of `" + expText(*e.fun) + "', namely `" + expText(a) +
                       "'\nIn the expression: " + expText(e);
            });
        }
        return ft;
    }
    case Exp::Kind::Chain: return inferChain(e);
    case Exp::Kind::Paren: return inferExp(*e.args[0]);
    case Exp::Kind::Lambda: {
        std::size_t mk = mark();
        std::vector<Ty> ts;
        VarHook hook = monoBinder();
        for (const PatP& p : e.pats) {
            ts.push_back(fresh());
            // The binders of all the patterns are in scope together for the body, and popTo
            // removes them afterwards.
            inferPat(*p, ts.back(), hook);
        }
        Ty body = inferExp(*e.args[0]);
        popTo(mk);
        return tFuns(ts, body);
    }
    case Exp::Kind::Let: {
        std::size_t mk = mark();
        // Unlike lambda binders, these may be generalised, so `let f x = x in (f 1, f 'c')` is
        // accepted.
        inferDecls(e.decls, false);
        Ty t = inferExp(*e.args[0]);
        popTo(mk);
        return t;
    }
    case Exp::Kind::If: {
        unifyAt(boolType(e.pos), inferExp(*e.args[0]), e.args[0]->pos, inExp(e));
        Ty a = inferExp(*e.args[1]);
        // The type of the first branch is the expected one, so a mismatch is reported at the
        // second.
        unifyAt(a, inferExp(*e.args[2]), e.args[2]->pos, inExp(e));
        return a;
    }
    case Exp::Kind::Case: {
        Ty ts = inferExp(*e.args[0]);
        // One result type for all the alternatives: each right-hand side is unified with it, while
        // the pattern variables live only for their own alternative.
        Ty r = fresh();
        VarHook hook = monoBinder();
        for (const Alt& alt : e.alts) {
            std::size_t mk = mark();
            inferPat(*alt.pat, ts, hook);
            inferRhs(alt.rhs, r);
            popTo(mk);
        }
        return r;
    }
    case Exp::Kind::Do: return inferDo(e);
    case Exp::Kind::Tuple: {
        std::vector<Ty> parts;
        for (const ExpP& a : e.args) parts.push_back(inferExp(*a));
        return tTuple(parts);
    }
    case Exp::Kind::List: {
        // For an empty list the element type stays a new variable, giving `[a]`.
        Ty a = fresh();
        for (const ExpP& x : e.args) unifyAt(a, inferExp(*x), x->pos, inExp(e));
        return tList(a);
    }
    case Exp::Kind::ArithSeq: {
        Ty a = inferExp(*e.args[0]);
        want("Enum", a, e.pos, Origin("the arithmetic sequence `", expText(e)));
        if (e.seqThen) unifyAt(a, inferExp(*e.seqThen), e.seqThen->pos, inExp(e));
        if (e.seqTo) unifyAt(a, inferExp(*e.seqTo), e.seqTo->pos, inExp(e));
        return tList(a);
    }
    case Exp::Kind::ListComp: {
        std::size_t mk = mark();
        // The qualifiers come first although the head is written before them, because the head
        // uses their variables.
        inferQualifiers(e.stmts, true);
        Ty t = inferExp(*e.args[0]);
        popTo(mk);
        return tList(t);
    }
    case Exp::Kind::LeftSection: {
        Ty op = useOf(e.name, e.pos);
        Ty l = inferExp(*e.args[0]);
        // `(x op)` is an ordinary application to the first argument; what is left of the
        // operator's type is the result.
        return applyArg(op, l, e.args[0]->pos, inExp(e));
    }
    case Exp::Kind::RightSection: {
        Ty op = useOf(e.name, e.pos);
        // `(op x)` supplies the second argument, so the operator must be `a -> b -> c`; x is
        // unified with b and the section is `a -> c`.
        Ty a = fresh(), b = fresh(), c = fresh();
        unifyAt(op, tFun(a, tFun(b, c)), e.pos, inExp(e));
        unifyAt(b, inferExp(*e.args[0]), e.args[0]->pos, inExp(e));
        return tFun(a, c);
    }
    case Exp::Kind::RecordCon: {
        auto [args, res] = constructorType(e.name, 0, false, e.pos);
        // Fields left out are not looked at here; those given are unified with the argument type
        // at their index.
        for (const FieldBind& f : e.fields)
            unifyAt(args[fieldIndex(res, e.name, f.field)], inferExp(*f.exp), f.exp->pos, inExp(e));
        return res;
    }
    case Exp::Kind::RecordUpd: return inferRecordUpdate(e);
    case Exp::Kind::TypeSig: {
        Scheme sig = signature(e.sigType, [&e] { return "In an expression type signature: " + showSyntaxQualType(e.sigType); });
        const Exp& x = *e.args[0];
        checkAgainst(sig, [&sig] { return "the expression type signature " + showScheme(sig); }, e.pos,
                     [&](const Ty& t) { unifyAt(t, inferExp(x), x.pos, inExp(x)); });
        // The body was checked with rigid variables, which must not leak out. The surroundings get
        // a new instance instead, whose variables may be unified and whose context becomes wanted
        // here.
        return instantiateAt(sig, e.pos, "an expression type signature");
    }
    case Exp::Kind::Wildcard:
    case Exp::Kind::As:
    case Exp::Kind::Lazy: fail(e.pos, "Pattern syntax in expression context: " + expText(e));
    }
    return fresh();
}

// r { f1 = e1, ... }: the type parameters that no other field of the constructors with these
// fields mentions may change.
Ty Inferencer::inferRecordUpdate(const Exp& e) {
    Ty rec = inferExp(*e.args[0]);
    if (e.fields.empty()) return rec;
    // Copied, not referenced: inferring the new field values further down can change the scope,
    // after which a reference from valueScheme is no longer valid.
    Scheme first = valueScheme(e.fields[0].field);
    auto sp0 = splitFun(first.type);
    TyCon tc = sp0 ? headTyCon(sp0->first) : nullptr;
    if (!tc) fail(e.fields[0].field.pos, "`" + e.fields[0].field.name + "' is not a record selector");
    std::set<std::string> updated;
    for (const FieldBind& f : e.fields) updated.insert(f.field.name);
    // Type parameters of the record, by Gen index, that must stay the same because a field not
    // being updated mentions them. Constructors without the first updated field are passed over,
    // since the update does not apply to them.
    std::set<int> fixed;
    for (const DataConInfo& dc : tc->dataCons) {
        if (std::find(dc.fields.begin(), dc.fields.end(), e.fields[0].field.name) == dc.fields.end()) continue;
        for (const std::string& label : dc.fields) {
            // Skips unlabelled fields and those being replaced; the latter must not hold their old
            // type in place.
            if (label.empty() || updated.count(label)) continue;
            Scheme fs = valueScheme(QName{tc->module, label, e.pos});
            auto sp = splitFun(fs.type);
            if (!sp) continue;
            // The Gens the field's type mentions.
            mapLeaves(sp->second, [&](const Ty& x) -> Ty {
                // Only the visit counts: the indices are collected and the type that mapLeaves
                // returns is not used.
                if (x->tag == TypeNode::Tag::Gen) fixed.insert(x->gen);
                return nullptr;
            });
        }
    }
    std::size_t n = first.names.size();
    std::vector<Ty> in, outP;
    for (std::size_t i = 0; i < n; ++i) {
        in.push_back(fresh());
        // For `data P a b = P { x :: a, y :: b }` and an update of x, the field y fixes Gen 1.
        // With `in` as t0, t1, `outP` is t2, t1, so `P t0 t1` becomes `P t2 t1` and x may change
        // its type.
        outP.push_back(fixed.count(static_cast<int>(i)) ? in.back() : fresh());
    }
    Ty inType = instantiate(sp0->first, in);
    Ty outType = instantiate(sp0->first, outP);
    unifyAt(inType, rec, e.args[0]->pos, inExp(e));
    // The datatype context of the updated constructors, on the record's types.
    for (const Pred& p : first.context)
        wanted.push_back(Wanted{Pred{p.clsModule, p.cls, instantiate(p.type, in)}, e.pos, "a record update"});
    for (const FieldBind& f : e.fields) {
        Scheme fs = valueScheme(f.field);
        auto sp = splitFun(fs.type);
        // The fields must all belong to the type found from the first one.
        if (!sp || !sameTyCon(headTyCon(sp->first), tc))
            fail(f.field.pos, "`" + f.field.name + "' is not a field of type `" + tc->name + "'");
        // The new value is checked at the output parameters, as it becomes part of the result and
        // not of the old record.
        unifyAt(instantiate(sp->second, outP), inferExp(*f.exp), f.exp->pos, inExp(e));
    }
    return outType;
}

// An operator chain in postfix order, evaluated with a stack.
Ty Inferencer::inferChain(const Exp& e) {
    struct Item {
        Ty type;
        const Exp* exp;  // null for a partial result
        Pos pos;
    };
    // Evaluates the chain as inferPat does, but applies an operator type to each operand in turn.
    // `1 + 2 * 3` arrives as 1 2 3 * +, so the product is typed first and becomes the right
    // operand of the sum.
    std::vector<Item> st;
    for (const auto& it : e.chain) {
        switch (it.kind) {
        case ChainItem<Exp>::Kind::Operand:
            st.push_back(Item{inferExp(*it.operand), it.operand.get(), it.operand->pos});
            break;
        case ChainItem<Exp>::Kind::Operator: {
            if (st.size() < 2) fail(it.pos, "Malformed operator chain");
            Item r = st.back();
            st.pop_back();
            Item l = st.back();
            st.pop_back();
            Ty op = useOf(it.op, it.pos);
            auto where = [&e, &it](const Item& x, std::size_t i) -> Where {
                // The operand and its number are copied because this closure outlives the call
                // that makes it; `e` and `it` outlast both.
                return [&e, &it, x, i] {
                    std::string r;
                    if (x.exp)
                        r = "In the " + ordinal(i) + " argument of `" + it.op.name + "', namely `" +
                            expText(*x.exp) + "'\n";
                    return r + "In the expression: " + expText(e);
                };
            };
            Ty t1 = applyArg(op, l.type, l.pos, where(l, 0));
            Ty t2 = applyArg(t1, r.type, r.pos, where(r, 1));
            // A partial result has no expression of its own, so a later message about it leaves
            // out the argument line. Its position is that of its left operand.
            st.push_back(Item{t2, nullptr, l.pos});
            break;
        }
        case ChainItem<Exp>::Kind::Negate: {
            if (st.empty()) fail(it.pos, "Malformed operator chain");
            Item v = st.back();
            st.pop_back();
            // A minus sign uses the Prelude's negate, named by its module, and the origin shows
            // `-` so that messages match what was written.
            Ty neg = instantiateAt(valueScheme(QName{"Prelude", "negate", it.pos}), it.pos, Origin("a use of `", "-"));
            st.push_back(Item{applyArg(neg, v.type, v.pos, inExp(e)), nullptr, it.pos});
            break;
        }
        }
    }
    if (st.size() != 1) fail(e.pos, "Malformed operator chain");
    return st.back().type;
}

// Statements of a list comprehension (`list`) or of a guard; their binders stay in scope.
void Inferencer::inferQualifiers(const std::vector<Stmt>& stmts, bool list) {
    VarHook hook = monoBinder();
    for (const Stmt& st : stmts) {
        switch (st.kind) {
        case Stmt::Kind::Bind: {
            // Inferred before the pattern is bound, so a generator's variables are not visible in
            // its own expression.
            Ty t = inferExp(*st.exp);
            Ty a = t;
            if (list) {
                // In a list comprehension `x <- xs` draws x from a list, so xs must be `[a]` and x
                // gets a. In a guard, `Just y <- e` matches e itself, and the pattern takes the
                // whole type.
                a = fresh();
                unifyAt(tList(a), t, st.exp->pos, inExp(*st.exp));
            }
            inferPat(*st.pat, a, hook);
            break;
        }
        case Stmt::Kind::Let: inferDecls(st.decls, false); break;
        case Stmt::Kind::Exp: unifyAt(boolType(st.pos), inferExp(*st.exp), st.exp->pos, inExp(*st.exp)); break;
        }
    }
}

Ty Inferencer::inferDo(const Exp& e) {
    if (e.stmts.empty()) fail(e.pos, "Empty 'do' block");
    // A single variable for the monad of all the statements, so they cannot mix monads, and one
    // Monad constraint covers the block.
    Ty monad = fresh();
    want("Monad", monad, e.pos, "a do statement");
    std::size_t mk = mark();
    VarHook hook = monoBinder();
    Ty result;
    for (std::size_t i = 0; i < e.stmts.size(); ++i) {
        const Stmt& st = e.stmts[i];
        bool last = i + 1 == e.stmts.size();
        // Tested before the statement is inferred, which also ensures that `result` is set by the
        // time the loop ends.
        if (last && st.kind != Stmt::Kind::Exp)
            fail(st.pos, "The last statement in a 'do' block must be an expression");
        switch (st.kind) {
        case Stmt::Kind::Bind: {
            Ty a = fresh();
            // For `s <- getLine` the type `monad a` meets `IO String`: the monad becomes IO and s
            // gets String. The pattern is bound afterwards and is visible from the next statement
            // on.
            unifyAt(tAp(monad, a), inferExp(*st.exp), st.exp->pos, [&st] {
                return "In a stmt of a 'do' block: " + patText(*st.pat) + " <- " + expText(*st.exp);
            });
            inferPat(*st.pat, a, hook);
            break;
        }
        case Stmt::Kind::Let: inferDecls(st.decls, false); break;
        case Stmt::Kind::Exp: {
            Ty a = fresh();
            Ty t = tAp(monad, a);
            unifyAt(t, inferExp(*st.exp), st.exp->pos,
                    [&st] { return "In a stmt of a 'do' block: " + expText(*st.exp); });
            // The block has the type of its last statement; the values of earlier expression
            // statements may be of any type, each having its own `a`.
            if (last) result = t;
            break;
        }
        }
    }
    popTo(mk);
    return result;
}

void Inferencer::inferRhs(const Rhs& rhs, const Ty& result) {
    std::size_t mk = mark();
    // The `where` bindings cover the body and all the guarded alternatives, so they are made once,
    // outside the loop.
    inferDecls(rhs.where, false);
    if (rhs.body) unifyAt(result, inferExp(*rhs.body), rhs.body->pos, inExp(*rhs.body));
    for (const GuardedRhs& g : rhs.guarded) {
        std::size_t mk2 = mark();
        // Variables bound by one alternative's guards reach its body but not the next alternative,
        // hence the mark for each.
        inferQualifiers(g.guards, false);
        unifyAt(result, inferExp(*g.body), g.body->pos, inExp(*g.body));
        popTo(mk2);
    }
    popTo(mk);
}

// The equations of a function at type t.
void Inferencer::inferFunBind(const Decl& d, const Ty& t) {
    const std::string& name = d.matches.at(0).name.name;
    // Popped at the end of a normal run only; a failure ends the whole inference, so nothing has
    // to restore the stack then.
    contexts.push_back([&name] { return "In an equation for `" + name + "'"; });
    std::size_t arity = d.matches[0].pats.size();
    // Checked before the equations are walked, because the loop over the patterns uses the arity
    // of the first equation for all of them.
    for (const Match& mt : d.matches)
        if (mt.pats.size() != arity) fail(mt.pos, "Equations for `" + name + "' have different numbers of arguments");
    std::vector<Ty> args;
    Ty cur = t;
    // Takes `arity` arrows off `t`. With `Int -> Bool -> Char` and two patterns, args is Int, Bool
    // and `cur` ends as Char. If `t` is still a variable it is unified with a new arrow at each
    // step; without patterns `cur` stays `t`.
    for (std::size_t i = 0; i < arity; ++i) {
        Ty a = fresh(), r = fresh();
        Ty f = s.shallow(cur);
        if (auto sp = splitFun(f)) {
            a = sp->first;
            r = sp->second;
        } else {
            unifyAt(f, tFun(a, r), d.pos, [&] {
                return "The equation(s) for `" + name + "' have " + std::to_string(arity) + " argument" +
                       (arity == 1 ? "" : "s");
            });
        }
        args.push_back(a);
        cur = r;
    }
    VarHook hook = monoBinder();
    for (const Match& mt : d.matches) {
        std::size_t mk = mark();
        for (std::size_t i = 0; i < arity; ++i) inferPat(*mt.pats[i], args[i], hook);
        // All the equations share `args` and `cur`, so what one equation learns about a type binds
        // the others, while its variables are dropped by popTo.
        inferRhs(mt.rhs, cur);
        popTo(mk);
    }
    contexts.pop_back();
}

}  // namespace kovra::haskell::infer
