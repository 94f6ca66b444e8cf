#!/usr/bin/env bash
# Installs what is missing, lints the host's JavaScript, then builds and runs every test: a plain
# build and the static analysis of its compile database, then the same tests under AddressSanitizer
# with UBSan and under ThreadSanitizer, then the host's tests and the browser test of the whole
# product, then a bounded run of each fuzzer. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests
npm ci --no-audit --no-fund --loglevel=error

echo "==== ESLint (host, viewer, their tests)"
npx eslint

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

for variant in plain address thread; do
  dir=build
  [ "$variant" = plain ] || dir="build-$variant"
  sanitize=""
  [ "$variant" = plain ] || sanitize="$variant"
  echo "==== $variant build ($dir)"
  cmake -S . -B "$dir" -G Ninja -DQUILLFEN_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir"
  (cd "$dir" && ctest --output-on-failure --timeout 300 -j2)
  if [ "$variant" = plain ]; then
    echo "==== static analysis (clang-tidy, cppcheck)"
    scripts/analyse.sh "$dir"
  fi
done

echo "==== host and browser tests"
node --test --test-concurrency=1 tests/host/

# About a minute for each fuzzer.
scripts/fuzz.sh 60
