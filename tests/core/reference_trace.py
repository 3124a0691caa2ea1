#!/usr/bin/env python3
"""A second, independent model of the particle's tick, written from the description of the
simulation rather than from the C++ core. It takes the options of brimfall-trace for a run
without randomness (given --pos and --vel, any kind but chaos) and prints the same trace, so the
two can be compared byte for byte.

Python floats are IEEE doubles and every operation below is done in the same order as the
described step, so the results agree to the last bit."""

import math
import sys
from fractions import Fraction

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1

CORE_RADIUS = 32
SOURCE_STRENGTH = 200000
STEP = 20
DAMPING = 0.9


def fail(message, status):
    sys.stderr.write("reference_trace: %s\n" % message)
    sys.exit(status)


def trunc_div(a, b):
    """Integer division truncating towards zero."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def wrap32(n):
    """n read as a signed 32-bit two's-complement value."""
    return (n + 2**31) % 2**32 - 2**31


def round_int32(x):
    """Nearest integer, ties to even; NaN gives 0, and the int32 range saturates."""
    if math.isnan(x):
        return 0
    if x >= INT32_MAX:
        return INT32_MAX
    if x <= INT32_MIN:
        return INT32_MIN
    return round(x)


def pow_minus_three_halves(x):
    """x ** -1.5 rounded to the nearest double, decided exactly: the value v has v * v * x**3 == 1,
    so it lies above a point m exactly when m * m * x**3 < 1. Starts from the library's power,
    which may be a unit in the last place off, and steps to the neighbour on the value's side of
    each midpoint."""
    if math.isnan(x) or x < 0:
        return math.nan
    if x == 0:
        return math.inf
    if x == math.inf:
        return 0.0
    x3 = Fraction(x) ** 3

    def above(m):
        return m * m * x3 < 1

    try:
        r = min(x**-1.5, sys.float_info.max)
    except OverflowError:
        r = sys.float_info.max
    while True:
        up = math.nextafter(r, math.inf)
        # Past the largest double the next step would be 2^1024.
        if above((Fraction(r) + (Fraction(up) if up != math.inf else Fraction(2**1024))) / 2):
            r = up
            if r == math.inf:
                return r
        elif r > 0 and not above((Fraction(r) + Fraction(math.nextafter(r, 0))) / 2):
            r = math.nextafter(r, 0)
        else:
            return r


# The fields, by the number the program gives each and named as TPotKind names them without its
# "pk" (core/Settings.h); from len(FIELDS) on a number names none and acts as NONE ("--kind
# unknown" is the first such). Every field but those in NO_REFERENCE, which draw from the random
# generator, has a force here and a reference run in tests/core/CMakeLists.txt
# (reference_fields.py checks all three).
FIELDS = (NONE, LINEAR, QUADRATIC, CORNERS, ATTRACTIVE, REPULSIVE, CHAOS) = range(7)
NO_REFERENCE = (CHAOS,)


def field_force(kind, x, y, w, h, previous):
    cx, cy = trunc_div(w, 2), trunc_div(h, 2)
    dx, dy = x - cx, y - cy
    if kind == LINEAR:
        return (0.0, 1.0)
    if kind == QUADRATIC:
        return ((dx * -16) / w, 0.0)
    if kind == CORNERS:
        inv_w = 1 / w
        return (dx * inv_w, dy * inv_w)
    if kind in (ATTRACTIVE, REPULSIVE):
        # Level with the centre on either axis, the source leaves the force as it was.
        if x == cx or y == cy:
            return previous
        g = 1 if math.sqrt(dx * dx + dy * dy) > CORE_RADIUS else 0
        r2 = dx * dx + dy * dy
        strength = -SOURCE_STRENGTH if kind == ATTRACTIVE else SOURCE_STRENGTH
        k = (g * strength) * pow_minus_three_halves(r2)
        return (k * dx, k * dy)
    if kind == CHAOS:
        fail("the chaos field is random and has no reference", 2)
    if kind == NONE or kind >= len(FIELDS):
        return (0.0, 0.0)
    fail("field %d has no force in the reference model" % kind, 2)


def color_from_floats(r, g, b):
    return tuple(round(c * 255) & 0xFF for c in (r, g, b))


def next_color(frame):
    """The new frame counter and the colour for it."""
    n = wrap32(frame + 1)
    whole = math.floor(n / 60)
    # The segment is a remainder with the sign of the dividend, unlike Python's %.
    s = int(math.fmod(whole, 6))
    t = n / 60 - whole
    fall = (1 - 0.9 * t) * 0.5
    rise = (1 - 0.9 * (1 - t)) * 0.5
    rows = {
        0: (0.5, rise, 0.05),
        1: (fall, 0.5, 0.05),
        2: (0.05, 0.5, rise),
        3: (0.05, fall, 0.5),
        4: (rise, 0.05, 0.5),
        5: (0.5, 0.05, fall),
    }
    if s not in rows:
        return n, (255, 0, 0)
    return n, color_from_floats(*rows[s])


