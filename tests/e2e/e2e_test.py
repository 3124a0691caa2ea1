#!/usr/bin/env python3
"""Brimfall as a user meets it on real desktops: the real program on a real display server,
under a real window manager, driven by real key events and checked through pictures of the
screen. Each environment below says only how it starts, how it sends keys, how it takes
pictures and how its window manager tells where the windows are; the scenario and every check
are shared (desktop.py).

Usage: e2e_test.py ENVIRONMENT PATH-TO-BRIMFALL PATH-TO-BRIMFALL-TRACE [LOADED-RUNS]"""

import json
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree

from desktop import (COLD_START, Desktop, LSAN_SUPPRESSIONS, X_SESSION, Screen, X11Desktop,
                     XConnection, check, main, wait_for)
from desktop import MonitorsScenario, ScreenSizeScenario


class Bare(X11Desktop):
    """An X server and nothing else: no window manager stacks, focuses or closes windows, and
    no session tells the program of a desktop."""

    name = "bare"

    def stacking(self):
        # The server's own order; xwininfo lists the top window first.
        out = self.run("xwininfo", "-root", "-children").stdout
        return [int(w, 16) for w in reversed(re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M))]

    def wm_close(self, window):
        with XConnection(self.display) as x:
            x.send_wm_delete(window)


class Openbox(X11Desktop):
    """openbox's session, which names no desktop: Qt's generic theme."""

    name = "openbox"
    session = dict(X_SESSION, DESKTOP_SESSION="openbox", XDG_SESSION_DESKTOP="openbox")

    def start_wm(self):
        self.start_wm_process(["openbox", "--sm-disable"], self.wm_running)


class Xfwm4(X11Desktop):
    """Xfce's window manager with its compositor on."""

    name = "xfwm4"
    session = dict(X_SESSION, XDG_CURRENT_DESKTOP="XFCE", DESKTOP_SESSION="xfce",
                   XDG_SESSION_DESKTOP="xfce", XDG_MENU_PREFIX="xfce-")

    def start_wm(self):
        self.start_wm_process(["xfwm4", "--compositor=on"],
                              lambda: self.wm_running() and self.compositing())

    def compositing(self):
        with XConnection(self.display) as x:
            return x.selection_owner("_NET_WM_CM_S0") != 0


class Mutter(X11Desktop):
    """GNOME's window manager, as GNOME on Xorg runs it."""

    name = "mutter"
    session = dict(X_SESSION, XDG_CURRENT_DESKTOP="GNOME", DESKTOP_SESSION="gnome-xorg",
                   XDG_SESSION_DESKTOP="gnome-xorg", XDG_MENU_PREFIX="gnome-",
                   GNOME_DESKTOP_SESSION_ID="this-is-deprecated")

    def start_wm(self):
        self.start_wm_process(["mutter", "--x11", "--replace", "--sm-disable"],
                              self.wm_running)


class HiDPI(Openbox):
    """A screen of twice the pixels, with the program scaled by 2."""

    name = "hidpi"
    scale = 2
    program_env = {"QT_SCALE_FACTOR": "2"}


