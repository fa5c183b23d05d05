// The type checker of a compiler session, with the base library as that checker sees it.
//
// A session runs its type checker on every module it loads, and the modules import the base
// library (Prelude, Data.List, ...), checked by the same checker. So the base library belongs to
// the checker value: it is made on first use and shared by every session holding the value (the
// copies of a session and the sessions made from them); a session with another checker value
// sees the base library of that one.
//   * The front end's own checker (Haskell.Infer's checkModule) sees the base library read from
//     the interfaces embedded when the program was built (Haskell/Interface.hpp: no syntax trees,
//     no binder types), module by module on first use; without embedded interfaces (the tool that
//     makes them) it checks it from its sources. Every session starts with one value of it, so
//     the library is read once per process.
//   * Another checker (a test's: one that accepts everything checks nothing, modules are then
//     renamed only) sees the base library parsed, renamed and checked with it.
//
// The values are handles: copies share the library, and the threads that hold them may use them
// at once.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Haskell/Rename.hpp"

namespace kovra::haskell {

class ImportedClassCache;

class SessionChecker {
public:
    // The front end's own checker, as every session starts with it: one value per process.
    SessionChecker();
    // Another checker, with a base library of its own.
    explicit SessionChecker(TypeChecker check);
    // The front end's own checker with a base library of its own, made afresh on first use (for
    // measuring how long making it takes).
    static SessionChecker builtinUnshared();

    // Renames and type-checks one module. The front end's own checker keeps the class
    // environments of imports in `classes` (another checker does not use it).
    Error<CheckedModuleP> compile(const std::shared_ptr<const Module>& parsed, const RenameEnv& env,
                                  ImportedClassCache& classes) const;

    // A base-library module as this checker sees it; the failure is the compiler's diagnostics.
    // Null when the name is not a base module. The pointer lives as long as this value or a copy.
    const Error<CheckedModuleP>* baseModule(const std::string& module) const;
    // The same module checked from its source, with its syntax tree and binder types (for
    // desugaring the module itself); checked on first request.
    const Error<CheckedModuleP>* checkedBaseModule(const std::string& module) const;
    // Every base-library module that failed to compile, with its diagnostics (empty when all do).
    std::vector<std::pair<std::string, std::string>> baseLibraryErrors() const;

    // Whether two values are the very same checker (shared state).
    bool sameAs(const SessionChecker& o) const { return s_ == o.s_; }

    struct State;

private:
    explicit SessionChecker(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
};

// Whether a module name is one of the base library's.
bool isBaseModule(const std::string& module);
// The same for the front end's own checker as sessions start with it (SessionChecker()).
const Error<CheckedModuleP>* baseModule(const std::string& module);
const Error<CheckedModuleP>* checkedBaseModule(const std::string& module);
std::vector<std::pair<std::string, std::string>> baseLibraryErrors();

}  // namespace kovra::haskell
