"""Runs a command with an X settings daemon (xsettingsd) on the display in DISPLAY, as GNOME's
settings daemon serves the desktop's X settings on Xorg, started before the command as a session
starts it before its programs (Qt follows a daemon that is there when it starts), and stops the
daemon afterwards whatever happens. The settings start at the desktop's scale 1 (Xft/DPI 96, in
1024ths); the command changes them by writing the file in BRIMFALL_XSETTINGS and sending the
daemon, BRIMFALL_XSETTINGS_PID, SIGHUP.

Usage: scripts/with-xsettings COMMAND [ARG...]"""

import os
import shutil
import subprocess
import sys
import tempfile

from desktops.base import logs_in
from desktops.commands import caller_environment, run_inside
from desktops.processes import Processes
from desktops.waiting import check, wait_for

# The desktop's scale 1: 96 DPI, in 1024ths.
SETTINGS = "Xft/DPI 98304\n"


def start_daemon(procs, folder, env):
    """Starts xsettingsd with the settings in folder/xsettingsd.conf, its log beside them, and
    waits until it owns the settings' selection (it says so in its log); gives the process."""
    conf = os.path.join(folder, "xsettingsd.conf")
    with open(conf, "w") as f:
        f.write(SETTINGS)
    log = os.path.join(folder, "xsettingsd.log")
    with open(log, "wb") as out:
        daemon = procs.start(["xsettingsd", "-c", conf], env=env, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=subprocess.STDOUT)

    def owner():
        with open(log, "rb") as f:
            return b"Took ownership" in f.read()

    wait_for("xsettingsd to own the X settings", lambda: daemon.poll() is not None or owner())
    check(daemon.poll() is None, f"xsettingsd exited with status {daemon.returncode}")
    return daemon


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = tempfile.mkdtemp(prefix="brimfall-xsettings-")
    procs = Processes()

    def start():
        env = caller_environment()
        daemon = start_daemon(procs, folder, env)
        env.update(BRIMFALL_XSETTINGS=os.path.join(folder, "xsettingsd.conf"),
                   BRIMFALL_XSETTINGS_PID=str(daemon.pid))
        return env, None

    def stop():
        procs.stop_all()
        shutil.rmtree(folder, ignore_errors=True)

    return run_inside("with-xsettings", start, stop, lambda: logs_in(folder), argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
