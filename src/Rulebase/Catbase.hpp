// The catalogue base: the loaded theories with their catalogues of definitions, rules and clauses,
// the import graph of the theory modules, and the front end's working data, carried unread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Lib/Prelude.hpp"
#include "Lib/SharedVector.hpp"
#include "Rulebase/Inference.hpp"
#include "Term/Modules.hpp"

namespace kovra::rulebase {

enum class TheoryStatus { Compiled, Interpreted, SystemThy };
enum class ApplyStatus { ApplyAlways, ApplyNever };

// A catalogue: (entry name, entry) pairs, newest first; a look-up takes the first with the name.
// Copies share the entries (Lib/SharedVector.hpp), so copying a theory or a catalogue base costs
// the same however many entries it holds.
template <class E>
using Cat = SharedVector<std::pair<std::string, E>>;

using RuleEntry = std::pair<Rule, ApplyStatus>;

struct ThyCats {
    Cat<Term> defs;
    Cat<RuleEntry> rules;
    Cat<TClause> clauses;
};
inline ThyCats thy_empty_cats() { return ThyCats{}; }

struct Theory {
    std::pair<ModName, std::string> name;  // (module name, path of the source file)
    ThyCats cats;
    TheoryStatus status;
};

// A node of the import graph: (source path, module name, imported module names).
struct ImportNode {
    std::string path;
    ModName mod;
    std::vector<ModName> imports;
};
using ImportGraph = SharedVector<std::vector<ImportNode>>;  // strongly connected components

// The theories and the graph are shared by the copies of a catalogue base (the core state is
// copied by every core action); the front end's data is copied as the front end defines it.
template <class F>
struct Catbase {
    SharedVector<Theory> thys;
    ImportGraph graph;
    F frontend_data;
};

// ---------------------------------------------------------------------------------------------
// Catalogues

template <class E>
Error<Cat<E>> cat_add_entry(const std::string& name, const E& entry, const Cat<E>& cat) {
    for (const auto& kv : cat)
        if (kv.first == name) return Fail("entry \"" + name + "\" already exists");
    Cat<E> r;
    r.reserve(cat.size() + 1);
    r.emplace_back(name, entry);
    r.insert(r.end(), cat.begin(), cat.end());
    return r;
}

template <class E>
Cat<E> cat_del_entry(const std::string& name, const Cat<E>& cat) {
    Cat<E> r;
    for (const auto& kv : cat)
        if (kv.first != name) r.push_back(kv);
    return r;
}

template <class E>
Error<E> cat_lookup(const std::string& name, const Cat<E>& cat) {
    for (const auto& kv : cat)
        if (kv.first == name) return kv.second;
    return Fail("\"" + name + "\" not found");
}

template <class E>
std::vector<std::string> cat_names(const Cat<E>& cat) {
    std::vector<std::string> r;
    for (const auto& kv : cat) r.push_back(kv.first);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Theories

// Which catalogue of a theory holds entries of type E.
template <class E>
struct CatEntry;
template <>
struct CatEntry<Term> {
    static Cat<Term>& of(ThyCats& c) { return c.defs; }
    static const Cat<Term>& of(const ThyCats& c) { return c.defs; }
};
template <>
struct CatEntry<RuleEntry> {
    static Cat<RuleEntry>& of(ThyCats& c) { return c.rules; }
    static const Cat<RuleEntry>& of(const ThyCats& c) { return c.rules; }
};
template <>
struct CatEntry<TClause> {
    static Cat<TClause>& of(ThyCats& c) { return c.clauses; }
    static const Cat<TClause>& of(const ThyCats& c) { return c.clauses; }
};

Theory thy_new_theory(std::pair<ModName, std::string> name, TheoryStatus status);
inline const std::pair<ModName, std::string>& thy_name(const Theory& t) { return t.name; }
inline const ThyCats& thy_cats(const Theory& t) { return t.cats; }
inline TheoryStatus thy_status(const Theory& t) { return t.status; }
inline const ModName& thy_short_name(const Theory& t) { return t.name.first; }

// The theory with its catalogue for E replaced by update's result, and that catalogue.
template <class E, class U>
Error<std::pair<Theory, Cat<E>>> thy_updsel_cat(U&& update, const Theory& t) {
    Theory r = t;
    Cat<E>& cat = CatEntry<E>::of(r.cats);
    KTRY(Cat<E> c, update(cat));
    cat = c;
    return std::pair<Theory, Cat<E>>(std::move(r), std::move(c));
}

template <class E>
Cat<E> thy_select_cat(const Theory& t) {
    return CatEntry<E>::of(t.cats);
}

// ---------------------------------------------------------------------------------------------
// Catalogue base

template <class F>
Catbase<F> cb_empty_catbase(F data) {
    return Catbase<F>{{}, {}, std::move(data)};
}
template <class F>
const std::vector<Theory>& cb_thys(const Catbase<F>& cb) { return cb.thys; }
template <class F>
const ImportGraph& cb_graph(const Catbase<F>& cb) { return cb.graph; }
template <class F>
const F& cb_frontend_data(const Catbase<F>& cb) { return cb.frontend_data; }

template <class F>
std::vector<ModName> cb_all_thy_names(const Catbase<F>& cb) {
    std::vector<ModName> r;
    for (const auto& t : cb.thys) r.push_back(thy_short_name(t));
    return r;
}

template <class F>
bool cb_thy_elem(const ModName& m, const Catbase<F>& cb) {
    for (const auto& t : cb.thys)
        if (thy_short_name(t) == m) return true;
    return false;
}

template <class F>
Error<Theory> cb_get_theory(const ModName& m, const Catbase<F>& cb) {
    for (const auto& t : cb.thys)
        if (thy_short_name(t) == m) return t;
    return Fail("theory \"" + showModName(m) + "\" not found");
}

template <class F>
Error<Catbase<F>> cb_set_theory(const ModName& m, const ThyCats& cats, const Catbase<F>& cb) {
    Catbase<F> r = cb;
    for (auto& t : r.thys)
        if (thy_short_name(t) == m) t.cats = cats;
    return r;
}

template <class F>
Error<std::string> cb_get_fullname(const ModName& m, const Catbase<F>& cb) {
    std::vector<const Theory*> found;
    for (const auto& t : cb.thys)
        if (thy_short_name(t) == m) found.push_back(&t);
    if (found.empty()) return Fail("theory " + showModName(m) + " does not exist");
    if (found.size() > 1) return Fail("Failure: " + showModName(m) + " is not a unique theory name");
    return found.front()->name.second;
}

template <class E, class F>
Error<Cat<E>> cb_get_cat(const ModName& m, const Catbase<F>& cb) {
    KTRY(Theory t, cb_get_theory(m, cb));
    return thy_select_cat<E>(t);
}

// Looks up in place: copying the theory or its catalogue would make each lookup cost as much as
// the theory is large.
template <class E, class F>
Error<E> cb_lookup_thy(const ModName& m, const std::string& n, const Catbase<F>& cb) {
    for (const auto& t : cb.thys)
        if (thy_short_name(t) == m) return cat_lookup(n, CatEntry<E>::of(t.cats));
    return Fail("theory \"" + showModName(m) + "\" not found");
}

// ((entry name, theory module name), entry): theories in list order, catalogue order within.
template <class E, class F>
std::vector<std::pair<std::pair<std::string, ModName>, E>> cb_get_all(const Catbase<F>& cb) {
    std::vector<std::pair<std::pair<std::string, ModName>, E>> r;
    for (const auto& t : cb.thys)
        for (const auto& [n, e] : CatEntry<E>::of(t.cats))
            r.push_back({{n, thy_short_name(t)}, e});
    return r;
}

template <class E, class F>
Error<std::vector<std::pair<ModName, E>>> cb_lookup(const std::string& n, const Catbase<F>& cb) {
    std::vector<std::pair<ModName, E>> r;
    for (const auto& [key, e] : cb_get_all<E>(cb))
        if (key.first == n) r.emplace_back(key.second, e);
    return r;
}

template <class F>
Error<std::vector<std::pair<ModName, Term>>> cb_lookup_trms(const std::string& n, const Catbase<F>& cb) {
    return cb_lookup<Term>(n, cb);
}

namespace detail {
template <class E, class F, class U>
Error<Catbase<F>> updateFirstTheory(const ModName& m, U&& update, const Catbase<F>& cb) {
    Catbase<F> r = cb;
    for (auto& t : r.thys) {
        if (thy_short_name(t) != m) continue;
        KTRY(auto tc, thy_updsel_cat<E>(update, t));
        t = std::move(tc.first);
        return r;
    }
    return Fail("Internal error: no such theory: " + showModName(m));
}
}  // namespace detail

template <class E, class F>
Error<Catbase<F>> cb_add_entry(const ModName& m, const std::string& n, const E& entry, const Catbase<F>& cb) {
    return detail::updateFirstTheory<E>(m, [&](const Cat<E>& c) { return cat_add_entry(n, entry, c); }, cb);
}

template <class E, class F>
Error<Catbase<F>> cb_update_entry(const ModName& m, const std::string& n, const E& entry, const Catbase<F>& cb) {
    return detail::updateFirstTheory<E>(
        m, [&](const Cat<E>& c) { return cat_add_entry(n, entry, cat_del_entry(n, c)); }, cb);
}

template <class F>
Error<Catbase<F>> cb_add_theory(const Theory& t, const Catbase<F>& cb) {
    if (cb_thy_elem(thy_short_name(t), cb)) return Fail("theory \"" + showModName(thy_short_name(t)) + "\" already exists");
    if (!cb.graph.empty()) return Fail("cb_add_theory: Can only add theory to empty Catbase!");
    if (t.status != TheoryStatus::SystemThy) return Fail("cb_add_theory: Can only add system theory!");
    Catbase<F> r = cb;
    r.thys.insert(r.thys.begin(), t);
    return r;
}

// m and every module of the graph that imports m directly or indirectly, in depth-first preorder
// of the reversed import graph (neighbours in descending module order).
std::vector<ModName> depending_theories(const ModName& m, const ImportGraph& g);

template <class F>
std::vector<ModName> cb_depending_theories(const ModName& m, const Catbase<F>& cb) {
    return depending_theories(m, cb.graph);
}

template <class F>
std::vector<ModName> cb_get_names_status(TheoryStatus s, const Catbase<F>& cb) {
    std::vector<ModName> r;
    for (const auto& t : cb.thys)
        if (t.status == s) r.push_back(thy_short_name(t));
    return r;
}

}  // namespace kovra::rulebase
