"""Desktops of more than one monitor, and screens that change their size: where a run opens, and
a run that follows its screen."""

import time

from desktops.screen import bbox
from desktops.waiting import COLD_START, WAIT, Failure, check, wait_for
from scenario import Scenario
from seeded import CORE_RADIUS, DISC_RADIUS


def lit_within(screen, rect):
    """The lit pixels of the picture within rect (x, y, width, height), in the screen's
    coordinates."""
    x0, y0, w, h = rect
    return [(x, y) for x, y in screen.lit_pixels() if x0 <= x < x0 + w and y0 <= y < y0 + h]


class MonitorsScenario(Scenario):
    """Two monitors side by side on one screen: the dialog is moved to each in turn and a run
    started there. The run covers exactly that monitor, its field's ring at the monitor's centre,
    and nothing is lit on the other monitor."""

    def begin(self):
        d = self.d
        wait_for("the Parameters window", lambda: d.window("Parameters"), timeout=COLD_START,
                 explain=self.explain_dialog)
        self.wait_dialog("the dialog to have the keyboard", timeout=COLD_START)
        d.note("the dialog has the keyboard")

    def run_on(self, name, monitor):
        d = self.d
        x, y, w, h = monitor
        d.move_window(self.dialog, x + 60, y + 60)
        wait_for(f"the dialog to move onto {name}",
                 lambda: (lambda r: x <= r[0] and r[0] + r[2] <= x + w and
                          y <= r[1] and r[1] + r[3] <= y + h)(d.window_rect(self.dialog)),
                 explain=lambda: f"the dialog is at {d.window_rect(self.dialog)}")
        self.wait_dialog(f"the dialog to have the keyboard on {name}")
        d.note(f"the dialog is on {name}")
        self.cx, self.cy = x + w // 2, y + h // 2
        self.start_run(f"a run started from {name}")
        wait_for(f"the run to cover {name}", lambda: d.window_rect(self.run) == monitor,
                 explain=lambda: f"the run covers {d.window_rect(self.run)}, not {name} {monitor}")
        self.ring_at_centre()
        screen = d.shot()
        for other, rect in d.MONITORS.items():
            if other != name:
                lit = lit_within(screen, rect)
                check(not lit, f"{len(lit)} pixels are lit on {other} during a run on {name}, "
                               f"within {bbox(lit) if lit else None}")
        d.note(f"the run covers {name} alone")
        self.end_run("Escape", key="Escape")

    def ring_at_centre(self):
        """Waits for the ring about the centre (cx, cy), told apart from the disc, which may lie
        next to it for a while, and checks it (check_ring)."""
        seen = []

        def apart():
            ring = self.ring_pixels_seen()
            seen.append(ring if ring in (None, "near") else bbox(ring))
            return ring if ring and ring != "near" else None

        # The disc can pass close by the ring for a few seconds.
        ring = wait_for(f"the ring around ({self.cx}, {self.cy}), the disc apart from it", apart,
                        timeout=2 * WAIT,
                        explain=lambda: f"last seen: {seen[-1] if seen else None}; "
                                        + self.explain_run())
        eaten = self.check_ring(ring)
        self.d.note(f"the ring is at the centre ({self.cx}, {self.cy})" +
                    (f", {eaten} of its pixels erased by the disc" if eaten else ""))

    def play(self):
        self.begin()
        # The ring, and no trace, which would soon lie all around the ring.
        self.choose_repulsive()
        self.toggle("alt+t")
        # Each monitor, the one the dialog does not start on first.
        d = self.d
        for name in sorted(d.MONITORS, key=lambda n: n == d.PRIMARY):
            self.run_on(name, d.MONITORS[name])
        self.end_program()


