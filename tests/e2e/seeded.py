"""The run's picture as the core paints it: the seeded run the trace tool computes tick by tick,
and the discs and ring the program paints, in device pixels."""

import math
import subprocess

from desktops.screen import BLACK, WHITE, bbox, device_length
from desktops.waiting import check

CORE_RADIUS = 32  # the ring of kinds 4 and 5
DISC_RADIUS = 4  # the dialog's default radius
SEED = 7  # starts the particle far from the ring at 1280x720, and it stays clear of the walls
SEEDED_TICKS = 12000  # two minutes of ticks: more than a seeded run lasts on a loaded machine
# Deletes in each loaded seeded run. mutter 43, under load, lost the first discs after a Delete
# in about half of them when the program did not send those again (see TResend).
LOADED_DELETES = 10


def device_rect(rect, scale):
    """The device pixels (x, y, width, height) that cover the logical rectangle rect: its edges
    times scale, rounded outwards; rect times scale at a whole scale."""
    x, y, w, h = rect
    left, top = math.floor(x * scale), math.floor(y * scale)
    return left, top, math.ceil((x + w) * scale) - left, math.ceil((y + h) * scale) - top


def fill_disc(picture, scale, width, height, px, py, radius, colour):
    """Paints, into picture ({(x, y): (r, g, b)} of the lit device pixels), the disc the program
    paints for a point and radius: every device pixel whose centre lies in the circle of radius
    r * scale about the point's device position. Black unpaints. With width None, the whole
    disc, wherever it lies."""
    cx, cy, r = px * scale, py * scale, radius * scale
    if width is None:
        left, top, w, h = -math.inf, -math.inf, math.inf, math.inf
    else:
        left, top = 0, 0
        w, h = device_length(width, scale), device_length(height, scale)
    for row in range(max(top, math.floor(cy - r)), min(h, math.ceil(cy + r))):
        dy = row + 0.5 - cy
        half2 = r * r - dy * dy
        if half2 < 0:
            continue
        half = math.sqrt(half2)
        first = max(left, math.ceil(cx - half - 0.5))
        last = min(w - 1, math.floor(cx + half - 0.5))
        for x in range(first, last + 1):
            if colour == BLACK:
                picture.pop((x, row), None)
            else:
                picture[(x, row)] = colour


