#include "Haskell/SessionChecker.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "Haskell/BaseLibrary.hpp"
#include "Haskell/Infer.hpp"
#include "Haskell/Interface.hpp"
#include "Haskell/Parser.hpp"
#include "Haskell/Session.hpp"

namespace kovra::haskell {

namespace {

// The base library as a checker sees it: read on demand from the interfaces embedded at build
// time (the front end's own checker), or checked from its sources.
struct BaseState {
    bool built = false;
    bool building = false;
    bool fromInterfaces = false;
    std::map<std::string, Error<CheckedModuleP>> modules;
};

// Renames and type-checks one module with `check`, or with the front end's own checker when it is
// empty.
Error<CheckedModuleP> compileWith(const std::shared_ptr<const Module>& parsed, const RenameEnv& env,
                                  const TypeChecker& check, ImportedClassCache& classes) {
    KTRY(RenamedModule renamed, renameModule(parsed, env));
    auto rm = std::make_shared<const RenamedModule>(std::move(renamed));
    KTRY(std::shared_ptr<const TypedModule> typed,
         check ? check(*rm, env.lookup) : checkModuleCached(*rm, env.lookup, &classes));
    return CheckedModuleP(std::make_shared<const CheckedModule>(CheckedModule{rm, typed}));
}

CheckedModuleP baseLookupIn(const BaseState& st, const std::string& name) {
    auto it = st.modules.find(name);
    return it != st.modules.end() && it->second.isOk() ? it->second.value() : nullptr;
}

// Checks the whole library from its sources with `check`, in dependency order.
void buildBase(BaseState& st, const TypeChecker& check) {
    st.modules.clear();
    st.building = true;
    ImportedClassCache classes;
    const auto& mods = baseLibraryModules();
    std::map<std::string, std::shared_ptr<const Module>> parsed;
    std::vector<ModSummaryP> nodes;
    for (const BaseModule& m : mods) {
        auto p = parseBaseModule(m.path, m.text);
        if (!p) {
            st.modules.emplace(m.name, Fail(p.message()));
            continue;
        }
        auto pm = std::make_shared<const Module>(std::move(p).value());
        parsed.emplace(m.name, pm);
        auto s = std::make_shared<ModSummary>();
        s->module = m.name;
        s->path = m.path;
        s->parsed = pm;
        for (const ImportDecl& d : pm->imports) s->imports.push_back(d.module);
        nodes.push_back(s);
    }
    // Prelude and the modules it imports (directly or not) do not import Prelude implicitly.
    std::set<std::string> noImplicit{"Prelude"};
    std::deque<std::string> work{"Prelude"};
    while (!work.empty()) {
        std::string n = work.front();
        work.pop_front();
        auto it = parsed.find(n);
        if (it == parsed.end()) continue;
        for (const ImportDecl& d : it->second->imports)
            if (noImplicit.insert(d.module).second) work.push_back(d.module);
    }
    for (auto& n : nodes) {
        auto s = std::const_pointer_cast<ModSummary>(n);
        bool explicitPrelude = std::find(s->imports.begin(), s->imports.end(), "Prelude") != s->imports.end();
        if (!noImplicit.count(s->module) && !explicitPrelude) s->imports.push_back("Prelude");
    }
    for (const ModuleSCC& scc : topSortModuleGraph(nodes)) {
        if (scc.cyclic) {
            std::string names;
            for (const auto& m : scc.modules) names += " " + m->module;
            for (const auto& m : scc.modules)
                st.modules.emplace(m->module, Fail("Module imports form a cycle in the base library:" + names));
            continue;
        }
        const ModSummaryP& s = scc.modules[0];
        std::string failedImport;
        for (const std::string& imp : s->imports) {
            auto it = st.modules.find(imp);
            if (it != st.modules.end() && it->second.isFail()) failedImport = it->second.message();
        }
        if (!failedImport.empty()) {
            st.modules.emplace(s->module, Fail(failedImport));
            continue;
        }
        RenameEnv env;
        env.lookup = [&st](const std::string& n) { return baseLookupIn(st, n); };
        env.baseLookup = env.lookup;
        env.baseLibrary = true;
        env.implicitPrelude = !noImplicit.count(s->module);
        st.modules.emplace(s->module, compileWith(s->parsed, env, check, classes));
    }
    st.building = false;
    st.built = true;
}

// The module of the state: read from its interface on first use when the state reads interfaces.
const Error<CheckedModuleP>* findBase(BaseState& st, const std::string& module) {
    auto it = st.modules.find(module);
    if (it != st.modules.end()) return &it->second;
    if (!st.fromInterfaces) return nullptr;
    auto bytes = baseModuleInterface(module);
    if (!bytes) return nullptr;
    return &st.modules.emplace(module, readInterface(*bytes)).first->second;
}

}  // namespace

// The lock is recursive: a checker that looks a base module up while the library is being checked
// with it sees the modules checked so far.
struct SessionChecker::State {
    TypeChecker check;  // empty: the front end's own
    std::recursive_mutex lock;
    BaseState base;         // the library as the sessions see it
    BaseState checkedBase;  // checked from its sources, when `base` is read from interfaces

    BaseState& current() {
        if (base.building || base.built) return base;
        if (!check && baseInterfacesEmbedded()) {
            base.fromInterfaces = true;
            base.built = true;
        } else {
            buildBase(base, check);
        }
        return base;
    }
};

SessionChecker::SessionChecker() {
    static const std::shared_ptr<State> builtin = std::make_shared<State>();
    s_ = builtin;
}

SessionChecker::SessionChecker(TypeChecker check) : s_(std::make_shared<State>()) { s_->check = std::move(check); }

SessionChecker SessionChecker::builtinUnshared() { return SessionChecker(std::make_shared<State>()); }

Error<CheckedModuleP> SessionChecker::compile(const std::shared_ptr<const Module>& parsed, const RenameEnv& env,
                                              ImportedClassCache& classes) const {
    return compileWith(parsed, env, s_->check, classes);
}

const Error<CheckedModuleP>* SessionChecker::baseModule(const std::string& module) const {
    if (!isBaseModule(module)) return nullptr;
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    return findBase(s_->current(), module);
}

const Error<CheckedModuleP>* SessionChecker::checkedBaseModule(const std::string& module) const {
    if (!isBaseModule(module)) return nullptr;
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    BaseState& st = s_->current();
    if (!st.fromInterfaces) return findBase(st, module);
    BaseState& full = s_->checkedBase;
    if (!full.building && !full.built) buildBase(full, {});
    return findBase(full, module);
}

std::vector<std::pair<std::string, std::string>> SessionChecker::baseLibraryErrors() const {
    std::lock_guard<std::recursive_mutex> g(s_->lock);
    BaseState& st = s_->current();
    for (const std::string& name : baseModuleNames()) findBase(st, name);
    std::vector<std::pair<std::string, std::string>> r;
    for (const auto& [name, m] : st.modules)
        if (m.isFail()) r.emplace_back(name, m.message());
    return r;
}

bool isBaseModule(const std::string& module) { return isBaseModuleName(module); }

const Error<CheckedModuleP>* baseModule(const std::string& module) { return SessionChecker().baseModule(module); }
const Error<CheckedModuleP>* checkedBaseModule(const std::string& module) {
    return SessionChecker().checkedBaseModule(module);
}
std::vector<std::pair<std::string, std::string>> baseLibraryErrors() { return SessionChecker().baseLibraryErrors(); }

}  // namespace kovra::haskell
