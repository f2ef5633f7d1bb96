#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that docs/architecture.md names every tracked source file; exits 1 with the list of those
it does not name.

A source file is code, a script or a build file: C++, Python, shell, CMake, the sanitizers'
suppressions, everything in scripts/, .ci/run and debian/rules. Pictures, fuzz seeds, manual pages
and the other packaging data are not.

A file is named when the page has its whole path anywhere, or, under a heading that names one of
its folders ("### ui/kit/: ..."), its path below that folder, its file name alone when no other
source file has that name, or the pair form "Name.h/.cpp". A file of the top folder is named under
a heading that names no folder.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE = os.path.join("docs", "architecture.md")
SOURCE_EXTENSIONS = (".cpp", ".h", ".py", ".sh", ".cmake", ".supp")
SOURCE_NAMES = ("CMakeLists.txt", "CMakePresets.json")
SOURCE_PATHS = (".ci/run", "debian/rules")


def is_source(path):
    if path.startswith("tests/fuzz/seeds/") or path.startswith("assets/"):
        return False
    return (path.endswith(SOURCE_EXTENSIONS) or os.path.basename(path) in SOURCE_NAMES
            or path in SOURCE_PATHS or path.startswith("scripts/"))


def mentions(text, name):
    # A name as a word of its own: not the tail of a longer name ("Kit.cpp" in "test_Kit.cpp").
    return re.search(r"(?<![\w.])" + re.escape(name) + r"(?![\w])", text) is not None


def sections(page):
    """(folders of the heading, text) for each part of the page between headings."""
    parts, folders, lines = [], [], []
    for line in page.splitlines():
        if line.startswith("#"):
            parts.append((folders, "\n".join(lines)))
            heading = line.split(":", 1)[0]
            folders, lines = re.findall(r"[\w.-]+(?:/[\w.-]+)*/", heading), []
        else:
            lines.append(line)
    parts.append((folders, "\n".join(lines)))
    return parts


def named(path, page, parts, unique):
    if "/" in path and mentions(page, path):
        return True
    for folders, text in parts:
        for folder in folders or [""]:
            if not path.startswith(folder) or (folder == "" and folders):
                continue
            rest = path[len(folder):]
            if folder == "" and "/" in rest:
                continue
            base = os.path.basename(rest)
            forms = [rest] + ([base] if unique else [])
            for form in list(forms):
                stem, ext = os.path.splitext(form)
                if ext in (".h", ".cpp"):
                    forms.append(stem + ".h/.cpp")
            if any(mentions(text, form) for form in forms):
                return True
    return False


def main():
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True)
    if listed.returncode != 0:
        # A source tree without its history (an unpacked release) has no list of tracked files.
        print("check-docs: not a git checkout, nothing checked", file=sys.stderr)
        return 0
    files = listed.stdout.decode().split("\0")
    sources = [f for f in files if f and is_source(f) and os.path.exists(os.path.join(ROOT, f))]
    with open(os.path.join(ROOT, PAGE), encoding="utf-8") as page_file:
        page = page_file.read()
    parts = sections(page)
    counts = {}
    for f in sources:
        counts[os.path.basename(f)] = counts.get(os.path.basename(f), 0) + 1
    missing = [f for f in sources if not named(f, page, parts, counts[os.path.basename(f)] == 1)]
    if missing:
        print(f"{PAGE} does not name these tracked source files; add a line for each, under the heading",
              "of its folder, saying what it is for:", file=sys.stderr)
        for f in missing:
            print(f"  {f}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
