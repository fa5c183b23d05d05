// libFuzzer target for the Haskell front end's lexer, layout and parser. The first byte picks the
// entry point (module, literate module, expression, type); the rest is the source text. Every
// input must end in a tree or a diagnostic: a crash, a hang or a sanitizer report is a finding.
//
// Build and run (the fuzz section of CMakeLists.txt instruments the libraries for coverage):
//   cmake -S . -B build-fuzz -G Ninja -DKOVRA_FUZZ=ON -DKOVRA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
//         -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16
//   cmake --build build-fuzz --target fuzz_HaskellParserFuzz
//   build-fuzz/fuzz_HaskellParserFuzz -max_total_time=1800 -max_len=4096 corpus/ fuzz/corpus/HaskellParserFuzz
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Haskell/Parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kovra::haskell;
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        auto r = parseModule("fuzz.hs", text);
        if (r) (void)showModule(r.value());
        break;
    }
    case 1: {
        auto r = parseModule("fuzz.lhs", text);
        if (r) (void)showModule(r.value());
        break;
    }
    case 2: {
        auto r = parseExpression("fuzz.hs", text);
        if (r) (void)showExp(*r.value());
        break;
    }
    default: {
        auto r = parseType("fuzz.hs", text);
        if (r) (void)showQualType(r.value());
        break;
    }
    }
    return 0;
}
