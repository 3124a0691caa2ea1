"""Runs a command inside a new desktop of the end-to-end tests, started exactly as they start
it (its display server, window manager or compositor, session buses and session variables), on
a screen of the given size, and stops the desktop afterwards whatever happens. The command runs
with the variables the desktop gives its programs, as the user it runs them as.

The command can ask the desktop to change its monitor's scale and for pictures of the screen
through the socket named in BRIMFALL_DESKTOP_CONTROL (tools/desktops/control.py).

Usage: scripts/with-desktop DESKTOP WIDTHxHEIGHT COMMAND [ARG...]
DESKTOP: one of the end-to-end environments, e.g. gnome_wayland, kwin_wayland, kwin_x11."""

import os
import shutil
import sys
import tempfile

from desktops.commands import run_inside
from desktops.control import Control
from desktops.environments import ENVIRONMENTS
from desktops.processes import reachable_tempdir


def main(argv, environments=ENVIRONMENTS):
    if len(argv) < 4 or argv[1] not in environments or "x" not in argv[2]:
        print(__doc__ + "\ndesktops: " + ", ".join(environments), file=sys.stderr)
        return 2
    kind = environments[argv[1]]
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

    controls = []

    def start():
        desktop.start(program=False)
        env = desktop.env()
        env.update(getattr(desktop, "program_env", {}))
        # A session's variables are its own, but a sanitized command's options, and a request
        # for its protocol log, come with it.
        passed = ("ASAN_OPTIONS", "LSAN_OPTIONS", "WAYLAND_DEBUG")
        env.update({name: os.environ[name] for name in passed if name in os.environ})
        controls.append(Control(desktop, workdir))
        env["BRIMFALL_DESKTOP_CONTROL"] = controls[0].path
        return env, getattr(desktop, "user", None)

    def stop():
        for control in controls:
            control.close()
        desktop.stop()
        shutil.rmtree(workdir, ignore_errors=True)

    return run_inside(f"with-desktop ({desktop.name})", start, stop, desktop.logs, command)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
