#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The real program on a Wayland desktop: weston's headless compositor, started here with a runtime
folder of its own, beside the X display that xvfb-run gives (standing in for XWayland).

1. Which platform the program takes: X where an X server answers and the user chose none; the
   user's choice where there is one; Wayland where no X server answers, whatever the session says.
   An X server that takes the connection and never answers (a socket that is listened on and never
   accepted, one that accepts and never replies, a stopped Xvfb): the window shows on Wayland, or,
   with no compositor answering, the program ends with its message; either within a bound.
2. Pure Wayland (no DISPLAY): through the accessibility bus vertices are created, the settings and
   the weight table opened and the graph saved. What the compositor is told is read from the
   Wayland protocol trace that libwayland writes on request (WAYLAND_DEBUG): every dialog's window
   names the main window's as its parent, and no warning is printed.
3. The window test on the wayland platform under the same compositor (maximize and full screen,
   transient parents, the owners of message boxes).

Run under an X display and a D-Bus session of its own (xvfb-run, dbus-run-session). Anything
missing fails, weston included: nothing is skipped.

Usage: test_Wayland.py PLEXARO_BINARY ASSETS_FOLDER WINDOW_TEST_BINARY
"""
import os
import re
import resource
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import atspi as reader
from atspi import Failed, check, find, press, wait_for

from gi.repository import Atspi  # noqa: E402

SOCKET = "plexaro-wayland"
# A start that takes longer than this has hung: the program stops waiting on a silent X server
# after about a second.
HANG = 10.0


class Weston:
    """A headless weston for this test alone: its runtime folder is made here, mode 0700 as
    libwayland demands, and removed with it."""

    def __init__(self, scratch):
        self.runtime = self.folder = os.path.join(scratch, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.log = open(os.path.join(scratch, "weston.log"), "w")
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        for name in ("WAYLAND_DISPLAY", "WAYLAND_DEBUG", "DISPLAY"):
            environment.pop(name, None)
        # Root needs no flag with the headless backend; --idle-time=0 keeps the output from blanking.
        self.process = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=" + SOCKET,
                                         "--idle-time=0"], env=environment, stdout=self.log,
                                        stderr=subprocess.STDOUT)

        def up():
            if self.process.poll() is not None:
                raise Failed("weston ended with code %d" % self.process.returncode)
            return os.path.exists(os.path.join(self.runtime, SOCKET))
        wait_for(up, "weston's socket")

    def close(self):
        # Ends the process and removes its folder, here the runtime folder, as the program's are.
        reader.Program.close(self)
        self.log.close()


class Program:
    """plexaro in a folder of its own, with the environment of one case; its stderr, the Wayland
    trace included, goes to a file."""

    def __init__(self, binary, assets, scratch, name, environment, preexec_fn=None):
        self.folder = os.path.join(scratch, name)
        os.mkdir(self.folder)
        shutil.copy(os.path.join(assets, "Вершина.bmp"), self.folder)
        self.errors_path = os.path.join(scratch, name + ".stderr")
        self.errors = open(self.errors_path, "w")
        self.process = subprocess.Popen([os.path.abspath(binary)], cwd=self.folder, env=environment,
                                        stderr=self.errors, preexec_fn=preexec_fn)

    def application(self):
        return reader.Program.application(self)

    def stderr(self):
        self.errors.flush()
        with open(self.errors_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        reader.Program.close(self)
        self.errors.close()


def base_environment(weston):
    environment = dict(os.environ, XDG_RUNTIME_DIR=weston.runtime, WAYLAND_DISPLAY=SOCKET,
                       XDG_SESSION_TYPE="wayland", WAYLAND_DEBUG="client", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    environment.pop("QT_QPA_PLATFORM", None)
    return environment


def x_windows(name="^Plexaro$"):
    found = subprocess.run(["xdotool", "search", "--name", name], capture_output=True, text=True, timeout=15)
    return found.stdout.split()


def on_wayland(program):
    return 'set_title("Plexaro")' in program.stderr()


def free_x_display():
    """A display number no X server serves here, to name in DISPLAY."""
    for number in range(200, 300):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return ":%d" % number
    raise Failed("no free X display number")


def platform_choice(binary, assets, scratch, weston):
    x_display = os.environ.get("DISPLAY")
    if not x_display:
        raise Failed("no X display: run under xvfb-run")
    cases = [
        # name, changes to the Wayland session's environment, whether the window is on X
        ("xwayland-preferred", {"DISPLAY": x_display}, True),
        ("user-chose-wayland", {"DISPLAY": x_display, "QT_QPA_PLATFORM": "wayland"}, False),
        ("user-chose-xcb", {"DISPLAY": x_display, "QT_QPA_PLATFORM": "xcb"}, True),
        ("no-x-server-answers", {"DISPLAY": free_x_display()}, False),
        ("wayland-without-session-type", {"DISPLAY": None, "XDG_SESSION_TYPE": None}, False),
    ]
    for name, changes, expect_x in cases:
        environment = base_environment(weston)
        for key, value in changes.items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = value
        program = Program(binary, assets, scratch, name, environment)
        try:
            program.application()
            if expect_x:
                check(bool(wait_for(lambda: x_windows(), "the window on the X display")) and not on_wayland(program),
                      "%s: the main window is on the X display, and nothing on Wayland" % name)
            else:
                wait_for(lambda: on_wayland(program), "the window on Wayland")
                check(not x_windows(), "%s: the main window is on Wayland, not on the X display" % name)
        except Failed as failure:
            # The program's own words (a sanitizer's report, Qt's last warning) say why.
            check(False, "%s: %s; its stderr ends: %r" % (name, failure, program.stderr()[-3000:]))
        finally:
            program.close()
        wait_for(lambda: not x_windows(), "the X display to be empty again")


def x_socket_name(display):
    """The abstract socket that libxcb tries first for a local display."""
    return "\0/tmp/.X11-unix/X" + display.lstrip(":")


def x_answers(display):
    """Whether the X server of display replies to a connection setup request within half a second.
    Raises Failed where nothing listens at all."""
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    probe.settimeout(0.5)
    try:
        probe.connect(x_socket_name(display))
        # Byte order, protocol 11.0, no authorisation: any X server answers it, if only to refuse.
        probe.sendall(b"l\0" + struct.pack("<HHHH", 11, 0, 0, 0) + b"\0\0")
        return len(probe.recv(8)) > 0
    except (BlockingIOError, TimeoutError):
        # A full backlog refuses a connection that does not wait for room.
        return False
    except OSError as error:
        raise Failed("nothing listens for %s: %s" % (display, error))
    finally:
        probe.close()


class SilentXSocket:
    """A display number no X server serves here, its socket bound by this test in the abstract
    namespace: nothing on disk, and gone with the test's process whatever happens."""

    def __init__(self):
        self.listener = None
        for number in range(200, 300):
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
                continue
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                listener.bind(x_socket_name(":%d" % number))
            except OSError:
                listener.close()
                continue
            self.listener, self.display = listener, ":%d" % number
            return
        raise Failed("no free X display number")

    def close(self):
        self.listener.close()