class Sway(Desktop):
    """sway on its headless backend, the program a native Wayland client. sway refuses to run as
    root, so as root the compositor and every client run as the unprivileged user nobody."""

    name = "sway"
    allowed_stderr = (
        # Each wtype call brings a new virtual keyboard, which Qt 6.4 greets so.
        "qt.qpa.wayland: Ignoring unexpected wl_keyboard.leave event.",
    )
    NOBODY = 65534
    other_user = os.geteuid() == 0
    # A sway session as a display manager starts it; Qt picks Wayland from the session's type.
    session = {"XDG_CURRENT_DESKTOP": "sway", "XDG_SESSION_TYPE": "wayland",
               "DESKTOP_SESSION": "sway", "XDG_SESSION_DESKTOP": "sway"}

    def start_display(self):
        self.user = self.NOBODY if self.other_user else None
        # Everything the user reads lies in the test's own folder, which it can enter: the
        # program, the leak suppressions, its home and its runtime folder.
        program = os.path.join(self.workdir, "brimfall")
        shutil.copy(self.program, program)
        os.chmod(program, 0o755)
        self.program = program
        self.suppressions = os.path.join(self.workdir, "lsan.supp")
        shutil.copy(LSAN_SUPPRESSIONS, self.suppressions)
        os.chmod(self.suppressions, 0o644)
        self.home = os.path.join(self.workdir, "home")
        self.runtime = os.path.join(self.workdir, "runtime")
        for folder in (self.home, self.runtime):
            os.mkdir(folder, 0o700)
            if self.user is not None:
                os.chown(folder, self.user, self.user)
        config = os.path.join(self.workdir, "sway.config")
        with open(config, "w") as f:
            f.write(f"output * resolution {self.width}x{self.height} position 0,0\n"
                    "xwayland disable\n")
        os.chmod(config, 0o644)
        self.bus = None
        self.start_bus()
        self.log = open(os.path.join(self.workdir, "sway.log"), "wb")
        env = self.env()
        env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        self.sway = self.procs.start(["sway", "-c", config], user=self.user, env=env,
                                     stdout=self.log, stderr=self.log)
        wait_for("sway to start", self.ready, timeout=COLD_START, explain=self.sway_log)

    def start_bus(self):
        """The session's own D-Bus, run as its user."""
        proc = self.procs.start(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                user=self.user, env=self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.bus = proc.stdout.readline().decode().strip()
        check(self.bus, "dbus-daemon did not report its address")

    def ready(self):
        check(self.sway.poll() is None,
              f"sway exited with status {self.sway.returncode}:\n{self.sway_log()}")
        sockets = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
        displays = [n for n in os.listdir(self.runtime) if re.fullmatch(r"wayland-\d+", n)]
        if not sockets or not displays:
            return False
        self.swaysock = os.path.join(self.runtime, sockets[0])
        self.wayland = displays[0]
        return self.swaymsg("-t", "get_outputs").returncode == 0

    def sway_log(self):
        with open(os.path.join(self.workdir, "sway.log"), "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8", **self.session}
        if getattr(self, "bus", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        if getattr(self, "wayland", None):
            env.update(WAYLAND_DISPLAY=self.wayland, SWAYSOCK=self.swaysock)
        return env

    def client(self, *argv, **kwargs):
        """Runs a client of the compositor as its user."""
        kwargs.setdefault("capture_output", True)
        return subprocess.run(argv, env=self.env(), timeout=30,
                              **({"user": self.user, "group": self.user, "extra_groups": []}
                                 if self.user is not None else {}), **kwargs)

    def swaymsg(self, *args):
        return self.client("swaymsg", *args, text=True)

    def start_program(self, *args):
        env = self.env()
        # Mesa's EGL leaks from inside a driver it unloads again: only a full stack reaches
        # the frames in libEGL_mesa that the suppressions name.
        env.update(LSAN_OPTIONS="fast_unwind_on_malloc=0:print_suppressions=0:suppressions=" +
                   self.suppressions)
        return self.procs.start([self.program, *args], user=self.user, env=env,
                                stdout=subprocess.DEVNULL, stderr=self.stderr)

    @staticmethod
    def wtype_keys(key):
        """wtype's arguments for "Return" or "alt+t"."""
        *modifiers, name = key.split("+")
        args = []
        for m in modifiers:
            args += ["-M", m]
        args += ["-k", name]
        for m in reversed(modifiers):
            args += ["-m", m]
        return args

    # Each wtype call brings a new virtual keyboard, and Qt drops a key that comes the instant
    # one appears: a lead, in milliseconds, ample on a busy machine.
    LEAD = "300"
    # Even so, on a busy machine a key is now and then lost: the scenario presses it again
    # when it has shown no effect.
    keys_may_be_lost = True

    def key(self, *keys):
        for key in keys:
            self.client("wtype", "-s", self.LEAD, *self.wtype_keys(key))

    def hold(self, keys, seconds):
        args = ["-s", self.LEAD]
        for k in keys:
            args += ["-P", k]
        args += ["-s", str(int(seconds * 1000))]
        for k in keys:
            args += ["-p", k]
        self.client("wtype", *args)

    def shot(self):
        out = self.client("grim", "-t", "ppm", "-")
        check(out.returncode == 0, "grim failed: " + out.stderr.decode(errors="replace"))
        return Screen.from_ppm(out.stdout)

    def save_shot(self, path):
        out = self.client("grim", "-t", "png", "-")
        with open(path, "wb") as f:
            f.write(out.stdout)

    def views(self):
        """Every window sway shows, as its tree's nodes."""
        out = self.swaymsg("-t", "get_tree")
        check(out.returncode == 0, "swaymsg get_tree failed: " + out.stderr)
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(out.stdout))
        return found

    def view(self, window):
        return next((v for v in self.views() if v["id"] == window), None)

    def window(self, title):
        view = next((v for v in self.views() if v.get("name") == title), None)
        if view is None:
            return None
        # The app id a dock finds the desktop file by, on the dialog and on the run alike.
        check(view.get("app_id") == "org.brimfall.brimfall",
              f"the {title} window's app_id is {view.get('app_id')!r}")
        return view["id"]

    def window_rect(self, window):
        view = self.view(window)
        outer, inner = view["rect"], view["window_rect"]
        return outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"]

    def focused(self):
        return next((v["id"] for v in self.views() if v.get("focused")), None)

    def describe_window(self, window):
        view = self.view(window) if window is not None else None
        return f"{window} ({view.get('name')})" if view else str(window)

    def on_top(self, run, dialog):
        # A full-screen view hides every other view of its workspace.
        run_view, dialog_view = self.view(run), self.view(dialog)
        if not run_view or not run_view.get("fullscreen_mode"):
            return "the run is not full screen"
        if dialog_view and dialog_view.get("visible"):
            return "the dialog is visible over the run"
        return None

    def wm_close(self, window):
        self.swaymsg(f"[con_id={window}]", "kill")

    def window_list(self):
        return "\n".join(
            f"{v['id']} {v.get('name')!r} focused={v.get('focused')} visible={v.get('visible')} "
            f"fullscreen={v.get('fullscreen_mode')} rect={v.get('rect')}" for v in self.views())


class TwoMonitors(Openbox):
    """One 3200x1080 Xvfb screen split by RandR into two monitors side by side, of different
    sizes, LEFT the primary one. openbox starts once the monitors are set (it reads them only
    when it starts)."""

    name = "monitors"
    width, height = 3200, 1080
    MONITORS = {"LEFT": (0, 0, 1280, 720), "RIGHT": (1280, 0, 1920, 1080)}
    PRIMARY = "LEFT"
    scenario = MonitorsScenario

    def start_wm(self):
        for name, (x, y, w, h) in self.MONITORS.items():
            primary = name == self.PRIMARY
            # The primary monitor takes the screen's one output, so that no monitor of the
            # whole screen is left beside the two.
            out = self.run("xrandr", "--setmonitor", ("*" if primary else "") + name,
                           f"{w}/{round(w * 25.4 / 96)}x{h}/{round(h * 25.4 / 96)}+{x}+{y}",
                           "screen" if primary else "none")
            check(out.returncode == 0, f"xrandr --setmonitor {name} failed: {out.stderr}")
        monitors = self.run("xrandr", "--listmonitors").stdout
        check(monitors.startswith(f"Monitors: {len(self.MONITORS)}"),
              "the screen's monitors are not the two set:\n" + monitors)
        super().start_wm()

    def move_window(self, window, x, y):
        self.xdotool("windowmove", str(window), str(x), str(y))


class ScreenSizeChange(Openbox):
    """A screen whose size changes: Xorg with the dummy video driver (Xvfb offers one size only),
    resized by xrandr, with openbox. Run as root, the test runs the server as the user nobody,
    so that it leaves the machine's consoles alone."""

    name = "screen-size"
    width, height = 1920, 1080
    SMALL = (1280, 720)
    scenario = ScreenSizeScenario
    NOBODY = 65534
    other_user = os.geteuid() == 0

    XORG_CONF = """\
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "card"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "1920x1080" 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync
    Modeline "1280x720" 74.50 1280 1344 1472 1664 720 723 728 748 -hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "card"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1920x1080" "1280x720"
        Virtual 1920 1080
    EndSubSection
EndSection
"""

    def start_display(self):
        user = self.NOBODY if self.other_user else None
        config = os.path.join(self.workdir, "xorg.conf")
        with open(config, "w") as f:
            f.write(self.XORG_CONF)
        os.chmod(config, 0o644)
        logs = os.path.join(self.workdir, "xorg")
        os.mkdir(logs, 0o755)
        if user is not None:
            os.chown(logs, user, user)
        read_fd, write_fd = os.pipe()
        self.xlog = open(os.path.join(self.workdir, "xorg.log"), "wb")
        # The server itself rather than the wrapper that may stand in its place, which lets only
        # the user at the console start it.
        server = "/usr/lib/xorg/Xorg" if os.path.exists("/usr/lib/xorg/Xorg") else "Xorg"
        self.procs.start(
            [server, "-config", config, "-logfile", os.path.join(logs, "server.log"),
             "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset", "-novtswitch"],
            user=user, pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=self.xlog)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        check(number.isdigit(), "Xorg did not report a display:\n" + self.xorg_log())
        self.display = ":" + number
        self.bus = None
        self.set_screen_size(self.width, self.height)
        self.start_bus()
        self.start_wm()

    def xorg_log(self):
        with open(os.path.join(self.workdir, "xorg.log"), "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def screen_size(self):
        out = self.xdotool("getdisplaygeometry").split()
        return tuple(int(v) for v in out) if len(out) == 2 else None

    def set_screen_size(self, width, height):
        """Changes the screen's size as a resolution change does, and waits until the server
        has it; pictures are then taken at that size."""
        out = self.run("xrandr", "-s", f"{width}x{height}")
        check(out.returncode == 0, f"xrandr -s {width}x{height} failed: {out.stderr}")
        wait_for(f"the screen to be {width}x{height}",
                 lambda: self.screen_size() == (width, height),
                 explain=lambda: f"it is {self.screen_size()}")
        self.width, self.height = width, height


ENVIRONMENTS = {kind.name: kind for kind in (Bare, Openbox, Xfwm4, Mutter, Sway, HiDPI,
                                             TwoMonitors, ScreenSizeChange)}

if __name__ == "__main__":
    sys.exit(main(ENVIRONMENTS, sys.argv))
