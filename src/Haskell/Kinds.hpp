// Kinds of type-level declarations, and the type constructors a module declares.
//
// Kind inference: the data, newtype, type synonym and class declarations of a module are split
// into strongly connected groups (a declaration depends on the declarations whose types or classes
// it mentions); each group is inferred with kind variables, in dependency order, and variables
// left open default to *. A class's kind is the kind of its parameter.
//
// Type constructors: from the declarations and their kinds, the module's `TyCon` values (data and
// newtype with their constructors; synonyms with their right sides, in dependency order, a cycle
// of synonyms being an error). Syntax types convert to `Ty` values with synonyms applied to exactly
// their parameters (a partially applied synonym is an error) and kept for printing.
//
// Names in the declarations are those of a renamed tree (Rename.hpp): type constructors and classes
// by original name, type variables as written. Diagnostics are compiler-style, with the file and
// the position of the offending type.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Haskell/Rename.hpp"
#include "Haskell/Types.hpp"

namespace kovra::haskell {

// Kinds and type constructors of names defined outside the declarations being checked.
struct TypeLookup {
    std::function<std::optional<Kind>(const OrigName&)> kindOf;  // type constructor or class
    std::function<TyCon(const OrigName&)> tyCon;                 // type constructor or synonym
};

// The kind of a built-in syntax type constructor ("->", "[]", "()", "(,)", ...), if it is one.
std::optional<Kind> builtinKind(const OrigName& name);
TyCon builtinTyCon(const OrigName& name);

// Infers the kinds of the data, newtype, synonym and class declarations among `decls` (others are
// ignored), declared by module `module` in `file`. Keys: the declared type or class.
Error<std::map<OrigName, Kind>> inferDeclKinds(const std::vector<DeclP>& decls, const std::string& module,
                                               const std::string& file, const TypeLookup& env);

// The kinds of the type variables of a type with context (a signature or an instance head), the
// type itself having kind * when `star` is set. `bound` gives the kinds of variables already in
// scope (a class method signature: the class variable).
Error<std::map<std::string, Kind>> inferTypeVarKinds(const QualType& t, const std::string& file,
                                                     const TypeLookup& env, bool star = true,
                                                     const std::map<std::string, Kind>& bound = {});

// The module's type constructors (data, newtype, synonym declarations) with the kinds given.
Error<std::map<OrigName, TyCon>> buildTyCons(const std::vector<DeclP>& decls, const std::string& module,
                                             const std::string& file, const std::map<OrigName, Kind>& kinds,
                                             const TypeLookup& env);

// Converts a syntax type. Type variables are looked up in `vars`; unknown ones are added as fresh
// variables (named as written, rigid when `rigid`) unless `addVars` is off (then an error).
// Strictness marks (!t) are dropped.
Error<Ty> convertType(const Type& t, const std::string& file, const TypeLookup& env,
                      std::map<std::string, Ty>& vars, bool addVars = true, bool rigid = false);

// A syntax type in Haskell source form, for diagnostics: "Maybe (a -> b)".
std::string showSyntaxType(const Type& t);
// The same for a type with its context: "(Eq a, Show b) => a -> b".
std::string showSyntaxQualType(const QualType& q);

}  // namespace kovra::haskell
