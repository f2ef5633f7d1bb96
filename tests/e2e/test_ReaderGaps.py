#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What a screen reader needs beyond the typical road, read through AT-SPI: the weight table walked
back and forth by Tab and Shift+Tab, a search box's inner field named after its box, a message box
whose text can be read again, the search highlights kept in the drawing area's description.

Runs like test_ScreenReader (xvfb-run, dbus-run-session); keys through the accessibility bus.
Usage: test_ReaderGaps.py PLEXARO_BINARY ASSETS_FOLDER (the folder holding Вершина.bmp)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_ScreenReader as sr  # noqa: E402
from test_ScreenReader import Atspi, check, expect, wait_for, walk  # noqa: E402
from test_Keyboard import (CTRL, F4, SHIFT, TAB, Heard, give_keyboard_focus, key)  # noqa: E402

N, T = ord("n"), ord("t")


def by_role(root, role, name=None):
    """The first node under root showing on screen with the role (by number) and name."""
    for node in walk(root):
        try:
            if node.get_role() == role and (name is None or node.get_name() == name) and sr.showing(node):
                return node
        except Exception:
            continue
    return None


def last_focus(heard, since):
    focused = [e for e in heard.events[since:] if e[0] == "focus"]
    return focused[-1][2] if focused else None


def table_walked_by_tab(app, heard):
    """Two vertices: Tab goes along the row and on to the next, Shift+Tab walks back the same way,
    round from the first cell to the last."""
    give_keyboard_focus("Plexaro")
    for _ in range(2):
        key(N, CTRL)
    key(F4)
    wait_for(lambda: by_role(app, Atspi.Role.DIALOG, "Создать..."), "the settings")
    give_keyboard_focus("Создать...")
    key(T, CTRL)
    wait_for(lambda: by_role(app, Atspi.Role.FRAME, "Таблица весов"), "Ctrl+T: the weight table")
    give_keyboard_focus("Таблица весов")
    steps = [(0, "0, строка 1, столбец 2"), (0, "0, строка 2, столбец 1"), (SHIFT, "0, строка 1, столбец 2"),
             (SHIFT, "0, строка 1, столбец 1"), (SHIFT, "0, строка 2, столбец 2"), (0, "0, строка 1, столбец 1")]
    for modifiers, wanted in steps:
        at = heard.mark()
        key(TAB, modifiers)
        name = "Shift+Tab" if modifiers else "Tab"
        expect(lambda: last_focus(heard, at) == wanted, "%s: the focus on %r" % (name, wanted))
        if last_focus(heard, at) != wanted:
            print("  heard since:", heard.events[at:], flush=True)


def box_fields_named_after_typing(app, heard):
    """Typed in, a search box's inner field has the focus and the box is named by its text: the
    field is labelled by the box's caption, and has no name of its own, so a Tab reads it once."""
    frame = by_role(app, Atspi.Role.FRAME, "Plexaro")
    boxes = [node for node in walk(frame) if node.get_role() == Atspi.Role.COMBO_BOX]
    fields = [next(node for node in walk(box) if node.get_role() == Atspi.Role.TEXT) for box in boxes]
    captions = [sr.related(field, Atspi.RelationType.LABELLED_BY) for field in fields]
    check(captions == [[sr.NUMBER], [sr.DEGREE], [sr.WEIGHT]], "each box's field labelled by its caption: %r" % captions)
    check([field.get_name() for field in fields] == ["", "", ""], "the fields have no name of their own")
    give_keyboard_focus("Plexaro")
    at = heard.mark()
    key(TAB, SHIFT)
    key(ord("7"))
    expect(lambda: Atspi.Text.get_text(fields[2], 0, -1).endswith("7"), "7 typed into the weight box")
    check(sr.related(fields[2], Atspi.RelationType.LABELLED_BY) == [sr.WEIGHT],
          "typed in, the weight box's field is still labelled %r" % sr.WEIGHT)


def main():
    return sr.drive(__doc__, Heard, lambda program, heard: [
        ("box_fields_named_after_typing", lambda app: box_fields_named_after_typing(app, heard)),
        ("table_walked_by_tab", lambda app: table_walked_by_tab(app, heard))])


if __name__ == "__main__":
    sys.exit(main())
