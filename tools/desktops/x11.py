"""X11: Xvfb with the window manager a subclass starts, driven by xdotool and read through the
X server."""

import collections
import ctypes
import ctypes.util
import os
import re
import subprocess
import time

from desktops.base import Desktop, lsan_options
from desktops.screen import Screen, device_length
from desktops.waiting import COLD_START, check, wait_for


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


class XvfbScreen(collections.namedtuple("XvfbScreen", "width height depth", defaults=(24,))):
    """The size of Xvfb's one screen, in pixels, and its depth in bits a pixel."""

    SYNTAX = "WIDTHxHEIGHT[xDEPTH]"

    @classmethod
    def parse(cls, text):
        """Reads WIDTHxHEIGHT[xDEPTH] (1920x1080, 800x600x16), depth 24 unless given; raises
        ValueError for anything else."""
        found = re.fullmatch(r"([0-9]+)x([0-9]+)(?:x([0-9]+))?", text)
        if not found:
            raise ValueError(f"{text!r} is no screen {cls.SYNTAX}")
        values = [int(v) for v in found.groups() if v is not None]
        if 0 in values:
            raise ValueError(f"{text!r} has a side or a depth of 0")
        return cls(*values)


def start_x_server(procs, argv, log, user=None):
    """Starts an X server (argv, its options but the display's), which picks its display itself
    (-displayfd), with its standard error going to the file log; gives the display, ":N"."""
    read_fd, write_fd = os.pipe()
    with open(log, "wb") as stderr:
        procs.start([*argv, "-displayfd", str(write_fd)], user=user, pass_fds=(write_fd,),
                    stdout=subprocess.DEVNULL, stderr=stderr)
    os.close(write_fd)
    # The server writes the number once it listens; a server that fails closes the pipe first.
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    check(number.isdigit(), f"{os.path.basename(argv[0])} did not report a display")
    return ":" + number


def start_xvfb(procs, screen, log):
    """Starts Xvfb with one screen of an XvfbScreen; gives its display."""
    # -noreset: the server keeps its state when its last client leaves, rather than drop every
    # window property, RandR monitor and atom and start over. A desktop's monitors are set
    # before its window manager connects, a test's tools come and go one after the other, and
    # a client that connects while the server starts over can fail.
    return start_x_server(
        procs, ["Xvfb", "-screen", "0", f"{screen.width}x{screen.height}x{screen.depth}",
                "-nolisten", "tcp", "-noreset"], log)


def root_picture(display, width, height):
    """The X server's root window as it is now, a screen of width x height device pixels."""
    data = subprocess.run(
        ["import", "-display", display, "-window", "root", "-depth", "8", "rgb:-"],
        capture_output=True, check=True, timeout=30).stdout
    return Screen(data, width, height)


def save_root_picture(display, path):
    subprocess.run(["import", "-display", display, "-window", "root", path], timeout=30,
                   check=True)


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

    def device_size(self):
        """The screen's size in device pixels."""
        return device_length(self.width, self.scale), device_length(self.height, self.scale)

    def start_display(self):
        width, height = self.device_size()
        self.display = start_xvfb(self.procs, XvfbScreen(width, height),
                                  os.path.join(self.workdir, "xvfb.log"))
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
        env["LSAN_OPTIONS"] = lsan_options()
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
        return root_picture(self.display, *self.device_size())

    def save_shot(self, path):
        save_root_picture(self.display, path)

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
