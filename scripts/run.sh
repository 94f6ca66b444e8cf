#!/usr/bin/env bash
# Installs what is missing, builds the agent and the launcher, and shows the agent at work: its
# permission status, then a few seconds of streaming the display (the current X display, or a
# private Xvfb when DISPLAY is not set) while pointer commands sweep the pointer across it; the
# channel is summarised and the last frame saved as a JPEG.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target agent launcher

xvfb=""
cleanup() { [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  exec {ready}<> <(:)
  Xvfb -displayfd "$ready" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r number <&"$ready"
  export DISPLAY=":$number"
  echo "Started a private Xvfb on $DISPLAY"
fi

echo "agent --status: $(build/bin/agent --status)"
seconds="${STREAM_SECONDS:-5}"
echo "Streaming $DISPLAY for $seconds s:"
sweep() {
  local steps=$((seconds * 10))
  for ((i = 0; i <= steps; i++)); do
    printf '{"type":"pointer","x":%s,"y":0.5,"buttons":0}\n' "$(awk "BEGIN{print $i/$steps}")"
    sleep 0.1
  done
}
sweep | build/bin/agent | python3 scripts/stream-summary.py build/last-frame.jpg
