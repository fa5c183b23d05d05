// libFuzzer target for expression texts as the front end reads them: the text is parsed as an
// expression and, when it parses, checked as the one binding of a module ("fuzz__ = <text>"),
// renamed against the base library and type-checked. Every input must end in a type or a
// diagnostic: a crash, a hang or a sanitizer report is a finding.
//
// Build and run as fuzz/HaskellParserFuzz.cpp describes, with the target fuzz_ParseExprFuzz:
//   cmake --build build-fuzz --target fuzz_ParseExprFuzz
//   build-fuzz/fuzz_ParseExprFuzz -max_total_time=1800 -max_len=1024 corpus/ fuzz/corpus/ParseExprFuzz
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Haskell/Infer.hpp"
#include "Haskell/Parser.hpp"
#include "Haskell/Session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kovra;
    using namespace kovra::haskell;
    std::string text(reinterpret_cast<const char*>(data), size);
    auto e = parseExpression("fuzz.hs", text);
    if (!e) return 0;
    (void)showExp(*e.value());
    // One line: the binding's right-hand side must not leave the layout block.
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\f' || c == '\v') c = ' ';
    auto parsed = parseModule("Fuzz.hs", "module Fuzz where\nfuzz__ = " + text + "\n");
    if (!parsed) return 0;
    ModuleLookup lookup = [](const std::string& n) -> CheckedModuleP {
        const Error<CheckedModuleP>* m = baseModule(n);
        return m && m->isOk() ? m->value() : nullptr;
    };
    RenameEnv env;
    env.lookup = lookup;
    env.baseLookup = lookup;
    auto renamed = renameModule(std::make_shared<const Module>(std::move(parsed).value()), env);
    if (!renamed) return 0;
    auto rm = std::make_shared<const RenamedModule>(std::move(renamed).value());
    auto typed = checkModule(*rm, lookup);
    if (!typed) return 0;
    std::string out;
    for (const ValueType& v : typed.value()->values) out += v.name + " :: " + showScheme(v.type) + "\n";
    return out.empty() ? 0 : 0;
}
