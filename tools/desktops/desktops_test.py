#!/usr/bin/env python3
"""The desktops package's own checks: the screens and outputs scripts/with-xvfb and
scripts/with-sway take, Xvfb and headless sway started through those scripts with clients of
each connected to them, a desktop that does not start reported with every log it wrote, the
windows as a compositor's script lists them (KWin's and GNOME Shell's names), a Wayland
session's variables and the program's start in it, and a picture kept as PNG.

Usage: desktops_test.py, with PYTHONPATH naming the tools folder, where the desktops package is."""

import contextlib
import io
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree

from desktops import with_desktop  # noqa: E402
from desktops.base import LSAN_SUPPRESSIONS, Desktop  # noqa: E402
from desktops.environments import ENTRIES, ENVIRONMENTS, Facts  # noqa: E402
from desktops.gnome import GnomeWayland  # noqa: E402
from desktops.kwin import KWinWayland  # noqa: E402
from desktops.processes import NOBODY  # noqa: E402
from desktops.screen import Screen  # noqa: E402
from desktops.sway import Sway, SwayOutput, sway_config  # noqa: E402
from desktops.waiting import Failure, wait_for  # noqa: E402
from desktops.wine import program_environment, wine_environment  # noqa: E402
from desktops.x11 import XvfbScreen  # noqa: E402

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


class LayoutTest(unittest.TestCase):
    def test_xvfb_screens(self):
        good = {"1920x1080": (1920, 1080, 24), "800x600x16": (800, 600, 16),
                "3840x2160x24": (3840, 2160, 24), "1x1x8": (1, 1, 8)}
        for text, screen in good.items():
            with self.subTest(text):
                self.assertEqual(XvfbScreen.parse(text), screen)
        for text in ("", "1920", "1920x", "x1080", "1920x1080x", "1920x1080x24x8", "0x600",
                     "800x0", "800x600x0", "800X600", " 800x600", "800x600@2", "-800x600",
                     "800x600/30", "\u0661\u0662x600"):
            with self.subTest(text):
                with self.assertRaises(ValueError):
                    XvfbScreen.parse(text)

    def test_sway_outputs_as_sway_is_given_them(self):
        good = {
            "1280x720": ["output HEADLESS-1 mode 1280x720@60Hz position 0 0 scale 1"],
            "2560x1440@2": ["output HEADLESS-1 mode 2560x1440@60Hz position 0 0 scale 2"],
            "1920x1080@1.5": ["output HEADLESS-1 mode 1920x1080@60Hz position 0 0 scale 1.5"],
            "1280x720/144": ["output HEADLESS-1 mode 1280x720@144Hz position 0 0 scale 1"],
            # Each output begins where the one before ends in logical pixels.
            "1280x720+1024x768/30": [
                "output HEADLESS-1 mode 1280x720@60Hz position 0 0 scale 1",
                "output HEADLESS-2 mode 1024x768@30Hz position 1280 0 scale 1"],
            "1920x1080@1.5+800x600@2/59.94+640x480": [
                "output HEADLESS-1 mode 1920x1080@60Hz position 0 0 scale 1.5",
                "output HEADLESS-2 mode 800x600@59.94Hz position 1280 0 scale 2",
                "output HEADLESS-3 mode 640x480@60Hz position 1680 0 scale 1"],
            # A logical width of 1092.8 pixels: the next output at 1092.
            "1366x768@1.25+800x600": [
                "output HEADLESS-1 mode 1366x768@60Hz position 0 0 scale 1.25",
                "output HEADLESS-2 mode 800x600@60Hz position 1092 0 scale 1"],
        }
        for text, lines in good.items():
            with self.subTest(text):
                config = sway_config(SwayOutput.parse(text))
                self.assertEqual([line for line in config if line.startswith("output ")], lines)
                self.assertIn("xwayland disable", config)
        for text in ("", "1280", "1280x", "x720", "1280x720@", "1280x720/", "1280x720@0",
                     "1280x720/0", "1280x720@-1", "1280x720@1.5.2", "1280x720@1,5",
                     "1280x720@.5", "1280x720@abc", "1280x720/30@2", "1280x720+", "+1280x720",
                     "1280x720++800x600", "1280x720x24", "0x720", "1280x0", "1280 x720"):
            with self.subTest(text):
                with self.assertRaises(ValueError):
                    SwayOutput.parse(text)


