// Hindley-Milner inference of the value bindings of a module, in the style of "Typing Haskell in
// Haskell": binding groups split into strongly connected components, implicitly typed groups
// generalised with context reduction, explicitly typed bindings checked against their signatures
// (skolemised), ambiguous constraints defaulted (with the extended rules unless the module turns
// them off). With the monomorphism restriction on, a group with a pattern binding keeps its
// constrained type variables monomorphic; what is left of them is defaulted at the end of the
// module.
//
// One substitution serves the whole module; type errors end the check with one diagnostic (an
// internal exception, turned into a Fail at the boundary). Lists, operator chains, application
// spines and statement lists are walked with loops; recursion follows only the real nesting of
// the syntax, which the parser bounds.
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Haskell/InferInternal.hpp"

namespace kovra::haskell::infer {
namespace {

struct CheckFailure {
    std::string text;
};

using VarSet = std::unordered_set<std::int64_t>;

// ---------------------------------------------------------------------------------------------
// Source-like texts of expressions and patterns for diagnostics, cut short when long.

constexpr std::size_t textLimit = 60;
constexpr int textDepth = 4;

std::string clip(std::string s) {
    if (s.size() > textLimit) {
        s.resize(textLimit);
        s += "...";
    }
    return s;
}

std::string varName(const QName& n) { return n.isSym() ? "(" + n.name + ")" : n.name; }
std::string opName(const QName& n, bool backquoted) {
    return (backquoted || !n.isSym()) ? "`" + n.name + "`" : n.name;
}

std::string patText(const Pat& p, int depth = 0);
std::string expText(const Exp& e, int depth = 0);

template <class T, class F>
std::string listText(const std::vector<T>& xs, const std::string& sep, F&& f) {
    std::string r;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) r += sep;
        if (i == 4 || r.size() > textLimit) {
            r += "...";
            break;
        }
        r += f(xs[i]);
    }
    return r;
}

// Operator chains in postfix order back to infix text.
template <class T, class F>
std::string chainText(const std::vector<ChainItem<T>>& chain, F&& operand) {
    std::vector<std::string> st;
    for (const auto& it : chain) {
        if (it.kind == ChainItem<T>::Kind::Operand) {
            st.push_back(operand(*it.operand));
        } else if (it.kind == ChainItem<T>::Kind::Operator && st.size() >= 2) {
            std::string r = std::move(st.back());
            st.pop_back();
            st.back() = clip(st.back() + " " + opName(it.op, it.backquoted) + " " + r);
        } else if (!st.empty()) {
            st.back() = clip("-" + st.back());
        }
    }
    return st.empty() ? "" : st.back();
}

std::string patText(const Pat& p, int depth) {
    if (depth > textDepth) return "...";
    auto sub = [&](const PatP& a) {
        std::string t = patText(*a, depth + 1);
        bool atomic = a->kind != Pat::Kind::Con || a->args.empty();
        return atomic && a->kind != Pat::Kind::Chain ? t : "(" + t + ")";
    };
    switch (p.kind) {
    case Pat::Kind::Var: return varName(p.name);
    case Pat::Kind::Wildcard: return "_";
    case Pat::Kind::Lit: return p.lit->text;
    case Pat::Kind::Con: return clip(varName(p.name) + (p.args.empty() ? "" : " " + listText(p.args, " ", sub)));
    case Pat::Kind::Chain: return chainText(p.chain, [&](const Pat& x) { return patText(x, depth + 1); });
    case Pat::Kind::Tuple:
        return "(" + listText(p.args, ", ", [&](const PatP& a) { return patText(*a, depth + 1); }) + ")";
    case Pat::Kind::List:
        return "[" + listText(p.args, ", ", [&](const PatP& a) { return patText(*a, depth + 1); }) + "]";
    case Pat::Kind::As: return p.name.name + "@" + sub(p.args[0]);
    case Pat::Kind::Lazy: return "~" + sub(p.args[0]);
    case Pat::Kind::Record: return varName(p.name) + " {...}";
    }
    return "?";
}

bool atomicExp(const Exp& e) {
    switch (e.kind) {
    case Exp::Kind::Var:
    case Exp::Kind::Con:
    case Exp::Kind::Lit:
    case Exp::Kind::Paren:
    case Exp::Kind::Tuple:
    case Exp::Kind::List:
    case Exp::Kind::ArithSeq:
    case Exp::Kind::ListComp:
    case Exp::Kind::LeftSection:
    case Exp::Kind::RightSection: return true;
    default: return false;
    }
}

