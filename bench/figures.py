#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The benchmarks' figures, read from what they print.

  figures.py goals LOG...
      Every figure printed with a goal beside it, "12.3 ms (goal < 16)", checked against that goal;
      prints one last line that names each miss, or says that none missed.
  figures.py against OLD_BIN NEW_BIN ROUNDS [ARG...]
      Runs an older build's bench_ui and this one in turns, ROUNDS each, the one that goes first
      changing every round, so a busy moment of the machine falls on both alike; prints each line
      of this build with the median of every figure that changed between runs, its range, and the
      older build's median beside it.
"""
import re
import statistics
import subprocess
import sys

NUMBER = re.compile(r"-?\d+(?:\.\d+)?")
# A figure, then its goal in the parenthesis right after it: "0.66 (goal <= 1.3)",
# "2.3 ms (median of 60; goal < 16)", "4 history steps (goal 1)".
GOAL = re.compile(
    r"(-?\d+(?:\.\d+)?)\s*(?:x|ms|MB|s)?(?:\s+[a-z ]+?)?\s*\((?:[^();]*;\s*)?goal\s*(<=|<|>=|>)?\s*(\d+(?:\.\d+)?)"
)


def meets(value, op, goal):
    return {
        "<=": value <= goal,
        "<": value < goal,
        ">=": value >= goal,
        ">": value > goal,
        None: value == goal,
    }[op]


def goals(paths):
    misses, checked = [], 0
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as log:
            section = ""
            for line in log:
                line = line.rstrip("\n")
                if line.startswith("== "):
                    section = line[3:]
                    continue
                for m in GOAL.finditer(line):
                    value, op, goal = float(m.group(1)), m.group(2), float(m.group(3))
                    checked += 1
                    if not meets(value, op, goal):
                        # The measure's name, the line up to its first colon, and the words just before the figure.
                        before = line[: m.start()].rstrip(" ,:;")
                        head = line.split(":")[0][:80]
                        label = before[len(head) :].lstrip(" :")[-50:]
                        name = f"{head}: …{label}" if label else head
                        where = f" [{section}]" if section else ""
                        misses.append(f"{name}: {m.group(1)} (goal {op or '='} {m.group(3)}){where}")
    if misses:
        print(f"MISSED {len(misses)} of {checked} goals: " + " | ".join(misses))
    else:
        print(f"every one of {checked} goals met")
    return 1 if misses else 0


def run(binary, args):
    out = subprocess.run([binary, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=False)
    return [line for line in out.stdout.splitlines() if line.strip()]


def shape(line):
    return NUMBER.sub("#", line)


def against(old, new, rounds, args):
    runs = {"old": [], "new": []}
    for r in range(rounds):
        order = [("old", old), ("new", new)] if r % 2 == 0 else [("new", new), ("old", old)]
        for side, binary in order:
            runs[side].append(run(binary, args))

    def by_shape(side):
        lines = {}
        for output in runs[side]:
            for line in output:
                lines.setdefault(shape(line), []).append([float(n) for n in NUMBER.findall(line)])
        return lines

    old_lines, new_lines = by_shape("old"), by_shape("new")
    for output_line in runs["new"][0]:
        key = shape(output_line)
        values = new_lines[key]
        before = old_lines.get(key, [])
        count = len(values[0])
        parts = NUMBER.split(output_line)
        text, notes = parts[0], []
        for i in range(count):
            now = [v[i] for v in values if len(v) == count]
            then = [v[i] for v in before if len(v) == count]
            median = statistics.median(now)
            # A figure the same in every run keeps its text ("25,000,000" reads as three).
            shown = (
                NUMBER.findall(output_line)[i]
                if len(set(now)) == 1
                else f"{median:.{Decimals(output_line, i)}f}"
            )
            text += shown + parts[i + 1]
            # A goal or a count differs between the builds at most, never from run to run.
            if len(set(now)) > 1 or len(set(then)) > 1:
                note = f"{shown} ({min(now):g}–{max(now):g})"
                if then:
                    old_median = statistics.median(then)
                    note += f", older build {old_median:g} ({min(then):g}–{max(then):g})"
                    if old_median:
                        note += f", now/then {median / old_median:.2f}"
                notes.append(note)
        print(text)
        if notes:
            print(f"  medians of {rounds} rounds each, taking turns: " + "; ".join(notes))
    return 0


def Decimals(line, index):
    found = NUMBER.findall(line)[index]
    return len(found.split(".")[1]) if "." in found else 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "goals":
        sys.exit(goals(sys.argv[2:]))
    if len(sys.argv) >= 5 and sys.argv[1] == "against":
        sys.exit(against(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
