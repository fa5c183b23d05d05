// Type checking of a renamed module: kinds and type constructors (Kinds.hpp), classes and
// instances (Classes.hpp, derived instances included), and Hindley-Milner inference of the value
// bindings with let-polymorphism, dependency analysis of binding groups, explicit signatures
// (polymorphic recursion allowed; a signature more general than the inferred type is rejected),
// expression signatures, context reduction, ambiguity checks and defaulting. The module's flags
// (RenamedModule::flags) choose the defaulting rules (with ExtendedDefaultRules the candidates
// (), Integer, Double; without, Integer, Double and the standard rules) and whether the
// monomorphism restriction applies (both of its rules; off by default).
//
// The result, a `TypedModule`, is the module's checked interface (what importing modules see) and
// the binder types the desugarer reads.
//
// Binder types: a side table keyed by the address of the binder's node in the renamed tree
// (`RenamedModule::tree`, which the session keeps alive and never changes):
//   * a function binding (Decl::Kind::FunBind), top-level or local: key the Decl; value its
//     generalised scheme (quantifiers, class context, type);
//   * a variable pattern (Pat::Kind::Var) or as-pattern (Pat::Kind::As): key the Pat; value the
//     generalised scheme for the binders of pattern bindings (top-level, let, where), the monotype
//     (a scheme without quantifiers) for lambda, case, function-argument, do and generator
//     binders;
//   * a variable pattern written as an expression where the parser keeps patterns as expressions
//     does not occur: the renamed tree has patterns as Pat nodes.
// So the type of a let-bound "my_subterm" is `binderTypes` at its FunBind Decl.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Haskell/Classes.hpp"
#include "Haskell/Kinds.hpp"
#include "Haskell/Rename.hpp"
#include "Haskell/Types.hpp"

namespace kovra::haskell {

// A top-level value entity of a module with its type.
struct ValueType {
    std::string name;
    EntityKind kind = EntityKind::Value;  // Value, Constructor, Field or Method
    Scheme type;
    OrigName parent;                      // Constructor, Field: the type; Method: the class
};

struct TypedModule {
    std::string name;
    // Type constructors and synonyms the module declares, by name.
    std::map<std::string, TyCon> tyCons;
    // Classes the module declares, by name.
    std::map<std::string, ClassInfoP> classes;
    // Instances the module declares (derived ones included), in source order.
    std::vector<Instance> instances;
    // Every top-level value entity the module defines: value binders (and base-library
    // primitives), data constructors, record field selectors and class methods, in source order.
    std::vector<ValueType> values;
    std::map<std::string, std::size_t> valueIndex;  // name -> index into values
    // Binder types, keyed by node address (see the top of this file).
    std::unordered_map<const void*, Scheme> binderTypes;

    const ValueType* findValue(const std::string& name) const;
    const Scheme* binderType(const void* node) const;
};

// The class environments of imported classes and instances, kept for the modules checked next.
// Such an environment depends only on the modules whose declarations are visible, and every module
// checked against the same modules (each generated module of the front end) would build it again,
// checking every pair of instances for overlap. The last few are kept, by the identity of the
// modules' checked forms; an entry goes once one of them is gone. A session holds one, which its
// copies share: the threads that use them may use it at once.
class ImportedClassCache {
public:
    std::optional<ClassEnv> find(const std::vector<std::shared_ptr<const TypedModule>>& visible) const;
    void remember(const std::vector<std::shared_ptr<const TypedModule>>& visible, const ClassEnv& env);

private:
    struct Entry {
        std::vector<std::weak_ptr<const TypedModule>> modules;
        ClassEnv env;
    };
    static constexpr std::size_t maxEntries = 8;
    mutable std::mutex lock_;
    std::deque<Entry> entries_;
};

// Checks one renamed module: the front end's own type checker.
Error<std::shared_ptr<const TypedModule>> checkModule(const RenamedModule& module, const ModuleLookup& lookup);
// The same, taking the class environment of the imports from `cache` when a module checked before
// against the same modules left it there (a module that declares classes builds its own). The
// result is the same with or without a cache (null: none).
Error<std::shared_ptr<const TypedModule>> checkModuleCached(const RenamedModule& module, const ModuleLookup& lookup,
                                                            ImportedClassCache* cache);

}  // namespace kovra::haskell
