#!/usr/bin/env bash
# Installs what the fuzz build needs (clang 16 with libFuzzer, besides the normal build's packages)
# and builds every fuzz target in build-fuzz/:
#   fuzz/build.sh            then e.g.  fuzz/run.sh build-fuzz /tmp/runs HaskellParserFuzz 4096 1200
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
KOVRA_PACKAGES+=(clang-16 libclang-rt-16-dev libfuzzer-16-dev)
install_missing
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_FUZZ=ON -DKOVRA_BENCH=OFF \
      -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
targets=()
for f in fuzz/*.cpp; do n=$(basename "$f" .cpp); targets+=("fuzz_$n"); done
cmake --build build-fuzz --target "${targets[@]}"
