"""sway on its headless backend: the compositor alone (HeadlessSway, of the outputs given) and
the desktop the end-to-end tests run on it (Sway)."""

import collections
import glob
import json
import os
import re
import subprocess

from desktops.processes import as_user, private_folder, unprivileged_user
from desktops.screen import Screen, device_length
from desktops.waiting import COLD_START, check, wait_for
from desktops.wayland import WaylandDesktop


def _number(text):
    """A scale or a refresh rate: a whole or decimal number above 0."""
    if not re.fullmatch(r"[0-9]+(?:\.[0-9]+)?", text) or float(text) == 0:
        raise ValueError(f"{text!r} is no number above 0")
    return float(text)


class SwayOutput(collections.namedtuple("SwayOutput", "width height scale rate",
                                        defaults=(1, 60))):
    """One output of headless sway: its mode in device pixels, its scale (device pixels to a
    logical pixel, which may be fractional, such as 1.5) and its refresh rate in Hz."""

    SYNTAX = "WIDTHxHEIGHT[@SCALE][/HZ][+...]"

    @classmethod
    def parse(cls, text):
        """Reads the outputs WIDTHxHEIGHT[@SCALE][/HZ], joined by "+" (1280x720,
        1920x1080@1.5, 1280x720+1024x768/30), scale 1 and 60 Hz unless given; raises ValueError
        for anything else."""
        outputs = []
        for part in text.split("+"):
            found = re.fullmatch(r"([0-9]+)x([0-9]+)(?:@([^/]*))?(?:/(.*))?", part)
            if not found or 0 in (int(found.group(1)), int(found.group(2))):
                raise ValueError(f"{part!r} is no output WIDTHxHEIGHT[@SCALE][/HZ]")
            width, height, scale, rate = found.groups()
            outputs.append(cls(int(width), int(height),
                               1 if scale is None else _number(scale),
                               60 if rate is None else _number(rate)))
        return outputs


def sway_config(outputs):
    """The lines of sway's configuration for the outputs, HEADLESS-1 first, which lie side by
    side in that order."""
    lines = []
    x = 0
    for number, output in enumerate(outputs, 1):
        lines.append(f"output HEADLESS-{number} mode {output.width}x{output.height}"
                     f"@{output.rate:.15g}Hz position {x} 0 scale {output.scale:.15g}")
        # The next output begins where this one's logical width ends.
        x = int(x + output.width / output.scale)
    # No Xwayland: a client that cannot reach the compositor natively fails rather than
    # falling back to X11. The windows' borders are sway's own, as a user has them
    # (no "default_border none"): the end-to-end tests check the dialog within the frame sway
    # draws around it, and sway frames no full-screen window, the only kind of window the ui
    # tests and the benchmarks look at or measure.
    lines.append("xwayland disable")
    return lines


class HeadlessSway:
    """sway on its headless backend with the outputs given (SwayOutput), its home and runtime
    folder in a folder of the caller's, run as user (None: the caller's own)."""

    def __init__(self, procs, workdir, outputs, user=None):
        self.procs = procs
        self.workdir = workdir
        self.outputs = outputs
        self.user = user
        self.home = private_folder(os.path.join(workdir, "home"), user)
        self.runtime = private_folder(os.path.join(workdir, "runtime"), user)
        # Its Wayland display's name and its control socket, once it is up.
        self.wayland = None
        self.swaysock = None

    def start(self, env):
        """Starts the compositor with the variables env, and waits until it answers on both
        its sockets."""
        config = os.path.join(self.workdir, "sway.config")
        with open(config, "w") as f:
            f.write("".join(line + "\n" for line in sway_config(self.outputs)))
        os.chmod(config, 0o644)
        env = dict(env, HOME=self.home, XDG_RUNTIME_DIR=self.runtime, WLR_BACKENDS="headless",
                   WLR_HEADLESS_OUTPUTS=str(len(self.outputs)), WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman")
        with open(os.path.join(self.workdir, "sway.log"), "wb") as log:
            self.proc = self.procs.start(["sway", "-c", config], user=self.user, env=env,
                                         stdout=log, stderr=log)
        self.sway_env = env
        wait_for("sway to start", self.ready, timeout=COLD_START)

    def ready(self):
        check(self.proc.poll() is None, f"sway exited with status {self.proc.returncode}")
        sockets = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        displays = [n for n in os.listdir(self.runtime) if re.fullmatch(r"wayland-[0-9]+", n)]
        if not sockets or not displays:
            return False
        answer = subprocess.run(["swaymsg", "-s", sockets[0], "-t", "get_outputs"],
                                env=self.sway_env, capture_output=True, timeout=30,
                                **as_user(self.user))
        if answer.returncode != 0:
            return False
        self.swaysock, self.wayland = sockets[0], displays[0]
        return True


class Sway(WaylandDesktop):
    """sway on its headless backend, the program a native Wayland client. sway refuses to run as
    root, so as root the compositor and every client run as the unprivileged user nobody."""

    name = "sway"
    allowed_stderr = (
        # Each wtype call brings a new virtual keyboard, which Qt 6.4 greets so; Qt 6.11 says
        # the same at more length.
        "qt.qpa.wayland: Ignoring unexpected wl_keyboard.leave event.",
        "qt.qpa.wayland: Ignoring unexpected wl_keyboard.leave event. wl_surface argument does "
        "not match the current focus This is most likely a compositor bug",
    )
    other_user = unprivileged_user() is not None
    # A sway session as a display manager starts it; Qt picks Wayland from the session's type.
    session = {"XDG_CURRENT_DESKTOP": "sway", "XDG_SESSION_TYPE": "wayland",
               "DESKTOP_SESSION": "sway", "XDG_SESSION_DESKTOP": "sway"}

    def start_display(self):
        self.user = unprivileged_user()
        # Everything the user reads lies in the test's own folder, which it can enter: the
        # program, the leak suppressions, its home and its runtime folder.
        self.copy_for_user()
        # The output's mode is in device pixels; at a scale other than 1 its logical size, the
        # program's screen, is the desktop's size.
        server = HeadlessSway(self.procs, self.workdir,
                              [SwayOutput(device_length(self.width, self.scale),
                                          device_length(self.height, self.scale), self.scale)],
                              self.user)
        self.home, self.runtime = server.home, server.runtime
        self.bus = self.session_bus()
        server.start(self.env())
        self.wayland, self.swaysock = server.wayland, server.swaysock

    def env(self):
        env = super().env()
        if self.wayland:
            env["SWAYSOCK"] = self.swaysock
        return env

    def client(self, *argv, **kwargs):
        """Runs a client of the compositor as its user."""
        kwargs.setdefault("capture_output", True)
        return subprocess.run(argv, env=self.env(), timeout=30, **as_user(self.user), **kwargs)

    def swaymsg(self, *args):
        return self.client("swaymsg", *args, text=True)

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
