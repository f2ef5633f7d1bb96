#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmarks, in a Release build of their own (the release preset, build-release/): the window
# paths offscreen and in a real X window (Xvfb with Qt's xcb platform, started here as the end-to-end
# tests do), the numpy + networkx + matplotlib baseline beside F3, then the graph text file, the
# weight table and the search lists. Arguments name sections of bench_ui to run alone. The last line
# names every figure that missed its goal (and the exit status is then 1).
#   --against DIR   an older build's folder (its bench/bench_ui): both run the window paths in
#                   turns, --rounds N each (3), and each figure shows beside the older one.
#   PLEXARO_BENCH_CPUS=10-13   runs the window paths on those cores alone (taskset), for less noise.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
against=""
rounds=3
while [ $# -gt 0 ]; do
  case "$1" in
    --against) against="$(cd "$2" && pwd)"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    *) break ;;
  esac
done
if [ -n "$against" ] && [ ! -x "$against/bench/bench_ui" ]; then
  echo "no bench/bench_ui in $against" >&2
  exit 2
fi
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
# The window paths: this build alone, or in turns with the older one.
ui=("$out/bench/bench_ui")
[ -n "$against" ] && ui=(python3 "$root/bench/figures.py" against "$against/bench/bench_ui" "$out/bench/bench_ui" "$rounds")
[ -n "${PLEXARO_BENCH_CPUS:-}" ] && ui=(taskset -c "$PLEXARO_BENCH_CPUS" "${ui[@]}")
echo "== window paths, offscreen" | tee -a "$log"
QT_QPA_PLATFORM=offscreen "${ui[@]}" "$@" 2>/dev/null | tee -a "$log"
echo "== window paths, real X window (Xvfb, xcb)" | tee -a "$log"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "${ui[@]}" "$@" 2>/dev/null | tee -a "$log"
awk '/^F3 of 2000 vertices, offscreen:/ { off = $(NF - 1) }
     /^F3 of 2000 vertices, xcb:/ { x = $(NF - 1) }
     END { if (off && x) printf "F3 of 2000 vertices, xcb against offscreen: %.1f ms against %.1f ms, ratio %.2f (goal <= 1.5)\n", x, off, x / off }' "$log" | tee -a "$log"
if [ $# -eq 0 ]; then
  echo "== graph text file" | tee -a "$log"
  "$out/bench/bench_graphfile" | tee -a "$log"
  echo "== weight table, offscreen" | tee -a "$log"
  QT_QPA_PLATFORM=offscreen "$out/bench/bench_table" 2>/dev/null | tee -a "$log"
  echo "== search lists" | tee -a "$log"
  "$out/bench/bench_queries" | tee -a "$log"
fi
python3 "$root/bench/figures.py" goals "$log"
