"""What every end-to-end test of Brimfall shares: the user's scenario, reading the screen,
waiting, starting and stopping processes, and the X11 desktops. An environment (e2e_test.py)
adds only how its display starts, how keys reach the program, how a picture of the screen is
taken and how its window manager tells which window is where.

Every wait is a bounded poll for a condition, so a slow machine only makes a test slower."""

import ctypes
import math
import ctypes.util
import glob
import json
import os
import re
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
CORE_RADIUS = 32  # the ring of kinds 4 and 5
DISC_RADIUS = 4  # the dialog's default radius
COLD_START = 30.0  # the first wait for the dialog: a fresh machine loads everything from disk
WAIT = 10.0  # every later wait
KEY_GRACE = 3.0  # where a key can be lost, how long a key may take to show its effect
KEY_TRIES = 3


class Failure(Exception):
    pass


class Unavailable(Exception):
    """This machine cannot give the desktop what its checks need (say, a compositor that can
    take no pictures of its screen here): the test is reported skipped, with the evidence,
    rather than passed."""


# The exit status ctest takes for a skipped test (SKIP_RETURN_CODE).
SKIPPED = 77


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=WAIT, interval=0.05, explain=None):
    """Polls probe() until it returns something truthy; fails after timeout seconds, saying
    what explain() says about the last state when given."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            detail = f": {explain()}" if explain else ""
            raise Failure(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(interval)


# ---- Pictures of the screen ----------------------------------------------------------------


class Screen:
    """Raw RGB pixels of the whole screen, in device pixels, and where the picture carries
    them (a Wayland compositor's own pictures) their alpha, one byte a pixel."""

    def __init__(self, data, width, height, alpha=None):
        check(len(data) == width * height * 3,
              f"a picture of {len(data)} bytes for a {width}x{height} screen")
        self.data = data
        self.width = width
        self.height = height
        self.alpha = alpha

    @staticmethod
    def from_32bit(data, width, height, stride, order):
        """Reads 4-byte pixels whose bytes come in order, such as "BGRA" (QImage's ARGB32 on
        a little-endian machine) or "RGBX"; rows stride bytes apart."""
        if stride != width * 4:
            data = b"".join(data[row * stride:row * stride + width * 4] for row in range(height))
        check(len(data) == width * height * 4,
              f"a picture of {len(data)} bytes for {width}x{height} pixels of 4 bytes")
        rgb = bytearray(width * height * 3)
        for i, channel in enumerate("RGB"):
            rgb[i::3] = data[order.index(channel)::4]
        alpha = data[order.index("A")::4] if "A" in order else None
        return Screen(bytes(rgb), width, height, alpha)

    def save_ppm(self, path):
        """Keeps the picture as a binary PPM file (RGB, alpha left out)."""
        with open(path, "wb") as out:
            out.write(f"P6\n{self.width} {self.height}\n255\n".encode() + self.data)

    @staticmethod
    def from_rgba(data, width, height):
        return Screen.from_32bit(data, width, height, width * 4, "RGBA")

    def transparent(self):
        """(x, y) of a few pixels that are not fully opaque, and how many there are."""
        if self.alpha is None:
            return [], 0
        count = len(self.alpha) - self.alpha.count(255)
        if not count:
            return [], 0
        found = []
        for i, a in enumerate(self.alpha):
            if a != 255:
                found.append((i % self.width, i // self.width))
                if len(found) == 5:
                    break
        return found, count

    @staticmethod
    def from_ppm(data):
        """Reads a binary PPM (P6, 8 bits), as grim writes it."""
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        check(match, "the picture is no binary PPM")
        width, height = int(match.group(1)), int(match.group(2))
        return Screen(data[match.end():], width, height)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def lit(self, x, y):
        return self.pixel(x, y) != BLACK

    def lit_pixels(self):
        """(x, y) of every pixel that is not black; the screen is mostly black during a run."""
        found = []
        row_bytes = self.width * 3
        zero_row = bytes(row_bytes)
        for y in range(self.height):
            row = self.data[y * row_bytes:(y + 1) * row_bytes]
            if row == zero_row:
                continue
            for x in range(self.width):
                if row[x * 3] or row[x * 3 + 1] or row[x * 3 + 2]:
                    found.append((x, y))
        return found

    def black_fraction(self):
        return self.data.count(0) / len(self.data)

    def crop(self, rect):
        x, y, w, h = rect
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        return b"".join(self.data[(row * self.width + x0) * 3:(row * self.width + x1) * 3]
                        for row in range(y0, y1))


def bbox(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def centre(points):
    x0, y0, x1, y1 = bbox(points)
    return (x0 + x1) / 2, (y0 + y1) / 2


def run_colour(colour):
    """A run paints white, black, or the colours of the hue cycle, none brighter than 128."""
    return colour == WHITE or max(colour) <= 128


# ---- Processes -----------------------------------------------------------------------------

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Whatever ends this test, even a SIGKILL, also ends what it started.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class Processes:
    """Everything a test starts, each in a process group of its own, ended in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, argv, user=None, **kwargs):
        if user is not None:
            kwargs.update(user=user, group=user, extra_groups=[])
        proc = subprocess.Popen(argv, start_new_session=True, preexec_fn=_die_with_parent,
                                **kwargs)
        self.started.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self.started):
            # Only a process not yet reaped has a group id that no other process can have taken.
            if proc.returncode is not None:
                continue
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + 3
            while not _exited(proc.pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            try:
                # What is left of the group, a window manager's helpers among them.
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
        self.started = []


def _exited(pid):
    """The process has ended; it is left for its Popen to reap."""
    return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


def reachable_tempdir(prefix):
    """A new temporary folder that another user can enter (sway's user, when run as root)."""
    base = os.path.abspath(tempfile.gettempdir())
    parts = [base]
    while parts[-1] != os.path.dirname(parts[-1]):
        parts.append(os.path.dirname(parts[-1]))
    check(all(os.stat(p).st_mode & stat.S_IXOTH for p in parts),
          f"other users cannot enter the temporary folder {base}: set TMPDIR to one they can")
    folder = tempfile.mkdtemp(prefix=prefix)
    os.chmod(folder, 0o755)
    return folder


# ---- The desktop an environment provides ---------------------------------------------------


class Desktop:
    """A display with the program on it. An environment fills in the methods that raise."""

    name = "desktop"
    width, height = 1280, 720  # the screen, in the program's (logical) pixels
    scale = 1  # device pixels to a logical pixel: 1, 2, or fractional (1.5)
    # Lines the program may write to standard error in this environment.
    allowed_stderr = ()
    # What the desktop's session gives every program it starts, the program and the window
    # manager included; these choose, among others, the platform theme Qt loads.
    session = {}
    # Whether another user runs programs from the test's folder.
    other_user = False
    def __init__(self, program, workdir):
        self.program = program
        self.workdir = workdir
        self.procs = Processes()
        self.app = None
        self.stderr_path = os.path.join(workdir, "brimfall-stderr.txt")

    # What an environment provides.
    def start_display(self):
        raise NotImplementedError

    def start_program(self, *args):
        """Starts the program with args, its standard error going to self.stderr."""
        raise NotImplementedError

    def key(self, *keys):
        """Presses and releases each key in turn: "Return", "alt+t"."""
        raise NotImplementedError

    def hold(self, keys, seconds):
        """Holds the keys down together for about seconds."""
        raise NotImplementedError

    def shot(self):
        raise NotImplementedError

    def window(self, title):
        """The shown window of that title, or None."""
        raise NotImplementedError

    def window_rect(self, window):
        """(x, y, width, height) of the window's contents, in device pixels."""
        raise NotImplementedError

    def focused(self):
        """The window that has the keyboard, or None."""
        raise NotImplementedError

    def describe_window(self, window):
        return str(window)

    def on_top(self, run, dialog):
        """None when the window manager stacks the run above the dialog, else why not."""
        raise NotImplementedError

    def wm_close(self, window):
        """Closes the window as the window manager's close does."""
        raise NotImplementedError

    # None when windows cannot be destroyed from outside here.
    destroy = None

    # Whether a key sent here can be lost on its way to the program (see the environment).
    keys_may_be_lost = False

    def window_list(self):
        raise NotImplementedError

    def window_picture(self, window):
        """A picture of the window as the compositor holds it, alpha included where it keeps
        alpha; the screen's by default."""
        return self.shot()

    def save_shot(self, path):
        raise NotImplementedError

    # Shared.
    def note(self, what):
        """Logs a step passed, with the time since the start; with BRIMFALL_E2E_PICTURES set to
        a folder, also keeps a picture of the screen there."""
        elapsed = time.monotonic() - self.started
        print(f"{elapsed:6.1f} s  {what}", flush=True)
        folder = os.environ.get("BRIMFALL_E2E_PICTURES")
        if folder:
            self.pictures = getattr(self, "pictures", 0) + 1
            self.save_shot(os.path.join(folder, f"{self.name}-{self.pictures:02d}.png"))

    def start(self, program=True):
        self.started = time.monotonic()
        self.start_display()
        if program:
            self.restart()

    def restart(self, *args):
        """Starts the program (again), with a standard error of its own."""
        self.stderr = open(self.stderr_path, "wb")
        self.app = self.start_program(*args)

    def stop(self):
        self.procs.stop_all()

    def program_stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def unexpected_stderr(self):
        lines = self.program_stderr().splitlines()
        return [line for line in lines if line not in self.allowed_stderr]

    def report(self, out):
        """What a failure needs beside its message: the program's state, its standard error and
        the windows."""
        if self.app is None:
            print("the program was not started", file=out)
        elif self.app.poll() is None:
            print("the program is still running", file=out)
        else:
            print(f"the program exited with status {self.app.returncode}", file=out)
        try:
            print("its standard error:\n" + (self.program_stderr() or "(empty)"), file=out)
        except OSError as error:
            print(f"its standard error cannot be read: {error}", file=out)
        try:
            print("windows:\n" + self.window_list(), file=out)
            print(f"keyboard on {self.describe_window(self.focused())}", file=out)
        except Exception as error:  # the display may be what failed
            print(f"the windows cannot be listed: {error}", file=out)
        for log in sorted(glob.glob(os.path.join(self.workdir, "*.log"))):
            with open(log, "rb") as f:
                text = f.read().decode(errors="replace")[-3000:]
            if text.strip():
                print(f"{os.path.basename(log)}, its end:\n{text}", file=out)


# ---- X11 -----------------------------------------------------------------------------------


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


class XConnection:
    """A few requests that no command-line tool makes, through Xlib."""

    def __init__(self, display):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XInternAtom.restype = ctypes.c_ulong
        self.xlib.XGetSelectionOwner.restype = ctypes.c_ulong
        connection = self.xlib.XOpenDisplay(display.encode())
        check(connection, f"cannot open display {display}")
        self.connection = ctypes.c_void_p(connection)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.xlib.XCloseDisplay(self.connection)

    def atom(self, name):
        return ctypes.c_ulong(self.xlib.XInternAtom(self.connection, name.encode(), 0))

    def selection_owner(self, selection):
        return self.xlib.XGetSelectionOwner(self.connection, self.atom(selection))

    def send_wm_delete(self, window):
        """Sends the window WM_DELETE_WINDOW, the close request of X11 window managers."""
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS").value
        event.xclient.format = 32
        event.xclient.data[0] = self.atom("WM_DELETE_WINDOW").value
        event.xclient.data[1] = 0  # CurrentTime
        self.xlib.XSendEvent(self.connection, ctypes.c_ulong(window), 0, ctypes.c_long(0),
                             ctypes.byref(event))
        self.xlib.XSync(self.connection, 0)


# What a session inherits from the machine that runs the tests is not the session's: each
# desktop sets its own.
SESSION_VARIABLES = (
    "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
    "XDG_MENU_PREFIX", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
    "KDE_SESSION_UID", "KDE_APPLICATIONS_AS_SCOPE", "PLASMA_USE_QT_SCALING",
    "QT_WAYLAND_RECONNECT", "QT_NO_XDG_DESKTOP_PORTAL",
    "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_ACCESSIBILITY", "QT_IM_MODULE",
    "GTK_MODULES", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR",
    "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "DBUS_SESSION_BUS_ADDRESS",
    "SESSION_MANAGER")

# Debian's X sessions (display managers and startx alike run Xsession) switch on Qt's
# accessibility for every program.
X_SESSION = {"XDG_SESSION_TYPE": "x11", "QT_ACCESSIBILITY": "1"}


class X11Desktop(Desktop):
    """Xvfb, with the window manager a subclass starts, driven by xdotool."""

    name = "x11"
    # Extra variables for the program: QT_SCALE_FACTOR for a HiDPI screen.
    program_env = {}

    def start_display(self):
        read_fd, write_fd = os.pipe()
        self.xlog = open(os.path.join(self.workdir, "xvfb.log"), "wb")
        self.procs.start(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{self.width * self.scale}x{self.height * self.scale}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=self.xlog)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        check(number.isdigit(), "Xvfb did not report a display")
        self.display = ":" + number
        self.bus = None
        # A session bus of the display's own, as a desktop session has; without one, the first
        # program that asks for the bus would start one that outlives the test.
        self.start_bus()
        self.start_wm()

    def start_wm(self):
        """Starts the window manager and waits until it manages windows."""

    def start_bus(self):
        proc = self.procs.start(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env())
        self.bus = proc.stdout.readline().decode().strip()
        check(self.bus, "dbus-daemon did not report its address")

    def start_wm_process(self, argv, ready):
        """Starts a window manager and waits until ready() says it works."""
        log = open(os.path.join(self.workdir, "wm.log"), "wb")
        self.wm = self.procs.start(argv, env=self.env(), stdout=log, stderr=log)
        wait_for(f"{argv[0]} to start", lambda: self.wm.poll() is not None or ready(),
                 timeout=COLD_START)
        check(self.wm.poll() is None,
              f"{argv[0]} exited with status {self.wm.returncode}:\n" + self.wm_log())

    def wm_log(self):
        with open(os.path.join(self.workdir, "wm.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def wm_running(self):
        """The window manager has announced itself on the root window."""
        return self.run("wmctrl", "-m").returncode == 0

    def env(self):
        env = dict(os.environ)
        for name in SESSION_VARIABLES:
            env.pop(name, None)
        env.update(self.session)
        env["DISPLAY"] = self.display
        runtime = os.path.join(self.workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def start_program(self, *args):
        env = self.env()
        env.update(self.program_env)
        env["LSAN_OPTIONS"] = "print_suppressions=0:suppressions=" + LSAN_SUPPRESSIONS
        return self.procs.start([self.program, *args], env=env, stdout=subprocess.DEVNULL,
                                stderr=self.stderr)

    def run(self, *argv):
        return subprocess.run(argv, env=self.env(), capture_output=True, text=True, timeout=30)

    def xdotool(self, *args):
        return self.run("xdotool", *args).stdout

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def hold(self, keys, seconds):
        self.xdotool(*[a for k in keys for a in ("keydown", k)])
        try:
            time.sleep(seconds)
        finally:
            self.xdotool(*[a for k in keys for a in ("keyup", k)])

    def shot(self):
        data = subprocess.run(
            ["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
            capture_output=True, check=True, timeout=30).stdout
        return Screen(data, self.width * self.scale, self.height * self.scale)

    def save_shot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       timeout=30, check=True)

    def window(self, title):
        found = self.xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()
        return int(found[-1]) if found else None

    def window_rect(self, window):
        # xwininfo translates to the root's coordinates through any frame a window manager put
        # around the window.
        out = self.run("xwininfo", "-id", str(window)).stdout
        value = {key: int(re.search(rf"{key}:\s+(-?\d+)", out).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"],
                value["Height"])

    def focused(self):
        out = self.xdotool("getwindowfocus").strip()
        return int(out) if out.isdigit() else None

    def describe_window(self, window):
        if window is None:
            return "none"
        name = self.xdotool("getwindowname", str(window)).strip()
        return f"0x{window:x} ({name or 'no name'})"

    def stacking(self):
        """The managed windows from the bottom to the top, as the window manager stacks them."""
        out = self.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def on_top(self, run, dialog):
        order = self.stacking()
        if run not in order or dialog not in order:
            return f"the stacking list {[hex(w) for w in order]} lacks the run or the dialog"
        if order.index(run) < order.index(dialog):
            return f"the dialog 0x{dialog:x} is stacked above the run 0x{run:x}"
        return None

    def wm_close(self, window):
        self.run("wmctrl", "-i", "-c", hex(window))

    def destroy(self, window):
        # Destroys the X window itself rather than asking the program to close it.
        self.xdotool("windowclose", str(window))

    def window_list(self):
        managed = self.run("wmctrl", "-lG")
        listing = self.run("xwininfo", "-root", "-children").stdout
        if managed.returncode == 0:
            listing = "managed by the window manager:\n" + managed.stdout + listing
        return listing


# ---- Wayland compositors' own ways in -----------------------------------------------------

# Linux input event codes of the keys the scenario presses (linux/input-event-codes.h).
EVDEV_KEYS = {"Escape": 1, "Return": 28, "Delete": 111, "Up": 103, "Down": 108, "Left": 105,
              "Right": 106, "F4": 62, "alt": 56, "ctrl": 29, "shift": 42,
              **{c: code for c, code in zip("qwertyuiop", range(16, 26))},
              **{c: code for c, code in zip("asdfghjkl", range(30, 39))},
              **{c: code for c, code in zip("zxcvbnm", range(44, 51))}}


def evdev_codes(key):
    """The codes of "alt+t": modifiers first."""
    return [EVDEV_KEYS[part] for part in key.split("+")]


class WaylandClient:
    """A minimal Wayland client that speaks the wire protocol itself, for a compositor's
    protocol that no command-line tool speaks (KWin's fake input). Requests without file
    descriptors only."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)
        self.next_id = 2
        self.buffer = b""
        self.globals = {}
        self.registry = self.new_id()
        self.send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self.roundtrip()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("<II", obj, (8 + len(payload)) << 16 | opcode) + payload)

    def roundtrip(self):
        """Waits until the compositor has handled every request sent so far."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < struct.unpack(
                    "<II", self.buffer[:8])[1] >> 16:
                chunk = self.sock.recv(65536)
                check(chunk, "the compositor closed the Wayland connection")
                self.buffer += chunk
            obj, word = struct.unpack("<II", self.buffer[:8])
            size, opcode = word >> 16, word & 0xffff
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if obj == callback and opcode == 0:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                code, length = struct.unpack("<II", body[4:12])
                raise Failure(f"Wayland error {code}: {body[12:12 + length - 1].decode()}")
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name, length = struct.unpack("<II", body[:8])
                interface = body[8:8 + length - 1].decode()
                version = struct.unpack("<I", body[8 + length + (-length % 4):][:4])[0]
                self.globals[interface] = (name, version)

    def bind(self, interface, version):
        check(interface in self.globals, f"the compositor offers no {interface}")
        name, offered = self.globals[interface]
        obj = self.new_id()
        self.send(self.registry, 0, struct.pack("<I", name) + self.string(interface) +
                  struct.pack("<II", min(version, offered), obj))
        return obj

    def close(self):
        self.sock.close()


class KWinFakeInput(WaylandClient):
    """KWin's org_kde_kwin_fake_input: key events as from a keyboard of the seat. A request's
    opcode is its place in the protocol's description (plasma-wayland-protocols)."""

    PROTOCOL = "/usr/share/plasma-wayland-protocols/fake-input.xml"

    def __init__(self, path):
        super().__init__(path)
        interface = ElementTree.parse(self.PROTOCOL).find("interface")
        self.opcodes = {r.get("name"): i for i, r in enumerate(interface.iter("request"))}
        self.input = self.bind(interface.get("name"), 4)
        self.send(self.input, self.opcodes["authenticate"],
                  self.string("Brimfall tests") + self.string("key events"))
        self.roundtrip()

    def key_event(self, code, pressed):
        self.send(self.input, self.opcodes["keyboard_key"],
                  struct.pack("<II", code, 1 if pressed else 0))
        self.roundtrip()


# The Debian interpreter, which Debian's PyGObject (python3-gi) belongs to, whichever python3
# runs the tests.
DEBIAN_PYTHON = "/usr/bin/python3"
SESSION_AGENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session_agent.py")


class SessionAgent:
    """session_agent.py on a session's bus, run as the session's user (see there)."""

    def __init__(self, procs, env, log, user=None, script=SESSION_AGENT):
        kwargs = {"user": user} if user is not None else {}
        self.proc = procs.start([DEBIAN_PYTHON, script], env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=log, **kwargs)

    def request(self, op, timeout=60, **fields):
        """The answer's value, and the raw data that came with it (None when none came)."""
        self.proc.stdin.write(json.dumps(dict(fields, op=op)).encode() + b"\n")
        self.proc.stdin.flush()
        line = self._read(lambda buffer: b"\n" in buffer, timeout)
        header, rest = line.split(b"\n", 1)
        answer = json.loads(header)
        if "error" in answer:
            raise Failure(f"{fields.get('method', op)}: {answer['error']}")
        data = None
        if "size" in answer:
            data = rest + self._read(lambda buffer: len(rest) + len(buffer) >= answer["size"],
                                     timeout, len(rest) >= answer["size"])
        else:
            check(not rest, "the session agent answered more than asked")
        return answer["ok"], data

    def call(self, dest, path, interface, method, signature="()", *args):
        return self.request("call", dest=dest, path=path, interface=interface, method=method,
                            signature=signature, args=list(args))[0]

    def _read(self, enough, timeout, done=False):
        buffer = b""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while not done and not enough(buffer):
            left = deadline - time.monotonic()
            check(left > 0, "the session agent did not answer")
            if select.select([fd], [], [], left)[0]:
                chunk = os.read(fd, 1 << 20)
                check(chunk, f"the session agent ended with status {self.proc.poll()}")
                buffer += chunk
        return buffer


LSAN_SUPPRESSIONS = os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lsan.supp"))


# ---- The run's picture as the core paints it ------------------------------------------------

SEED = 7  # starts the particle far from the ring at 1280x720, and it stays clear of the walls
SEEDED_TICKS = 12000  # two minutes of ticks: more than a seeded run lasts on a loaded machine
# Deletes in each loaded seeded run. mutter 43, under load, lost the first discs after a Delete
# in about half of them when the program did not send those again (see TResend).
LOADED_DELETES = 10


def device_length(length, scale):
    """The device pixels of a length (a window's or screen's side) of logical pixels, rounded
    as Qt rounds a size by its device pixel ratio: length * scale at a whole scale."""
    return math.floor(length * scale + 0.5)


def device_rect(rect, scale):
    """The device pixels (x, y, width, height) that cover the logical rectangle rect: its edges
    times scale, rounded outwards; rect times scale at a whole scale."""
    x, y, w, h = rect
    left, top = math.floor(x * scale), math.floor(y * scale)
    return left, top, math.ceil((x + w) * scale) - left, math.ceil((y + h) * scale) - top


def fill_disc(picture, scale, width, height, px, py, radius, colour):
    """Paints, into picture ({(x, y): (r, g, b)} of the lit device pixels), the disc the program
    paints for a point and radius: every device pixel whose centre lies in the circle of radius
    r * scale about the point's device position. Black unpaints. With width None, the whole
    disc, wherever it lies."""
    cx, cy, r = px * scale, py * scale, radius * scale
    if width is None:
        left, top, w, h = -math.inf, -math.inf, math.inf, math.inf
    else:
        left, top = 0, 0
        w, h = device_length(width, scale), device_length(height, scale)
    for row in range(max(top, math.floor(cy - r)), min(h, math.ceil(cy + r))):
        dy = row + 0.5 - cy
        half2 = r * r - dy * dy
        if half2 < 0:
            continue
        half = math.sqrt(half2)
        first = max(left, math.ceil(cx - half - 0.5))
        last = min(w - 1, math.floor(cx + half - 0.5))
        for x in range(first, last + 1):
            if colour == BLACK:
                picture.pop((x, row), None)
            else:
                picture[(x, row)] = colour


class SeededRun:
    """The discs of a run with the seed, kind 4, trace and colours on and no keys, tick by tick,
    as the trace tool computes them from the core."""

    def __init__(self, trace_tool, width, height, scale):
        self.width, self.height, self.scale = width, height, scale
        out = subprocess.run(
            [trace_tool, "--size", f"{width}x{height}", "--kind", "4", "--trace", "1",
             "--colored", "1", "--radius", str(DISC_RADIUS), "--mass", "10000", "--seed",
             str(SEED), "--ticks", str(SEEDED_TICKS)],
            capture_output=True, text=True, check=True, timeout=60).stdout
        self.discs = [(int(f[1]), int(f[2]), (int(f[3]), int(f[4]), int(f[5])))
                      for f in (line.split() for line in out.splitlines()) if f[0] == "draw"]
        check(len(self.discs) == SEEDED_TICKS, "the trace tool gave fewer discs than ticks")
        self.disc_cache = {}

    def paint(self, picture, tick):
        """Paints tick's disc (1-based) into picture."""
        x, y, colour = self.discs[tick - 1]
        fill_disc(picture, self.scale, self.width, self.height, x, y, DISC_RADIUS, colour)

    def ring(self):
        return ring_picture(self.width, self.height, self.scale)

    def tick_shown(self, screen):
        """The tick after which the picture (ring, then the discs of every tick) equals the
        screen pixel for pixel, or None."""
        shown = lit_map(screen)
        picture = self.ring()
        for tick in range(1, SEEDED_TICKS + 1):
            self.paint(picture, tick)
            if len(picture) == len(shown) and picture == shown:
                return tick
        return None

    def disc(self, tick):
        """Tick's disc (1-based) alone, as {(x, y): colour}."""
        if tick not in self.disc_cache:
            self.disc_cache[tick] = {}
            self.paint(self.disc_cache[tick], tick)
        return self.disc_cache[tick]

    def shown_back_from(self, shown, last, before):
        """Reads the screen's lit pixels (shown) from tick last's disc back towards tick before:
        each disc shows where no later one lies over it, and a pixel it shows otherwise than the
        screen rules out every earlier start. Yields (first, picture) for each first that
        explains no pixel wrongly, picture being what the discs of first to last give."""
        picture = {}
        for first in range(last, before, -1):
            for p, c in self.disc(first).items():
                if p not in picture:
                    if shown.get(p) != c:
                        return
                    picture[p] = c
            yield first, picture

    def ticks_shown_after_delete(self, screen, before, within):
        """(first, last): the screen shows exactly the discs of the ticks first to last, drawn
        after a Delete that came after tick before and at most within ticks later; None when no
        such ticks exist."""
        shown = lit_map(screen)
        newest = min(before + 2 * within, SEEDED_TICKS)
        # A pixel lit outside every disc those ticks drew rules them all out at once.
        reach = set()
        for tick in range(before + 1, newest + 1):
            reach.update(self.disc(tick))
        if not reach.issuperset(shown):
            return None
        for last in range(newest, before, -1):
            if any(shown.get(p) != c for p, c in self.disc(last).items()):
                continue
            for first, picture in self.shown_back_from(shown, last, before):
                if len(picture) == len(shown) and first <= before + within:
                    return first, last
        return None

    def left_after_delete(self, screen, before, within):
        """What the screen holds besides the discs drawn since a Delete after tick before, in a
        few words: the lit pixels that the newest discs shown, read back as far as they agree
        with the screen, leave unexplained, and how many of those are as the picture before
        the Delete had them."""
        shown = lit_map(screen)
        newest = min(before + 2 * within, SEEDED_TICKS)
        best = None  # (pixels explained, first, last, picture)
        for last in range(newest, before, -1):
            if any(shown.get(p) != c for p, c in self.disc(last).items()):
                continue
            for first, picture in self.shown_back_from(shown, last, before):
                pass
            if best is None or len(picture) > best[0]:
                best = (len(picture), first, last, dict(picture))
        if best is None:
            return f"{len(shown)} pixels lit, none a whole disc of the ticks since"
        _, first, last, picture = best
        left = [p for p in shown if p not in picture]
        older = self.ring()
        for tick in range(1, first):
            self.paint(older, tick)
        stale = [p for p in left if older.get(p) == shown[p]]
        return (f"{len(shown)} pixels lit; ticks {first} to {last} leave {len(left)} of them "
                f"unexplained" + (f", within {bbox(left)}, {len(stale)} of those as the discs "
                                  f"before tick {first} left them" if left else ""))

    def nearest_tick(self, screen, most=SEEDED_TICKS):
        """The last tick up to most whose disc shows its colour at its centre on the screen."""
        for tick in range(min(most, SEEDED_TICKS), 0, -1):
            x, y, colour = self.discs[tick - 1]
            # The device pixel the disc's centre lies in.
            px, py = math.floor(x * self.scale), math.floor(y * self.scale)
            if 0 <= px < screen.width and 0 <= py < screen.height and \
                    screen.pixel(px, py) == colour:
                return tick
        return 0

    def difference(self, screen, tick):
        """What differs between the screen and the picture after tick, in a few words."""
        shown = lit_map(screen)
        picture = self.ring()
        for t in range(1, tick + 1):
            self.paint(picture, t)
        extra = [p for p in shown if shown[p] != picture.get(p)]
        missing = [p for p in picture if p not in shown]
        parts = []
        if extra:
            parts.append(f"{len(extra)} pixels lit otherwise than painted, within {bbox(extra)}")
        if missing:
            parts.append(f"{len(missing)} painted pixels dark, within {bbox(missing)}")
        return "; ".join(parts) or "none"


def lit_map(screen):
    return {(x, y): screen.pixel(x, y) for x, y in screen.lit_pixels()}


def ring_picture(width, height, scale):
    """The core's ring of kinds 4 and 5 on a screen of width x height logical pixels, as the
    program paints it at the screen's centre: {(x, y): colour} in device pixels."""
    picture = {}
    cx, cy = width // 2, height // 2
    fill_disc(picture, scale, width, height, cx, cy, CORE_RADIUS, WHITE)
    fill_disc(picture, scale, width, height, cx, cy, CORE_RADIUS - 1, BLACK)
    return picture


# ---- The user's scenario -------------------------------------------------------------------


class Scenario:
    """One user's session, the same in every environment."""

    def __init__(self, desktop):
        self.d = desktop
        self.s = desktop.scale
        # The field's centre in device pixels; the particle's disc at the centre is centred here.
        self.cx = desktop.width // 2 * self.s
        self.cy = desktop.height // 2 * self.s

    def device(self, length):
        """A distance of logical pixels in whole device pixels."""
        return device_length(length, self.s)

    # -- the dialog

    def dialog_shown(self):
        """The dialog is the window with the keyboard and is painted (its grey face is lit),
        and its picture has settled (window managers may animate a window that appears)."""
        dialog = self.d.window("Parameters")
        if not dialog or self.d.focused() != dialog:
            return None
        rect = self.d.window_rect(dialog)
        x, y, w, h = rect
        s = self.d.shot()
        face = s.crop(rect)
        settled = face == self.last_face
        self.last_face = face
        lit = s.pixel(x + w // 2, y + h // 2 + self.device(10)) != BLACK
        self.dialog_state = ("its picture is still changing" if not settled else
                             "it is not painted yet" if not lit else "")
        return (dialog, s) if settled and lit else None

    def explain_dialog(self):
        dialog = self.d.window("Parameters")
        state = getattr(self, "dialog_state", "")
        return (f"dialog {self.d.describe_window(dialog)}, keyboard on "
                f"{self.d.describe_window(self.d.focused())}" + (f"; {state}" if state else ""))

    def wait_dialog(self, what, timeout=WAIT):
        self.last_face = None
        dialog, screen = wait_for(what, self.dialog_shown, timeout=timeout,
                                  explain=self.explain_dialog)
        self.dialog = dialog
        return screen

    def dialog_face(self, screen):
        return screen.crop(self.d.window_rect(self.dialog))

    # Where the controls the scenario switches lie in the dialog, in logical pixels.
    CONTROLS = {"alt+o": (24, 232, 145, 17), "alt+t": (24, 256, 145, 17),
                "alt+w": (24, 280, 145, 17), "alt+r": (24, 122, 365, 22)}

    def control_face(self, accelerator):
        x, y, w, h = device_rect(self.CONTROLS[accelerator], self.s)
        left, top, _, _ = self.d.window_rect(self.dialog)
        return self.d.shot().crop((left + x, top + y, w, h))

    def press(self, key, what, probe, explain=None):
        """Presses key and waits for probe to see its effect. Where keys can be lost on their
        way, a key that has shown no effect within KEY_GRACE seconds is pressed again, up to
        KEY_TRIES times in all; elsewhere the key is pressed once."""
        tries = KEY_TRIES if self.d.keys_may_be_lost else 1
        for attempt in range(1, tries + 1):
            self.d.key(key)
            last = attempt == tries
            try:
                return wait_for(what, probe, timeout=WAIT if last else KEY_GRACE,
                                explain=explain)
            except Failure:
                if last:
                    raise
                self.d.note(f"{key} showed no effect within {KEY_GRACE:g} s: pressed again")

    def toggle(self, accelerator):
        """Presses a control's accelerator and waits until the control shows the change and
        has settled (a control animates its change)."""
        before = self.control_face(accelerator)
        faces = [before]

        def settled():
            faces.append(self.control_face(accelerator))
            return faces[-1] != before and faces[-1] == faces[-2]

        self.press(accelerator, f"{accelerator} to switch its control", settled)

    # -- a run

    def run_shown(self, max_lit=None):
        """A run is on screen: its window has the keyboard, is stacked above the dialog and
        nothing but the run's own colours is lit, and only a few pixels. Returns the screen and
        its lit pixels."""
        run = self.d.window("Brimfall")
        if not run or self.d.focused() != run or self.d.on_top(run, self.dialog):
            return None
        s = self.d.shot()
        if s.black_fraction() < 0.9:
            return None
        lit = s.lit_pixels()
        if max_lit is not None and len(lit) > max_lit:
            return None
        if any(not run_colour(s.pixel(x, y)) for x, y in lit):
            return None
        self.run = run
        return (s, lit) if lit else None

    def explain_run(self):
        run = self.d.window("Brimfall")
        if not run:
            return "no run window is shown"
        focus = self.d.focused()
        if focus != run:
            return f"the keyboard is on {self.d.describe_window(focus)}, not on the run"
        below = self.d.on_top(run, self.dialog)
        if below:
            return below
        s = self.d.shot()
        foreign = [(x, y) for x, y in s.lit_pixels() if not run_colour(s.pixel(x, y))]
        if foreign:
            return (f"{len(foreign)} pixels that no run paints are visible (the dialog's?) "
                    f"within {bbox(foreign)}")
        return f"{len(s.lit_pixels())} pixels are lit"

    def start_run(self, what, max_lit=None):
        shown = self.press("Return", what, lambda: self.run_shown(max_lit),
                           explain=self.explain_run)
        self.check_opaque(what)
        self.d.note(f"shown: {what}")
        return shown

    def check_opaque(self, what):
        """Where the compositor's pictures carry alpha (on Wayland), no pixel of the run's is
        transparent: a transparent one is a hole in the compositor's screenshots, screencasts
        and overviews, though the monitor shows it black."""
        where, count = self.d.window_picture(self.run).transparent()
        check(not count, f"{what}: {count} pixels of the run's picture are transparent, the "
              f"first at {where}")

    def end_run(self, how, action=None, key=None):
        """Ends the run by action (given the run's window) or by pressing key, and checks
        that the dialog has the keyboard again."""
        what = f"the run to end by {how}"
        ended = lambda: self.d.window("Brimfall") is None  # noqa: E731
        if key:
            self.press(key, what, ended)
        else:
            action(self.run)
            wait_for(what, ended)
        back = self.wait_dialog(f"the dialog to have the keyboard after {how}")
        self.d.note(f"the dialog has the keyboard after {how}")
        return back

    def one_disc(self, what, shape=False):
        """A picture of a run without trace showing its one disc, with the disc's (x0, y0, x1,
        y1) in device pixels; with shape, the disc must also be round and sharp. A picture can
        catch the screen half way through an update (a compositor that draws its frame in
        strips, for one), so the first of a few pictures that shows it will do; a disc that is
        wrong stays wrong on every picture."""
        problems = []

        def shown():
            run = self.run_shown(max_lit=2000)
            if not run:
                problems.append(self.explain_run())
                return None
            box = bbox(run[1])
            problem = self.disc_problem(run[0], box, shape)
            problems.append(problem)
            return None if problem else (run[0], box)

        try:
            return wait_for(what, shown, timeout=KEY_GRACE)
        except Failure:
            raise Failure(f"{what}: {problems[-1] if problems else 'no picture'}")

    def disc_extent(self, box):
        """The device pixels (width, height) the program's whole disc covers when its logical
        centre is the one whose device position lies amid box: 2r * scale at a whole scale; at
        a fractional one, one more across where that position falls between two pixels."""
        x0, y0, x1, y1 = box
        px = round((x0 + x1 + 1) / 2 / self.s)
        py = round((y0 + y1 + 1) / 2 / self.s)
        disc = {}
        fill_disc(disc, self.s, None, None, px, py, DISC_RADIUS, WHITE)
        dx0, dy0, dx1, dy1 = bbox(list(disc))
        return dx1 - dx0 + 1, dy1 - dy0 + 1

    def disc_problem(self, screen, box, shape):
        """What is wrong with the one disc within box, or None. Its shape: the device pixels the
        program's disc covers, round and sharp (white on black, full through its middle, its
        corners black)."""
        width, height = self.disc_extent(box)
        x0, y0, x1, y1 = box
        if x1 - x0 >= width + 2 or y1 - y0 >= height + 2:
            return f"more than one disc is lit, within {box}"
        if not shape:
            return None
        if x1 - x0 + 1 != width or y1 - y0 + 1 != height:
            return (f"the disc covers {x1 - x0 + 1}x{y1 - y0 + 1} device pixels, not "
                    f"{width}x{height}")
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if screen.pixel(x, y) not in (WHITE, BLACK):
                    return f"the disc is blurred: {screen.pixel(x, y)} at ({x}, {y})"
        mid_x, mid_y = (x0 + x1) // 2, (y0 + y1) // 2
        if not (all(screen.pixel(x, mid_y) == WHITE for x in range(x0, x1 + 1)) and
                all(screen.pixel(mid_x, y) == WHITE for y in range(y0, y1 + 1))):
            return "the disc is not full through its middle"
        if not all(screen.pixel(x, y) == BLACK for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1))):
            return "the disc is square, not round"
        return None

    def ring_pixels_seen(self):
        """The device pixels of the core's ring, told from the disc by their distance from the
        centre; "near" while a disc lies close to the ring, None before it is drawn."""
        run = self.run_shown()
        if not run:
            return None
        outer = CORE_RADIUS * self.s
        box = outer + 12 * self.s
        ring, other = [], []
        for x, y in run[1]:
            if abs(x + 0.5 - self.cx) > box or abs(y + 0.5 - self.cy) > box:
                continue
            distance = ((x + 0.5 - self.cx) ** 2 + (y + 0.5 - self.cy) ** 2) ** 0.5
            (ring if outer - 2 * self.s <= distance <= outer + self.s else other).append((x, y))
        if not ring:
            return None
        return "near" if other else ring

    def ring_settled(self):
        """What ring_pixels_seen sees, once it has seen the same on the picture before."""
        seen, previous = self.ring_pixels_seen(), self.last_ring
        self.last_ring = seen
        return seen if seen and seen == previous else None

    def check_ring(self, ring):
        """Checks the ring's pixels seen (a collection of device pixels) about the centre (cx,
        cy). Without a trace the disc's black erasing eats into the ring wherever it passes over
        it (the ring is drawn once a run, and after each change of the screen's size, never
        again): every ring pixel seen must lie where the program paints the ring about the
        centre, and at least half of that ring must be there. Gives how many were erased."""
        picture = {}
        fill_disc(picture, self.s, None, None, self.cx / self.s, self.cy / self.s, CORE_RADIUS,
                  WHITE)
        fill_disc(picture, self.s, None, None, self.cx / self.s, self.cy / self.s,
                  CORE_RADIUS - 1, BLACK)
        expected = set(picture)
        check(ring and ring != "near", f"no ring told apart from the disc about the centre "
                                       f"({self.cx}, {self.cy}): {ring}")
        ring = set(ring)
        stray = ring - expected
        check(not stray and 2 * len(ring) >= len(expected),
              f"the ring covers the device pixels {bbox(list(ring))}, not {bbox(list(expected))} "
              f"around the centre ({self.cx}, {self.cy}): {len(stray)} of its {len(ring)} pixels "
              f"lie off the ring there, which has {len(expected)}")
        return len(expected) - len(ring)

    # -- the whole session

    def play(self):
        d = self.d
        # The dialog appears with the keyboard; the first wait allows for a cold start.
        wait_for("the Parameters window", lambda: d.window("Parameters"), timeout=COLD_START,
                 explain=self.explain_dialog)
        dialog_before = self.dialog_face(self.wait_dialog("the dialog to have the keyboard",
                                                          timeout=COLD_START))
        d.note("the dialog has the keyboard")

        # Run 1: Enter starts it, a white disc on black over the whole screen, the dialog hidden.
        s, lit = self.start_run("a run with a white disc, on top of everything", max_lit=2000)
        check(WHITE in (s.pixel(x, y) for x, y in lit), "the disc is not white")
        start = centre(lit)
        # Arrows push the disc away, leaving a trace; Delete clears it.
        horizontal = "Right" if start[0] < self.cx else "Left"
        vertical = "Down" if start[1] < self.cy else "Up"
        far = 40 * self.s

        def moved_away():
            d.hold([horizontal, vertical], 0.3)
            run = self.run_shown()
            if not run:
                return None
            away = [p for p in run[1]
                    if abs(p[0] - start[0]) > far or abs(p[1] - start[1]) > far]
            return run if away else None

        s, lit = wait_for("the arrows to push the disc away", moved_away, timeout=20,
                          explain=self.explain_run)
        sx, sy = round(start[0]), round(start[1])
        check(s.lit(sx, sy), "no trace is left where the run started")
        self.check_opaque("a run with a trace")
        s, lit_after = self.press("Delete", "Delete to clear the trace",
                                  lambda: (lambda r: r if r and not r[0].lit(sx, sy) else None)(
                                      self.run_shown()), explain=self.explain_run)
        check(len(lit_after) < len(lit), "Delete left more lit than before")
        self.check_opaque("a run after Delete")
        after = self.end_run("Escape", key="Escape")
        check(self.dialog_face(after) == dialog_before, "the dialog looks different after a run")

        # Run 2: no trace, Escape off. Arrows move the one disc; Escape does nothing; Alt+F4
        # ends the run, through the window manager or, without one binding it, the program.
        self.toggle("alt+t")
        self.toggle("alt+w")
        self.start_run("a run without trace", max_lit=2000)
        screen, (x0, y0, x1, y1) = self.one_disc("a run without trace")
        horizontal, sign = ("Right", 1) if x0 < screen.width * 0.6 else ("Left", -1)
        vertical = "Down" if y0 < screen.height / 2 else "Up"
        d.hold([horizontal, vertical], 1.0)
        # Pushed away from the walls, the disc is whole on the screen.
        _, box = self.one_disc("the disc after the push", shape=True)
        check(sign * (box[0] - x0) >= 20 * self.s,
              f"holding {horizontal} moved the disc from x={x0} to x={box[0]}")
        d.key("Escape")
        time.sleep(0.5)
        check(d.window("Brimfall") == self.run, "Escape ended the run with the option off")
        self.end_run("Alt+F4", key="alt+F4")

        # Run 3: coloured. The window manager's close ends it.
        self.toggle("alt+o")
        s, lit = self.start_run("a coloured run", max_lit=2000)
        colours = {s.pixel(x, y) for x, y in lit}
        check(WHITE not in colours, "the coloured disc is white")
        self.end_run("the window manager's close", d.wm_close)

        # Run 4: kind 4, its ring centred on the screen's centre in device pixels. Escape on
        # again; the run is destroyed from outside where the platform allows it.
        self.toggle("alt+o")
        self.toggle("alt+w")
        self.toggle("alt+r")
        for attempt in range(3):
            self.start_run("a run with the ring")
            # A picture can catch the screen half way through drawing the ring: two pictures in
            # a row must agree; a ring drawn wrong stays wrong on both.
            self.last_ring = None
            ring = wait_for("the ring", self.ring_settled, explain=self.explain_run)
            if ring != "near" or attempt == 2:
                break
            # The disc happened to start next to the ring: another run starts elsewhere.
            self.end_run("Escape", key="Escape")
        self.check_ring(ring)
        self.check_opaque("a run with the ring")
        if d.destroy:
            self.end_run("its window destroyed from outside", d.destroy)
        else:
            self.end_run("Escape", key="Escape")

        # Run 5: Enter still starts a run; Escape ends it.
        self.start_run("a run after the destroyed one")
        self.end_run("Escape", key="Escape")

        self.end_program()
        self.seeded_run()

    def end_program(self):
        """Escape in the dialog ends the program with status 0, with nothing on standard error."""
        d = self.d
        try:
            self.press("Escape", "Escape in the dialog to end the program",
                       lambda: d.app.poll() is not None)
        except Failure:
            raise Failure("Escape in the dialog did not end the program")
        status = d.app.wait()
        check(status == 0, f"the program exited with status {status}")
        d.stderr.close()
        errors = d.unexpected_stderr()
        check(not errors, "the program wrote to standard error:\n" + "\n".join(errors))
        d.note("Escape in the dialog ended the program with status 0, standard error empty")

    def settled_picture(self, matches, pictures=5, take=None):
        """The first of a few pictures of the screen (or what take() gives) for which matches()
        finds something, with what it found; else the last picture and None. A compositor may
        be caught half way through drawing a frame (in strips, with software rendering); a
        pixel that is wrong stays wrong on every picture."""
        for attempt in range(pictures):
            screen = (take or self.d.shot)()
            found = matches(screen)
            if found:
                return screen, found
            time.sleep(0.1)
        return screen, None

    def seeded_run(self, runs=1, deletes=1):
        """The program started with --seed: runs of kind 4 with trace and colours, no keys, for
        about three seconds each. The screen must be, pixel for pixel, the picture the core
        paints for that seed after some tick, the marker included; after each of the Deletes
        that follow, a second apart, exactly the discs drawn since it."""
        d = self.d
        run = SeededRun(d.trace_tool, d.width, d.height, self.s)
        d.restart("--seed", str(SEED))
        self.wait_dialog("the seeded program's dialog", timeout=COLD_START)
        self.toggle("alt+o")
        self.toggle("alt+r")
        for number in range(1, runs + 1):
            self.start_run(f"seeded run {number}")
            started = time.monotonic()
            time.sleep(3)
            screen, tick = self.settled_picture(lambda shot: run.tick_shown(shot))
            if tick is None:
                path = os.path.join(os.getcwd(), f"e2e-{d.name}-seeded-{number}.ppm")
                screen.save_ppm(path)
                d.note(f"seeded run {number}: the last picture taken is in {path}")
                # The newest disc tells roughly which tick the screen was meant to show: at
                # most as many as 100 a second since the start, with room for a late timer.
                near = run.nearest_tick(screen, int((time.monotonic() - started) * 150) + 50)
                raise Failure(f"seeded run {number}: the screen is not the run's picture after "
                              f"any tick; against tick {near}: {run.difference(screen, near)}")
            d.note(f"seeded run {number}: the screen is the picture after tick {tick}")
            for delete in range(1, deletes + 1):
                tick = self.check_delete(run, f"seeded run {number}, Delete {delete}", tick)
            self.end_run("Escape", key="Escape")
        self.end_program()

    def check_delete(self, run, what, before):
        """Presses Delete during a seeded run whose screen showed tick before, and checks that a
        second later the screen holds exactly the discs drawn since; gives the last tick shown."""
        d = self.d
        shown_at = time.monotonic()
        d.key("Delete")
        time.sleep(1)
        # The Delete came at most as many ticks later as have passed since, at 100 a second,
        # with room for a late timer.
        within = lambda: int((time.monotonic() - shown_at) * 150) + 50  # noqa: E731
        screen, after = self.settled_picture(
            lambda shot: run.ticks_shown_after_delete(shot, before, within()))
        check(after, f"{what}: the screen is not the discs drawn since: "
                     f"{run.left_after_delete(screen, before, within())}")
        d.note(f"{what}: the screen holds ticks {after[0]} to {after[1]} alone")
        return after[1]


# ---- Desktops of more than one monitor, and screens that change their size -----------------


def lit_within(screen, rect):
    """The lit pixels of the picture within rect (x, y, width, height), in the screen's
    coordinates."""
    x0, y0, w, h = rect
    return [(x, y) for x, y in screen.lit_pixels() if x0 <= x < x0 + w and y0 <= y < y0 + h]


class MonitorsScenario(Scenario):
    """Two monitors side by side on one screen: the dialog is moved to each in turn and a run
    started there. The run covers exactly that monitor, its field's ring at the monitor's centre,
    and nothing is lit on the other monitor."""

    def begin(self):
        d = self.d
        wait_for("the Parameters window", lambda: d.window("Parameters"), timeout=COLD_START,
                 explain=self.explain_dialog)
        self.wait_dialog("the dialog to have the keyboard", timeout=COLD_START)
        d.note("the dialog has the keyboard")

    def run_on(self, name, monitor):
        d = self.d
        x, y, w, h = monitor
        d.move_window(self.dialog, x + 60, y + 60)
        wait_for(f"the dialog to move onto {name}",
                 lambda: (lambda r: x <= r[0] and r[0] + r[2] <= x + w and
                          y <= r[1] and r[1] + r[3] <= y + h)(d.window_rect(self.dialog)),
                 explain=lambda: f"the dialog is at {d.window_rect(self.dialog)}")
        self.wait_dialog(f"the dialog to have the keyboard on {name}")
        d.note(f"the dialog is on {name}")
        self.cx, self.cy = x + w // 2, y + h // 2
        self.start_run(f"a run started from {name}")
        wait_for(f"the run to cover {name}", lambda: d.window_rect(self.run) == monitor,
                 explain=lambda: f"the run covers {d.window_rect(self.run)}, not {name} {monitor}")
        self.ring_at_centre()
        screen = d.shot()
        for other, rect in d.MONITORS.items():
            if other != name:
                lit = lit_within(screen, rect)
                check(not lit, f"{len(lit)} pixels are lit on {other} during a run on {name}, "
                               f"within {bbox(lit) if lit else None}")
        d.note(f"the run covers {name} alone")
        self.end_run("Escape", key="Escape")

    def ring_at_centre(self):
        """Waits for the ring about the centre (cx, cy), told apart from the disc, which may lie
        next to it for a while, and checks it (check_ring)."""
        seen = []

        def apart():
            ring = self.ring_pixels_seen()
            seen.append(ring if ring in (None, "near") else bbox(ring))
            return ring if ring and ring != "near" else None

        # The disc can pass close by the ring for a few seconds.
        ring = wait_for(f"the ring around ({self.cx}, {self.cy}), the disc apart from it", apart,
                        timeout=2 * WAIT,
                        explain=lambda: f"last seen: {seen[-1] if seen else None}; "
                                        + self.explain_run())
        eaten = self.check_ring(ring)
        self.d.note(f"the ring is at the centre ({self.cx}, {self.cy})" +
                    (f", {eaten} of its pixels erased by the disc" if eaten else ""))

    def play(self):
        self.begin()
        # The ring, and no trace, which would soon lie all around the ring.
        self.toggle("alt+r")
        self.toggle("alt+t")
        # Each monitor, the one the dialog does not start on first.
        d = self.d
        for name in sorted(d.MONITORS, key=lambda n: n == d.PRIMARY):
            self.run_on(name, d.MONITORS[name])
        self.end_program()


class ScreenSizeScenario(MonitorsScenario):
    """Runs during which the screen shrinks and grows again: the field's ring moves to the new
    centre, nothing is left of the run beyond a smaller size, the particle stays on the screen,
    and the dialog is wholly on the screen when the run ends."""

    SAMPLES = 10  # pictures, half a second apart, in which the particle must be on the screen
    CONTROLS = {**Scenario.CONTROLS, "alt+n": (24, 34, 365, 22)}

    def resize(self, width, height):
        d = self.d
        d.set_screen_size(width, height)
        self.cx, self.cy = width // 2, height // 2
        wait_for(f"the run to cover the {width}x{height} screen",
                 lambda: d.window_rect(self.run) == (0, 0, width, height),
                 explain=lambda: f"the run covers {d.window_rect(self.run)}")
        d.note(f"the screen is now {width}x{height}, and so is the run")

    def disc_seen(self):
        """A picture of the run and its lit pixels that are not the ring's, or None."""
        run = self.run_shown()
        if not run:
            return None
        outer = CORE_RADIUS
        disc = [(x, y) for x, y in run[1]
                if not outer - 2 <= ((x + 0.5 - self.cx) ** 2 + (y + 0.5 - self.cy) ** 2) ** 0.5
                <= outer + 1]
        return (run[0], disc) if disc else None

    def particle_stays(self):
        """In every one of SAMPLES pictures half a second apart the particle is on the screen.
        A picture can catch the one frame of a bounce, which draws the disc beyond the edge: a
        picture without it is followed by two more at once, one of which must show it."""
        for sample in range(self.SAMPLES):
            if not any(self.disc_seen() for _ in range(3)):
                raise Failure(f"the particle is not on the {self.d.width}x{self.d.height} "
                              f"screen (picture {sample + 1} of {self.SAMPLES}): "
                              + self.explain_run())
            time.sleep(0.5)
        self.d.note(f"the particle stayed on the screen in {self.SAMPLES} pictures")

    def nothing_beyond(self, small):
        """Nothing of the run from before the screen shrank is left in the area it gained: what
        is lit beyond the small size can only be the one disc."""
        s, disc = wait_for("a picture of the particle", self.disc_seen, explain=self.explain_run)
        beyond = [(x, y) for x, y in disc if x >= small[0] or y >= small[1]]
        if beyond:
            x0, y0, x1, y1 = bbox(beyond)
            check(x1 - x0 <= 2 * DISC_RADIUS + 1 and y1 - y0 <= 2 * DISC_RADIUS + 1,
                  f"pixels lit beyond {small[0]}x{small[1]} within {bbox(beyond)}: more than "
                  f"the one disc")
        self.d.note(f"nothing but the disc is lit beyond {small[0]}x{small[1]}")

    def play(self):
        d = self.d
        big, small = (d.width, d.height), d.SMALL
        self.begin()
        # Run 1: the ring, no trace (one disc on the screen at a time). The ring follows the
        # screen's centre as it shrinks and grows.
        self.toggle("alt+r")
        self.toggle("alt+t")
        self.start_run("a run with the ring and no trace")
        self.ring_at_centre()
        self.resize(*small)
        self.ring_at_centre()
        self.resize(*big)
        self.ring_at_centre()
        self.nothing_beyond(small)
        # The screen shrinks again while the run is on: the dialog, which was centred on the
        # bigger screen, is wholly on the smaller one once the run ends.
        self.resize(*small)
        self.end_run("Escape", key="Escape")
        wait_for("the dialog wholly on the screen",
                 lambda: (lambda r: r[0] >= 0 and r[1] >= 0 and r[0] + r[2] <= small[0] and
                          r[1] + r[3] <= small[1])(d.window_rect(self.dialog)),
                 explain=lambda: f"the dialog is at {d.window_rect(self.dialog)} on a "
                                 f"{small[0]}x{small[1]} screen")
        d.note("the dialog is wholly on the smaller screen")

        # Run 2: no field. The arrows drive the particle fast towards the bottom-right corner,
        # beyond what the smaller screen shows; the screen shrinks, and the particle stays on it.
        d.set_screen_size(*big)
        self.wait_dialog("the dialog to have the keyboard on the bigger screen")
        self.toggle("alt+n")
        self.start_run("a run without a field")
        d.hold(["Right", "Down"], 1.5)
        self.resize(*small)
        self.particle_stays()
        self.end_run("Escape", key="Escape")
        self.end_program()


def main(environments, argv):
    """Usage: e2e_test.py ENVIRONMENT PATH-TO-BRIMFALL PATH-TO-BRIMFALL-TRACE [LOADED-RUNS]

With LOADED-RUNS, only the seeded runs, that many, each with LOADED_DELETES Deletes, while two
busy processes keep both cores of a two-core machine occupied."""
    if len(argv) not in (4, 5) or argv[1] not in environments or \
            (len(argv) == 5 and not argv[4].isdigit()):
        print(main.__doc__ + "\nenvironments: " + ", ".join(environments), file=sys.stderr)
        return 2
    kind = environments[argv[1]]
    loaded = int(argv[4]) if len(argv) == 5 else 0
    try:
        workdir = (reachable_tempdir("brimfall-e2e-") if kind.other_user
                   else tempfile.mkdtemp(prefix="brimfall-e2e-"))
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    desktop = kind(os.path.abspath(argv[2]), workdir)
    desktop.trace_tool = os.path.abspath(argv[3])
    started = time.monotonic()

    # ctest ends a test that overruns; stop a little earlier, with a report and clean-up.
    def overrun(signum, frame):
        raise Failure("the test ran out of time")

    signal.signal(signal.SIGALRM, overrun)
    signal.signal(signal.SIGTERM, overrun)
    signal.alarm(int(os.environ.get("BRIMFALL_E2E_SECONDS", "170")))
    try:
        if loaded:
            desktop.start(program=False)
            for _ in range(2):
                desktop.procs.start([sys.executable, "-c", "while True: pass"])
            Scenario(desktop).seeded_run(runs=loaded, deletes=LOADED_DELETES)
        else:
            desktop.start()
            getattr(desktop, "scenario", Scenario)(desktop).play()
    except Unavailable as reason:
        print(f"SKIP ({desktop.name}): {reason}", file=sys.stderr)
        return SKIPPED
    except Exception as failure:  # a tool that failed as well as a check
        if not isinstance(failure, Failure):
            failure = f"{type(failure).__name__}: {failure}"
        print(f"FAIL ({desktop.name}): {failure}", file=sys.stderr)
        desktop.report(sys.stderr)
        try:
            path = os.path.join(os.getcwd(), f"e2e-{desktop.name}-failure.png")
            desktop.save_shot(path)
            print("screenshot:", path, file=sys.stderr)
        except Exception as error:
            print(f"no screenshot: {error}", file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        desktop.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"end-to-end ({desktop.name}{', loaded' if loaded else ''}): all checks passed in "
          f"{time.monotonic() - started:.1f} s")
    return 0
