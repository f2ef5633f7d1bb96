#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Plexaro needs to build, run and test, only when one is missing;
# with --bench also those of the benchmarks' baseline (numpy, networkx, matplotlib); with --only
# followed by names, those names alone (the other scripts' own lists).
set -euo pipefail

# Names that follow the release's default compiler, never a version: clang's runtime for the
# sanitizers, and llvm for the llvm-symbolizer that makes their reports readable.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libbenchmark-dev
  clang clang-format libclang-rt-dev llvm
  xvfb xauth xdotool x11-utils weston qt6-wayland
  at-spi2-core dbus python3 python3-gi gir1.2-atspi-2.0
  fonts-liberation fonts-dejavu-core
)
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(python3 python3-numpy python3-networkx python3-matplotlib)
elif [ "${1:-}" = "--only" ]; then
  shift
  PACKAGES=("$@")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