class ListensNeverAccepts(SilentXSocket):
    """Its backlog filled by connections of the test's own, so that a connect() waits for room."""

    def __init__(self):
        super().__init__()
        self.listener.listen(0)
        self.fillers = []
        while len(self.fillers) < 64:
            filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            filler.setblocking(False)
            try:
                filler.connect(x_socket_name(self.display))
            except BlockingIOError:
                filler.close()
                return
            self.fillers.append(filler)
        raise Failed("the backlog of %s never filled" % self.display)

    def close(self):
        for filler in self.fillers:
            filler.close()
        super().close()


class AcceptsNeverReplies(SilentXSocket):
    def __init__(self):
        super().__init__()
        self.listener.listen(16)
        self.listener.settimeout(0.1)
        self.accepted = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        while not self.stop.is_set():
            try:
                self.accepted.append(self.listener.accept()[0])
            except TimeoutError:
                pass

    def close(self):
        self.stop.set()
        self.thread.join()
        for connection in self.accepted:
            connection.close()
        super().close()


class StoppedXvfb:
    """An Xvfb of the test's own on a display number it chooses, seen to answer and then stopped
    with SIGSTOP; resumed and ended with the case."""

    def __init__(self, scratch):
        self.log = open(os.path.join(scratch, "xvfb-stopped.log"), "w")
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-noreset",
                                         "-screen", "0", "640x480x24"], pass_fds=(write,), stdout=self.log,
                                        stderr=subprocess.STDOUT)
        os.close(write)
        number = b""
        deadline = time.monotonic() + HANG
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read], [], [], left)[0]:
                break
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip().isdigit():
            self.close()
            raise Failed("Xvfb gave no display number: %r" % number)
        self.display = ":" + number.strip().decode()
        if not x_answers(self.display):
            self.close()
            raise Failed("the test's Xvfb on %s does not answer before it is stopped" % self.display)
        os.kill(self.process.pid, signal.SIGSTOP)

    def close(self):
        # Resumed first: a stopped process takes SIGTERM only when it runs, and Xvfb removes its
        # socket and lock file on the way out.
        os.kill(self.process.pid, signal.SIGCONT)
        reader.stop(self.process)
        self.log.close()


