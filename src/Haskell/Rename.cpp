/*
 * Resolves the names in a parsed Haskell module and produces a RenamedModule: a copy of the tree
 * carrying original names, together with the module's entities, exports and fixities. A
 * GlobalScope holds one source per accepted import plus one for the module's own definitions, and
 * a look-up gathers the matches from those sources. The renamer's run loads imports, collects
 * definitions, adds them to the scope, computes exports and then walks the declarations; each step
 * reads what the earlier ones filled in, so the order is fixed. During the walk a stack of frames
 * holds the local binders, which are searched before the global scope, and code that pushes frames
 * must have them popped once their scope ends. Errors are collected with their positions so that
 * one run can report many, and a single one makes the whole module fail.
 */
#include "Haskell/Rename.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "Haskell/Fixity.hpp"

namespace kovra::haskell {

namespace {
// The key of an entity in the indices: its name space ('v' or 't') and its name.
std::string entityKey(bool valueSpace, const std::string& name) {
    // The leading letter keeps the two name spaces apart in one map: for `data T = T` the
    // constructor gets the key "vT" and the type "tT". Index builders and readers must both go
    // through this function, or entries will not be found.
    std::string k;
    k.reserve(name.size() + 1);
    k += valueSpace ? 'v' : 't';
    k += name;
    return k;
}

}  // namespace

// Haskell has two name spaces, so `data T = T` is legal: the constructor counts as a value here,
// while types, synonyms and classes fall on the other side.
bool isValueKind(EntityKind k) {
    return k == EntityKind::Value || k == EntityKind::Constructor || k == EntityKind::Field ||
           k == EntityKind::Method;
}

// Looks among the module's own definitions, exported or not. The result points into `defined`, so
// it goes stale if that vector grows or is moved from.
const Entity* RenamedModule::findDefined(const std::string& n, bool valueSpace) const {
    auto it = definedIndex.find({valueSpace, n});
    return it == definedIndex.end() ? nullptr : &defined[it->second];
}

// Reads `exportIndex`, whose numbers are positions in `exports`; the index has to be rebuilt
// whenever `exports` changes. The renamer lets one entity per name and name space into the
// exports, so for a module it built the result has at most one element. An unknown name gives an
// empty vector.
std::vector<const Entity*> RenamedModule::exportsNamed(const std::string& name, bool valueSpace) const {
    std::vector<const Entity*> r;
    auto it = exportIndex.find(entityKey(valueSpace, name));
    if (it != exportIndex.end())
        for (std::size_t i : it->second) r.push_back(&exports[i]);
    return r;
}

// Compares the full original name, so an export that merely has the same short name but comes from
// another module does not count.
const Entity* RenamedModule::findExport(const OrigName& n, bool valueSpace) const {
    for (const Entity* e : exportsNamed(n.name, valueSpace))
        if (e->name == n) return e;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Built-in syntax

namespace {
// Accepts one or more commas between parentheses: "(,)" is the pair and "(,,)" the triple. The
// length test excludes "()", which the callers compare separately.
bool isTupleSyntax(const std::string& n) {
    if (n.size() < 3 || n.front() != '(' || n.back() != ')') return false;
    for (std::size_t i = 1; i + 1 < n.size(); ++i)
        if (n[i] != ',') return false;
    return true;
}
}  // namespace

// These names have special syntax and cannot be redefined, so they are recognised by spelling and
// bypass the scopes. The list constructor ":" belongs here and "->" to the type side.
bool isBuiltinValueSyntax(const std::string& n) {
    return n == "[]" || n == "()" || n == ":" || isTupleSyntax(n);
}
bool isBuiltinTypeSyntax(const std::string& n) {
    return n == "[]" || n == "()" || n == "->" || isTupleSyntax(n);
}

// ---------------------------------------------------------------------------------------------
// Global scopes

namespace {
std::string posText(const std::string& file, Pos p) {
    return file + ":" + std::to_string(p.line) + ":" + std::to_string(p.col);
}

// A name as diagnostics quote it: operators and identifiers alike, with their qualifier.
std::string quoted(const QName& n) { return "`" + n.text() + "'"; }
}  // namespace

// One origin of global names: an import declaration or the module's own definitions. `entities`
// and `index` are borrowed, and the numbers in the index are positions in `entities`. For an
// import, `module` keeps both alive; for own definitions the caller must keep the vector in place.
struct GlobalScope::Source {
    Provenance from;
    std::string qualifier;
    // False for `import qualified`, whose names are then reachable through the qualifier alone.
    bool unqualified = true;
    std::shared_ptr<const RenamedModule> module;  // keeps the imported entities alive
    const std::vector<Entity>* entities = nullptr;
    const std::unordered_map<std::string, std::vector<std::size_t>>* index = nullptr;
    std::unordered_map<std::string, std::vector<std::size_t>> ownIndex;  // for own definitions
    // All stands for an import without a list and for own definitions, Only for an import list,
    // and Except for a `hiding` list.
    enum class Mode { All, Only, Except };
    Mode mode = Mode::All;
    std::vector<const Entity*> chosen;             // Only: the entities of the import list
    // The flag is true for the value name space, so hiding a value leaves a type of the same name
    // visible.
    std::set<std::pair<bool, std::string>> hidden;  // Except: the names of the hiding list

    // Appends to `out` without clearing it. In Only mode the chosen entities are scanned directly,
    // because they may include definitions that the module does not export and that `index`
    // therefore lacks.
    void find(const std::string& name, bool vs, std::vector<const Entity*>& out) const {
        if (mode == Mode::Only) {
            for (const Entity* e : chosen)
                if (e->isValue() == vs && e->name.name == name) out.push_back(e);
            return;
        }
        if (mode == Mode::Except && hidden.count({vs, name})) return;
        auto it = index->find(entityKey(vs, name));
        if (it == index->end()) return;
        for (std::size_t i : it->second) out.push_back(&(*entities)[i]);
    }

    // Lists what the source brings in, whether or not it can be used unqualified. It applies the
    // same mode rules as `find`, and the two must stay in step, since exports combine results from
    // both.
    void all(std::vector<const Entity*>& out) const {
        if (mode == Mode::Only) {
            out.insert(out.end(), chosen.begin(), chosen.end());
            return;
        }
        for (const Entity& e : *entities)
            if (mode == Mode::All || !hidden.count({e.isValue(), e.name.name})) out.push_back(&e);
    }
};

// Makes the module's own names visible both plain and qualified with the module name. The vector
// is borrowed and indexed by position, so it must be complete before this call and must not change
// while the scope is in use.
void GlobalScope::addDefinitions(const std::vector<Entity>& defined, const std::string& module) {
    auto src = std::make_shared<Source>();
    src->from = Provenance{false, module, "", Pos{}};
    src->qualifier = module;
    src->entities = &defined;
    for (std::size_t i = 0; i < defined.size(); ++i)
        src->ownIndex[entityKey(defined[i].isValue(), defined[i].name.name)].push_back(i);
    // The pointer into the source itself stays valid because the source lives behind a shared
    // pointer and is not copied or moved afterwards.
    src->index = &src->ownIndex;
    sources_.push_back(src);
}

// Turns one import declaration into a source. Names missing from an import list are gathered into
// one message with a line break between them; if there is at least one, the source is not added
// and none of the import's names come into scope. `allowHidden` also lets an import list name
// things the module defines but does not export.
Error<Unit> GlobalScope::addImport(const ImportDecl& decl, const std::string& file,
                                   const std::shared_ptr<const RenamedModule>& module, bool allowHidden) {
    const std::vector<Entity>& exports = module->exports;
    std::string errors;
    auto fail = [&](const ImportSpec& item, const std::string& what) {
        if (!errors.empty()) errors += "\n";
        errors += renderDiagnostic(file, item.pos, "Module `" + decl.module + "' does not export `" + what + "'");
    };
    // Exports come first. The fallback to unexported definitions applies to an import list alone,
    // not to `hiding`, where an unknown name is ignored without an error.
    auto find = [&](const std::string& name, bool vs) -> const Entity* {
        auto es = module->exportsNamed(name, vs);
        if (!es.empty()) return es[0];
        if (allowHidden && decl.hasList && !decl.hiding) return module->findDefined(name, vs);
        return nullptr;
    };
    // Finds the constructors, fields or methods whose parent is the given type or class. The old
    // size is remembered because `out` may already hold other entities: the fallback to unexported
    // children must depend on whether this call found an exported one.
    auto childrenOf = [&](const Entity& parent, std::vector<const Entity*>& out) {
        std::size_t before = out.size();
        for (const Entity& e : exports)
            if (e.isValue() && e.parent == parent.name) out.push_back(&e);
        if (allowHidden && out.size() == before)
            for (const Entity& e : module->defined)
                if (e.isValue() && e.parent == parent.name) out.push_back(&e);
    };
    auto src = std::make_shared<Source>();
    src->from = Provenance{true, decl.module, file, decl.pos};
    // With `import M as N` the names are reached as `N.x` and no longer as `M.x`, unless another
    // import provides that.
    src->qualifier = decl.as.empty() ? decl.module : decl.as;
    src->unqualified = !decl.qualified;
    src->module = module;
    src->entities = &exports;
    src->index = &module->exportIndex;
    using K = ExportSpec::Kind;
    if (decl.hasList && !decl.hiding) {
        src->mode = Source::Mode::Only;
        std::vector<const Entity*>& selected = src->chosen;
        for (const ImportSpec& item : decl.items) {
            switch (item.kind) {
            case K::Var:
                if (auto e = find(item.name.name, true)) selected.push_back(e);
                else fail(item, item.name.name);
                break;
            // The type or class itself is selected in all three forms. `T` adds nothing more,
            // `T(..)` adds the children found, and `T(A, b)` adds the listed ones and reports each
            // that is not a child of T.
            case K::Thing:
            case K::ThingAll:
            case K::ThingWith: {
                const Entity* t = find(item.name.name, false);
                if (!t) {
                    fail(item, item.name.name);
                    break;
                }
                selected.push_back(t);
                if (item.kind == K::ThingAll) childrenOf(*t, selected);
                if (item.kind == K::ThingWith) {
                    std::vector<const Entity*> kids;
                    childrenOf(*t, kids);
                    for (const QName& m : item.members) {
                        auto it = std::find_if(kids.begin(), kids.end(),
                                               [&](const Entity* k) { return k->name.name == m.name; });
                        if (it == kids.end()) fail(item, item.name.name + "(" + m.name + ")");
                        else selected.push_back(*it);
                    }
                }
                break;
            }
            case K::Module: break;
            }
        }
    } else if (decl.hasList) {
        // hiding: a capitalised name hides the type or class and the data constructor of that name
        src->mode = Source::Mode::Except;
        for (const ImportSpec& item : decl.items) {
            // The value name is hidden for each kind of item. Hiding `T` therefore hides a
            // constructor T as well, even if it belongs to a different type, while hiding a
            // variable leaves the type name space untouched.
            src->hidden.insert({true, item.name.name});
            if (item.kind == K::Var) continue;
            src->hidden.insert({false, item.name.name});
            if (const Entity* t = find(item.name.name, false)) {
                std::vector<const Entity*> kids;
                childrenOf(*t, kids);
                if (item.kind == K::ThingAll)
                    for (const Entity* k : kids) src->hidden.insert({true, k->name.name});
                // The members are taken as written and not checked against the children, so a name
                // that does not exist hides nothing and raises no error.
                if (item.kind == K::ThingWith)
                    for (const QName& m : item.members) src->hidden.insert({true, m.name});
            }
        }
    }
    if (!errors.empty()) return Fail(errors);
    sources_.push_back(src);
    return Ok();
}

// An unqualified name searches the sources open to unqualified use; a qualified one searches those
// with exactly that qualifier, and several imports may share one. Results are merged by original
// name, so an entity that arrives through two imports is a single binding with the provenance of
// the first. More than one binding in the result therefore means real ambiguity, and an empty
// result means not in scope.
std::vector<GlobalScope::Binding> GlobalScope::lookup(const QName& name, bool valueSpace) const {
    std::vector<Binding> r;
    std::vector<const Entity*> found;
    for (const auto& s : sources_) {
        if (name.qual.empty() ? !s->unqualified : s->qualifier != name.qual) continue;
        // The buffer is reused between sources and `find` appends, so it has to be emptied each
        // time.
        found.clear();
        s->find(name.name, valueSpace, found);
        for (const Entity* e : found)
            if (std::none_of(r.begin(), r.end(), [&](const Binding& b) { return b.entity->name == e->name; }))
                r.push_back(Binding{e, &s->from});
    }
    return r;
}

// Lists the contents of the sources one after another and, unlike `lookup`, keeps repeats: an
// entity imported twice appears twice, and callers must cope with that. Each binding points at the
// provenance inside its source, so it must not outlive the scope.
std::vector<GlobalScope::Binding> GlobalScope::bindings() const {
    std::vector<Binding> r;
    std::vector<const Entity*> es;
    for (const auto& s : sources_) {
        es.clear();
        s->all(es);
        for (const Entity* e : es) r.push_back(Binding{e, &s->from});
    }
    return r;
}

// Checks that this very entity, and not another of the same short name, is among the results. It
// stays true when the name is ambiguous. An empty qualifier asks about unqualified use.
bool GlobalScope::inScopeAs(const OrigName& name, bool valueSpace, const std::string& qualifier) const {
    auto bs = lookup(QName{qualifier, name.name, Pos{}}, valueSpace);
    return std::any_of(bs.begin(), bs.end(), [&](const Binding& b) { return b.entity->name == name; });
}

// The type name space is tested first because type names are capitalised as well and would
// otherwise be reported as data constructors.
std::string notInScopeText(const QName& name, bool valueSpace) {
    if (!valueSpace) return "Not in scope: type constructor or class " + quoted(name);
    if (name.isCon()) return "Not in scope: data constructor " + quoted(name);
    return "Not in scope: " + quoted(name);
}

// Expects the bindings of an ambiguous look-up, one line for each. The second and later lines are
// padded so that the quoted names line up below the first.
std::string ambiguousText(const QName& name, const std::vector<GlobalScope::Binding>& bs) {
    std::string r = "Ambiguous occurrence " + quoted(name);
    for (std::size_t i = 0; i < bs.size(); ++i) {
        const Entity& e = *bs[i].entity;
        const GlobalScope::Provenance& from = *bs[i].from;
        r += i == 0 ? "\nIt could refer to either " : "\n                      or ";
        r += "`" + from.importedFrom + "." + e.name.name + "', ";
        if (from.imported) {
            r += "imported from `" + from.importedFrom + "'";
            if (!from.file.empty()) r += " at " + posText(from.file, from.pos);
            // Re-exported entities show both the module they were imported from and the one that
            // defines them, since two candidates may otherwise look alike.
            if (e.name.module != from.importedFrom) r += " (and originally defined in `" + e.name.module + "')";
        } else {
            r += "defined at " + posText(e.file, e.pos);
        }
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// The renamer

namespace {

// Renames one module and is good for a single run, because `run` moves the result out. It keeps
// references to the parsed module and the environment, so both must outlive it.
class Renamer {
public:
    Renamer(const std::shared_ptr<const Module>& m, const RenameEnv& env)
        : src_(*m), file_(m->file), mod_(m->name), env_(env) {
        out_.name = m->name;
        out_.file = m->file;
        out_.baseLibrary = env.baseLibrary;
        // The result shares ownership of the parsed module, which also keeps alive the literal and
        // wildcard nodes that the renamed tree reuses.
        out_.parsed = m;
    }

    Error<RenamedModule> run() {
        if (auto f = moduleFlags(src_, env_.flags)) out_.flags = f.value();
        else rendered(Pos{}, f.message());  // the pragmas stand before everything else
        importModules();
        collectDefinitions();
        // The definitions must be complete here, since the scope borrows this vector and indexes
        // it by position. No entity may be added afterwards.
        scope_.addDefinitions(out_.defined, mod_);
        computeExports();
        // Uses the same key function as `exportsNamed`, which is how importing modules will read
        // this index.
        for (std::size_t i = 0; i < out_.exports.size(); ++i)
            out_.exportIndex[entityKey(out_.exports[i].isValue(), out_.exports[i].name.name)].push_back(i);
        // The tree starts as a copy of the parsed module, and each declaration is then replaced by
        // a renamed copy. The parsed declarations are left as they were.
        out_.tree = src_;
        for (DeclP& d : out_.tree.decls) d = renameDecl(*d, Where::Top, nullptr);
        if (!errors_.empty()) {
            // Errors arise in the order of the passes, not of the source: a bad export is found
            // before a bad instance. Sorting by line and column restores source order, and the
            // stable sort keeps errors at the same position in the order they were found.
            std::stable_sort(errors_.begin(), errors_.end(), [](const auto& a, const auto& b) {
                return a.first.line != b.first.line ? a.first.line < b.first.line : a.first.col < b.first.col;
            });
            std::string text;
            for (const auto& e : errors_) {
                if (!text.empty()) text += "\n";
                text += e.second;
            }
            return Fail(text);
        }
        return std::move(out_);
    }

private:
    // Says where a declaration stands. Local binders lose their qualifier while the other places
    // get the module name, and some declarations are rejected inside class or instance bodies.
    enum class Where { Top, Local, ClassBody, InstanceBody };

    struct LocalInfo {
        // Empty when the binding group declares no fixity for the name; the operator then has the
        // default fixity, not that of a global operator it shadows.
        std::optional<Fixity> fixity;
    };
    // The binders of one scope. Most scopes bind a few names: a vector, with an index once it
    // grows.
    struct Frame {
        std::vector<std::pair<std::string, LocalInfo>> names;
        std::unordered_map<std::string, std::size_t> index;

        // An empty index means the frame is still small and is scanned; otherwise the index covers
        // all names. The pointer goes stale when `add` grows the vector, so fixities are filled in
        // after the binders of a group have been added.
        LocalInfo* find(const std::string& n) {
            if (!index.empty()) {
                auto it = index.find(n);
                return it == index.end() ? nullptr : &names[it->second].second;
            }
            for (auto& p : names)
                if (p.first == n) return &p.second;
            return nullptr;
        }
        const LocalInfo* find(const std::string& n) const { return const_cast<Frame*>(this)->find(n); }
        // Returns false for a name the frame already has, which the caller reports as a conflict;
        // the first entry stays.
        bool add(const std::string& n) {
            if (find(n)) return false;
            names.emplace_back(n, LocalInfo{});
            if (!index.empty()) {
                index.emplace(n, names.size() - 1);
            } else if (names.size() > 8) {
                // Reached when the ninth name arrives: all nine are indexed at once, and from then
                // on each new name is added to the index as well. The index must not be left
                // partial, because `find` stops scanning the vector once it has entries.
                for (std::size_t i = 0; i < names.size(); ++i) index.emplace(names[i].first, i);
            }
            return true;
        }
    };

    const Module& src_;
    std::string file_, mod_;
    const RenameEnv& env_;
    GlobalScope scope_;
    // Names findGlobal found in the scope, by qualifier and name; types and classes, then values.
    std::map<std::tuple<std::string, std::string>, const Entity*, std::less<>> knownGlobals_[2];
    RenamedModule out_;
    std::vector<std::pair<Pos, std::string>> errors_;
    // Innermost scope last. The stack is empty while top-level names are being collected, since
    // those live in the global scope.
    std::vector<Frame> frames_;
    std::set<std::string> importNames_;  // modules and aliases of the import declarations
    std::set<std::string> topBinders_;   // names bound by top-level equations and pattern bindings

    // Renders a message with file and position; `rendered` below takes text that has already been
    // formatted, and the position then serves for sorting alone.
    void error(Pos p, const std::string& msg) { errors_.emplace_back(p, renderDiagnostic(file_, p, msg)); }
    void rendered(Pos p, const std::string& text) { errors_.emplace_back(p, text); }

    // ---- imports

    void importModules() {
        bool importsPrelude = std::any_of(src_.imports.begin(), src_.imports.end(),
                                          [](const ImportDecl& d) { return d.module == "Prelude"; });
        std::vector<ImportDecl> decls;
        if (env_.implicitPrelude && !importsPrelude && mod_ != "Prelude") {
            ImportDecl p;
            // The implicit import has no place in the source, so its errors are shown at the
            // module's own position.
            p.pos = src_.pos;
            p.module = "Prelude";
            decls.push_back(p);
        }
        decls.insert(decls.end(), src_.imports.begin(), src_.imports.end());
        for (const ImportDecl& d : decls) {
            // Recorded before the module is looked up, so an import that fails does not cause a
            // second error when an export item mentions it.
            importNames_.insert(d.as.empty() ? d.module : d.as);
            // A module may be imported several times under different aliases, but it is listed
            // once, in order of first appearance.
            if (std::find(out_.imports.begin(), out_.imports.end(), d.module) == out_.imports.end())
                out_.imports.push_back(d.module);
            CheckedModuleP m = env_.lookup ? env_.lookup(d.module) : nullptr;
            if (!m || !m->renamed) {
                error(d.pos, "Could not find module `" + d.module + "'");
                continue;
            }
            auto r = scope_.addImport(d, file_, m->renamed, env_.baseLibrary);
            if (!r) rendered(d.pos, r.message());
        }
    }

    // ---- top-level definitions

    void define(Entity e) {
        e.file = file_;
        auto key = std::make_pair(e.isValue(), e.name.name);
        auto it = out_.definedIndex.find(key);
        if (it != out_.definedIndex.end()) {
            const Entity& old = out_.defined[it->second];
            if (e.kind == EntityKind::Field && old.kind == EntityKind::Field && old.parent == e.parent)
                return;  // the same field in another constructor of the type
            error(e.pos, "Multiple declarations of `" + e.name.name + "'\nDeclared at: " +
                             posText(file_, old.pos) + "\n             " + posText(file_, e.pos));
            return;
        }
        out_.definedIndex.emplace(key, out_.defined.size());
        out_.defined.push_back(std::move(e));
    }

    // Builds an entity that belongs to this module. Constructors, fields and methods pass their
    // type or class as parent, which is what `T(..)` in import and export lists relies on.
    Entity entity(EntityKind k, const QName& n, const OrigName& parent = {}) {
        Entity e;
        e.kind = k;
        e.name = OrigName{mod_, n.name};
        e.parent = parent;
        e.pos = n.pos;
        return e;
    }

    void collectDefinitions() {
        // Pass 1: the names that equations and pattern bindings define (signatures need them).
        for (const DeclP& d : src_.decls) {
            // The equations of one function are held in a single declaration, so the first match
            // gives the name for all of them.
            if (d->kind == Decl::Kind::FunBind && !d->matches.empty()) topBinders_.insert(d->matches[0].name.name);
            if (d->kind == Decl::Kind::PatBind) {
                std::vector<QName> vs;
                patVars(*d->pat, vs);
                for (const QName& v : vs) topBinders_.insert(v.name);
            }
        }
        // Pass 2: every entity, in source order.
        std::map<std::string, std::pair<Fixity, Pos>> fixities;
        std::set<std::string> signed_;
        auto fixityDecl = [&](const Decl& d) {
            // Each declaration is recorded in the result, but the first one for an operator is the
            // one that takes effect; a later one is reported.
            for (const QName& op : d.names) {
                Fixity f{d.assoc, d.prec};
                out_.fixities.push_back(FixityDecl{op.name, f, op.pos});
                if (!fixities.emplace(op.name, std::make_pair(f, op.pos)).second)
                    error(op.pos, "Multiple fixity declarations for `" + op.name + "'");
            }
        };
        for (const DeclP& dp : src_.decls) {
            const Decl& d = *dp;
            switch (d.kind) {
            case Decl::Kind::FunBind:
                if (!d.matches.empty()) define(entity(EntityKind::Value, d.matches[0].name));
                break;
            case Decl::Kind::PatBind: {
                std::vector<QName> vs;
                patVars(*d.pat, vs);
                // One pattern binding can define several entities: `(a, b) = e` defines both a and
                // b.
                for (const QName& v : vs) define(entity(EntityKind::Value, v));
                break;
            }
            case Decl::Kind::TypeSig:
                for (const QName& n : d.names) {
                    if (!signed_.insert(n.name).second) {
                        error(n.pos, "Duplicate type signatures for `" + n.name + "'");
                        continue;
                    }
                    // The binding itself defines the entity, in this or another turn of the loop,
                    // so the signature must not define it again.
                    if (topBinders_.count(n.name)) continue;
                    if (env_.baseLibrary) define(entity(EntityKind::Value, n));  // a primitive
                    else error(n.pos, "The type signature for `" + n.name + "' lacks an accompanying binding");
                }
                break;
            case Decl::Kind::Fixity: fixityDecl(d); break;
            case Decl::Kind::Data:
            case Decl::Kind::Newtype: {
                Entity t = entity(EntityKind::Type, d.name);
                OrigName tn = t.name;
                define(t);
                for (const ConDecl& c : d.cons) {
                    define(entity(EntityKind::Constructor, c.name, tn));
                    for (const ConField& f : c.fields)
                        for (const QName& fn : f.names) define(entity(EntityKind::Field, fn, tn));
                }
                break;
            }
            case Decl::Kind::TypeSyn: define(entity(EntityKind::Synonym, d.name)); break;
            case Decl::Kind::Class: {
                Entity c = entity(EntityKind::Class, d.name);
                OrigName cn = c.name;
                define(c);
                // The method names are collected before the bodies are checked, so a default
                // definition may stand before its signature.
                std::set<std::string> methods;
                for (const DeclP& b : d.decls)
                    if (b->kind == Decl::Kind::TypeSig)
                        for (const QName& n : b->names) {
                            define(entity(EntityKind::Method, n, cn));
                            methods.insert(n.name);
                        }
                for (const DeclP& b : d.decls) {
                    // Fixities declared in a class body go into the same table as top-level ones,
                    // since methods are top-level names.
                    if (b->kind == Decl::Kind::Fixity) fixityDecl(*b);
                    if (b->kind == Decl::Kind::FunBind && !b->matches.empty() &&
                        !methods.count(b->matches[0].name.name))
                        error(b->matches[0].name.pos, "`" + b->matches[0].name.name +
                                                          "' is not a (visible) method of class `" +
                                                          d.name.name + "'");
                }
                break;
            }
            case Decl::Kind::Instance:
            case Decl::Kind::Default: break;
            }
        }
        // Runs after all entities are known, because a fixity declaration may precede the operator
        // it describes. The look-up is in the value name space, so constructors, fields and
        // methods can have fixities too.
        for (const auto& [name, fp] : fixities) {
            auto it = out_.definedIndex.find({true, name});
            if (it == out_.definedIndex.end()) {
                error(fp.second, "The fixity signature for `" + name + "' lacks an accompanying binding");
                continue;
            }
            // Imports and export copies carry the fixity inside the entity, so this has to happen
            // before the exports are computed.
            out_.defined[it->second].fixity = fp.first;
        }
    }

    // ---- exports

    void computeExports() {
        if (!src_.hasExports) {
            out_.exports = out_.defined;
            return;
        }
        std::map<std::pair<bool, std::string>, OrigName> byName;
        // Lets each name through once per name space. Exporting the same entity twice, as in
        // `module M (f, module M)`, is harmless and ignored; two different entities with the same
        // short name are a conflict, since an importer could not tell them apart.
        auto add = [&](const Entity& e, Pos p) {
            auto key = std::make_pair(e.isValue(), e.name.name);
            auto it = byName.find(key);
            if (it != byName.end()) {
                if (it->second != e.name)
                    error(p, "Conflicting exports for `" + e.name.name + "':\n  `" + it->second.text() +
                                 "' and `" + e.name.text() + "'");
                return;
            }
            byName.emplace(key, e.name);
            out_.exports.push_back(e);
        };
        // An export item must name exactly one entity; none or several is an error and gives null,
        // and the caller skips the item.
        auto one = [&](const QName& n, bool vs) -> const Entity* {
            auto bs = scope_.lookup(n, vs);
            if (bs.empty()) {
                error(n.pos, notInScopeText(n, vs));
                return nullptr;
            }
            if (bs.size() > 1) {
                error(n.pos, ambiguousText(n, bs));
                return nullptr;
            }
            return bs[0].entity;
        };
        // Collects the children of a type or class that are in scope here, so `T(..)` does not
        // export a constructor that this module did not import. `seen` removes the repeats that
        // `bindings` returns for multiple imports.
        auto children = [&](const Entity& t) {
            std::vector<const Entity*> r;
            std::set<OrigName> seen;
            for (const auto& b : scope_.bindings())
                if (b.entity->isValue() && b.entity->parent == t.name && seen.insert(b.entity->name).second)
                    r.push_back(b.entity);
            return r;
        };
        using K = ExportSpec::Kind;
        for (const ExportSpec& s : src_.exports) {
            switch (s.kind) {
            case K::Var:
                if (auto e = one(s.name, true)) add(*e, s.pos);
                break;
            case K::Thing:
            case K::ThingAll:
            case K::ThingWith: {
                const Entity* t = one(s.name, false);
                if (!t) break;
                Entity te = *t;
                add(te, s.pos);
                auto kids = children(te);
                if (s.kind == K::ThingAll)
                    for (const Entity* k : kids) add(*k, s.pos);
                if (s.kind == K::ThingWith)
                    for (const QName& m : s.members) {
                        auto it = std::find_if(kids.begin(), kids.end(),
                                               [&](const Entity* k) { return k->name.name == m.name; });
                        if (it == kids.end())
                            error(m.pos, "`" + m.name + "' is not a (visible) constructor, field or method of `" +
                                             s.name.name + "'");
                        else add(**it, s.pos);
                    }
                break;
            }
            case K::Module: {
                const std::string& m = s.name.name;
                // Naming the module itself exports all its definitions, without the test for
                // imported names below.
                if (m == mod_) {
                    for (const Entity& e : out_.defined) add(e, s.pos);
                    break;
                }
                if (!importNames_.count(m)) {
                    error(s.pos, "The export item `module " + m + "' is not imported");
                    break;
                }
                std::vector<Entity> es;
                // An entity is exported by `module M` when it is in scope both as `e` and as
                // `M.e`. After `import qualified M` the plain name is missing, so that import
                // contributes nothing; after `import A as M` the alias is what counts.
                for (const auto& b : scope_.bindings())
                    if (b.from->imported && scope_.inScopeAs(b.entity->name, b.entity->isValue(), "") &&
                        scope_.inScopeAs(b.entity->name, b.entity->isValue(), m))
                        es.push_back(*b.entity);
                for (const Entity& e : es) add(e, s.pos);
                break;
            }
            }
        }
    }

    // ---- name look-up

    const LocalInfo* findLocal(const std::string& n) const {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (const LocalInfo* l = it->find(n)) return l;
        }
        return nullptr;
    }

    // The entity of a global name as written, or null (with the error reported).
    const Entity* findGlobal(const QName& n, bool vs) {
        // The global scope is complete before the first occurrence is resolved: a name found
        // once is found again without searching every source.
        auto& known = knownGlobals_[vs ? 1 : 0];
        // The tie of references lets the map be searched without building a tuple of strings.
        // Successful scope look-ups alone are stored, so each occurrence of an unknown or
        // ambiguous name is reported at its own position.
        if (auto it = known.find(std::tie(n.qual, n.name)); it != known.end()) return it->second;
        auto bs = scope_.lookup(n, vs);
        if (bs.size() == 1) {
            known.emplace(std::make_tuple(n.qual, n.name), bs[0].entity);
            return bs[0].entity;
        }
        // A qualified name that no import provides may still refer directly to a module found
        // through `baseLookup`. That module's name is noted once in `reached`, separately from the
        // imports, because the result now depends on it. An import that does provide the name
        // takes precedence.
        if (bs.empty() && n.isQualified() && env_.baseLookup) {
            if (CheckedModuleP m = env_.baseLookup(n.qual); m && m->renamed) {
                auto es = m->renamed->exportsNamed(n.name, vs);
                if (!es.empty()) {
                    const std::string& mod = m->renamed->name;
                    if (std::find(out_.reached.begin(), out_.reached.end(), mod) == out_.reached.end())
                        out_.reached.push_back(mod);
                    return es[0];
                }
            }
        }
        if (bs.empty()) {
            error(n.pos, notInScopeText(n, vs));
            return nullptr;
        }
        if (bs.size() > 1) {
            error(n.pos, ambiguousText(n, bs));
            return nullptr;
        }
        return bs[0].entity;
    }

    // A value occurrence: a local (qual ""), a built-in constructor or a global's original name.
    QName resolveValue(const QName& n, Fixity* fixity = nullptr, bool fieldsOnly = false) {
        if (fixity) *fixity = Fixity{};
        if (isBuiltinValueSyntax(n.name)) {
            // The list constructor is `infixr 5` by the Haskell definition, and it has no entity
            // here from which the fixity could be read.
            if (fixity && n.name == ":") *fixity = Fixity{Assoc::Right, 5};
            return QName{"Prelude", n.name, n.pos};
        }
        // Field names skip the locals: in `r { x = x }` the left x is the record's field even when
        // a local x is in scope, while the right one is the local.
        if (!n.isQualified() && !fieldsOnly) {
            if (const LocalInfo* l = findLocal(n.name)) {
                if (fixity && l->fixity) *fixity = *l->fixity;
                return QName{"", n.name, n.pos};
            }
        }
        const Entity* e = findGlobal(n, true);
        if (!e) return n;
        if (fieldsOnly && e->kind != EntityKind::Field) {
            error(n.pos, quoted(n) + " is not a record selector");
            return n;
        }
        if (fixity) *fixity = e->fixityOrDefault();
        return QName{e->name.module, e->name.name, n.pos};
    }

    // A type constructor (data, newtype, synonym) or, with `wantClass`, a class.
    QName resolveTypeName(const QName& n, bool wantClass) {
        if (!wantClass && isBuiltinTypeSyntax(n.name)) return QName{"Prelude", n.name, n.pos};
        const Entity* e = findGlobal(n, false);
        if (!e) return n;
        bool isClass = e->kind == EntityKind::Class;
        if (wantClass && !isClass) error(n.pos, "Type constructor " + quoted(n) + " used as a class");
        if (!wantClass && isClass) error(n.pos, "Class " + quoted(n) + " used as a type");
        return QName{e->name.module, e->name.name, n.pos};
    }

    // The counterpart of `resolveValue` for places that define a name: an empty qualifier for
    // locals, this module for the rest. Both sides must agree, as occurrences are matched to
    // binders by this pair.
    QName binder(const QName& n, Where w) const {
        return QName{w == Where::Local ? "" : mod_, n.name, n.pos};
    }

    // ---- patterns

    static void patVars(const Pat& p, std::vector<QName>& out) {
        switch (p.kind) {
        case Pat::Kind::Var: out.push_back(p.name); break;
        case Pat::Kind::As: out.push_back(p.name); [[fallthrough]];
        case Pat::Kind::Con:
        case Pat::Kind::Tuple:
        case Pat::Kind::List:
        case Pat::Kind::Lazy:
            for (const PatP& a : p.args) patVars(*a, out);
            break;
        case Pat::Kind::Chain:
            for (const auto& it : p.chain)
                if (it.kind == ChainItem<Pat>::Kind::Operand) patVars(*it.operand, out);
            break;
        case Pat::Kind::Record:
            for (const PatField& f : p.fields) patVars(*f.pat, out);
            break;
        case Pat::Kind::Wildcard:
        case Pat::Kind::Lit: break;
        }
    }

    // Adds the names to a frame; a name bound twice in one group is an error.
    void bindNames(Frame& f, const std::vector<QName>& names) {
        for (const QName& n : names)
            if (!f.add(n.name))
                error(n.pos, "Conflicting definitions for `" + n.name + "'");
    }

    // All patterns of one function equation or lambda share a frame, so `f x x` is reported as a
    // conflict. The frame is pushed even when it is empty, which lets callers pop exactly one.
    void pushPatFrame(const std::vector<PatP>& pats) {
        std::vector<QName> vs;
        for (const PatP& p : pats) patVars(*p, vs);
        Frame f;
        bindNames(f, vs);
        frames_.push_back(std::move(f));
    }

    // Returns a renamed copy and leaves the parsed pattern alone. `binderModule` is the qualifier
    // for the variables it binds: empty for locals, the module name for top-level pattern
    // bindings. It does not touch the frames; bringing the variables into scope is the caller's
    // task.
    PatP renamePat(const PatP& p, const std::string& binderModule) {
        if (p->kind == Pat::Kind::Lit || p->kind == Pat::Kind::Wildcard) return p;  // shared
        auto r = std::make_shared<Pat>(*p);
        switch (p->kind) {
        case Pat::Kind::Var: r->name = QName{binderModule, p->name.name, p->name.pos}; break;
        case Pat::Kind::Wildcard:
        case Pat::Kind::Lit: break;
        case Pat::Kind::As:
            r->name = QName{binderModule, p->name.name, p->name.pos};
            [[fallthrough]];
        case Pat::Kind::Tuple:
        case Pat::Kind::List:
        case Pat::Kind::Lazy:
            for (PatP& a : r->args) a = renamePat(a, binderModule);
            break;
        case Pat::Kind::Con:
            r->name = resolveValue(p->name);
            for (PatP& a : r->args) a = renamePat(a, binderModule);
            break;
        case Pat::Kind::Record:
            r->name = resolveValue(p->name);
            for (PatField& f : r->fields) {
                // The third argument makes this a field look-up that ignores locals and rejects
                // names that are not fields.
                f.field = resolveValue(f.field, nullptr, true);
                f.pat = renamePat(f.pat, binderModule);
            }
            break;
        case Pat::Kind::Chain: {
            std::vector<ChainToken> toks;
            for (auto& it : r->chain) {
                ChainToken t;
                t.pos = it.pos;
                if (it.kind == ChainItem<Pat>::Kind::Operand) {
                    it.operand = renamePat(it.operand, binderModule);
                } else if (it.kind == ChainItem<Pat>::Kind::Operator) {
                    t.kind = ChainToken::Kind::Operator;
                    // The spelling is saved before the name is resolved, so that fixity errors
                    // quote the operator as the source has it.
                    t.op = it.op.text();
                    it.op = resolveValue(it.op, &t.fixity);
                } else {
                    t.kind = ChainToken::Kind::Negate;
                }
                toks.push_back(std::move(t));
            }
            // The order lists token positions in postfix order. For `a : b : r`, with tokens 0 to
            // 4 and a right-associative operator, it is 0 2 4 3 1: the operands, then the inner
            // and the outer cons. Operators must be resolved first, because their fixities decide
            // this order.
            auto order = resolveChainOrder(toks, file_);
            if (!order) rendered(p->pos, order.message());
            else r->chain = reorderChain(r->chain, order.value());
            break;
        }
        }
        return r;
    }

    // ---- types

    TypeP renameType(const TypeP& t) {
        if (!t) return t;
        auto r = std::make_shared<Type>(*t);
        switch (t->kind) {
        case Type::Kind::Var: break;
        case Type::Kind::Con: r->name = resolveTypeName(t->name, false); break;
        case Type::Kind::App:
            // An application has its head in `fun` and its arguments in `parts`, so it renames the
            // head and then falls through to the loop that the other forms use as well.
            r->fun = renameType(t->fun);
            [[fallthrough]];
        default:
            for (TypeP& p : r->parts) p = renameType(p);
        }
        return r;
    }

    Context renameContext(const Context& c) {
        Context r = c;
        for (Assertion& a : r) {
            a.cls = resolveTypeName(a.cls, true);
            for (TypeP& t : a.args) t = renameType(t);
        }
        return r;
    }

    QualType renameQualType(const QualType& q) { return QualType{renameContext(q.context), renameType(q.type)}; }

    // ---- expressions

    // Renames an operator chain; `toks` receives its tokens in source order (for sections).
    ExpP renameChain(const Exp& e, std::vector<ChainToken>& toks, bool& ok) {
        auto r = std::make_shared<Exp>(e);
        for (auto& it : r->chain) {
            ChainToken t;
            t.pos = it.pos;
            if (it.kind == ChainItem<Exp>::Kind::Operand) {
                it.operand = renameExp(it.operand);
            } else if (it.kind == ChainItem<Exp>::Kind::Operator) {
                t.kind = ChainToken::Kind::Operator;
                t.op = it.op.text();
                it.op = resolveValue(it.op, &t.fixity);
            } else {
                t.kind = ChainToken::Kind::Negate;
            }
            toks.push_back(std::move(t));
        }
        auto order = resolveChainOrder(toks, file_);
        ok = order.isOk();
        if (!ok) rendered(e.pos, order.message());
        else r->chain = reorderChain(r->chain, order.value());
        return r;
    }

    // A section's operand chain must bind tighter than the section's operator: (e op) must read
    // as (e) op x, (op e) as x op (e).
    void checkSection(const Exp& section, const std::vector<ChainToken>& operandToks, const Fixity& opFix) {
        bool left = section.kind == Exp::Kind::LeftSection;
        ChainToken opTok{ChainToken::Kind::Operator, opFix, section.name.text(), section.pos};
        std::vector<ChainToken> toks;
        if (!left) toks.push_back(ChainToken{});
        if (!left) toks.push_back(opTok);
        toks.insert(toks.end(), operandToks.begin(), operandToks.end());
        if (left) toks.push_back(opTok);
        if (left) toks.push_back(ChainToken{});
        // For a left section the operator is second to last, just before the placeholder; for a
        // right section it follows the placeholder at index 1.
        std::size_t opIndex = left ? toks.size() - 2 : 1;
        auto order = resolveChainOrder(toks, file_);
        if (order && order.value().back() == opIndex) return;
        // Resolves the operand by itself to name its root operator in the message, for example the
        // + of `(a + b *)`.
        auto own = resolveChainOrder(operandToks, file_);
        std::string namely = "?";
        if (own) {
            const ChainToken& root = operandToks[own.value().back()];
            namely = root.kind == ChainToken::Kind::Negate ? "prefix `-' [infixl 6]"
                                                            : "`" + root.op + "' [" + showFixity(root.fixity) + "]";
        }
        error(section.pos, "The operator `" + opTok.op + "' [" + showFixity(opFix) +
                               "] of a section\n    must have lower precedence than that of the operand,\n"
                               "      namely " + namely);
    }

    // Statements in sequence: each binds for the ones after it. Returns the frames pushed.
    std::size_t renameStmts(std::vector<Stmt>& stmts) {
        std::size_t pushed = 0;
        for (Stmt& s : stmts) {
            switch (s.kind) {
            case Stmt::Kind::Exp: s.exp = renameExp(s.exp); break;
            case Stmt::Kind::Bind:
                // The expression is renamed before the pattern's frame is pushed: in `x <- f x`
                // the x on the right is the outer one.
                s.exp = renameExp(s.exp);
                pushPatFrame({s.pat});
                ++pushed;
                s.pat = renamePat(s.pat, "");
                break;
            case Stmt::Kind::Let:
                // Here the frame comes first, because the declarations of a `let` may refer to
                // themselves and to each other.
                pushGroupFrame(s.decls);
                ++pushed;
                s.decls = renameDecls(s.decls, Where::Local);
                break;
            }
        }
        return pushed;
    }

    void popFrames(std::size_t n) { frames_.resize(frames_.size() - n); }

    // Returns a renamed copy of the node. Null is allowed and returned as it is, which covers
    // optional parts such as the step and the end of `[a ..]`. Cases that open a scope pop their
    // frames before leaving, so the stack is as deep after the call as before it.
    ExpP renameExp(const ExpP& e) {
        if (!e || e->kind == Exp::Kind::Lit) return e;  // a literal is shared with the parsed tree
        auto r = std::make_shared<Exp>(*e);
        switch (e->kind) {
        case Exp::Kind::Var:
        case Exp::Kind::Con: r->name = resolveValue(e->name); break;
        case Exp::Kind::Lit: break;
        case Exp::Kind::App:
            r->fun = renameExp(e->fun);
            for (ExpP& a : r->args) a = renameExp(a);
            break;
        case Exp::Kind::Chain: {
            std::vector<ChainToken> toks;
            bool ok;
            return renameChain(*e, toks, ok);
        }
        case Exp::Kind::Paren:
        case Exp::Kind::If:
        case Exp::Kind::Tuple:
        case Exp::Kind::List:
            for (ExpP& a : r->args) a = renameExp(a);
            break;
        case Exp::Kind::Lambda:
            pushPatFrame(e->pats);
            for (PatP& p : r->pats) p = renamePat(p, "");
            for (ExpP& a : r->args) a = renameExp(a);
            popFrames(1);
            break;
        case Exp::Kind::Let:
            pushGroupFrame(e->decls);
            r->decls = renameDecls(e->decls, Where::Local);
            for (ExpP& a : r->args) a = renameExp(a);
            popFrames(1);
            break;
        case Exp::Kind::Case:
            // The scrutinee is renamed before the alternatives' frames exist, so it cannot see
            // their variables. Each alternative then gets a frame for its pattern and drops it
            // again.
            for (ExpP& a : r->args) a = renameExp(a);
            for (Alt& alt : r->alts) {
                pushPatFrame({alt.pat});
                alt.pat = renamePat(alt.pat, "");
                alt.rhs = renameRhs(alt.rhs);
                popFrames(1);
            }
            break;
        // The last expression of a `do` block is itself one of the statements, so the frames can
        // be dropped right away.
        case Exp::Kind::Do: popFrames(renameStmts(r->stmts)); break;
        case Exp::Kind::ListComp: {
            // In `[e | x <- xs]` the head e is written first but sees x, so the statements are
            // renamed before it and their frames are popped after it.
            std::size_t n = renameStmts(r->stmts);
            for (ExpP& a : r->args) a = renameExp(a);
            popFrames(n);
            break;
        }
        case Exp::Kind::ArithSeq:
            for (ExpP& a : r->args) a = renameExp(a);
            r->seqThen = renameExp(e->seqThen);
            r->seqTo = renameExp(e->seqTo);
            break;
        case Exp::Kind::LeftSection:
        case Exp::Kind::RightSection: {
            Fixity f;
            r->name = resolveValue(e->name, &f);
            const ExpP& operand = e->args.at(0);
            // Fixity matters if the operand is a bare operator chain. In `((a + b) *)` the operand
            // is a parenthesised expression and needs no check.
            if (operand && operand->kind == Exp::Kind::Chain) {
                std::vector<ChainToken> toks;
                bool ok;
                r->args[0] = renameChain(*operand, toks, ok);
                // Skipped when the operand chain itself failed, since its error has been recorded
                // and the check would resolve the same tokens again.
                if (ok) checkSection(*e, toks, f);
            } else {
                r->args[0] = renameExp(operand);
            }
            break;
        }
        case Exp::Kind::RecordCon:
            r->name = resolveValue(e->name);
            for (FieldBind& fb : r->fields) {
                fb.field = resolveValue(fb.field, nullptr, true);
                fb.exp = renameExp(fb.exp);
            }
            break;
        case Exp::Kind::RecordUpd:
            // The record being updated is an expression and is renamed like any other; the field
            // names on the left of the equals signs go through the field look-up.
            for (ExpP& a : r->args) a = renameExp(a);
            for (FieldBind& fb : r->fields) {
                fb.field = resolveValue(fb.field, nullptr, true);
                fb.exp = renameExp(fb.exp);
            }
            break;
        case Exp::Kind::TypeSig:
            for (ExpP& a : r->args) a = renameExp(a);
            r->sigType = renameQualType(e->sigType);
            break;
        case Exp::Kind::Wildcard:
        case Exp::Kind::As:
        case Exp::Kind::Lazy: error(e->pos, "Pattern syntax in expression context"); break;
        }
        return r;
    }

    // The `where` frame covers all guards and bodies of the right-hand side. It lies above the
    // pattern frame pushed by the caller, so the `where` declarations can use the arguments and
    // shadow them.
    Rhs renameRhs(const Rhs& rhs) {
        Rhs r = rhs;
        pushGroupFrame(rhs.where);
        r.where = renameDecls(rhs.where, Where::Local);
        if (r.body) r.body = renameExp(r.body);
        for (GuardedRhs& g : r.guarded) {
            // Variables bound by a pattern guard are visible in the later guards of the same
            // alternative and in its body, and are dropped before the next alternative.
            std::size_t n = renameStmts(g.guards);
            g.body = renameExp(g.body);
            popFrames(n);
        }
        popFrames(1);
        return r;
    }

    // ---- declarations

    // The frame of a local binding group: its binders with their fixities. Signatures and fixity
    // declarations must name binders of the group.
    void pushGroupFrame(const std::vector<DeclP>& ds) {
        Frame f;
        for (const DeclP& d : ds) {
            if (d->kind == Decl::Kind::FunBind && !d->matches.empty()) bindNames(f, {d->matches[0].name});
            if (d->kind == Decl::Kind::PatBind) {
                std::vector<QName> vs;
                patVars(*d->pat, vs);
                bindNames(f, vs);
            }
        }
        for (const DeclP& d : ds) {
            if (d->kind != Decl::Kind::Fixity && d->kind != Decl::Kind::TypeSig) continue;
            for (const QName& n : d->names) {
                LocalInfo* it = f.find(n.name);
                if (!it) {
                    error(n.pos, std::string(d->kind == Decl::Kind::Fixity ? "The fixity signature" : "The type signature") +
                                     " for `" + n.name + "' lacks an accompanying binding");
                } else if (d->kind == Decl::Kind::Fixity) {
                    it->fixity = Fixity{d->assoc, d->prec};
                }
            }
        }
        frames_.push_back(std::move(f));
    }

    std::vector<DeclP> renameDecls(const std::vector<DeclP>& ds, Where w) {
        std::vector<DeclP> r;
        r.reserve(ds.size());
        for (const DeclP& d : ds) r.push_back(renameDecl(*d, w, nullptr));
        return r;
    }

    // The name is supplied by the caller because it depends on where the binding stands: a method
    // in an instance carries the module of its class. The patterns of the equation are in scope in
    // its right-hand side and nowhere else.
    Match renameMatch(const Match& m, const QName& name) {
        Match r = m;
        r.name = name;
        pushPatFrame(m.pats);
        for (PatP& p : r.pats) p = renamePat(p, "");
        r.rhs = renameRhs(m.rhs);
        popFrames(1);
        return r;
    }

    // The methods of a class, from the module that defines it.
    std::vector<Entity> methodsOf(const OrigName& cls) {
        std::vector<Entity> r;
        const std::vector<Entity>* defs = nullptr;
        if (cls.module == mod_) {
            defs = &out_.defined;
        } else {
            CheckedModuleP m = env_.lookup ? env_.lookup(cls.module) : nullptr;
            if (!m && env_.baseLookup) m = env_.baseLookup(cls.module);
            if (m && m->renamed) defs = &m->renamed->defined;
        }
        if (defs)
            for (const Entity& e : *defs)
                if (e.kind == EntityKind::Method && e.parent == cls) r.push_back(e);
        return r;
    }

    // Renames one declaration into a new node. `instanceMethods` is given for the body of an
    // instance and is null elsewhere. Local declarations need their group frame on the stack
    // already; this function pushes frames just for the patterns and right-hand sides inside.
    DeclP renameDecl(const Decl& d, Where w, const std::vector<Entity>* instanceMethods) {
        auto r = std::make_shared<Decl>(d);
        switch (d.kind) {
        case Decl::Kind::TypeSig:
            if (w == Where::InstanceBody) error(d.pos, "Type signatures are not allowed in instance declarations");
            for (QName& n : r->names) n = binder(n, w);
            r->sigType = renameQualType(d.sigType);
            break;
        case Decl::Kind::Fixity:
            if (w == Where::InstanceBody) error(d.pos, "Fixity declarations are not allowed in instance declarations");
            for (QName& n : r->names) n = binder(n, w);
            break;
        case Decl::Kind::FunBind: {
            if (d.matches.empty()) break;
            QName name = binder(d.matches[0].name, w);
            if (instanceMethods) {
                const std::string& n = d.matches[0].name.name;
                auto it = std::find_if(instanceMethods->begin(), instanceMethods->end(),
                                       [&](const Entity& e) { return e.name.name == n; });
                if (it == instanceMethods->end()) {
                    error(d.matches[0].name.pos, "`" + n + "' is not a (visible) method of class `" + d.name.name + "'");
                } else {
                    // An instance defines the method of the class, not a new name: for a class of
                    // module A with an instance in module B, the method f is named `A.f`.
                    name = QName{it->name.module, n, d.matches[0].name.pos};
                }
            }
            // The equations of a function must take the same number of arguments: `f 0 = 1`
            // followed by `f x y = 2` is an error. If the first has none it is a plain variable,
            // so a second equation is a duplicate definition. The loop stops at the first problem
            // to give one error per function.
            for (std::size_t i = 1; i < d.matches.size(); ++i) {
                const Match& m = d.matches[i];
                if (d.matches[0].pats.empty()) {
                    error(m.name.pos, "Conflicting definitions for `" + m.name.name + "'");
                    break;
                }
                if (m.pats.size() != d.matches[0].pats.size()) {
                    error(m.name.pos, "Equations for `" + m.name.name + "' have different numbers of arguments");
                    break;
                }
            }
            // Each equation gets the resolved name but keeps its own position for later
            // diagnostics.
            for (Match& m : r->matches) m = renameMatch(m, QName{name.qual, name.name, m.name.pos});
            break;
        }
        case Decl::Kind::PatBind:
            if (w == Where::InstanceBody || w == Where::ClassBody)
                error(d.pos, "Pattern bindings (except simple variables) not allowed in class or instance declarations");
            // Variables of a top-level pattern binding are module entities and get its name as
            // qualifier, while those of a local one get none.
            r->pat = renamePat(d.pat, w == Where::Local ? "" : mod_);
            r->rhs = renameRhs(d.rhs);
            break;
        case Decl::Kind::Data:
        case Decl::Kind::Newtype:
            r->name = binder(d.name, Where::Top);
            r->context = renameContext(d.context);
            for (ConDecl& c : r->cons) {
                c.name = binder(c.name, Where::Top);
                for (TypeP& t : c.args) t = renameType(t);
                for (ConField& f : c.fields) {
                    for (QName& n : f.names) n = binder(n, Where::Top);
                    f.type = renameType(f.type);
                }
            }
            // Derived names must be classes, so a type in a deriving list is reported here.
            for (QName& c : r->deriving) c = resolveTypeName(c, true);
            break;
        case Decl::Kind::TypeSyn:
            r->name = binder(d.name, Where::Top);
            r->type = renameType(d.type);
            break;
        case Decl::Kind::Class:
            r->name = binder(d.name, Where::Top);
            r->context = renameContext(d.context);
            r->decls = renameDecls(d.decls, Where::ClassBody);
            break;
        case Decl::Kind::Instance: {
            // The class name is an occurrence, not a binder, so it is looked up. The methods are
            // then fetched by its original name, which makes aliases and re-exports irrelevant.
            r->name = resolveTypeName(d.name, true);
            r->context = renameContext(d.context);
            r->type = renameType(d.type);
            std::vector<Entity> methods = methodsOf(origName(r->name));
            r->decls.clear();
            for (const DeclP& b : d.decls) {
                // Works on a copy because the name field of the method binding is borrowed to
                // carry the class name into the error message; the binding's own value is put back
                // after renaming.
                Decl named = *b;
                named.name = d.name;  // the class, for the diagnostics of unknown methods
                DeclP rb = renameDecl(named, Where::InstanceBody, &methods);
                rb->name = b->name;
                r->decls.push_back(rb);
            }
            break;
        }
        case Decl::Kind::Default:
            for (TypeP& t : r->types) t = renameType(t);
            break;
        }
        return r;
    }
};

}  // namespace

Error<SessionFlags> moduleFlags(const Module& m, const SessionFlags& session) {
    SessionFlags f = session;
    for (std::size_t i = 0; i < m.languagePragmas.size(); ++i) {
        const std::string& x = m.languagePragmas[i];
        if (x == "MonomorphismRestriction" || x == "NoMonomorphismRestriction")
            f.monomorphismRestriction = x == "MonomorphismRestriction";
        else if (x == "ExtendedDefaultRules" || x == "NoExtendedDefaultRules")
            f.extendedDefaultRules = x == "ExtendedDefaultRules";
        else if (x == "EmptyDataDecls")
            f.emptyDataDecls = true;
        else if (x != "Haskell2010" && x != "Haskell98" && x != "DatatypeContexts")
            return Fail(renderDiagnostic(m.file, i < m.languagePragmaPositions.size() ? m.languagePragmaPositions[i] : m.pos,
                                         "Unsupported extension: " + x));
    }
    return f;
}

// Creates a fresh renamer for each module, so no scopes or errors carry over between calls. The
// result is either the complete renamed module or one text with all collected errors.
Error<RenamedModule> renameModule(const std::shared_ptr<const Module>& module, const RenameEnv& env) {
    Renamer r(module, env);
    return r.run();
}

}  // namespace kovra::haskell