std::string expText(const Exp& e, int depth) {
    if (depth > textDepth) return "...";
    auto sub = [&](const ExpP& a) { return a ? expText(*a, depth + 1) : std::string(); };
    auto arg = [&](const ExpP& a) { return atomicExp(*a) ? sub(a) : "(" + sub(a) + ")"; };
    switch (e.kind) {
    case Exp::Kind::Var:
    case Exp::Kind::Con: return varName(e.name);
    case Exp::Kind::Lit: return e.lit->text;
    case Exp::Kind::App: return clip(arg(e.fun) + " " + listText(e.args, " ", arg));
    case Exp::Kind::Chain: return chainText(e.chain, [&](const Exp& x) { return expText(x, depth + 1); });
    case Exp::Kind::Paren: return "(" + sub(e.args[0]) + ")";
    case Exp::Kind::Lambda:
        return clip("\\" + listText(e.pats, " ", [&](const PatP& p) { return patText(*p, depth + 1); }) + " -> " +
                    sub(e.args[0]));
    case Exp::Kind::Let: return clip("let ... in " + sub(e.args[0]));
    case Exp::Kind::If: return clip("if " + sub(e.args[0]) + " then " + sub(e.args[1]) + " else " + sub(e.args[2]));
    case Exp::Kind::Case: return clip("case " + sub(e.args[0]) + " of ...");
    case Exp::Kind::Do: return "do ...";
    case Exp::Kind::Tuple: return "(" + listText(e.args, ", ", sub) + ")";
    case Exp::Kind::List: return "[" + listText(e.args, ", ", sub) + "]";
    case Exp::Kind::ArithSeq:
        return "[" + sub(e.args[0]) + (e.seqThen ? ", " + sub(e.seqThen) : "") + " .." +
               (e.seqTo ? " " + sub(e.seqTo) : "") + "]";
    case Exp::Kind::ListComp: return clip("[" + sub(e.args[0]) + " | ...]");
    case Exp::Kind::LeftSection: return "(" + sub(e.args[0]) + " " + opName(e.name, e.backquoted) + ")";
    case Exp::Kind::RightSection: return "(" + opName(e.name, e.backquoted) + " " + sub(e.args[0]) + ")";
    case Exp::Kind::RecordCon: return varName(e.name) + " {...}";
    case Exp::Kind::RecordUpd: return arg(e.args[0]) + " {...}";
    case Exp::Kind::TypeSig: return clip(sub(e.args[0]) + " :: " + showSyntaxType(*e.sigType.type));
    case Exp::Kind::Wildcard: return "_";
    case Exp::Kind::As: return e.name.name + "@" + sub(e.args[0]);
    case Exp::Kind::Lazy: return "~" + sub(e.args[0]);
    }
    return "?";
}

