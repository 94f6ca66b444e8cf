#!/usr/bin/env bash
# Measures the agent against ffmpeg (x11grab into MJPEG) on a private 1920x1080 Xvfb, side by
# side, and writes the results into bench/README.md and the plot bench/side-by-side.svg. Installs
# what is missing (the build's packages and ffmpeg) and builds what it runs.
#   RUNS=3 (at least 3 for the medians to mean much); QUICK=1 for a short smoke run that leaves
#   the README alone. Further arguments go to the runner (e.g. --quality 9).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh ffmpeg
cmake -S . -B build -G Ninja -DQUILLFEN_BENCHMARKS=ON >/dev/null
cmake --build build --target side_by_side

arguments=(--agent build/bin/agent --runs "${RUNS:-3}")
if [ -n "${QUICK:-}" ]; then
  arguments+=(--quick --runs 1)
else
  arguments+=(--readme bench/README.md --svg bench/side-by-side.svg)
fi
build/bin/side_by_side "${arguments[@]}" "$@"
