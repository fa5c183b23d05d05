// The engine of value inference, in the style of "Typing Haskell in Haskell": one inferencer per
// module, its parts in one file per concept. Expressions and patterns (InferExpr.cpp), the
// constraints of a binding (Generalise.cpp: reduction, splitting, defaulting, quantifying),
// binding groups, signatures and methods (InferBind.cpp), the dependency analysis of bindings
// (BindingGroups.cpp) and the texts of the diagnostics (InferText.cpp). Not used outside the
// type checker.
//
// One substitution serves the whole module; type errors end the check with one diagnostic (a
// CheckFailure, turned into a Fail at the boundary). Lists, operator chains, application spines
// and statement lists are walked with loops; recursion follows only the real nesting of the
// syntax, which the parser bounds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Haskell/InferInternal.hpp"

namespace kovra::haskell::infer {

struct CheckFailure {
    std::string text;
};

using VarSet = std::unordered_set<std::int64_t>;

inline bool isBareVar(const Ty& t) { return expandSyn(t)->tag == TypeNode::Tag::Var; }

// Source-like texts of expressions and patterns for diagnostics, cut short when long.
std::string varName(const QName& n);
std::string patText(const Pat& p, int depth = 0);
std::string expText(const Exp& e, int depth = 0);
std::string ordinal(std::size_t i);  // "first", "second", ...

// A value binding of a declaration list.
struct Binding {
    const Decl* decl;
    OrigName fun;                  // FunBind
    std::vector<const Pat*> vars;  // PatBind
};

// The function and pattern bindings of a declaration list, in order.
std::vector<Binding> bindingsOf(const std::vector<DeclP>& decls);

// The bindings without a signature (a function's in `sigs`, or every variable of a pattern's)
// split into strongly connected components of their references, each after those it refers to.
std::vector<std::vector<const Binding*>> implicitGroups(const std::vector<Binding>& binds,
                                                        const std::map<OrigName, Scheme>& sigs);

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

// The inferencer of one module: its substitution, scope and wanted constraints.
class Inferencer {
public:
    explicit Inferencer(const CheckerEnv& e) : ce(e), m(*e.module), out(*e.out), classes(*e.classes) {}
    void run();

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

    // ---- failures (InferExpr.cpp)
    [[noreturn]] void fail(Pos pos, std::string msg);

    // ---- basic types and classes
    Ty preludeType(const std::string& name, Pos pos);
    Ty boolType(Pos pos) { return preludeType("Bool", pos); }
    Ty charType(Pos pos) { return preludeType("Char", pos); }
    void want(const char* cls, const Ty& t, Pos pos, const Origin& origin);
    void setUpDefaults();
    Ty fresh() { return tVar(freshTyVar()); }

    // ---- scope
    std::size_t mark() const { return scope.size(); }
    void bindLocal(const OrigName& n, const Scheme& sc);
    void popTo(std::size_t k);
    const Scheme* findLocal(const OrigName& n) const;
    VarSet fixedVars() const;

    // ---- values
    const Scheme& valueScheme(const QName& n);
    Ty instantiateAt(const Scheme& sc, Pos pos, const Origin& origin);

    // `n` is a name of the module's tree.
    Ty useOf(const QName& n, Pos pos) { return instantiateAt(valueScheme(n), pos, Origin::quoting("a use of `", n.name)); }

    // ---- unification
    using Where = std::function<std::string()>;
    void unifyAt(const Ty& expected, const Ty& actual, Pos pos, const Where& where);
    Ty applyArg(const Ty& ft, const Ty& at, Pos pos, const Where& where);

    // ---- literals
    Ty literalType(const Literal& l, Pos pos, bool pattern);

    // ---- patterns
    using VarHook = std::function<void(const Pat&, const Ty&)>;
    VarHook monoBinder();
    std::pair<std::vector<Ty>, Ty> constructorType(const QName& con, std::size_t arity, bool exact, Pos pos);
    std::size_t fieldIndex(const Ty& result, const QName& con, const QName& field);
    void inferPat(const Pat& p, const Ty& t, const VarHook& onVar);

    // ---- expressions
    Ty inferExp(const Exp& e);
    Ty inferRecordUpdate(const Exp& e);
    Ty inferChain(const Exp& e);
    void inferQualifiers(const std::vector<Stmt>& stmts, bool list);
    Ty inferDo(const Exp& e);
    void inferRhs(const Rhs& rhs, const Ty& result);
    void inferFunBind(const Decl& d, const Ty& t);

    // ---- constraints (Generalise.cpp)
    static std::vector<Pred> displayPreds(const std::vector<Pred>& ps);
    static std::string predText(const Pred& p) { return showPred(displayPreds({p})[0]); }
    std::vector<Wanted> reduceWanted(const std::vector<Wanted>& ws);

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
    void defer(std::vector<Wanted>&& ws);

    // What a binding does with its own variables (`own` of split), which decides where its
    // constraints go.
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
    Split split(std::vector<Wanted>&& ws, const VarSet& fixed, const VarSet& own, Holds holds,
                const std::vector<Pred>& given = {});
    static Scheme quantifyBinder(const Ty& type, const VarSet& gs, const std::vector<Wanted>& retained);
    void defaultAmbiguous(const std::vector<Wanted>& amb);
    [[noreturn]] void ambiguous(const std::vector<const Wanted*>& group);
    std::string restrictionCause(const Ty& var) const;
    void defaultRestricted();

    // ---- signatures (InferBind.cpp)
    Scheme signature(const QualType& q, const std::function<std::string()>& where);
    void checkAgainst(const Scheme& sig, const std::function<std::string()>& sigText, Pos pos,
                      const std::function<void(const Ty&)>& body);
    [[noreturn]] void notDeducible(const Wanted& w, const std::vector<Pred>& given,
                                   const std::function<std::string()>& sigText);

    // ---- binding groups
    void inferDecls(const std::vector<DeclP>& decls, bool top);
    void inferImplicit(const std::vector<const Binding*>& group, bool top, const std::map<OrigName, Scheme>& sigs);

    // ---- instances and classes
    void checkInstanceMethods();
    void checkDefaultMethods();

    // ---- results
    void finish();
};

}  // namespace kovra::haskell::infer
