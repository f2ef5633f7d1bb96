#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every tracked C++ file is laid out as .clang-format says, without changing any; lists
# the files that are not (fix them with `clang-format -i FILE` or `git clang-format`).
# The layout is clang-format 14's, Debian 12's: later versions lay a few constructs out otherwise
# (a pointer to member, a braced initialiser after a type, a short lambda), so with another major
# version the check says so and passes, rather than asking for a layout no version gives both ways.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
version="$(clang-format --version | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p')"
if [ "$version" != 14 ]; then
  echo "check-format: clang-format $version here; the layout is clang-format 14's, so not checked"
  exit 0
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
off="$(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)"
if [ -n "$off" ]; then
  echo "These files are not laid out as .clang-format says (clang-format -i FILE mends them):" >&2
  echo "$off" | sed 's/^/  /' >&2
  exit 1
fi
echo "check-format: ${#files[@]} files laid out as .clang-format says"
