#!/usr/bin/env python3
"""The Windows program's command line under Wine, both ways a Windows program is started:
with its output redirected (a pipe or a file, as a script or a test starts it), the answer goes
to standard output or standard error; started as Explorer starts it (no console, no standard
handles: `wine start /wait /unix`, which starts it through CreateProcess as Explorer does), the
answer shows in a message box titled "Brimfall", which has the keyboard and closes with Enter.
Either way the exit status is the one Linux gives: 0 for an answer, 2 for a mistake.

Usage: command_line_test.py PATH-TO-BRIMFALL.EXE
Runs on a Wine desktop of its own (tools/desktops/wine.py; PYTHONPATH names the tools folder);
needs BRIMFALL_WINDOWS_QT and BRIMFALL_WINTOOL, as ctest gives them."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree

from desktops.waiting import COLD_START, Failure, wait_for  # noqa: E402
from desktops.wine import WINE_RUN, Wine  # noqa: E402

LIMIT = "a whole number from 0 to 18446744073709551615, in decimal digits alone"


def help_text(text):
    lines = text.splitlines()
    return (lines[:1] == ["Usage: brimfall [options]"] and
            all(option in text for option in ("--version", "--help", "--seed <N>")))


def error_naming(*named):
    return lambda text: (text.startswith("brimfall: ") and text.count("\n") == 0 and
                         all(n in text for n in named) and "See 'brimfall --help'." in text)


# Arguments, exit status, whether the answer is an error, and what its text must be (without
# the newline that ends it on a stream).
CASES = (
    (["--help"], 0, False, help_text),
    (["-h"], 0, False, help_text),
    (["--version"], 0, False, lambda text: text == "Brimfall 1.0.0"),
    (["--frobnicate"], 2, True, error_naming("frobnicate")),
    (["--seed", "x"], 2, True, error_naming("'x'", LIMIT)),
)


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, name, condition, detail):
        if not condition:
            self.failures.append(f"{name}: {detail}")


def redirected(d, checks, program, workdir):
    """Started with its output and error going to a pipe, then to files."""
    for args, status, error, text_ok in CASES:
        for kind in ("pipe", "file"):
            name = f"{' '.join(args)}, output to a {kind}"
            out_path = os.path.join(workdir, "out.txt")
            err_path = os.path.join(workdir, "err.txt")
            with open(out_path, "wb") as out_file, open(err_path, "wb") as err_file:
                streams = ({"stdout": subprocess.PIPE, "stderr": subprocess.PIPE} if kind == "pipe"
                           else {"stdout": out_file, "stderr": err_file})
                app = subprocess.Popen([WINE_RUN, program, *args], env=d.wine_env(),
                                       stdin=subprocess.DEVNULL, **streams)
                # The answer must not wait for anyone: a message box would.
                wait_for(f"{name}: the program to end", lambda: app.poll() is not None or
                         d.window("Brimfall"), timeout=COLD_START)
                box = d.window("Brimfall")
                if box:
                    checks.check(name, False, f"the answer shows in a message box: {d.texts(box)}")
                    d.wm_close(box)
                out, err = app.communicate(timeout=COLD_START)
            if kind == "file":
                with open(out_path, "rb") as f:
                    out = f.read()
                with open(err_path, "rb") as f:
                    err = f.read()
            # Text mode on Windows ends each line with CR LF.
            out, err = (s.decode(errors="replace").replace("\r\n", "\n") for s in (out, err))
            answer, other = (err, out) if error else (out, err)
            checks.check(name, app.returncode == status, f"status {app.returncode}, stderr {err!r}")
            checks.check(name, answer.endswith("\n") and text_ok(answer[:-1]),
                         f"{'stderr' if error else 'stdout'} {answer!r}")
            checks.check(name, other == "", f"{'stdout' if error else 'stderr'} {other!r}")


def message_text(texts):
    """The text of a message box: its one static control with text."""
    shown = [text for cls, text in texts if cls == "Static" and text]
    return shown[0] if len(shown) == 1 else None


def as_from_explorer(d, checks, program):
    """Started as Explorer starts it: the answer in a message box, closed with Enter."""
    for args, status, error, text_ok in CASES:
        name = f"{' '.join(args)}, started as Explorer starts it"
        start = subprocess.Popen([WINE_RUN, "start", "/wait", "/unix", program, *args],
                                 env=d.wine_env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            try:
                box = wait_for(f"{name}: a message box titled Brimfall with the keyboard",
                               lambda: start.poll() is not None or
                               (lambda w: w if w and d.focused() == w else None)(
                                   d.window("Brimfall")),
                               timeout=COLD_START,
                               explain=lambda: f"keyboard on {d.describe_window(d.focused())}; "
                                               f"windows:\n{d.window_list()}")
            except Failure as failure:
                checks.check(name, False, str(failure))
                continue
            if box is True:
                checks.check(name, False, f"the program ended with status {start.returncode} "
                                          f"and showed no message box")
                continue
            texts = d.texts(box)
            text = message_text(texts)
            checks.check(name, text is not None and text_ok(text), f"the box shows {texts}")
            d.key("Return")
            try:
                out, err = start.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                checks.check(name, False, f"Enter did not end the program; windows:\n"
                                          f"{d.window_list()}")
                continue
            checks.check(name, start.returncode == status, f"status {start.returncode}")
            checks.check(name, out == b"" and err == b"",
                         f"standard output {out!r}, standard error {err!r}")
        finally:
            if start.poll() is None:
                start.kill()
                start.wait()


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(argv[1])
    workdir = tempfile.mkdtemp(prefix="brimfall-command-line-")
    d = Wine(program, workdir)
    checks = Checks()
    try:
        d.start(program=False)
        redirected(d, checks, program, workdir)
        as_from_explorer(d, checks, program)
    except Failure as failure:
        checks.failures.append(str(failure))
    finally:
        d.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    if checks.failures:
        print("FAIL:\n" + "\n".join(checks.failures), file=sys.stderr)
        return 1
    print(f"command line under Wine: {len(CASES)} answers checked both ways")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
