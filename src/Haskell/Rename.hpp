// Name resolution and the module system: which entity every name of a module refers to.
//
// The renamer takes a parsed module and the modules it imports (already renamed and checked) and
// produces a renamed module: a copy of the syntax tree in which
//
//   * every name that refers to a top-level entity (variable, data constructor, record field,
//     class method, type constructor, type synonym, class) carries its ORIGINAL NAME: `qual` is
//     the entity's defining module and `name` its name there ("Prelude" + "map", "Lists" + "map",
//     "Theory.Prelude" + "|-"), whatever qualifier or alias the source wrote. Binding occurrences
//     of top-level entities (equation names, signature and fixity names, pattern variables of
//     top-level pattern bindings, declared types, classes, constructors, fields and methods) carry
//     the module's own name; the method names of an instance body carry the class method's
//     original name.
//   * every name that refers to a local variable (bound by a lambda, a case alternative, a let or
//     where, a do or comprehension generator, an equation's patterns) has an empty `qual`; the
//     name itself is as written, so scoping of locals is lexical: an occurrence refers to the
//     nearest enclosing binder of that name.
//   * the built-in syntax "()", "[]", "(,)", "(,,)", ..., ":" and, in types, "->" belongs to module
//     "Prelude" (qual "Prelude").
//   * type variables (Type::Kind::Var) are left as written (qual "").
//   * every operator chain (Exp::Kind::Chain, Pat::Kind::Chain) is fixity-resolved and its items
//     are in POSTFIX order: an Operand item pushes its operand, an Operator item applies the
//     operator to the two topmost values (left operand below), a Negate item applies
//     `Prelude.negate` to the topmost value. A consumer evaluates a chain with a loop and a stack,
//     so a chain of 50,000 operands needs no recursion. Sections keep their form: the operand of a
//     section is fixity-checked ("(a + b +)" is fine, "(a == b ==)" is a precedence error).
//
// Everything else of the tree (positions, literals, kinds of nodes) is as the parser built it.
//
// The renamed module also lists the entities the module defines and its export environment (the
// entities it exports), which is what modules importing it see, and its own fixity declarations.
//
// Errors are compiler diagnostics ("FILE:LINE:COL: error:" and the message, Source.hpp): names not
// in scope, ambiguous names, duplicate definitions, exports and imports of unknown names, precedence
// conflicts. All errors of a module are reported together, in source order, separated by blank
// lines.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Haskell/Syntax.hpp"

namespace kovra::haskell {

// ---------------------------------------------------------------------------------------------
// Original names and entities

// An entity's original name: its defining module and its name there. Module "" is a local.
struct OrigName {
    std::string module;
    std::string name;

    bool isLocal() const { return module.empty(); }
    // "Prelude.map", "Theory.Prelude.|-"; a local's name alone.
    std::string text() const { return module.empty() ? name : module + "." + name; }
    friend auto operator<=>(const OrigName&, const OrigName&) = default;
    friend bool operator==(const OrigName&, const OrigName&) = default;
};

// The original name a resolved QName of a renamed tree stands for.
inline OrigName origName(const QName& resolved) { return OrigName{resolved.qual, resolved.name}; }

// Operator fixity. Every operator without a fixity declaration is infixl 9.
struct Fixity {
    Assoc assoc = Assoc::Left;
    int prec = 9;
    friend bool operator==(const Fixity&, const Fixity&) = default;
};

enum class EntityKind {
    Value,        // a top-level variable (function, pattern binder, or a base-library primitive)
    Constructor,  // a data constructor (parent: its type)
    Field,        // a record field selector (parent: its type)
    Method,       // a class method (parent: its class)
    Type,         // a data or newtype type constructor
    Synonym,      // a type synonym
    Class,        // a type class
};

// Values, constructors, fields and methods live in the value name space; types, synonyms and
// classes in the type name space.
bool isValueKind(EntityKind k);

struct Entity {
    EntityKind kind = EntityKind::Value;
    OrigName name;
    OrigName parent;               // Constructor, Field: the data type; Method: the class; else empty
    std::optional<Fixity> fixity;  // the fixity its defining module declares for it, if any
    Pos pos;                       // the defining occurrence
    std::string file;              // the defining module's source file

