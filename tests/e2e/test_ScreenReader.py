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
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# Atspi's action names are read through a call it marks deprecated; its replacement is not exposed.
warnings.filterwarnings("ignore", category=DeprecationWarning)

NUMBER = "Поиск вершины с номером..."
DEGREE = "Поиск вершины со стпенью..."
WEIGHT = "Поиск ребра с весом..."
COUNT_CAPTION = "Количество вершин:"
# The help text's first and last of its fifteen lines; the window tests hold the rest.
HELP_FIRST = "Данная программа предназначена для"
HELP_LAST = "программой и оттуда же их загружает"

# How long anything may take to show up on the bus; polls return as soon as it has.
PATIENCE = 10.0


class Failed(Exception):
    pass


passed = 0
failures = []


def check(condition, what):
    global passed
    if condition:
        passed += 1
    else:
        failures.append(what)
        print("FAIL:", what, flush=True)


def attempt(part, what):
    """Runs one part of a test: a failure or a call broken off counts, and the next part still runs."""
    try:
        part()
    except Failed as failure:
        check(False, str(failure))
    except Exception as error:  # a node that was not there, a call the bus refused
        traceback.print_exc()
        check(False, "%s broke off: %r" % (what, error))


def summary():
    """The closing line, and the exit status: a run that checked nothing fails too."""
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures or passed == 0 else 0


def drive(usage, listen, parts):
    """A script's main: listen() registers the script's listeners on the bus and gives what they
    hear; then the program given as the first argument starts, with the assets of the second, and
    each (name, part(app)) of parts(program, heard) runs in turn, the program closed whatever
    happens. Returns the exit status."""
    if len(sys.argv) != 3:
        print(usage)
        return 2
    program = None
    try:
        accessibility_bus_address()
        heard = listen()
        program = Program(sys.argv[1], sys.argv[2])
        app = program.application()
        for name, part in parts(program, heard):
            attempt(lambda: part(app), name)
    except Failed as failure:
        check(False, str(failure))
    finally:
        if program:
            program.close()
    return summary()


def pump():
    # libatspi delivers events and cache updates through the default GLib main context.
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(probe, what, patience=PATIENCE):
    """Polls probe() until it gives something true; raises Failed after `patience` seconds."""
    deadline = time.monotonic() + patience
    while True:
        pump()
        try:
            value = probe()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed("timed out waiting for " + what)
        time.sleep(0.05)


def expect(probe, what, patience=PATIENCE):
    """A check on something that may take a moment to reach the bus."""
    try:
        wait_for(probe, what, patience)
    except Failed:
        check(False, what)
        return False
    check(True, what)
    return True


def accessibility_bus_address():
    """The accessibility bus of this D-Bus session, started on demand by at-spi-bus-launcher."""
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        raise Failed("no D-Bus session (DBUS_SESSION_BUS_ADDRESS is not set)")
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                  GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
    except GLib.Error as error:
        raise Failed("the accessibility bus cannot be reached: " + error.message)
    address = reply.unpack()[0]
    if not address:
        raise Failed("the accessibility bus has no address")
    return address


def children(node):
    try:
        count = node.get_child_count()
    except GLib.Error:
        return []
    found = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            found.append(child)
    return found


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


# The roles these tests name, by number: the numbers hold from one at-spi2-core release to the
# next, their texts do not (2.53 renamed 43, "push button", to "button").
ROLES = {
    2: "alert", 6: "canvas", 7: "check box", 11: "combo box", 16: "dialog", 20: "filler", 23: "frame",
    27: "image", 29: "label", 31: "list", 32: "list item", 33: "menu", 34: "menu bar", 35: "menu item",
    39: "panel", 41: "popup menu", 43: "push button", 55: "table", 56: "table cell", 61: "text",
    63: "tool bar", 64: "tool tip", 69: "window", 75: "application", 101: "notification",
}


def role(node):
    """The role's name in ROLES, found by its number; another role reads as its number."""
    number = int(node.get_role())
    return ROLES.get(number, "role %d" % number)


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def find(root, role_name, name=None, shown=True):
    """The first node under root with the role (and name), by default only one that is on screen."""
    for node in walk(root):
        try:
            if role(node) == role_name and (name is None or node.get_name() == name) and (not shown or showing(node)):
                return node
        except GLib.Error:
            continue
    return None


def related(node, relation):
    """Names of the targets of one relation type of a node."""
    names = []
    for rel in node.get_relation_set():
        if rel.get_relation_type() == relation:
            names += [rel.get_target(i).get_name() for i in range(rel.get_n_targets())]
    return names


def press(node):
    if "Action" in node.get_interfaces():
        for i in range(Atspi.Action.get_n_actions(node)):
            if Atspi.Action.get_action_name(node, i) == "Press":
                Atspi.Action.do_action(node, i)
                return
    raise Failed("%s %r cannot be pressed" % (role(node), node.get_name()))


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True, timeout=15).stdout


def click(node):
    """A real mouse click in the middle of a node, where the bus says it is on the screen."""
    box = node.get_extents(Atspi.CoordType.SCREEN)
    xdotool("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1")


def focus_main_window():
    """The window system's keyboard focus to the main window (no window manager runs)."""
    window = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Plexaro$").split(), "the X window")
    subprocess.run(["xdotool", "windowfocus", "--sync", window[-1]], capture_output=True, timeout=15)


def key_to_main_window(key):
    focus_main_window()
    xdotool("key", key)


def act(node, name):
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i) == name:
            Atspi.Action.do_action(node, i)
            return
    raise Failed("%s %r offers no action %r" % (role(node), node.get_name(), name))


class Program:
    def __init__(self, binary, assets):
        self.folder = tempfile.mkdtemp(prefix="plexaro-a11y-")
        shutil.copy(os.path.join(assets, "Вершина.bmp"), self.folder)
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        self.process = subprocess.Popen([os.path.abspath(binary)], cwd=self.folder, env=environment)

    def application(self):
        def registered():
            if self.process.poll() is not None:
                raise Failed("plexaro ended with code %d" % self.process.returncode)
            for app in children(Atspi.get_desktop(0)):
                if app.get_process_id() == self.process.pid and find(app, "frame", "Plexaro"):
                    return app
            return None
        return wait_for(registered, "plexaro to register its window on the accessibility bus")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        shutil.rmtree(self.folder, ignore_errors=True)


def alert_text(app, what):
    """Waits for a message box, checks that it is an alert whose text is read once, from the one
    label showing it and not from the box's description too, closes it with its OK button and
    gives the text."""
    box = wait_for(lambda: find(app, "alert"), "a message box with " + what)
    check(box.get_name() == "plexaro", "the box is titled plexaro, not %r" % box.get_name())
    labels = [node.get_name() for node in walk(box) if role(node) == "label" and showing(node) and node.get_name()]
    description = box.get_description()
    check(len(labels) == 1 and not description,
          "the alert's text is read once: description %r, labels %r" % (description, labels))
    text = labels[0] if labels else description
    press(wait_for(lambda: find(box, "push button", "OK"), "the box's OK button"))
    wait_for(lambda: not find(app, "alert"), "the message box to close")
    return text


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


def count_label(frame):
    for node in walk(frame):
        if role(node) == "label" and related(node, Atspi.RelationType.LABELLED_BY) == [COUNT_CAPTION]:
            return node
    return None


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
    focus_main_window()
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
