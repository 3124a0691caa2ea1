"""The desktop an environment provides: a display with the program on it."""

import glob
import os
import time

from desktops.processes import Processes

# The project's leak suppressions, for the program built with AddressSanitizer.
LSAN_SUPPRESSIONS = os.path.abspath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "lsan.supp"))
# LeakSanitizer's options for the program: the suppressions (their path put in for {}), the
# suppressed leaks left out of its report. The same as CMake's BRIMFALL_LSAN_OPTIONS, which the
# tests that CTest starts directly get.
LSAN_OPTIONS = "print_suppressions=0:suppressions={}"


def lsan_options(suppressions=LSAN_SUPPRESSIONS):
    """LSAN_OPTIONS for the program, with the suppressions at that path (a copy, for a desktop
    whose user cannot read the source tree)."""
    return LSAN_OPTIONS.format(suppressions)


def logs_in(folder):
    """Every log (*.log) in folder: a desktop writes one for each display server, window
    manager, compositor and helper it starts."""
    return sorted(glob.glob(os.path.join(folder, "*.log")))


def print_logs(logs, out):
    """Prints the end of each log that is not empty, by name."""
    for log in logs:
        with open(log, "rb") as f:
            text = f.read().decode(errors="replace")[-3000:]
        if text.strip():
            print(f"{os.path.basename(log)}, its end:\n{text}", file=out)


class Desktop:
    """A display with the program on it. An environment fills in the methods that raise."""

    name = "desktop"
    width, height = 1280, 720  # the screen, in the program's (logical) pixels
    scale = 1  # device pixels to a logical pixel: 1, 2, or fractional (1.5)
    # Lines the program may write to standard error in this environment.
    allowed_stderr = ()
    # What the desktop's session gives every program it starts, the program and the window
    # manager included; these choose, among others, the platform theme Qt loads.
    session = {}
    # Whether another user runs programs from the test's folder.
    other_user = False

    def __init__(self, program, workdir):
        self.program = program
        self.workdir = workdir
        self.procs = Processes()
        self.app = None
        self.stderr_path = os.path.join(workdir, "brimfall-stderr.txt")

    # What an environment provides.
    def start_display(self):
        raise NotImplementedError

    def start_program(self, *args):
        """Starts the program with args, its standard error going to self.stderr."""
        raise NotImplementedError

    def key(self, *keys):
        """Presses and releases each key in turn: "Return", "alt+t"."""
        raise NotImplementedError

    def hold(self, keys, seconds):
        """Holds the keys down together for about seconds."""
        raise NotImplementedError

    def shot(self):
        raise NotImplementedError

    def window(self, title):
        """The shown window of that title, or None."""
        raise NotImplementedError

    def window_rect(self, window):
        """(x, y, width, height) of the window's contents, in device pixels."""
        raise NotImplementedError

    def focused(self):
        """The window that has the keyboard, or None."""
        raise NotImplementedError

    def describe_window(self, window):
        return str(window)

    def on_top(self, run, dialog):
        """None when the window manager stacks the run above the dialog, else why not."""
        raise NotImplementedError

    def wm_close(self, window):
        """Closes the window as the window manager's close does."""
        raise NotImplementedError

    # None when windows cannot be destroyed from outside here.
    destroy = None

    # Whether a key sent here can be lost on its way to the program (see the environment).
    keys_may_be_lost = False

    def window_list(self):
        raise NotImplementedError

    def set_output_scale(self, scale):
        """Gives the monitor the scale with its mode kept, as a user does in the display
        settings, and returns once the desktop has it; self.scale, self.width and self.height
        follow (the mode, in device pixels, stays)."""
        raise NotImplementedError(f"{self.name} cannot change its monitor's scale here")

    def window_picture(self, window):
        """A picture of the window as the compositor holds it, alpha included where it keeps
        alpha; the screen's by default."""
        return self.shot()

    def save_shot(self, path):
        raise NotImplementedError

    # Shared.
    def logs(self):
        """The logs the desktop has written."""
        return logs_in(self.workdir)

    def note(self, what):
        """Logs a step passed, with the time since the start; with BRIMFALL_E2E_PICTURES set to
        a folder, also keeps a picture of the screen there."""
        elapsed = time.monotonic() - self.started
        print(f"{elapsed:6.1f} s  {what}", flush=True)
        folder = os.environ.get("BRIMFALL_E2E_PICTURES")
        if folder:
            self.pictures = getattr(self, "pictures", 0) + 1
            self.save_shot(os.path.join(folder, f"{self.name}-{self.pictures:02d}.png"))

    def start(self, program=True):
        self.started = time.monotonic()
        self.start_display()
        if program:
            self.restart()

    def restart(self, *args):
        """Starts the program (again), with a standard error of its own."""
        self.stderr = open(self.stderr_path, "wb")
        self.app = self.start_program(*args)

    def stop(self):
        self.procs.stop_all()

    def program_stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def unexpected_stderr(self):
        lines = self.program_stderr().splitlines()
        return [line for line in lines if line not in self.allowed_stderr]

    def report(self, out):
        """What a failure needs beside its message: the program's state, its standard error, the
        windows and the desktop's logs."""
        if self.app is None:
            print("the program was not started", file=out)
        elif self.app.poll() is None:
            print("the program is still running", file=out)
        else:
            print(f"the program exited with status {self.app.returncode}", file=out)
        try:
            print("its standard error:\n" + (self.program_stderr() or "(empty)"), file=out)
        except OSError as error:
            print(f"its standard error cannot be read: {error}", file=out)
        try:
            print("windows:\n" + self.window_list(), file=out)
            print(f"keyboard on {self.describe_window(self.focused())}", file=out)
        except Exception as error:  # the display may be what failed
            print(f"the windows cannot be listed: {error}", file=out)
        print_logs(self.logs(), out)
