// libFuzzer target for expression texts through the real front end: the input is the text the
// user types, read by fe_parseExpr in the scope of the theory prelude and a small theory (loaded
// once at start). A term that comes back is printed as the console prints it, qualified and
// type-checked as a whole, as the type command does. Every input must end in a term or a
// message: a crash, a hang or a sanitizer report is a finding.
//
// Build and run (clang++-16; see the fuzz section of CMakeLists.txt):
//   cmake -S . -B build-fuzz -G Ninja -DKOVRA_FUZZ=ON -DKOVRA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
//         -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16
//   cmake --build build-fuzz --target fuzz_FrontendParseExprFuzz
//   build-fuzz/fuzz_FrontendParseExprFuzz -max_total_time=1800 -max_len=1024 \
//       -dict=$PWD/fuzz/dict/expr.dict $PWD/corpus $PWD/fuzz/corpus/FrontendParseExprFuzz
// The target works in a temporary directory of its own: give corpus and dictionary paths absolute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FrontendFuzzSetup.hpp"
#include "Term/Variable.hpp"
#include "Unparser/UnparseTrm.hpp"

namespace {

const kovra::frontend::GhcFrontend fe;
kovra::frontend::GHCCatbase* base = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kovra::fuzz::enterWorkDir();
    base = new kovra::frontend::GHCCatbase(kovra::fuzz::startCatbase(fe, true));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kovra;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const frontend::GHCData& d = base->frontend_data;
    auto t = fe.fe_parseExpr(d, text);
    if (t.isFail()) return 0;
    (void)unparser::layout_pretty(term2pretty(fe.fe_getPrecInfos(d), t.value()));
    (void)fe.fe_qualifyTerm(d, t.value());
    auto ty = fe.fe_typecheckSubTerm(d, t.value(), {});
    if (ty.isOk()) (void)fe.fe_ppType(ty.value());
    return 0;
}