    bool isValue() const { return isValueKind(kind); }
    // The fixity the name has wherever it is used: the declared one, else infixl 9.
    Fixity fixityOrDefault() const { return fixity ? *fixity : Fixity{}; }
};

// One fixity declaration of a module, one row per operator: "infixr 5 +++, ***" gives two rows.
struct FixityDecl {
    std::string op;  // the operator as declared ("+++", "elem" for infix 4 `elem`)
    Fixity fixity;
    Pos pos;
};

// ---------------------------------------------------------------------------------------------
// Language flags

// The language flags of a session, and of a module as its LANGUAGE pragmas set them.
struct SessionFlags {
    bool emptyDataDecls = true;
    bool extendedDefaultRules = true;
    bool monomorphismRestriction = false;
    friend bool operator==(const SessionFlags&, const SessionFlags&) = default;
};

// The flags a module is checked with: the session's, turned on or off in order by the extensions
// its LANGUAGE pragmas name (MonomorphismRestriction, NoMonomorphismRestriction,
// ExtendedDefaultRules, NoExtendedDefaultRules, EmptyDataDecls, DatatypeContexts). Haskell2010
// and Haskell98 name the language; the session's flags stay as they are, as a compiler's flags
// given on its command line do. Any other name is "Unsupported extension: NAME", at its pragma.
Error<SessionFlags> moduleFlags(const Module& m, const SessionFlags& session);

// ---------------------------------------------------------------------------------------------
// Renamed modules

struct RenamedModule {
    std::string name;   // "Lists", "Theory.Prelude", "Prelude"
    std::string file;   // the source file (as given to the parser)
    bool baseLibrary = false;
    SessionFlags flags;                     // the flags the module is checked with (moduleFlags)
    std::shared_ptr<const Module> parsed;  // the module as parsed (names as written)
    Module tree;                            // the resolved copy (see the top of this file)

    // The modules the module imports, each once, in order of their first import declaration;
    // "Prelude" first when it is imported implicitly.
    std::vector<std::string> imports;
    // The base-library modules that qualified names reach without an import ("Monad.mzero"), each
    // once, in order of first use. Their instances are visible as an import's are.
    std::vector<std::string> reached;
    // The top-level entities the module defines, in source order (a type before its constructors
    // and fields, a class before its methods).
    std::vector<Entity> defined;
    // The export environment: the entities the module exports (its own or imported ones), each
    // once, in the order of the export list (source order without one).
    std::vector<Entity> exports;
    // The module's own fixity declarations: top-level and class-body ones, in source order (those
    // of let and where are local and not listed).
    std::vector<FixityDecl> fixities;

    // The entity this module defines under the name in the given name space, if any.
    const Entity* findDefined(const std::string& name, bool valueSpace) const;
    // The entity of this module's export environment with this original name, if any.
    const Entity* findExport(const OrigName& name, bool valueSpace) const;

    // The entities of the export environment with this name in the given name space.
    std::vector<const Entity*> exportsNamed(const std::string& name, bool valueSpace) const;

