"""The processes a desktop starts, the user it runs them as, and folders other users can
enter."""

import ctypes
import ctypes.util
import os
import signal
import stat
import subprocess
import tempfile
import time

from desktops.waiting import check


# The unprivileged user that runs, when the tests run as root, what must not run as root: sway
# and GNOME Shell refuse to, and an Xorg server is kept from the machine's consoles.
NOBODY = 65534


def unprivileged_user():
    """The user such a desktop runs as: nobody when the tests run as root, else None (the test's
    own user)."""
    return NOBODY if os.geteuid() == 0 else None


def as_user(user):
    """subprocess's arguments that run a process as user, with that user's group alone; none
    for None (the caller's own user)."""
    return {"user": user, "group": user, "extra_groups": []} if user is not None else {}


def private_folder(path, user=None):
    """Makes the folder path, which only user (the caller's own for None) can enter."""
    os.mkdir(path, 0o700)
    if user is not None:
        os.chown(path, user, user)
    return path


_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Whatever ends this test, even a SIGKILL, also ends what it started.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class Processes:
    """Everything a test starts, each in a process group of its own, ended in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, argv, user=None, **kwargs):
        kwargs.update(as_user(user))
        proc = subprocess.Popen(argv, start_new_session=True, preexec_fn=_die_with_parent,
                                **kwargs)
        self.started.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self.started):
            # Only a process not yet reaped has a group id that no other process can have taken.
            if proc.returncode is not None:
                continue
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + 3
            while not _exited(proc.pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            try:
                # What is left of the group, a window manager's helpers among them.
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
        self.started = []


def _exited(pid):
    """The process has ended; it is left for its Popen to reap."""
    return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


def reachable_tempdir(prefix):
    """A new temporary folder that another user can enter (sway's user, when run as root)."""
    base = os.path.abspath(tempfile.gettempdir())
    parts = [base]
    while parts[-1] != os.path.dirname(parts[-1]):
        parts.append(os.path.dirname(parts[-1]))
    check(all(os.stat(p).st_mode & stat.S_IXOTH for p in parts),
          f"other users cannot enter the temporary folder {base}: set TMPDIR to one they can")
    folder = tempfile.mkdtemp(prefix=prefix)
    os.chmod(folder, 0o755)
    return folder
