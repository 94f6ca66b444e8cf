#!/usr/bin/env bash
# Static analysis of the project's own C++ over a build's compile database (the plain build's by
# default): clang-tidy with .clang-tidy, then cppcheck with the suppressions in
# scripts/cppcheck-suppressions.txt. Prints only findings; fails when either tool has any.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
database="$build/compile_commands.json"
[ -f "$database" ] || { echo "$database is missing: configure the build first" >&2; exit 1; }

# Our sources only, not what a build generates elsewhere.
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" |
  grep -E "^$PWD/(agent|clipboard|launcher|platform|tests|bench)/" | sort -u)
((${#sources[@]})) || { echo "no sources of ours in $database" >&2; exit 1; }

status=0

echo "==== clang-tidy (${#sources[@]} files)"
# One file at a time on each core; a file's output is printed whole, and only when it has findings.
# shellcheck disable=SC2016 # expanded by the inner shell
printf '%s\0' "${sources[@]}" | xargs -0 -n1 -P2 sh -c \
  'out=$(clang-tidy -p "$0" --quiet --extra-arg=-Wthread-safety "$1" 2>&1) || { printf "%s\n" "$out"; exit 1; }' "$build" ||
  status=1

echo "==== cppcheck"
cppcheck --project="$database" -j2 --quiet --error-exitcode=1 \
  --std=c++20 --library=googletest --enable=warning,style,performance,portability \
  --inline-suppr --suppressions-list=scripts/cppcheck-suppressions.txt \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' || status=1

exit "$status"