class EntriesTest(unittest.TestCase):
    """The one list of end-to-end tests, on the machines it must serve."""

    MACHINES = {
        # Debian 12: Qt 6.4, GNOME 43 on Xorg too, no render node.
        "qt64": Facts(fractional_scale=False, gnome_on_xorg=True, render_node=False),
        # Debian 13: Qt 6.8, GNOME 48 on Xorg too.
        "qt68": Facts(fractional_scale=True, gnome_on_xorg=True, render_node=False),
        # Debian testing: Qt 6.11, GNOME 50 on Wayland only; with a render node.
        "qt611": Facts(fractional_scale=True, gnome_on_xorg=False, render_node=True),
    }

    def names(self, facts):
        return [entry.name for entry in ENTRIES if entry.exists(facts)]

    def test_every_test_runs_on_a_known_desktop_under_a_name_of_its_own(self):
        for machine, facts in self.MACHINES.items():
            with self.subTest(machine):
                names = self.names(facts)
                self.assertEqual(len(names), len(set(names)), names)
                for entry in ENTRIES:
                    self.assertIn(entry.environment, ENVIRONMENTS)

    def test_each_machine_runs_the_desktops_it_has(self):
        everywhere = {"bare", "openbox", "xfwm4", "sway", "hidpi", "kwin_x11", "kwin_wayland",
                      "gnome_wayland", "gnome_xwayland", "monitors", "screen-size",
                      "bare_loaded", "sway_loaded"}
        expected = {
            "qt64": everywhere | {"mutter", "mutter_loaded"},
            "qt68": everywhere | {"mutter", "mutter_loaded", "sway_fractional",
                                  "kwin_wayland_fractional"},
            "qt611": everywhere | {"gnome_wayland_loaded", "sway_fractional",
                                   "kwin_wayland_fractional", "kwin_wayland_nested"},
        }
        for machine, facts in self.MACHINES.items():
            with self.subTest(machine):
                self.assertEqual(set(self.names(facts)), expected[machine])

    def test_the_loaded_runs_are_alone_on_the_machine(self):
        for entry in ENTRIES:
            with self.subTest(entry.name):
                self.assertEqual(entry.loaded_runs > 0, entry.name.endswith("_loaded"))
                self.assertGreater(entry.timeout, 60 * entry.loaded_runs)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="brimfall-desktops-test-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def path(self, name):
        return os.path.join(self.scratch, name)

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()


# What a command records of where it runs: its variables, its user, and the processes its
# script started (the command's and the server's), into the folder $OUT.
RECORD = ("python3 -c 'import json, os; print(json.dumps(dict(os.environ)))' >\"$OUT/env\"; "
          "id -u >\"$OUT/uid\"; cat /proc/$PPID/task/$PPID/children >\"$OUT/children\"; ")


