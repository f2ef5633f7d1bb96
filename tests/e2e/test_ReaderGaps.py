#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What a screen reader needs beyond the typical road, read through AT-SPI: values and counts read
once, a search box's selection told after its focus, the search highlights kept in the drawing
area's description, a search box's inner field labelled by its box's caption and reviewed by line and
word, the weight table
walked back and forth by Tab and Shift+Tab, a message box whose text can be read again.

Runs like test_ScreenReader (xvfb-run, dbus-run-session); keys through the accessibility bus.
Usage: test_ReaderGaps.py PLEXARO_BINARY ASSETS_FOLDER (the folder holding Вершина.bmp)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi as sr  # noqa: E402
from atspi import Atspi, check, expect, wait_for, walk  # noqa: E402
from atspi import (CTRL, F4, SHIFT, TAB, Heard, give_keyboard_focus, key)  # noqa: E402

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
    """Tab goes along the row and on to the next, Shift+Tab walks back the same way, round from the
    first cell to the last and from the last to the first."""
    give_keyboard_focus("Plexaro")
    key(N, CTRL)
    key(F4)
    wait_for(lambda: by_role(app, Atspi.Role.DIALOG, "Создать..."), "the settings")
    give_keyboard_focus("Создать...")
    key(T, CTRL)
    window = wait_for(lambda: by_role(app, Atspi.Role.FRAME, "Таблица весов"), "Ctrl+T: the weight table")
    table = wait_for(lambda: by_role(window, Atspi.Role.TABLE), "the table")
    n = Atspi.Table.get_n_rows(table)
    give_keyboard_focus("Таблица весов")
    cell = "0, строка %d, столбец %d"
    steps = [(0, cell % (1, 2)), (SHIFT, cell % (1, 1)), (SHIFT, cell % (n, n)), (SHIFT, cell % (n, n - 1)),
             (0, cell % (n, n)), (0, cell % (1, 1))]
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
    field_reviewed(frame, boxes[2], fields[2])


def inside(inner, outer):
    return (outer.x <= inner.x and outer.y <= inner.y and inner.x + inner.width <= outer.x + outer.width
            and inner.y + inner.height <= outer.y + outer.height)


def field_reviewed(frame, box, field):
    """What a reader asks to review a typed-in box's field by line and by word: the
    field lies on screen inside its box and window, its text by line and by word before the caret
    and at its start is the whole number it holds, and that text is drawn inside the field."""
    screen = Atspi.CoordType.SCREEN
    # Two characters: the caret's last one is not the first.
    key(ord("5"))
    expect(lambda: Atspi.Text.get_text(field, 0, -1).endswith("75"), "5 typed after the 7")
    text = Atspi.Text.get_text(field, 0, -1)
    places = [Atspi.Component.get_extents(node, screen) for node in (field, box, frame)]
    check(places[0].width > 0 and inside(places[0], places[1]) and inside(places[1], places[2]),
          "the field inside its box, the box inside the window: %r" % [(p.x, p.y, p.width, p.height) for p in places])
    caret = Atspi.Text.get_caret_offset(field)
    check(caret == len(text), "typed in, the caret at the end of %r: %d" % (text, caret))
    for offset in (0, caret - 1):
        # As Orca asks it: by boundary (Qt 6.4 answers no question by granularity).
        for boundary in (Atspi.TextBoundaryType.LINE_START, Atspi.TextBoundaryType.WORD_START):
            got = Atspi.Text.get_text_at_offset(field, offset, boundary)
            check((got.content, got.start_offset, got.end_offset) == (text, 0, len(text)),
                  "the %s at %d is the whole %r: %r" % (boundary.value_nick, offset, text,
                                                         (got.content, got.start_offset, got.end_offset)))
    drawn = Atspi.Text.get_range_extents(field, 0, len(text), screen)
    check(drawn.width > 0 and inside(drawn, places[0]), "the text drawn inside the field: %r in %r"
          % ((drawn.x, drawn.y, drawn.width, drawn.height),
             (places[0].x, places[0].y, places[0].width, places[0].height)))