class ScreenSizeScenario(MonitorsScenario):
    """Runs during which the screen shrinks and grows again: the field's ring moves to the new
    centre, nothing is left of the run beyond a smaller size, the particle stays on the screen,
    and the dialog is wholly on the screen when the run ends."""

    SAMPLES = 10  # pictures, half a second apart, in which the particle must be on the screen

    def resize(self, width, height):
        d = self.d
        d.set_screen_size(width, height)
        self.cx, self.cy = width // 2, height // 2
        wait_for(f"the run to cover the {width}x{height} screen",
                 lambda: d.window_rect(self.run) == (0, 0, width, height),
                 explain=lambda: f"the run covers {d.window_rect(self.run)}")
        d.note(f"the screen is now {width}x{height}, and so is the run")

    def disc_seen(self):
        """A picture of the run and its lit pixels that are not the ring's, or None."""
        run = self.run_shown()
        if not run:
            return None
        outer = CORE_RADIUS
        disc = [(x, y) for x, y in run[1]
                if not outer - 2 <= ((x + 0.5 - self.cx) ** 2 + (y + 0.5 - self.cy) ** 2) ** 0.5
                <= outer + 1]
        return (run[0], disc) if disc else None

    def particle_stays(self):
        """In every one of SAMPLES pictures half a second apart the particle is on the screen.
        A picture can catch the one frame of a bounce, which draws the disc beyond the edge: a
        picture without it is followed by two more at once, one of which must show it."""
        for sample in range(self.SAMPLES):
            if not any(self.disc_seen() for _ in range(3)):
                raise Failure(f"the particle is not on the {self.d.width}x{self.d.height} "
                              f"screen (picture {sample + 1} of {self.SAMPLES}): "
                              + self.explain_run())
            time.sleep(0.5)
        self.d.note(f"the particle stayed on the screen in {self.SAMPLES} pictures")

    def nothing_beyond(self, small):
        """Nothing of the run from before the screen shrank is left in the area it gained: what
        is lit beyond the small size can only be the one disc."""
        s, disc = wait_for("a picture of the particle", self.disc_seen, explain=self.explain_run)
        beyond = [(x, y) for x, y in disc if x >= small[0] or y >= small[1]]
        if beyond:
            x0, y0, x1, y1 = bbox(beyond)
            check(x1 - x0 <= 2 * DISC_RADIUS + 1 and y1 - y0 <= 2 * DISC_RADIUS + 1,
                  f"pixels lit beyond {small[0]}x{small[1]} within {bbox(beyond)}: more than "
                  f"the one disc")
        self.d.note(f"nothing but the disc is lit beyond {small[0]}x{small[1]}")

    def play(self):
        d = self.d
        big, small = (d.width, d.height), d.SMALL
        self.begin()
        # Run 1: the ring, no trace (one disc on the screen at a time). The ring follows the
        # screen's centre as it shrinks and grows.
        self.choose_repulsive()
        self.toggle("alt+t")
        self.start_run("a run with the ring and no trace")
        self.ring_at_centre()
        self.resize(*small)
        self.ring_at_centre()
        self.resize(*big)
        self.ring_at_centre()
        self.nothing_beyond(small)
        # The screen shrinks again while the run is on: the dialog, which was centred on the
        # bigger screen, is wholly on the smaller one once the run ends.
        self.resize(*small)
        self.end_run("Escape", key="Escape")
        wait_for("the dialog wholly on the screen",
                 lambda: (lambda r: r[0] >= 0 and r[1] >= 0 and r[0] + r[2] <= small[0] and
                          r[1] + r[3] <= small[1])(d.window_rect(self.dialog)),
                 explain=lambda: f"the dialog is at {d.window_rect(self.dialog)} on a "
                                 f"{small[0]}x{small[1]} screen")
        d.note("the dialog is wholly on the smaller screen")

        # Run 2: no field. The arrows drive the particle fast towards the bottom-right corner,
        # beyond what the smaller screen shows; the screen shrinks, and the particle stays on it.
        d.set_screen_size(*big)
        self.wait_dialog("the dialog to have the keyboard on the bigger screen")
        self.toggle("alt+n")
        self.start_run("a run without a field")
        d.hold(["Right", "Down"], 1.5)
        self.resize(*small)
        self.particle_stays()
        self.end_run("Escape", key="Escape")
        self.end_program()
