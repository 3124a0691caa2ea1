"""KWin, Plasma's window manager and compositor, on X11 and on Wayland."""

import functools
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import time
from xml.etree import ElementTree

from desktops.agent import SessionAgent
from desktops.screen import Screen, device_length
from desktops.scripted import ScriptedWindows
from desktops.waiting import COLD_START, Failure, Unavailable, check, wait_for
from desktops.wayland import WaylandClient, WaylandDesktop, evdev_codes
from desktops.x11 import (X_SESSION, X11Desktop, XvfbScreen, root_picture, save_root_picture,
                          start_xvfb)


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


def has_render_node():
    """Whether the machine has a DRM render node (a GPU's, or the kernel's vgem), on which
    KWin's virtual backend composites with OpenGL."""
    return bool(glob.glob("/dev/dri/renderD*"))


class KWinWayland(ScriptedWindows, WaylandDesktop):
    """Plasma's compositor on Wayland, the program a native Wayland client. Keys come through
    KWin's fake input protocol, the windows from KWin's scripting over the session bus.

    KWin runs one of two ways. On its virtual backend where it composites with OpenGL there (on
    a DRM render node), the pictures coming from KWin's screenshot service. Elsewhere (no GPU,
    no vgem) nested on an Xvfb of its own (its X11 backend, --x11-display), where it composites
    with QPainter into one window at the X server's top left, as large as its output in device
    pixels: a picture of that server's root window is KWin's composited frame, pixel for pixel.
    The nested way has no screenshot service (KWin's screenshot effect needs OpenGL), so no
    picture of a window's own alpha: the screen's carry none, and KWin draws a window that
    says it is opaque (Qt's do) without blending it."""

    name = "kwin_wayland"
    width, height = 1280, 720
    # Nested on an Xvfb (True), on the virtual backend (False), or nested only where the virtual
    # backend cannot composite with OpenGL (None).
    nested = None
    # The names KWin's scripting gives a window's state.
    TITLE, FOCUSED, FULL_SCREEN = "caption", "active", "fullScreen"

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
        self.wayland = None
        self.bus = self.session_bus()
        self.log = open(os.path.join(self.workdir, "kwin.log"), "wb")
        env = self.env()
        env.update(KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1")
        socket_name = "wayland-brimfall"
        if self.nested is None:
            # KWin 5 composites with OpenGL in software on its virtual backend, render node or not.
            self.nested = package_major("kwin-wayland") >= 6 and not has_render_node()
        if self.nested:
            self.x_display = start_xvfb(self.procs, XvfbScreen(*self.device_size()),
                                        os.path.join(self.workdir, "xvfb.log"))
            self.save_output_settings()
            backend = ["--x11-display", self.x_display, "--scale", f"{self.scale:g}"]
        else:
            backend = ["--virtual"]
        way = (f"nested on Xvfb {self.x_display} (QPainter)" if self.nested
               else "on its virtual backend (OpenGL)")
        print(f"KWin {way} at scale {self.scale:g}", flush=True)
        self.kwin = self.procs.start(
            [kwin, *backend, "--width", str(self.width), "--height", str(self.height),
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
        if not self.nested:
            self.require_screenshots()
        self.wayland = socket_name
        self.input = KWinFakeInput(os.path.join(self.runtime, socket_name))

    # The nested output's name, in KWin's saved display settings.
    NESTED_OUTPUT = "X11-0"

    def save_output_settings(self):
        """The display settings KWin keeps for the nested output, as System Settings saves them:
        its mode (the Xvfb's size) and scale. Without them KWin gives an output of no physical
        size the scale 1, whatever --scale asks for."""
        width, height = self.device_size()
        settings = [
            {"name": "outputs",
             "data": [{"connectorName": self.NESTED_OUTPUT,
                       "mode": {"width": width, "height": height, "refreshRate": 60000},
                       "scale": self.scale, "transform": "Normal"}]},
            {"name": "setups",
             "data": [{"lidClosed": False,
                       "outputs": [{"enabled": True, "outputIndex": 0,
                                    "position": {"x": 0, "y": 0}, "priority": 0}]}]}]
        with open(os.path.join(self.home, ".config", "kwinoutputconfig.json"), "w") as f:
            json.dump(settings, f, indent=4)

    def set_output_scale(self, scale):
        """As System Settings does: through KScreen (kscreen-doctor, in this process rather than
        through KScreen's service), which gives KWin the output's new configuration."""
        mode = self.device_size()
        env = dict(self.env(), KSCREEN_BACKEND_INPROCESS="1")

        def output():
            out = subprocess.run(["kscreen-doctor", "-j"], env=env, capture_output=True,
                                 text=True, timeout=60)
            check(out.returncode == 0, "kscreen-doctor -j failed: " + out.stderr)
            return json.loads(out.stdout)["outputs"][0]

        name = output()["name"]
        out = subprocess.run(["kscreen-doctor", f"output.{name}.scale.{scale:g}"], env=env,
                             capture_output=True, text=True, timeout=60)
        check(out.returncode == 0, f"kscreen-doctor output.{name}.scale.{scale:g} failed: "
                                   + out.stderr)
        wait_for(f"KWin to give {name} the scale {scale:g}",
                 lambda: abs(output()["scale"] - scale) < 1e-6)
        self.scale = scale
        self.width, self.height = mode[0] / scale, mode[1] / scale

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
        return self.log_tail("kwin.log")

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

    def device_size(self):
        return device_length(self.width, self.scale), device_length(self.height, self.scale)

    def shot(self):
        if self.nested:
            return root_picture(self.x_display, *self.device_size())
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

    def save_shot(self, path):
        if self.nested:
            save_root_picture(self.x_display, path)
        else:
            super().save_shot(path)

    def window_picture(self, window):
        if self.nested:
            return self.shot()
        # The window alone, as KWin holds it: the workspace's picture is opaque whatever the
        # windows' alpha.
        reply, data = self.agent.request(
            "capture", dest="org.kde.KWin", path="/org/kde/KWin/ScreenShot2",
            interface="org.kde.KWin.ScreenShot2", method="CaptureWindow",
            signature="(sa{sv})", args=[window, {}])
        return self.raw_picture(reply, data)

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

    def window_states(self):
        return json.loads(self.script(self.WINDOWS_SCRIPT))

    def window_rect(self, window):
        # KWin's geometry is in logical pixels; the output's device pixels are those times its
        # scale.
        w = self.find(window)
        left, top = device_length(w["x"], self.scale), device_length(w["y"], self.scale)
        return (left, top, device_length(w["x"] + w["width"], self.scale) - left,
                device_length(w["y"] + w["height"], self.scale) - top)

    def wm_close(self, window):
        self.script(f"""
var clients = windows();
for (var i = 0; i < clients.length; ++i)
    if (clients[i].internalId.toString() == {json.dumps(window)})
        clients[i].closeWindow();
report("closed");
""")


class KWinWaylandNested(KWinWayland):
    """KWin nested on an Xvfb, where its virtual backend would composite with OpenGL: a machine
    with a render node runs both ways."""

    name = "kwin_wayland_nested"
    nested = True


class KWinWaylandFractional(KWinWayland):
    """KWin nested at scale 1.5 (1280x720 logical, 1920x1080 device pixels): Qt 6.5 and later
    take the fractional scale from the compositor (wp_fractional_scale_v1 and wp_viewporter),
    and the run must still be sharp, one buffer pixel to one pixel of the output."""

    name = "kwin_wayland_fractional"
    nested = True
    scale = 1.5
