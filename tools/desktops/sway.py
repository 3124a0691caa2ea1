"""sway on its headless backend."""

import json
import os
import re
import subprocess

from desktops.screen import Screen, device_length
from desktops.waiting import COLD_START, check, wait_for
from desktops.wayland import WaylandDesktop


class Sway(WaylandDesktop):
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
        self.copy_for_user()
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
        self.bus = self.session_bus()
        self.log = open(os.path.join(self.workdir, "sway.log"), "wb")
        env = self.env()
        env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        self.sway = self.procs.start(["sway", "-c", config], user=self.user, env=env,
                                     stdout=self.log, stderr=self.log)
        wait_for("sway to start", self.ready, timeout=COLD_START, explain=self.sway_log)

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
        return self.log_tail("sway.log")

    def env(self):
        env = super().env()
        if self.wayland:
            env["SWAYSOCK"] = self.swaysock
        return env

    def client(self, *argv, **kwargs):
        """Runs a client of the compositor as its user."""
        kwargs.setdefault("capture_output", True)
        return subprocess.run(argv, env=self.env(), timeout=30,
                              **({"user": self.user, "group": self.user, "extra_groups": []}
                                 if self.user is not None else {}), **kwargs)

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
