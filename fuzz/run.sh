#!/bin/bash
# Runs one fuzz target (build them first with fuzz/build.sh) for a total time, with its seed corpus and dictionary:
#   fuzz/run.sh BUILD_DIR RUN_DIR TARGET MAX_LEN SECONDS [libFuzzer flags]
# e.g. fuzz/run.sh build-fuzz /tmp/runs FrontendTheoryLoadFuzz 4096 1800 -dict=$PWD/fuzz/dict/theory.dict
# The run's corpus, artifacts and logs go to RUN_DIR/TARGET. A timeout whose input runs quickly on
# its own (the machine stalled, not the target) is moved to RUN_DIR/TARGET/spurious and the run
# goes on for the time left; a crash, a slow input or any other ending stops it.
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
target=$3
bin=$(cd "$1" && pwd)/fuzz_$target
R=$(mkdir -p "$2/$3" && cd "$2/$3" && pwd)
ml=$4; total=$5; shift 5
mkdir -p "$R/corpus" "$R/art" "$R/spurious"
# Seeds: the target's own, and for the parser and the checker the modules the tests and the
# program use (the fuzzer soon finds the parser's mode byte in front of them).
seeds=()
[ -d "$src/fuzz/corpus/$target" ] && seeds+=("$src/fuzz/corpus/$target")
case "$target" in
  HaskellParserFuzz | HaskellCheckFuzz) seeds+=("$src/tests/Haskell/data" "$src/Kovra/Theory") ;;
esac
start=$(date +%s); n=0
while :; do
  left=$(( total - ($(date +%s) - start) ))
  [ "$left" -le 5 ] && break
  n=$((n + 1))
  "$bin" -max_total_time="$left" -rss_limit_mb=4096 -timeout=20 -max_len="$ml" -artifact_prefix="$R/art/" \
      -print_final_stats=1 "$@" "$R/corpus" "${seeds[@]}" > "$R/log.$n.txt" 2>&1
  rc=$?
  echo "segment $n rc=$rc ended $(date -u +%T)" >> "$R/segments.txt"
  [ $rc -eq 0 ] && break
  to=$(ls "$R"/art/timeout-* 2>/dev/null | head -1)
  [ -z "$to" ] && break
  s=$(date +%s%N); timeout 60 "$bin" "$to" > "$R/recheck.$n.txt" 2>&1; rrc=$?
  ms=$(( ($(date +%s%N) - s) / 1000000 ))
  echo "  recheck of $(basename "$to"): rc=$rrc ${ms} ms" >> "$R/segments.txt"
  if [ $rrc -eq 0 ] && [ $ms -lt 5000 ]; then mv "$to" "$R/spurious/"; else break; fi
done
echo "done $(date -u +%T)" >> "$R/segments.txt"
