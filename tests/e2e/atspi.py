# SPDX-License-Identifier: MIT
"""What the end-to-end scripts share to read the real program through the accessibility bus
(AT-SPI) as a screen reader reads it: the checks and their tally, waiting on the bus, the tree's
walk and roles, input by AT-SPI actions, by the bus's keyboard synthesis and by xdotool, and the
program started in a scratch folder of its own.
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


def key_to_main_window(keys):
    """Keys through xdotool to the main window, given the window system's keyboard focus first."""
    give_keyboard_focus("Plexaro")
    xdotool("key", keys)


def act(node, name):
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i) == name:
            Atspi.Action.do_action(node, i)
            return
    raise Failed("%s %r offers no action %r" % (role(node), node.get_name(), name))


def stop(process):
    """Ends a process started by a test: asked first, killed when it does not end within 5 s."""
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)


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
            stop(self.process)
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


def count_label(frame):
    for node in walk(frame):
        if role(node) == "label" and related(node, Atspi.RelationType.LABELLED_BY) == [COUNT_CAPTION]:
            return node
    return None



SHIFT = 1 << 0
CTRL = 1 << 2
F1, F2, F3, F4, F6 = 0xffbe, 0xffbf, 0xffc0, 0xffc1, 0xffc3
TAB, RETURN, ESCAPE, LEFT, RIGHT, DOWN = 0xff09, 0xff0d, 0xff1b, 0xff51, 0xff53, 0xff54
SPACE, SEVEN = 0x20, 0x37
N, T, Z = ord("n"), ord("t"), ord("z")
THREE = ord("3")


class Heard:
    """What the bus told a screen reader, in order: focus arrivals, changed descriptions, and
    notifications as they show, with the text of their labels."""

    def __init__(self):
        self.events = []
        self.listener = Atspi.EventListener.new(self.on_event)
        for kind in ("object:state-changed:focused", "object:property-change:accessible-description",
                     "object:state-changed:showing"):
            self.listener.register(kind)

    def on_event(self, event):
        try:
            if event.type.startswith("object:state-changed:focused"):
                if event.detail1 == 1:
                    self.events.append(("focus", role(event.source), event.source.get_name(),
                                        event.source.get_description()))
            elif event.type.startswith("object:state-changed:showing"):
                if event.detail1 == 1 and role(event.source) == "notification":
                    labels = [c.get_name() for c in children(event.source) if role(c) == "label"]
                    self.events.append(("notified", " ".join(labels)))
            else:
                description = event.source.get_description()
                if description:
                    self.events.append(("told", role(event.source), event.source.get_name(), description))
        except Exception:  # an object gone before its event was read
            pass

    def mark(self):
        pump()
        return len(self.events)

    def expect(self, since, wanted, what):
        """Waits for an event equal to `wanted` after `since`; a None field matches anything."""
        def match(event):
            return all(w is None or w == e for w, e in zip(wanted, event))
        if not expect(lambda: any(match(e) for e in self.events[since:]), what):
            print("  heard since:", self.events[since:], flush=True)


def key(keysym, modifiers=0):
    """One key through the accessibility bus's keyboard synthesis, with modifiers held around it."""
    if modifiers:
        Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.LOCKMODIFIERS)
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
    if modifiers:
        Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.UNLOCKMODIFIERS)
    time.sleep(0.1)
    pump()


def give_keyboard_focus(title):
    """The window system's keyboard focus to the window of that title (no window manager runs)."""
    windows = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split(),
                       "the X window " + title)
    subprocess.run(["xdotool", "windowfocus", "--sync", windows[-1]], capture_output=True, timeout=15)
