// Types of the Haskell front end: kinds, type constructors, types, class predicates and type
// schemes; substitutions, most general unification with the occurs check, one-way matching;
// printing with qualified or unqualified constructor names; the splits the front end needs.
//
// Types are immutable values sharing structure (shared_ptr to const nodes). They are
// self-contained: a type constructor carries its defining module, its name, its kind and the names
// and arities of its data constructors, so a type outlives the session that made it. Type
// constructors (and classes) are compared by defining module and name, never by address.
//
// A type (`Ty`, a handle to a `TypeNode`; `Type` is the syntax tree of Syntax.hpp) is a type variable, a type constructor, an application (binary, as in "Typing Haskell in
// Haskell"), a bound variable of a scheme (Gen i, the i-th quantifier), or a type synonym
// application as the program wrote it: the synonym, its arguments and its expansion. Synonyms are
// transparent to unification, matching and equality but are kept for printing ("String").
//
// Function types a -> b are (->) applied to a and b; lists [] a; tuples (,,) a b c. Long arrow
// chains and tuple spines can be as long as the input, so every operation here walks types with
// explicit stacks, never by recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Lib/Prelude.hpp"

namespace kovra::haskell {

// ---------------------------------------------------------------------------------------------
// Kinds: *, k1 -> k2, and kind variables (only during kind inference).

struct KindNode;
using Kind = std::shared_ptr<const KindNode>;
struct KindNode {
    enum class Tag { Star, Fun, Var };
    Tag tag = Tag::Star;
    Kind from, to;  // Fun
    int var = 0;    // Var

    ~KindNode();  // frees long kinds (of tuples with many components) without recursion
};
Kind kStar();
Kind kFun(Kind from, Kind to);
Kind kVar(int id);
// A kind of n arguments of kind *: * -> * -> *.
Kind kStarN(int n);
// "*", "* -> *", "(* -> *) -> *"; kind variables print as "k1".
std::string showKind(const Kind& k);
bool equalKind(const Kind& a, const Kind& b);

// ---------------------------------------------------------------------------------------------
// Type constructors

// A data constructor as a type constructor knows it: its name (in the type's module), its number
// of fields and its field labels ("" for a field without one).
struct DataConInfo {
    std::string name;
    int arity = 0;
    std::vector<std::string> fields;
};

struct TypeNode;
using Ty = std::shared_ptr<const TypeNode>;

struct TyConInfo {
    enum class Sort { Data, Newtype, Synonym, Primitive };
    std::string module;  // the defining module ("Prelude" for the built-in syntax)
    std::string name;    // "Int", "[]", "->", "()", "(,)", "Inference"
    Kind kind;
    Sort sort = Sort::Data;
    int arity = 0;                     // number of declared parameters
    std::vector<DataConInfo> dataCons; // Data, Newtype: in declaration order
    Ty synRhs;                       // Synonym: the right side, parameter i as Gen i
};
using TyCon = std::shared_ptr<const TyConInfo>;

bool sameTyCon(const TyCon& a, const TyCon& b);  // same module and name

// Constructors of the built-in syntax (module Prelude): (->), [], (), and tuples of 2 or more.
TyCon tcArrow();
TyCon tcList();
TyCon tcUnit();
TyCon tcTuple(int arity);

// ---------------------------------------------------------------------------------------------
// Types

struct TyVar {
    std::int64_t id = 0;
    std::string name;    // the name written in a signature, or "" for a fresh variable
    bool rigid = false;  // a variable of a signature being checked: it never unifies with a type
    friend bool operator==(const TyVar& a, const TyVar& b) { return a.id == b.id; }
};

// A fresh variable with a process-wide unique id (printed "t" followed by the id when unnamed).
TyVar freshTyVar(const std::string& name = "", bool rigid = false);

struct TypeNode {
    enum class Tag { Var, Con, Ap, Gen, Syn };
    Tag tag = Tag::Con;
    TyVar var;                  // Var
    TyCon con;                  // Con; Syn: the synonym
    Ty fun, arg;              // Ap
    int gen = 0;                // Gen
    std::vector<Ty> synArgs;  // Syn: the arguments as written
    Ty expansion;             // Syn: the synonym's right side at these arguments

