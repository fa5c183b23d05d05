#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Haskell/BaseLibrary.hpp"
#include "Haskell/Desugar.hpp"
#include "Haskell/Infer.hpp"
#include "Haskell/Interface.hpp"
#include "Haskell/Session.hpp"
#include "InterfaceText.hpp"
#include "TestModules.hpp"

using namespace kovra;
using namespace kovra::haskell;
using kovra::haskell::shown::interfaceText;

namespace {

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
        EXPECT_EQ(writeInterface(*seen), writeInterface(interfaceOnly(*checked->value()))) << m.name;
        shown::expectSameTypes(*seen->value()->typed, *checked->value()->typed);
    }
}

// The checked library's own modules are what a session with another checker sees, and desugaring a base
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
// interfaces and against the library checked from source (the front end's checker given to the session as another one),
// give the same types and the same Core: data constructors of base types are read from their
// type constructors when a module has no declarations to read them from.
TEST(BaseInterfaces, ModulesCompileAlikeAgainstBoth) {
    std::vector<std::string> names;
    Session s = test::sessionWithTestModules(names);
    ASSERT_FALSE(names.empty());
    // Matches over base types: complete only when their constructors are known.
    Target t = fileTarget("Matches.hs");
    t.source = "module Matches where\nimport Data.Ratio\n"
               "f m = case m of { Just x -> x; Nothing -> 0 }\n"
               "g o = case o of { LT -> 1; EQ -> 2; GT -> 3 }\n"
               "h e = case e of { Left a -> a; Right (Just b) -> b; Right Nothing -> numerator (1 % 2) }\n";
    s = s.addTarget(t);
    names.push_back("Matches");
    auto compileAll = [&] {
        std::string out;
        auto loaded = s.load();
        if (!loaded) return "load failed: " + loaded.message();
        for (const std::string& n : names) {
            out += interfaceText(loaded.value().session.checkedModule(n));
            auto core = desugarLoadedModule(loaded.value().session, n);
            out += core ? shown::coreText(core.value()) : "desugar failed: " + core.message();
        }
        return out;
    };
    const std::string fromInterfaces = compileAll();
    s = s.withChecker(SessionChecker(checkModule));
    const std::string fromSource = compileAll();
    EXPECT_EQ(fromInterfaces.find("failed"), std::string::npos) << fromInterfaces.substr(0, 2000);
    EXPECT_NE(fromInterfaces.find("constructor Prelude.Just 1 tag 1 of Prelude.Maybe/2 fields {}"), std::string::npos);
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
