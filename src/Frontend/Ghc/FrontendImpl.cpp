#include "Frontend/Ghc/FrontendImpl.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <sstream>

#include "Frontend/Ghc/CoreToKovra.hpp"
#include "Frontend/Ghc/FlatSource.hpp"
#include "Frontend/Ghc/MarkedBinder.hpp"
#include "Frontend/Ghc/Util.hpp"
#include "Haskell/Desugar.hpp"
#include "Haskell/Parser.hpp"
#include "Haskell/TypeSharing.hpp"
#include "Lib/Files.hpp"
#include "Lib/Hash.hpp"
#include "Unparser/Unparser.hpp"
#include "Unparser/UnparseTrm.hpp"

namespace kovra::frontend {

namespace fs = std::filesystem;
namespace hs = kovra::haskell;
using rulebase::ApplyStatus;
using rulebase::Theory;
using rulebase::TheoryStatus;

namespace {

const std::string systemTheoryFile = "./SystemTheory.hs";

std::vector<std::string> moduleNames(const std::vector<hs::ModSummaryP>& graph) {
    std::vector<std::string> r;
    for (const auto& m : graph) r.push_back(m->module);
    return r;
}

bool contains(const std::set<std::string>& s, const std::string& x) { return s.count(x) != 0; }

// Runs a computation that loads or reads modules; everything it throws becomes its failure.
template <class T, class F>
Error<T> caught(F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

bool samePath(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    bool r = fs::equivalent(a, b, ec);
    return !ec && r;
}

Association association(hs::Assoc a) {
    switch (a) {
        case hs::Assoc::Left: return LeftAssoc;
        case hs::Assoc::Right: return RightAssoc;
        case hs::Assoc::None: return NoAssoc;
    }
    return NoAssoc;
}

// The type text a definition is classified by: the final result type, fully qualified.
std::string resultTypeText(const hs::Scheme& t) {
    hs::FunSplit split = hs::splitFunTypes(t);
    return hs::showType(hs::expandSyn(split.result), hs::Qualify::Qualified);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Data

const FixityTable& preludeFixities() {
    static const FixityTable table = [] {
        struct Row {
            int prec;
            Association assoc;
            std::vector<std::string> ops;
        };
        const Row rows[] = {
            {9, RightAssoc, {"."}},
            {9, LeftAssoc, {"!!"}},
            {8, RightAssoc, {"^", "^^", "**"}},
            {7, LeftAssoc, {"*", "/", "quot", "rem", "div", "mod"}},
            {6, LeftAssoc, {"+", "-"}},
            {5, RightAssoc, {":", "++"}},
            {4, NoAssoc, {"==", "/=", "<", "<=", ">=", ">", "elem", "notElem"}},
            {3, RightAssoc, {"&&"}},
            {2, RightAssoc, {"||"}},
            {1, LeftAssoc, {">>", ">>="}},
            {1, RightAssoc, {"=<<"}},
            {0, RightAssoc, {"$", "$!", "seq"}},
        };
        std::vector<std::pair<std::string, OpInfo>> ops;
        for (const Row& r : rows)
            for (const auto& o : r.ops) ops.emplace_back(o, OpInfo{r.prec, r.assoc});
        return FixityTable{{modPrelude(), std::move(ops)}};
    }();
    return table;
}

GHCData nullGHCData() { return GHCData{std::nullopt, preludeFixities(), {}}; }

// ---------------------------------------------------------------------------------------------
// Remembered answers

namespace {

std::int64_t fileStamp(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(t.time_since_epoch().count());
}

// The modules of the graph that a compilation reads again from their files when the files change
// (modules loaded from memory never change), with the files' time stamps.
std::vector<std::pair<std::string, std::int64_t>> fileStamps(const hs::Session& s) {
    std::vector<std::pair<std::string, std::int64_t>> r;
    for (const auto& m : s.moduleGraph())
        if (!m->inMemory) r.emplace_back(m->path, fileStamp(m->path));
    return r;
}

// The key of a remembered type: the hash of the term and of where it stands.
std::size_t termHash(const Term& t, const TermPos& pos) {
    std::size_t h = pos.size();
    for (int k : pos) hashMix(h, static_cast<std::size_t>(k));
    return kovra::termHash(t, h);
}

}  // namespace

namespace {

// What the interactive scope says of the names of globals, asked once for each global: whether
// its name alone means the global itself (not another entity of that name, such as the Prelude's
// >>= for the list monad's of the comprehensions), and the compiler's text when the name does not
// resolve.
class ScopeNames {
public:
    struct Answer {
        bool same;
        std::optional<std::string> message;
    };
    explicit ScopeNames(const hs::Session& scope) : scope_(scope) {}
    Answer answer(const TermVar& v) {
        auto& known = answers_[v.name()];
        for (const auto& [home, a] : known)
            if (home == v.home()) return a;
        auto resolved = scope_.parseName(v.name());
        Answer a{resolved.isOk() && resolved.value().name == v.name() &&
                     moduleForQualifier(resolved.value().module) == v.home(),
                 std::nullopt};
        if (resolved.isFail()) a.message = resolved.message();
        known.emplace_back(v.home(), a);
        return a;
    }

private:
    hs::Session scope_;
    std::map<std::string, std::vector<std::pair<ModName, Answer>>, std::less<>> answers_;
};

}  // namespace

struct AnswerCache {
    std::mutex lock;
    // What the answers were computed with.
    std::optional<hs::Session> session;
    FixityTable precs;
    std::vector<std::pair<std::string, std::int64_t>> files;
    // The interactive scope of Prelude and the graph's modules.
    std::optional<hs::Session> scope;
    // What that scope says of the names of globals.
    std::optional<ScopeNames> names;
    // Whether the constants of a type check's flat text stay literals (constantsStayLiterals).
    std::optional<bool> literals;
    // The types of marked subterms (the answers of compilations that ran), newest last.
    struct TypeAnswer {
        std::size_t hash;
        Term term;
        TermPos pos;
        Error<hs::Scheme> type;
    };
    std::deque<TypeAnswer> types;
    static constexpr std::size_t maxTypes = 64;

    // Forgets everything unless it was computed for this session (its type checker included) and
    // fixity table.
    void bindTo(const hs::Session& s, const FixityTable& p) {
        if (session && session->sameAs(s) && precs == p) return;
        session = s;
        precs = p;
        files = fileStamps(s);
        scope.reset();
        names.reset();
        literals.reset();
        types.clear();
    }
    // Forgets the types when a source file of the graph changed since they were computed.
    void checkFiles() {
        auto now = fileStamps(*session);
        if (now == files) return;
        files = std::move(now);
        types.clear();
    }
    const TypeAnswer* findType(std::size_t h, const Term& t, const TermPos& pos) const {
        for (const TypeAnswer& a : types)
            if (a.hash == h && a.pos == pos && identicalTerms(a.term, t)) return &a;
        return nullptr;
    }
    void addType(std::size_t h, const Term& t, const TermPos& pos, const Error<hs::Scheme>& type) {
        if (findType(h, t, pos)) return;
        if (types.size() >= maxTypes) types.pop_front();
        types.push_back({h, t, pos, type});
    }
};

std::shared_ptr<AnswerCache> newAnswerCache() { return std::make_shared<AnswerCache>(); }

hs::Session initGhcSession() { return hs::initSession(); }

hs::Session withGhcSession(const GHCData& d) { return d.ghc_session ? *d.ghc_session : initGhcSession(); }

// ---------------------------------------------------------------------------------------------
// Loading theories

Error<std::vector<ConvertedModule>> convertModules(const hs::Session& s, const std::vector<std::string>& names) {
    std::vector<ConvertedModule> r;
    for (const std::string& name : names) {
        const ModName m = PlainMod(name);
        KTRY(hs::ModSummaryP summary, s.getModSummary(name));
        KTRY(hs::CoreModule core, hs::desugarLoadedModule(s, name));
        std::vector<CatalogEntry> entries;
        for (const hs::CoreBind& b : core.binds) {
            KTRY(std::vector<CatalogEntry> es, bindToCatalogEntry(m, b));
            for (auto& e : es) entries.push_back(std::move(e));
        }
        ConvertedModule cm{rulebase::thy_new_theory({m, summary->path}, TheoryStatus::Interpreted), {}, {}};
        const bool thyPrelude = name == nmThyPrelude;
        hs::TypeSharing sharing;  // the table keeps the types: one node for each distinct one
        for (const CatalogEntry& e : entries) {
            if (e.type) cm.types.push_back({{m, e.name}, sharing.share(*e.type)});
            const std::string result = e.type && !thyPrelude ? resultTypeText(*e.type) : "";
            const TermVar self = Global(e.name, m, m);
            if (result == "Theory.Prelude.Inference") {
                auto rule = termToRule({self, e.term});
                if (rule.isFail()) return Fail("addTheory: " + rule.message());
                cm.theory.cats.rules.push_back({e.name, {rule.value().second, ApplyStatus::ApplyAlways}});
            } else if (result == "Theory.Prelude.Clause") {
                auto cls = termToClause({self, e.term});
                if (cls.isFail()) return Fail("addTheory: " + cls.message());
                cm.theory.cats.clauses.push_back({e.name, cls.value()});
            } else if (result != "Theory.Prelude.Formula") {
                cm.theory.cats.defs.push_back({e.name, e.term});
            }
        }
        FixityEntry fix{m, {}};
        for (const hs::FixityDecl& f : core.fixities)
            fix.second.emplace_back(f.op, OpInfo{f.fixity.prec, association(f.fixity.assoc)});
        cm.fixities.push_back(std::move(fix));
        r.push_back(std::move(cm));
    }
    return r;
}

namespace {

// The modules the front end generates itself: a theory of one of these names would be replaced
// by (or import) the generated module at every type check.
const char* const generatedModules[] = {"ParsedExpr", "TypeCheckedExpr", "TypeMatch"};

// A theory module may not take the name of a generated module. (One named like the system theory
// is refused by the compiler already: two files define that module.)
Error<Unit> notReserved(const hs::ModSummary& m) {
    bool reserved = false;
    for (const char* g : generatedModules) reserved = reserved || m.module == g;
    if (!reserved) return Ok();
    return Fail("the module name `" + m.module + "' of " + m.path +
                " is reserved for the system's own modules; rename the module");
}

Error<GHCCatbase> addTheory_(const GHCCatbase& cb, const std::string& path) {
    const GHCData& d = cb.frontend_data;
    const hs::Session s = withGhcSession(d);
    std::set<std::string> oldModules;
    for (const auto& m : s.moduleGraph()) oldModules.insert(m->module);

    // The file is a target only for the dependency analysis. A file or module the session already
    // knows needs no extra target (two targets for one module would clash).
    KTRY(hs::Target target, hs::guessTarget(path));
    // The clause section of the file itself is checked before the compiler reads the file: its
    // faults are reported as such, not as the unterminated comment the compiler would see.
    if (target.id.kind == hs::TargetId::Kind::File) {
        std::ifstream in(target.id.name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (in) KTRY_(prepareTheorySource(target.id.name, text.str()));
    }
    bool known = false;
    for (const hs::Target& t : s.targets()) known = known || t.id == target.id;
    if (target.id.kind == hs::TargetId::Kind::File)
        for (const auto& m : s.moduleGraph()) known = known || samePath(m->path, target.id.name);
    KTRY(hs::Session analysed, (known ? s : s.addTarget(target)).depanal());
    const std::vector<hs::ModSummaryP> graph = analysed.moduleGraph();
    hs::Session session = known ? analysed : analysed.removeTarget(target.id);

    std::vector<hs::ModSummaryP> fresh;
    for (const auto& m : hs::flattenSCCs(hs::topSortModuleGraph(graph)))
        if (!contains(oldModules, m->module)) fresh.push_back(m);
    for (const auto& m : graph) KTRY_(notReserved(*m));
    std::vector<std::string> names;
    for (const auto& m : fresh) {
        KTRY(std::string text, prepareTheorySource(m->path, m->text));
        hs::Target t = hs::moduleTarget(m->module);
        t.allowObjectCode = false;
        t.source = std::move(text);
        t.time = hs::clockTime();
        session = session.addTarget(t);
        names.push_back(m->module);
    }
    KTRY(hs::Session::LoadResult loaded, session.load());
    KTRY(std::vector<ConvertedModule> converted, convertModules(loaded.session, names));

    GHCCatbase r;
    // The new modules are read: the session keeps only what importing modules see of them.
    GHCData nd{loaded.session.compacted(), {}, {}};
    for (auto& c : converted) {
        r.thys.push_back(std::move(c.theory));
        for (auto& f : c.fixities) nd.ghc_precs.push_back(std::move(f));
        for (auto& t : c.types) nd.ghc_types.push_back(std::move(t));
    }
    r.thys.insert(r.thys.end(), cb.thys.begin(), cb.thys.end());
    nd.ghc_precs.insert(nd.ghc_precs.end(), d.ghc_precs.begin(), d.ghc_precs.end());
    nd.ghc_types.insert(nd.ghc_types.end(), d.ghc_types.begin(), d.ghc_types.end());
    r.graph = convertModuleGraph(graph);
    r.frontend_data = std::move(nd);
    return r;
}

Error<GHCCatbase> delTheoryWithDeps_(const ModName& n, const GHCCatbase& cb) {
    const GHCData& d = cb.frontend_data;
    const hs::Session s = withGhcSession(d);
    const bool all = n == modPrelude();
    std::set<std::string> doomed;
    if (all) {
        for (const auto& comp : cb.graph)
            for (const auto& node : comp) doomed.insert(showModName(node.mod));
    } else {
        for (const ModName& m : rulebase::cb_depending_theories(n, cb)) doomed.insert(showModName(m));
    }
    doomed.erase(showModName(modSystemThy()));

    std::vector<hs::Target> kept;
    for (const hs::Target& t : s.targets()) {
        const bool byFile = t.id.kind == hs::TargetId::Kind::File;
        if (byFile ? !all : !contains(doomed, t.id.name)) kept.push_back(t);
    }
    KTRY(hs::Session::LoadResult loaded, s.setTargets(kept).load());
    // The system theory module imports every module that was loaded when it was last checked; it
    // would keep a removed module loaded (and a later load of that theory would find it loaded
    // already), so it goes too until the next check of the system theory.
    bool lingering = false;
    for (const auto& m : loaded.session.moduleGraph()) lingering = lingering || contains(doomed, m->module);
    if (lingering) {
        std::vector<hs::Target> byName;
        for (const hs::Target& t : kept)
            if (t.id.kind == hs::TargetId::Kind::Module) byName.push_back(t);
        KTRY(loaded, s.setTargets(std::move(byName)).load());
    }

    GHCCatbase r;
    for (const Theory& t : cb.thys)
        if (!contains(doomed, showModName(rulebase::thy_short_name(t)))) r.thys.push_back(t);
    r.graph = convertModuleGraph(loaded.session.moduleGraph());
    GHCData nd{loaded.session, {}, {}};
    for (const auto& f : d.ghc_precs)
        if (!contains(doomed, showModName(f.first))) nd.ghc_precs.push_back(f);
    for (const auto& t : d.ghc_types)
        if (!contains(doomed, showModName(t.first.first))) nd.ghc_types.push_back(t);
    r.frontend_data = std::move(nd);
    return r;
}

}  // namespace

Error<GHCCatbase> addTheory(const GHCCatbase& cb, const std::string& path) {
    return caught<GHCCatbase>([&] { return addTheory_(cb, path); });
}

Error<GHCCatbase> delTheoryWithDeps(const ModName& m, const GHCCatbase& cb) {
    return caught<GHCCatbase>([&] { return delTheoryWithDeps_(m, cb); });
}

// ---------------------------------------------------------------------------------------------
// Qualification

namespace {

// The session with the interactive scope of Prelude and every module of its graph. A module of
// the graph that cannot be imported (it failed to compile) is left out of the scope.
hs::Session scopeSession(const hs::Session& s) {
    std::vector<std::string> modules = moduleNames(s.moduleGraph());
    auto scoped = s.setContext(modules);
    if (scoped.isOk()) return scoped.value();
    std::vector<std::string> loadable;
    for (const auto& m : modules)
        if (s.checkedModule(m).isOk()) loadable.push_back(m);
    scoped = s.setContext(loadable);
    if (scoped.isOk()) return scoped.value();
    return s.setContext({}).value();
}

// The display names of the locals that a pattern binds.
std::vector<std::string> boundNames(const Term& pat) {
    std::vector<std::string> r;
    walkExpr(pat, 0, Patterns::Visit, [&](const Term& x, int, bool) {
        if (x.isVar() && x.var().isLocal()) r.push_back(x.var().name());
        return true;
    });
    return r;
}

}  // namespace

std::vector<bool> shadowedGlobals(const Term& t) {
    struct Scope {
        std::vector<std::string> names;
        int parent;
    };
    struct Item {
        const Term* e;
        int scope;  // index into scopes, -1 for none
        bool pattern;
    };
    std::vector<Scope> scopes;
    auto enter = [&](std::vector<std::string> names, int parent) {
        if (names.empty()) return parent;
        scopes.push_back({std::move(names), parent});
        return static_cast<int>(scopes.size()) - 1;
    };
    auto bound = [&](const std::string& n, int s) {
        for (; s >= 0; s = scopes[static_cast<std::size_t>(s)].parent)
            for (const std::string& m : scopes[static_cast<std::size_t>(s)].names)
                if (m == n) return true;
        return false;
    };
    std::vector<bool> r;
    std::vector<Item> todo{{&t, -1, false}};
    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        const Term& e = *it.e;
        std::vector<Item> fields;  // in source order
        switch (e.tag()) {
            case ETag::Var:
                if (e.var().isGlobal()) r.push_back(!it.pattern && bound(e.var().name(), it.scope));
                break;
            case ETag::App: fields = {{&e.fun(), it.scope, it.pattern}, {&e.arg(), it.scope, it.pattern}}; break;
            case ETag::Lam:
                fields = {{&e.pat(), it.scope, true}, {&e.body(), enter(boundNames(e.pat()), it.scope), false}};
                break;
            case ETag::Case:
                fields.push_back({&e.scrut(), it.scope, false});
                for (const auto& [p, rhs] : e.alts()) {
                    fields.push_back({&p, it.scope, true});
                    fields.push_back({&rhs, enter(boundNames(p), it.scope), false});
                }
                break;
            case ETag::Let: {
                std::vector<std::string> names;
                for (const auto& [p, rhs] : e.alts())
                    for (std::string& n : boundNames(p)) names.push_back(std::move(n));
                const int inner = enter(std::move(names), it.scope);
                for (const auto& [p, rhs] : e.alts()) {
                    fields.push_back({&p, inner, true});
                    fields.push_back({&rhs, inner, false});
                }
                fields.push_back({&e.body(), inner, false});
                break;
            }
            default: break;
        }
        for (std::size_t i = fields.size(); i-- > 0;) todo.push_back(fields[i]);
    }
    return r;
}

namespace {

// A global is written without its module where its name resolves, in the scope, to the global
// itself and no binder around it has its name; otherwise it is qualified. The compiler's text
// for a name that does not resolve goes to standard output, once for each global of the term.
// One walk finds the globals and the names the patterns bind; only when a global is named like a
// binder are the binders around each occurrence looked at, and the term is rebuilt only when an
// occurrence changes.
Term qualifyIn(ScopeNames& names, const Term& t) {
    struct Form {
        const ModName* home;
        bool same;
    };
    std::unordered_map<std::string_view, std::vector<Form>> forms;
    std::unordered_set<std::string_view> binders;
    auto formOf = [&](const TermVar& v) -> const Form* {
        auto it = forms.find(v.name());
        if (it == forms.end()) return nullptr;
        for (const Form& f : it->second)
            if (*f.home == v.home()) return &f;
        return nullptr;
    };
    // Whether the occurrence is written as its form writes it.
    auto asWritten = [](const Form& f, const TermVar& v) { return f.same ? !v.qualifier() : v.qualifier() == v.home(); };
    bool changes = false;
    walkExpr(t, 0, Patterns::Visit, [&](const Term& x, int, bool pattern) {
        if (!x.isVar()) return true;
        const TermVar& v = x.var();
        if (v.isLocal()) {
            if (pattern) binders.insert(v.name());
            return true;
        }
        const Form* f = formOf(v);
        if (!f) {
            const ScopeNames::Answer a = names.answer(v);
            if (a.message) std::cout << *a.message << "\n" << std::flush;
            f = &forms[v.name()].emplace_back(Form{&v.home(), a.same});
        }
        changes = changes || !asWritten(*f, v);
        return true;
    });
    bool captures = false;
    for (const auto& [name, fs] : forms) captures = captures || binders.count(name);
    if (!changes && !captures) return t;
    std::vector<bool> shadowed;
    if (captures) shadowed = shadowedGlobals(t);
    std::size_t next = 0;
    return rebuildExpr<TermVar>(t, 0, Patterns::Visit, [&](const Term& x, int) -> std::optional<Term> {
        if (!x.isVar() || !x.var().isGlobal()) return std::nullopt;
        const TermVar& v = x.var();
        const Form* f = formOf(v);
        if (!f) internalError("qualifyTerm: Nothing encountered for : " + v.name());
        const bool qualified = (captures && shadowed.at(next++)) || !f->same;
        if (qualified ? v.qualifier() == v.home() : !v.qualifier()) return x;
        return EVar(qualified ? Global(v.name(), v.home(), v.home()) : Global(v.name(), v.home()));
    });
}

Term qualifyIn(const hs::Session& scope, const Term& t) {
    ScopeNames names(scope);
    return qualifyIn(names, t);
}

}  // namespace

Term qualifyTerm(const GHCData& d, const Term& t) {
    const hs::Session s = withGhcSession(d);
    if (!d.ghc_answers) return qualifyIn(scopeSession(s), t);
    AnswerCache& cache = *d.ghc_answers;
    std::lock_guard<std::mutex> g(cache.lock);
    cache.bindTo(s, d.ghc_precs);
    if (!cache.scope) cache.scope = scopeSession(s);
    if (!cache.names) cache.names.emplace(*cache.scope);
    return qualifyIn(*cache.names, t);
}

// ---------------------------------------------------------------------------------------------
// System theory

namespace {

// ./Temp, where the generated modules are compiled, created when it is missing.
Error<Unit> makeTempDir() {
    std::error_code ec;
    if (fs::is_directory("./Temp", ec)) return Ok();
    if (fs::exists(fs::symlink_status("./Temp", ec)))
        return Fail("can't create directory `./Temp': a file of that name is in the way");
    fs::create_directory("./Temp", ec);
    if (ec) return Fail("can't create directory `./Temp': " + ec.message());
    return Ok();
}

}  // namespace

std::string systemTheoryText(const std::vector<hs::ModSummaryP>& graph, const OpTable& precs, const Theory& sys) {
    return "module SystemTheory where\n" + importBlock(graph, "SystemTheory") +
           unparser::unparse_theory_ascii_(precs, sys);
}

namespace {

Error<GHCCatbase> checkSystemTheory_(const GHCCatbase& cb) {
    KTRY(Theory sys, rulebase::cb_get_theory(modSystemThy(), cb));
    // Every later type check and parse compiles in ./Temp: a directory that cannot be made there
    // is reported now (at start-up, the first check), not by each of them.
    KTRY_(makeTempDir());
    const GHCData& d = cb.frontend_data;
    const hs::TargetId fileId{hs::TargetId::Kind::File, systemTheoryFile};
    KTRY(hs::Session::LoadResult unloaded, withGhcSession(d).removeTarget(fileId).load());
    // The candidate is compiled from memory: the file keeps the last accepted system theory until
    // the candidate is read back, and is then replaced whole.
    const std::string text = systemTheoryText(unloaded.session.moduleGraph(), d.ghc_precs, sys);
    hs::Target target = hs::fileTarget(systemTheoryFile);
    target.allowObjectCode = false;
    target.source = text;
    target.time = hs::clockTime();
    KTRY(hs::Session::LoadResult loaded, unloaded.session.addTarget(target).load());
    KTRY(std::vector<ConvertedModule> converted, convertModules(loaded.session, {"SystemTheory"}));
    ConvertedModule& c = converted.front();
    Error<Unit> written = writeFileAtomic(systemTheoryFile, text);
    if (written.isFail()) return Fail("can't write file `" + systemTheoryFile + "': " + written.message());

    KTRY(GHCCatbase r, rulebase::cb_set_theory(modSystemThy(), c.theory.cats, cb));
    GHCData nd{loaded.session.compacted(), d.ghc_precs, std::move(c.types)};
    for (const auto& t : d.ghc_types)
        if (!(t.first.first == modSystemThy())) nd.ghc_types.push_back(t);
    r.graph = convertModuleGraph(loaded.session.moduleGraph());
    r.frontend_data = std::move(nd);

    // Function bodies are qualified again against the new session (one scope serves them all).
    ScopeNames names(scopeSession(loaded.session));
    for (Theory& t : r.thys)
        for (auto& def : t.cats.defs) def.second = qualifyIn(names, def.second);
    return r;
}

}  // namespace

Error<GHCCatbase> checkSystemTheory(const GHCCatbase& cb) {
    return caught<GHCCatbase>([&] { return checkSystemTheory_(cb); });
}

// ---------------------------------------------------------------------------------------------
// Generated modules

namespace {

// Creates ./Temp and the module's empty placeholder there; the result is the placeholder's path.
// The usual case (./Temp is there, the file can be written) takes one system call; any failure
// goes the long way, which gives its message.
Error<std::string> writePlaceholder(const std::string& name) {
    const std::string file = "./Temp/" + name + ".hs";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return file;
    }
    KTRY_(makeTempDir());
    std::ofstream placeholder(file, std::ios::binary | std::ios::trunc);
    if (!placeholder) return Fail("can't write file `" + file + "': " + std::strerror(errno));
    return file;
}

// Removes the placeholder and its ".hi" / ".o" names where they are (an empty directory of one
// of the names too, as std::filesystem::remove would).
void removePlaceholder(const std::string& name) {
    std::string file = "./Temp/" + name;
    const std::size_t stem = file.size();
    for (const char* ext : {".hs", ".hi", ".o"}) {
        file.resize(stem);
        file += ext;
        if (::unlink(file.c_str()) != 0 && errno == EISDIR) ::rmdir(file.c_str());
    }
}

Error<Unit> placeholderWritten(const std::string& name) {
    KTRY_(writePlaceholder(name));
    return Ok();
}

// What writing the placeholder and removing it leaves, without writing it where that leaves the
// same: when ./Temp is a directory we may write in and the placeholder's name is free, the file
// could be created there, and removing it and its ".hi" / ".o" names leaves the same as removing
// just these. Otherwise (no ./Temp, a file in the way, or anything else) the placeholder is
// written and removed, which makes ./Temp or fails with the message of writePlaceholder.
Error<Unit> passPlaceholder(const std::string& name) {
    const std::string file = "./Temp/" + name + ".hs";
    if (::access("./Temp/.", W_OK | X_OK) != 0 || ::access(file.c_str(), F_OK) == 0 || errno != ENOENT) {
        KTRY_(writePlaceholder(name));
    }
    removePlaceholder(name);
    return Ok();
}

// The placeholder written and the text loaded as the session's only target.
Error<hs::Session> loadTemp(const hs::Session& s, const std::string& name, const std::string& text) {
    const hs::TimeStamp now = hs::clockTime();
    KTRY(std::string file, writePlaceholder(name));
    hs::Target t = hs::fileTarget(file);
    t.allowObjectCode = true;
    t.source = text;
    t.time = now;
    KTRY(hs::Session::LoadResult loaded, s.setTargets({}).addTarget(t).load());
    return loaded.session;
}

// The Core of the loaded generated module.
Error<hs::CoreModule> desugarTemp(const hs::Session& loaded, const std::string& name) {
    const std::string file = "./Temp/" + name + ".hs";
    auto core = hs::desugarLoadedModule(loaded, name);
    if (core.isFail()) {
        // A module whose text did not parse has no name: report its own diagnostics.
        for (const auto& m : loaded.moduleGraph())
            if (m->path == file && !m->parsed) return Fail(m->parseError);
        return core;
    }
    removePlaceholder(name);
    return core;
}

// The answer about a generated module, and whether it is the compiler's own: the placeholder was
// written and the compilation ran to its end, rather than the file system failing or an
// exception. Only the compiler's own answers are remembered.
template <class T>
struct CompilerAnswer {
    Error<T> answer;
    bool fromCompiler;
};

// The text loaded as the generated module `name` and the loaded session handed to `read`, whose
// result is the compiler's answer; a failure before it, or anything thrown, is not.
template <class T, class F>
CompilerAnswer<T> compileTemp(const hs::Session& s, const std::string& name, const std::string& text, F&& read) {
    bool fromCompiler = false;
    Error<T> answer = caught<T>([&]() -> Error<T> {
        KTRY(hs::Session loaded, loadTemp(s, name, text));
        Error<T> r = read(loaded);
        fromCompiler = true;
        return r;
    });
    return {std::move(answer), fromCompiler};
}

}  // namespace

Error<hs::CoreModule> compileTempModule(const hs::Session& s, const std::string& name, const std::string& text) {
    auto read = [&](const hs::Session& loaded) { return desugarTemp(loaded, name); };
    return compileTemp<hs::CoreModule>(s, name, text, read).answer;
}

namespace {

const std::string subtermName = "my_subterm";

// The type of the first occurrence of my_subterm, searched in the order: application function
// then argument, lambda body, let equations (binder, right side) then body, case scrutinee then
// right sides; casts, ticks, types and coercions are not entered.
std::optional<hs::Scheme> subtermType(const hs::CoreExpr& root) {
    // A work item is an expression to search or a let binder to look at.
    struct Item {
        const hs::CoreNode* node;
        const hs::CoreVar* binder;
    };
    std::vector<Item> todo{{root.get(), nullptr}};
    auto typeOf = [](const hs::CoreVar* v) -> std::optional<hs::Scheme> {
        if (v && v->printedName() == subtermName && v->varType()) return *v->varType();
        return std::nullopt;
    };
    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        if (it.binder) {
            if (auto t = typeOf(it.binder)) return t;
            continue;
        }
        const hs::CoreNode* e = it.node;
        if (!e) continue;
        using Tag = hs::CoreNode::Tag;
        switch (e->tag) {
            case Tag::Var:
                if (auto t = typeOf(e->var.get())) return t;
                break;
            case Tag::App:
                todo.push_back({e->arg.get(), nullptr});
                todo.push_back({e->fun.get(), nullptr});
                break;
            case Tag::Lam: todo.push_back({e->body.get(), nullptr}); break;
            case Tag::Let: {
                todo.push_back({e->body.get(), nullptr});
                const auto& pairs = e->bind.pairs;
                for (std::size_t i = pairs.size(); i-- > 0;) {
                    todo.push_back({pairs[i].second.get(), nullptr});
                    todo.push_back({nullptr, pairs[i].first.get()});
                }
                break;
            }
            case Tag::Case:
                for (std::size_t i = e->alts.size(); i-- > 0;) todo.push_back({e->alts[i].rhs.get(), nullptr});
                todo.push_back({e->body.get(), nullptr});
                break;
            default: break;
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

// The term with the subterm at pos marked and (unless they stay literals) its constants
// overloaded, as the printer sees it.
PrettyExpr markedForCheck(const GHCData& d, const Term& t, const TermPos& pos, bool literals = false) {
    return markedPretty(d.ghc_precs, t, pos, subtermName, !literals);
}

void insertNoInline(std::string& text) {
    std::size_t at = text.find(subtermName + " =");
    if (at != std::string::npos) text.insert(at, "{-# NOINLINE my_subterm #-}; ");
}

}  // namespace

std::string typeCheckedExprText(const GHCData& d, const std::vector<hs::ModSummaryP>& graph, const Term& t,
                                const TermPos& pos) {
    std::string text = unparser::layout(100, 100, unparser::GenericPrinter<>::pretty(markedForCheck(d, t, pos)));
    insertNoInline(text);
    std::string module = "module TypeCheckedExpr where\n" + importBlock(graph) + "tc__expr = \n";
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        module += "  " + line + "\n";
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return module;
}

std::string typeCheckedExprFlatText(const GHCData& d, const std::vector<hs::ModSummaryP>& graph, const Term& t,
                                    const TermPos& pos, bool literals) {
    std::string text = flatSource(markedForCheck(d, t, pos, literals));
    insertNoInline(text);
    return "module TypeCheckedExpr where\n" + importBlock(graph) + "tc__expr = \n  " + text + "\n";
}

namespace {

const std::string typeCheckedName = "TypeCheckedExpr";

// The type of my_subterm in the module's Core.
Error<hs::Scheme> subtermTypeInCore(const Error<hs::CoreModule>& core) {
    if (core.isFail()) return Fail("typecheckSubTerm: compilation error\n" + core.message());
    std::vector<hs::CoreExpr> rhss;
    for (const hs::CoreBind& b : core.value().binds)
        for (const auto& [v, rhs] : b.pairs)
            if (v->printedName() == "TypeCheckedExpr.tc__expr") rhss.push_back(rhs);
    if (rhss.size() != 1) return Fail("typecheckSubTerm: bind not found");
    auto type = subtermType(rhss.front());
    if (!type) return Fail("typecheckSubTerm: no subterm type found");
    return *type;
}

// The type of my_subterm in the compiled module text. Unless `viaCore`, the type is read from the
// checker's result where letBinderType finds it (the type the Core gives its binder) and the
// module is not desugared; otherwise from the Core.
CompilerAnswer<hs::Scheme> compiledSubtermType(const hs::Session& s, const std::string& module, bool viaCore = false) {
    std::optional<hs::Scheme> checked;
    auto read = [&](const hs::Session& loaded) -> Error<hs::CoreModule> {
        if (!viaCore) checked = letBinderType(loaded, typeCheckedName, module, "tc__expr", subtermName);
        if (!checked) return desugarTemp(loaded, typeCheckedName);
        removePlaceholder(typeCheckedName);
        return hs::CoreModule{};
    };
    auto core = compileTemp<hs::CoreModule>(s, typeCheckedName, module, read);
    if (checked) return {*checked, core.fromCompiler};
    return {subtermTypeInCore(core.answer), core.fromCompiler};
}

// Whether the constants of the flat text may stay literals: the compiler types the literal n as
// it types fromInteger n (a type of class Num; Fractional for a rational and fromRational), and
// does so when those names are the Prelude's in the scope of the generated module, which
// imports every module of the graph.
bool constantsStayLiterals(const hs::Session& scope) {
    for (const std::string n : {"fromInteger", "fromRational"}) {
        auto r = scope.parseName(n);
        if (r.isFail() || r.value().name != n || !(moduleForQualifier(r.value().module) == modPrelude())) return false;
    }
    return true;
}

bool constantsStayLiterals(const GHCData& d, const hs::Session& s) {
    if (!d.ghc_answers) return constantsStayLiterals(scopeSession(s));
    AnswerCache& cache = *d.ghc_answers;
    std::lock_guard<std::mutex> g(cache.lock);
    cache.bindTo(s, d.ghc_precs);
    if (!cache.literals) {
        if (!cache.scope) cache.scope = scopeSession(s);
        cache.literals = constantsStayLiterals(*cache.scope);
    }
    return *cache.literals;
}

// The answer of the compilation. The flat text is the same expression as the laid-out one (up to
// constants written as literals, which get the same types) and gets the same answer; only the
// compiler's messages differ, in the locations they name, which are moved to the laid-out text.
// A text that does not parse, does not have the tokens of the laid-out one (constants written as
// literals) or a location off the tokens is compiled again from the laid-out text.
CompilerAnswer<hs::Scheme> compileTypecheck(const GHCData& d, const hs::Session& s, const Term& t, const TermPos& pos) {
    const std::string flat = typeCheckedExprFlatText(d, s.moduleGraph(), t, pos, constantsStayLiterals(d, s));
    auto r = compiledSubtermType(s, flat);
    if (r.answer.isOk()) return r;
    const std::string laidOut = typeCheckedExprText(d, s.moduleGraph(), t, pos);
    const std::string file = "./Temp/" + typeCheckedName + ".hs";
    if (r.fromCompiler && hs::parseModule(file, flat).isOk())
        if (auto message = relocatedMessage(r.answer.message(), file, flat, laidOut))
            return {Fail(*message), r.fromCompiler};
    return compiledSubtermType(s, laidOut);
}

}  // namespace

Error<hs::Scheme> typeOfCheckedExpr(const hs::Session& s, const std::string& module) {
    return compiledSubtermType(s, module, true).answer;
}

// The same question in the same session gets the answer the compiler gave before: the module
// would be the same text compiled against the same modules. The file system is left as a
// compilation leaves it: the placeholder written after a failure, gone after a success.
Error<hs::Scheme> typecheckSubTerm(const GHCData& d, const Term& t, const TermPos& pos) {
    const hs::Session s = withGhcSession(d);
    if (!d.ghc_answers) return compileTypecheck(d, s, t, pos).answer;
    AnswerCache& cache = *d.ghc_answers;
    const std::size_t h = termHash(t, pos);
    std::optional<Error<hs::Scheme>> known;
    {
        std::lock_guard<std::mutex> g(cache.lock);
        cache.bindTo(s, d.ghc_precs);
        cache.checkFiles();
        if (const auto* a = cache.findType(h, t, pos)) known = a->type;
    }
    if (known) {
        const Error<Unit> left = known->isOk() ? passPlaceholder(typeCheckedName) : placeholderWritten(typeCheckedName);
        if (left.isFail()) return Fail("typecheckSubTerm: compilation error\n" + left.message());
        return *known;
    }
    auto r = compileTypecheck(d, s, t, pos);
    if (r.fromCompiler) {
        std::lock_guard<std::mutex> g(cache.lock);
        cache.bindTo(s, d.ghc_precs);
        cache.addType(h, t, pos, r.answer);
    }
    return std::move(r.answer);
}

namespace {

// The compiler's message about a typed expression, in the user's terms: every location in the
// generated module ("./Temp/ParsedExpr.hs:L:C") becomes a column of the typed text when it lies
// there (the text starts at column `indent` + 1 of line `line`; a later line of the text is named
// too), and is dropped where it lies elsewhere. The file's name shows only where no location
// follows it, as in the failure to write the placeholder.
std::string expressionMessage(const std::string& message, int line, int indent) {
    static const std::string file = "./Temp/ParsedExpr.hs";
    auto number = [&](std::size_t& i) {
        int v = 0;
        const std::size_t from = ++i;  // behind the ':'
        while (i < message.size() && message[i] >= '0' && message[i] <= '9') v = v * 10 + (message[i++] - '0');
        return i > from ? v : -1;
    };
    std::string r;
    std::size_t at = 0;
    for (std::size_t hit; (hit = message.find(file, at)) != std::string::npos;) {
        r.append(message, at, hit - at);
        at = hit + file.size();
        std::size_t i = at;
        const int l = i < message.size() && message[i] == ':' ? number(i) : -1;
        const int c = l >= 0 && i < message.size() && message[i] == ':' ? number(i) : -1;
        if (l < 0) {
            r += file;  // a mention without a location (a placeholder that cannot be written) stays whole
            continue;
        }
        if (c >= 0) at = i;
        if (l == line && c > indent)
            r += "column " + std::to_string(c - indent);
        else if (l > line && c > 0)
            r += "line " + std::to_string(l - line + 1) + ", column " + std::to_string(c);
        else if (message.compare(at, 2, ": ") == 0)
            at += 2;  // elsewhere in the module: "FILE:L:C: error:" reads "error:"
    }
    r.append(message, at, std::string::npos);
    return r;
}

}  // namespace

Error<Term> parseExprWithLocals(const std::vector<std::string>& locals, const GHCData& d, const std::string& text) {
    const hs::Session s = withGhcSession(d);
    std::string module = "module ParsedExpr where\n" + importBlock(s.moduleGraph());
    for (const std::string& l : locals)
        module += (unparser::isOperatorName(l) ? "(" + l + ")" : l) + " = undefined\n";
    const int exprLine = static_cast<int>(std::count(module.begin(), module.end(), '\n')) + 1;
    module += "p__expr = " + text;
    auto core = compileTempModule(s, "ParsedExpr", module);
    if (core.isFail()) {
        std::cout << "compilation failed\n" << std::flush;
        return Fail(expressionMessage(core.message(), exprLine, 10));
    }
    const ModName parsed = PlainMod("ParsedExpr");
    std::vector<Term> found;
    for (const hs::CoreBind& b : core.value().binds) {
        KTRY(std::vector<CatalogEntry> es, bindToCatalogEntry(parsed, b));
        for (const auto& e : es)
            if (e.name == "p__expr" || e.name == "ParsedExpr.p__expr") found.push_back(e.term);
    }
    if (found.empty()) return Fail("input error");
    if (found.size() > 1) return Fail("ambiguous expression");
    // The local names are variables of the derivation, where abstraction in the context finds them.
    const std::set<std::string> localSet(locals.begin(), locals.end());
    Term t = mapVars<TermVar>(
        [&](const TermVar& v) {
            if (v.isGlobal() && v.home() == parsed && localSet.count(v.name())) return Global(v.name(), modDerivation());
            return v;
        },
        found.front());
    return qualifyTerm(d, t);
}

Error<Unit> typesMatch(const GHCData& d, const hs::Scheme& t1, const hs::Scheme& t2) {
    if (hs::equalScheme(t1, t2)) return Ok();
    const hs::Session s = withGhcSession(d);
    const std::string p1 = ppType(t1), p2 = ppType(t2);
    const std::string header = "module TypeMatch where\n" + importBlock(s.moduleGraph());
    const std::string a = header + "tm_expr1 :: " + p1 + "\n" + "tm_expr1 = tm_expr2" + "\n\n" + "tm_expr2 :: " + p2 +
                          "\n" + "tm_expr2 = undefined" + "\n";
    if (compileTempModule(s, "TypeMatch", a).isOk()) return Ok();
    const std::string b = header + "tm_expr1 :: " + p1 + "\n" + "tm_expr1 = undefined" + "\n\n" + "tm_expr2 :: " + p2 +
                          "\n" + "tm_expr2 = tm_expr1 " + "\n";
    if (compileTempModule(s, "TypeMatch", b).isOk()) return Ok();
    return Fail("Types do not match: \n" + p1 + "\n" + p2);
}

// ---------------------------------------------------------------------------------------------
// Types

hs::Scheme quantifiedFreeVars(const hs::Scheme& t) {
    std::vector<hs::TyVar> free = hs::typeVars(t.type);
    for (const hs::Pred& p : t.context)
        for (const hs::TyVar& v : hs::typeVars(p.type))
            if (std::find(free.begin(), free.end(), v) == free.end()) free.push_back(v);
    if (free.empty()) return t;
    hs::Scheme s = t;
    const int n = static_cast<int>(t.names.size());
    for (const hs::TyVar& v : free) s.names.push_back(v.name);
    auto gen = [&](const hs::Ty& leaf) -> hs::Ty {
        if (leaf->tag != hs::TypeNode::Tag::Var) return nullptr;
        auto it = std::find(free.begin(), free.end(), leaf->var);
        return hs::tGen(n + static_cast<int>(it - free.begin()));
    };
    s.type = hs::mapLeaves(t.type, gen);
    for (hs::Pred& p : s.context) p.type = hs::mapLeaves(p.type, gen);
    return s;
}

// Free type variables (those of the context of a subterm) print like quantified ones, with the
// names they were written with or the first free letters, never as internal variable numbers.
std::string ppType(const hs::Scheme& t) { return hs::showScheme(quantifiedFreeVars(t), hs::Qualify::Unqualified); }

Error<hs::Scheme> getType(const GHCData& d, const TopName& name) {
    const hs::Scheme* found = nullptr;
    for (const auto& [key, type] : d.ghc_types) {
        if (!(key.first == name.first) || key.second != name.second) continue;
        if (found) internalError("getType: ambiguous type info");
        found = &type;
    }
    if (!found) return Fail("unknown identifier: " + showModName(name.first) + "." + name.second);
    return *found;
}

Error<std::string> getTypeString(const GHCData& d, const TopName& name) {
    KTRY(hs::Scheme t, getType(d, name));
    return ppType(t);
}

std::optional<ConstructorList> dataConsForType(const hs::Scheme& t) {
    auto cons = hs::dataConsOfType(t);
    if (!cons || cons->empty()) return std::nullopt;
    ConstructorList r;
    for (const auto& c : *cons) r.emplace_back(Global(c.info.name, moduleForQualifier(c.module)), c.info.arity);
    return r;
}

}  // namespace kovra::frontend
