#!/usr/bin/env python3
"""The program's command line and start, with and without a display, as a user in a terminal
meets them: exit statuses, what goes to standard output and standard error, and no abort; and on
an X server without a window manager, the dialog that takes the keyboard and the class a dock
knows the program's windows by.

Usage: command_line_test.py PATH-TO-BRIMFALL"""

import configparser
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
# The X server starts as every test's does: the desktops package, in the tools folder.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from desktops.processes import Processes  # noqa: E402
from desktops.x11 import XvfbScreen, start_xvfb  # noqa: E402

PROGRAM = sys.argv[1]
DESKTOP_FILE = sys.argv[2]
# No display of any kind: an SSH session or a headless shell.
HEADLESS = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM")}
# A display that needs no server: Qt draws into memory.
OFFSCREEN = dict(HEADLESS, QT_QPA_PLATFORM="offscreen")

failures = []
checks = 0


def run(args, env):
    # A generous bound: the program answers at once, but the test build runs under sanitizers.
    return subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True, timeout=60)


def check(name, condition, detail):
    global checks
    checks += 1
    if not condition:
        failures.append(f"{name}: {detail}")


def one_line(text):
    return text.endswith("\n") and text.count("\n") == 1


# Answers: the same with a display and without one; none starts the dialog (with a display it
# would never end on its own, and the run would time out).
for env_name, env in (("offscreen", OFFSCREEN), ("no display", HEADLESS)):
    for args in (["--help"], ["-h"]):
        name = f"{env_name}: {' '.join(args)}"
        r = run(args, env)
        check(name, r.returncode == 0, f"status {r.returncode}, stderr {r.stderr!r}")
        lines = r.stdout.splitlines()
        check(name, lines[:1] == ["Usage: brimfall [options]"], f"first line {lines[:1]}")
        check(name, all(o in r.stdout for o in ("--version", "--help", "--seed <N>")),
              f"help {r.stdout!r}")
        check(name, r.stderr == "", f"stderr {r.stderr!r}")
    # Qt's own options are Qt's business: accepted, and the answer is the same.
    # A seed as people type it, taken (the seed is read before --version answers): leading
    # zeros, and the largest.
    for args in (["--version"], ["-v"], ["-platform", "offscreen", "--version"],
                 ["-session", "1234abcd", "-reverse", "-v"], ["--seed", "007", "-v"],
                 ["--seed=18446744073709551615", "-v"], ["--seed", "0", "-v"]):
        name = f"{env_name}: {' '.join(args)}"
        r = run(args, env)
        check(name, r.returncode == 0, f"status {r.returncode}, stderr {r.stderr!r}")
        check(name, r.stdout == "Brimfall 1.0.0\n", f"stdout {r.stdout!r}")
        check(name, r.stderr == "", f"stderr {r.stderr!r}")

    # Mistakes: one line on standard error naming what was wrong, status 2, nothing on stdout.
    for args, named in ((["--frobnicate"], "frobnicate"), (["-x"], "'x'"),
                        (["somefile"], "somefile"), (["--help", "--frob"], "frob"),
                        (["-style"], "style"), (["--seed"], "seed"),
                        (["--seed", "x"], "'x'"), (["--seed", "-1"], "'-1'"),
                        (["--seed=18446744073709551616"], "'18446744073709551616'"),
                        # The seed as people may type it, refused: a sign, spaces, another
                        # base, a fraction, nothing.
                        (["--seed", "+5"], "'+5'"), (["--seed", " 5"], "' 5'"),
                        (["--seed", "5 "], "'5 '"), (["--seed", "0x1F"], "'0x1F'"),
                        (["--seed", "1.0"], "'1.0'"), (["--seed="], "''"),
                        (["--seed", "99999999999999999999"], "'99999999999999999999'")):
        name = f"{env_name}: {' '.join(args)}"
        r = run(args, env)
        check(name, r.returncode == 2, f"status {r.returncode}, stderr {r.stderr!r}")
        check(name, one_line(r.stderr) and r.stderr.startswith("brimfall: ") and named in r.stderr,
              f"stderr {r.stderr!r}")
        check(name, r.stdout == "", f"stdout {r.stdout!r}")
        if args[0].startswith("--seed") and args != ["--seed"]:
            check(name, "a whole number from 0 to 18446744073709551615, in decimal digits alone"
                        in r.stderr, f"stderr {r.stderr!r}")

# A start with nothing to show the dialog on: one line naming the cause, status 1, no abort
# (an abort is status -6 here, 134 in a shell, with Qt's plugin messages and a core dump).
no_server = dict(HEADLESS, DISPLAY=":31999")
# (libwayland itself complains when it has no runtime folder to look in: give it one.)
runtime = tempfile.mkdtemp(prefix="brimfall-test-")
no_compositor = dict(HEADLESS, WAYLAND_DISPLAY="brimfall-test-no-such-socket",
                     QT_QPA_PLATFORM="wayland", XDG_RUNTIME_DIR=runtime)
