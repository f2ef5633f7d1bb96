#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The real program read through the accessibility bus (AT-SPI), as a screen reader reads it.

Run under an X display and a D-Bus session of its own (xvfb-run, dbus-run-session): it asks the
session bus for the accessibility bus, starts plexaro with Qt's AT-SPI bridge on, and reads the
window's tree, names, roles, relations and message boxes. Input goes through AT-SPI actions where a
screen-reader user has them, and through xdotool for keys and menu clicks. Anything missing fails,
the bus included: nothing here is skipped.

Usage: test_ScreenReader.py PLEXARO_BINARY ASSETS_FOLDER (the folder holding Вершина.bmp)
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi import (COUNT_CAPTION, DEGREE, HELP_FIRST, HELP_LAST, NUMBER, WEIGHT, Atspi, Failed, GLib,  # noqa: E402
                   act, alert_text, check, children, click, count_label, drive, expect, find, give_keyboard_focus,
                   key_to_main_window, press, related, role, showing, wait_for, walk, xdotool)


def main_window(app):
    frame = find(app, "frame", "Plexaro")
    for name in (NUMBER, DEGREE, WEIGHT, "Создать вершину"):
        check(find(frame, "push button", name) is not None, "a push button named %r" % name)
    boxes = [node for node in walk(frame) if role(node) == "combo box"]
    check([related(box, Atspi.RelationType.LABELLED_BY) for box in boxes] == [[NUMBER], [DEGREE], [WEIGHT]],
          "the three combo boxes labelled by their search buttons' hints")
    check([box.get_name() for box in boxes] == [NUMBER, DEGREE, WEIGHT], "the empty combo boxes named by the hints")
    # Read once: the edit field inside is read with its box, by the box's name.
    fields = [[node.get_name() for node in walk(box) if role(node) == "text"] for box in boxes]
    check(fields == [[""], [""], [""]], "each box's edit field has no name of its own: %r" % fields)
    check(find(frame, "canvas", "Область рисования") is not None, "the drawing area, a canvas with a name")
    caption = find(frame, "label", COUNT_CAPTION)
    check(caption is not None, "the label %r" % COUNT_CAPTION)
    count = count_label(frame)
    check(count is not None and count.get_name() == "0", "the vertex count reads 0 at start")
    check(caption is not None and related(caption, Atspi.RelationType.LABEL_FOR) == ["0"],
          "%r labels the vertex count" % COUNT_CAPTION)
    for name in ("Файл", "Помощь"):
        check(find(frame, "menu item", name) is not None, "the menu %r" % name)


def count_follows_creation(app, names_announced):
    frame = find(app, "frame", "Plexaro")
    button = find(frame, "push button", "Создать вершину")
    for _ in range(3):
        press(button)
    count = count_label(frame)
    if not expect(lambda: count.get_name() == "3", "the vertex count reads 3 after three vertices"):
        print("  it reads %r" % count.get_name())
    expect(lambda: "3" in names_announced, "the count's new value announced as a change of its name")
    markers = sorted(node.get_name() for node in walk(frame) if role(node) == "image" and
                     node.get_name().startswith("Point"))
    check(markers == ["Point1", "Point2", "Point3"], "three markers, images named Point1 to Point3: %r" % markers)
    number = next(node for node in walk(frame) if role(node) == "combo box")
    check(related(number, Atspi.RelationType.LABELLED_BY) == [NUMBER] and number.get_name() == "3",
          "the number box reads 3 and is still labelled %r" % NUMBER)