    // Indices into `defined`, by (value space?, name).
    std::map<std::pair<bool, std::string>, std::size_t> definedIndex;
    // Indices into `exports`, by name space ('v' or 't') followed by the name.
    std::unordered_map<std::string, std::vector<std::size_t>> exportIndex;
};

// ---------------------------------------------------------------------------------------------
// The type checker's interface point

// The type checker's results for one module (binder types, the module's checked interface:
// type constructors, classes, instances). Defined by the type checker (Haskell/Infer.hpp); the
// session only stores and passes it.
struct TypedModule;

// A module as the session keeps it once loaded: renamed and type-checked.
struct CheckedModule {
    std::shared_ptr<const RenamedModule> renamed;
    std::shared_ptr<const TypedModule> typed;  // what the type checker gave (null if it gave nothing)
};
using CheckedModuleP = std::shared_ptr<const CheckedModule>;

// Finds a module that is already checked, by name: a base-library module or a module loaded in
// the session. Null when no such module is known.
using ModuleLookup = std::function<CheckedModuleP(const std::string& name)>;

// The type checker: checks one renamed module, given the checked modules it may refer to. Every
// original name in the module's tree has its defining module among them (directly imported or
// reached through re-exports: the module of an OrigName, looked up with `lookup`), and so has
// every module whose instances are visible (follow `imports` transitively). A failure is the text
// of the compiler diagnostics.
using TypeChecker = std::function<Error<std::shared_ptr<const TypedModule>>(
    const RenamedModule& module, const ModuleLookup& lookup)>;

// A session holds the type checker it runs on every module it loads (Haskell/SessionChecker.hpp).

// ---------------------------------------------------------------------------------------------
// Renaming

struct RenameEnv {
    // The modules the module may import (base library or loaded), by name.
    ModuleLookup lookup;
    // Base-library modules by name: a qualified name "M.x" with M a base-library module resolves
    // without an import of M ("Data.List.sortBy", "Monad.mzero").
    ModuleLookup baseLookup;
    // A base-library module: primitives are allowed (a top-level type signature without a binding
    // declares a primitive value), and import lists may name entities that the imported module
    // defines without exporting them.
    bool baseLibrary = false;
    // Whether the module imports Prelude implicitly (unless it imports Prelude itself). Off for
    // the base library's Prelude and the base modules Prelude itself imports.
    bool implicitPrelude = true;
    // The session's flags, which the module's LANGUAGE pragmas may change for it.
    SessionFlags flags;
};

// Resolves every name of the module; see the top of this file.
Error<RenamedModule> renameModule(const std::shared_ptr<const Module>& module, const RenameEnv& env);

// ---------------------------------------------------------------------------------------------
// Scopes of top-level names: what a module's imports (and own definitions) bring into scope.
// Used by the renamer and for the session's interactive scope.

class GlobalScope {
public:
    // Where a name in scope comes from: imported from a module (import declaration's module and
    // position, and the file it is in; file "" for the interactive scope) or defined by the
    // module itself.
    struct Provenance {
        bool imported = true;
        std::string importedFrom;  // the module named by the import declaration
        std::string file;          // the file of the import declaration
        Pos pos;                   // the import declaration's position
    };
    struct Binding {
        const Entity* entity = nullptr;
        const Provenance* from = nullptr;
    };

    // Adds one import declaration: the entities of the module's export environment it selects,
    // under the names it makes visible (unqualified unless qualified; qualified with the module or
    // its alias). Fails for import-list items the module does not export. With `allowHidden` (the
    // base library only), an import-list item may also name an entity the module defines but
    // does not export. Nothing is copied: look-ups go through the module's export index.
    Error<Unit> addImport(const ImportDecl& decl, const std::string& file,
                          const std::shared_ptr<const RenamedModule>& module, bool allowHidden = false);
    // Adds the entities a module defines: in scope unqualified and qualified with `module`. The
    // vector must outlive the scope.
    void addDefinitions(const std::vector<Entity>& defined, const std::string& module);

    // The bindings of a name as written (qualifier included), in the value or type name space.
    // Distinct entities only (the same entity imported twice is one binding, the first).
    std::vector<Binding> lookup(const QName& name, bool valueSpace) const;
    // Every binding of the scope, import by import (for export lists and `module M` exports).
    std::vector<Binding> bindings() const;
    // Whether the entity is in scope under the name qualified with `qualifier` ("": unqualified).
    bool inScopeAs(const OrigName& name, bool valueSpace, const std::string& qualifier) const;

private:
    struct Source;
    std::vector<std::shared_ptr<const Source>> sources_;
};

// The compiler's texts for a failed look-up of a name as written, in a value or type name space:
//   "Not in scope: `x'", "Not in scope: data constructor `C'",
//   "Not in scope: type constructor or class `T'",
//   "Ambiguous occurrence `map'\nIt could refer to either `Prelude.map', imported from `Prelude' at
//    FILE:L:C\n                      or `Lists.map', imported from `Lists' at FILE:L:C"
std::string notInScopeText(const QName& name, bool valueSpace);
std::string ambiguousText(const QName& name, const std::vector<GlobalScope::Binding>& bs);

// The built-in syntax names of the value name space that always resolve, to module "Prelude":
// "[]", "()", "(,)", "(,,)", ... and ":".
bool isBuiltinValueSyntax(const std::string& name);
// The same for types: "[]", "()", "(,)", ..., "->".
bool isBuiltinTypeSyntax(const std::string& name);

}  // namespace kovra::haskell
