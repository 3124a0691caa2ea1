#!/usr/bin/env python3
"""What of the end-to-end tests' harness needs no desktop: where the tests' pictures go, the
windows as a compositor's script lists them (KWin's and GNOME Shell's names), a Wayland session's
variables and the program's start in it, and a picture kept as PNG.

Usage: harness_test.py, with PYTHONPATH naming the tools folder, where the desktops package is."""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree

from desktops.base import LSAN_SUPPRESSIONS  # noqa: E402
from desktops.gnome import GnomeWayland  # noqa: E402
from desktops.kwin import KWinWayland  # noqa: E402
from desktops.screen import Screen  # noqa: E402
from desktops.sway import Sway  # noqa: E402
from output import output_folder  # noqa: E402


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="brimfall-harness-")
        self.addCleanup(shutil.rmtree, self.scratch, True)


class OutputFolderTest(Scratch):
    def setUp(self):
        super().setUp()
        output_folder.cache_clear()
        self.addCleanup(output_folder.cache_clear)
        saved = os.environ.pop("BRIMFALL_TEST_OUTPUT", None)
        self.addCleanup(self.restore, saved)

    @staticmethod
    def restore(saved):
        os.environ.pop("BRIMFALL_TEST_OUTPUT", None)
        if saved is not None:
            os.environ["BRIMFALL_TEST_OUTPUT"] = saved

    def test_the_folder_named_is_made_and_used(self):
        folder = os.path.join(self.scratch, "build", "test-output")
        os.environ["BRIMFALL_TEST_OUTPUT"] = folder
        self.assertEqual(output_folder(), folder)
        self.assertTrue(os.path.isdir(folder))
        self.assertEqual(output_folder(), folder)

    def test_unnamed_a_new_temporary_folder_the_same_for_the_whole_test(self):
        first = output_folder()
        self.addCleanup(shutil.rmtree, first, True)
        self.assertTrue(os.path.isdir(first))
        self.assertEqual(os.path.dirname(first), tempfile.gettempdir())
        self.assertEqual(os.listdir(first), [])
        self.assertEqual(output_folder(), first)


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
