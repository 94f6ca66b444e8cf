#!/usr/bin/env bash
# Static analysis of the project's own C++ over a build's compile database (the plain build's by
# default): clang-tidy with .clang-tidy, then cppcheck with the suppressions in
# scripts/cppcheck-suppressions.txt. Prints only findings; fails when either tool has any. Then
# shows that the thread-safety analysis catches a lock taken out of each class that takes one.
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

echo "==== each lock checked"
# The lock annotations prove themselves: in a scratch copy of the sources, one method of each class
# that takes a lock loses it (the line is commented out), and the thread-safety analysis of the file
# that compiles it must then report the edited file. A class whose lock could go unnoticed fails.
# Each case: class | file edited | a line that starts the method | the lock it takes there |
# the file analysed, when the edited file is a header.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git ls-files --cached --others --exclude-standard -z -- '*.h' '*.cpp' '.clang-tidy' |
  xargs -0 cp --parents -t "$scratch"
buildPath=$(cd "$build" && pwd)
if [[ $buildPath == "$PWD"/* ]]; then  # generated sources stay where the build made them
  mkdir -p "$(dirname "$scratch/${buildPath#"$PWD"/}")"
  ln -s "$buildPath" "$scratch/${buildPath#"$PWD"/}"
fi
mkdir "$scratch/database"
sed -E "s#$PWD([/ \"])#$scratch\1#g" "$database" >"$scratch/database/compile_commands.json"

while IFS='|' read -r class edited method lock analysed; do
  [ -n "$class" ] || continue
  analysed=${analysed:-$edited}
  if ! grep -q "\"file\": \"$PWD/$analysed\"" "$database"; then
    echo "$class: not in this build"
    continue
  fi
  if ! awk -v method="$method" -v lock="$lock" '
      !done && $0 ~ method { inside = 1 }
      inside && !done && $0 ~ lock { sub(/^ */, "&// "); done = 1 }
      { print }
      END { exit !done }' "$edited" >"$scratch/$edited"; then
    echo "$class: no lock $lock after $method in $edited" >&2
    status=1
    continue
  fi
  # clang-tidy wants one check of its own beside the compiler's diagnostics: one that never fires.
  out=$(clang-tidy -p "$scratch/database" --quiet --extra-arg=-Wthread-safety \
    --checks='-*,clang-diagnostic-thread-safety*,misc-unused-alias-decls' "$scratch/$analysed" 2>&1 || true)
  cp "$edited" "$scratch/$edited"
  if grep -qE "^$scratch/$edited:[0-9]+:[0-9]+: (warning|error): .*\[clang-diagnostic-thread-safety" <<<"$out"; then
    echo "$class: its lock removed in $edited, the analysis reports it"
  else
    echo "$class: its lock removed in $edited, the analysis does NOT report it" >&2
    printf '%s\n' "$out" >&2
    status=1
  fi
done <<'CASES'
MainQueue|platform/portable/MainQueue.cpp|^void MainQueue::enqueue[(]|MutexLock lock
SerialQueue|platform/portable/SerialQueue.cpp|^void SerialQueue::async[(]|MutexLock lock
CommandBacklog|agent/Capture/Commands/CommandBacklog.cpp|^void CommandBacklog::handOver[(]|MutexLock lock
HostChannel|agent/Capture/Channel/HostChannel.cpp|^void HostChannel::packetInPlace[(]|MutexLock lock
gnome SharedSession|platform/gnome/SharedSession.cpp|^bool SharedSession::allowed[(][)]|Loop::Locked locked
gnome SessionInput|platform/gnome/SessionInput.cpp|^void SessionInput::awaitDevices[(]|Loop::Locked locked
gnome PipeWireStream|platform/gnome/CaptureStream.cpp|void start[(]std::function|Loop::Locked locked
MemorySink|tests/support/MemorySink.h|void failNextWrite[(][)]|MutexLock lock|tests/agent/HostChannelTest.cpp
WaylandWindow|tests/support/WaylandWindow.cpp|^void WaylandWindow::forget[(]|MutexLock lock
XInputClient|tests/support/XInputClient.cpp|^int XInputClient::drags[(]|MutexLock lock
SimPlatform|tests/sim/SimPlatform.cpp|^void SimPlatform::complete[(]|MutexLock lock
x11 RecordingOutput|tests/x11/CaptureStreamTest.cpp|void hold[(][)]|MutexLock lock
x11 CopyingOutput|tests/x11/CaptureStreamTest.cpp|int frames[(][)]|MutexLock lock
gnome ClipboardProbe|tests/gnome/ClipboardProbe.cpp|^bool ClipboardProbe::own[(]|MutexLock lock
ScreenClient|bench/ScreenClient.cpp|ScreenClient::changes[(]|MutexLock lock
ViewerPage|bench/ViewerPage.cpp|^ViewerTally ViewerPage::tally[(]|MutexLock lock
FrameReader|bench/FrameReader.cpp|^std::size_t FrameReader::frameCount[(]|MutexLock lock
EncodingOutput|bench/X11CaptureBench.cpp|void didOutputFrame[(]|MutexLock lock
CASES

exit "$status"
