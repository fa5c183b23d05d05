// The compiler session: flags, import paths, targets, the module graph, the loaded modules and the
// interactive scope, as one immutable value.
//
// A Session is a thin handle to shared, immutable state: copying it is a snapshot, every
// operation returns a new session and leaves the one it was given exactly as it was, and the
// loaded modules (parsed, renamed and checked) are shared between all the sessions that hold them.
//
// A session runs its type checker (Haskell/SessionChecker.hpp: the front end's own unless the
// session is given another) on every module it loads. The base library (Prelude, Data.List, ...)
// is not part of any session: it belongs to the checker, and for the front end's own it is checked
// when the program is built, read once per process and shared. Its modules are not found through
// the import paths, are never targets and never appear in a module graph; every session's modules
// may import them.
//
// Module names are compared as texts. A module `A.B` is found on an import path as A/B.hs or
// A/B.lhs. A module the session knows (it is in the module graph) keeps the source path and the
// text it was loaded with: targets by name and imports resolve to it before the import paths are
// searched, and it becomes stale only when its text (an in-memory target's) or its file's time
// stamp changes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Haskell/Rename.hpp"
#include "Haskell/SessionChecker.hpp"

namespace kovra::haskell {

// ---------------------------------------------------------------------------------------------
// Flags, time stamps, targets

// The flags (SessionFlags) are declared with the renamer, which applies a module's LANGUAGE
// pragmas to them.

// A point in time for in-memory sources (the clock when the text was made).
using TimeStamp = std::int64_t;
TimeStamp clockTime();

struct TargetId {
    enum class Kind { File, Module };
    Kind kind = Kind::File;
    std::string name;  // the file path, or the module name
    friend bool operator==(const TargetId&, const TargetId&) = default;
    std::string text() const { return name; }
};

struct Target {
    TargetId id;
    bool allowObjectCode = true;
    // An in-memory source: compiled instead of the file's text, counting as newer than any
    // earlier compilation of the module.
    std::optional<std::string> source;
    TimeStamp time = 0;
};

Target fileTarget(const std::string& path);
Target moduleTarget(const std::string& module);

// A target for a path or module name: an existing file (also with .hs or .lhs appended) is a
// target by file, a module name a target by module name; otherwise
// "target `x' is not a module name or a source file".
Error<Target> guessTarget(const std::string& pathOrModule);

// ---------------------------------------------------------------------------------------------
// Module summaries and the module graph

struct ModSummary {
    std::string module;                  // "Theory.Prelude"
    std::string path;                    // the source path as found
    std::vector<std::string> imports;    // the imported modules as written, in source order
    std::vector<Pos> importPositions;    // their import declarations' positions
    std::string text;                    // the source text (in-memory or the file's)
    bool inMemory = false;               // the text came from a target's in-memory source
    std::int64_t fileTime = 0;           // the file's modification time when it was read
    std::shared_ptr<const Module> parsed;  // null when the text does not parse
    std::string parseError;                // the parser's diagnostics then
    // `parsed` holds only the module's header (name, exports, imports, pragmas), as a compacted
    // session keeps it: the text is parsed again when the module is compiled.
    bool headerOnly = false;
};
using ModSummaryP = std::shared_ptr<const ModSummary>;

// A strongly connected component of the module graph.
struct ModuleSCC {
    bool cyclic = false;  // several modules, or one that imports itself
    std::vector<ModSummaryP> modules;
};

// The components, every module after the modules it imports (imports of modules outside the
// graph ignored). Modules of a component keep their order in the graph.
std::vector<ModuleSCC> topSortModuleGraph(const std::vector<ModSummaryP>& graph);
std::vector<ModSummaryP> flattenSCCs(const std::vector<ModuleSCC>& sccs);

// ---------------------------------------------------------------------------------------------
// Loaded modules

struct LoadedModule {
    ModSummaryP summary;
    CheckedModuleP checked;    // null when the module failed to compile
    std::string diagnostics;   // the compiler's diagnostics when it failed
    // The modules of the session it was compiled against (its imports in the graph).
    std::vector<std::shared_ptr<const LoadedModule>> deps;
    SessionFlags flags;        // the session's flags it was compiled under
    SessionChecker checker;    // the session's type checker it was checked by
    bool ok() const { return checked != nullptr; }
};
using LoadedModuleP = std::shared_ptr<const LoadedModule>;

// ---------------------------------------------------------------------------------------------
// Sessions

class Session {
public:
    // A session with the default flags, no import paths, the front end's own type checker, no
    // targets, nothing loaded.
    Session();