class TextChanges(list):
    """The texts inserted and removed in the number box's field, as the bus announces them, and in
    `order` the focus events and the field's selection changes, as they come."""

    def __init__(self):
        super().__init__()
        self.field = None
        self.order = []
        self.listener = Atspi.EventListener.new(self.on_change)
        for kind in ("object:text-changed", "object:text-selection-changed", "object:state-changed:focused"):
            self.listener.register(kind)

    def on_change(self, event):
        try:
            if event.type.startswith("object:state-changed:focused"):
                if event.detail1 == 1:
                    self.order.append(("focus", event.source.get_role()))
            elif self.field is not None and event.source == self.field:
                if event.type.startswith("object:text-selection-changed"):
                    self.order.append(("selection", Atspi.Text.get_selection(self.field, 0).start_offset,
                                       Atspi.Text.get_selection(self.field, 0).end_offset))
                else:
                    self.append((event.type, event.any_data))
        except Exception:  # an object gone before its event was read
            pass


def values_said_once(app, heard, changes):
    """The count written into the number box by Ctrl+N, and a row picked from its list, are read with
    the command and the box: the field sends no text event of its own for them, and the new vertex
    reads the count with its focus, not once more as a changed description."""
    frame = by_role(app, Atspi.Role.FRAME, "Plexaro")
    box = next(node for node in walk(frame) if node.get_role() == Atspi.Role.COMBO_BOX)
    changes.field = next(node for node in walk(box) if node.get_role() == Atspi.Role.TEXT)
    give_keyboard_focus("Plexaro")
    for k in (1, 2, 3):
        at = heard.mark()
        key(N, CTRL)
        expect(lambda: any(e[0] == "focus" and e[2] == "Point%d" % k for e in heard.events[at:]),
               "Ctrl+N: Point%d focused" % k)
        sr.pump()
        # Read with the focus: Orca speaks a change of the focused control's description once more.
        told = [e for e in heard.events[at:] if e[0] == "told" and e[2] == "Point%d" % k]
        check(told == [], "Ctrl+N: the count read with the focus alone, no change of description: %r" % told)
    expect(lambda: Atspi.Text.get_text(changes.field, 0, -1) == "3", "the number box reads 3")
    check(changes == [], "the count written into the number box sent no text event: %r" % changes)
    del changes[:]
    # Back to the number box, named by its text now.
    at = heard.mark()
    key(TAB)
    expect(lambda: any(e[0] == "focus" and e[1] == "combo box" for e in heard.events[at:]), "Tab: the number box")
    key(0xff54, 1 << 3)  # Alt+Down
    wait_for(lambda: by_role(box, Atspi.Role.LIST), "the number list")
    # Down, or Up from the last row: a row reached by the arrows, wherever the list opens.
    rows = None
    for arrow in (0xff54, 0xff52):
        at = heard.mark()
        key(arrow)
        try:
            rows = wait_for(lambda: [e[2] for e in heard.events[at:] if e[0] == "focus" and e[1] == "list item"],
                            "a row reached", 2.0)
            break
        except sr.Failed:
            continue
    if not rows:
        raise sr.Failed("no arrow moved in the number list")
    row = rows[-1]
    del changes[:]
    key(0xff0d)
    expect(lambda: Atspi.Text.get_text(changes.field, 0, -1) == row, "the row %s picked: the box reads it" % row)
    sr.pump()
    check(changes == [], "the picked row's text sent no text event of the field: %r" % changes)
    # Tab into the box: its text selected, told after the box's focus, so that a reader knows that
    # typing replaces it.
    key(TAB, SHIFT)
    del changes.order[:]
    key(TAB)
    end = len(row)
    expect(lambda: ("selection", 0, end) in changes.order, "Tab: the field's selection 0-%d told" % end)
    focus = [i for i, e in enumerate(changes.order) if e == ("focus", Atspi.Role.COMBO_BOX)]
    selected = [i for i, e in enumerate(changes.order) if e[0] == "selection"]
    check(focus and selected and selected[0] > focus[0],
          "the selection told after the box's focus, not before: %r" % changes.order)
    # The list opening fills the box anew, which takes that selection away: not told.
    del changes.order[:]
    key(0xff54, 1 << 3)  # Alt+Down
    wait_for(lambda: by_role(box, Atspi.Role.LIST), "the number list")
    sr.pump()
    check(not [e for e in changes.order if e[0] == "selection"],
          "the list opening tells no selection change of the field: %r" % changes.order)
    key(0xff1b)  # Escape
    wait_for(lambda: not by_role(box, Atspi.Role.LIST), "the list to close")
    # The search's highlight stays in the drawing area's description, where a reader finds it later.
    number = Atspi.Text.get_text(changes.field, 0, -1)
    key(ord("1"), CTRL)
    area = by_role(frame, Atspi.Role.CANVAS, "Область рисования")
    recalled = "Выделено: Найдено вершин: 1: %s. Клавиши: " % number
    expect(lambda: area.get_description().startswith(recalled),
           "Ctrl+1: the drawing area's description begins %r" % recalled)


