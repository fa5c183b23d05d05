// Core: the small, explicitly typed intermediate language that checked modules desugar into.
//
// A module's Core is its top-level binding groups in source order, plus its own fixity
// declarations. Expressions are variables, literals, applications, lambdas, lets, cases (with a
// case binder, a result type and alternatives), casts, ticks, types and coercions, in the usual
// shape of a Haskell compiler's Core. Our desugarer produces no type arguments, no class
// dictionaries, no casts, ticks or coercions; those variants exist so that Core built elsewhere
// (by hand, in the tests of its consumers) has every shape a consumer must handle.
//
// Expressions are immutable values sharing structure (shared_ptr to const nodes). Core made from
// long lists or operator chains is as deep as the input is long, so building, printing and
// destroying it never recurses along the structure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmpxx.h>

#include "Haskell/LazyRational.hpp"
#include "Haskell/Rename.hpp"
#include "Haskell/Types.hpp"

namespace kovra::haskell {

// ---------------------------------------------------------------------------------------------
// Data constructors

struct CoreDataCon {
    std::string module;   // the defining module's name ("Prelude" for lists, tuples and unit)
    std::string occName;  // the occurrence text: "Just", ":", "[]", "(,)", "True"
    int arity = 0;
    int tag = 0;          // position among its type's constructors, in declaration order
    std::vector<std::string> fields;  // record labels, "" for an unlabelled field (size arity)
    std::string typeModule, typeName;  // its type constructor
    int typeConCount = 0;  // how many constructors its type has (0 when unknown)

    // The constructor's name, qualified: "Prelude.Just", "Prelude.:".
    std::string name() const { return module + "." + occName; }
};
using DataConP = std::shared_ptr<const CoreDataCon>;

// ---------------------------------------------------------------------------------------------
// Variables

using SchemeP = std::shared_ptr<const Scheme>;

struct CoreVar {
    std::string module;   // "" for a locally bound variable
    std::string occName;  // its name in its module, or the local name
    bool isId = true;     // a term-level identifier (false: a type variable)
    bool invented = false;  // made by the compiler (ds, ds1, a pattern binding's tuple, wild)
    SchemeP type;         // see varType
    DataConP dataCon;     // the constructor when the variable stands for one, else null

    bool isLocal() const { return module.empty(); }
    // A module-level name qualified with its module and a dot ("Lists.myMap", "Prelude.map",
    // "Theory.Prelude.|-"); a local binder plain ("x", "ds1").
    std::string printedName() const { return module.empty() ? occName : module + "." + occName; }
    // The variable's type: top-level and let binders their generalised type, the others their
    // monotype. Null when the type checker gave none (a checker that gives none, or a variable the
    // desugarer invented).
    const Scheme* varType() const { return type.get(); }
};
using CoreVarP = std::shared_ptr<const CoreVar>;

CoreVarP mkLocalVar(const std::string& name, bool invented = false, SchemeP type = nullptr);
CoreVarP mkGlobalVar(const std::string& module, const std::string& name, SchemeP type = nullptr,
                     DataConP con = nullptr);

// ---------------------------------------------------------------------------------------------
// Literals. Fractional literals are exact rationals.

struct CoreLit {
    enum class Kind {
        MachChar, MachStr, MachNullAddr, MachInt, MachInt64, MachWord, MachWord64,
        MachFloat, MachDouble, MachLabel, LitInteger
    };
    Kind kind = Kind::LitInteger;
    char32_t ch = 0;    // MachChar
    std::string str;    // MachStr (UTF-8), MachLabel (the label)
    mpz_class integer;  // MachInt .. MachWord64, LitInteger
    LazyRational rational; // MachFloat, MachDouble

