#!/usr/bin/env python3
"""Brimfall as a user meets it on real desktops: the real program on a real display server,
under a real window manager, driven by real key events and checked through pictures of the
screen. Each environment below says only how it starts, how it sends keys, how it takes
pictures and how its window manager tells where the windows are; the scenario and every check
are shared (desktop.py).

Usage: e2e_test.py ENVIRONMENT PATH-TO-BRIMFALL PATH-TO-BRIMFALL-TRACE [LOADED-RUNS]"""

import functools
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree

from desktop import (COLD_START, Desktop, LSAN_SUPPRESSIONS, X_SESSION, Failure, KWinFakeInput,
                     Screen, SessionAgent, Unavailable, X11Desktop, XConnection, check,
                     device_length,
                     evdev_codes, main, wait_for)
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


WAIT_OVERVIEW = 20

@functools.lru_cache(maxsize=None)
def package_major(package):
    """The major version of an installed Debian package, 0 when it is not installed."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                         text=True).stdout
    found = re.match(r"(?:\d+:)?(\d+)", out)
    return int(found.group(1)) if found else 0


def kde_session(wayland):
    """What Plasma's session start (startplasma, and the display manager from the session's
    file) gives every program. Plasma 6 names its Wayland session plain "plasma" and its X11
    one "plasmax11", keeps Qt's portal theme off on X11, and lets Qt's Wayland clients
    reconnect to a restarted KWin."""
    session = {"XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_DESKTOP": "KDE",
               "KDE_FULL_SESSION": "true", "KDE_SESSION_UID": str(os.getuid())}
    if package_major("kwin-wayland") >= 6:
        session.update(KDE_SESSION_VERSION="6", KDE_APPLICATIONS_AS_SCOPE="1",
                       XDG_MENU_PREFIX="plasma-")
        if wayland:
            session.update(XDG_SESSION_TYPE="wayland", DESKTOP_SESSION="plasma",
                           QT_WAYLAND_RECONNECT="1")
        else:
            session.update(X_SESSION, DESKTOP_SESSION="plasmax11", QT_NO_XDG_DESKTOP_PORTAL="1")
    else:
        session.update(KDE_SESSION_VERSION="5")
        if wayland:
            session.update(XDG_SESSION_TYPE="wayland", DESKTOP_SESSION="plasmawayland",
                           PLASMA_USE_QT_SCALING="1")
        else:
            session.update(X_SESSION, DESKTOP_SESSION="plasma")
    return session


def kde_home(workdir):
    """A home of the session's own, in which KWin animates nothing: a picture taken while it
    scales a new window up shows the run's disc elsewhere than it is. A user turns this on in
    System Settings (the animation speed "instant"), which writes kdeglobals so."""
    home = os.path.join(workdir, "home")
    os.makedirs(os.path.join(home, ".config"), 0o700, exist_ok=True)
    with open(os.path.join(home, ".config", "kdeglobals"), "w") as f:
        f.write("[KDE]\nAnimationDurationFactor=0\n")
    return home


class KWinX11(X11Desktop):
    """Plasma's window manager on X11, with its compositor."""

    name = "kwin_x11"

    @property
    def session(self):
        return kde_session(wayland=False)

    def env(self):
        return dict(super().env(), HOME=kde_home(self.workdir))

    def start_wm(self):
        # Its session bus already knows the display (start_display), or KDE's shortcut daemon,
        # which the bus starts for it, aborts.
        self.start_wm_process(["kwin_x11", "--replace"], self.wm_running)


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
        # The output's mode is in device pixels; at a scale other than 1 its logical size, the
        # program's screen, is the desktop's size.
        mode = (f"{device_length(self.width, self.scale)}x"
                f"{device_length(self.height, self.scale)}")
        scale = f" scale {self.scale:g}" if self.scale != 1 else ""
        with open(config, "w") as f:
            f.write(f"output * resolution {mode} position 0,0{scale}\n"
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

    # grim's pictures are at the output's own scale: by default grim takes the highest whole
    # scale the outputs announce (2 for 1.5), and would resample the output's pixels to it.
    def grim(self, kind):
        return self.client("grim", "-s", f"{self.scale:g}", "-t", kind, "-")

    def shot(self):
        out = self.grim("ppm")
        check(out.returncode == 0, "grim failed: " + out.stderr.decode(errors="replace"))
        return Screen.from_ppm(out.stdout)

    def save_shot(self, path):
        out = self.grim("png")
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
        # sway gives logical pixels; the output's device pixels are those times its scale.
        view = self.view(window)
        outer, inner = view["rect"], view["window_rect"]
        x, y = outer["x"] + inner["x"], outer["y"] + inner["y"]
        left, top = device_length(x, self.scale), device_length(y, self.scale)
        return (left, top, device_length(x + inner["width"], self.scale) - left,
                device_length(y + inner["height"], self.scale) - top)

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


class SwayFractional(Sway):
    """sway with its output at scale 1.5 (a 1920x1080 mode, 1280x720 logical): Qt 6.5 and later
    take the fractional scale from the compositor (wp_fractional_scale_v1 and wp_viewporter),
    and the run must still be sharp, one buffer pixel to one pixel of the output."""

    name = "sway_fractional"
    scale = 1.5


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



class KWinWayland(Desktop):
    """Plasma's compositor on Wayland, on its virtual backend, the program a native Wayland
    client. Keys come through KWin's fake input protocol, pictures and the windows from KWin
    itself over the session bus."""

    name = "kwin_wayland"
    width, height = 1280, 720

    @property
    def session(self):
        return kde_session(wayland=True)

    # A window's contents, in device pixels, and its place in the stacking order.
    WINDOWS_SCRIPT = """
var found = [];
var clients = windows();
var order = workspace.stackingOrder || [];
for (var i = 0; i < clients.length; ++i) {
    var c = clients[i];
    var g = c.bufferGeometry;
    var stacked = order.indexOf(c);
    found.push({id: c.internalId.toString(), caption: c.caption, x: g.x, y: g.y,
                width: g.width, height: g.height, fullScreen: c.fullScreen,
                active: activeWindow() === c, minimized: c.minimized,
                stacking: stacked >= 0 ? stacked : c.stackingOrder});
}
report(JSON.stringify(found));
"""

    def start_display(self):
        self.home = kde_home(self.workdir)
        self.runtime = os.path.join(self.workdir, "runtime")
        os.mkdir(self.runtime, 0o700)
        # Debian's kwin_wayland carries a file capability, which a container may not grant:
        # its exec then fails. A copy carries none.
        kwin = os.path.join(self.workdir, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        self.bus = None
        self.wayland = None
        proc = self.procs.start(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                env=self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.bus = proc.stdout.readline().decode().strip()
        check(self.bus, "dbus-daemon did not report its address")
        self.log = open(os.path.join(self.workdir, "kwin.log"), "wb")
        env = self.env()
        env.update(KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1")
        socket_name = "wayland-brimfall"
        self.kwin = self.procs.start(
            [kwin, "--virtual", "--width", str(self.width), "--height", str(self.height),
             "--no-lockscreen", "--socket", socket_name],
            env=env, stdout=self.log, stderr=self.log)
        self.agent = SessionAgent(self.procs, self.env(), self.log)

        def ready():
            check(self.kwin.poll() is None,
                  f"kwin_wayland exited with status {self.kwin.returncode}:\n{self.kwin_log()}")
            if not os.path.exists(os.path.join(self.runtime, socket_name)):
                return False
            return self.agent.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", "(s)",
                                   "org.kde.KWin")[0]

        wait_for("kwin_wayland to start", ready, timeout=COLD_START, explain=self.kwin_log)
        self.require_screenshots()
        self.wayland = socket_name
        self.input = KWinFakeInput(os.path.join(self.runtime, socket_name))

    def require_screenshots(self):
        """KWin's pictures come from its screenshot effect, which KWin 6 loads only when it
        composites with OpenGL; its virtual backend does so only on a DRM render node (a GPU's,
        or the kernel's vgem). KWin 5 composites with OpenGL in software without one."""
        def has_screenshots():
            return self.agent.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", "(s)",
                                   "org.kde.KWin.ScreenShot2")[0]

        try:
            wait_for("KWin's screenshot service", has_screenshots, timeout=10)
        except Failure:
            if os.path.isdir("/dev/dri"):
                raise
            raise Unavailable(
                "KWin offers no screenshots (org.kde.KWin.ScreenShot2): it composites with "
                "QPainter, as its virtual backend has no DRM render node on this machine (no "
                "/dev/dri: no GPU and no vgem), and its screenshot effect needs OpenGL "
                "compositing") from None

    def kwin_log(self):
        with open(os.path.join(self.workdir, "kwin.log"), "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8", **self.session}
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        if self.wayland:
            env["WAYLAND_DISPLAY"] = self.wayland
        return env

    def start_program(self, *args):
        env = self.env()
        env.update(LSAN_OPTIONS="fast_unwind_on_malloc=0:print_suppressions=0:suppressions=" +
                   LSAN_SUPPRESSIONS)
        return self.procs.start([self.program, *args], env=env, stdout=subprocess.DEVNULL,
                                stderr=self.stderr)

    def key(self, *keys):
        for key in keys:
            codes = evdev_codes(key)
            for code in codes:
                self.input.key_event(code, True)
            time.sleep(0.03)
            for code in reversed(codes):
                self.input.key_event(code, False)
            time.sleep(0.03)

    def hold(self, keys, seconds):
        codes = [code for key in keys for code in evdev_codes(key)]
        for code in codes:
            self.input.key_event(code, True)
        try:
            time.sleep(seconds)
        finally:
            for code in reversed(codes):
                self.input.key_event(code, False)

    # QImage's formats of 4 bytes a pixel, as bytes in memory on a little-endian machine.
    QIMAGE_ORDERS = {4: "BGRX", 5: "BGRA", 6: "BGRA", 16: "RGBX", 17: "RGBA", 18: "RGBA"}

    def shot(self):
        # The whole workspace as KWin composes it, alpha included.
        reply, data = self.agent.request(
            "capture", dest="org.kde.KWin", path="/org/kde/KWin/ScreenShot2",
            interface="org.kde.KWin.ScreenShot2", method="CaptureWorkspace",
            signature="(a{sv})", args=[{}])
        return self.raw_picture(reply, data)

    def raw_picture(self, reply, data):
        check(reply and reply[0].get("type") == "raw", f"KWin's picture is not raw: {reply}")
        info = reply[0]
        check(info["format"] in self.QIMAGE_ORDERS, f"KWin's picture has format {info['format']}")
        return Screen.from_32bit(data, info["width"], info["height"], info["stride"],
                                 self.QIMAGE_ORDERS[info["format"]])

    def window_picture(self, window):
        # The window alone, as KWin holds it: the workspace's picture is opaque whatever the
        # windows' alpha.
        reply, data = self.agent.request(
            "capture", dest="org.kde.KWin", path="/org/kde/KWin/ScreenShot2",
            interface="org.kde.KWin.ScreenShot2", method="CaptureWindow",
            signature="(sa{sv})", args=[window, {}])
        return self.raw_picture(reply, data)

    def save_shot(self, path):
        s = self.shot()
        with open(path + ".ppm", "wb") as f:
            f.write(b"P6 %d %d 255\n" % (s.width, s.height) + s.data)
        subprocess.run(["convert", path + ".ppm", path], timeout=30, check=True)
        os.unlink(path + ".ppm")

    # KWin 6 renamed the scripting API's clients to windows.
    SCRIPT_HELPERS = """
function windows() {
    return workspace.windowList ? workspace.windowList() : workspace.clientList();
}
function activeWindow() {
    return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
}
"""

    def script(self, code):
        return self.agent.request("kwin_script", code=self.SCRIPT_HELPERS + code)[0]

    def windows(self):
        return [w for w in json.loads(self.script(self.WINDOWS_SCRIPT)) if not w["minimized"]]

    def find(self, window):
        return next((w for w in self.windows() if w["id"] == window), None)

    def window(self, title):
        return next((w["id"] for w in self.windows() if w["caption"] == title), None)

    def window_rect(self, window):
        w = self.find(window)
        return round(w["x"]), round(w["y"]), round(w["width"]), round(w["height"])

    def focused(self):
        return next((w["id"] for w in self.windows() if w["active"]), None)

    def describe_window(self, window):
        w = self.find(window) if window is not None else None
        return f"{window} ({w['caption']})" if w else str(window)

    def on_top(self, run, dialog):
        run_w, dialog_w = self.find(run), self.find(dialog)
        if not run_w or not run_w["fullScreen"]:
            return "the run is not full screen"
        if dialog_w and dialog_w["stacking"] > run_w["stacking"]:
            return "the dialog is stacked above the run"
        return None

    def wm_close(self, window):
        self.script(f"""
var clients = windows();
for (var i = 0; i < clients.length; ++i)
    if (clients[i].internalId.toString() == {json.dumps(window)})
        clients[i].closeWindow();
report("closed");
""")

    def window_list(self):
        return "\n".join(json.dumps(w) for w in self.windows())


GNOME_SESSION = {"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome",
                 "DESKTOP_SESSION": "gnome", "XDG_MENU_PREFIX": "gnome-"}

# X keysyms of the keys the scenario presses.
KEYSYMS = {"Return": 0xff0d, "Escape": 0xff1b, "Delete": 0xffff, "Left": 0xff51, "Up": 0xff52,
           "Right": 0xff53, "Down": 0xff54, "F4": 0xffc1, "alt": 0xffe9, "ctrl": 0xffe3,
           "shift": 0xffe1, "Shift_L": 0xffe1}


# The test's shell extension, which opens the shell's Eval: GNOME Shell 45 and later load only
# ES modules whose default export is the extension's class; earlier ones only plain scripts.
GNOME_EXTENSION_MODULE = """\
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class BrimfallTests extends Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() {}
}
"""
GNOME_EXTENSION_LEGACY = """\
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() {}
"""


@functools.lru_cache(maxsize=None)
def gnome_shell_version():
    """The installed GNOME Shell's major version, as its extensions' metadata names it."""
    out = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True,
                         timeout=60).stdout
    found = re.search(r"(\d+)\.", out)
    check(found, f"gnome-shell --version said {out!r}")
    return int(found.group(1))


@functools.lru_cache(maxsize=None)
def qt_wayland_decoration():
    """The frame Qt draws around a window of its own on GNOME: Adwaita where its plugin is
    installed (Qt 6.8 and later), else the plain one every Qt has."""
    out = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_PLUGINS"], capture_output=True,
                         text=True, timeout=60).stdout.strip()
    check(out, "qtpaths6 did not name Qt's plugin folder")
    plugins = os.path.join(out, "wayland-decoration-client")
    return "adwaita" if os.path.exists(os.path.join(plugins, "libadwaita.so")) else "bradient"


