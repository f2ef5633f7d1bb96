#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test through ctest; exits non-zero on any failure.
# Window tests run on Qt's offscreen platform; the end-to-end ones start their own Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)" --timeout 300