    static CoreLit character(char32_t c);
    static CoreLit string(std::string s);
    static CoreLit integerLit(const mpz_class& n, Kind k = Kind::LitInteger);
    static CoreLit fractional(const mpq_class& r, Kind k = Kind::MachDouble);
};
bool equalLit(const CoreLit& a, const CoreLit& b);
// The literal's printed form: 'a', "ab", 42, -7, 3/4, __NULL, __label "f".
std::string showLit(const CoreLit& l);
const char* litKindName(CoreLit::Kind k);  // "MachChar", ...

// ---------------------------------------------------------------------------------------------
// Expressions, alternatives, binding groups

struct CoreNode;
using CoreExpr = std::shared_ptr<const CoreNode>;

struct CoreBind {
    enum class Kind { NonRec, Rec };
    Kind kind = Kind::NonRec;
    std::vector<std::pair<CoreVarP, CoreExpr>> pairs;  // NonRec: exactly one
};
CoreBind mkNonRec(CoreVarP b, CoreExpr e);
CoreBind mkRec(std::vector<std::pair<CoreVarP, CoreExpr>> pairs);
// One group for a let or where: NonRec for one binding, Rec for several.
CoreBind mkGroup(std::vector<std::pair<CoreVarP, CoreExpr>> pairs);

struct AltCon {
    enum class Kind { DataAlt, LitAlt, DEFAULT };
    Kind kind = Kind::DEFAULT;
    DataConP con;  // DataAlt
    CoreLit lit;   // LitAlt
};

struct CoreAlt {
    AltCon con;
    std::vector<CoreVarP> binders;  // DataAlt: one per field
    CoreExpr rhs;
};

struct CoreNode {
    enum class Tag { Var, Lit, App, Lam, Let, Case, Cast, Tick, Type, Coercion };
    Tag tag = Tag::Var;
    CoreVarP var;      // Var: the variable; Lam: the binder; Case: the case binder
    std::shared_ptr<const CoreLit> lit;  // Lit
    CoreExpr fun, arg; // App
    CoreExpr body;     // Lam, Let: the body; Case: the scrutinee; Cast, Tick: the expression
    CoreBind bind;     // Let
    Ty type;           // Case: the result type (may be null); Type: the type
    std::vector<CoreAlt> alts;  // Case
    std::string note;  // Tick: the tick; Cast, Coercion: the coercion, as text

    CoreNode() = default;
    CoreNode(const CoreNode&) = delete;
    CoreNode& operator=(const CoreNode&) = delete;
    ~CoreNode();  // frees deep expressions without recursion
};

CoreExpr mkVar(CoreVarP v);
CoreExpr mkLit(CoreLit l);
CoreExpr mkApp(CoreExpr f, CoreExpr a);
CoreExpr mkApps(CoreExpr f, const std::vector<CoreExpr>& args);
CoreExpr mkLam(CoreVarP b, CoreExpr body);
CoreExpr mkLams(const std::vector<CoreVarP>& bs, CoreExpr body);
CoreExpr mkLet(CoreBind b, CoreExpr body);
CoreExpr mkCase(CoreExpr scrut, CoreVarP caseBinder, Ty resultType, std::vector<CoreAlt> alts);
CoreExpr mkCast(CoreExpr e, std::string coercion);
CoreExpr mkTick(std::string tick, CoreExpr e);
CoreExpr mkType(Ty t);
CoreExpr mkCoercion(std::string coercion);

CoreAlt dataAlt(DataConP c, std::vector<CoreVarP> binders, CoreExpr rhs);
CoreAlt litAlt(CoreLit l, CoreExpr rhs);
CoreAlt defaultAlt(CoreExpr rhs);

// ---------------------------------------------------------------------------------------------
// Modules

struct CoreModule {
    std::string name;
    std::vector<CoreBind> binds;        // top-level binding groups, in source order
    std::vector<FixityDecl> fixities;   // the module's own fixity declarations, in source order
};

// The data constructors of the type a type value names (quantifiers, class context and synonyms
// looked through), in declaration order, with their arities: lists give [] then :, Bool False
// then True. Nothing for functions, type variables and types without constructors (the
// primitive types).
struct DataConRef {
    std::string module;  // the type's defining module
    DataConInfo info;    // name, arity, field labels
};
std::optional<std::vector<DataConRef>> dataConsOfType(const Ty& t);
std::optional<std::vector<DataConRef>> dataConsOfType(const Scheme& s);

// ---------------------------------------------------------------------------------------------
// Debug printing, on one line:
//   Lists.len = \ds -> case ds of { [] -> 0; (:) x xs -> (Prelude.+) 1 (Lists.len xs) }
// Applications are prefix with arguments parenthesised as needed, nested lambdas merge, a let of
// one group prints "let { x = e } in b" ("let rec { ... }" for a Rec group), a case
// "case s of { alt; ... }" (the case binder when `caseBinders`), DEFAULT alternatives as
// "DEFAULT". Constructors in alternatives print by occurrence name.

struct CorePrintOptions {
    bool qualified = true;     // globals with their module ("Prelude.map"); else the name alone
    bool caseBinders = false;  // "case s of wild { ... }"
    bool marks = false;        // invented variables with a trailing "*"
};

std::string showCore(const CoreExpr& e, const CorePrintOptions& o = {});
std::string showCoreBind(const CoreBind& b, const CorePrintOptions& o = {});
// One line per binding: "Lists.len = ..."; a Rec group prints "rec {" .. "}" around its lines.
std::string showCoreModule(const CoreModule& m, const CorePrintOptions& o = {});
std::string showVar(const CoreVar& v, const CorePrintOptions& o = {});

}  // namespace kovra::haskell