no_plugin = dict(HEADLESS, QT_QPA_PLATFORM="no-such-platform")
for name, env, named in (("nothing set", HEADLESS, ["DISPLAY", "WAYLAND_DISPLAY"]),
                         ("X server gone", no_server, ['DISPLAY=":31999"']),
                         ("compositor gone", no_compositor,
                          ['WAYLAND_DISPLAY="brimfall-test-no-such-socket"']),
                         ("unknown platform", no_plugin, ['QT_QPA_PLATFORM="no-such-platform"'])):
    r = run([], env)
    check(name, r.returncode == 1, f"status {r.returncode}, stderr {r.stderr!r}")
    check(name, one_line(r.stderr) and r.stderr.startswith("brimfall: ")
          and all(n in r.stderr for n in named), f"stderr {r.stderr!r}")
    check(name, "Reinstalling" not in r.stderr, f"stderr {r.stderr!r}")
    check(name, r.stdout == "", f"stdout {r.stdout!r}")

# The cause comes first, in the platform's own words: a missing X server is named by its display,
# not by Qt's plugin loader; the variables follow in parentheses.
r = run([], no_server)
cause = r.stderr.split(" (")[0]
check("X server gone: cause", ":31999" in cause and "plugin" not in cause, f"stderr {r.stderr!r}")

# WAYLAND_DISPLAY alone is a display (a Wayland session without Xwayland): the program tries it,
# and says so when it is not there, instead of calling the session displayless.
wayland_only = dict(HEADLESS, WAYLAND_DISPLAY="brimfall-test-no-such-socket",
                    XDG_RUNTIME_DIR=runtime)
r = run([], wayland_only)
check("Wayland alone", r.returncode == 1, f"status {r.returncode}, stderr {r.stderr!r}")
check("Wayland alone", one_line(r.stderr) and "neither" not in r.stderr
      and 'WAYLAND_DISPLAY="brimfall-test-no-such-socket"' in r.stderr, f"stderr {r.stderr!r}")

# A platform that needs no display still starts, chosen in the environment or by Qt's option:
# the dialog is up and waits for the user.
for name, args, env in (("offscreen start", [], OFFSCREEN),
                        ("-platform offscreen start", ["-platform", "offscreen"], HEADLESS)):
    app = subprocess.Popen([PROGRAM, *args], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    try:
        status = app.wait(timeout=3)
        out, err = app.communicate()
        check(name, False, f"ended with status {status}, stderr {err!r}")
    except subprocess.TimeoutExpired:
        check(name, True, "")
        app.send_signal(signal.SIGTERM)
        app.communicate(timeout=30)

# Qt's own messages at start-up still reach standard error once the display is reached: the
# plugin loader's, asked for with QT_DEBUG_PLUGINS.
app = subprocess.Popen([PROGRAM], env=dict(OFFSCREEN, QT_DEBUG_PLUGINS="1"),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
try:
    app.wait(timeout=3)
except subprocess.TimeoutExpired:
    app.send_signal(signal.SIGTERM)
out, err = app.communicate(timeout=30)
check("QT_DEBUG_PLUGINS", "qt.core.plugin.factoryloader: checking directory path" in err
      and "offscreen" in err, f"stderr {err[:2000]!r}")


class XServer:
    """An Xvfb of its own, with no window manager."""

    def __init__(self):
        self.procs = Processes()
        self.display = start_xvfb(self.procs, XvfbScreen(1024, 768), os.devnull)
        self.env = dict(HEADLESS, DISPLAY=self.display, XDG_RUNTIME_DIR=runtime)

    def tool(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30)

    def focused(self):
        """The window holding the keyboard: its name and its WM_CLASS, or None."""
        r = self.tool("xdotool", "getwindowfocus")
        if r.returncode != 0:
            return None
        props = self.tool("xprop", "-id", r.stdout.strip(), "WM_NAME", "WM_CLASS").stdout
        name = re.search(r'WM_NAME\([A-Z_0-9]+\) = "(.*)"', props)
        klass = re.search(r"WM_CLASS\(STRING\) = (.*)", props)
        return (name.group(1) if name else None,
                re.findall(r'"([^"]*)"', klass.group(1)) if klass else [])

    def wait_focused(self, name, timeout=30):
        """The WM_CLASS of the window called name once it holds the keyboard; None if it never
        does within the time (a busy machine starts a sanitized build slowly)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            focused = self.focused()
            if focused and focused[0] == name:
                return focused[1]
            time.sleep(0.2)
        return None

    def stop(self):
        self.procs.stop_all()


# A dock finds an X11 window's desktop file by the window's class: the file's StartupWMClass.
desktop = configparser.ConfigParser(interpolation=None)
desktop.optionxform = str
desktop.read(DESKTOP_FILE)
wm_class = desktop["Desktop Entry"].get("StartupWMClass")
check("desktop file", wm_class is not None, "no StartupWMClass")

# On a bare X server the dialog takes the keyboard as it appears, and so does a run.
x = XServer()
app = subprocess.Popen([PROGRAM], env=x.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True)
try:
    dialog = x.wait_focused("Parameters")
    check("dialog focused", dialog is not None, f"focus on {x.focused()}")
    check("dialog class", dialog is None or wm_class in dialog, f"WM_CLASS {dialog}")
    if dialog is not None:
        x.tool("xdotool", "key", "Return")
        run_window = x.wait_focused("Brimfall")
        check("run focused", run_window is not None, f"focus on {x.focused()}")
        check("run class", run_window is None or wm_class in run_window,
              f"WM_CLASS {run_window}")
finally:
    app.send_signal(signal.SIGTERM)
    app.communicate(timeout=30)
    x.stop()

shutil.rmtree(runtime, ignore_errors=True)
for failure in failures:
    print("FAIL", failure)
print(f"command line: {checks - len(failures)} checks passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