class SeededRun:
    """The discs of a run with the seed, kind 4, trace and colours on and no keys, tick by tick,
    as the trace tool computes them from the core."""

    def __init__(self, trace_tool, width, height, scale):
        self.width, self.height, self.scale = width, height, scale
        out = subprocess.run(
            [trace_tool, "--size", f"{width}x{height}", "--kind", "4", "--trace", "1",
             "--colored", "1", "--radius", str(DISC_RADIUS), "--mass", "10000", "--seed",
             str(SEED), "--ticks", str(SEEDED_TICKS)],
            capture_output=True, text=True, check=True, timeout=60).stdout
        self.discs = [(int(f[1]), int(f[2]), (int(f[3]), int(f[4]), int(f[5])))
                      for f in (line.split() for line in out.splitlines()) if f[0] == "draw"]
        check(len(self.discs) == SEEDED_TICKS, "the trace tool gave fewer discs than ticks")
        self.disc_cache = {}

    def paint(self, picture, tick):
        """Paints tick's disc (1-based) into picture."""
        x, y, colour = self.discs[tick - 1]
        fill_disc(picture, self.scale, self.width, self.height, x, y, DISC_RADIUS, colour)

    def ring(self):
        return ring_picture(self.width, self.height, self.scale)

    def tick_shown(self, screen):
        """The tick after which the picture (ring, then the discs of every tick) equals the
        screen pixel for pixel, or None."""
        shown = lit_map(screen)
        picture = self.ring()
        for tick in range(1, SEEDED_TICKS + 1):
            self.paint(picture, tick)
            if len(picture) == len(shown) and picture == shown:
                return tick
        return None

    def disc(self, tick):
        """Tick's disc (1-based) alone, as {(x, y): colour}."""
        if tick not in self.disc_cache:
            self.disc_cache[tick] = {}
            self.paint(self.disc_cache[tick], tick)
        return self.disc_cache[tick]

    def shown_back_from(self, shown, last, before):
        """Reads the screen's lit pixels (shown) from tick last's disc back towards tick before:
        each disc shows where no later one lies over it, and a pixel it shows otherwise than the
        screen rules out every earlier start. Yields (first, picture) for each first that
        explains no pixel wrongly, picture being what the discs of first to last give."""
        picture = {}
        for first in range(last, before, -1):
            for p, c in self.disc(first).items():
                if p not in picture:
                    if shown.get(p) != c:
                        return
                    picture[p] = c
            yield first, picture

    def ticks_shown_after_delete(self, screen, before, within):
        """(first, last): the screen shows exactly the discs of the ticks first to last, drawn
        after a Delete that came after tick before and at most within ticks later; None when no
        such ticks exist."""
        shown = lit_map(screen)
        newest = min(before + 2 * within, SEEDED_TICKS)
        # A pixel lit outside every disc those ticks drew rules them all out at once.
        reach = set()
        for tick in range(before + 1, newest + 1):
            reach.update(self.disc(tick))
        if not reach.issuperset(shown):
            return None
        for last in range(newest, before, -1):
            if any(shown.get(p) != c for p, c in self.disc(last).items()):
                continue
            for first, picture in self.shown_back_from(shown, last, before):
                if len(picture) == len(shown) and first <= before + within:
                    return first, last
        return None

    def left_after_delete(self, screen, before, within):
        """What the screen holds besides the discs drawn since a Delete after tick before, in a
        few words: the lit pixels that the newest discs shown, read back as far as they agree
        with the screen, leave unexplained, and how many of those are as the picture before
        the Delete had them."""
        shown = lit_map(screen)
        newest = min(before + 2 * within, SEEDED_TICKS)
        best = None  # (pixels explained, first, last, picture)
        for last in range(newest, before, -1):
            if any(shown.get(p) != c for p, c in self.disc(last).items()):
                continue
            for first, picture in self.shown_back_from(shown, last, before):
                pass
            if best is None or len(picture) > best[0]:
                best = (len(picture), first, last, dict(picture))
        if best is None:
            return f"{len(shown)} pixels lit, none a whole disc of the ticks since"
        _, first, last, picture = best
        left = [p for p in shown if p not in picture]
        older = self.ring()
        for tick in range(1, first):
            self.paint(older, tick)
        stale = [p for p in left if older.get(p) == shown[p]]
        return (f"{len(shown)} pixels lit; ticks {first} to {last} leave {len(left)} of them "
                f"unexplained" + (f", within {bbox(left)}, {len(stale)} of those as the discs "
                                  f"before tick {first} left them" if left else ""))

    def nearest_tick(self, screen, most=SEEDED_TICKS):
        """The last tick up to most whose disc shows its colour at its centre on the screen."""
        for tick in range(min(most, SEEDED_TICKS), 0, -1):
            x, y, colour = self.discs[tick - 1]
            # The device pixel the disc's centre lies in.
            px, py = math.floor(x * self.scale), math.floor(y * self.scale)
            if 0 <= px < screen.width and 0 <= py < screen.height and \
                    screen.pixel(px, py) == colour:
                return tick
        return 0

    def difference(self, screen, tick):
        """What differs between the screen and the picture after tick, in a few words."""
        shown = lit_map(screen)
        picture = self.ring()
        for t in range(1, tick + 1):
            self.paint(picture, t)
        extra = [p for p in shown if shown[p] != picture.get(p)]
        missing = [p for p in picture if p not in shown]
        parts = []
        if extra:
            parts.append(f"{len(extra)} pixels lit otherwise than painted, within {bbox(extra)}")
        if missing:
            parts.append(f"{len(missing)} painted pixels dark, within {bbox(missing)}")
        return "; ".join(parts) or "none"


def lit_map(screen):
    return {(x, y): screen.pixel(x, y) for x, y in screen.lit_pixels()}


def ring_picture(width, height, scale):
    """The core's ring of kinds 4 and 5 on a screen of width x height logical pixels, as the
    program paints it at the screen's centre: {(x, y): colour} in device pixels."""
    picture = {}
    cx, cy = width // 2, height // 2
    fill_disc(picture, scale, width, height, cx, cy, CORE_RADIUS, WHITE)
    fill_disc(picture, scale, width, height, cx, cy, CORE_RADIUS - 1, BLACK)
    return picture