def vertex_and_edge_tell_themselves(app):
    """A focused vertex describes its place and edges; the pointer resting on an edge shows a hint of
    its ends and weight. Point2 is moved off Point1 by keys, then joined to it by the actions."""
    frame = find(app, "frame", "Plexaro")
    point1 = find(frame, "image", "Point1")
    point2 = find(frame, "image", "Point2")
    give_keyboard_focus("Plexaro")
    check(Atspi.Component.grab_focus(point2), "the screen reader gives Point2 the focus")
    wait_for(lambda: point2.get_state_set().contains(Atspi.StateType.FOCUSED), "Point2 to have the focus")
    for _ in range(10):
        xdotool("key", "shift+Right")
    wait_for(lambda: point2.get_extents(Atspi.CoordType.WINDOW).x == point1.get_extents(Atspi.CoordType.WINDOW).x + 100,
             "Point2 moved 100 pixels right")
    act(point1, "click")
    time.sleep(0.2)
    act(point2, "double click")
    expect(lambda: point2.get_description() == "Ребро 1 - 2, вес 1", "the double-click action ends the edge 1 - 2")
    check(Atspi.Component.grab_focus(point1), "the screen reader gives Point1 the focus")
    expect(lambda: point1.get_description() == "X = 50, Y = 50; ребра: 2 (вес 1)",
           "Point1 describes its place and its edge: %r" % point1.get_description())
    one = point1.get_extents(Atspi.CoordType.SCREEN)
    two = point2.get_extents(Atspi.CoordType.SCREEN)
    xdotool("mousemove", str((one.x + two.x) // 2 + 5), str(one.y + 5 + 1))
    tip = wait_for(lambda: find(app, "tool tip"), "a hint where the pointer rests on the edge")
    check(tip.get_name() == "Ребро 1 - 2, вес 1", "the hint gives the edge's ends and weight: %r" % tip.get_name())
    xdotool("mousemove", "5", "5")


def search_lists(app, focused):
    """The number list of the three vertices made before reads as a list of its rows, and the focus
    a screen reader follows goes to its current row as it opens and as the arrows move it, never to
    the bare list."""
    frame = find(app, "frame", "Plexaro")
    box = next(node for node in walk(frame) if role(node) == "combo box")
    click(next(node for node in walk(box) if role(node) == "text"))
    at = len(focused)
    key_to_main_window("alt+Down")
    rows = wait_for(lambda: find(box, "list"), "the number list on the bus")
    expect(lambda: focused[at:] and focused[-1] == ("list item", "1"), "the list opens on its first row")
    items = [(role(node), node.get_name()) for node in children(rows)]
    check(items == [("list item", "1"), ("list item", "2"), ("list item", "3")], "an item per row: %r" % items)
    check(rows.get_child_count() == 3 and Atspi.Table.get_n_rows(rows) == 3, "the list counts 3 rows")
    for keys, row in (("Down", "2"), ("Down", "3"), ("Up", "2")):
        xdotool("key", keys)
        if not expect(lambda: focused[-1] == ("list item", row), "%s: the focus on the row %s" % (keys, row)):
            print("  focused since:", focused[at:], flush=True)
    check(not [f for f in focused[at:] if f[0] == "list"], "the bare list never has the focus: %r" % focused[at:])
    xdotool("key", "Escape")
    wait_for(lambda: not showing(rows), "the list to close")


def settings_dialog(app):
    key_to_main_window("F4")
    dialog = wait_for(lambda: find(app, "dialog", "Создать..."), "the settings dialog on the bus")
    fields = [(node.get_name(), related(node, Atspi.RelationType.LABELLED_BY))
              for node in walk(dialog) if role(node) == "text"]
    check(fields == [("Создать вершин:", ["Создать вершин:", "Вершины"]), ("X =", ["X =", "Вершины"]),
                     ("Y =", ["Y =", "Вершины"]), ("Фиксированный вес:", ["Фиксированный вес:", "Ребра"])],
          "the settings fields named and labelled by their captions: %r" % fields)
    check(find(dialog, "check box", "Случайная позиция") is not None, "the check box by its caption")
    # A bad count typed through the bus: the error box is an alert with the whole message.
    count = next(node for node in walk(dialog) if role(node) == "text")
    Atspi.EditableText.set_text_contents(count, "abc")
    wait_for(lambda: Atspi.Text.get_text(count, 0, -1) == "abc", "the count field to read abc")
    # A real click: an action would not return before the box it opens has closed.
    click(find(app, "push button", "Создать вершину"))
    text = alert_text(app, "the conversion error")
    check(text == "'abc' is not a valid integer value.", "the error box reads %r" % text)
    Atspi.EditableText.set_text_contents(count, "1")
    press(find(dialog, "push button", "OK"))
    wait_for(lambda: not find(app, "text", "Создать вершин:"), "the settings dialog to close")


def weight_table(app):
    """The three vertices made before, no edge: the table reads 3 by 3 zeros under headers 1 to 3."""
    key_to_main_window("F4")
    dialog = wait_for(lambda: find(app, "dialog", "Создать..."), "the settings dialog on the bus")
    press(find(dialog, "push button", "Настроить веса"))
    window = wait_for(lambda: find(app, "frame", "Таблица весов"), "the weight table window on the bus")
    table = wait_for(lambda: find(window, "table"), "the weight table")
    n = (Atspi.Table.get_n_rows(table), Atspi.Table.get_n_columns(table))
    check(n == (3, 3), "the table has 3 rows and 3 columns of weights, not %r" % (n,))
    rows = [Atspi.Table.get_row_header(table, r).get_name() for r in range(n[0])]
    columns = [Atspi.Table.get_column_header(table, c).get_name() for c in range(n[1])]
    check(rows == ["1", "2", "3"] and columns == ["1", "2", "3"],
          "the rows and columns headed by the vertex numbers: %r, %r" % (rows, columns))
    cells = [(role(cell), cell.get_name()) for cell in
             (Atspi.Table.get_accessible_at(table, r, c) for r in range(n[0]) for c in range(n[1]))]
    check(cells == [("table cell", "0, строка %d, столбец %d" % (r + 1, c + 1)) for r in range(3) for c in range(3)],
          "every cell reads its weight, then its row and column: %r" % cells)
    press(find(window, "push button", "OK"))
    wait_for(lambda: not find(app, "frame", "Таблица весов"), "the weight table to close")
    press(find(dialog, "push button", "OK"))


def message_boxes(app):
    key_to_main_window("F2")
    text = alert_text(app, "the save's confirmation")
    check(text == "Граф сохранен", "the save's box reads %r" % text)
    frame = find(app, "frame", "Plexaro")
    click(find(frame, "menu item", "Помощь"))
    click(wait_for(lambda: find(app, "menu item", "Справка"), "the help menu to open"))
    lines = alert_text(app, "the help text").split("\r\n")
    check(len(lines) == 15 and lines[0] == HELP_FIRST and lines[-1] == HELP_LAST,
          "the help box reads all fifteen lines: %r" % lines)


# A bound that tells a hang from an answer: a program that loops never answers at all.
ANSWER_BOUND = 5.0


def spans_answered(field, what, text):
    """What a screen reader asks at each Ctrl+Left and Ctrl+Right: the caret moves, then the word,
    the line and the sentence at it. A one-word field answers the word itself at both its ends,
    where Qt 6.4's own search never returned."""
    end = len(text)
    steps = [(end, Atspi.TextBoundaryType.WORD_START), (end, Atspi.TextBoundaryType.LINE_START),
             (end, Atspi.TextBoundaryType.SENTENCE_START), (0, Atspi.TextBoundaryType.WORD_START),
             (0, Atspi.TextBoundaryType.LINE_START), (0, Atspi.TextBoundaryType.SENTENCE_START),
             (end, Atspi.TextBoundaryType.WORD_START), (end, Atspi.TextBoundaryType.WORD_END)]
    for offset, boundary in steps:
        Atspi.Text.set_caret_offset(field, offset)
        asked = "%s: %s at %d" % (what, boundary.value_nick, offset)
        started = time.monotonic()
        try:
            span = Atspi.Text.get_text_at_offset(field, offset, boundary)
        except GLib.Error as error:
            raise Failed("%s has no answer: %s" % (asked, error.message))
        took = time.monotonic() - started
        check(took < ANSWER_BOUND, "%s answered within %g s, not %.1f s" % (asked, ANSWER_BOUND, took))
        got = (span.content, span.start_offset, span.end_offset)
        check(got == (text, 0, end), "%s is %r from 0 to %d: %r" % (asked, text, end, got))
    # Still answering: the caret where the last step put it, the text as it was.
    check(Atspi.Text.get_caret_offset(field) == end and Atspi.Text.get_text(field, 0, -1) == text,
          "%s still answers after the word requests" % what)


def words_at_the_caret(program, app):
    frame = find(app, "frame", "Plexaro")
    box = next(node for node in walk(frame) if role(node) == "combo box")
    number = next(node for node in walk(box) if role(node) == "text")
    Atspi.EditableText.set_text_contents(number, "12")
    wait_for(lambda: Atspi.Text.get_text(number, 0, -1) == "12", "the number box to read 12")
    spans_answered(number, "the number box holding 12", "12")
    key_to_main_window("F4")
    dialog = wait_for(lambda: find(app, "dialog", "Создать..."), "the settings dialog on the bus")
    x = next(node for node in walk(dialog) if role(node) == "text" and node.get_name() == "X =")
    check(Atspi.Text.get_text(x, 0, -1) == "50", "the settings' X field holds 50")
    spans_answered(x, "the settings' X field", "50")
    press(find(dialog, "push button", "OK"))
    wait_for(lambda: not find(app, "text", "X ="), "the settings dialog to close")
    check(program.process.poll() is None, "plexaro still runs after the word requests")


class NamesAnnounced(list):
    """The new names of labels, as the bus announces them."""

    def __init__(self):
        super().__init__()
        self.listener = Atspi.EventListener.new(self.on_name)
        self.listener.register("object:property-change:accessible-name")

    def on_name(self, event):
        if role(event.source) == "label":
            self.append(event.source.get_name())


class Focused(list):
    """The role and name of each object the focus arrives at, as the bus announces it."""

    def __init__(self):
        super().__init__()
        self.listener = Atspi.EventListener.new(self.on_focus)
        self.listener.register("object:state-changed:focused")

    def on_focus(self, event):
        try:
            if event.detail1 == 1:
                self.append((role(event.source), event.source.get_name()))
        except GLib.Error:  # an object gone before its event was read
            pass


def main():
    return drive(__doc__, lambda: (NamesAnnounced(), Focused()), lambda program, heard: [
        ("main_window", main_window),
        ("count_follows_creation", lambda app: count_follows_creation(app, heard[0])),
        ("search_lists", lambda app: search_lists(app, heard[1])),
        ("settings_dialog", settings_dialog), ("weight_table", weight_table), ("message_boxes", message_boxes),
        ("words_at_the_caret", lambda app: words_at_the_caret(program, app)),
        ("vertex_and_edge_tell_themselves", vertex_and_edge_tell_themselves)])


if __name__ == "__main__":
    sys.exit(main())
