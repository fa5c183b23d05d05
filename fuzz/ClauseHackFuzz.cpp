// libFuzzer target for the clause section of theory sources (clauseHack and the literate path
// of prepareTheorySource). The first byte picks plain or literate source; the rest is the text.
// Every input must end in a text or a message; a text without a clause section comes back
// unchanged. A crash, a hang or a sanitizer report is a finding.
//
// Build and run as fuzz/HaskellParserFuzz.cpp describes, with the target fuzz_ClauseHackFuzz:
//   cmake --build build-fuzz --target fuzz_ClauseHackFuzz
//   build-fuzz/fuzz_ClauseHackFuzz -max_total_time=1800 -max_len=4096 corpus/ fuzz/corpus/ClauseHackFuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Frontend/Ghc/Util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kovra::frontend;
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        auto r = clauseHack(text);
        bool hasSection = text.rfind("{-*** CLAUSES", 0) == 0 || text.find("\n{-*** CLAUSES") != std::string::npos;
        if (!hasSection && (!r || r.value() != text)) std::abort();
        if (r && r.value().compare(0, text.size(), text) != 0) std::abort();
    } else {
        (void)prepareTheorySource("fuzz.lhs", text);
    }
    return 0;
}
