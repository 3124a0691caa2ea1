#!/usr/bin/env python3
"""The program's command line and start without a display, as a user in a terminal meets them:
exit statuses, what goes to standard output and standard error, and no abort.

Usage: command_line_test.py PATH-TO-BRIMFALL"""

import os
import signal
import subprocess
import sys
import tempfile

PROGRAM = sys.argv[1]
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
    for args in (["--version"], ["-v"], ["-platform", "offscreen", "--version"],
                 ["-session", "1234abcd", "-reverse", "-v"]):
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
                        (["--seed=18446744073709551616"], "'18446744073709551616'")):
        name = f"{env_name}: {' '.join(args)}"
        r = run(args, env)
        check(name, r.returncode == 2, f"status {r.returncode}, stderr {r.stderr!r}")
        check(name, one_line(r.stderr) and r.stderr.startswith("brimfall: ") and named in r.stderr,
              f"stderr {r.stderr!r}")
        check(name, r.stdout == "", f"stdout {r.stdout!r}")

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

os.rmdir(runtime)
for failure in failures:
    print("FAIL", failure)
print(f"command line: {checks - len(failures)} checks passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