std::string ordinal(std::size_t i) {
    static const char* names[] = {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"};
    return i < 9 ? names[i] : std::to_string(i + 1) + "th";
}

// ---------------------------------------------------------------------------------------------
// Names referred to by bindings (for the dependency analysis), as the resolved names in the tree.

void refsExp(const Exp& e, std::vector<const QName*>& out);
void refsDecls(const std::vector<DeclP>& ds, std::vector<const QName*>& out);

void refsStmts(const std::vector<Stmt>& ss, std::vector<const QName*>& out) {
    for (const Stmt& s : ss) {
        if (s.exp) refsExp(*s.exp, out);
        refsDecls(s.decls, out);
    }
}

void refsRhs(const Rhs& r, std::vector<const QName*>& out) {
    refsDecls(r.where, out);
    if (r.body) refsExp(*r.body, out);
    for (const GuardedRhs& g : r.guarded) {
        refsStmts(g.guards, out);
        if (g.body) refsExp(*g.body, out);
    }
}

void refsDecl(const Decl& d, std::vector<const QName*>& out) {
    for (const Match& m : d.matches) refsRhs(m.rhs, out);
    if (d.kind == Decl::Kind::PatBind) refsRhs(d.rhs, out);
}

void refsDecls(const std::vector<DeclP>& ds, std::vector<const QName*>& out) {
    for (const DeclP& d : ds) refsDecl(*d, out);
}

void refsExp(const Exp& e, std::vector<const QName*>& out) {
    switch (e.kind) {
    case Exp::Kind::Var:
    case Exp::Kind::LeftSection:
    case Exp::Kind::RightSection: out.push_back(&e.name); break;
    default: break;
    }
    if (e.fun) refsExp(*e.fun, out);
    for (const ExpP& a : e.args)
        if (a) refsExp(*a, out);
    for (const auto& it : e.chain) {
        if (it.kind == ChainItem<Exp>::Kind::Operand) refsExp(*it.operand, out);
        if (it.kind == ChainItem<Exp>::Kind::Operator) out.push_back(&it.op);
    }
    refsDecls(e.decls, out);
    for (const Alt& a : e.alts) refsRhs(a.rhs, out);
    refsStmts(e.stmts, out);
    for (const FieldBind& f : e.fields)
        if (f.exp) refsExp(*f.exp, out);
    if (e.seqThen) refsExp(*e.seqThen, out);
    if (e.seqTo) refsExp(*e.seqTo, out);
}

// Orders original names, and compares resolved names with them without copying.
struct NameLess {
    using is_transparent = void;
    bool operator()(const OrigName& a, const OrigName& b) const { return a < b; }
    bool operator()(const OrigName& a, const QName& b) const {
        return std::tie(a.module, a.name) < std::tie(b.qual, b.name);
    }
    bool operator()(const QName& a, const OrigName& b) const {
        return std::tie(a.qual, a.name) < std::tie(b.module, b.name);
    }
};

// The variables a pattern binds (Var and As nodes).
void patBinders(const Pat& p, std::vector<const Pat*>& out) {
    if (p.kind == Pat::Kind::Var || p.kind == Pat::Kind::As) out.push_back(&p);
    for (const PatP& a : p.args) patBinders(*a, out);
    for (const auto& it : p.chain)
        if (it.kind == ChainItem<Pat>::Kind::Operand) patBinders(*it.operand, out);
    for (const PatField& f : p.fields) patBinders(*f.pat, out);
}

// Strongly connected components, each after the components it reaches (Tarjan, iterative).
std::vector<std::vector<int>> stronglyConnected(const std::vector<std::vector<int>>& adj) {
    int n = static_cast<int>(adj.size());
    std::vector<int> index(n, -1), low(n, 0);
    std::vector<bool> onStack(n, false);
    std::vector<int> stack;
    std::vector<std::vector<int>> out;
    int counter = 0;
    struct Frame {
        int v;
        std::size_t next;
    };
    for (int root = 0; root < n; ++root) {
        if (index[root] != -1) continue;
        std::vector<Frame> calls{{root, 0}};
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!calls.empty()) {
            Frame& f = calls.back();
            int v = f.v;
            if (f.next < adj[v].size()) {
                int w = adj[v][f.next++];
                if (index[w] == -1) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    calls.push_back({w, 0});
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            calls.pop_back();
            if (!calls.empty()) low[calls.back().v] = std::min(low[calls.back().v], low[v]);
            if (low[v] == index[v]) {
                std::vector<int> comp;
                int w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    comp.push_back(w);
                } while (w != v);
                std::sort(comp.begin(), comp.end());
                out.push_back(std::move(comp));
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The inference engine

// Where a constraint comes from, for messages: a text, or a text and a name that the text quotes
// ("a use of `" and "show" read "a use of `show'"). Made for every use of a name, read only on a
// failure: the name is kept apart so that no text is put together before it is needed.
struct Origin {
    Origin(const char* t = "") : text(t) {}
    Origin(const char* t, std::string n) : text(t), name(std::move(n)), quoted(true) {}
    // The quoted name held by reference: for names of the module's tree, which outlives the check
    // (a long list of literals makes one origin per element).
    static Origin quoting(const char* t, const std::string& n) {
        Origin o(t);
        o.borrowed = &n;
        o.quoted = true;
        return o;
    }
    std::string str() const { return quoted ? text + (borrowed ? *borrowed : name) + "'" : std::string(text); }

    const char* text;
    std::string name;
    const std::string* borrowed = nullptr;
    bool quoted = false;
};

struct Wanted {
    Pred pred;
    Pos pos;
    Origin origin;
};

struct ScopeEntry {
    OrigName name;
    Scheme scheme;
    bool closed = false;  // no free type variables: never fixes a variable
};

bool isBareVar(const Ty& t) { return expandSyn(t)->tag == TypeNode::Tag::Var; }

class Inferencer {
public:
    explicit Inferencer(const CheckerEnv& e) : ce(e), m(*e.module), out(*e.out), classes(*e.classes) {}

    void run() {
        setUpDefaults();
        inferDecls(m.tree.decls, true);
        checkInstanceMethods();
        checkDefaultMethods();
        defaultRestricted();
        finish();
    }

private:
    const CheckerEnv& ce;
    const RenamedModule& m;
    TypedModule& out;
    const ClassEnv& classes;
    Subst s;
    std::vector<Wanted> wanted;  // of the binding being inferred (see collect)
    std::vector<std::vector<Wanted>> spare;  // emptied buffers for collect
    std::vector<ScopeEntry> scope;
    std::map<OrigName, std::vector<std::size_t>> scopeIndex;
    std::map<std::string, Scheme> ownSchemes;  // top-level binders of this module, once known
    std::map<std::string, Scheme> builtinSchemes;  // of the built-in syntax ([], (:), (), tuples), once used
    std::vector<std::string> topInferred;      // implicitly typed top-level binders, in order
    std::vector<std::pair<const void*, Scheme>> records;
    // "In an equation for `f'", innermost last; put into words only for a failure.
    std::vector<std::function<std::string()>> contexts;
    std::vector<Ty> candidates;
    std::vector<std::string> preludeClasses;  // those `want` found in scope
    std::map<OrigName, const Scheme*> imported;  // the values of other modules used so far
    // Top-level binders whose type the monomorphism restriction left with free variables: later
    // bindings may not generalise those variables.
    struct Restricted {
        std::string name;
        Pos pos;
        Ty type;  // its free variables are the monomorphic ones
    };
    std::vector<Restricted> restrictedTop;

    // ---- failures

    [[noreturn]] void fail(Pos pos, std::string msg) {
        if (!contexts.empty()) msg += "\n" + contexts.back()();
        throw CheckFailure{renderDiagnostic(m.file, pos, msg)};
    }

    // ---- basic types and classes

    Ty preludeType(const std::string& name, Pos pos) {
        TyCon c = ce.types->tyCon(OrigName{"Prelude", name});
        if (!c) fail(pos, "Not in scope: type constructor or class `" + name + "'");
        return tCon(c);
    }
    Ty boolType(Pos pos) { return preludeType("Bool", pos); }
    Ty charType(Pos pos) { return preludeType("Char", pos); }

    void want(const char* cls, const Ty& t, Pos pos, const Origin& origin) {
        // The classes of the Prelude found so far: literals ask for the same few again and again.
        if (std::find(preludeClasses.begin(), preludeClasses.end(), cls) == preludeClasses.end()) {
            if (!ce.findClass(OrigName{"Prelude", cls})) fail(pos, "Not in scope: type class `" + std::string(cls) + "'");
            preludeClasses.push_back(cls);
        }
        wanted.push_back(Wanted{Pred{"Prelude", cls, t}, pos, origin});
    }

    void setUpDefaults() {
        auto add = [&](const std::string& n) {
            if (TyCon c = ce.types->tyCon(OrigName{"Prelude", n})) candidates.push_back(tCon(c));
        };
        if (m.flags.extendedDefaultRules) candidates.push_back(tUnit());
        bool declared = false;
        for (const DeclP& d : m.tree.decls) {
            if (d->kind != Decl::Kind::Default) continue;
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

    Ty fresh() { return tVar(freshTyVar()); }

    // ---- scope

    std::size_t mark() const { return scope.size(); }
    void bindLocal(const OrigName& n, const Scheme& sc) {
        bool closed = true;
        Scheme a = s.apply(sc);
        closed = typeVars(a.type).empty();
        for (const Pred& p : a.context) closed = closed && typeVars(p.type).empty();
        scopeIndex[n].push_back(scope.size());
        scope.push_back(ScopeEntry{n, sc, closed});
    }
    void popTo(std::size_t k) {
        while (scope.size() > k) {
            auto it = scopeIndex.find(scope.back().name);
            it->second.pop_back();
            if (it->second.empty()) scopeIndex.erase(it);
            scope.pop_back();
        }
    }
    const Scheme* findLocal(const OrigName& n) const {
        auto it = scopeIndex.find(n);
        return it == scopeIndex.end() ? nullptr : &scope[it->second.back()].scheme;
    }

    // The type variables the enclosing scope fixes (they may not be generalised).
    VarSet fixedVars() const {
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

    // ---- values

    static Scheme builtinScheme(const std::string& name) {
        if (name == "[]") return Scheme{{"a"}, {}, tList(tGen(0))};
        if (name == ":") return Scheme{{"a"}, {}, tFuns({tGen(0), tList(tGen(0))}, tList(tGen(0)))};
        if (name == "()") return Scheme{{}, {}, tUnit()};
        // (,), (,,), ...
        int n = static_cast<int>(name.size()) - 1;
        Scheme sc;
        std::vector<Ty> parts;
        for (int i = 0; i < n; ++i) {
            sc.names.push_back("");
            parts.push_back(tGen(i));
        }
        sc.type = tFuns(parts, tTuple(parts));
        return sc;
    }

    // The scheme of a value in scope, by reference: valid until the scope next changes.
    const Scheme& valueScheme(const QName& n) {
        OrigName o = origName(n);
        if (const Scheme* l = findLocal(o)) return *l;
        if (o.module == "Prelude" && isBuiltinValueSyntax(o.name)) {
            auto it = builtinSchemes.find(o.name);
            if (it == builtinSchemes.end()) it = builtinSchemes.emplace(o.name, builtinScheme(o.name)).first;
            return it->second;
        }
        if (o.module == m.name) {
            if (auto it = ownSchemes.find(o.name); it != ownSchemes.end()) return it->second;
            if (const ValueType* v = out.findValue(o.name)) return v->type;
        } else if (auto it = imported.find(o); it != imported.end()) {
            return *it->second;
        } else if (const ValueType* v = ce.findValue(o)) {
            imported.emplace(o, &v->type);
            return v->type;
        }
        fail(n.pos, "Not in scope: `" + n.name + "'");
    }

    Ty instantiateAt(const Scheme& sc, Pos pos, const Origin& origin) {
        std::size_t n = sc.names.size();
        n = std::max<std::size_t>(n, genCount(sc.type));
        if (n == 0) {
            // A monotype: nothing to instantiate.
            for (const Pred& p : sc.context) wanted.push_back(Wanted{p, pos, origin});
            return sc.type;
        }
        std::vector<Ty> args;
        for (std::size_t i = 0; i < n; ++i) args.push_back(fresh());
        auto [ctx, t] = instantiateScheme(sc, args);
        for (Pred& p : ctx) wanted.push_back(Wanted{std::move(p), pos, origin});
        return t;
    }

    // `n` is a name of the module's tree.
    Ty useOf(const QName& n, Pos pos) { return instantiateAt(valueScheme(n), pos, Origin::quoting("a use of `", n.name)); }

    // ---- unification

    using Where = std::function<std::string()>;

    void unifyAt(const Ty& expected, const Ty& actual, Pos pos, const Where& where) {
        if (auto e = unify(s, expected, actual)) {
            std::string msg = unifyErrorText(*e, s, expected, actual);
            if (where) {
                std::string w = where();
                if (!w.empty()) msg += "\n" + w;
            }
            fail(pos, msg);
        }
    }

    static Where inExp(const Exp& e) {
        return [&e] { return "In the expression: " + expText(e); };
    }

    // Applies a function type to an argument type; the result type.
    Ty applyArg(const Ty& ft, const Ty& at, Pos pos, const Where& where) {
        Ty f = s.shallow(ft);
        if (auto sp = splitFun(f)) {
            unifyAt(sp->first, at, pos, where);
            return sp->second;
        }
        Ty r = fresh();
        unifyAt(f, tFun(at, r), pos, where);
        return r;
    }

    // ---- literals

    Ty literalType(const Literal& l, Pos pos, bool pattern) {
        const Origin origin = Origin::quoting("the literal `", l.text);
        switch (l.kind) {
        case Literal::Kind::Integer:
        case Literal::Kind::Fraction: {
            Ty t = fresh();
            want(l.kind == Literal::Kind::Integer ? "Num" : "Fractional", t, pos, origin);
            if (pattern) want("Eq", t, pos, origin);
            return t;
        }
        case Literal::Kind::Char: return charType(pos);
        case Literal::Kind::String: return tList(charType(pos));
        }
        return fresh();
    }

    // ---- patterns

    using VarHook = std::function<void(const Pat&, const Ty&)>;

    // Binds the variables of lambda, case, argument and generator patterns: monotypes.
    VarHook monoBinder() {
        return [this](const Pat& p, const Ty& t) {
            bindLocal(origName(p.name), monoScheme(t));
            records.emplace_back(&p, monoScheme(t));
        };
    }

    // The argument types and result type of a constructor applied to `arity` arguments.
    std::pair<std::vector<Ty>, Ty> constructorType(const QName& con, std::size_t arity, bool exact, Pos pos) {
        Ty t = useOf(con, pos);
        std::vector<Ty> args;
        Ty cur = t;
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
    std::size_t fieldIndex(const Ty& result, const QName& con, const QName& field) {
        if (TyCon tc = headTyCon(result))
            for (const DataConInfo& dc : tc->dataCons)
                if (dc.name == con.name)
                    for (std::size_t i = 0; i < dc.fields.size(); ++i)
                        if (dc.fields[i] == field.name) return i;
        fail(field.pos, "Constructor `" + con.name + "' does not have field `" + field.name + "'");
    }

    void inferPat(const Pat& p, const Ty& t, const VarHook& onVar) {
        auto here = [&p] { return "In the pattern: " + patText(p); };
        switch (p.kind) {
        case Pat::Kind::Var: onVar(p, t); break;
        case Pat::Kind::Wildcard: break;
        case Pat::Kind::Lit: unifyAt(t, literalType(*p.lit, p.pos, true), p.pos, here); break;
        case Pat::Kind::Con: {
            auto [args, res] = constructorType(p.name, p.args.size(), true, p.pos);
            unifyAt(t, res, p.pos, here);
            for (std::size_t i = 0; i < args.size(); ++i) inferPat(*p.args[i], args[i], onVar);
            break;
        }
        case Pat::Kind::Chain: {
            std::vector<std::pair<Ty, Pos>> st;
            for (const auto& it : p.chain) {
                if (it.kind == ChainItem<Pat>::Kind::Operand) {
                    Ty v = fresh();
                    inferPat(*it.operand, v, onVar);
                    st.emplace_back(v, it.operand->pos);
                } else if (it.kind == ChainItem<Pat>::Kind::Operator) {
                    if (st.size() < 2) fail(it.pos, "Malformed infix pattern");
                    auto r = st.back();
                    st.pop_back();
                    auto l = st.back();
                    st.pop_back();
                    auto [args, res] = constructorType(it.op, 2, true, it.pos);
                    unifyAt(args[0], l.first, l.second, here);
                    unifyAt(args[1], r.first, r.second, here);
                    st.emplace_back(res, l.second);
                } else if (!st.empty()) {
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
            onVar(p, t);
            inferPat(*p.args[0], t, onVar);
            break;
        case Pat::Kind::Lazy: inferPat(*p.args[0], t, onVar); break;
        case Pat::Kind::Record: {
            auto [args, res] = constructorType(p.name, 0, false, p.pos);
            unifyAt(t, res, p.pos, here);
            for (const PatField& f : p.fields) inferPat(*f.pat, args[fieldIndex(res, p.name, f.field)], onVar);
            break;
        }
        }
    }

    // ---- expressions

    Ty inferExp(const Exp& e) {
        switch (e.kind) {
        case Exp::Kind::Var:
        case Exp::Kind::Con: return useOf(e.name, e.pos);
        case Exp::Kind::Lit: return literalType(*e.lit, e.pos, false);
        case Exp::Kind::App: {
            Ty ft = inferExp(*e.fun);
            for (std::size_t i = 0; i < e.args.size(); ++i) {
                const Exp& a = *e.args[i];
                Ty at = inferExp(a);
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
                inferPat(*p, ts.back(), hook);
            }
            Ty body = inferExp(*e.args[0]);
            popTo(mk);
            return tFuns(ts, body);
        }
        case Exp::Kind::Let: {
            std::size_t mk = mark();
            inferDecls(e.decls, false);
            Ty t = inferExp(*e.args[0]);
            popTo(mk);
            return t;
        }
        case Exp::Kind::If: {
            unifyAt(boolType(e.pos), inferExp(*e.args[0]), e.args[0]->pos, inExp(e));
            Ty a = inferExp(*e.args[1]);
            unifyAt(a, inferExp(*e.args[2]), e.args[2]->pos, inExp(e));
            return a;
        }
        case Exp::Kind::Case: {
            Ty ts = inferExp(*e.args[0]);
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
            inferQualifiers(e.stmts, true);
            Ty t = inferExp(*e.args[0]);
            popTo(mk);
            return tList(t);
        }
        case Exp::Kind::LeftSection: {
            Ty op = useOf(e.name, e.pos);
            Ty l = inferExp(*e.args[0]);
            return applyArg(op, l, e.args[0]->pos, inExp(e));
        }
        case Exp::Kind::RightSection: {
            Ty op = useOf(e.name, e.pos);
            Ty a = fresh(), b = fresh(), c = fresh();
            unifyAt(op, tFun(a, tFun(b, c)), e.pos, inExp(e));
            unifyAt(b, inferExp(*e.args[0]), e.args[0]->pos, inExp(e));
            return tFun(a, c);
        }
        case Exp::Kind::RecordCon: {
            auto [args, res] = constructorType(e.name, 0, false, e.pos);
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
    Ty inferRecordUpdate(const Exp& e) {
        Ty rec = inferExp(*e.args[0]);
        if (e.fields.empty()) return rec;
        Scheme first = valueScheme(e.fields[0].field);
        auto sp0 = splitFun(first.type);
        TyCon tc = sp0 ? headTyCon(sp0->first) : nullptr;
        if (!tc) fail(e.fields[0].field.pos, "`" + e.fields[0].field.name + "' is not a record selector");
        std::set<std::string> updated;
        for (const FieldBind& f : e.fields) updated.insert(f.field.name);
        std::set<int> fixed;
        for (const DataConInfo& dc : tc->dataCons) {
            if (std::find(dc.fields.begin(), dc.fields.end(), e.fields[0].field.name) == dc.fields.end()) continue;
            for (const std::string& label : dc.fields) {
                if (label.empty() || updated.count(label)) continue;
                Scheme fs = valueScheme(QName{tc->module, label, e.pos});
                auto sp = splitFun(fs.type);
                if (!sp) continue;
                // The Gens the field's type mentions.
                mapLeaves(sp->second, [&](const Ty& x) -> Ty {
                    if (x->tag == TypeNode::Tag::Gen) fixed.insert(x->gen);
                    return nullptr;
                });
            }
        }
        std::size_t n = first.names.size();
        std::vector<Ty> in, outP;
        for (std::size_t i = 0; i < n; ++i) {
            in.push_back(fresh());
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
            if (!sp || !sameTyCon(headTyCon(sp->first), tc))
                fail(f.field.pos, "`" + f.field.name + "' is not a field of type `" + tc->name + "'");
            unifyAt(instantiate(sp->second, outP), inferExp(*f.exp), f.exp->pos, inExp(e));
        }
        return outType;
    }

    // An operator chain in postfix order, evaluated with a stack.
    Ty inferChain(const Exp& e) {
        struct Item {
            Ty type;
            const Exp* exp;  // null for a partial result
            Pos pos;
        };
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
                st.push_back(Item{t2, nullptr, l.pos});
                break;
            }
            case ChainItem<Exp>::Kind::Negate: {
                if (st.empty()) fail(it.pos, "Malformed operator chain");
                Item v = st.back();
                st.pop_back();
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
    void inferQualifiers(const std::vector<Stmt>& stmts, bool list) {
        VarHook hook = monoBinder();
        for (const Stmt& st : stmts) {
            switch (st.kind) {
            case Stmt::Kind::Bind: {
                Ty t = inferExp(*st.exp);
                Ty a = t;
                if (list) {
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

    Ty inferDo(const Exp& e) {
        if (e.stmts.empty()) fail(e.pos, "Empty 'do' block");
        Ty monad = fresh();
        want("Monad", monad, e.pos, "a do statement");
        std::size_t mk = mark();
        VarHook hook = monoBinder();
        Ty result;
        for (std::size_t i = 0; i < e.stmts.size(); ++i) {
            const Stmt& st = e.stmts[i];
            bool last = i + 1 == e.stmts.size();
            if (last && st.kind != Stmt::Kind::Exp)
                fail(st.pos, "The last statement in a 'do' block must be an expression");
            switch (st.kind) {
            case Stmt::Kind::Bind: {
                Ty a = fresh();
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
                if (last) result = t;
                break;
            }
            }
        }
        popTo(mk);
        return result;
    }

    void inferRhs(const Rhs& rhs, const Ty& result) {
        std::size_t mk = mark();
        inferDecls(rhs.where, false);
        if (rhs.body) unifyAt(result, inferExp(*rhs.body), rhs.body->pos, inExp(*rhs.body));
        for (const GuardedRhs& g : rhs.guarded) {
            std::size_t mk2 = mark();
            inferQualifiers(g.guards, false);
            unifyAt(result, inferExp(*g.body), g.body->pos, inExp(*g.body));
            popTo(mk2);
        }
        popTo(mk);
    }

    // The equations of a function at type t.
    void inferFunBind(const Decl& d, const Ty& t) {
        const std::string& name = d.matches.at(0).name.name;
        contexts.push_back([&name] { return "In an equation for `" + name + "'"; });
        std::size_t arity = d.matches[0].pats.size();
        for (const Match& mt : d.matches)
            if (mt.pats.size() != arity) fail(mt.pos, "Equations for `" + name + "' have different numbers of arguments");
        std::vector<Ty> args;
        Ty cur = t;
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
            inferRhs(mt.rhs, cur);
            popTo(mk);
        }
        contexts.pop_back();
    }

    // ---- constraints

    // Names the unnamed variables a0, b0, ... for diagnostics.
    static std::vector<Pred> displayPreds(const std::vector<Pred>& ps) {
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
    static std::string predText(const Pred& p) { return showPred(displayPreds({p})[0]); }

    // The wanted constraints under the substitution, in head-normal form, without duplicates and
    // without those the others imply. A constraint on a type without an instance is an error.
    std::vector<Wanted> reduceWanted(const std::vector<Wanted>& ws) {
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

    static bool allIn(const std::vector<TyVar>& vs, const VarSet& set) {
        return std::all_of(vs.begin(), vs.end(), [&](const TyVar& v) { return set.count(v.id) > 0; });
    }

    // Runs a sub-inference with a buffer of its own and returns the constraints it gave rise to;
    // the enclosing buffer is left as it was. Buffers are reused, so that a binding group costs
    // no allocation for its constraints once a few are warm.
    template <class F>
    std::vector<Wanted> collect(F&& body) {
        std::vector<Wanted> inner;
        if (!spare.empty()) {
            inner = std::move(spare.back());
            spare.pop_back();
        }
        std::vector<Wanted> outer = std::exchange(wanted, std::move(inner));
        body();
        return std::exchange(wanted, std::move(outer));
    }

    // Passes constraints on to the enclosing binding.
    void defer(std::vector<Wanted>&& ws) {
        wanted.insert(wanted.end(), std::make_move_iterator(ws.begin()), std::make_move_iterator(ws.end()));
    }

    // How a binding holds the variables of its own that its constraints are sorted by.
    enum class Holds {
        Generalised,  // inferred: it quantifies them; a constraint on another variable is ambiguous
        Restricted,   // inferred under the monomorphism restriction: as Generalised, but it keeps
                      // no context, what it would retain is passed on
        Rigid,        // checked: they are its signature's rigid variables; a constraint on none of
                      // them is ambiguous
    };

    struct Split {
        std::vector<Wanted> deferred;   // on the enclosing scope's variables only: passed on
        std::vector<Wanted> retained;   // on the binding's own variables: its context
        std::vector<Wanted> ambiguous;  // to be defaulted
    };

    // Reduces the constraints of a binding and sorts them, in order, by their variables: `fixed`
    // are the enclosing scope's, `own` the binding's (see Holds). For a checked binding, those
    // its signature's context `given` entails are dropped.
    Split split(std::vector<Wanted>&& ws, const VarSet& fixed, const VarSet& own, Holds holds,
                const std::vector<Pred>& given = {}) {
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
    static Scheme quantifyBinder(const Ty& type, const VarSet& gs, const std::vector<Wanted>& retained) {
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
    void defaultAmbiguous(const std::vector<Wanted>& amb) {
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

    [[noreturn]] void ambiguous(const std::vector<const Wanted*>& group) {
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
    std::string restrictionCause(const Ty& var) const {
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
    void defaultRestricted() {
        std::vector<Wanted> rest = reduceWanted(wanted);
        wanted.clear();
        defaultAmbiguous(rest);
    }

    // ---- signatures

    Scheme signature(const QualType& q, const std::function<std::string()>& where) {
        auto r = ce.signatureScheme(q, where);
        if (!r) throw CheckFailure{r.message()};
        return r.value();
    }

    // Checks a binding (its inference given as `body`, applied to the signature's type with the
    // quantifiers rigid) against a signature. Constraints on the enclosing scope's variables are
    // passed on; the others must follow from the signature's context or are defaulted.
    // `sigText` names the signature in the messages; asked for only on a failure.
    void checkAgainst(const Scheme& sig, const std::function<std::string()>& sigText, Pos pos,
                      const std::function<void(const Ty&)>& body) {
        Skolemised sk = skolemise(sig);
        std::vector<Wanted> ws = collect([&] { body(sk.type); });
        VarSet fs = fixedVars();
        for (std::size_t i = 0; i < sk.rigid.size(); ++i)
            if (fs.count(sk.rigid[i]->var.id))
                fail(pos, "Couldn't match type `" + sk.names[i] + "' with a type of the enclosing scope\n  `" +
                              sk.names[i] + "' is a rigid type variable bound by " + sigText() +
                              "\n  and would escape its scope");
        Split parts = split(std::move(ws), fs, sk.ids, Holds::Rigid, sk.given);
        if (!parts.retained.empty()) notDeducible(parts.retained.front(), sk.given, sigText);
        defer(std::move(parts.deferred));
        defaultAmbiguous(parts.ambiguous);
    }

    // A signature's type and context with its quantifiers made rigid type variables.
    struct Skolemised {
        std::vector<std::string> names;
        std::vector<Ty> rigid;
        VarSet ids;
        std::vector<Pred> given;
        Ty type;
    };
    static Skolemised skolemise(const Scheme& sig) {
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

    // A constraint on a signature's rigid variables that its context does not give.
    [[noreturn]] void notDeducible(const Wanted& w, const std::vector<Pred>& given,
                                   const std::function<std::string()>& sigText) {
        std::string pt = predText(w.pred);
        if (given.empty())
            fail(w.pos, "No instance for (" + pt + ") arising from " + w.origin.str() + "\nPossible fix: add (" + pt +
                            ") to the context of " + sigText());
        std::string ctx;
        for (std::size_t i = 0; i < given.size(); ++i) ctx += (i ? ", " : "") + showPred(given[i]);
        fail(w.pos, "Could not deduce (" + pt + ") arising from " + w.origin.str() + "\nfrom the context (" + ctx +
                        ")\n  bound by " + sigText());
    }

    // ---- binding groups

    struct Binding {
        const Decl* decl;
        OrigName fun;                 // FunBind
        std::vector<const Pat*> vars; // PatBind
    };

    void inferDecls(const std::vector<DeclP>& decls, bool top) {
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
            for (const QName& n : d->names) sigs[origName(n)] = sc;
        }
        std::vector<Binding> binds;
        for (const DeclP& d : decls) {
            if (d->kind == Decl::Kind::FunBind && !d->matches.empty()) {
                binds.push_back(Binding{d.get(), origName(d->matches[0].name), {}});
            } else if (d->kind == Decl::Kind::PatBind && d->pat) {
                Binding b{d.get(), {}, {}};
                patBinders(*d->pat, b.vars);
                binds.push_back(std::move(b));
            }
        }
        for (const auto& [n, sc] : sigs) {
            if (top) ownSchemes[n.name] = sc;
            else bindLocal(n, sc);
        }
        // Implicitly typed bindings: their dependency graph.
        std::vector<int> implicit;
        std::map<OrigName, int, NameLess> binderOf;
        for (std::size_t i = 0; i < binds.size(); ++i) {
            const Binding& b = binds[i];
            if (b.decl->kind == Decl::Kind::FunBind && sigs.count(b.fun)) continue;
            int k = static_cast<int>(implicit.size());
            implicit.push_back(static_cast<int>(i));
            if (b.decl->kind == Decl::Kind::FunBind) binderOf[b.fun] = k;
            for (const Pat* v : b.vars)
                if (!sigs.count(origName(v->name))) binderOf[origName(v->name)] = k;
        }
        std::vector<std::vector<int>> adj(implicit.size());
        for (std::size_t k = 0; k < implicit.size(); ++k) {
            std::vector<const QName*> refs;
            refsDecl(*binds[static_cast<std::size_t>(implicit[k])].decl, refs);
            std::set<int> targets;
            for (const QName* r : refs)
                if (auto it = binderOf.find(*r); it != binderOf.end()) targets.insert(it->second);
            adj[k].assign(targets.begin(), targets.end());
        }
        for (const auto& comp : stronglyConnected(adj)) {
            std::vector<const Binding*> group;
            for (int k : comp) group.push_back(&binds[static_cast<std::size_t>(implicit[static_cast<std::size_t>(k)])]);
            inferImplicit(group, top, sigs);
        }
        // Explicitly typed functions, each against its signature.
        for (const Binding& b : binds) {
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

    void inferImplicit(const std::vector<const Binding*>& group, bool top, const std::map<OrigName, Scheme>& sigs) {
        struct Binder {
            OrigName name;
            Ty mono;
            const void* node;
            const Scheme* sig;
            Pos pos;
        };
        std::vector<Binder> bs;
        std::map<OrigName, std::size_t> byName;
        std::size_t mk = mark();
        for (const Binding* b : group) {
            if (b->decl->kind == Decl::Kind::FunBind) {
                byName[b->fun] = bs.size();
                bs.push_back(Binder{b->fun, fresh(), b->decl, nullptr, b->decl->pos});
                bindLocal(b->fun, monoScheme(bs.back().mono));
                continue;
            }
            for (const Pat* v : b->vars) {
                OrigName n = origName(v->name);
                auto sig = sigs.find(n);
                byName[n] = bs.size();
                bs.push_back(Binder{n, fresh(), v, sig == sigs.end() ? nullptr : &sig->second, v->pos});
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
                inferRhs(d.rhs, t);
                inferPat(*d.pat, t, [&](const Pat& p, const Ty& ty) {
                    unifyAt(bs[byName.at(origName(p.name))].mono, ty, p.pos, nullptr);
                });
                contexts.pop_back();
            }
        });
        popTo(mk);

        // Generalisation.
        VarSet fs = fixedVars();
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
                return b->decl->kind == Decl::Kind::PatBind || b->decl->matches.at(0).pats.empty();
            });
        Split parts = split(std::move(ws), fs, gs, restricted ? Holds::Restricted : Holds::Generalised);
        if (restricted)
            for (const Wanted& w : parts.deferred)
                for (const TyVar& v : typeVars(w.pred.type)) gs.erase(v.id);
        defer(std::move(parts.deferred));
        defaultAmbiguous(parts.ambiguous);
        for (std::size_t i = 0; i < bs.size(); ++i) {
            const Binder& b = bs[i];
            Scheme sc = quantifyBinder(types[i], gs, parts.retained);
            if (b.sig) {
                checkAgainst(*b.sig, [&b] { return "the type signature for " + b.name.name + " :: " + showScheme(*b.sig); }, b.pos,
                             [&](const Ty& t) {
                                 unifyAt(t, instantiateAt(sc, b.pos, Origin("the binding of `", b.name.name)), b.pos,
                                         nullptr);
                             });
                sc = *b.sig;
            }
            records.emplace_back(b.node, sc);
            if (top && restricted && !b.sig && !typeVars(sc.type).empty())
                restrictedTop.push_back(Restricted{b.name.name, b.pos, sc.type});
            if (top) {
                ownSchemes[b.name.name] = sc;
                if (!b.sig) topInferred.push_back(b.name.name);
            } else if (!b.sig) {
                bindLocal(b.name, sc);
            }
        }
    }

    // ---- instances and classes

    void checkInstanceMethods() {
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
                std::vector<Ty> args{inst.head.type};
                Scheme full;
                full.names = inst.names;
                full.names.resize(static_cast<std::size_t>(k));
                for (std::size_t i = 1; i < ms.names.size(); ++i) {
                    args.push_back(tGen(k + static_cast<int>(i) - 1));
                    full.names.push_back(ms.names[i]);
                }
                auto [mctx, mt] = instantiateScheme(ms, args);
                full.context = inst.context;
                full.context.insert(full.context.end(), mctx.begin(), mctx.end());
                full.type = mt;
                const Decl& md0 = *md;
                checkAgainst(full, [&] { return "the instance declaration: " + mn.name + " :: " + showScheme(full); }, md->pos, [&](const Ty& t) { inferFunBind(md0, t); });
                records.emplace_back(md.get(), full);
            }
        }
    }

    void checkDefaultMethods() {
        for (const DeclP& dp : m.tree.decls) {
            if (dp->kind != Decl::Kind::Class) continue;
            for (const DeclP& md : dp->decls) {
                if (md->kind != Decl::Kind::FunBind || md->matches.empty()) continue;
                const std::string& name = md->matches[0].name.name;
                const ValueType* v = out.findValue(name);
                if (!v || v->kind != EntityKind::Method)
                    fail(md->pos, "`" + name + "' is not a method of class `" + dp->name.name + "'");
                Scheme full = v->type;
                const Decl& md0 = *md;
                checkAgainst(full, [&] { return "the class declaration: " + name + " :: " + showScheme(full); }, md->pos,
                             [&](const Ty& t) { inferFunBind(md0, t); });
                records.emplace_back(md.get(), full);
            }
        }
    }

    // ---- results

    void finish() {
        for (auto& [node, sc] : records) out.binderTypes[node] = s.apply(sc);
        for (const std::string& n : topInferred) {
            if (out.findValue(n)) continue;
            out.valueIndex[n] = out.values.size();
            out.values.push_back(ValueType{n, EntityKind::Value, s.apply(ownSchemes.at(n)), {}});
        }
        // Values in the order the module defines them.
        std::vector<ValueType> ordered;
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
        out.valueIndex.clear();
        for (std::size_t i = 0; i < out.values.size(); ++i) out.valueIndex[out.values[i].name] = i;
    }
};

}  // namespace

Error<Unit> inferValueBindings(const CheckerEnv& env) {
    try {
        Inferencer(env).run();
    } catch (const CheckFailure& f) {
        return Fail(f.text);
    }
    return Ok();
}

}  // namespace kovra::haskell::infer