class WaylandName:
    """What WAYLAND_DISPLAY names in a case; None leaves it unset."""

    def __init__(self, name):
        self.name = name

    def close(self):
        pass


class SilentWayland(WaylandName):
    """A socket in the compositor's runtime folder that is listened on with no compositor behind it:
    the connection is taken, and nothing ever answers on it."""

    def __init__(self, weston):
        super().__init__("plexaro-silent-wayland")
        self.path = os.path.join(weston.runtime, self.name)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(16)

    def close(self):
        self.listener.close()
        os.unlink(self.path)


class DefaultWaylandName(WaylandName):
    """WAYLAND_DISPLAY unset, the test's compositor reached under the name libwayland takes then."""

    def __init__(self, weston):
        super().__init__(None)
        self.path = os.path.join(weston.runtime, "wayland-0")
        os.symlink(SOCKET, self.path)

    def close(self):
        os.unlink(self.path)


def ends_with_message(name, program, started, display, words):
    """The program ends within the bound with status 1 and its message, which names the X display
    (what it did, in `words`) and the missing compositor; with no display, the message is `words`."""
    try:
        code = program.process.wait(HANG)
    except subprocess.TimeoutExpired:
        raise Failed("still running %g s after the start" % HANG)
    print("%s: the program ended %.2f s after the start" % (name, time.monotonic() - started))
    errors = program.stderr()
    check(code == 1, "%s: the program ends with its failure status 1, not %d" % (name, code))
    if display is None:
        check(words in errors, "%s: the message says %r: %r" % (name, words, errors))
        return
    check('X-сервер дисплея "%s" %s' % (display, words) in errors and "Wayland-композитор не найден" in errors,
          "%s: the message names the X display and the missing compositor: %r" % (name, errors))


def silent_x(binary, assets, scratch, weston):
    cases = [
        # name, the X server named in DISPLAY, the Wayland socket named, whether the window shows
        # there (or else the program ends)
        ("x-listens-never-accepts", ListensNeverAccepts, lambda: WaylandName(SOCKET), True),
        ("x-accepts-never-replies", AcceptsNeverReplies, lambda: WaylandName(SOCKET), True),
        ("x-stopped", lambda: StoppedXvfb(scratch), lambda: WaylandName(SOCKET), True),
        # Nothing then tells Qt of the session: left to choose, it would take xcb.
        ("x-silent-wayland-by-default-name", AcceptsNeverReplies, lambda: DefaultWaylandName(weston), True),
        ("x-silent-no-compositor", AcceptsNeverReplies, lambda: WaylandName("plexaro-no-compositor"), False),
        ("x-silent-compositor-silent", ListensNeverAccepts, lambda: SilentWayland(weston), False),
    ]
    for name, make_x, make_wayland, shows in cases:
        made = []
        program = None
        try:
            x_server = make_x()
            made.append(x_server)
            wayland = make_wayland()
            made.append(wayland)
            check(not x_answers(x_server.display),
                  "%s: %s takes connections and never answers" % (name, x_server.display))
            environment = base_environment(weston)
            environment["DISPLAY"] = x_server.display
            if wayland.name:
                environment["WAYLAND_DISPLAY"] = wayland.name
            else:
                environment.pop("WAYLAND_DISPLAY")
                environment.pop("XDG_SESSION_TYPE")
            started = time.monotonic()
            program = Program(binary, assets, scratch, name, environment)
            if shows:
                wait_for(lambda: on_wayland(program), "the window on Wayland", HANG)
                print("%s: the window showed on Wayland %.2f s after the start" % (name, time.monotonic() - started))
                check(program.process.poll() is None, "%s: the program runs on" % name)
            else:
                ends_with_message(name, program, started, x_server.display, "не ответил")
        except Failed as failure:
            errors = program.stderr()[-3000:] if program else ""
            check(False, "%s: %s; its stderr ends: %r" % (name, failure, errors))
        finally:
            if program:
                program.close()
            for thing in reversed(made):
                thing.close()


class RefusingXSocket(SilentXSocket):
    """Bound and never listened on: a connection is refused at once."""


class TheTestsX:
    """The X server of the test (xvfb-run's), its key copied for another user into `folder`."""

    def __init__(self, folder, user):
        self.display = os.environ["DISPLAY"]
        self.key = None
        if os.environ.get("XAUTHORITY"):
            self.key = os.path.join(folder, "Xauthority")
            shutil.copy(os.environ["XAUTHORITY"], self.key)
            os.chown(self.key, user, user)

    def close(self):
        pass


