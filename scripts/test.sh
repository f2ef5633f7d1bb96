#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up what is missing, builds, and runs every test through ctest; exits non-zero on any failure.
# Window tests run on Qt's offscreen platform; the end-to-end ones start their own Xvfb.
# Then the same suite again, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (any report fails its test), together with bounded runs of the fuzz targets.
# Both are presets of CMakePresets.json (dev and asan); the asan test preset sets the sanitizers'
# options: leak reports stay on for our code, the suppressions name the system libraries and say why.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# The tests run as root, and a faulty build that followed a link to one of these devices would
# replace it for every program on the machine. Whatever the outcome, look at them once more at the end.
devices_intact() {
  local status=$? broken=0 device numbers
  for device in /dev/null:1,3 /dev/zero:1,5 /dev/urandom:1,9; do
    numbers="${device#*:}" device="${device%%:*}"
    if [ ! -c "$device" ]; then
      broken=1
      {
        echo
        echo "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"
        echo "!!! $device IS NO LONGER A CHARACTER DEVICE: other programs will break."
        echo "!!! Restore it as root: rm -f $device && mknod -m 666 $device c ${numbers/,/ }"
        echo "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"
      } >&2
    fi
  done
  if [ "$broken" = 1 ] && [ "$status" = 0 ]; then
    exit 1
  fi
  exit "$status"
}
trap devices_intact EXIT

# First what is missing (a fresh system has no python3 yet), then, as it takes no build: every
# tracked source file has its line in docs/architecture.md.
"$root/scripts/setup.sh"
python3 "$root/scripts/check-docs.py"
"$root/scripts/check-format.sh"

"$root/scripts/build.sh"
cd "$root"
ctest --preset dev --output-on-failure --parallel "$jobs" --timeout 300

cmake --preset asan
cmake --build --preset asan --parallel "$jobs"
# Three slots more than cores: the fuzz runs are bounded in time, not in work, so they may share.
ctest --preset asan --output-on-failure --parallel "$((jobs + 3))" --timeout 300

# The code that runs on helper threads (the drawing's helpers, the reader's bands, the picture reads)
# under ThreadSanitizer, clang, into build-tsan/: only the targets of their tests are built. Any
# report fails its test; Qt's uninstrumented libraries are suppressed in tests/sanitizers/tsan.supp.
cmake --preset tsan
cmake --build --preset tsan --parallel "$jobs"
ctest --preset tsan --output-on-failure --parallel "$jobs" --timeout 300
