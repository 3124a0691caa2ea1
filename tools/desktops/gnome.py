"""GNOME Shell on its headless backend, the program native on Wayland or through Xwayland."""

import functools
import json
import os
import re
import subprocess
import time

from desktops.agent import SessionAgent
from desktops.processes import as_user, unprivileged_user
from desktops.screen import Screen, device_length
from desktops.scripted import ScriptedWindows
from desktops.waiting import COLD_START, Failure, check, wait_for
from desktops.wayland import WaylandDesktop


WAIT_OVERVIEW = 20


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


class GnomeWayland(ScriptedWindows, WaylandDesktop):
    """GNOME Shell on its headless backend, as GNOME's default session runs it, the program a
    native Wayland client. gnome-shell runs as an unprivileged user (nobody, when the tests run
    as root) with a home, runtime folder and buses of its own. Keys come through mutter's
    remote desktop, pictures from GNOME Shell's screenshot service; where the windows are, which
    has the keyboard and the close come from the shell's own state (its Eval, which a small
    extension of the test's home opens, as Looking Glass does)."""

    name = "gnome_wayland"
    width, height = 1280, 720
    other_user = unprivileged_user() is not None
    session = dict(GNOME_SESSION, XDG_SESSION_TYPE="wayland")
    shell_args = ["--no-x11"]
    # Xwayland's display and its key, when the shell starts one.
    x11 = None
    EXTENSION = "brimfall-e2e@brimfall.invalid"
    # GNOME Shell leaves the drawing of a window's frame to the client, and Qt draws its own.
    # Which one depends on the Qt: from 6.8 on, Qt draws GNOME's (Adwaita) wherever its plugin
    # is installed and the session names GNOME, else its older plain one. Each is given as the
    # shadow it casts around the window geometry it declares to mutter, and the border and title
    # bar it draws inside that geometry around the contents (left, top, right, bottom).
    CLIENT_FRAMES = {"adwaita": ((10, 10, 10, 10), (1, 39, 1, 1)),
                     "bradient": ((0, 0, 0, 0), (3, 30, 3, 3))}

    def start_display(self):
        self.user = unprivileged_user()
        self.copy_for_user()
        self.prepare_home()
        self.start_buses()
        socket_name = "wayland-brimfall"
        self.start_shell(socket_name)
        wait_for("gnome-shell to start", lambda: self.shell_ready(socket_name),
                 timeout=COLD_START, explain=self.shell_log)
        self.wayland = socket_name
        if "--no-x11" not in self.shell_args:
            self.find_xwayland()
        self.start_remote_desktop()
        self.leave_overview()

    def prepare_home(self):
        """Makes the session's folders in the test's own: a home with the test's extension and
        the shell's settings, a runtime folder and one for the pictures; then gives everything in
        the test's folder to the shell's user."""
        self.home = os.path.join(self.workdir, "home")
        self.runtime = os.path.join(self.workdir, "runtime")
        self.shots = os.path.join(self.workdir, "shots")
        extension = os.path.join(self.home, ".local/share/gnome-shell/extensions", self.EXTENSION)
        settings = os.path.join(self.home, ".config/glib-2.0/settings")
        for folder in (self.runtime, self.shots, extension, settings):
            os.makedirs(folder, 0o700)
        self.write_extension(extension)
        self.write_settings(settings)
        if self.user is not None:
            for root, dirs, files in os.walk(self.workdir):
                for name in dirs + files:
                    os.chown(os.path.join(root, name), self.user, self.user)

    def write_extension(self, folder):
        """Writes the test's extension into folder, in the form the installed shell loads."""
        version = gnome_shell_version()
        with open(os.path.join(folder, "metadata.json"), "w") as f:
            json.dump({"uuid": self.EXTENSION, "name": "Brimfall end-to-end tests",
                       "description": "Opens the shell's Eval to the tests",
                       "shell-version": [str(version)]}, f)
        with open(os.path.join(folder, "extension.js"), "w") as f:
            f.write(GNOME_EXTENSION_MODULE if version >= 45 else GNOME_EXTENSION_LEGACY)

    def write_settings(self, folder):
        # The shell's settings: the extension on, and neither the welcome dialog nor the
        # notice of the Eval opened over the windows (banners off, as "Do Not Disturb" does).
        # No key repeat: on a busy machine a key's release can come late enough for Xwayland
        # to repeat the key (a second Escape would end the program).
        with open(os.path.join(folder, "keyfile"), "w") as f:
            f.write("[org/gnome/shell]\n"
                    f"enabled-extensions=['{self.EXTENSION}']\n"
                    "welcome-dialog-last-shown-version='999'\n"
                    "[org/gnome/desktop/notifications]\n"
                    "show-banners=false\n"
                    "[org/gnome/desktop/peripherals/keyboard]\n"
                    "repeat=false\n")

    def start_buses(self):
        """Starts a private system bus and the session's bus, before the session has a
        display."""
        self.bus = None
        self.wayland = None
        self.x11 = None
        # gnome-shell's start-up throws without a system bus: a private one serves.
        self.system_bus = self.session_bus()
        self.bus = self.session_bus()

    def start_shell(self, socket_name):
        """Starts gnome-shell on its headless backend, one virtual monitor the desktop's size,
        serving Wayland on socket_name, and the agent that speaks to it on the session's bus."""
        self.log = open(os.path.join(self.workdir, "gnome-shell.log"), "wb")
        env = self.env()
        env.update(GSETTINGS_BACKEND="keyfile", DBUS_SYSTEM_BUS_ADDRESS=self.system_bus)
        self.shell = self.procs.start(
            ["gnome-shell", "--headless", "--wayland", *self.shell_args, "--wayland-display",
             socket_name, "--virtual-monitor", f"{self.width}x{self.height}"],
            user=self.user, env=env, stdout=self.log, stderr=self.log)
        self.agent = SessionAgent(self.procs, self.env(), self.log, user=self.user)

    def shell_ready(self, socket_name):
        """Whether the shell serves its Wayland socket and its service on the bus and has
        finished starting up; fails once it has exited."""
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

    def find_xwayland(self):
        # Xwayland's display and the key to it, as the shell hands them to the session.
        self.x11 = (self.eval("GLib.getenv('DISPLAY')"), self.eval("GLib.getenv('XAUTHORITY')"))
        check(self.x11[0], "gnome-shell started no Xwayland")

    def start_remote_desktop(self):
        # Keys: a remote desktop session, kept on the agent's one connection.
        remote = ("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                  "org.gnome.Mutter.RemoteDesktop")
        (self.remote,) = self.agent.call(*remote, "CreateSession")
        self.agent.call(remote[0], self.remote, "org.gnome.Mutter.RemoteDesktop.Session", "Start")
        # The first key after the start can be lost: a harmless one first.
        self.keysym(KEYSYMS["Shift_L"], True)
        self.keysym(KEYSYMS["Shift_L"], False)

    def leave_overview(self):
        # The shell starts in the overview; Escape leaves it.
        wait_for("the overview to close", lambda: self.eval("Main.overview.visible") is False or
                 self.key("Escape"), timeout=WAIT_OVERVIEW)

    def shell_log(self):
        return self.log_tail("gnome-shell.log")

    def env(self):
        env = super().env()
        if self.x11:
            env["DISPLAY"], env["XAUTHORITY"] = self.x11
        return env

    def eval(self, code):
        ok, result = self.agent.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                                     "Eval", "(s)", code)
        check(ok, f"GNOME Shell's Eval failed: {result or 'closed (no unsafe mode)'}")
        return json.loads(result) if result else None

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
        return Screen.from_rgba(data, device_length(self.width, self.scale),
                                device_length(self.height, self.scale))

    DISPLAY_CONFIG = ("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                      "org.gnome.Mutter.DisplayConfig")

    def set_output_scale(self, scale):
        """As GNOME's display settings do: the monitor's configuration applied through mutter's
        display configuration service, its current mode with the new scale (for this session
        alone). mutter offers only the scales that leave the monitor a usable logical size."""
        serial, monitors, _, _ = self.agent.call(*self.DISPLAY_CONFIG, "GetCurrentState")
        check(len(monitors) == 1, f"{len(monitors)} monitors, not one")
        (connector, _, _, _), modes, _ = monitors[0]
        current = [m for m in modes if m[6].get("is-current")]
        check(current, f"{connector} has no current mode")
        mode_id, width, height, _, _, scales, _ = current[0]
        check(any(abs(s - scale) < 1e-6 for s in scales),
              f"mutter offers the scales {scales} for {width}x{height}, not {scale:g}")
        # Method 1: temporary, as a change not yet confirmed in the settings.
        self.agent.call(*self.DISPLAY_CONFIG, "ApplyMonitorsConfig", "(uua(iiduba(ssa{sv}))a{sv})",
                        serial, 1, [(0, 0, scale, 0, True, [(connector, mode_id, {})])], {})

        def applied():
            logical = self.agent.call(*self.DISPLAY_CONFIG, "GetCurrentState")[2]
            return logical and abs(logical[0][2] - scale) < 1e-6

        wait_for(f"mutter to give the monitor the scale {scale:g}", applied)
        self.scale = scale
        self.width, self.height = width / scale, height / scale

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

    def window_states(self):
        return json.loads(self.eval(self.WINDOWS))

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

    def wm_close(self, window):
        # What the window's close in the shell does.
        self.eval(f"global.get_window_actors().map(a => a.meta_window)"
                  f".filter(w => w.get_id() === {int(window)})"
                  f".forEach(w => w.delete(global.get_current_time())), true")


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
        subprocess.run(["xdotool", "windowclose", str(int(xid.split()[0], 16))], env=self.env(),
                       capture_output=True, timeout=30, check=True, **as_user(self.user))
