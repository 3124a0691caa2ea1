"""Runs a command inside a new desktop of the end-to-end tests, started exactly as they start
it (its display server, window manager or compositor, session buses and session variables), on
a screen of the given size, and stops the desktop afterwards whatever happens. The command runs
with the variables the desktop gives its programs, as the user it runs them as.

Usage: scripts/with-desktop DESKTOP WIDTHxHEIGHT COMMAND [ARG...]
DESKTOP: one of the end-to-end environments, e.g. gnome_wayland, kwin_wayland, kwin_x11."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

from desktops.environments import ENVIRONMENTS
from desktops.processes import reachable_tempdir
from desktops.waiting import Failure


def main(argv):
    if len(argv) < 4 or argv[1] not in ENVIRONMENTS or "x" not in argv[2]:
        print(__doc__ + "\ndesktops: " + ", ".join(ENVIRONMENTS), file=sys.stderr)
        return 2
    kind = ENVIRONMENTS[argv[1]]
    try:
        width, height = (int(part) for part in argv[2].split("x"))
    except ValueError:
        print(f"with-desktop: bad size {argv[2]}", file=sys.stderr)
        return 2
    command = argv[3:]
    program = shutil.which(command[0])
    if program is None:
        print(f"with-desktop: {command[0]} not found", file=sys.stderr)
        return 2
    workdir = (reachable_tempdir("brimfall-desktop-") if kind.other_user
               else tempfile.mkdtemp(prefix="brimfall-desktop-"))
    # Some desktops copy the program into their folder; the command itself runs where it is.
    desktop = kind(program, workdir)
    desktop.width, desktop.height = width // desktop.scale, height // desktop.scale

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        desktop.start(program=False)
        env = desktop.env()
        env.update(getattr(desktop, "program_env", {}))
        user = getattr(desktop, "user", None)
        kwargs = {"user": user, "group": user, "extra_groups": []} if user is not None else {}
        return subprocess.run(command, env=env, **kwargs).returncode
    except Failure as failure:
        print(f"with-desktop ({desktop.name}): {failure}", file=sys.stderr)
        for log in ("gnome-shell.log", "kwin.log", "wm.log"):
            path = os.path.join(workdir, log)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    print(f.read().decode(errors="replace")[-3000:], file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        desktop.stop()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
