// What a session sees of a checked module, as text, for tests that compare two ways of getting it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Haskell/Core.hpp"
#include "Haskell/Infer.hpp"

namespace kovra::haskell::shown {

// What a session sees of a checked module, as text: every part of its interface, types printed
// with qualified names and compared exactly besides.

inline std::string showEntity(const Entity& e) {
    // The optional fixity is printed only when present, so an entity that lost its fixity differs
    // in text from one that has it. Enums go out as their numbers, which is enough for comparing
    // two texts made by the same build.
    std::ostringstream s;
    s << static_cast<int>(e.kind) << " " << e.name.text() << " parent " << e.parent.text();
    if (e.fixity) s << " infix " << static_cast<int>(e.fixity->assoc) << " " << e.fixity->prec;
    s << " at " << e.file << ":" << e.pos.line << ":" << e.pos.col;
    return s.str();
}

// The stored variable names go in front of the printed scheme, in their stored order: names a and
// b give "a b . " and then the type. Two schemes whose variables differ in name or order therefore
// give different texts, whatever showScheme itself prints.
inline std::string showSchemeExactly(const Scheme& sc) {
    std::string s;
    for (const std::string& n : sc.names) s += n + " ";
    return s + ". " + showScheme(sc, Qualify::Qualified);
}

// A null constructor becomes the word "null" instead of being dereferenced, so it shows up as a
// difference in the text. A data constructor Node with arity 3 and fields left, val and right adds
// " | Node/3 {left} {val} {right}".
inline std::string showTyCon(const TyCon& c) {
    if (!c) return "null";
    std::ostringstream s;
    s << c->module << "." << c->name << " :: " << showKind(c->kind) << " sort " << static_cast<int>(c->sort)
      << " arity " << c->arity << " =";
    for (const DataConInfo& d : c->dataCons) {
        s << " | " << d.name << "/" << d.arity;
        for (const std::string& f : d.fields) s << " {" << f << "}";
    }
    if (c->synRhs) s << " syn " << showType(c->synRhs, Qualify::Qualified);
    return s.str();
}

// The names are handed to showPred with the predicate, so callers must pass those of the same
// instance. Every predicate is followed by ", ", and an empty context gives an empty string.
inline std::string showPreds(const std::vector<Pred>& ps, const std::vector<std::string>& names) {
    std::string s;
    for (const Pred& p : ps) s += showPred(p, Qualify::Qualified, names) + ", ";
    return s;
}

// A failed module becomes a single line with its message, so failures can be compared like
// successes. Otherwise the renamed half is written first and the typed half after it, with lists
// in their stored order, so a mere reordering counts as a difference.
inline std::string interfaceText(const Error<CheckedModuleP>& m) {
    if (m.isFail()) return "failed: " + m.message();
    const RenamedModule& r = *m.value()->renamed;
    std::ostringstream s;
    s << "module " << r.name << " file " << r.file << " base " << r.baseLibrary << " flags "
      << r.flags.emptyDataDecls << r.flags.extendedDefaultRules << r.flags.monomorphismRestriction << "\n";
    for (const std::string& i : r.imports) s << "import " << i << "\n";
    for (const std::string& i : r.reached) s << "reached " << i << "\n";
    for (const Entity& e : r.defined) s << "defined " << showEntity(e) << "\n";
    for (const Entity& e : r.exports) s << "export " << showEntity(e) << "\n";
    for (const FixityDecl& f : r.fixities)
        s << "fixity " << f.op << " " << static_cast<int>(f.fixity.assoc) << " " << f.fixity.prec << " at "
          << f.pos.line << ":" << f.pos.col << "\n";
    for (const auto& [key, i] : r.definedIndex) s << "definedIndex " << key.first << key.second << " " << i << "\n";
    // Copying into a std::map sorts the keys, so the text does not depend on the iteration order
    // of the module's own index. The positions under a key keep their order.
    std::map<std::string, std::vector<std::size_t>> exportIndex(r.exportIndex.begin(), r.exportIndex.end());
    for (const auto& [key, is] : exportIndex) {
        s << "exportIndex " << key;
        for (std::size_t i : is) s << " " << i;
        s << "\n";
    }
    // The typed half may be absent; the renamed half is still returned, closed by "untyped".
    const auto& typed = m.value()->typed;
    if (!typed) return s.str() + "untyped\n";
    const TypedModule& t = *typed;
    s << "typed " << t.name << "\n";
    for (const auto& [name, c] : t.tyCons) s << "tycon " << name << ": " << showTyCon(c) << "\n";
    for (const auto& [name, c] : t.classes) {
        s << "class " << name << ": " << c->name.text() << " param " << c->paramName << " :: "
          << showKind(c->kind) << " supers";
        for (const OrigName& o : c->supers) s << " " << o.text();
        for (const auto& [method, sc] : c->methods) s << "\n  method " << method << " :: " << showSchemeExactly(sc);
        for (const std::string& d : c->defaults) s << "\n  default " << d;
        s << "\n";
    }
    for (const Instance& i : t.instances)
        s << "instance " << showPreds(i.context, i.names) << "=> " << showPred(i.head, Qualify::Qualified, i.names)
          << " in " << i.module << " " << i.file << ":" << i.pos.line << ":" << i.pos.col << "\n";
    for (const ValueType& v : t.values)
        s << "value " << v.name << " " << static_cast<int>(v.kind) << " parent " << v.parent.text()
          << " :: " << showSchemeExactly(v.type) << "\n";
    for (const auto& [name, i] : t.valueIndex) s << "valueIndex " << name << " " << i << "\n";
    return s.str();
}

// A module's Core as printed, followed by the data constructors it refers to with everything the
// desugarer knows of them (the printed form shows their names only).
inline std::string coreText(const CoreModule& m) {
    // Keyed by constructor name, so a constructor met many times is printed once and the final
    // list is sorted, independent of the order of the walk below.
    std::map<std::string, std::string> cons;
    // Null is accepted and ignored, which lets the walk pass the constructor of a variable or an
    // alternative without checking it first.
    auto con = [&](const DataConP& c) {
        if (!c) return;
        std::ostringstream s;
        s << c->arity << " tag " << c->tag << " of " << c->typeModule << "." << c->typeName << "/"
          << c->typeConCount << " fields";
        for (const std::string& f : c->fields) s << " {" << f << "}";
        cons[c->name()] = s.str();
    };
    // An explicit stack replaces recursion, so deeply nested Core does not use up the call stack.
    // The raw pointers stay valid because m holds the expressions throughout.
    std::vector<const CoreNode*> work;
    for (const CoreBind& b : m.binds)
        for (const auto& [v, e] : b.pairs) work.push_back(e.get());
    while (!work.empty()) {
        const CoreNode* n = work.back();
        work.pop_back();
        // Children are pushed without looking at which ones the node has, so null entries are
        // expected here.
        if (!n) continue;
        if (n->var) con(n->var->dataCon);
        for (const CoreExpr& e : {n->fun, n->arg, n->body}) work.push_back(e.get());
        for (const auto& [v, e] : n->bind.pairs) work.push_back(e.get());
        for (const CoreAlt& a : n->alts) {
            con(a.con.con);
            work.push_back(a.rhs.get());
        }
    }
    std::string out = showCoreModule(m);
    for (const auto& [name, text] : cons) out += "constructor " + name + " " + text + "\n";
    return out;
}

// Exact equality of the types, beyond their printed forms (synonyms as written and expanded).
inline void expectSameTypes(const TypedModule& a, const TypedModule& b) {
    // The loop below indexes both lists with one counter, so the sizes must agree first. A failed
    // ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(a.values.size(), b.values.size());
    for (std::size_t i = 0; i < a.values.size(); ++i)
        EXPECT_TRUE(equalScheme(a.values[i].type, b.values[i].type)) << a.name << "." << a.values[i].name;
    for (const auto& [name, c] : a.tyCons) {
        auto it = b.tyCons.find(name);
        // Stops before the end iterator would be dereferenced below.
        ASSERT_NE(it, b.tyCons.end()) << name;
        // Whether both sides are synonyms is checked first; the right-hand sides are compared only
        // when both exist.
        EXPECT_EQ(c->synRhs == nullptr, it->second->synRhs == nullptr) << name;
        if (c->synRhs && it->second->synRhs) {
            EXPECT_TRUE(equalType(c->synRhs, it->second->synRhs)) << name;
        }
        EXPECT_TRUE(equalKind(c->kind, it->second->kind)) << name;
    }
    // Instances are paired by position, so both modules must list them in the same order.
    ASSERT_EQ(a.instances.size(), b.instances.size());
    for (std::size_t i = 0; i < a.instances.size(); ++i)
        EXPECT_TRUE(equalPred(a.instances[i].head, b.instances[i].head)) << showInstanceHead(a.instances[i]);
}

}  // namespace kovra::haskell::shown