class GnomeWayland(Desktop):
    """GNOME Shell on its headless backend, as GNOME's default session runs it, the program a
    native Wayland client. gnome-shell runs as an unprivileged user (nobody, when the tests run
    as root) with a home, runtime folder and buses of its own. Keys come through mutter's
    remote desktop, pictures from GNOME Shell's screenshot service; where the windows are, which
    has the keyboard and the close come from the shell's own state (its Eval, which a small
    extension of the test's home opens, as Looking Glass does)."""

    name = "gnome_wayland"
    width, height = 1280, 720
    NOBODY = 65534
    other_user = os.geteuid() == 0
    session = dict(GNOME_SESSION, XDG_SESSION_TYPE="wayland")
    shell_args = ["--no-x11"]
    EXTENSION = "brimfall-e2e@brimfall.invalid"
    # GNOME Shell leaves the drawing of a window's frame to the client, and Qt draws its own.
    # Which one depends on the Qt: from 6.8 on, Qt draws GNOME's (Adwaita) wherever its plugin
    # is installed and the session names GNOME, else its older plain one. Each is given as the
    # shadow it casts around the window geometry it declares to mutter, and the border and title
    # bar it draws inside that geometry around the contents (left, top, right, bottom).
    CLIENT_FRAMES = {"adwaita": ((10, 10, 10, 10), (1, 39, 1, 1)),
                     "bradient": ((0, 0, 0, 0), (3, 30, 3, 3))}

    def start_display(self):
        self.user = self.NOBODY if self.other_user else None
        program = os.path.join(self.workdir, "brimfall")
        shutil.copy(self.program, program)
        os.chmod(program, 0o755)
        self.program = program
        self.suppressions = os.path.join(self.workdir, "lsan.supp")
        shutil.copy(LSAN_SUPPRESSIONS, self.suppressions)
        os.chmod(self.suppressions, 0o644)
        self.home = os.path.join(self.workdir, "home")
        self.runtime = os.path.join(self.workdir, "runtime")
        self.shots = os.path.join(self.workdir, "shots")
        extension = os.path.join(self.home, ".local/share/gnome-shell/extensions", self.EXTENSION)
        settings = os.path.join(self.home, ".config/glib-2.0/settings")
        for folder in (self.runtime, self.shots, extension, settings):
            os.makedirs(folder, 0o700)
        version = gnome_shell_version()
        with open(os.path.join(extension, "metadata.json"), "w") as f:
            json.dump({"uuid": self.EXTENSION, "name": "Brimfall end-to-end tests",
                       "description": "Opens the shell's Eval to the tests",
                       "shell-version": [str(version)]}, f)
        with open(os.path.join(extension, "extension.js"), "w") as f:
            f.write(GNOME_EXTENSION_MODULE if version >= 45 else GNOME_EXTENSION_LEGACY)
        # The shell's settings: the extension on, and neither the welcome dialog nor the
        # notice of the Eval opened over the windows (banners off, as "Do Not Disturb" does).
        # No key repeat: on a busy machine a key's release can come late enough for Xwayland
        # to repeat the key (a second Escape would end the program).
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gnome/shell]\n"
                    f"enabled-extensions=['{self.EXTENSION}']\n"
                    "welcome-dialog-last-shown-version='999'\n"
                    "[org/gnome/desktop/notifications]\n"
                    "show-banners=false\n"
                    "[org/gnome/desktop/peripherals/keyboard]\n"
                    "repeat=false\n")
        if self.user is not None:
            for root, dirs, files in os.walk(self.workdir):
                for name in dirs + files:
                    os.chown(os.path.join(root, name), self.user, self.user)
        self.bus = None
        self.wayland = None
        self.x11 = None
        # gnome-shell's start-up throws without a system bus: a private one serves.
        self.system_bus = self.start_bus()
        self.bus = self.start_bus()
        self.log = open(os.path.join(self.workdir, "gnome-shell.log"), "wb")
        env = self.env()
        env.update(GSETTINGS_BACKEND="keyfile", DBUS_SYSTEM_BUS_ADDRESS=self.system_bus)
        socket_name = "wayland-brimfall"
        self.shell = self.procs.start(
            ["gnome-shell", "--headless", "--wayland", *self.shell_args, "--wayland-display",
             socket_name, "--virtual-monitor", f"{self.width}x{self.height}"],
            user=self.user, env=env, stdout=self.log, stderr=self.log)
        self.agent = SessionAgent(self.procs, self.env(), self.log, user=self.user)

        def ready():
            check(self.shell.poll() is None,
                  f"gnome-shell exited with status {self.shell.returncode}:\n{self.shell_log()}")
            if not os.path.exists(os.path.join(self.runtime, socket_name)):
                return False
            if not self.agent.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", "(s)",
                                   "org.gnome.Shell")[0]:
                return False
            try:
                return self.eval("Main.layoutManager._startingUp === false") is True
            except Failure:  # the shell has its name on the bus before its objects
                return False

        wait_for("gnome-shell to start", ready, timeout=COLD_START, explain=self.shell_log)
        self.wayland = socket_name
        if "--no-x11" not in self.shell_args:
            # Xwayland's display and the key to it, as the shell hands them to the session.
            self.x11 = (self.eval("GLib.getenv('DISPLAY')"), self.eval("GLib.getenv('XAUTHORITY')"))
            check(self.x11[0], "gnome-shell started no Xwayland")
        # Keys: a remote desktop session, kept on the agent's one connection.
        remote = ("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                  "org.gnome.Mutter.RemoteDesktop")
        (self.remote,) = self.agent.call(*remote, "CreateSession")
        self.agent.call(remote[0], self.remote, "org.gnome.Mutter.RemoteDesktop.Session", "Start")
        # The first key after the start can be lost: a harmless one first.
        self.keysym(KEYSYMS["Shift_L"], True)
        self.keysym(KEYSYMS["Shift_L"], False)
        # The shell starts in the overview; Escape leaves it.
        wait_for("the overview to close", lambda: self.eval("Main.overview.visible") is False or
                 self.key("Escape"), timeout=WAIT_OVERVIEW)

    def start_bus(self):
        proc = self.procs.start(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                user=self.user, env=self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        address = proc.stdout.readline().decode().strip()
        check(address, "dbus-daemon did not report its address")
        return address

    def shell_log(self):
        with open(os.path.join(self.workdir, "gnome-shell.log"), "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8", **self.session}
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        if self.wayland:
            env["WAYLAND_DISPLAY"] = self.wayland
        if self.x11:
            env["DISPLAY"], env["XAUTHORITY"] = self.x11
        return env

    def eval(self, code):
        ok, result = self.agent.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                                     "Eval", "(s)", code)
        check(ok, f"GNOME Shell's Eval failed: {result or 'closed (no unsafe mode)'}")
        return json.loads(result) if result else None

    program_env = {}

    def start_program(self, *args):
        env = self.env()
        env.update(self.program_env)
        env.update(LSAN_OPTIONS="fast_unwind_on_malloc=0:print_suppressions=0:suppressions=" +
                   self.suppressions)
        return self.procs.start([self.program, *args], user=self.user, env=env,
                                stdout=subprocess.DEVNULL, stderr=self.stderr)

    def keysym(self, keysym, pressed):
        self.agent.call("org.gnome.Mutter.RemoteDesktop", self.remote,
                        "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym", "(ub)",
                        keysym, pressed)

    def key(self, *keys):
        for key in keys:
            syms = [KEYSYMS.get(part, ord(part[0])) for part in key.split("+")]
            for sym in syms:
                self.keysym(sym, True)
            time.sleep(0.03)
            for sym in reversed(syms):
                self.keysym(sym, False)
            time.sleep(0.03)

    def hold(self, keys, seconds):
        syms = [KEYSYMS[key] for key in keys]
        for sym in syms:
            self.keysym(sym, True)
        try:
            time.sleep(seconds)
        finally:
            for sym in reversed(syms):
                self.keysym(sym, False)

    def shot(self):
        path = os.path.join(self.shots, "screen.png")
        ok, used = self.agent.call("org.gnome.Shell", "/org/gnome/Shell/Screenshot",
                                   "org.gnome.Shell.Screenshot", "Screenshot", "(bbs)",
                                   False, False, path)
        check(ok, "GNOME Shell took no screenshot")
        data = subprocess.run(["convert", used, "-depth", "8", "rgba:-"], capture_output=True,
                              check=True, timeout=30).stdout
        os.unlink(used)
        return Screen.from_rgba(data, self.width, self.height)

    def save_shot(self, path):
        s = self.shot()
        with open(path + ".ppm", "wb") as f:
            f.write(b"P6 %d %d 255\n" % (s.width, s.height) + s.data)
        subprocess.run(["convert", path + ".ppm", path], timeout=30, check=True)
        os.unlink(path + ".ppm")

    WINDOWS = """(function () {
    const windows = global.display.sort_windows_by_stacking(
        global.get_window_actors().map(a => a.meta_window));
    const focus = global.display.focus_window;
    return JSON.stringify(windows.map((w, i) => {
        const f = w.get_frame_rect(), r = w.frame_rect_to_client_rect(f);
        return {id: w.get_id(), title: w.get_title(), x: r.x, y: r.y, width: r.width,
                height: r.height, frame: [f.x, f.y, f.width, f.height],
                fullscreen: w.is_fullscreen(), focused: w === focus,
                stacking: i, minimized: w.minimized, wayland: w.get_client_type() === 0};
    }));
})()"""

    def windows(self):
        return [w for w in json.loads(self.eval(self.WINDOWS)) if not w["minimized"]]

    def find(self, window):
        return next((w for w in self.windows() if w["id"] == window), None)

    def window(self, title):
        return next((w["id"] for w in self.windows() if w["title"] == title), None)

    def window_rect(self, window):
        w = self.find(window)
        if w["fullscreen"] or not w["wayland"]:
            return w["x"], w["y"], w["width"], w["height"]
        decoration = qt_wayland_decoration()
        shadow, (left, top, right, bottom) = self.CLIENT_FRAMES[decoration]
        # The client's window is its geometry and the shadow around it: a frame other than
        # the one expected would put every picture of the contents in the wrong place.
        x, y, width, height = w["frame"]
        cast = (x - w["x"], y - w["y"], w["x"] + w["width"] - x - width,
                w["y"] + w["height"] - y - height)
        check(cast == shadow, f"the {w['title']} window casts a shadow of {cast} around its "
              f"geometry, not the {shadow} of Qt's {decoration} frame")
        return x + left, y + top, width - left - right, height - top - bottom

    def focused(self):
        return next((w["id"] for w in self.windows() if w["focused"]), None)

    def describe_window(self, window):
        w = self.find(window) if window is not None else None
        return f"{window} ({w['title']})" if w else str(window)

    def on_top(self, run, dialog):
        run_w, dialog_w = self.find(run), self.find(dialog)
        if not run_w or not run_w["fullscreen"]:
            return "the run is not full screen"
        if dialog_w and dialog_w["stacking"] > run_w["stacking"]:
            return "the dialog is stacked above the run"
        return None

    def wm_close(self, window):
        # What the window's close in the shell does.
        self.eval(f"global.get_window_actors().map(a => a.meta_window)"
                  f".filter(w => w.get_id() === {int(window)})"
                  f".forEach(w => w.delete(global.get_current_time())), true")

    def window_list(self):
        return "\n".join(json.dumps(w) for w in self.windows())


class GnomeXwayland(GnomeWayland):
    """The same GNOME session with Xwayland, the program an X11 client through it, as for a
    user whose Qt picks X11 on GNOME."""

    name = "gnome_xwayland"
    shell_args = []
    program_env = {"QT_QPA_PLATFORM": "xcb"}

    def destroy(self, window):
        # Destroys the X window itself, as on the X11 desktops.
        xid = self.eval(f"global.get_window_actors().map(a => a.meta_window)"
                        f".find(w => w.get_id() === {int(window)}).get_description()")
        kwargs = {"user": self.user} if self.user is not None else {}
        subprocess.run(["xdotool", "windowclose", str(int(xid.split()[0], 16))], env=self.env(),
                       capture_output=True, timeout=30, check=True, **kwargs)


ENVIRONMENTS = {kind.name: kind for kind in (Bare, Openbox, Xfwm4, Mutter, Sway, SwayFractional,
                                             HiDPI, TwoMonitors, ScreenSizeChange, KWinX11,
                                             KWinWayland, GnomeWayland, GnomeXwayland)}

if __name__ == "__main__":
    sys.exit(main(ENVIRONMENTS, sys.argv))