def idle_user():
    """A user that owns no process here: a limit on processes counts every thread of the user."""
    owners = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                owners.add(os.stat("/proc/" + entry).st_uid)
            except OSError:
                pass
    user = 1987654321
    while user in owners:
        user += 1
    return user


def held_to(user, threads):
    """Runs the child as `user` with room for that many threads (prlimit --nproc), a limit that
    root is not held to."""
    def drop():
        os.setgroups([])
        os.setgid(user)
        os.setuid(user)
        resource.setrlimit(resource.RLIMIT_NPROC, (threads, threads))
    return drop


def refused_or_threadless_x(binary, assets, scratch, weston):
    """With no compositor: an X server that refuses the connection ends the program with its own
    message and status 1, not Qt's abort; one that takes it and never answers does so within the
    bound even when no thread can be made to wait on it; and where Qt's own threads cannot be made,
    the program says so instead of showing no window for good."""
    if os.geteuid() != 0:
        print("refused_or_threadless_x: the threadless case runs the program as another user, which "
              "only root can: it runs the refused case alone")
    # A folder the other user may enter, with a copy of the program (the build folder may be closed).
    folder = tempfile.mkdtemp(prefix="threadless-", dir=scratch)
    os.chmod(scratch, 0o755)
    os.chmod(folder, 0o755)
    program_copy = os.path.join(folder, "plexaro")
    shutil.copy(binary, program_copy)
    os.chmod(program_copy, 0o755)
    user = idle_user()
    cases = [
        # name, the X server named in DISPLAY, the threads the user may have (0: no limit), the
        # message's words and whether they follow the display's name
        ("x-refuses-no-compositor", RefusingXSocket, 0, "не принял соединение", True),
    ]
    if os.geteuid() == 0:
        cases.append(("x-silent-no-thread", AcceptsNeverReplies, 1, "не ответил", True))
        # Qt would wait for good for the threads of its event queue and of D-Bus.
        cases.append(("x-answers-threads-for-qt-spent", lambda: TheTestsX(folder, user), 2,
                      "Qt не может создать нужные ему потоки", False))
    for name, make_x, threads, words, of_display in cases:
        x_server = None
        program = None
        try:
            x_server = make_x()
            environment = base_environment(weston)
            environment["DISPLAY"] = x_server.display
            environment["WAYLAND_DISPLAY"] = "plexaro-no-compositor"
            if getattr(x_server, "key", None):
                environment["XAUTHORITY"] = x_server.key
            if threads and "ASAN_OPTIONS" in environment:
                # LeakSanitizer's check at the exit stops the process from a thread of its own, which
                # the limit does not leave it.
                environment["ASAN_OPTIONS"] += ":detect_leaks=0"
            started = time.monotonic()
            program = Program(program_copy, assets, folder, name, environment,
                              held_to(user, threads) if threads else None)
            ends_with_message(name, program, started, x_server.display if of_display else None, words)
        except Failed as failure:
            errors = program.stderr()[-3000:] if program else ""
            check(False, "%s: %s; its stderr ends: %r" % (name, failure, errors))
        finally:
            if program:
                program.close()
            if x_server:
                x_server.close()
    os.chmod(scratch, 0o700)


def toplevel_parents(trace):
    """(title, parent's title or None) for each window the program gave the compositor, in order,
    from the client side of the protocol trace. Object ids are reused, so titles are followed as
    the trace goes. An object reads as xdg_toplevel@17 in libwayland 1.21's trace, xdg_toplevel#17
    in 1.23's."""
    titles = {}
    parents = {}
    shown = []
    for line in trace.splitlines():
        made = re.search(r"-> xdg_surface[@#]\d+\.get_toplevel\(new id xdg_toplevel[@#](\d+)\)", line)
        if made:
            titles.pop(made.group(1), None)
            parents[made.group(1)] = None
            continue
        parent = re.search(r"-> xdg_toplevel[@#](\d+)\.set_parent\((?:xdg_toplevel[@#](\d+)|nil)\)", line)
        if parent:
            parents[parent.group(1)] = titles.get(parent.group(2)) if parent.group(2) else None
            continue
        title = re.search(r'-> xdg_toplevel[@#](\d+)\.set_title\("(.*)"\)', line)
        if title:
            titles[title.group(1)] = title.group(2)
            shown.append((title.group(2), title.group(1)))
    # The parent a window had when the trace ends, or when its id went to another window.
    return [(name, parents.get(ident)) for name, ident in shown]