class ServerTest(Scratch):
    """Through the scripts, as their callers run them."""

    # What the caller has, which the command must not see or must see unchanged.
    CALLER = {"WAYLAND_DISPLAY": "wayland-caller", "QT_QPA_PLATFORM": "offscreen",
              "DISPLAY": ":caller", "XDG_RUNTIME_DIR": "/caller-runtime",
              "PYTHONPATH": "/caller/python"}

    def script(self, script, layout, shell):
        env = dict(os.environ, OUT=self.scratch, **self.CALLER)
        return subprocess.run([os.path.join(SCRIPTS, script), layout, "sh", "-c", shell],
                              env=env, capture_output=True, text=True, timeout=120)

    def command_env(self):
        with open(self.path("env")) as f:
            return json.load(f)

    def assert_own_runtime(self, env):
        runtime = env["XDG_RUNTIME_DIR"]
        self.assertNotEqual(runtime, self.CALLER["XDG_RUNTIME_DIR"])
        self.assertFalse(os.path.exists(runtime), "the runtime folder outlived the script")
        self.assertEqual(self.read("runtime").split(), [f"{os.getuid()}", "700"])

    def assert_stopped(self):
        """Nothing the script started outlives it."""
        for pid in self.read("children").split():
            self.assertFalse(os.path.exists(f"/proc/{pid}"), f"process {pid} still runs")

    def test_xvfb_of_the_size_and_depth_given(self):
        for layout, screen in (("800x600x16", ("800x600", "16")),
                               ("1024x768", ("1024x768", "24"))):
            with self.subTest(layout):
                done = self.script("with-xvfb", layout, "xdpyinfo")
                self.assertEqual(done.returncode, 0, done.stderr)
                found = re.search(r"dimensions:\s+(\S+) pixels(?:.*\n)*?"
                                  r"\s*depth of root window:\s+(\d+) planes", done.stdout)
                self.assertEqual(found.groups() if found else done.stdout[:2000], screen)

    def test_xvfb_command_gets_the_display_a_fresh_runtime_and_no_wayland(self):
        done = self.script("with-xvfb", "640x480", RECORD + 'stat -c "%u %a" '
                           '"$XDG_RUNTIME_DIR" >"$OUT/runtime"; ls -A "$XDG_RUNTIME_DIR"; '
                           'exit 3')
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertEqual(done.stdout, "", "the runtime folder is not new")
        env = self.command_env()
        self.assertRegex(env["DISPLAY"], r"^:[0-9]+$")
        self.assertEqual({name: env.get(name) for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")},
                         {"WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": None})
        self.assertEqual(env["PYTHONPATH"], self.CALLER["PYTHONPATH"])
        self.assertEqual(self.read("uid").strip(), str(os.getuid()))
        self.assert_own_runtime(env)
        self.assert_stopped()

    def test_xvfb_keeps_its_state_once_its_last_client_has_gone(self):
        # Each xprop is the server's only client while it runs.
        done = self.script("with-xvfb", "640x480",
                           "xprop -root -f _BRIMFALL_KEPT 8s -set _BRIMFALL_KEPT yes && "
                           "xprop -root _BRIMFALL_KEPT")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), '_BRIMFALL_KEPT(STRING) = "yes"')

    def test_a_server_that_does_not_start_is_reported_with_its_log(self):
        # Xvfb takes no screen of 99 bits a pixel.
        done = self.script("with-xvfb", "640x480x99", 'touch "$OUT/ran"')
        self.assertEqual(done.returncode, 1)
        self.assertIn("with-xvfb: Xvfb did not report a display", done.stderr)
        self.assertRegex(done.stderr, r"xvfb.log, its end:\n(.*\n)*.*Couldn't add screen 0")
        self.assertFalse(os.path.exists(self.path("ran")))

    def test_a_layout_not_understood_runs_nothing(self):
        for script, layout in (("with-xvfb", "640x480@2"), ("with-xvfb", "640"),
                               ("with-sway", "1280x720@"), ("with-sway", "1280x720x24")):
            with self.subTest(f"{script} {layout}"):
                done = self.script(script, layout, 'touch "$OUT/ran"')
                self.assertEqual(done.returncode, 2)
                self.assertIn(f"usage: scripts/{script} ", done.stderr)
                self.assertFalse(os.path.exists(self.path("ran")))

    def test_a_stopped_script_stops_its_command_then_its_server(self):
        shell = (RECORD + 'trap \'echo stopped >"$OUT/trap"; kill $!; exit 5\' TERM; '
                 'touch "$OUT/ready"; sleep 60 & wait')
        script = subprocess.Popen(
            [os.path.join(SCRIPTS, "with-xvfb"), "640x480", "sh", "-c", shell],
            env=dict(os.environ, OUT=self.scratch))
        self.addCleanup(script.wait)
        self.addCleanup(script.kill)
        wait_for("the command to start", lambda: os.path.exists(self.path("ready")), timeout=60)
        script.send_signal(signal.SIGTERM)
        self.assertEqual(script.wait(timeout=60), 130)
        self.assertEqual(self.read("trap"), "stopped\n")
        self.assert_stopped()

    def test_sway_with_the_outputs_given(self):
        shell = (RECORD + 'stat -c "%u %a" "$XDG_RUNTIME_DIR" >"$OUT/runtime"; '
                 'swaymsg -r -t get_outputs >"$OUT/outputs"; '
                 # Two Wayland clients: a picture of each output, in its device pixels.
                 'grim -o HEADLESS-1 -s 1.5 -t ppm - | head -c 15 >"$OUT/first"; '
                 'grim -o HEADLESS-2 -s 1 -t ppm - | head -c 15 >"$OUT/second"; exit 4')
        done = self.script("with-sway", "1920x1080@1.5+1024x768/30", shell)
        self.assertEqual(done.returncode, 4, done.stderr)
        with open(self.path("outputs")) as f:
            # In the order of their names: sway lists them in another order from 1.7 to 1.10.
            outputs = sorted((o["name"], o["current_mode"], o["scale"], o["rect"])
                             for o in json.load(f))
        self.assertEqual(outputs, [
            ("HEADLESS-1", {"width": 1920, "height": 1080, "refresh": 60000}, 1.5,
             {"x": 0, "y": 0, "width": 1280, "height": 720}),
            ("HEADLESS-2", {"width": 1024, "height": 768, "refresh": 30000}, 1.0,
             {"x": 1280, "y": 0, "width": 1024, "height": 768})])
        self.assertEqual(self.read("first").split()[:3], ["P6", "1920", "1080"])
        self.assertEqual(self.read("second").split()[:3], ["P6", "1024", "768"])

    def test_sway_command_finds_the_compositor_by_its_sockets(self):
        shell = (RECORD + 'stat -c "%u %a" "$XDG_RUNTIME_DIR" >"$OUT/runtime"; '
                 'stat -c "%u %g" "$WAYLAND_DISPLAY" >"$OUT/socket"; '
                 'ls "$(dirname "$WAYLAND_DISPLAY")" >"$OUT/beside"')
        done = self.script("with-sway", "1280x720", shell)
        self.assertEqual(done.returncode, 0, done.stderr)
        env = self.command_env()
        self.assertTrue(os.path.isabs(env["WAYLAND_DISPLAY"]), env["WAYLAND_DISPLAY"])
        self.assertEqual((env["QT_QPA_PLATFORM"], env.get("DISPLAY")), ("wayland", None))
        self.assertEqual(env["PYTHONPATH"], self.CALLER["PYTHONPATH"])
        # The control socket beside the Wayland socket, where the ui tests look for it.
        control = [n for n in self.read("beside").split() if re.fullmatch(r"sway-ipc\..*\.sock", n)]
        self.assertEqual([os.path.join(os.path.dirname(env["WAYLAND_DISPLAY"]), n)
                          for n in control], [env["SWAYSOCK"]])
        # The command runs as the caller, the compositor as nobody when the caller is root.
        self.assertEqual(self.read("uid").strip(), str(os.getuid()))
        compositor = (NOBODY, NOBODY) if os.getuid() == 0 else (os.getuid(), os.getgid())
        self.assertEqual(tuple(int(v) for v in self.read("socket").split()), compositor)
        self.assert_own_runtime(env)
        self.assert_stopped()