def parse_int(option, text, lo, hi):
    try:
        value = int(text, 10)
    except ValueError:
        fail("invalid value '%s' for %s" % (text, option), 2)
    if not lo <= value <= hi or text.strip() != text or "_" in text:
        fail("invalid value '%s' for %s" % (text, option), 2)
    return value


def parse_pair(option, text, sep, convert):
    parts = text.split(sep)
    if len(parts) != 2:
        fail("invalid value '%s' for %s" % (text, option), 2)
    return tuple(convert(p) for p in parts)


def parse_keys(option, text):
    changes = []
    for item in text.split(","):
        tick, letters = parse_pair(option, item, ":", str)
        held = set() if letters == "-" else set(letters)
        if not held <= set("UDLR") or (letters != "-" and len(held) != len(letters)):
            fail("invalid value '%s' for %s" % (text, option), 2)
        changes.append((parse_int(option, tick, 0, 2**63 - 1), held))
    changes.sort(key=lambda c: c[0])
    return changes


def main(argv):
    w, h = 1920, 1080
    kind, mass = 0, 10000
    arrows, trace, colored = True, True, False
    pos = vel = None
    frame, ticks = 0, 100
    keys = []
    args = list(argv)
    while args:
        option = args.pop(0)
        if not args:
            fail("missing value for " + option, 2)
        value = args.pop(0)
        if option == "--size":
            w, h = parse_pair(option, value, "x", lambda t: parse_int(option, t, 1, INT32_MAX))
        elif option == "--kind":
            kind = len(FIELDS) if value == "unknown" else parse_int(option, value, 0, 255)
        elif option == "--mass":
            mass = parse_int(option, value, INT32_MIN, INT32_MAX)
        elif option in ("--radius", "--seed"):
            pass  # neither changes a run that starts from a given position and velocity
        elif option in ("--arrows", "--trace", "--colored"):
            flag = parse_int(option, value, 0, 1) == 1
            if option == "--arrows":
                arrows = flag
            elif option == "--trace":
                trace = flag
            else:
                colored = flag
        elif option == "--pos":
            pos = parse_pair(option, value, ",", float)
        elif option == "--vel":
            vel = parse_pair(option, value, ",", float)
        elif option == "--frame":
            frame = parse_int(option, value, INT32_MIN, INT32_MAX)
        elif option == "--ticks":
            ticks = parse_int(option, value, 0, 2**63 - 1)
        elif option == "--keys":
            keys = parse_keys(option, value)
        else:
            fail("unknown option " + option, 2)
    if pos is None or vel is None:
        fail("--pos and --vel are required: the random initial state has no reference", 2)

    x, y = pos
    vx, vy = vel
    field = (0.0, 0.0)
    held = set()
    out = sys.stdout
    for tick in range(ticks):
        for start, letters in keys:
            if start <= tick:
                held = letters
        up, down = int("U" in held), int("D" in held)
        left, right = int("L" in held), int("R" in held)
        key_force = (2 * right - 2 * left, 2 * down - 2 * up)
        field = field_force(kind, x, y, w, h, field)
        if not arrows:
            key_force = (0, 0)
        force = (key_force[0] + field[0], key_force[1] + field[1])
        if mass == 0:
            out.flush()
            fail("tick %d: Floating point division by zero" % (tick + 1), 1)
        inv_mass = 1 / mass
        ax, ay = force[0] * inv_mass, force[1] * inv_mass
        vx, vy = vx + ax * STEP, vy + ay * STEP
        if not trace:
            out.write("erase %d %d\n" % (round_int32(x), round_int32(y)))
        x, y = x + vx * STEP, y + vy * STEP
        if colored:
            frame, color = next_color(frame)
        else:
            color = (255, 255, 255)
        out.write("draw %d %d %d %d %d\n" % ((round_int32(x), round_int32(y)) + color))
        # The walls: inside is 0 <= y <= H and 0 <= x <= W; each bounce damps the whole velocity.
        if not y >= 0:
            y, vy = 1.0, -vy
            vx, vy = vx * DAMPING, vy * DAMPING
        if not h >= y:
            y, vy = float(h - 1), -vy
            vx, vy = vx * DAMPING, vy * DAMPING
        if not x >= 0:
            x, vx = 1.0, -vx
            vx, vy = vx * DAMPING, vy * DAMPING
        if not w >= x:
            x, vx = float(w - 1), -vx
            vx, vy = vx * DAMPING, vy * DAMPING
        out.write(
            "tick %d pos %.17g %.17g vel %.17g %.17g field %.17g %.17g\n"
            % (tick + 1, x, y, vx, vy, field[0], field[1])
        )


if __name__ == "__main__":
    main(sys.argv[1:])