    ~TypeNode();  // frees long spines without recursion
};

Ty tVar(const TyVar& v);
Ty tCon(const TyCon& c);
Ty tAp(const Ty& f, const Ty& a);
Ty tAps(const Ty& f, const std::vector<Ty>& args);
Ty tGen(int i);
// A synonym application; the expansion is the synonym's right side at the arguments. The
// arguments must be exactly the synonym's parameters in number.
Ty tSyn(const TyCon& synonym, const std::vector<Ty>& args);
Ty tFun(const Ty& a, const Ty& b);
Ty tFuns(const std::vector<Ty>& args, const Ty& result);
Ty tList(const Ty& a);
Ty tTuple(const std::vector<Ty>& parts);
Ty tUnit();

// The type with outer synonym applications replaced by their expansions.
const Ty& expandSyn(const Ty& t);
// Head and arguments of an application spine (synonyms at the head expanded): T a b -> (T, [a, b]).
std::pair<Ty, std::vector<Ty>> splitApp(const Ty& t);
// a -> b as (a, b), synonyms expanded; nullopt when not a function type.
std::optional<std::pair<Ty, Ty>> splitFun(const Ty& t);
// The head type constructor of t, if its head is one.
TyCon headTyCon(const Ty& t);

// Exact equality: synonyms expanded, constructors by module and name, variables by id.
bool equalType(const Ty& a, const Ty& b);

// Type variables in order of first occurrence, left to right (each once).
std::vector<TyVar> typeVars(const Ty& t);
// Highest Gen index plus one.
int genCount(const Ty& t);

// Rebuilds t bottom-up with every Var and Gen leaf replaced by f(leaf) (a null result keeps the
// leaf). Unchanged subtrees are the very same nodes.
Ty mapLeaves(const Ty& t, const std::function<Ty(const Ty&)>& f);

// Replaces Gen i by args[i].
Ty instantiate(const Ty& t, const std::vector<Ty>& args);

// ---------------------------------------------------------------------------------------------
// Predicates, qualified types, schemes

struct Pred {
    std::string clsModule;  // the class's defining module
    std::string cls;        // the class name
    Ty type;
};
bool equalPred(const Pred& a, const Pred& b);
bool sameClass(const Pred& a, const Pred& b);

// A type scheme: quantifiers (their names), class context and type. The type and context refer to
// quantifier i as Gen i. A monotype is a scheme without quantifiers.
struct Scheme {
    std::vector<std::string> names;  // quantifier names ("" = choose one when printing)
    std::vector<Pred> context;
    Ty type;
};
Scheme monoScheme(const Ty& t);
// Quantifies the given variables (in that order) of a qualified type.
Scheme quantify(const std::vector<TyVar>& vars, const std::vector<Pred>& context, const Ty& t);
// Quantifies all variables of context and type, in order of first occurrence (type first).
Scheme quantifyAll(const std::vector<Pred>& context, const Ty& t);
// Instantiates the quantifiers with the given types: (context, type).
std::pair<std::vector<Pred>, Ty> instantiateScheme(const Scheme& s, const std::vector<Ty>& args);

// Equality up to renaming of bound variables (context in order, then type).
bool equalScheme(const Scheme& a, const Scheme& b);

// Removes the leading quantifiers: bound variables become (rigid) variables named as the scheme
// names them; the result is a scheme without quantifiers.
Scheme dropQuantifiers(const Scheme& s);

// Argument types and final result type; the class constraints of the context come first and count
// as arguments (so `Eq a => a -> Inference` has two arguments and result Inference). Synonyms are
// looked through where they stand for function types.
struct FunSplit {
    std::vector<Pred> constraints;
    std::vector<Ty> args;
    Ty result;
    std::size_t argumentCount() const { return constraints.size() + args.size(); }
};
FunSplit splitFunTypes(const Scheme& s);

// ---------------------------------------------------------------------------------------------
// Printing

enum class Qualify { Unqualified, Qualified };

// Haskell source text of a type: "(a -> b) -> [a] -> [b]", "Maybe (Either a b)", "(Int, Char)".
// Qualified: type constructors as "Module.Name" ("Theory.Prelude.Inference", "Prelude.Int"); the
// built-in syntax prints as syntax in both forms. Gen i prints as `genNames[i]` (or "g<i>").
std::string showType(const Ty& t, Qualify q = Qualify::Unqualified,
                     const std::vector<std::string>& genNames = {});
std::string showPred(const Pred& p, Qualify q = Qualify::Unqualified,
                     const std::vector<std::string>& genNames = {});
// "Num a => a -> a", "(Eq a, Show a) => a -> String"; no quantifiers are printed. Quantifiers
// without a name, or whose name a free variable of the scheme already uses, get the first free
// name of a, b, ..., z, a1, b1, ...
std::string showScheme(const Scheme& s, Qualify q = Qualify::Unqualified);
// The quantifier names showScheme uses.
std::vector<std::string> schemeNames(const Scheme& s);

// ---------------------------------------------------------------------------------------------
// Substitutions and unification

// A substitution from type variables (by id) to types. Bindings may mention variables bound
// elsewhere in the same substitution (triangular form); `apply` resolves them all.
class Subst {
public:
    void bind(const TyVar& v, const Ty& t);
    const Ty* lookup(const TyVar& v) const {
        const std::uint64_t i = static_cast<std::uint64_t>(v.id - base_);
        if (i < window_.size()) return window_[i] ? &window_[i] : nullptr;
        return outside_.empty() ? nullptr : lookupOutside(v.id);
    }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    // The type with every bound variable replaced, transitively.
    Ty apply(const Ty& t) const;
    Pred apply(const Pred& p) const;
    std::vector<Pred> apply(const std::vector<Pred>& ps) const;
    Scheme apply(const Scheme& s) const;
    // The variable's binding followed through variable-to-variable links: the type a variable
    // stands for at its outermost level (the result is a Var only when that variable is unbound).
    Ty shallow(const Ty& t) const;

private:
    // Inference binds variables numbered close together (the fresh ones of one check): those are
    // kept in a vector indexed by id - base_ (null: unbound), as wide as a few times the number of
    // bindings; the others in a hash map.
    std::vector<Ty> window_;
    std::int64_t base_ = 0;
    std::unordered_map<std::int64_t, Ty> outside_;
    std::size_t count_ = 0;

