"""Runs a command on a new display server alone, started as the end-to-end tests' desktops start
it (x11.start_xvfb, sway.HeadlessSway) but with no window manager, session bus or session of a
desktop, and stops the server afterwards whatever happens. The command runs as the caller, with
the caller's variables and these:

scripts/with-xvfb WIDTHxHEIGHT[xDEPTH] COMMAND [ARG...]
    Xvfb with one screen of that size and depth (24 unless given), on a display Xvfb picks
    itself: DISPLAY names it, XDG_RUNTIME_DIR is a new folder, and WAYLAND_DISPLAY and
    QT_QPA_PLATFORM are unset.

scripts/with-sway OUTPUT[+OUTPUT...] COMMAND [ARG...]
    headless sway with each OUTPUT as WIDTHxHEIGHT[@SCALE][/HZ]: the output's mode in device
    pixels; its SCALE (1 unless given), which may be fractional, such as 1.5, which a Qt of 6.5
    or later takes as it is (wp_fractional_scale_v1); its refresh rate (60 unless given). The
    outputs, HEADLESS-1 first, lie side by side in that order. sway refuses to run as root: as
    root, the compositor runs as the user nobody, and the command stays root. The command gets
    a runtime folder of its own, WAYLAND_DISPLAY as the full path of the compositor's socket,
    beside which lies its control socket (SWAYSOCK), QT_QPA_PLATFORM=wayland, and no DISPLAY:
    the compositor starts no Xwayland."""

import os
import shutil
import sys
import tempfile

from desktops.base import logs_in
from desktops.commands import caller_environment, run_inside
from desktops.processes import Processes, private_folder, reachable_tempdir, unprivileged_user
from desktops.sway import HeadlessSway, SwayOutput
from desktops.waiting import Failure
from desktops.x11 import XvfbScreen, start_xvfb


def on_xvfb(screen, procs, workdir):
    """Starts Xvfb; gives the command's variables."""
    display = start_xvfb(procs, screen, os.path.join(workdir, "xvfb.log"))
    env = caller_environment()
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    env.update(DISPLAY=display,
               XDG_RUNTIME_DIR=private_folder(os.path.join(workdir, "runtime")))
    return env


def on_sway(outputs, procs, workdir):
    """Starts headless sway; gives the command's variables."""
    server = HeadlessSway(procs, workdir, outputs, unprivileged_user())
    env = caller_environment()
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    server.start(env)
    # The command finds the compositor by its socket's path, from a runtime folder of its own.
    env.update(WAYLAND_DISPLAY=os.path.join(server.runtime, server.wayland),
               SWAYSOCK=server.swaysock,
               XDG_RUNTIME_DIR=private_folder(os.path.join(workdir, "client-runtime")),
               QT_QPA_PLATFORM="wayland")
    return env


# Each server: how its layout is read, how it starts, and whether it runs as another user when
# the caller is root.
SERVERS = {"xvfb": (XvfbScreen, on_xvfb, False), "sway": (SwayOutput, on_sway, True)}


def main(argv):
    if len(argv) < 4 or argv[1] not in SERVERS:
        print(__doc__, file=sys.stderr)
        return 2
    name = f"with-{argv[1]}"
    layout, on_server, other_user = SERVERS[argv[1]]
    try:
        parsed = layout.parse(argv[2])
    except ValueError as error:
        print(f"{name}: {error}\nusage: scripts/{name} {layout.SYNTAX} COMMAND [ARG...]",
              file=sys.stderr)
        return 2
    try:
        workdir = (reachable_tempdir(f"brimfall-{argv[1]}-")
                   if other_user and unprivileged_user() is not None
                   else tempfile.mkdtemp(prefix=f"brimfall-{argv[1]}-"))
    except Failure as failure:
        print(f"{name}: {failure}", file=sys.stderr)
        return 1
    procs = Processes()

    def stop():
        procs.stop_all()
        shutil.rmtree(workdir, ignore_errors=True)

    return run_inside(name, lambda: (on_server(parsed, procs, workdir), None), stop,
                      lambda: logs_in(workdir), argv[3:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
