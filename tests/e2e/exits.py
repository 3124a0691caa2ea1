#!/usr/bin/env python3
"""Starts and ends the program many times on one desktop, as a user who opens it, starts a run,
leaves it with Escape and closes the dialog with Escape: every exit must have status 0 and
nothing on standard error. Exit races (a warning one time in several) show only in numbers.

Usage: exits.py ENVIRONMENT PATH-TO-BRIMFALL [COUNT]   (COUNT: 30 unless given)"""

import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree

from desktops.environments import ENVIRONMENTS  # noqa: E402
from desktops.processes import reachable_tempdir  # noqa: E402
from desktops.waiting import COLD_START, Failure, wait_for  # noqa: E402


def one_life(d, number):
    """One start and exit; returns what went wrong, or None."""
    d.stderr = open(d.stderr_path, "wb")
    d.app = d.start_program()
    try:
        wait_for("the dialog to have the keyboard",
                 lambda: (lambda w: w and d.focused() == w)(d.window("Parameters")),
                 timeout=COLD_START)
        # A run, so that the run window's surfaces come and go as well.
        for attempt in range(3):
            d.key("Return")
            try:
                wait_for("a run", lambda: d.window("Brimfall") and
                         d.focused() == d.window("Brimfall"), timeout=5)
                break
            except Failure:
                if attempt == 2 or not d.keys_may_be_lost:
                    raise
        time.sleep(0.3)
        for attempt in range(3):
            d.key("Escape")
            try:
                wait_for("the run to end", lambda: d.window("Brimfall") is None, timeout=5)
                break
            except Failure:
                if attempt == 2 or not d.keys_may_be_lost:
                    raise
        wait_for("the dialog to have the keyboard again",
                 lambda: (lambda w: w and d.focused() == w)(d.window("Parameters")))
        for attempt in range(3):
            d.key("Escape")
            try:
                wait_for("the program to end", lambda: d.app.poll() is not None, timeout=5)
                break
            except Failure:
                if attempt == 2 or not d.keys_may_be_lost:
                    raise
    except Failure as failure:
        d.app.kill()
        d.app.wait()
        return f"start {number}: {failure}"
    finally:
        d.stderr.close()
    status = d.app.wait()
    errors = d.unexpected_stderr()
    if status != 0 or errors:
        return f"start {number}: status {status}, standard error:\n" + "\n".join(errors)
    return None


def main(argv):
    if len(argv) not in (3, 4) or argv[1] not in ENVIRONMENTS:
        print(__doc__ + "\nenvironments: " + ", ".join(ENVIRONMENTS), file=sys.stderr)
        return 2
    kind = ENVIRONMENTS[argv[1]]
    count = int(argv[3]) if len(argv) == 4 else 30
    workdir = (reachable_tempdir("brimfall-exits-") if kind.other_user
               else tempfile.mkdtemp(prefix="brimfall-exits-"))
    d = kind(os.path.abspath(argv[2]), workdir)
    d.started = time.monotonic()
    problems = []
    try:
        d.start_display()
        for number in range(1, count + 1):
            problem = one_life(d, number)
            print(problem or f"start {number}: clean exit", flush=True)
            if problem:
                problems.append(problem)
    finally:
        d.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"{argv[1]}: {count - len(problems)} of {count} starts ended cleanly "
          f"in {time.monotonic() - d.started:.0f} s")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
