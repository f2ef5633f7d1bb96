#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The installed Plexaro as a user meets it, on the system scripts/install-test.sh made.

Run as an ordinary user with no ~/Plexaro yet, under an X display and a D-Bus session of its own
(xvfb-run, dbus-run-session), beside copies of tests/e2e/atspi.py, whose helpers read the window
through AT-SPI, and of tests/e2e/test_ScreenReader.py, whose check of the main window it repeats. It starts the installed desktop entry's command as the desktop would, reads
the main window, creates a vertex, presses F2 and checks what the launcher and the save left in
~/Plexaro.
"""
import os
import shutil
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi as reader  # noqa: E402
from test_ScreenReader import main_window  # noqa: E402

APP_ID = "org.plexaro.Plexaro"
DESKTOP_ENTRY = "/usr/share/applications/%s.desktop" % APP_ID
SHARED = "/usr/share/plexaro"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def desktop_entry():
    """The keys of the installed desktop entry's main group."""
    keys = {}
    with open(DESKTOP_ENTRY, encoding="utf-8") as f:
        for line in f:
            name, _, value = line.rstrip("\n").partition("=")
            keys.setdefault(name, value)
    return keys


def main():
    work = os.path.expanduser("~/Plexaro")
    reader.check(not os.path.exists(work), "no %s before the first start" % work)
    program = None
    try:
        entry = desktop_entry()
        icon = entry.get("Icon", "")
        for size in ("scalable/apps/%s.svg", "48x48/apps/%s.png", "256x256/apps/%s.png"):
            path = "/usr/share/icons/hicolor/" + size % icon
            reader.check(os.path.isfile(path), "the desktop entry's icon is installed as %s" % path)
        # Started as the desktop starts it: the entry's command, found on the PATH.
        launcher = shutil.which(entry.get("Exec", "").split(" ")[0])
        reader.check(launcher == "/usr/bin/plexaro-launch", "the desktop entry runs plexaro-launch: %r" % launcher)
        reader.accessibility_bus_address()
        program = reader.Program(launcher or "/usr/bin/plexaro-launch", SHARED)
        app = program.application()
        main_window(app)
        reader.check(os.readlink("/proc/%d/cwd" % program.process.pid) == work,
                     "the launcher starts plexaro in %s" % work)
        reader.check(read(os.path.join(work, "Вершина.bmp")) == read(os.path.join(SHARED, "Вершина.bmp")),
                     "the launcher copied the vertex picture into %s" % work)
        # X11 desktops match the window to its entry by the window's class, exactly, not by the entry's name.
        wm_class = entry.get("StartupWMClass", "")
        window = reader.xdotool("search", "--onlyvisible", "--name", "^Plexaro$").split()[-1]
        classes = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True,
                                        timeout=15).stdout.split("=", 1)[-1]
        classes = [name.strip().strip('"') for name in classes.split(",")]
        reader.check(wm_class in classes, "the entry's StartupWMClass %r is a class of the main window: %r"
                     % (wm_class, classes))
        frame = reader.find(app, "frame", "Plexaro")
        reader.press(reader.find(frame, "push button", "Создать вершину"))
        reader.expect(lambda: reader.count_label(frame).get_name() == "1", "the vertex count reads 1")
        reader.key_to_main_window("F2")
        text = reader.alert_text(app, "the closing message of F2")
        reader.check(text == "Граф сохранен", "F2 ends with \"Граф сохранен\", not %r" % text)
        graph = os.path.join(work, "Graph.txt")
        saved = read(graph) if os.path.exists(graph) else None
        reader.check(saved == b"1\r\n0 \r\n", "F2 wrote Graph.txt with one vertex: %r" % saved)
        picture = os.path.join(work, "Graph.bmp")
        reader.check(os.path.exists(picture) and read(picture)[:2] == b"BM", "F2 wrote Graph.bmp, a bitmap")
    except reader.Failed as failure:
        reader.check(False, str(failure))
    except Exception as error:  # a node that was not there, a call the bus refused
        traceback.print_exc()
        reader.check(False, "the check broke off: %r" % error)
    finally:
        if program:
            program.close()
    return reader.summary()


if __name__ == "__main__":
    sys.exit(main())