    const Ty* lookupOutside(std::int64_t id) const;
    bool widenTo(std::int64_t id);
};

struct UnifyError {
    enum class Kind { Mismatch, Occurs, Rigid };
    Kind kind = Kind::Mismatch;
    Ty left, right;  // the parts that do not unify (for Occurs: the variable and the type)
};

// Extends s to a most general unifier of a and b (in s), with the occurs check; rigid variables
// unify only with themselves. On failure s holds the bindings made before the failing part.
std::optional<UnifyError> unify(Subst& s, const Ty& a, const Ty& b);
// Most general unifier of a and b alone.
Error<Subst> mgu(const Ty& a, const Ty& b);

// One-way matching of a pattern with Gen variables against a type: binds Gen i (in `binds`, sized
// to at least genCount(pattern)) so that instantiate(pattern, binds) equals t. Variables of the
// pattern match only themselves.
bool matchGen(const Ty& pattern, const Ty& t, std::vector<Ty>& binds);
// One-way matching: a substitution s over the variables of `pattern` with s(pattern) = t.
std::optional<Subst> match(const Ty& pattern, const Ty& t);

// The compiler's text for a failed unification, types printed unqualified under s:
//   "Couldn't match expected type `Int' with actual type `Bool'"
//   "Occurs check: cannot construct the infinite type: a ~ [a]"
// With outer types (expected, actual) that differ from the failing parts, two lines follow:
// "Expected type: ..." and "Actual type: ...".
std::string unifyErrorText(const UnifyError& e, const Subst& s, const Ty& expected = nullptr,
                           const Ty& actual = nullptr);

}  // namespace kovra::haskell
