#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up what is missing, then configures and builds the dev preset (CMakePresets.json) into build/
# (incremental: fast when nothing changed; a build/ configured by hand gets the preset's settings).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cd "$root"
cmake --preset dev
cmake --build --preset dev --parallel "$(nproc)"