def pure_wayland(binary, assets, scratch, weston):
    environment = base_environment(weston)
    environment.pop("DISPLAY", None)
    program = Program(binary, assets, scratch, "pure-wayland", environment)
    try:
        app = program.application()
        check(on_wayland(program), "the program runs on Wayland")
        frame = find(app, "frame", "Plexaro")
        create = find(frame, "push button", "Создать вершину")
        for _ in range(3):
            press(create)
        reader.expect(lambda: reader.count_label(frame).get_name() == "3", "three vertices made through the bus")

        # The menu items are triggered through the bus: a popup menu needs a pointer grab.
        press(find(frame, "menu item", "Настройки...         F4", shown=False))
        dialog = wait_for(lambda: find(app, "dialog", "Создать..."), "the settings dialog")
        press(find(dialog, "push button", "Настроить веса"))
        window = wait_for(lambda: find(app, "frame", "Таблица весов"), "the weight table")
        table = wait_for(lambda: find(window, "table"), "the table in it")
        # A cell's name begins with its text; what follows places it for the listener.
        cells = [Atspi.Table.get_accessible_at(table, r, c).get_name().split(",")[0] for r in range(3) for c in range(3)]
        check((Atspi.Table.get_n_rows(table), Atspi.Table.get_n_columns(table)) == (3, 3) and cells == ["0"] * 9,
              "the table holds the three vertices' weights: %r" % cells)
        press(find(window, "push button", "OK"))
        wait_for(lambda: not find(app, "frame", "Таблица весов"), "the weight table to close")
        press(find(dialog, "push button", "OK"))
        wait_for(lambda: not find(app, "dialog", "Создать..."), "the settings dialog to close")

        press(find(frame, "menu item", "Сохранить граф    F2", shown=False))
        graph = os.path.join(program.folder, "Graph.txt")
        reader.expect(lambda: os.path.exists(graph) and os.path.exists(os.path.join(program.folder, "Graph.bmp")),
                      "Graph.txt and Graph.bmp saved")
        with open(graph, "rb") as f:
            saved = f.read()
        check(saved == b"3\r\n0 0 0 \r\n0 0 0 \r\n0 0 0 \r\n", "Graph.txt holds the graph: %r" % saved)

        windows = toplevel_parents(program.stderr())
        dialogs = [(name, parent) for name, parent in windows if name in ("Создать...", "Таблица весов")]
        check([name for name, _ in dialogs] == ["Создать...", "Таблица весов"],
              "the compositor was given the two dialogs: %r" % windows)
        check(all(parent == "Plexaro" for _, parent in dialogs),
              "each dialog names the main window as its parent: %r" % dialogs)
        warnings = [line for line in program.stderr().splitlines()
                    if not line.startswith("[") and "wl_" not in line and "xdg_" not in line]
        check(not warnings, "nothing but the protocol trace on stderr: %r" % warnings[:5])
        check(program.process.poll() is None, "the program still runs")
    finally:
        program.close()


def window_test(binary, scratch, weston):
    environment = dict(os.environ, XDG_RUNTIME_DIR=weston.runtime, WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland")
    environment.pop("DISPLAY", None)
    # In the sanitizer build: Mesa's EGL set-up, which Qt's wayland platform leaves to the end of the
    # process, is made by a driver unloaded before the leak check; only a full walk of the allocation's
    # stack reaches the library that the suppressions name.
    if environment.get("ASAN_OPTIONS"):
        environment["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
    folder = os.path.join(scratch, "window-test")
    os.mkdir(folder)
    result = subprocess.run([os.path.abspath(binary)], cwd=folder, env=environment, capture_output=True, text=True,
                            timeout=120)
    sys.stdout.write(result.stdout)
    sys.stdout.write(result.stderr)
    check(result.returncode == 0, "the window test on the wayland platform passes (code %d)" % result.returncode)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    binary, assets, windows = sys.argv[1:]
    scratch = tempfile.mkdtemp(prefix="plexaro-wayland-")
    weston = None
    try:
        reader.accessibility_bus_address()
        weston = Weston(scratch)
        for part in (lambda: platform_choice(binary, assets, scratch, weston),
                     lambda: silent_x(binary, assets, scratch, weston),
                     lambda: refused_or_threadless_x(binary, assets, scratch, weston),
                     lambda: pure_wayland(binary, assets, scratch, weston),
                     lambda: window_test(windows, scratch, weston)):
            reader.attempt(part, "a part")
    except Failed as failure:
        check(False, str(failure))
    finally:
        if weston:
            weston.close()
        shutil.rmtree(scratch, ignore_errors=True)
    return reader.summary()


if __name__ == "__main__":
    sys.exit(main())
