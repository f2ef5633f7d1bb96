#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Plexaro and starts it in its working folder (default ~/Plexaro, or the folder given as $1),
# where "Graph.txt" and "Graph.bmp" are saved and the vertex picture is read from.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
work="${1:-$HOME/Plexaro}"
mkdir -p "$work"
[ -e "$work/Вершина.bmp" ] || cp "$root/assets/Вершина.bmp" "$work/"
cd "$work"
exec "$root/build/app/plexaro"
