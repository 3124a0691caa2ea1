"""The user's scenario: one user's session, the same in every environment, checked through
pictures of the screen and what the window manager reports."""

import json
import os
import time

from desktops.screen import BLACK, WHITE, bbox, device_length
from desktops.waiting import COLD_START, WAIT, Failure, check, wait_for
from output import output_folder
from seeded import CORE_RADIUS, DISC_RADIUS, SEED, SeededRun, device_rect, fill_disc

# The dialog's controls as the program places them, which the widget tests check.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "dialog_controls.json")) as f:
    DIALOG_CONTROLS = {key: tuple(entry["rect"]) for key, entry in json.load(f)["controls"].items()}

KEY_GRACE = 3.0  # where a key can be lost, how long a key may take to show its effect
KEY_TRIES = 3


def centre(points):
    x0, y0, x1, y1 = bbox(points)
    return (x0 + x1) / 2, (y0 + y1) / 2


def run_colour(colour):
    """A run paints white, black, or the colours of the hue cycle, none brighter than 128."""
    return colour == WHITE or max(colour) <= 128


class Scenario:
    """One user's session, the same in every environment."""

    def __init__(self, desktop):
        self.d = desktop
        self.s = desktop.scale
        # The field's centre in device pixels; the particle's disc at the centre is centred here.
        self.cx = desktop.width // 2 * self.s
        self.cy = desktop.height // 2 * self.s

    def device(self, length):
        """A distance of logical pixels in whole device pixels."""
        return device_length(length, self.s)

    # -- the dialog

    def dialog_shown(self):
        """The dialog is the window with the keyboard and is painted (its grey face is lit),
        and its picture has settled (window managers may animate a window that appears)."""
        dialog = self.d.window("Parameters")
        if not dialog or self.d.focused() != dialog:
            return None
        rect = self.d.window_rect(dialog)
        x, y, w, h = rect
        s = self.d.shot()
        face = s.crop(rect)
        settled = face == self.last_face
        self.last_face = face
        lit = s.pixel(x + w // 2, y + h // 2 + self.device(10)) != BLACK
        self.dialog_state = ("its picture is still changing" if not settled else
                             "it is not painted yet" if not lit else "")
        return (dialog, s) if settled and lit else None

    def explain_dialog(self):
        dialog = self.d.window("Parameters")
        state = getattr(self, "dialog_state", "")
        return (f"dialog {self.d.describe_window(dialog)}, keyboard on "
                f"{self.d.describe_window(self.d.focused())}" + (f"; {state}" if state else ""))

    def wait_dialog(self, what, timeout=WAIT):
        self.last_face = None
        dialog, screen = wait_for(what, self.dialog_shown, timeout=timeout,
                                  explain=self.explain_dialog)
        self.dialog = dialog
        return screen

    def dialog_face(self, screen):
        return screen.crop(self.d.window_rect(self.dialog))

    def report_changed_dialog(self, before, after):
        """Fails, keeping both pictures and saying where the dialog's differ."""
        x, y, w, h = self.d.window_rect(self.dialog)
        changed = [(px, py) for py in range(max(0, y), min(after.height, y + h))
                   for px in range(max(0, x), min(after.width, x + w))
                   if before.pixel(px, py) != after.pixel(px, py)]
        paths = []
        for name, picture in (("before", before), ("after", after)):
            paths.append(os.path.join(output_folder(), f"e2e-{self.d.name}-dialog-{name}.png"))
            picture.save_png(paths[-1])
        check(False, f"the dialog looks different after a run: {len(changed)} pixels within "
              f"{bbox(changed) if changed else 'its moved rectangle'} ({', '.join(paths)})")

    # Where the controls the scenario switches lie in the dialog, in logical pixels, by the keys
    # that switch them. The repulsive source has no accelerator: Down reaches it from the
    # attractive one.
    CONTROLS = DIALOG_CONTROLS

    def control_face(self, accelerator):
        x, y, w, h = device_rect(self.CONTROLS[accelerator], self.s)
        left, top, _, _ = self.d.window_rect(self.dialog)
        return self.d.shot().crop((left + x, top + y, w, h))

    def press(self, key, what, probe, explain=None):
        """Presses key and waits for probe to see its effect. Where keys can be lost on their
        way, a key that has shown no effect within KEY_GRACE seconds is pressed again, up to
        KEY_TRIES times in all; elsewhere the key is pressed once."""
        tries = KEY_TRIES if self.d.keys_may_be_lost else 1
        for attempt in range(1, tries + 1):
            self.d.key(key)
            last = attempt == tries
            try:
                return wait_for(what, probe, timeout=WAIT if last else KEY_GRACE,
                                explain=explain)
            except Failure:
                if last:
                    raise
                self.d.note(f"{key} showed no effect within {KEY_GRACE:g} s: pressed again")

    def toggle(self, accelerator):
        """Presses a control's accelerator and waits until the control shows the change and
        has settled (a control animates its change)."""
        before = self.control_face(accelerator)
        faces = [before]

        def settled():
            faces.append(self.control_face(accelerator))
            return faces[-1] != before and faces[-1] == faces[-2]

        self.press(accelerator, f"{accelerator} to switch its control", settled)

    def choose_repulsive(self):
        """Chooses the repulsive source, whose ring the ring checks look at. Its particle, which
        starts nearly at rest, never comes nearer the centre than it started: it leaves the ring
        alone. The attractive source draws the particle through its core on every pass, and
        without a trace each pass erases two pieces of the ring for good; within seconds too
        little of it is left to tell a ring drawn whole from one drawn in part."""
        self.toggle("alt+r")
        self.toggle("Down")

    # -- a run

    def run_shown(self, max_lit=None):
        """A run is on screen: its window has the keyboard, is stacked above the dialog and
        nothing but the run's own colours is lit, and only a few pixels. Returns the screen and
        its lit pixels."""
        run = self.d.window("Brimfall")
        if not run or self.d.focused() != run or self.d.on_top(run, self.dialog):
            return None
        s = self.d.shot()
        if s.black_fraction() < 0.9:
            return None
        lit = s.lit_pixels()
        if max_lit is not None and len(lit) > max_lit:
            return None
        if any(not run_colour(s.pixel(x, y)) for x, y in lit):
            return None
        self.run = run
        return (s, lit) if lit else None

    def explain_run(self):
        run = self.d.window("Brimfall")
        if not run:
            return "no run window is shown"
        focus = self.d.focused()
        if focus != run:
            return f"the keyboard is on {self.d.describe_window(focus)}, not on the run"
        below = self.d.on_top(run, self.dialog)
        if below:
            return below
        s = self.d.shot()
        foreign = [(x, y) for x, y in s.lit_pixels() if not run_colour(s.pixel(x, y))]
        if foreign:
            return (f"{len(foreign)} pixels that no run paints are visible (the dialog's?) "
                    f"within {bbox(foreign)}")
        return f"{len(s.lit_pixels())} pixels are lit"

    def start_run(self, what, max_lit=None):
        shown = self.press("Return", what, lambda: self.run_shown(max_lit),
                           explain=self.explain_run)
        self.check_opaque(what)
        self.d.note(f"shown: {what}")
        return shown

    def check_opaque(self, what):
        """Where the compositor's pictures carry alpha (on Wayland), no pixel of the run's is
        transparent: a transparent one is a hole in the compositor's screenshots, screencasts
        and overviews, though the monitor shows it black."""
        where, count = self.d.window_picture(self.run).transparent()
        check(not count, f"{what}: {count} pixels of the run's picture are transparent, the "
              f"first at {where}")

    def end_run(self, how, action=None, key=None):
        """Ends the run by action (given the run's window) or by pressing key, and checks
        that the dialog has the keyboard again."""
        what = f"the run to end by {how}"
        ended = lambda: self.d.window("Brimfall") is None  # noqa: E731
        if key:
            self.press(key, what, ended)
        else:
            action(self.run)
            wait_for(what, ended)
        back = self.wait_dialog(f"the dialog to have the keyboard after {how}")
        self.d.note(f"the dialog has the keyboard after {how}")
        return back

    def one_disc(self, what, shape=False):
        """A picture of a run without trace showing its one disc, with the disc's (x0, y0, x1,
        y1) in device pixels; with shape, the disc must also be round and sharp. A picture can
        catch the screen half way through an update (a compositor that draws its frame in
        strips, for one), so the first of a few pictures that shows it will do; a disc that is
        wrong stays wrong on every picture."""
        problems = []

        def shown():
            run = self.run_shown(max_lit=2000)
            if not run:
                problems.append(self.explain_run())
                return None
            box = bbox(run[1])
            problem = self.disc_problem(run[0], box, shape)
            problems.append(problem)
            return None if problem else (run[0], box)

        try:
            return wait_for(what, shown, timeout=KEY_GRACE)
        except Failure:
            raise Failure(f"{what}: {problems[-1] if problems else 'no picture'}")

    def disc_extent(self, box):
        """The device pixels (width, height) the program's whole disc covers when its logical
        centre is the one whose device position lies amid box: 2r * scale at a whole scale; at
        a fractional one, one more across where that position falls between two pixels."""
        x0, y0, x1, y1 = box
        px = round((x0 + x1 + 1) / 2 / self.s)
        py = round((y0 + y1 + 1) / 2 / self.s)
        disc = {}
        fill_disc(disc, self.s, None, None, px, py, DISC_RADIUS, WHITE)
        dx0, dy0, dx1, dy1 = bbox(list(disc))
        return dx1 - dx0 + 1, dy1 - dy0 + 1

    def disc_problem(self, screen, box, shape):
        """What is wrong with the one disc within box, or None. Its shape: the device pixels the
        program's disc covers, round and sharp (white on black, full through its middle, its
        corners black)."""
        width, height = self.disc_extent(box)
        x0, y0, x1, y1 = box
        if x1 - x0 >= width + 2 or y1 - y0 >= height + 2:
            return f"more than one disc is lit, within {box}"
        if not shape:
            return None
        if x1 - x0 + 1 != width or y1 - y0 + 1 != height:
            return (f"the disc covers {x1 - x0 + 1}x{y1 - y0 + 1} device pixels, not "
                    f"{width}x{height}")
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if screen.pixel(x, y) not in (WHITE, BLACK):
                    return f"the disc is blurred: {screen.pixel(x, y)} at ({x}, {y})"
        mid_x, mid_y = (x0 + x1) // 2, (y0 + y1) // 2
        if not (all(screen.pixel(x, mid_y) == WHITE for x in range(x0, x1 + 1)) and
                all(screen.pixel(mid_x, y) == WHITE for y in range(y0, y1 + 1))):
            return "the disc is not full through its middle"
        corners = ((x0, y0), (x1, y0), (x0, y1), (x1, y1))
        if not all(screen.pixel(x, y) == BLACK for x, y in corners):
            return "the disc is square, not round"
        return None

    def ring_pixels_seen(self):
        """The device pixels of the core's ring, told from the disc by their distance from the
        centre; "near" while a disc lies close to the ring, None before it is drawn."""
        run = self.run_shown()
        if not run:
            return None
        outer = CORE_RADIUS * self.s
        box = outer + 12 * self.s
        ring, other = [], []
        for x, y in run[1]:
            if abs(x + 0.5 - self.cx) > box or abs(y + 0.5 - self.cy) > box:
                continue
            distance = ((x + 0.5 - self.cx) ** 2 + (y + 0.5 - self.cy) ** 2) ** 0.5
            (ring if outer - 2 * self.s <= distance <= outer + self.s else other).append((x, y))
        if not ring:
            return None
        return "near" if other else ring

    def ring_settled(self):
        """What ring_pixels_seen sees, once it has seen the same on the picture before."""
        seen, previous = self.ring_pixels_seen(), self.last_ring
        self.last_ring = seen
        return seen if seen and seen == previous else None

    def check_ring(self, ring):
        """Checks the ring's pixels seen (a collection of device pixels) about the centre (cx,
        cy). Without a trace the disc's black erasing eats into the ring wherever it passes over
        it (the ring is drawn once a run, and after each change of the screen's size, never
        again): every ring pixel seen must lie where the program paints the ring about the
        centre, and at least half of that ring must be there. Gives how many were erased."""
        picture = {}
        fill_disc(picture, self.s, None, None, self.cx / self.s, self.cy / self.s, CORE_RADIUS,
                  WHITE)
        fill_disc(picture, self.s, None, None, self.cx / self.s, self.cy / self.s,
                  CORE_RADIUS - 1, BLACK)
        expected = set(picture)
        check(ring and ring != "near", f"no ring told apart from the disc about the centre "
                                       f"({self.cx}, {self.cy}): {ring}")
        ring = set(ring)
        stray = ring - expected
        check(not stray and 2 * len(ring) >= len(expected),
              f"the ring covers the device pixels {bbox(list(ring))}, not {bbox(list(expected))} "
              f"around the centre ({self.cx}, {self.cy}): {len(stray)} of its {len(ring)} pixels "
              f"lie off the ring there, which has {len(expected)}")
        return len(expected) - len(ring)

    # -- the whole session

    def play(self):
        shown_before, dialog_before = self.first_dialog()
        self.run_with_trace(shown_before, dialog_before)
        self.run_without_trace()
        self.coloured_run()
        self.ring_run()
        self.run_after_destroyed()
        self.end_program()
        self.seeded_run()

    def first_dialog(self):
        """Waits for the dialog's first showing; gives the screen then and the dialog's face."""
        d = self.d
        # The dialog appears with the keyboard; the first wait allows for a cold start.
        wait_for("the Parameters window", lambda: d.window("Parameters"), timeout=COLD_START,
                 explain=self.explain_dialog)
        shown_before = self.wait_dialog("the dialog to have the keyboard", timeout=COLD_START)
        dialog_before = self.dialog_face(shown_before)
        d.note("the dialog has the keyboard")
        return shown_before, dialog_before

    def run_with_trace(self, shown_before, dialog_before):
        """Run 1, ended by Escape: the dialog then looks as it did before (dialog_before, on the
        screen shown_before)."""
        # Run 1: Enter starts it, a white disc on black over the whole screen, the dialog hidden.
        first, first_lit = self.start_run("a run with a white disc, on top of everything",
                                          max_lit=2000)
        check(WHITE in (first.pixel(x, y) for x, y in first_lit), "the disc is not white")
        # Where the run was when first seen: a lit pixel, the one nearest the middle of them all.
        # The middle itself may be no pixel of the trace: a desktop that shows a new window late
        # (KWin on X11 under load) may first show the disc after a bounce, its trace bent.
        middle = centre(first_lit)
        start = min(first_lit, key=lambda p: (p[0] - middle[0]) ** 2 + (p[1] - middle[1]) ** 2)
        # Arrows push the disc away, leaving a trace; Delete clears it.
        s, lit = self.push_away(start)
        sx, sy = self.check_trace_left(start, s, first, first_lit)
        self.clear_trace(sx, sy, lit)
        after = self.end_run("Escape", key="Escape")
        if self.dialog_face(after) != dialog_before:
            self.report_changed_dialog(shown_before, after)

    def push_away(self, start):
        """Holds the arrows that lead from start towards the centre until the run has lit
        pixels far from start; gives that picture and its lit pixels."""
        horizontal = "Right" if start[0] < self.cx else "Left"
        vertical = "Down" if start[1] < self.cy else "Up"
        far = 40 * self.s

        def moved_away():
            self.d.hold([horizontal, vertical], 0.3)
            run = self.run_shown()
            if not run:
                return None
            away = [p for p in run[1]
                    if abs(p[0] - start[0]) > far or abs(p[1] - start[1]) > far]
            return run if away else None

        return wait_for("the arrows to push the disc away", moved_away, timeout=20,
                        explain=self.explain_run)

    def check_trace_left(self, start, screen, first, first_lit):
        """Checks that the screen still shows the trace where the run started, keeping the run's
        first picture (first, its lit pixels first_lit) if not; gives that pixel."""
        sx, sy = round(start[0]), round(start[1])
        if not screen.lit(sx, sy):
            path = os.path.join(output_folder(), f"e2e-{self.d.name}-first-picture.png")
            first.save_png(path)
            check(False, f"no trace is left where the run started, ({sx}, {sy}), of the "
                  f"{len(first_lit)} pixels lit within {bbox(first_lit)} on the run's first "
                  f"picture ({path})")
        self.check_opaque("a run with a trace")
        return sx, sy

    def clear_trace(self, sx, sy, lit):
        """Delete clears the trace: the pixel (sx, sy) goes dark, and fewer pixels are lit than the
        ones in lit."""
        s, lit_after = self.press("Delete", "Delete to clear the trace",
                                  lambda: (lambda r: r if r and not r[0].lit(sx, sy) else None)(
                                      self.run_shown()), explain=self.explain_run)
        check(len(lit_after) < len(lit), "Delete left more lit than before")
        self.check_opaque("a run after Delete")

    def run_without_trace(self):
        d = self.d
        # Run 2: no trace, Escape off. Arrows move the one disc; Escape does nothing; Alt+F4
        # ends the run, through the window manager or, without one binding it, the program.
        self.toggle("alt+t")
        self.toggle("alt+w")
        self.start_run("a run without trace", max_lit=2000)
        screen, (x0, y0, x1, y1) = self.one_disc("a run without trace")
        horizontal, sign = ("Right", 1) if x0 < screen.width * 0.6 else ("Left", -1)
        vertical = "Down" if y0 < screen.height / 2 else "Up"
        d.hold([horizontal, vertical], 1.0)
        # Pushed away from the walls, the disc is whole on the screen.
        _, box = self.one_disc("the disc after the push", shape=True)
        check(sign * (box[0] - x0) >= 20 * self.s,
              f"holding {horizontal} moved the disc from x={x0} to x={box[0]}")
        d.key("Escape")
        time.sleep(0.5)
        check(d.window("Brimfall") == self.run, "Escape ended the run with the option off")
        self.end_run("Alt+F4", key="alt+F4")

    def coloured_run(self):
        # Run 3: coloured. The window manager's close ends it.
        self.toggle("alt+o")
        s, lit = self.start_run("a coloured run", max_lit=2000)
        colours = {s.pixel(x, y) for x, y in lit}
        check(WHITE not in colours, "the coloured disc is white")
        self.end_run("the window manager's close", self.d.wm_close)

    def ring_run(self):
        d = self.d
        # Run 4: the repulsive source, its ring centred on the screen's centre in device
        # pixels. Escape on again; the run is destroyed from outside where the platform allows
        # it.
        self.toggle("alt+o")
        self.toggle("alt+w")
        self.choose_repulsive()
        for attempt in range(3):
            self.start_run("a run with the ring")
            # A picture can catch the screen half way through drawing the ring: two pictures in
            # a row must agree; a ring drawn wrong stays wrong on both.
            self.last_ring = None
            ring = wait_for("the ring", self.ring_settled, explain=self.explain_run)
            if ring != "near" or attempt == 2:
                break
            # The disc happened to start next to the ring: another run starts elsewhere.
            self.end_run("Escape", key="Escape")
        self.check_ring(ring)
        self.check_opaque("a run with the ring")
        if d.destroy:
            self.end_run("its window destroyed from outside", d.destroy)
        else:
            self.end_run("Escape", key="Escape")

    def run_after_destroyed(self):
        # Run 5: Enter still starts a run; Escape ends it.
        self.start_run("a run after the destroyed one")
        self.end_run("Escape", key="Escape")

    def end_program(self):
        """Escape in the dialog ends the program with status 0, with nothing on standard error."""
        d = self.d
        try:
            self.press("Escape", "Escape in the dialog to end the program",
                       lambda: d.app.poll() is not None)
        except Failure:
            raise Failure("Escape in the dialog did not end the program")
        status = d.app.wait()
        check(status == 0, f"the program exited with status {status}")
        d.stderr.close()
        errors = d.unexpected_stderr()
        check(not errors, "the program wrote to standard error:\n" + "\n".join(errors))
        d.note("Escape in the dialog ended the program with status 0, standard error empty")

    def settled_picture(self, matches, pictures=5, take=None):
        """The first of a few pictures of the screen (or what take() gives) for which matches()
        finds something, with what it found; else the last picture and None. A compositor may
        be caught half way through drawing a frame (in strips, with software rendering); a
        pixel that is wrong stays wrong on every picture."""
        for attempt in range(pictures):
            screen = (take or self.d.shot)()
            found = matches(screen)
            if found:
                return screen, found
            time.sleep(0.1)
        return screen, None

    def seeded_run(self, runs=1, deletes=1):
        """The program started with --seed: runs of kind 4 with trace and colours, no keys, for
        about three seconds each. The screen must be, pixel for pixel, the picture the core
        paints for that seed after some tick, the marker included; after each of the Deletes
        that follow, a second apart, exactly the discs drawn since it."""
        d = self.d
        run = SeededRun(d.trace_tool, d.width, d.height, self.s)
        d.restart("--seed", str(SEED))
        self.wait_dialog("the seeded program's dialog", timeout=COLD_START)
        self.toggle("alt+o")
        self.toggle("alt+r")
        for number in range(1, runs + 1):
            self.start_run(f"seeded run {number}")
            started = time.monotonic()
            time.sleep(3)
            screen, tick = self.settled_picture(lambda shot: run.tick_shown(shot))
            if tick is None:
                path = os.path.join(output_folder(), f"e2e-{d.name}-seeded-{number}.ppm")
                screen.save_ppm(path)
                d.note(f"seeded run {number}: the last picture taken is in {path}")
                # The newest disc tells roughly which tick the screen was meant to show: at
                # most as many as 100 a second since the start, with room for a late timer.
                near = run.nearest_tick(screen, int((time.monotonic() - started) * 150) + 50)
                raise Failure(f"seeded run {number}: the screen is not the run's picture after "
                              f"any tick; against tick {near}: {run.difference(screen, near)}")
            d.note(f"seeded run {number}: the screen is the picture after tick {tick}")
            for delete in range(1, deletes + 1):
                tick = self.check_delete(run, f"seeded run {number}, Delete {delete}", tick)
            self.end_run("Escape", key="Escape")
        self.end_program()

    def check_delete(self, run, what, before):
        """Presses Delete during a seeded run whose screen showed tick before, and checks that a
        second later the screen holds exactly the discs drawn since; gives the last tick shown."""
        d = self.d
        shown_at = time.monotonic()
        d.key("Delete")
        time.sleep(1)
        # The Delete came at most as many ticks later as have passed since, at 100 a second,
        # with room for a late timer.
        within = lambda: int((time.monotonic() - shown_at) * 150) + 50  # noqa: E731
        screen, after = self.settled_picture(
            lambda shot: run.ticks_shown_after_delete(shot, before, within()))
        check(after, f"{what}: the screen is not the discs drawn since: "
                     f"{run.left_after_delete(screen, before, within())}")
        d.note(f"{what}: the screen holds ticks {after[0]} to {after[1]} alone")
        return after[1]