class FailingDesktop(Desktop):
    """A desktop whose compositor does not start, having written its logs."""

    name = "failing"
    workdirs = []

    def start_display(self):
        self.workdirs.append(self.workdir)
        for name, text in (("compositor.log", "its first words\n" + "a warning\n" * 2000 +
                            "its last words\n"),
                           ("helper.log", "the helper's words\n"), ("quiet.log", ""),
                           ("notes.txt", "not a log\n")):
            with open(os.path.join(self.workdir, name), "w") as f:
                f.write(text)
        raise Failure("timed out waiting for the compositor")


class StartedDesktop(Desktop):
    name = "started"

    def start_display(self):
        pass

    def env(self):
        return {"PATH": os.environ["PATH"], "SESSION_MARK": "the desktop's"}


class WithDesktopTest(Scratch):
    def with_desktop(self, kind, *command):
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            status = with_desktop.main(["with-desktop", kind.name, "640x480", *command],
                                       {kind.name: kind})
        return status, err.getvalue()

    def test_a_desktop_that_does_not_start_is_reported_with_every_log_it_wrote(self):
        status, err = self.with_desktop(FailingDesktop, "touch", self.path("ran"))
        self.assertEqual(status, 1)
        self.assertIn("with-desktop (failing): timed out waiting for the compositor", err)
        # Of a long log, its end.
        self.assertRegex(err, r"compositor.log, its end:\n.*\n(a warning\n)+its last words\n")
        self.assertNotIn("its first words", err)
        self.assertIn("helper.log, its end:\nthe helper's words\n", err)
        self.assertNotIn("quiet.log", err)
        self.assertNotIn("not a log", err)
        self.assertFalse(os.path.exists(self.path("ran")))
        self.assertFalse(os.path.exists(FailingDesktop.workdirs[-1]))

    def test_the_command_runs_with_the_desktops_variables_and_its_status_passed_on(self):
        status, err = self.with_desktop(StartedDesktop, "sh", "-c",
                                        '[ "$SESSION_MARK" = "the desktop\'s" ] && exit 7')
        self.assertEqual((status, err), (7, ""))


