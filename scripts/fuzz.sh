#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UBSan, runs each from its
# committed seed corpus for a bounded time (default 60 s each), and prints the executions and the
# coverage each reached. Stops at the first fault, with the input that shows it.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
dir=build-fuzz
# A target is a seed folder and the fuzzer of the same name.
targets=()
for corpus in tests/fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done

cmake -S . -B "$dir" -G Ninja -DQUILLFEN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$dir"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# New inputs found on the way stay out of the committed corpus.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for target in "${targets[@]}"; do
  echo "==== fuzzing $target for ${seconds}s"
  mkdir "$work/$target"
  log="$work/$target.log"
  if ! "$dir/bin/${target}_fuzzer" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$dir/$target-" "$work/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "FAULT in $target; reproduce with: $dir/bin/${target}_fuzzer <the input written above>"
    exit 1
  fi
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)"
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  coverage="$(sed -E -n 's/.* cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+)\/.*/\1 edges, \2 features, \3 inputs in the corpus/p' <<<"$done_line")"
  echo "$target: $executions executions; coverage $coverage"
done
