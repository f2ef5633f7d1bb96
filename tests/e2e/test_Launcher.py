#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""plexaro-launch as the desktop entry and a terminal start it: where it cannot put the working folder
and the vertex picture in place, it says why, on standard error and, with no terminal there, in an
error box that plexaro shows; and it does not start the editor.

Each case runs the launcher from a scratch prefix laid out as installed (bin/plexaro-launch,
bin/plexaro, share/plexaro/Вершина.bmp) inside a temporary folder of its own, HOME and PLEXARO_HOME
inside it too. bin/plexaro is a stand-in that records where and with what it was started, except in
the last cases: there the real program shows its box, read through AT-SPI as a screen reader reads
it (run under xvfb-run and dbus-run-session, like test_ScreenReader.py, on the helpers of atspi.py).

Usage: test_Launcher.py LAUNCHER PLEXARO_BINARY ASSETS_FOLDER
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi as reader  # noqa: E402
from atspi import check  # noqa: E402

PICTURE = "Вершина.bmp"
# Bounds a hang, not a speed: every run here ends in well under a second.
HANG = 30
NOBODY = 65534

# Records each start: the folder it was started in, then its arguments, NUL-separated.
FAKE = """#!/bin/sh
printf '%s\\0' "$(pwd -P)" "$@" > "$PLEXARO_FAKE_CALLS/call.$$"
[ "$1" = --show-error ] && exit 1
exit 7
"""


class Scratch:
    """A temporary folder holding the prefix and the user's folders, removed afterwards."""

    def __init__(self, launcher, plexaro):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="plexaro-launch-"))
        # Readable by the unprivileged user that one case runs as.
        os.chmod(self.root, 0o755)
        self.prefix = os.path.join(self.root, "prefix")
        self.calls = os.path.join(self.root, "calls")
        os.makedirs(os.path.join(self.prefix, "bin"))
        os.makedirs(os.path.join(self.prefix, "share", "plexaro"))
        os.mkdir(self.calls)
        os.chmod(self.calls, 0o777)
        # A copy, not a link: the launcher finds the program and the picture beside its own file.
        shutil.copy(launcher, os.path.join(self.prefix, "bin", "plexaro-launch"))
        program = os.path.join(self.prefix, "bin", "plexaro")
        if plexaro:
            os.symlink(os.path.abspath(plexaro), program)
        else:
            with open(program, "w") as f:
                f.write(FAKE)
            os.chmod(program, 0o755)
        shutil.copy(os.path.join(ASSETS, PICTURE), self.shared)
        os.mkdir(self.path("start"))
        os.mkdir(self.path("home"))
        # A regular file: nothing, root included, can create a folder beneath it.
        with open(self.path("file"), "w") as f:
            f.write("not a folder\n")

    @property
    def shared(self):
        return os.path.join(self.prefix, "share", "plexaro", PICTURE)

    @property
    def launcher(self):
        return os.path.join(self.prefix, "bin", "plexaro-launch")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def calls_made(self):
        made = []
        for name in sorted(os.listdir(self.calls)):
            with open(os.path.join(self.calls, name), "rb") as f:
                fields = f.read().decode().split("\0")[:-1]
            made.append((fields[0], fields[1:]))
        return made

    def remove(self):
        for folder, _, _ in os.walk(self.root):
            os.chmod(folder, 0o755)
        shutil.rmtree(self.root)


