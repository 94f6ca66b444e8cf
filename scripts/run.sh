#!/usr/bin/env bash
# The product's main job: installs what is missing, builds, lays out the product in
# build/product, and starts it. With neither DISPLAY nor WAYLAND_DISPLAY set it first starts a
# private Xvfb with an xterm and a clock to look at and type into. Prints the address to open in
# a browser and runs until Ctrl-C, which ends everything it started with status 0.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target agent launcher
launcher="$(scripts/make-product.sh build/product)"

started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec {ready}<> <(:)
  setsid Xvfb -displayfd "$ready" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
  started+=($!)
  read -r number <&"$ready"
  export DISPLAY=":$number"
  echo "Started a private Xvfb on $DISPLAY with an xterm and a clock"
  setsid xclock -update 1 -geometry 220x220+1180+40 >/dev/null 2>&1 &
  started+=($!)
  setsid xterm -geometry 110x36+60+60 -fa Monospace -fs 12 >/dev/null 2>&1 &
  started+=($!)
fi

# Ctrl-C reaches this script alone (everything else runs in a session of its own): it asks the
# launcher to stop, which has the host end the agent and exit 0, and then ends the display.
setsid "$launcher" &
host=$!
trap 'kill -TERM "$host" 2>/dev/null || true' INT TERM
echo "Open the address below in a browser; Ctrl-C stops sharing."
status=0
while kill -0 "$host" 2>/dev/null; do
  wait "$host" && status=0 || status=$?
done
exit "$status"
