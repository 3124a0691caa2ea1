#!/usr/bin/env python3
"""Brimfall as a user meets it on real desktops: the real program on a real display server,
under a real window manager, driven by real key events and checked through pictures of the
screen. Each desktop (the desktops package, tools/desktops) says only how it starts, how it
sends keys, how it takes pictures and how its window manager tells where the windows are; the
scenario and every check are shared (scenario.py, seeded.py, and monitor_scenarios.py for the
desktops of more than one monitor and the screen whose size changes).

Usage: e2e_test.py ENVIRONMENT PATH-TO-BRIMFALL PATH-TO-BRIMFALL-TRACE [LOADED-RUNS]
The desktops package is found through PYTHONPATH (the tools folder), as ctest runs it."""

import os
import shutil
import signal
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree

from desktops.environments import ENVIRONMENTS  # noqa: E402
from desktops.processes import reachable_tempdir  # noqa: E402
from desktops.waiting import SKIPPED, Failure, Unavailable  # noqa: E402
from monitor_scenarios import MonitorsScenario, ScreenSizeScenario  # noqa: E402
from output import output_folder  # noqa: E402
from scenario import Scenario  # noqa: E402
from seeded import LOADED_DELETES  # noqa: E402

# The scenario each environment plays, where it is not the user's session (Scenario).
SCENARIOS = {"monitors": MonitorsScenario, "screen-size": ScreenSizeScenario}


def main(environments, argv):
    """Usage: e2e_test.py ENVIRONMENT PATH-TO-BRIMFALL PATH-TO-BRIMFALL-TRACE [LOADED-RUNS]

With LOADED-RUNS, only the seeded runs, that many, each with LOADED_DELETES Deletes, while two
busy processes keep both cores of a two-core machine occupied."""
    if len(argv) not in (4, 5) or argv[1] not in environments or \
            (len(argv) == 5 and not argv[4].isdigit()):
        print(main.__doc__ + "\nenvironments: " + ", ".join(environments), file=sys.stderr)
        return 2
    kind = environments[argv[1]]
    loaded = int(argv[4]) if len(argv) == 5 else 0
    try:
        workdir = (reachable_tempdir("brimfall-e2e-") if kind.other_user
                   else tempfile.mkdtemp(prefix="brimfall-e2e-"))
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    desktop = kind(os.path.abspath(argv[2]), workdir)
    desktop.trace_tool = os.path.abspath(argv[3])
    started = time.monotonic()

    # ctest ends a test that overruns; stop a little earlier, with a report and clean-up.
    def overrun(signum, frame):
        raise Failure("the test ran out of time")

    signal.signal(signal.SIGALRM, overrun)
    signal.signal(signal.SIGTERM, overrun)
    signal.alarm(int(os.environ.get("BRIMFALL_E2E_SECONDS", "170")))
    try:
        if loaded:
            desktop.start(program=False)
            for _ in range(2):
                desktop.procs.start([sys.executable, "-c", "while True: pass"])
            Scenario(desktop).seeded_run(runs=loaded, deletes=LOADED_DELETES)
        else:
            desktop.start()
            SCENARIOS.get(desktop.name, Scenario)(desktop).play()
    except Unavailable as reason:
        print(f"SKIP ({desktop.name}): {reason}", file=sys.stderr)
        return SKIPPED
    except Exception as failure:  # a tool that failed as well as a check
        if not isinstance(failure, Failure):
            failure = f"{type(failure).__name__}: {failure}"
        print(f"FAIL ({desktop.name}): {failure}", file=sys.stderr)
        desktop.report(sys.stderr)
        try:
            path = os.path.join(output_folder(), f"e2e-{desktop.name}-failure.png")
            desktop.save_shot(path)
            print("screenshot:", path, file=sys.stderr)
        except Exception as error:
            print(f"no screenshot: {error}", file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        desktop.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"end-to-end ({desktop.name}{', loaded' if loaded else ''}): all checks passed in "
          f"{time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(ENVIRONMENTS, sys.argv))