def run(command, environment, cwd, terminal=False):
    """Runs to the end with standard error on a pipe, or on a terminal; gives (status, stderr)."""
    if not terminal:
        done = subprocess.run(command, env=environment, cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=HANG)
        return done.returncode, done.stderr.decode()
    master, slave = pty.openpty()
    try:
        process = subprocess.Popen(command, env=environment, cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        slave = None
        output = b""
        while select.select([master], [], [], HANG)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal's other end closed
                break
            if not chunk:
                break
            output += chunk
        status = process.wait(HANG)
    finally:
        os.close(master)
        if slave is not None:
            os.close(slave)
    return status, output.decode().replace("\r\n", "\n")


def base_environment(scratch):
    return {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "PLEXARO_FAKE_CALLS": scratch.calls,
            # Only named, never opened: the stand-in shows nothing.
            "DISPLAY": ":launcher-test"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


# How a case prepares its folders; each gives the working folder it means.
def home_in_place(s):
    return s.path("home", "Plexaro")


def home_below_a_file(s):
    return s.path("file", "home", "Plexaro")


def plexaro_a_file(s):
    with open(s.path("home", "Plexaro"), "w") as f:
        f.write("")
    return s.path("home", "Plexaro")


def read_only_folder(s):
    # Root ignores the mode: the case runs as an unprivileged user (below), for whom it holds.
    os.mkdir(s.path("home", "Plexaro"))
    os.chmod(s.path("home", "Plexaro"), 0o555)
    return s.path("home", "Plexaro")


def closed_folder(s):
    # No search bit: the folder exists and cannot be entered. Root ignores the mode: the case runs as
    # an unprivileged user (below), for whom it holds.
    os.mkdir(s.path("home", "Plexaro"))
    os.chmod(s.path("home", "Plexaro"), 0o666)
    return s.path("home", "Plexaro")


def dangling_link(s):
    os.mkdir(s.path("home", "Plexaro"))
    os.symlink(s.path("gone", PICTURE), s.path("home", "Plexaro", PICTURE))
    return s.path("home", "Plexaro")


def shared_picture_missing(s):
    os.remove(s.shared)
    return s.path("home", "Plexaro")


def program_missing(s):
    os.remove(os.path.join(s.prefix, "bin", "plexaro"))
    return s.path("home", "Plexaro")


def own_picture(s):
    os.mkdir(s.path("home", "Plexaro"))
    with open(s.path("home", "Plexaro", PICTURE), "wb") as f:
        f.write(b"the user's own")
    return s.path("home", "Plexaro")


NO_HOME = "Не удалось найти рабочую папку: не задана домашняя папка (HOME)."
NOT_CREATED = "Не удалось создать рабочую папку {work}: {reason}."
NOT_ENTERED = "Не удалось перейти в рабочую папку {work}: {reason}."
NOT_COPIED = "Не удалось скопировать картинку вершины {shared} в рабочую папку {work}: {reason}."
DANGLING = "Картинка вершины {work}/Вершина.bmp — ссылка на несуществующий файл {root}/gone/Вершина.bmp: " \
           "удалите или исправьте её."
NO_PROGRAM = "Не найдена программа {prefix}/bin/plexaro."

# name, environment (None removes), prepare, message (None: the editor starts), how the message is
# seen: "box" (standard error is a pipe and a display is named), "terminal", "stderr" (no display),
# "stderr only" (no program to show a box), and whether it runs as an unprivileged user.
FAILURES = [
    # Without a home a launcher that goes on anyway makes /Plexaro: as an unprivileged user it cannot.
    ("HOME unset", {"HOME": None}, home_in_place, NO_HOME, "box", True),
    ("HOME empty", {"HOME": ""}, home_in_place, NO_HOME, "box", True),
    ("HOME below a regular file", {"HOME": "{root}/file/home"}, home_below_a_file,
     NOT_CREATED.replace("{reason}", "Not a directory"), "box", False),
    ("HOME below a regular file, on a terminal", {"HOME": "{root}/file/home"}, home_below_a_file,
     NOT_CREATED.replace("{reason}", "Not a directory"), "terminal", False),
    ("HOME below a regular file, no display", {"HOME": "{root}/file/home", "DISPLAY": None}, home_below_a_file,
     NOT_CREATED.replace("{reason}", "Not a directory"), "stderr", False),
    ("PLEXARO_HOME below a regular file", {"PLEXARO_HOME": "{root}/file/home/Plexaro"}, home_below_a_file,
     NOT_CREATED.replace("{reason}", "Not a directory"), "box", False),
    ("Plexaro a regular file", {"HOME": "{root}/home"}, plexaro_a_file,
     NOT_CREATED.replace("{reason}", "File exists"), "box", False),
    # The folder names are told without the slashes that ended them: HOME=/ is "/Plexaro". (Not run
    # with HOME=/ itself: a test never points the launcher at a system folder.)
    ("HOME ending in slashes", {"HOME": "{root}/file/home//"}, home_below_a_file,
     NOT_CREATED.replace("{reason}", "Not a directory"), "box", False),
    ("PLEXARO_HOME that cannot be entered", {"PLEXARO_HOME": "{root}/home/Plexaro"}, closed_folder,
     NOT_ENTERED.replace("{reason}", "Permission denied"), "box", True),
    ("PLEXARO_HOME ending in a slash, cannot be entered", {"PLEXARO_HOME": "{root}/home/Plexaro/"}, closed_folder,
     NOT_ENTERED.replace("{reason}", "Permission denied"), "box", True),
    ("read-only folder without the picture", {"HOME": "{root}/home"}, read_only_folder,
     NOT_COPIED.replace("{reason}", "Permission denied"), "box", True),
    ("dangling picture link", {"HOME": "{root}/home"}, dangling_link, DANGLING, "box", False),
    ("dangling picture link, on a terminal", {"HOME": "{root}/home"}, dangling_link, DANGLING, "terminal", False),
    ("installed picture missing", {"HOME": "{root}/home"}, shared_picture_missing,
     NOT_COPIED.replace("{reason}", "No such file or directory"), "box", False),
    ("program missing", {"HOME": "{root}/home"}, program_missing, NO_PROGRAM, "stderr only", False),
]

# name, environment, prepare, the working folder's picture afterwards ("shared" or "own").
STARTS = [
    ("first start", {"HOME": "{root}/home"}, home_in_place, "shared"),
    ("the user's own picture kept", {"HOME": "{root}/home"}, own_picture, "own"),
    ("PLEXARO_HOME -x", {"HOME": "{root}/file", "PLEXARO_HOME": "-x"}, lambda s: s.path("start", "-x"), "shared"),
    ("PLEXARO_HOME --help", {"HOME": "{root}/file", "PLEXARO_HOME": "--help"},
     lambda s: s.path("start", "--help"), "shared"),
    ("HOME -h", {"HOME": "-h"}, lambda s: s.path("start", "-h", "Plexaro"), "shared"),
]


def environment_of(scratch, changes):
    environment = base_environment(scratch)
    for name, value in changes.items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value.format(root=scratch.root)
    return environment


def failure_case(launcher, name, changes, prepare, message, seen, unprivileged):
    scratch = Scratch(launcher, None)
    try:
        work = prepare(scratch)
        text = message.format(work=work, shared=scratch.shared, root=scratch.root, prefix=scratch.prefix)
        command = [scratch.launcher, "Graph.txt"]
        if unprivileged and os.geteuid() == 0:
            command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"] + command
        status, stderr = run(command, environment_of(scratch, changes), scratch.path("start"),
                             terminal=(seen == "terminal"))
        check(status == 1, "%s: exit status 1, not %d" % (name, status))
        check(stderr == "plexaro-launch: %s\n" % text, "%s: the message on standard error: %r" % (name, stderr))
        calls = scratch.calls_made()
        expected = [(scratch.path("start"), ["--show-error", text])] if seen == "box" else []
        check(calls == expected, "%s: plexaro started as %r, not %r" % (name, calls, expected))
        check(not os.path.exists(os.path.join(work, PICTURE)) or os.path.islink(os.path.join(work, PICTURE)),
              "%s: no picture put in %s" % (name, work))
    finally:
        scratch.remove()


def start_case(launcher, name, changes, prepare, picture):
    scratch = Scratch(launcher, None)
    try:
        work = prepare(scratch)
        status, stderr = run([scratch.launcher, "Graph.txt", "-x"], environment_of(scratch, changes),
                             scratch.path("start"))
        check(status == 7, "%s: the editor's own exit status, 7, not %d" % (name, status))
        check(stderr == "", "%s: nothing on standard error: %r" % (name, stderr))
        calls = scratch.calls_made()
        check(calls == [(work, ["Graph.txt", "-x"])], "%s: the editor started in %s: %r" % (name, work, calls))
        path = os.path.join(work, PICTURE)
        want = read(scratch.shared) if picture == "shared" else b"the user's own"
        check(os.path.isfile(path) and read(path) == want, "%s: the %s picture in %s" % (name, picture, work))
    finally:
        scratch.remove()


def real_box(launcher, plexaro):
    """The real program's box, with the platform chosen as on a desktop (the X server that answers)."""
    scratch = Scratch(launcher, plexaro)
    process = None
    try:
        text = NOT_CREATED.format(work=home_below_a_file(scratch), reason="Not a directory")
        environment = {name: os.environ[name] for name in ("PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS")
                       if name in os.environ}
        # A desktop session's runtime folder, or Qt says it has none.
        runtime = scratch.path("runtime")
        os.mkdir(runtime, 0o700)
        environment.update(LANG="C.UTF-8", HOME=scratch.path("file", "home"), XDG_RUNTIME_DIR=runtime,
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        reader.accessibility_bus_address()
        process = subprocess.Popen([scratch.launcher], env=environment, cwd=scratch.path("start"),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def with_box():
            for app in reader.children(reader.Atspi.get_desktop(0)):
                if reader.find(app, "alert"):
                    return app
            if process.poll() is not None:
                raise reader.Failed("the launcher ended with code %d and no box" % process.returncode)
            return None
        app = reader.wait_for(with_box, "the launcher's error box")
        # The stop icon: a message box without one shows no picture at all.
        check(reader.find(reader.find(app, "alert"), "image") is not None, "the box shows its stop icon")
        shown = reader.alert_text(app, "the launcher's error")
        check(shown == text, "the box says %r, not %r" % (shown, text))
        _, stderr = process.communicate(timeout=HANG)
        check(process.returncode == 1, "after the box the launcher ends with 1, not %d" % process.returncode)
        check(stderr.decode() == "plexaro-launch: %s\n" % text, "and the message on standard error: %r" % stderr)
        check(not os.path.exists(scratch.path("home", "Plexaro")), "no working folder made elsewhere")
    finally:
        if process and process.poll() is None:
            process.kill()
            process.wait(HANG)
        scratch.remove()


def real_no_display(plexaro):
    """Without a display the program gives the text to standard error, not to an abort in Qt."""
    folder = tempfile.mkdtemp(prefix="plexaro-launch-")
    try:
        base = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "HOME": folder}
        rows = [
            ("no display", {}, ["--show-error", "Нет папки"], 1, "Нет папки.\n"),
            ("a Wayland socket that is not there", {"WAYLAND_DISPLAY": "wayland-9", "XDG_RUNTIME_DIR": folder},
             ["--show-error", "Нет папки."], 1, "Нет папки.\n"),
            ("no text", {}, ["--show-error"], 2, "plexaro: после --show-error нужен один аргумент: текст сообщения.\n"),
            ("two texts", {}, ["--show-error", "a", "b"], 2,
             "plexaro: после --show-error нужен один аргумент: текст сообщения.\n"),
        ]
        for name, changes, arguments, want_status, want_stderr in rows:
            status, stderr = run([os.path.abspath(plexaro)] + arguments, dict(base, **changes), folder)
            check((status, stderr) == (want_status, want_stderr),
                  "plexaro --show-error, %s: %d %r, not %d %r" % (name, status, stderr, want_status, want_stderr))
    finally:
        shutil.rmtree(folder)


def main():
    global ASSETS
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1])
        return 2
    launcher, plexaro, ASSETS = sys.argv[1:]
    for case in FAILURES:
        reader.attempt(lambda: failure_case(launcher, *case), case[0])
    for case in STARTS:
        reader.attempt(lambda: start_case(launcher, *case), case[0])
    reader.attempt(lambda: real_no_display(plexaro), "plexaro --show-error without a display")
    reader.attempt(lambda: real_box(launcher, plexaro), "the real box")
    return reader.summary()


if __name__ == "__main__":
    sys.exit(main())
