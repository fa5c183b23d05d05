// Syntax trees of Haskell modules, expressions, patterns and types, as the parser builds them.
//
// Trees keep source positions and names as written (with their qualifiers). Operator chains are
// kept unresolved, as the list of operands, operators and negations that the source wrote, until
// the fixities are known. Long flat constructs (applications, list literals, tuples, operator
// chains, function types, statement and declaration lists) are vectors, so the depth of a tree is
// bounded by the parser's nesting limit, whatever the length of the input.
//
// A tree is built once by the parser and then treated as a value.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "Haskell/LazyRational.hpp"
#include "Haskell/Source.hpp"

namespace kovra::haskell {

// A name as written: its qualifier ("" when unqualified) and the name itself. Operators are kept
// without parentheses or backquotes ("+", ":", "div"); the special constructors are "()", "[]",
// "(,)", "(,,)", ... and, in types, "->".
struct QName {
    std::string qual;
    std::string name;
    Pos pos;

    bool isQualified() const { return !qual.empty(); }
    // A constructor name: starts with an upper-case letter or ':' or is a special constructor.
    bool isCon() const;
    // An operator symbol (as opposed to an identifier).
    bool isSym() const;
    // The name with its qualifier, "M.x", "Theory.Prelude.|-".
    std::string text() const { return qual.empty() ? name : qual + "." + name; }
};

// Special constructor names.
std::string tupleConName(std::size_t arity);  // "(,)" for 2

struct Literal {
    enum class Kind { Integer, Fraction, Char, String };
    Kind kind = Kind::Integer;
    mpz_class integer;  // Integer
    LazyRational fraction; // Fraction, exact
    char32_t ch = 0;    // Char
    std::string str;    // String (UTF-8)
    std::string text;   // the literal as written
};

struct Exp;
struct Pat;
struct Type;
struct Decl;
using ExpP = std::shared_ptr<Exp>;
using PatP = std::shared_ptr<Pat>;
using TypeP = std::shared_ptr<Type>;
using DeclP = std::shared_ptr<Decl>;

// ---------------------------------------------------------------------------------------------
// Types

struct Assertion {  // a class constraint: class applied to types, "Eq a", "Monad m"
    QName cls;
    std::vector<TypeP> args;
    Pos pos;
};
using Context = std::vector<Assertion>;

struct Type {
    enum class Kind {
        Var,    // name.name
        Con,    // name: a type constructor, "()", "[]", "->", "(,)", ...
        App,    // fun applied to args (at least one)
        Fun,    // parts[0] -> parts[1] -> ... -> parts.back() (at least two)
        List,   // [parts[0]]
        Tuple,  // (parts[0], parts[1], ...) (at least two)
        Bang,   // !parts[0]: a strict constructor field (data declarations only)
    };
    Kind kind = Kind::Con;
    Pos pos;
    QName name;
    TypeP fun;
    std::vector<TypeP> parts;  // App: the arguments
};

// A type with an optional class context: "Eq a => a -> Bool".
struct QualType {
    Context context;
    TypeP type;
};

// ---------------------------------------------------------------------------------------------
// Operator chains: operands, operators and negations in source order.

template <class T>
struct ChainItem {
    enum class Kind { Operand, Operator, Negate };
    Kind kind = Kind::Operand;
    std::shared_ptr<T> operand;  // Operand
    QName op;                    // Operator
    bool backquoted = false;     // Operator written `op`
    Pos pos;
};

// ---------------------------------------------------------------------------------------------
// Patterns

struct PatField {
    QName field;
    PatP pat;
};

struct Pat {
    enum class Kind {
        Var,      // name
        Wildcard, // _
        Lit,      // lit (negative numbers included: the sign is in the value)
        Con,      // name applied to args (possibly none)
        Chain,    // an unresolved infix chain of constructor operators: chain
        Tuple,    // args (at least two)
        List,     // args
        As,       // name@args[0]
        Lazy,     // ~args[0]
        Record,   // name { fields }
    };
    Kind kind = Kind::Var;
    Pos pos;
    QName name;
    std::shared_ptr<const Literal> lit;
    std::vector<PatP> args;
    std::vector<ChainItem<Pat>> chain;
    std::vector<PatField> fields;
};

// ---------------------------------------------------------------------------------------------
// Expressions

struct Stmt {
    enum class Kind { Bind, Let, Exp };  // pat <- exp, let decls, exp
    Kind kind = Kind::Exp;
    Pos pos;
    PatP pat;
    ExpP exp;
    std::vector<DeclP> decls;
};

struct GuardedRhs {
    Pos pos;
    std::vector<Stmt> guards;  // pattern guards, let guards and boolean guards
    ExpP body;
};

// The right side of an equation or case alternative: either a plain body or guarded bodies, and
// the declarations of its where clause.
struct Rhs {
    ExpP body;                        // null when guarded
    std::vector<GuardedRhs> guarded;  // empty when plain
    std::vector<DeclP> where;
};

struct Alt {
    Pos pos;
    PatP pat;
    Rhs rhs;
};

struct FieldBind {
    QName field;
    ExpP exp;
};

struct Exp {
    enum class Kind {
        Var,          // name: a variable, or an operator in parentheses such as (+)
        Con,          // name: a constructor, including (), [], (,), (:)
        Lit,          // lit
        App,          // fun applied to args (at least one), left to right
        Chain,        // unresolved operator chain: chain
        Paren,        // (args[0])
        Lambda,       // \pats -> args[0]
        Let,          // let decls in args[0]
        If,           // if args[0] then args[1] else args[2]
        Case,         // case args[0] of alts (alts may be empty: case e of {})
        Do,           // do stmts
        Tuple,        // (args...) at least two
        List,         // [args...]
        ArithSeq,     // [from (, then) .. (to)]: args[0] from, seqThen, seqTo (either may be null)
        ListComp,     // [args[0] | stmts]
        LeftSection,  // (args[0] op): op in name, backquoted
        RightSection, // (op args[0])
        RecordCon,    // name { fields }
        RecordUpd,    // args[0] { fields }
        TypeSig,      // args[0] :: sigType
        // Pattern syntax, only valid where the expression turns out to be a pattern.
        Wildcard,     // _
        As,           // name@args[0]
        Lazy,         // ~args[0]
    };
    Kind kind = Kind::Var;
    Pos pos;
    QName name;
    bool backquoted = false;  // sections: the operator was written `op`
    std::shared_ptr<const Literal> lit;
    ExpP fun;
    std::vector<ExpP> args;
    std::vector<ChainItem<Exp>> chain;
    std::vector<PatP> pats;
    std::vector<DeclP> decls;
    std::vector<Alt> alts;
    std::vector<Stmt> stmts;
    std::vector<FieldBind> fields;
    ExpP seqThen, seqTo;
    QualType sigType;
};

// ---------------------------------------------------------------------------------------------
// Declarations

// One equation of a function: name pats rhs, written prefix (f x y = ...) or infix (x |- y = ...).
struct Match {
    Pos pos;
    QName name;
    bool infix = false;
    std::vector<PatP> pats;
    Rhs rhs;
};

struct ConField {  // a field of a record constructor: names :: type (type may be Bang)
    std::vector<QName> names;
    TypeP type;
};

struct ConDecl {
    enum class Kind { Prefix, Infix, Record };
    Kind kind = Kind::Prefix;
    Pos pos;
    QName name;                // the constructor (an operator for Infix)
    std::vector<TypeP> args;   // Prefix: the fields; Infix: the two operands (either may be Bang)
    std::vector<ConField> fields;  // Record
};

enum class Assoc { Left, Right, None };

struct Decl {
    enum class Kind {
        TypeSig,   // names :: sigType
        Fixity,    // infixl/infixr/infix prec ops
        FunBind,   // the adjacent equations of one function (or a variable: one equation, no patterns)
        PatBind,   // pat rhs
        Data,      // data context => name tyvars = cons deriving
        Newtype,   // newtype context => name tyvars = cons[0] deriving
        TypeSyn,   // type name tyvars = type
        Class,     // class context => name tyvars where decls
        Instance,  // instance context => name instType where decls
        Default,   // default (types)
    };
    Kind kind = Kind::TypeSig;
    Pos pos;
    std::vector<QName> names;  // TypeSig: the names; Fixity: the operators
    QualType sigType;          // TypeSig
    Assoc assoc = Assoc::Left; // Fixity
    int prec = 9;              // Fixity (9 when omitted)
    std::vector<Match> matches;  // FunBind
    PatP pat;                  // PatBind
    Rhs rhs;                   // PatBind
    QName name;                // Data, Newtype, TypeSyn, Class: the declared name; Instance: the class
    std::vector<QName> tyvars; // Data, Newtype, TypeSyn, Class
    Context context;           // Data, Newtype, Class, Instance
    std::vector<ConDecl> cons; // Data, Newtype
    std::vector<QName> deriving;
    TypeP type;                // TypeSyn: the right side; Instance: the instance type
    std::vector<TypeP> types;  // Default
    std::vector<DeclP> decls;  // Class, Instance bodies
};

// ---------------------------------------------------------------------------------------------
// Modules

struct ExportSpec {
    enum class Kind { Var, Thing, ThingAll, ThingWith, Module };
    Kind kind = Kind::Var;
    Pos pos;
    QName name;                  // the variable, type or class; Module: the module name in name.name
    std::vector<QName> members;  // ThingWith
};

struct ImportSpec {  // entity of an import list: same kinds as exports, without Module
    ExportSpec::Kind kind = ExportSpec::Kind::Var;
    Pos pos;
    QName name;
    std::vector<QName> members;
};

struct ImportDecl {
    Pos pos;
    std::string module;
    bool qualified = false;
    std::string as;  // "" when absent
    bool hiding = false;
    bool hasList = false;  // an import list (or hiding list) was given
    std::vector<ImportSpec> items;
};

struct Module {
    std::string file;
    Pos pos;
    std::string name = "Main";  // "Main" when the header is absent
    bool hasHeader = false;
    bool hasExports = false;  // an export list was given (absent: everything is exported)
    std::vector<ExportSpec> exports;
    std::vector<ImportDecl> imports;
    std::vector<DeclP> decls;
    std::vector<std::string> languagePragmas;  // the extensions LANGUAGE pragmas name, in order
    std::vector<Pos> languagePragmaPositions;  // their pragmas' positions
};

// ---------------------------------------------------------------------------------------------
// Compact printed forms, used by tests and debugging. Examples:
//   application (f x y), operator chain {x + neg y}, lambda (\ x y -> e), list [a, b],
//   function type (-> a b c), constraint (=> (Eq a) t).
std::string showExp(const Exp& e);
std::string showPat(const Pat& p);
std::string showType(const Type& t);
std::string showQualType(const QualType& t);
std::string showDecl(const Decl& d);
std::string showModule(const Module& m);

}  // namespace kovra::haskell
