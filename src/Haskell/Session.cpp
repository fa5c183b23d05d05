/*
 * Turns targets and import paths into a dependency-ordered module graph, compiles that graph, and
 * answers name look-ups against the result. A Session is an immutable value: its operations build
 * a new one through modified(), so a failed operation leaves the old session usable. Analysis
 * finds and parses the sources, topSortModuleGraph orders them, and load() compiles one component
 * at a time, reusing earlier results when their inputs are unchanged. Reuse is decided by
 * comparing pointers to summaries and loaded modules, so the code takes care to hand back the same
 * object when nothing changed. setContext() needs a prior load() for modules outside the base set.
 */
#include "Haskell/Session.hpp"

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Haskell/Infer.hpp"
#include "Haskell/Interface.hpp"
#include "Haskell/Parser.hpp"
#include "Lib/Graph.hpp"

namespace kovra::haskell {

namespace fs = std::filesystem;

// Nanoseconds since the system clock's epoch. fileTime() counts ticks of the file clock, whose
// epoch and unit may differ, so the two values must not be ordered against each other.
TimeStamp clockTime() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Target fileTarget(const std::string& path) {
    Target t;
    t.id = TargetId{TargetId::Kind::File, path};
    return t;
}

Target moduleTarget(const std::string& module) {
    Target t;
    t.id = TargetId{TargetId::Kind::Module, module};
    return t;
}

namespace {

// A state machine over dot-separated segments, each of which must start with an upper-case letter.
// "Data.Map" passes; "Data..Map" fails because the second dot stands where a capital is due.
bool looksLikeModuleName(const std::string& s) {
    if (s.empty()) return false;
    bool segmentStart = true;
    for (char c : s) {
        if (segmentStart) {
            // The cast matters: passing a negative char to isupper is undefined behaviour.
            if (!std::isupper(static_cast<unsigned char>(c))) return false;
            segmentStart = false;
        } else if (c == '.') {
            segmentStart = true;
        } else if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '\'') {
            return false;
        }
    }
    // Still waiting for a segment means the name ended in a dot, as in "Data.".
    return !segmentStart;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The error_code overload makes a missing or unreadable path come back as false instead of
// throwing.
bool isRegularFile(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

// The order of the tests decides ambiguous input. With Foo.hs in the current directory, "Foo"
// becomes the file target "Foo.hs"; without it, "Foo" becomes a module target, even if a plain
// file called Foo exists.
Error<Target> guessTarget(const std::string& s) {
    // The suffix alone settles it. Existence is not checked here, so a missing file is reported
    // later, by the dependency analysis.
    if (endsWith(s, ".hs") || endsWith(s, ".lhs")) return fileTarget(s);
    for (const char* ext : {".hs", ".lhs"})
        if (isRegularFile(s + ext)) return fileTarget(s + ext);
    if (looksLikeModuleName(s)) return moduleTarget(s);
    if (isRegularFile(s)) return fileTarget(s);
    return Fail("target `" + s + "' is not a module name or a source file");
}

// ---------------------------------------------------------------------------------------------
// Module graph

std::vector<ModuleSCC> topSortModuleGraph(const std::vector<ModSummaryP>& graph) {
    std::map<std::string, int> index;
    // Vertex numbers are positions in graph, which lets a component's vertices be turned back into
    // summaries below. If a name occurs twice, emplace keeps the first position.
    for (std::size_t i = 0; i < graph.size(); ++i) index.emplace(graph[i]->module, static_cast<int>(i));
    Digraph g(static_cast<int>(graph.size()));
    std::vector<bool> selfImport(graph.size(), false);
    for (std::size_t i = 0; i < graph.size(); ++i)
        for (const std::string& imp : graph[i]->imports)
            if (auto it = index.find(imp); it != index.end()) {
                // Edges run from importer to imported. Imports that are not in the graph, such as
                // base modules, get no edge.
                g.addEdge(static_cast<int>(i), it->second);
                if (it->second == static_cast<int>(i)) selfImport[i] = true;
            }
    std::vector<ModuleSCC> r;
    for (const auto& comp : stronglyConnectedComponents(g)) {
        ModuleSCC scc;
        // A component of one module looks the same whether or not it imports itself, so
        // self-imports are recorded separately. Without that, load() would try to compile a module
        // against itself.
        scc.cyclic = comp.size() > 1 || selfImport[comp[0]];
        for (Vertex v : comp) scc.modules.push_back(graph[v]);
        r.push_back(std::move(scc));
    }
    return r;
}

std::vector<ModSummaryP> flattenSCCs(const std::vector<ModuleSCC>& sccs) {
    std::vector<ModSummaryP> r;
    for (const auto& c : sccs) r.insert(r.end(), c.modules.begin(), c.modules.end());
    return r;
}

namespace {
// Null stands both for a module the checker does not know and for one that failed. Callers that
// need the failure's message ask checker.baseModule() themselves, as load() does.
CheckedModuleP baseChecked(const SessionChecker& checker, const std::string& name) {
    const Error<CheckedModuleP>* m = checker.baseModule(name);
    return m && m->isOk() ? m->value() : nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Session state

// The parts are shared between the copies of a session; an operation replaces the parts it
// changes, so a copy costs a few pointers however many modules and in-memory texts it holds.
template <class T>
using Shared = std::shared_ptr<const T>;

// Treated as frozen once a Session holds it. The targets, graph and loaded pointers start out
// non-null because the accessors dereference them unchecked; scope is the one that may be null.
struct Session::Data {
    SessionFlags flags;
    std::vector<std::string> importPaths;
    SessionChecker checker;
    // The class environments of imports the front end's own checker built: shared by the copies.
    std::shared_ptr<ImportedClassCache> classes = std::make_shared<ImportedClassCache>();
    Shared<std::vector<Target>> targets = std::make_shared<const std::vector<Target>>();
    Shared<std::vector<ModSummaryP>> graph = std::make_shared<const std::vector<ModSummaryP>>();
    Shared<std::map<std::string, LoadedModuleP>> loaded =
        std::make_shared<const std::map<std::string, LoadedModuleP>>();
    std::vector<std::string> context;
    Shared<GlobalScope> scope;  // the interactive scope; null until set
};

Session::Session() : d_(std::make_shared<const Data>()) {}

// Copies the Data, which copies pointers for the shared parts, and lets f edit the copy. Since the
// shared parts point to const, f has to install a new object rather than change one that other
// sessions see.
Session Session::modified(const std::function<void(Data&)>& f) const {
    auto d = std::make_shared<Data>(*d_);
    f(*d);
    return Session(std::move(d));
}

// These accessors return references into the Data, so a result must not outlive the last session
// that shares it.
const SessionFlags& Session::flags() const { return d_->flags; }
const std::vector<std::string>& Session::importPaths() const { return d_->importPaths; }
const SessionChecker& Session::checker() const { return d_->checker; }
const std::vector<Target>& Session::targets() const { return *d_->targets; }
const std::vector<ModSummaryP>& Session::moduleGraph() const { return *d_->graph; }
const std::map<std::string, LoadedModuleP>& Session::loadedModules() const { return *d_->loaded; }
const std::vector<std::string>& Session::context() const { return d_->context; }

// Loaded modules are kept here. Each records the flags it was compiled with, so the next load()
// sees the difference and compiles it again.
Session Session::withFlags(const SessionFlags& f) const {
    return modified([&](Data& d) { d.flags = f; });
}

Session Session::withImportPaths(std::vector<std::string> paths) const {
    return modified([&](Data& d) { d.importPaths = std::move(paths); });
}

Session Session::withChecker(const SessionChecker& c) const {
    return modified([&](Data& d) { d.checker = c; });
}

Session Session::addTarget(const Target& t) const {
    return modified([&](Data& d) {
        auto ts = std::make_shared<std::vector<Target>>(*d.targets);
        auto it = std::find_if(ts->begin(), ts->end(), [&](const Target& old) { return old.id == t.id; });
        // Replacing in place keeps the target's position, and with it the order in which the
        // analysis visits targets. This is also how new in-memory text for the same id takes over
        // from the old.
        if (it != ts->end()) *it = t;
        else ts->push_back(t);
        d.targets = ts;
    });
}

// An id that is not present changes nothing. The graph and the loaded modules still reflect the
// old targets until depanal() or load() runs.
Session Session::removeTarget(const TargetId& id) const {
    return modified([&](Data& d) {
        auto ts = std::make_shared<std::vector<Target>>(*d.targets);
        std::erase_if(*ts, [&](const Target& t) { return t.id == id; });
        d.targets = ts;
    });
}

Session Session::setTargets(std::vector<Target> ts) const {
    return modified([&](Data& d) { d.targets = std::make_shared<const std::vector<Target>>(std::move(ts)); });
}

Session initSession(const std::string& cwd) {
    return Session().withImportPaths({cwd, cwd + "/Kovra/"});
}

Session initSession() {
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    // When the working directory cannot be determined, "." keeps relative look-ups working.
    return initSession(ec ? std::string(".") : cwd);
}

// ---------------------------------------------------------------------------------------------
// Dependency analysis

namespace {

// "src" and "A/B.hs" give "src/A/B.hs", and "src/" gives the same. An empty directory yields the
// relative path unchanged rather than one rooted at "/".
std::string joinPath(const std::string& dir, const std::string& rel) {
    if (dir.empty()) return rel;
    return dir.back() == '/' ? dir + rel : dir + "/" + rel;
}

// The raw tick count serves as a change stamp: it is tested for equality with an earlier stamp of
// the same path, not interpreted as a date.
std::optional<std::int64_t> fileTime(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return static_cast<std::int64_t>(t.time_since_epoch().count());
}

Error<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("can't read file `" + path + "': " + std::strerror(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    // The input stream is tested, not ss: inserting an empty file's buffer sets failbit on ss, yet
    // an empty file is valid and yields an empty string.
    if (in.bad()) return Fail("can't read file `" + path + "'");
    return ss.str();
}

// A summary of a text: parsed, with its imports.
ModSummaryP summarise(const std::string& path, std::string text, bool inMemory, std::int64_t time) {
    auto s = std::make_shared<ModSummary>();
    s->path = path;
    s->inMemory = inMemory;
    s->fileTime = time;
    // Parsing has to come before text is moved into the summary on the next line.
    auto p = parseModule(path, text);
    s->text = std::move(text);
    if (p) {
        auto pm = std::make_shared<const Module>(std::move(p).value());
        s->module = pm->name;
        for (const ImportDecl& d : pm->imports) {
            // imports and importPositions grow in step, so index k in one belongs to index k in
            // the other. The analysis uses this to place a missing-module error at its import.
            s->imports.push_back(d.module);
            s->importPositions.push_back(d.pos);
        }
        s->parsed = pm;
    } else {
        // The module name and imports stay empty on this path. fileSummary() turns that into a
        // failure, while moduleSummary() fills in the name it was looking for.
        s->parseError = p.message();
    }
    return s;
}

// Collects the targets and everything they import, directly or not. It keeps a reference to the
// session, so it must be used while that session is alive.
class Analysis {
public:
    explicit Analysis(const Session& s) : s_(s) {
        // Summaries of the previous graph, the source of unchanged objects that can be handed back
        // instead of parsing again.
        for (const ModSummaryP& m : s.moduleGraph()) known_[m->module] = m;
    }

    Error<std::vector<ModSummaryP>> run() {
        for (const Target& t : s_.targets()) {
            if (t.id.kind == TargetId::Kind::File) {
                KTRY(ModSummaryP m, fileSummary(t));
                if (auto it = found_.find(m->module); it != found_.end()) {
                    // Two targets may lead to the same file, which is harmless. Paths are compared
                    // as written, without normalising them.
                    if (it->second->path == m->path) continue;
                    return Fail("module `" + m->module + "' is defined in multiple files: " +
                                it->second->path + " " + m->path);
                }
                add(m);
            } else {
                const std::string& name = t.id.name;
                // Base modules come from the checker and never enter the graph.
                if (isBaseModule(name) || found_.count(name)) continue;
                KTRY(ModSummaryP m, moduleSummary(name, &t, nullptr, Pos{}));
                add(m);
            }
        }
        // order_ doubles as the work list: add() appends to it during the loop, so an index is
        // used where iterators would be invalidated. If target A imports B and B imports C, A is
        // visited first and appends B, whose own turn appends C.
        for (std::size_t i = 0; i < order_.size(); ++i) {
            // A copy of the pointer, because add() may reallocate order_ while m is still in use.
            ModSummaryP m = order_[i];
            for (std::size_t k = 0; k < m->imports.size(); ++k) {
                const std::string& imp = m->imports[k];
                if (isBaseModule(imp) || found_.count(imp)) continue;
                KTRY(ModSummaryP dep, moduleSummary(imp, targetByName(imp), m.get(), m->importPositions[k]));
                add(dep);
            }
        }
        // Cycles are not an error at this stage; load() reports them for the modules concerned.
        return flattenSCCs(topSortModuleGraph(order_));
    }

private:
    const Session& s_;
    std::map<std::string, ModSummaryP> known_;
    std::map<std::string, ModSummaryP> found_;
    std::vector<ModSummaryP> order_;

    void add(const ModSummaryP& m) {
        found_[m->module] = m;
        order_.push_back(m);
    }

    const Target* targetByName(const std::string& name) const {
        for (const Target& t : s_.targets())
            if (t.id.kind == TargetId::Kind::Module && t.id.name == name) return &t;
        return nullptr;
    }

    // A known summary of the path that is still current, if any.
    ModSummaryP knownByPath(const std::string& path, const std::optional<std::string>& text,
                            std::optional<std::int64_t> time) const {
        // In-memory text matches only an in-memory summary with equal text, and a disk file only a
        // disk summary with an equal time stamp. Returning the known pointer itself is what allows
        // load() to skip compiling.
        for (const auto& [name, m] : known_) {
            if (m->path != path) continue;
            if (text && m->inMemory && m->text == *text) return m;
            if (!text && !m->inMemory && time && m->fileTime == *time) return m;
        }
        return nullptr;
    }

    Error<ModSummaryP> fileSummary(const Target& t) {
        const std::string& path = t.id.name;
        // Supplied text takes the place of the file, which then need not exist.
        if (t.source) {
            if (auto k = knownByPath(path, t.source, std::nullopt)) return k;
            ModSummaryP m = summarise(path, *t.source, true, t.time);
            // A file target's module name is known only from its parse, so a syntax error fails
            // the whole analysis. A module looked up by name can instead carry its error into the
            // graph.
            if (!m->parsed) return Fail(m->parseError);
            return m;
        }
        auto time = fileTime(path);
        if (!time || !isRegularFile(path)) return Fail("can't find file: " + path);
        if (auto k = knownByPath(path, std::nullopt, time)) return k;
        KTRY(std::string text, readFile(path));
        ModSummaryP m = summarise(path, std::move(text), false, *time);
        if (!m->parsed) return Fail(m->parseError);
        return m;
    }

    // A module by name: a target's in-memory text, the known module, or a file on the import paths.
    Error<ModSummaryP> moduleSummary(const std::string& name, const Target* t, const ModSummary* importer,
                                     Pos importPos) {
        auto k = known_.find(name);
        std::string path;
        if (k != known_.end()) {
            // A module already in the graph keeps its path, so changed import paths affect only
            // modules not yet known.
            path = k->second->path;
        } else {
            KTRY(path, searchPaths(name, importer, importPos));
        }
        ModSummaryP m;
        if (t && t->source) {
            if (k != known_.end() && k->second->text == *t->source) {
                if (k->second->inMemory) return k->second;
                // the file's text again, now from memory: the parse is the same
                auto same = std::make_shared<ModSummary>(*k->second);
                // The new object has a different address, so load() compiles the module again even
                // though the parse is shared.
                same->inMemory = true;
                same->fileTime = t->time;
                return ModSummaryP(same);
            }
            m = summarise(path, *t->source, true, t->time);
        } else if (k != known_.end() && k->second->inMemory) {
            return k->second;
        } else {
            auto time = fileTime(path);
            if (!time) return Fail("can't find file: " + path);
            // An equal time stamp is taken to mean unchanged content, so the file is not read.
            if (k != known_.end() && k->second->fileTime == *time) return k->second;
            KTRY(std::string text, readFile(path));
            m = summarise(path, std::move(text), false, *time);
        }
        // Importers refer to the module by the name they asked for, so a file declaring another
        // name cannot stand in for it. The check needs a parse, since an unparsed summary has no
        // name of its own.
        if (m->parsed && m->module != name)
            return Fail(renderDiagnostic(path, m->parsed->pos,
                                         "File name does not match module name:\nSaw: `" + m->module +
                                             "'\nExpected: `" + name + "'"));
        if (!m->parsed) {
            // The summary is copied and given the requested name so that importers' edges find it.
            // load() then records the syntax error under that name, and other modules can still
            // compile.
            auto fixed = std::make_shared<ModSummary>(*m);
            fixed->module = name;
            m = fixed;
        }
        return m;
    }

    // "Data.Map" is tried in each directory as Data/Map.hs and then Data/Map.lhs, and the first
    // hit wins. The order of the import paths therefore decides between files of the same name.
    Error<std::string> searchPaths(const std::string& name, const ModSummary* importer, Pos importPos) const {
        std::string rel = name;
        std::replace(rel.begin(), rel.end(), '.', '/');
        std::vector<std::string> tried;
        for (const std::string& dir : s_.importPaths())
            for (const char* ext : {".hs", ".lhs"}) {
                std::string p = joinPath(dir, rel + ext);
                if (isRegularFile(p)) return p;
                tried.push_back(p);
            }
        std::string msg = "Could not find module `" + name + "'\nLocations searched:";
        for (const std::string& p : tried) msg += "\n  " + p;
        if (tried.empty()) msg += " none (no import paths)";
        // With an importer the error points at the import declaration; a module target has no such
        // place, so it gets the bare message.
        if (importer) return Fail(renderDiagnostic(importer->path, importPos, msg));
        return Fail(msg);
    }
};

std::string cycleText(const ModuleSCC& scc) {
    // The shortest cycle through the first module, following imports inside the component.
    std::map<std::string, ModSummaryP> in;
    for (const auto& m : scc.modules) in[m->module] = m;
    const ModSummaryP& start = scc.modules[0];
    std::map<std::string, std::string> prev;
    std::deque<std::string> work{start->module};
    std::set<std::string> seen{start->module};
    std::vector<ModSummaryP> path;
    // A breadth-first search, so the first edge back to the start closes a shortest cycle. It
    // expects a cyclic component, where such an edge exists.
    while (!work.empty() && path.empty()) {
        std::string n = work.front();
        work.pop_front();
        for (const std::string& imp : in[n]->imports) {
            if (!in.count(imp)) continue;
            if (imp == start->module) {
                // Walks prev back to the start, inserting at the front. For A importing B, B
                // importing C and C importing A, it begins at C and builds C, then B C, then A B
                // C. The start has no prev entry, hence the break there.
                for (std::string c = n;; c = prev[c]) {
                    path.insert(path.begin(), in[c]);
                    if (c == start->module) break;
                }
                break;
            }
            if (seen.insert(imp).second) {
                prev[imp] = n;
                work.push_back(imp);
            }
        }
    }
    auto show = [](const ModSummaryP& m) { return "`" + m->module + "' (" + m->path + ")"; };
    // A path of one is a self-import, which is the shortest cycle even when the component has more
    // modules.
    if (path.size() <= 1) return "Module imports form a cycle:\n  module " + show(start) + " imports itself";
    std::string r = "Module imports form a cycle:\n         module " + show(path[0]);
    for (std::size_t i = 1; i < path.size(); ++i) r += (i == 1 ? "\n        imports " : "\n  which imports ") + show(path[i]);
    r += "\n  which imports " + show(path[0]);
    return r;
}

// The summary's module as parsed: parsed again from the text when only the header was kept.
Error<std::shared_ptr<const Module>> parsedModule(const ModSummary& s) {
    // Null when the text never parsed, so callers check s.parsed or a successful load first.
    if (!s.headerOnly) return s.parsed;
    KTRY(Module m, parseModule(s.path, s.text));
    return std::shared_ptr<const Module>(std::make_shared<const Module>(std::move(m)));
}

// The look-up environment a module of the session is compiled in.
RenameEnv sessionEnv(const SessionFlags& flags, const SessionChecker& checker, ModuleLookup lookup) {
    RenameEnv env;
    env.flags = flags;
    env.lookup = std::move(lookup);
    env.baseLookup = [checker](const std::string& n) { return baseChecked(checker, n); };
    return env;
}

// The checker is captured by value but loaded by reference: the map must outlive the returned
// function. load() depends on this, since modules added to its map after this call become visible
// to later compilations.
ModuleLookup loadedLookup(const SessionChecker& checker, const std::map<std::string, LoadedModuleP>& loaded) {
    return [checker, &loaded](const std::string& n) -> CheckedModuleP {
        if (isBaseModule(n)) return baseChecked(checker, n);
        auto it = loaded.find(n);
        return it != loaded.end() ? it->second->checked : nullptr;
    };
}

// Cycle members are recorded with no deps. This keeps the deps links acyclic, which Compaction
// relies on and which stops modules from owning one another in a ring.
LoadedModuleP failedModule(const ModSummaryP& s, std::string diagnostics, std::vector<LoadedModuleP> deps = {},
                           const SessionFlags& flags = {}, const SessionChecker& checker = {}) {
    auto l = std::make_shared<LoadedModule>();
    l->summary = s;
    l->diagnostics = std::move(diagnostics);
    l->deps = std::move(deps);
    l->flags = flags;
    l->checker = checker;
    return l;
}

}  // namespace

// Replaces the graph alone; loaded modules, context and scope remain as the last load left them.
Error<Session> Session::depanal() const {
    KTRY(auto graph, Analysis(*this).run());
    return modified([&](Data& d) { d.graph = std::make_shared<const std::vector<ModSummaryP>>(std::move(graph)); });
}

// ---------------------------------------------------------------------------------------------
// Loading

Error<Session::LoadResult> Session::load() const {
    // Only an analysis failure fails load() as a whole. Compile errors are stored with their
    // module and show up as a false allOk.
    KTRY(auto graph, Analysis(*this).run());
    std::map<std::string, LoadedModuleP> loaded;
    bool allOk = true;
    const SessionChecker& checker = d_->checker;
    const ModuleLookup lookup = loadedLookup(checker, loaded);
    // Components must arrive with imported modules before their importers, because each step looks
    // its dependencies up in loaded.
    for (const ModuleSCC& scc : topSortModuleGraph(graph)) {
        if (scc.cyclic) {
            std::string text = cycleText(scc);
            for (const auto& m : scc.modules) loaded[m->module] = failedModule(m, text);
            allOk = false;
            continue;
        }
        const ModSummaryP& s = scc.modules[0];
        std::vector<LoadedModuleP> deps;
        std::string depFailure;
        // deps follows the order of the imports, so comparing it with an earlier list is
        // meaningful. Only the first failure is kept: if A fails, B importing A repeats A's
        // diagnostics rather than adding errors that follow from it.
        for (const std::string& imp : s->imports) {
            if (isBaseModule(imp)) {
                const Error<CheckedModuleP>* b = checker.baseModule(imp);
                if (b && b->isFail() && depFailure.empty()) depFailure = b->message();
                continue;
            }
            auto it = loaded.find(imp);
            if (it == loaded.end()) continue;
            deps.push_back(it->second);
            if (!it->second->ok() && depFailure.empty()) depFailure = it->second->diagnostics;
        }
        // Prelude is checked even when no import names it, so a broken Prelude is reported by its
        // own message and not through the errors it would cause.
        if (s->parsed && !std::any_of(s->imports.begin(), s->imports.end(),
                                      [](const std::string& i) { return i == "Prelude"; })) {
            const Error<CheckedModuleP>* b = checker.baseModule("Prelude");
            if (b && b->isFail() && depFailure.empty()) depFailure = b->message();
        }
        auto old = d_->loaded->find(s->module);
        // Reuse requires the same summary object, the same dependency objects, equal flags and the
        // same checker. A recompiled dependency is a new object, so if C imports B and B imports
        // A, editing A recompiles all three.
        if (old != d_->loaded->end() && old->second->summary == s && old->second->deps == deps &&
            old->second->flags == d_->flags && old->second->checker.sameAs(checker)) {
            loaded[s->module] = old->second;
            allOk = allOk && old->second->ok();
            continue;
        }
        LoadedModuleP l;
        // A module's own syntax error takes precedence over a failure in its imports.
        if (!s->parsed) {
            l = failedModule(s, s->parseError, deps, d_->flags, checker);
        } else if (!depFailure.empty()) {
            l = failedModule(s, depFailure, deps, d_->flags, checker);
        } else {
            // After compacted() the summary may hold just the header, so the body is parsed again
            // from the kept text.
            auto parsed = parsedModule(*s);
            auto c = parsed ? checker.compile(parsed.value(), sessionEnv(d_->flags, checker, lookup), *d_->classes)
                            : Error<CheckedModuleP>(Fail(parsed.message()));
            if (c) {
                auto lm = std::make_shared<LoadedModule>();
                lm->summary = s;
                lm->checked = c.value();
                lm->deps = deps;
                lm->flags = d_->flags;
                lm->checker = checker;
                l = lm;
            } else {
                l = failedModule(s, c.message(), deps, d_->flags, checker);
            }
        }
        allOk = allOk && l->ok();
        loaded[s->module] = l;
    }
    Session next = modified([&](Data& d) {
        d.graph = std::make_shared<const std::vector<ModSummaryP>>(std::move(graph));
        d.loaded = std::make_shared<const std::map<std::string, LoadedModuleP>>(std::move(loaded));
        // The old scope refers to modules from before this load, so the caller has to call
        // setContext() again.
        d.context.clear();
        d.scope = nullptr;
    });
    return LoadResult{next, allOk};
}

Error<ModSummaryP> Session::getModSummary(const std::string& module) const {
    for (const ModSummaryP& m : *d_->graph)
        if (m->module == module) return m;
    return Fail("module is not part of the module graph: `" + module + "'");
}

// Distinguishes a module that was never loaded from one that failed, whose own diagnostics become
// the error.
Error<CheckedModuleP> Session::checkedModule(const std::string& module) const {
    auto it = d_->loaded->find(module);
    if (it == d_->loaded->end()) return Fail("module is not loaded: `" + module + "'");
    if (!it->second->ok()) return Fail(it->second->diagnostics);
    return it->second->checked;
}

Error<CheckedModuleP> Session::checkedModuleWithTrees(const std::string& module) const {
    KTRY(CheckedModuleP checked, checkedModule(module));
    const LoadedModule& m = *d_->loaded->at(module);
    if (!m.summary->headerOnly) return checked;
    KTRY(auto parsed, parsedModule(*m.summary));
    // Compiles with the flags and checker the module was loaded with, which may differ from the
    // session's current ones. The result is not stored, so each such call on a compacted module
    // repeats the work.
    return m.checker.compile(parsed, sessionEnv(m.flags, m.checker, loadedLookup(m.checker, *d_->loaded)),
                             *d_->classes);
}

// ---------------------------------------------------------------------------------------------
// Compaction

namespace {

// A summary whose parsed form is the header alone (the same summary when there is no more to drop).
ModSummaryP headerSummary(const ModSummaryP& s) {
    // Returning s itself signals that nothing changed; compacted() compares pointers to detect
    // that.
    if (s->headerOnly || !s->parsed) return s;
    const Module& p = *s->parsed;
    auto header = std::make_shared<Module>();
    header->file = p.file;
    header->pos = p.pos;
    header->name = p.name;
    header->hasHeader = p.hasHeader;
    header->hasExports = p.hasExports;
    header->exports = p.exports;
    header->imports = p.imports;
    header->languagePragmas = p.languagePragmas;
    header->languagePragmaPositions = p.languagePragmaPositions;
    // The copy retains the text, without which parsedModule() could not restore the body.
    auto c = std::make_shared<ModSummary>(*s);
    c->parsed = header;
    c->headerOnly = true;
    return c;
}

// Maps each old object to one replacement, so objects shared before are shared afterwards. The
// graph and the loaded modules must go through the same instance: otherwise their summaries would
// no longer be the same objects and the next load() would recompile everything.
class Compaction {
public:
    ModSummaryP summary(const ModSummaryP& s) {
        auto& slot = summaries_[s.get()];
        if (!slot) slot = headerSummary(s);
        return slot;
    }

    // The module and the modules it was compiled against (depth first, with an explicit stack).
    LoadedModuleP loaded(const LoadedModuleP& root) {
        std::vector<std::pair<LoadedModuleP, bool>> stack{{root, false}};
        while (!stack.empty()) {
            auto [m, depsDone] = stack.back();
            stack.pop_back();
            // A dependency reached by several importers can be on the stack more than once; later
            // entries are dropped here.
            if (loaded_.count(m.get())) continue;
            if (!depsDone) {
                // The module goes back under its dependencies and is finished when it surfaces
                // again. For B depending on A, the stack holds B (true) below A (false), so A is
                // completed first.
                stack.emplace_back(m, true);
                for (const LoadedModuleP& d : m->deps)
                    if (!loaded_.count(d.get())) stack.emplace_back(d, false);
                continue;
            }
            auto c = std::make_shared<LoadedModule>(*m);
            c->summary = summary(m->summary);
            // A header-only summary marks a module that was compacted before, whose checked result
            // is left as it is.
            if (m->checked && !m->summary->headerOnly) c->checked = interfaceOnly(*m->checked);
            // at() cannot miss, because the dependencies were finished before this entry surfaced.
            for (LoadedModuleP& d : c->deps) d = loaded_.at(d.get());
            // Keeping the old object when nothing differs lets a second compaction return the
            // session unchanged.
            const bool same = c->summary == m->summary && c->checked == m->checked && c->deps == m->deps;
            loaded_.emplace(m.get(), same ? m : LoadedModuleP(c));
        }
        return loaded_.at(root.get());
    }

private:
    std::map<const ModSummary*, ModSummaryP> summaries_;
    std::map<const LoadedModule*, LoadedModuleP> loaded_;
};

}  // namespace

Session Session::compacted() const {
    Compaction c;
    bool changed = false;
    auto graph = std::make_shared<std::vector<ModSummaryP>>();
    for (const ModSummaryP& s : *d_->graph) {
        graph->push_back(c.summary(s));
        changed = changed || graph->back() != s;
    }
    auto loaded = std::make_shared<std::map<std::string, LoadedModuleP>>();
    for (const auto& [name, m] : *d_->loaded) {
        LoadedModuleP n = c.loaded(m);
        changed = changed || n != m;
        loaded->emplace(name, std::move(n));
    }
    if (!changed) return *this;
    Session next = modified([&](Data& d) {
        d.graph = graph;
        d.loaded = loaded;
        d.scope = nullptr;
    });
    // The interactive scope holds the modules it imports: made again from the compacted ones.
    if (!d_->scope) return next;
    auto scoped = next.setContext(d_->context);
    // The same context was accepted before and compaction keeps the modules' names, so failure
    // here means a broken invariant rather than bad input.
    if (scoped.isFail()) internalError("Session::compacted: the interactive scope cannot be made again");
    return scoped.value();
}

// ---------------------------------------------------------------------------------------------
// Interactive scope

namespace {
Error<std::shared_ptr<const GlobalScope>> interactiveScope(const SessionChecker& checker,
                                                           const std::map<std::string, LoadedModuleP>& loaded,
                                                           const std::vector<std::string>& modules) {
    auto scope = std::make_shared<GlobalScope>();
    // Prelude is always in scope, ahead of the requested modules. One module that is missing or
    // failed to compile rejects the whole scope.
    std::vector<std::string> all{"Prelude"};
    all.insert(all.end(), modules.begin(), modules.end());
    for (const std::string& m : all) {
        CheckedModuleP c;
        if (isBaseModule(m)) {
            c = baseChecked(checker, m);
        } else if (auto it = loaded.find(m); it != loaded.end()) {
            c = it->second->checked;
        }
        if (!c) return Fail("module is not loaded: `" + m + "'");
        ImportDecl d;
        d.module = m;
        KTRY_(scope->addImport(d, "", c->renamed));
    }
    return std::shared_ptr<const GlobalScope>(scope);
}
}  // namespace

// The scope is built before anything is replaced, so context and scope change together or not at
// all.
Error<Session> Session::setContext(const std::vector<std::string>& modules) const {
    KTRY(auto scope, interactiveScope(d_->checker, *d_->loaded, modules));
    return modified([&](Data& d) {
        d.context = modules;
        d.scope = scope;
    });
}

Error<OrigName> Session::parseName(const std::string& name) const {
    // Built-in syntax is answered before the scope is consulted, so it resolves whatever the
    // context is.
    if (isBuiltinValueSyntax(name)) return OrigName{"Prelude", name};
    std::shared_ptr<const GlobalScope> scope = d_->scope;
    if (!scope) {
        // Without a context, a scope of Prelude alone is built for this call and then discarded;
        // the session itself stays without one.
        KTRY(scope, interactiveScope(d_->checker, *d_->loaded, {}));
    }
    QName q{"", name, Pos{1, 1}};
    auto bs = scope->lookup(q, true);
    if (bs.empty()) return Fail(renderDiagnostic("<interactive>", q.pos, notInScopeText(q, true)));
    if (bs.size() > 1) return Fail(renderDiagnostic("<interactive>", q.pos, ambiguousText(q, bs)));
    // Exactly one binding is left here. The result is the entity's own name, which need not match
    // the text that was typed.
    return bs[0].entity->name;
}

}  // namespace kovra::haskell
