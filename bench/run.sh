#!/usr/bin/env bash
# Measures the agent against ffmpeg (x11grab into MJPEG) on a private 1920x1080 Xvfb, side by
# side, and the product (agent, host and one viewer page) against x11vnc with websockify and
# noVNC and against ffmpeg on a terminal typed into, a terminal scrolling and the animated screen.
# Writes the results into bench/README.md and the plots bench/side-by-side.svg and
# bench/screens.svg. Installs what is missing (the build's packages, ffmpeg, x11vnc, websockify,
# noVNC, Chromium and the npm packages of the lockfile) and builds what it runs.
#   RUNS=3 (at least 3 for the medians to mean much); QUICK=1 for a short smoke run that leaves
#   the README alone. Further arguments go to the runner (e.g. --quality 9).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests ffmpeg x11vnc websockify novnc
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund --loglevel=error
cmake -S . -B build -G Ninja -DQUILLFEN_BENCHMARKS=ON >/dev/null
cmake --build build -j2 --target side_by_side

# The product as it is shipped: a product folder with its launcher, the host and the agent.
product="$(mktemp -d)"
trap 'rm -rf "$product"' EXIT
launcher="$(scripts/make-product.sh "$product")"

arguments=(--agent build/bin/agent --launcher "$launcher" --viewer bench/viewer.mjs
  --runs "${RUNS:-3}")
if [ -n "${QUICK:-}" ]; then
  arguments+=(--quick --runs 1)
else
  arguments+=(--readme bench/README.md --svg bench/side-by-side.svg
    --screens-svg bench/screens.svg)
fi
build/bin/side_by_side "${arguments[@]}" "$@"
