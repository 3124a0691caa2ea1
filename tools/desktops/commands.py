"""What the scripts that run a command on a display of its own share (scripts/with-desktop,
scripts/with-xvfb, scripts/with-sway): the display started, the command run there and its exit
status passed on as a shell passes it; a display that does not start reported with every log it
wrote; the display stopped and its folder removed afterwards, whatever happens."""

import os
import signal
import subprocess
import sys

from desktops.base import print_logs
from desktops.processes import as_user
from desktops.waiting import Failure

# The folder of this package, which the scripts put in front of PYTHONPATH.
TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def caller_environment():
    """The variables the script was started with: its PYTHONPATH as it was, without the tools
    folder the script put in front of it."""
    env = dict(os.environ)
    path = env.get("PYTHONPATH", "").split(os.pathsep)
    if path[0] and os.path.realpath(path[0]) == os.path.realpath(TOOLS):
        del path[0]
        if path:
            env["PYTHONPATH"] = os.pathsep.join(path)
        else:
            del env["PYTHONPATH"]
    return env


def run_inside(name, start, stop, logs, command):
    """Runs start(), which starts the display and gives the command's variables and user (None:
    the caller's own), then the command; gives the command's exit status, or 1 when the display
    does not start (reported under name, with the logs that logs() gives), or 130 when stopped
    by a signal. stop() follows in any case."""

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    handlers = {signum: signal.getsignal(signum) for signum in (signal.SIGTERM, signal.SIGINT)}
    signal.signal(signal.SIGTERM, interrupt)
    try:
        env, user = start()
        try:
            proc = subprocess.Popen(command, env=env, **as_user(user))
        except OSError as error:
            print(f"{name}: {command[0]}: {error.strerror}", file=sys.stderr)
            return 127 if isinstance(error, FileNotFoundError) else 126
        stopped = []

        # A stop while the command runs is the command's to answer first, as a shell's
        # foreground command does: SIGTERM is passed on, and an interrupt from the terminal has
        # reached the command's process group already.
        def pass_on(signum, frame):
            stopped.append(signum)
            if signum == signal.SIGTERM:
                proc.send_signal(signum)

        signal.signal(signal.SIGTERM, pass_on)
        signal.signal(signal.SIGINT, pass_on)
        status = proc.wait()
        if stopped:
            return 130
        # A command ended by a signal, as a shell reports it.
        return 128 - status if status < 0 else status
    except Failure as failure:
        print(f"{name}: {failure}", file=sys.stderr)
        print_logs(logs(), sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        stop()
        for signum, handler in handlers.items():
            signal.signal(signum, handler)
