#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test through ctest; exits non-zero on any failure.
# Window tests run on Qt's offscreen platform; the end-to-end ones start their own Xvfb.
# Then the same suite again, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (any report fails its test), together with bounded runs of the fuzz targets.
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

"$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 300

if [ ! -f "$root/build-asan/build.ninja" ]; then
  cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
        -DPLEXARO_SANITIZE=ON -DPLEXARO_BENCH=OFF
fi
cmake --build "$root/build-asan" --parallel "$jobs"
# Leak reports stay on for our code; the suppressions name the system libraries and say why.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Three slots more than cores: the fuzz runs are bounded in time, not in work, so they may share.
ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$((jobs + 3))" --timeout 300
