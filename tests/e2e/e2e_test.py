#!/usr/bin/env python3
"""Brimfall as a user meets it: the real program on a real X server (Xvfb), driven by real key
events (xdotool) and checked through screenshots (ImageMagick's import).

Usage: e2e_test.py PATH-TO-BRIMFALL
Every wait is a bounded poll for a condition, so a slow machine only makes the test slower."""

import os
import subprocess
import sys
import tempfile
import time

W, H = 1280, 720
CX, CY = W // 2, H // 2
WHITE = (255, 255, 255)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=10.0, interval=0.05):
    """Polls probe() until it returns something truthy; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


class Screen:
    """Raw RGB pixels of the whole X screen."""

    def __init__(self, data):
        self.data = data

    def pixel(self, x, y):
        i = (y * W + x) * 3
        return tuple(self.data[i:i + 3])

    def lit(self, x, y):
        return any(self.pixel(x, y))

    def lit_pixels(self):
        """(x, y) of every pixel that is not black; the screen is mostly black during a run."""
        data = self.data
        found = []
        start = 0
        zero_row = bytes(W * 3)
        for y in range(H):
            row = data[start:start + W * 3]
            if row != zero_row:
                for x in range(W):
                    if row[x * 3] or row[x * 3 + 1] or row[x * 3 + 2]:
                        found.append((x, y))
            start += W * 3
        return found

    def black_fraction(self):
        return self.data.count(0) / len(self.data)


def bbox(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def centre(points):
    x0, y0, x1, y1 = bbox(points)
    return (x0 + x1) / 2, (y0 + y1) / 2


class Session:
    def __init__(self, program, workdir):
        self.program = program
        self.workdir = workdir
        self.xvfb = None
        self.app = None
        self.display = None

    def start_x(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{W}x{H}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        check(number.isdigit(), "Xvfb did not report a display")
        self.display = ":" + number

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        runtime = os.path.join(self.workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lsan.supp")
        env["LSAN_OPTIONS"] = "print_suppressions=0:suppressions=" + os.path.abspath(supp)
        return env

    def start_app(self):
        self.stderr_path = os.path.join(self.workdir, "stderr.txt")
        self.stderr = open(self.stderr_path, "wb")
        self.app = subprocess.Popen([self.program], env=self.env(), stdout=subprocess.DEVNULL,
                                    stderr=self.stderr)

    def stop(self):
        for proc in (self.app, self.xvfb):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True,
                               text=True).stdout

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def hold(self, key, seconds):
        self.xdotool("keydown", key)
        time.sleep(seconds)
        self.xdotool("keyup", key)

    def shot(self):
        data = subprocess.run(
            ["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
            capture_output=True, check=True).stdout
        check(len(data) == W * H * 3, "unexpected screenshot size")
        return Screen(data)

    def window_named(self, name):
        return self.xdotool("search", "--name", f"^{name}$").split()

    def dialog_shown(self):
        """The dialog is on screen (mostly light grey around the screen's centre)."""
        s = self.shot()
        return s if s.pixel(CX, CY) != (0, 0, 0) and s.black_fraction() < 0.9 else None

    def run_shown(self, max_lit=4000):
        """A run is on screen: all black but a few lit pixels. Returns the screen and them."""
        s = self.shot()
        if s.black_fraction() < 0.95:
            return None
        lit = s.lit_pixels()
        return (s, lit) if 0 < len(lit) <= max_lit else None


def dialog_area(screen):
    """The pixels of the dialog (406 x 453, centred), to compare its state between runs."""
    x0, y0 = CX - 230, CY - 250
    rows = []
    for y in range(y0, y0 + 500):
        start = (y * W + x0) * 3
        rows.append(screen.data[start:start + 460 * 3])
    return b"".join(rows)


def toggle(session, accelerator):
    """Presses a control's accelerator and waits until the dialog shows the change. Buttons
    click with a short animation: the pressed look comes first and the click itself a moment
    later, so the dialog must also have stopped changing."""
    before = dialog_area(session.shot())
    session.key(accelerator)

    def settled():
        first = dialog_area(session.shot())
        time.sleep(0.2)
        return first != before and dialog_area(session.shot()) == first

    wait_for(f"{accelerator} to change the dialog", settled)


def disc_only(run, what):
    s, lit = run
    x0, y0, x1, y1 = bbox(lit)
    check(x1 - x0 <= 10 and y1 - y0 <= 10, f"{what}: more than one disc is lit")
    return centre(lit)


def scenario(session):
    # 1. The dialog titled "Parameters" appears.
    wait_for("the Parameters window", lambda: session.window_named("Parameters"))
    before = wait_for("the dialog on screen", session.dialog_shown)
    dialog_before = dialog_area(before)

    # 2. Enter starts a run: black screen, a white disc.
    session.key("Return")
    s, lit = wait_for("a run with a white disc", session.run_shown)
    check(WHITE in (s.pixel(x, y) for x, y in lit), "the disc is not white")
    start = centre(lit)

    # 4. Delete clears the trace. First push the disc well away from where it started.
    ax, ay = ("Right" if start[0] < CX else "Left"), ("Down" if start[1] < CY else "Up")
    session.xdotool("keydown", ax, "keydown", ay)
    try:
        def moved_away():
            run = session.run_shown(max_lit=200000)
            if not run:
                return None
            cx, cy = centre([p for p in run[1] if abs(p[0] - start[0]) > 12 or abs(p[1] - start[1]) > 12] or [start])
            return run if max(abs(cx - start[0]), abs(cy - start[1])) > 40 else None
        s, lit = wait_for("the disc to move away", moved_away, timeout=15)
    finally:
        session.xdotool("keyup", ax, "keyup", ay)
    sx, sy = round(start[0]), round(start[1])
    check(s.lit(sx, sy), "the trace is not left where the run started")
    session.key("Delete")
    s = wait_for("Delete to clear the trace", lambda: (lambda t: t if not t.lit(sx, sy) else None)(session.shot()))
    lit_after = s.lit_pixels()
    check(lit_after, "nothing is lit after Delete: the disc should still be drawn")
    check(len(lit_after) < len(lit), "Delete left more lit than before")

    # 5. Escape returns to the dialog, with its choices unchanged.
    session.key("Escape")
    after = wait_for("the dialog after the run", session.dialog_shown)
    check(dialog_area(after) == dialog_before, "the dialog looks different after a run")

    # 3. Trace off, arrows on: holding Right (Left near the right edge) moves the disc.
    toggle(session, "alt+t")
    session.key("Return")
    run = wait_for("a run without trace", session.run_shown)
    x0, _ = disc_only(run, "a run without trace")
    key, sign = ("Right", 1) if x0 < W * 0.6 else ("Left", -1)
    session.hold(key, 0.5)
    run = wait_for("the disc after the push", session.run_shown)
    x1, _ = disc_only(run, "after the push")
    check(sign * (x1 - x0) >= 20, f"holding {key} moved the disc from x={x0} to x={x1}")
    session.key("Escape")
    wait_for("the dialog", session.dialog_shown)

    # 6. Coloured: the disc is not white.
    toggle(session, "alt+o")
    session.key("Return")
    s, lit = wait_for("a coloured run", session.run_shown)
    colours = {s.pixel(x, y) for x, y in lit}
    check(WHITE not in colours, "the coloured disc is white")
    check(all(max(c) <= 128 for c in colours), f"colours brighter than the cycle allows: {colours}")
    session.key("Escape")
    wait_for("the dialog", session.dialog_shown)

    # 7. Kind 4: a white ring of radius 32 at the screen's centre.
    toggle(session, "alt+r")
    session.key("Return")
    s, _ = wait_for("a run with the ring", lambda: session.run_shown(max_lit=4000))
    def lit_near(x, y):
        return any(s.pixel(x + dx, y + dy) == WHITE for dx in (-1, 0, 1) for dy in (-1, 0, 1))
    for x, y in ((CX - 32, CY), (CX + 31, CY), (CX, CY - 32), (CX, CY + 31)):
        check(lit_near(x, y), f"the ring is not lit near ({x}, {y})")
    for x, y in ((CX - 28, CY), (CX + 27, CY), (CX, CY - 28), (CX, CY + 27), (CX - 36, CY), (CX + 35, CY)):
        check(s.pixel(x, y) != WHITE, f"the ring is thicker than a line at ({x}, {y})")
    session.key("Escape")
    wait_for("the dialog", session.dialog_shown)

    # 8. Escape in the dialog ends the program with status 0.
    session.key("Escape")
    try:
        status = session.app.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("Escape in the dialog did not end the program")
    check(status == 0, f"the program exited with status {status}")

    # 1. Nothing on standard error, Qt warnings included.
    session.stderr.close()
    with open(session.stderr_path, "rb") as f:
        errors = f.read().decode(errors="replace")
    check(errors == "", "the program wrote to standard error:\n" + errors)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="brimfall-e2e-") as workdir:
        session = Session(os.path.abspath(sys.argv[1]), workdir)
        try:
            session.start_x()
            session.start_app()
            scenario(session)
        except Failure as failure:
            print("FAIL:", failure, file=sys.stderr)
            try:
                path = os.path.join(os.getcwd(), "e2e-failure.png")
                subprocess.run(["import", "-display", session.display, "-window", "root", path],
                               timeout=10)
                print("screenshot:", path, file=sys.stderr)
            except Exception:
                pass
            return 1
        finally:
            session.stop()
    print("end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