    const SessionFlags& flags() const;
    const std::vector<std::string>& importPaths() const;
    const SessionChecker& checker() const;
    const std::vector<Target>& targets() const;
    // The module graph of the last dependency analysis or load, every module after the modules it
    // imports.
    const std::vector<ModSummaryP>& moduleGraph() const;
    // The loaded modules (failed ones included), by name.
    const std::map<std::string, LoadedModuleP>& loadedModules() const;
    // The modules of the interactive scope besides "Prelude", as last set.
    const std::vector<std::string>& context() const;

    Session withFlags(const SessionFlags& f) const;
    Session withImportPaths(std::vector<std::string> paths) const;
    // The same session with another type checker: the next load checks every module again with it.
    Session withChecker(const SessionChecker& c) const;

    // Targets: add (a target with the same id is replaced), remove (by id; absent ids are
    // ignored), set.
    Session addTarget(const Target& t) const;
    Session removeTarget(const TargetId& id) const;
    Session setTargets(std::vector<Target> ts) const;

    // Dependency analysis: the module graph of the targets and every module they import,
    // directly or indirectly, found through the known modules and the import paths; nothing is
    // compiled. Fails for a module that cannot be found or read, a file that does not parse far
    // enough to give its module name, and two targets for one module. A cycle is not an error
    // here: the graph holds it, and loading reports it.
    Error<Session> depanal() const;

    // Loads all targets: analyses the dependencies, then compiles every module of the graph in
    // dependency order, reusing the loaded modules that are not stale (same summary, compiled
    // against the same imports), and unloads every module that is not in the graph. A module that
    // fails (parse, name or type errors, an import cycle, an import that failed) does not stop the
    // load; its diagnostics stay with it. Fails only when the dependency analysis fails. The flag
    // tells whether every module compiled. The interactive scope is reset to Prelude alone.
    struct LoadResult;
    Error<LoadResult> load() const;

    // The summary of a module of the graph: "module is not part of the module graph: `X'".
    Error<ModSummaryP> getModSummary(const std::string& module) const;
    // A loaded module's checked form; its diagnostics when it failed to compile;
    // "module is not loaded: `X'" when it is not loaded.
    Error<CheckedModuleP> checkedModule(const std::string& module) const;
    // The same with the module's syntax tree and binder types (for desugaring it): the checked
    // form, or for a module a compacted session keeps as its interface, the module compiled again
    // from its text against the same modules and flags.
    Error<CheckedModuleP> checkedModuleWithTrees(const std::string& module) const;

    // The same session keeping of every loaded module only what importing modules see: its
    // interface (Haskell/Interface.hpp) and a summary whose parsed form is the header alone. What
    // the session computes does not change (see checkedModuleWithTrees; a module compiled again
    // is parsed again from its text); a front end compacts a session once it has read what it
    // needs of the modules it loaded. The very same session when there is nothing to drop.
    Session compacted() const;

    // The interactive scope: plain imports of "Prelude" and of the given modules (each a loaded
    // module or a base-library module): "module is not loaded: `X'" otherwise.
    Error<Session> setContext(const std::vector<std::string>& modules) const;
    // Resolves an unqualified name (identifier or operator, as text) in the interactive scope:
    // its original name when it is in scope and unambiguous, else the compiler's text
    // ("Not in scope: `x'", "Ambiguous occurrence `map' ..."). The built-in syntax "[]", "()",
    // "(,)", ... and ":" always resolves (to module "Prelude").
    Error<OrigName> parseName(const std::string& name) const;

    // Whether two sessions are the very same value (shared state).
    bool sameAs(const Session& o) const { return d_ == o.d_; }

    struct Data;

private:
    explicit Session(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
    std::shared_ptr<const Data> d_;
    Session modified(const std::function<void(Data&)>& f) const;
};

struct Session::LoadResult {
    Session session;
    bool allOk = true;
};

// The session of the front end's set-up: EmptyDataDecls and ExtendedDefaultRules on, the
// monomorphism restriction off, and the import paths `cwd` and `cwd` followed by "/Kovra/".
Session initSession(const std::string& cwd);
// The same with the current working directory.
Session initSession();

}  // namespace kovra::haskell