class WithXSettingsTest(Scratch):
    """scripts/with-xsettings, on a server of scripts/with-xvfb, as the ui tests run it."""

    def script(self, shell, server=(os.path.join(SCRIPTS, "with-xvfb"), "640x480")):
        """Runs the shell command through with-xsettings started by server (a command)."""
        env = dict(os.environ, OUT=self.scratch, PYTHONPATH="/caller/python")
        return subprocess.run([*server, os.path.join(SCRIPTS, "with-xsettings"), "sh", "-c",
                               shell], env=env, capture_output=True, text=True, timeout=120)

    def test_the_command_finds_the_daemon_and_its_settings_at_scale_1(self):
        done = self.script(RECORD + 'cat "$BRIMFALL_XSETTINGS" >"$OUT/settings"; '
                           'cat "/proc/$BRIMFALL_XSETTINGS_PID/comm" >"$OUT/daemon"; exit 3')
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertEqual(self.read("settings"), "Xft/DPI 98304\n")
        self.assertEqual(self.read("daemon"), "xsettingsd\n")
        env = self.command_env()
        self.assertEqual(env["PYTHONPATH"], "/caller/python")
        # The daemon and its settings' folder go with the command.
        self.assertFalse(os.path.exists(f"/proc/{env['BRIMFALL_XSETTINGS_PID']}"))
        self.assertFalse(os.path.exists(os.path.dirname(env["BRIMFALL_XSETTINGS"])))

    def command_env(self):
        with open(self.path("env")) as f:
            return json.load(f)

    def test_a_daemon_that_does_not_start_is_reported_with_its_log(self):
        done = self.script('touch "$OUT/ran"', server=("env", "-u", "DISPLAY"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("with-xsettings: xsettingsd exited with status", done.stderr)
        self.assertIn("xsettingsd.log, its end:", done.stderr)
        self.assertFalse(os.path.exists(self.path("ran")))

    def test_no_command_runs_nothing(self):
        done = subprocess.run([os.path.join(SCRIPTS, "with-xsettings")], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertIn("Usage: scripts/with-xsettings COMMAND", done.stderr)


class WineEnvironmentTest(unittest.TestCase):
    """The variables of every Wine program of the project (wine.py), without Wine."""

    def test_a_wine_program_gets_the_prefix_and_no_help_nor_menus_of_wines(self):
        env = wine_environment({"PATH": "/bin", "WINEDLLOVERRIDES": "mscoree="}, "/p")
        self.assertEqual(env, {"PATH": "/bin", "WINEPREFIX": "/p", "WINEDEBUG": "-all",
                               "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"})
        # Wine's messages when asked for.
        self.assertEqual(wine_environment({"WINEDEBUG": "+seh"}, "/p")["WINEDEBUG"], "+seh")

    def test_a_program_of_the_build_finds_its_qt_and_gets_its_qt_variables_through_wine(self):
        env = program_environment({"WINEPREFIX": "/p", "QT_SCALE_FACTOR": "1.5",
                                   "QT_QPA_PLATFORM": "offscreen", "QTX": "kept"},
                                  "/qt", "/usr/lib/gcc/x86_64-w64-mingw32/14-posix")
        self.assertEqual(env["WINEPATH"], "Z:/qt/bin;Z:/usr/lib/gcc/x86_64-w64-mingw32/14-posix;"
                                          "Z:/usr/x86_64-w64-mingw32/lib")
        self.assertEqual({name: value for name, value in env.items() if "QT_" in name}, {
            "QT_SCALE_FACTOR": "1.5", "WINEQT_SCALE_FACTOR": "1.5",
            "QT_QPA_PLATFORM": "offscreen", "WINEQT_QPA_PLATFORM": "offscreen",
            "QT_PLUGIN_PATH": "Z:/qt/plugins", "WINEQT_PLUGIN_PATH": "Z:/qt/plugins",
            "QT_QPA_FONTDIR": "Z:/usr/share/wine/fonts",
            "WINEQT_QPA_FONTDIR": "Z:/usr/share/wine/fonts"})
        self.assertEqual((env["WINEPREFIX"], env["QTX"]), ("/p", "kept"))
        # A folder of fonts of the test's own.
        env = program_environment({"QT_QPA_FONTDIR": "Z:/fonts"}, "/qt", "/rt")
        self.assertEqual((env["QT_QPA_FONTDIR"], env["WINEQT_QPA_FONTDIR"]),
                         ("Z:/fonts", "Z:/fonts"))

    def test_the_scripts_print_what_they_would_run_with(self):
        env = dict(os.environ, WINEPREFIX="/nowhere/prefix", QT_SCALE_FACTOR="2",
                   PYTHONPATH=os.path.join(SCRIPTS, "..", "tools"))
        env.pop("WINEDEBUG", None)
        done = subprocess.run([sys.executable, "-B", "-m", "desktops.wine", "print", "with"],
                              env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"])
        self.assertFalse(os.path.exists("/nowhere/prefix"))
        # A program of the build needs its Qt.
        env.pop("BRIMFALL_WINDOWS_QT", None)
        done = subprocess.run([os.path.join(SCRIPTS, "windows", "wine-run"), "program.exe"],
                              env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertIn("BRIMFALL_WINDOWS_QT names the Windows Qt folder", done.stderr)


class Listed:
    """A desktop whose script reports the states given."""

    def __init__(self, states):
        self.states = states

    def window_states(self):
        return self.states


class KWinListed(Listed, KWinWayland):
    pass


class GnomeListed(Listed, GnomeWayland):
    pass


def kwin_state(id, caption, stacking, active=False, full=False, minimized=False):
    return {"id": id, "caption": caption, "x": 0, "y": 0, "width": 10, "height": 10,
            "fullScreen": full, "active": active, "minimized": minimized, "stacking": stacking}


def gnome_state(id, title, stacking, focused=False, full=False, minimized=False):
    return {"id": id, "title": title, "x": 0, "y": 0, "width": 10, "height": 10,
            "frame": [0, 0, 10, 10], "fullscreen": full, "focused": focused,
            "stacking": stacking, "minimized": minimized, "wayland": True}


class ScriptedWindowsTest(unittest.TestCase):
    """The same checks on KWin's names for a window's state and on GNOME Shell's."""

    KINDS = ((KWinListed, kwin_state, "{a1}"), (GnomeListed, gnome_state, 7))

    def each(self):
        for kind, state, run_id in self.KINDS:
            with self.subTest(kind=kind.__name__):
                yield kind, state, run_id

    def test_finds_shown_windows_by_title_and_the_one_with_the_keyboard(self):
        for kind, state, run_id in self.each():
            d = kind([state("old", "Brimfall", 0, True, True, minimized=True),
                      state("dlg", "Parameters", 1),
                      state(run_id, "Brimfall", 2, True, True)])
            self.assertEqual(d.window("Brimfall"), run_id)
            self.assertEqual(d.window("Parameters"), "dlg")
            self.assertIsNone(d.window("Other"))
            self.assertEqual(d.focused(), run_id)
            self.assertEqual(d.describe_window(run_id), f"{run_id} (Brimfall)")
            self.assertEqual(d.describe_window(None), "None")
            self.assertEqual(d.describe_window("gone"), "gone")
            self.assertIsNone(d.find("old"))
            self.assertEqual([json.loads(line)["id"] for line in d.window_list().splitlines()],
                             ["dlg", run_id])

    def test_no_window_has_the_keyboard(self):
        for kind, state, run_id in self.each():
            d = kind([state("dlg", "Parameters", 0), state(run_id, "Brimfall", 1, full=True)])
            self.assertIsNone(d.focused())

    def test_the_run_on_top(self):
        for kind, state, run_id in self.each():
            d = kind([state("dlg", "Parameters", 0), state(run_id, "Brimfall", 1, True, True)])
            self.assertIsNone(d.on_top(run_id, "dlg"))
            # A dialog that is minimized does not count.
            d = kind([state("dlg", "Parameters", 2, minimized=True),
                      state(run_id, "Brimfall", 1, True, True)])
            self.assertIsNone(d.on_top(run_id, "dlg"))

    def test_the_run_not_on_top(self):
        for kind, state, run_id in self.each():
            d = kind([state("dlg", "Parameters", 2), state(run_id, "Brimfall", 1, True, True)])
            self.assertEqual(d.on_top(run_id, "dlg"), "the dialog is stacked above the run")
            d = kind([state("dlg", "Parameters", 0), state(run_id, "Brimfall", 1, True)])
            self.assertEqual(d.on_top(run_id, "dlg"), "the run is not full screen")
            d = kind([state("dlg", "Parameters", 0)])
            self.assertEqual(d.on_top(run_id, "dlg"), "the run is not full screen")


class FakeProcesses:
    def __init__(self):
        self.started = []

    def start(self, argv, user=None, **kwargs):
        self.started.append((argv, user, kwargs))
        return argv


class WaylandSessionTest(Scratch):
    def desktop(self, kind):
        d = kind(os.path.join(self.scratch, "program"), self.scratch)
        d.home, d.runtime = os.path.join(self.scratch, "home"), os.path.join(self.scratch, "run")
        d.procs = FakeProcesses()
        return d

    def test_the_session_variables_are_its_own(self):
        saved = os.environ.get("QT_QPA_PLATFORM")
        os.environ["QT_QPA_PLATFORM"] = "offscreen"
        self.addCleanup(lambda: os.environ.pop("QT_QPA_PLATFORM") if saved is None else
                        os.environ.update(QT_QPA_PLATFORM=saved))
        d = self.desktop(Sway)
        env = d.env()
        own = ("HOME", "XDG_RUNTIME_DIR", "LANG", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE")
        self.assertEqual({k: env[k] for k in own},
                         {"HOME": d.home, "XDG_RUNTIME_DIR": d.runtime, "LANG": "C.UTF-8",
                          "XDG_CURRENT_DESKTOP": "sway", "XDG_SESSION_TYPE": "wayland"})
        for name in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY",
                     "SWAYSOCK"):
            self.assertNotIn(name, env)
        # The compositor starts on the session's bus, before its display is there.
        d.bus = "unix:path=/bus"
        env = d.env()
        self.assertEqual(env["DBUS_SESSION_BUS_ADDRESS"], "unix:path=/bus")
        self.assertNotIn("WAYLAND_DISPLAY", env)
        self.assertNotIn("SWAYSOCK", env)
        d.wayland, d.swaysock = "wayland-1", "/run/sway-ipc.sock"
        env = d.env()
        self.assertEqual((env["DBUS_SESSION_BUS_ADDRESS"], env["WAYLAND_DISPLAY"],
                          env["SWAYSOCK"]), ("unix:path=/bus", "wayland-1", "/run/sway-ipc.sock"))

    def test_the_program_starts_as_the_sessions_user_with_its_variables(self):
        d = self.desktop(GnomeWayland)
        d.user, d.bus, d.wayland, d.x11 = 65534, "unix:path=/bus", "wayland-1", (":1", "/xa")
        d.program_env = {"QT_QPA_PLATFORM": "xcb"}
        d.stderr = "stderr"
        d.start_program("--seed", "7")
        ((argv, user, kwargs),) = d.procs.started
        self.assertEqual(argv, [d.program, "--seed", "7"])
        self.assertEqual(user, 65534)
        self.assertEqual((kwargs["stdout"], kwargs["stderr"]), (subprocess.DEVNULL, "stderr"))
        env = kwargs["env"]
        self.assertEqual((env["QT_QPA_PLATFORM"], env["WAYLAND_DISPLAY"], env["DISPLAY"],
                          env["XAUTHORITY"], env["DBUS_SESSION_BUS_ADDRESS"]),
                         ("xcb", "wayland-1", ":1", "/xa", "unix:path=/bus"))
        self.assertEqual(env["LSAN_OPTIONS"],
                         "fast_unwind_on_malloc=0:print_suppressions=0:suppressions=" +
                         LSAN_SUPPRESSIONS)

    def test_the_program_and_suppressions_copied_for_the_sessions_user(self):
        with open(os.path.join(self.scratch, "program"), "wb") as f:
            f.write(b"\x7fELF program")
        d = self.desktop(Sway)
        d.copy_for_user()
        self.assertEqual(d.program, os.path.join(self.scratch, "brimfall"))
        self.assertEqual(d.suppressions, os.path.join(self.scratch, "lsan.supp"))
        with open(d.program, "rb") as f:
            self.assertEqual(f.read(), b"\x7fELF program")
        with open(d.suppressions, "rb") as f, open(LSAN_SUPPRESSIONS, "rb") as original:
            self.assertEqual(f.read(), original.read())
        self.assertEqual(stat.S_IMODE(os.stat(d.program).st_mode), 0o755)
        self.assertEqual(stat.S_IMODE(os.stat(d.suppressions).st_mode), 0o644)
        d.stderr = "stderr"
        d.start_program()
        ((argv, user, kwargs),) = d.procs.started
        self.assertEqual(argv, [d.program])
        self.assertTrue(kwargs["env"]["LSAN_OPTIONS"].endswith("suppressions=" + d.suppressions))


class PictureTest(Scratch):
    def test_a_picture_kept_as_png(self):
        screen = Screen(bytes([255, 0, 0, 0, 0, 255, 1, 2, 3, 0, 0, 0]), 2, 2)
        path = os.path.join(self.scratch, "e2e-test-failure.png")
        screen.save_png(path)
        self.assertEqual(os.listdir(self.scratch), ["e2e-test-failure.png"])
        back = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                              check=True, timeout=30).stdout
        self.assertEqual(back, screen.data)


if __name__ == "__main__":
    unittest.main()
