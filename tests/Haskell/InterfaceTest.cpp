#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Haskell/BaseLibrary.hpp"
#include "Haskell/Desugar.hpp"
#include "Haskell/Infer.hpp"
#include "Haskell/Interface.hpp"
#include "Haskell/Session.hpp"

using namespace kovra;
using namespace kovra::haskell;

namespace {

// ---------------------------------------------------------------------------------------------
// What a session sees of a checked module, as text: every part of its interface, types printed
// with qualified names and compared exactly besides.

std::string showEntity(const Entity& e) {
    std::ostringstream s;
    s << static_cast<int>(e.kind) << " " << e.name.text() << " parent " << e.parent.text();
    if (e.fixity) s << " infix " << static_cast<int>(e.fixity->assoc) << " " << e.fixity->prec;
    s << " at " << e.file << ":" << e.pos.line << ":" << e.pos.col;
    return s.str();
}

std::string showSchemeExactly(const Scheme& sc) {
    std::string s;
    for (const std::string& n : sc.names) s += n + " ";
    return s + ". " + showScheme(sc, Qualify::Qualified);
}

std::string showTyCon(const TyCon& c) {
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

std::string showPreds(const std::vector<Pred>& ps, const std::vector<std::string>& names) {
    std::string s;
    for (const Pred& p : ps) s += showPred(p, Qualify::Qualified, names) + ", ";
    return s;
}

std::string interfaceText(const Error<CheckedModuleP>& m) {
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
    std::map<std::string, std::vector<std::size_t>> exportIndex(r.exportIndex.begin(), r.exportIndex.end());
    for (const auto& [key, is] : exportIndex) {
        s << "exportIndex " << key;
        for (std::size_t i : is) s << " " << i;
        s << "\n";
    }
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

// Exact equality of the types, beyond their printed forms (synonyms as written and expanded).
void expectSameTypes(const TypedModule& a, const TypedModule& b) {
    ASSERT_EQ(a.values.size(), b.values.size());
    for (std::size_t i = 0; i < a.values.size(); ++i)
        EXPECT_TRUE(equalScheme(a.values[i].type, b.values[i].type)) << a.name << "." << a.values[i].name;
    for (const auto& [name, c] : a.tyCons) {
        auto it = b.tyCons.find(name);
        ASSERT_NE(it, b.tyCons.end()) << name;
        EXPECT_EQ(c->synRhs == nullptr, it->second->synRhs == nullptr) << name;
        if (c->synRhs && it->second->synRhs) {
            EXPECT_TRUE(equalType(c->synRhs, it->second->synRhs)) << name;
        }
        EXPECT_TRUE(equalKind(c->kind, it->second->kind)) << name;
    }
    ASSERT_EQ(a.instances.size(), b.instances.size());
    for (std::size_t i = 0; i < a.instances.size(); ++i)
        EXPECT_TRUE(equalPred(a.instances[i].head, b.instances[i].head)) << showInstanceHead(a.instances[i]);
}

// Sessions see the base library read from the embedded interfaces; the same library checked from
// its sources must look exactly the same to them, module by module.
TEST(BaseInterfaces, EqualTheLibraryCheckedFromSource) {
    ASSERT_TRUE(baseInterfacesEmbedded());
    for (const BaseModule& m : baseLibraryModules()) {
        const Error<CheckedModuleP>* seen = baseModule(m.name);
        const Error<CheckedModuleP>* checked = checkedBaseModule(m.name);
        ASSERT_TRUE(seen && checked) << m.name;
        ASSERT_TRUE(seen->isOk()) << m.name << ": " << seen->message();
        ASSERT_TRUE(checked->isOk()) << m.name << ": " << checked->message();
        EXPECT_NE(seen->value(), checked->value()) << m.name << ": read from its interface, not checked";
        EXPECT_TRUE(seen->value()->renamed->tree.decls.empty());
        EXPECT_TRUE(seen->value()->typed->binderTypes.empty());
        EXPECT_EQ(interfaceText(*seen), interfaceText(*checked)) << m.name;
        EXPECT_EQ(writeInterface(*seen), writeInterface(*checked)) << m.name;
        expectSameTypes(*seen->value()->typed, *checked->value()->typed);
    }
}

// The checked library's own modules are what an installed checker sees, and desugaring a base
// module itself needs its syntax tree: it is checked from source for that.
TEST(BaseInterfaces, DesugaringABaseModuleChecksItFromSource) {
    EXPECT_TRUE(baseModule("Prelude")->value()->renamed->tree.decls.empty());
    EXPECT_FALSE(checkedBaseModule("Prelude")->value()->renamed->tree.decls.empty());
    auto prelude = desugarLoadedModule(Session(), "Prelude");
    ASSERT_TRUE(prelude) << prelude.message();
    CorePrintOptions o;
    o.qualified = false;
    EXPECT_NE(showCoreModule(prelude.value(), o)
                  .find("\nmap = \\f ds -> case ds of { [] -> []; (:) x xs -> (:) (f x) (map f xs) }\n"),
              std::string::npos);
}

// The checker's test modules, loaded and desugared against the base library read from its
// interfaces and against the library checked from source (the front end's checker installed),
// give the same types and the same Core: data constructors of base types are read from their
// type constructors when a module has no declarations to read them from.
TEST(BaseInterfaces, ModulesCompileAlikeAgainstBoth) {
    std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "data";
    Session s = initSession(dir.string());
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().extension() == ".hs") {
            names.push_back(f.path().stem().string());
            s = s.addTarget(fileTarget(f.path().string()));
        }
    ASSERT_FALSE(names.empty());
    auto compileAll = [&] {
        std::string out;
        auto loaded = s.load();
        if (!loaded) return "load failed: " + loaded.message();
        for (const std::string& n : names) {
            out += interfaceText(loaded.value().session.checkedModule(n));
            auto core = desugarLoadedModule(loaded.value().session, n);
            out += core ? showCoreModule(core.value()) : "desugar failed: " + core.message();
        }
        return out;
    };
    const std::string fromInterfaces = compileAll();
    setTypeChecker(checkModule);
    const std::string fromSource = compileAll();
    setTypeChecker({});
    EXPECT_EQ(fromInterfaces.find("failed"), std::string::npos) << fromInterfaces.substr(0, 2000);
    EXPECT_EQ(fromInterfaces, fromSource);
}

// Failed modules keep their diagnostics; cut or corrupted bytes are an internal error, never a
// crash or a half-read module.
TEST(BaseInterfaces, ReadsBackFailuresAndRejectsBrokenBytes) {
    auto failed = readInterface(writeInterface(Fail("Prelude.hs:1:1: error:\n    oops")));
    ASSERT_TRUE(failed.isFail());
    EXPECT_EQ(failed.message(), "Prelude.hs:1:1: error:\n    oops");

    auto bytes = baseModuleInterface("Data.Maybe");
    ASSERT_TRUE(bytes);
    const std::string whole(*bytes);
    for (std::size_t n = 0; n < whole.size(); n += 1 + n / 8)
        EXPECT_THROW(readInterface(std::string_view(whole).substr(0, n)), InternalError) << n;
    EXPECT_THROW(readInterface(whole + '\0'), InternalError);
    EXPECT_THROW(readInterface(std::string(whole.size(), '\xff')), InternalError);
}

}  // namespace
