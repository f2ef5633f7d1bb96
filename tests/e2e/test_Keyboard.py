#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The typical road done with the keyboard alone, as a screen-reader user does it, through AT-SPI.

Runs the real program under an X display and a D-Bus session of its own (xvfb-run,
dbus-run-session), like test_ScreenReader. Keys are synthesised through the accessibility bus
(the registry's keyboard events) and the markers are clicked through their accessibility actions;
no mouse event is sent. At each step the test checks what a screen reader receives: focus events,
names, and the descriptions by which the program tells what a command did.

Usage: test_Keyboard.py PLEXARO_BINARY ASSETS_FOLDER (the folder holding Вершина.bmp)
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi as sr  # noqa: E402
from atspi import (CTRL, DOWN, ESCAPE, F2, F3, F4, F6, LEFT, RETURN, RIGHT, SEVEN, SHIFT, SPACE,  # noqa: E402
                   TAB, THREE, N, T, Z, Atspi, Heard, act, check, expect, find, give_keyboard_focus, key, press, role,
                   wait_for, walk)

def read_graph(folder):
    with open(os.path.join(folder, "Graph.txt"), "rb") as f:
        return f.read()


def road(program, app, heard):
    frame = find(app, "frame", "Plexaro")
    at = heard.mark()
    give_keyboard_focus("Plexaro")
    heard.expect(at, ("focus", "combo box", sr.NUMBER), "the number box has the focus at start")

    # Three vertices, one key press each: the focus goes to the new vertex, told the new count.
    for k in (1, 2, 3):
        at = heard.mark()
        key(N, CTRL)
        heard.expect(at, ("focus", "image", "Point%d" % k, "Количество вершин: %d" % k),
                     "Ctrl+N: the focus on Point%d, told the count %d" % (k, k))
        check(not any(e[0] == "notified" for e in heard.events[at:]), "the count read with the focus alone")
    count = sr.count_label(frame)
    expect(lambda: count.get_name() == "3", "the vertex count reads 3")

    # Join 1 and 2: F6 walks the vertices in number order, round from the last to the first.
    at = heard.mark()
    key(F6)
    heard.expect(at, ("focus", "image", "Point1"), "F6 from Point3: the focus on Point1")
    at = heard.mark()
    key(SPACE)
    heard.expect(at, ("told", "image", "Point1", "Начало ребра: вершина 1"), "Space: the edge begun at vertex 1")
    at = heard.mark()
    key(F6)
    heard.expect(at, ("focus", "image", "Point2"), "F6: the focus on Point2")
    at = heard.mark()
    key(RETURN)
    heard.expect(at, ("told", "image", "Point2", "Ребро 1 - 2, вес 1"), "Enter: the edge 1 - 2 of weight 1")
    heard.expect(at, ("notified", "Ребро 1 - 2, вес 1"), "the edge in a notification")

    # The markers' own actions: a click on vertex 3 begins an edge there, told on the focused vertex;
    # the screen reader can give a vertex the focus; Escape forgets the edge.
    point3 = find(frame, "image", "Point3")
    actions = [Atspi.Action.get_action_name(point3, i) for i in range(Atspi.Action.get_n_actions(point3))]
    check(actions[:2] == ["click", "double click"], "Point3 offers a click and a double-click: %r" % actions)
    check(point3.get_state_set().contains(Atspi.StateType.FOCUSABLE), "Point3 is focusable")
    at = heard.mark()
    act(point3, "click")
    heard.expect(at, ("told", "image", "Point2", "Начало ребра: вершина 3"),
                 "the click action on Point3 begins an edge there, told on the focused vertex")
    at = heard.mark()
    check(Atspi.Component.grab_focus(point3), "the screen reader gives Point3 the focus")
    heard.expect(at, ("focus", "image", "Point3"), "the focus on Point3")
    at = heard.mark()
    key(F6, SHIFT)
    heard.expect(at, ("focus", "image", "Point2"), "Shift+F6: back to Point2")
    at = heard.mark()
    key(ESCAPE)
    heard.expect(at, ("told", "image", "Point2", "Ребро отменено"), "Escape forgets the begun edge")

    # A move by key is one step of the history.
    at = heard.mark()
    key(RIGHT)
    heard.expect(at, ("told", "image", "Point2", "X = 51, Y = 50"), "Right moves Point2 by one pixel")
    at = heard.mark()
    key(Z, CTRL)
    heard.expect(at, ("told", "image", "Point2", "Отменено: перемещение вершины 2. Количество вершин: 3"),
                 "Ctrl+Z undoes the move, by name")
    extents = point3.get_extents(Atspi.CoordType.WINDOW)
    point2 = find(frame, "image", "Point2")
    check(point2.get_extents(Atspi.CoordType.WINDOW).x == extents.x, "Point2 is back where Point3 stands")

    # The weight 7 in the table, opened from the settings by Ctrl+T and stored by Ctrl+Enter.
    at = heard.mark()
    key(F4)
    dialog = wait_for(lambda: find(app, "dialog", "Создать..."), "the settings dialog")
    give_keyboard_focus("Создать...")
    heard.expect(at, ("focus", "text", "Создать вершин:"), "F4: the count field, named by its caption")
    field = next(node for node in walk(dialog) if role(node) == "text")
    check(Atspi.Text.get_text(field, 0, -1) == "1", "the count field holds 1, read after its caption")
    at = heard.mark()
    key(T, CTRL)
    window = wait_for(lambda: find(app, "frame", "Таблица весов"), "Ctrl+T: the weight table")
    give_keyboard_focus("Таблица весов")
    heard.expect(at, ("focus", "table cell", "0, строка 1, столбец 1"),
                 "the weight table: the focus on its first cell, read with its row and column")
    table = wait_for(lambda: find(window, "table"), "the table")
    key(RIGHT)
    key(SEVEN)
    cell = lambda r, c: Atspi.Table.get_accessible_at(table, r, c).get_name()  # noqa: E731
    expect(lambda: cell(0, 1) == "7, строка 1, столбец 2", "the typed cell reads 7, then its row and column")
    expect(lambda: cell(1, 0) == "7, строка 2, столбец 1", "its mirror follows, named by its own place")
    key(RETURN, CTRL)
    wait_for(lambda: not find(app, "frame", "Таблица весов"), "Ctrl+Enter: the table stores and closes")
    give_keyboard_focus("Создать...")
    key(RETURN, CTRL)
    wait_for(lambda: not find(app, "dialog", "Создать..."), "Ctrl+Enter: the settings close")

    # Search weight 7 from its box: Shift+Tab leaves the vertices for the weight box.
    give_keyboard_focus("Plexaro")
    at = heard.mark()
    key(TAB, SHIFT)
    heard.expect(at, ("focus", "combo box"), "Shift+Tab from the vertex: the weight box")
    key(SEVEN)
    at = heard.mark()
    key(THREE, CTRL)
    heard.expect(at, ("told", "combo box", None, "Найдено ребер: 1: 1 - 2"), "Ctrl+3: the edge 1 - 2 of weight 7 found")
    heard.expect(at, ("notified", "Найдено ребер: 1: 1 - 2"), "the search's result in a notification")
    # The same result again is news all the same.
    at = heard.mark()
    key(THREE, CTRL)
    heard.expect(at, ("told", "combo box", None, "Найдено ребер: 1: 1 - 2"), "Ctrl+3 again: told again")
    heard.expect(at, ("notified", "Найдено ребер: 1: 1 - 2"), "and notified again")

    # Save, load, undo: the message boxes are alerts; undo tells what it did.
    key(F2)
    check(sr.alert_text(app, "the save's confirmation") == "Граф сохранен", "F2 saves")
    saved = read_graph(program.folder)
    check(saved == b"3\r\n0 7 0 \r\n7 0 0 \r\n0 0 0 \r\n", "Graph.txt holds the edge of weight 7: %r" % saved)
    give_keyboard_focus("Plexaro")
    key(F3)
    check(sr.alert_text(app, "the load's confirmation") == "Граф загружен", "F3 loads")
    give_keyboard_focus("Plexaro")
    for what, step in (("the load", "загрузка графа"), ("the table's OK", "изменение весов")):
        told = "Отменено: %s. Количество вершин: 3" % step
        at = heard.mark()
        key(Z, CTRL)
        heard.expect(at, ("told", None, None, told), "Ctrl+Z undoes " + what + ", by name")
        heard.expect(at, ("notified", told), "the undo in a notification")
    at = heard.mark()
    key(THREE, CTRL)
    heard.expect(at, ("told", "combo box", None, "Найдено ребер: 0"), "after the undo no edge weighs 7")
    key(F2)
    sr.alert_text(app, "the second save's confirmation")
    saved = read_graph(program.folder)
    check(saved == b"3\r\n0 1 0 \r\n1 0 0 \r\n0 0 0 \r\n", "Graph.txt holds the edge of weight 1 again: %r" % saved)


class Order:
    """Focus arrivals and text events of text fields and table cells, in the order the bus gave them:
    a screen reader reads an event that comes before a field's focus as the field's, before its name."""

    TEXT = ("object:text-selection-changed", "object:text-caret-moved", "object:text-changed")

    def __init__(self):
        self.events = []
        self.focused = None
        self.listener = Atspi.EventListener.new(self.on_event)
        for kind in ("object:state-changed:focused",) + self.TEXT:
            self.listener.register(kind)

    def on_event(self, event):
        try:
            if event.type.startswith("object:state-changed:focused"):
                if event.detail1 == 1:
                    self.events.append(("focus", role(event.source), event.source.get_name()))
                    # An editor in a table is no child of it on the bus: only its focus gives it.
                    self.focused = event.source
            else:
                self.events.append(("text", role(event.source), event.source.get_name()))
        except Exception:  # an object gone before its event was read
            pass

    def mark(self):
        sr.pump()
        return len(self.events)

    def settled(self, since):
        """The events after `since` once the bus has been quiet for a moment."""
        count = -1
        while count != len(self.events):
            count = len(self.events)
            time.sleep(0.3)
            sr.pump()
        return self.events[since:]


def last_focus(events):
    focus = [e for e in events if e[0] == "focus"]
    return focus[-1] if focus else None


def read_whole(node):
    """The node's text as a screen reader reads it: the attribute runs from 0, joined."""
    text = Atspi.Text.get_text(node, 0, -1)
    offset, end = 0, 0
    while offset < len(text):
        run = Atspi.Text.get_attribute_run(node, offset, False)
        end = max(end, run[-1])
        offset = max(run[-1], offset + 1)
    return text[:end]


def focus_comes_first(order, since, name, what):
    """The field named `name` has the focus after `since`, with no text event of it before its focus."""
    events = order.settled(since)
    check(last_focus(events) == ("focus", "text", name), "%s: the focus on %r: %r" % (what, name, events))
    arrival = next((i for i, e in enumerate(events) if e == ("focus", "text", name)), len(events))
    early = [e for e in events[:arrival] if e[0] == "text" and e[2] == name]
    check(not early, "%s: no text event of %r before its focus: %r" % (what, name, events))


def settings_fields_read_caption_then_value(app, order):
    """Tab into X: its focus first, named by its caption, then its text read whole."""
    give_keyboard_focus("Plexaro")
    key(F4)
    dialog = wait_for(lambda: find(app, "dialog", "Создать..."), "the settings dialog")
    give_keyboard_focus("Создать...")
    count = wait_for(lambda: find(dialog, "text", "Создать вершин:"), "the count field")
    check(read_whole(count) == "1", "opening: the count field reads 1 whole, not %r" % read_whole(count))
    for name, text in (("X =", "50"), ("Y =", "50")):
        at = order.mark()
        key(TAB)
        focus_comes_first(order, at, name, "Tab")
        field = find(dialog, "text", name)
        check(read_whole(field) == text, "%r reads %r whole, not %r" % (name, text, read_whole(field)))
    key(RETURN, CTRL)
    wait_for(lambda: not find(app, "dialog", "Создать..."), "the settings to close")


def table_reads_its_cells(app, order):
    """The weight table (the road left the edge 1 - 2 of weight 1): the focus on a cell wherever a
    screen reader would read it, the mirror of a typed cell included."""
    give_keyboard_focus("Plexaro")
    key(F4)
    wait_for(lambda: find(app, "dialog", "Создать..."), "the settings dialog")
    give_keyboard_focus("Создать...")
    at = order.mark()
    key(T, CTRL)
    wait_for(lambda: find(app, "frame", "Таблица весов"), "Ctrl+T: the weight table")
    give_keyboard_focus("Таблица весов")
    focus = last_focus(order.settled(at))
    check(focus == ("focus", "table cell", "0, строка 1, столбец 1"), "opening: the focus ends on the cell: %r" % (focus,))
    steps = [((RIGHT,), ("focus", "table cell", "1, строка 1, столбец 2")),
             ((SEVEN, RETURN), ("focus", "table cell", "7, строка 1, столбец 2")),
             ((DOWN,), ("focus", "table cell", "0, строка 2, столбец 2")),
             ((LEFT,), ("focus", "table cell", "7, строка 2, столбец 1"))]
    for keys, wanted in steps:
        at = order.mark()
        for k in keys:
            key(k)
        focus = last_focus(order.settled(at))
        check(focus == wanted, "keys %r: the focus ends on %r, not %r" % (keys, wanted, focus))
    # F2 and Tab in the editor: the cell's place first, then its text whole.
    for k, place, text in ((F2, "строка 2, столбец 1", "7"), (TAB, "строка 2, столбец 2", "0")):
        at = order.mark()
        key(k)
        focus_comes_first(order, at, place, "editing")
        editor = order.focused
        check(read_whole(editor) == text, "the editor reads %r whole, not %r" % (text, read_whole(editor)))
    at = order.mark()
    key(ESCAPE)
    focus = last_focus(order.settled(at))
    check(focus == ("focus", "table cell", "0, строка 2, столбец 2"), "Escape: back on the cell: %r" % (focus,))
    key(ESCAPE)
    window = find(app, "frame", "Таблица весов")
    press(find(window, "push button", "OK"))
    wait_for(lambda: not find(app, "frame", "Таблица весов"), "the table to close")
    give_keyboard_focus("Создать...")
    key(RETURN, CTRL)


def search_box_reads_name_then_value(app, order):
    """Shift+Tab from the degree box into the number box holding 12, its text selected as the focus
    arrives: the box's focus comes first, and no text event of its edit field before it (a screen
    reader reads such an event at once: the text, then the box's name, then the text again)."""
    give_keyboard_focus("Plexaro")
    frame = find(app, "frame", "Plexaro")
    number, degree = [node for node in walk(frame) if role(node) == "combo box"][:2]
    field = next(node for node in walk(number) if role(node) == "text")
    Atspi.EditableText.set_text_contents(field, "12")
    wait_for(lambda: Atspi.Text.get_text(field, 0, -1) == "12", "the number box to read 12")
    check(Atspi.Component.grab_focus(next(node for node in walk(degree) if role(node) == "text")),
          "the degree box takes the focus")
    at = order.mark()
    key(TAB, SHIFT)
    events = order.settled(at)
    arrival = next((i for i, e in enumerate(events) if e[:2] == ("focus", "combo box")), len(events))
    check(events[arrival:arrival + 1] == [("focus", "combo box", "12")],
          "Shift+Tab: the focus on the number box reading 12: %r" % events)
    early = [e for e in events[:arrival] if e[0] == "text"]
    check(not early, "no text event before the box's focus: %r" % events)


def main():
    def listen():
        return Heard(), Order()
    return sr.drive(__doc__, listen, lambda program, heard: [
        ("the road", lambda app: road(program, app, heard[0])),
        ("settings fields", lambda app: settings_fields_read_caption_then_value(app, heard[1])),
        ("table cells", lambda app: table_reads_its_cells(app, heard[1])),
        ("search box", lambda app: search_box_reads_name_then_value(app, heard[1]))])


if __name__ == "__main__":
    sys.exit(main())