def message_box_heard_again(app, heard):
    """A message box's OK button is labelled by the message, which "where am I" reads there; the label
    shown labels the button, so the alert does not read it besides. An '&' in the text stays."""
    give_keyboard_focus("Plexaro")
    key(F4)
    dialog = wait_for(lambda: by_role(app, Atspi.Role.DIALOG, "Создать..."), "the settings")
    count = next(node for node in walk(dialog) if node.get_role() == Atspi.Role.TEXT)
    Atspi.EditableText.set_text_contents(count, "a&b")
    wait_for(lambda: Atspi.Text.get_text(count, 0, -1) == "a&b", "the count field to read a&b")
    give_keyboard_focus("Создать...")
    key(0xff0d, CTRL)
    wait_for(lambda: not by_role(app, Atspi.Role.DIALOG, "Создать..."), "the settings to close")
    give_keyboard_focus("Plexaro")
    key(N, CTRL)
    box = wait_for(lambda: by_role(app, Atspi.Role.ALERT), "the error box")
    text = "'a&b' is not a valid integer value."
    ok = wait_for(lambda: by_role(box, Atspi.Role.PUSH_BUTTON, "OK"), "its OK button")
    check(sr.related(ok, Atspi.RelationType.LABELLED_BY) == [text],
          "the OK button labelled by the message: %r" % sr.related(ok, Atspi.RelationType.LABELLED_BY))
    shown = [node for node in walk(box) if node.get_role() == Atspi.Role.LABEL and sr.showing(node) and node.get_name()]
    check([node.get_name() for node in shown] == [text], "one label shows the message whole: %r"
          % [node.get_name() for node in shown])
    check(shown and sr.related(shown[0], Atspi.RelationType.LABEL_FOR) == ["OK"],
          "the label shown labels the OK button, so the alert does not read it besides")
    sr.press(ok)
    wait_for(lambda: not by_role(app, Atspi.Role.ALERT), "the box to close")


def main():
    return sr.drive(__doc__, lambda: (Heard(), TextChanges()), lambda program, heard: [
        ("values_said_once", lambda app: values_said_once(app, heard[0], heard[1])),
        ("box_fields_named_after_typing", lambda app: box_fields_named_after_typing(app, heard[0])),
        ("table_walked_by_tab", lambda app: table_walked_by_tab(app, heard[0])),
        ("message_box_heard_again", lambda app: message_box_heard_again(app, heard[0]))])


if __name__ == "__main__":
    sys.exit(main())
