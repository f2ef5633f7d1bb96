#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmarks, in a Release build of their own (the release preset, build-release/): the window
# paths offscreen and in a real X window (Xvfb with Qt's xcb platform, started here as the end-to-end
# tests do), the numpy + networkx + matplotlib baseline beside F3, then the graph text file, the
# weight table and the search lists. Arguments name sections of bench_ui to run alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" --bench
out="$root/build-release"   # the release preset's binaryDir
cd "$root"
# Configured every time: a folder first configured before setup.sh installed Google Benchmark then
# finds it and gains the benchmarks of the graph library.
cmake --preset release
cmake --build --preset release --parallel "$(nproc)" --target bench_ui bench_graphfile bench_table bench_queries
export PLEXARO_PYTHON=/usr/bin/python3

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
echo "== window paths, offscreen"
QT_QPA_PLATFORM=offscreen "$out/bench/bench_ui" "$@" 2>/dev/null | tee -a "$log"
echo "== window paths, real X window (Xvfb, xcb)"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$out/bench/bench_ui" "$@" 2>/dev/null | tee -a "$log"
awk '/^F3 of 2000 vertices, offscreen:/ { off = $(NF - 1) }
     /^F3 of 2000 vertices, xcb:/ { x = $(NF - 1) }
     END { if (off && x) printf "F3 of 2000 vertices, xcb against offscreen: %.1f ms against %.1f ms, ratio %.2f (goal <= 1.5)\n", x, off, x / off }' "$log"
if [ $# -eq 0 ]; then
  echo "== graph text file"
  "$out/bench/bench_graphfile"
  echo "== weight table, offscreen"
  QT_QPA_PLATFORM=offscreen "$out/bench/bench_table" 2>/dev/null
  echo "== search lists"
  "$out/bench/bench_queries"
fi
