// libFuzzer target for the Haskell front end beyond the parser: a module text is parsed, its names
// resolved against the base library (imports of base modules, the implicit Prelude) and its types
// checked; the types of its values are printed. Every input must end in a checked module or a
// diagnostic: a crash, a hang or a sanitizer report is a finding.
//
// Build and run as fuzz/HaskellParserFuzz.cpp describes, with the target fuzz_HaskellCheckFuzz:
//   cmake --build build-fuzz --target fuzz_HaskellCheckFuzz
//   build-fuzz/fuzz_HaskellCheckFuzz -max_total_time=1800 -max_len=4096 corpus/ tests/Haskell/data Kovra/Theory
// (or fuzz/run.sh, which gives these seed modules itself).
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
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parseModule("fuzz.hs", text);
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
    for (const auto& [node, s] : typed.value()->binderTypes) out += showScheme(s, Qualify::Qualified);
    return out.empty() ? 0 : 0;
}
