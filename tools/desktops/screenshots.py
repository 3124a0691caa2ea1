"""Makes the README's pictures on Xvfb alone at 1280x720 (the desktop "bare" of the end-to-end
tests): the dialog, and a run with a coloured trace in the attractive field after a few seconds.
Builds the release program first (make release) and writes docs/dialog.png and docs/run.png.

Usage: scripts/screenshots"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktops.bare import Bare
from desktops.waiting import COLD_START, Failure, check, wait_for

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# Where the dialog's controls lie in its client area, by the keys that switch them, as the
# end-to-end scenario finds them.
CONTROLS = os.path.join(SOURCE, "tests", "e2e", "dialog_controls.json")
# How long the particle orbits before the picture of the run: the trace it leaves is the picture.
ORBITING = 8


class Pictures:
    """The program on its desktop, driven as a user does, each step waited for."""

    def __init__(self, desktop):
        self.d = desktop
        with open(CONTROLS) as f:
            controls = json.load(f)["controls"]
        self.controls = {key: control["rect"] for key, control in controls.items()}
        self.last = None

    def face(self, window, rect=None):
        """The window's picture, or that of the rectangle of its client area."""
        left, top, width, height = self.d.window_rect(window)
        x, y, w, h = rect or (0, 0, width, height)
        return self.d.shot().crop((left + x, top + y, w, h))

    def settled(self, window, rect=None):
        """The window's picture (or a part's) is the same as when last looked at: what animates
        has ended."""
        face = self.face(window, rect)
        same = face == self.last
        self.last = face
        return same

    def dialog_shown(self):
        """The dialog has the keyboard, is painted and its picture has settled."""
        dialog = self.d.window("Parameters")
        if not dialog or self.d.focused() != dialog:
            return None
        painted = any(self.face(dialog))
        return dialog if self.settled(dialog) and painted else None

    def wait_dialog(self, what, timeout=COLD_START):
        self.last = None
        return wait_for(what, self.dialog_shown, timeout=timeout, explain=self.explain)

    def explain(self):
        dialog, run = self.d.window("Parameters"), self.d.window("Brimfall")
        return (f"dialog {self.d.describe_window(dialog)}, run {self.d.describe_window(run)}, "
                f"keyboard on {self.d.describe_window(self.d.focused())}")

    def toggle(self, dialog, key):
        """Presses the accelerator of a control and waits until the control shows the change
        and has settled."""
        rect = self.controls[key]
        before = self.face(dialog, rect)
        self.d.key(key)
        self.last = None
        wait_for(f"{key} to switch its control", lambda: self.face(dialog, rect) != before and
                 self.settled(dialog, rect), explain=self.explain)

    def import_window(self, window, path):
        done = self.d.run("import", "-window", window, path)
        check(done.returncode == 0, f"import -window {window}: {done.stderr.strip()}")

    def make(self, folder):
        """Writes dialog.png and run.png into folder."""
        d = self.d
        dialog = self.wait_dialog("the Parameters dialog")
        self.import_window(str(dialog), os.path.join(folder, "dialog.png"))
        # Coloured, attractive field, trace left.
        self.toggle(dialog, "alt+o")
        self.toggle(dialog, "alt+r")
        d.key("Return")
        run = wait_for("the run to be shown", lambda: (lambda w: w if w and d.focused() == w
                                                       else None)(d.window("Brimfall")),
                       explain=self.explain)
        time.sleep(ORBITING)
        check(d.window("Brimfall") == run, "the run ended by itself")
        self.import_window("root", os.path.join(folder, "run.png"))
        d.key("Escape")
        wait_for("the run to end", lambda: d.window("Brimfall") is None, explain=self.explain)
        self.wait_dialog("the dialog after the run")
        d.key("Escape")
        wait_for("the program to end", lambda: d.app.poll() is not None, explain=self.explain)


def make_pictures(program, folder):
    """Starts the program on a desktop of its own and writes its pictures into folder; gives
    0, or 1 with a report on standard error."""
    workdir = tempfile.mkdtemp(prefix="brimfall-screenshots-")
    desktop = Bare(program, workdir)
    desktop.width, desktop.height = 1280, 720
    try:
        desktop.start()
        Pictures(desktop).make(folder)
        return 0
    except Failure as failure:
        print(f"screenshots: {failure}", file=sys.stderr)
        desktop.report(sys.stderr)
        return 1
    finally:
        desktop.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    built = subprocess.run(["make", "--no-print-directory", "release"], cwd=SOURCE,
                           stdout=subprocess.DEVNULL)
    if built.returncode != 0:
        return built.returncode
    docs = os.path.join(SOURCE, "docs")
    status = make_pictures(os.path.join(SOURCE, "build", "release", "app", "brimfall"), docs)
    if status == 0:
        print("screenshots: docs/dialog.png docs/run.png")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
