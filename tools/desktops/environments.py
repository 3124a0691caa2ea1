"""Every desktop the end-to-end tests run on, by the name a test is given, and the one list of
the end-to-end tests: which desktop each runs on, and where it exists.

Run as a program, it prints the tests that exist on this machine for the Qt the program is built
with, one per line, for tests/e2e/CMakeLists.txt to register:
    NAME ENVIRONMENT LOADED-RUNS TIMEOUT SERIAL LOCK
(LOCK "-" for none), and after them the facts that chose them, as lines "fact NAME 0|1".

Usage: python3 -m desktops.environments QT-VERSION"""

import glob
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass

from desktops.bare import Bare
from desktops.gnome import GnomeWayland, GnomeXwayland
from desktops.hidpi import HiDPI
from desktops.kwin import KWinWayland, KWinWaylandFractional, KWinWaylandNested, KWinX11
from desktops.monitors import ScreenSizeChange, TwoMonitors
from desktops.mutter import Mutter
from desktops.openbox import Openbox
from desktops.sway import Sway, SwayFractional
from desktops.wine import Wine, Wine125, Wine150
from desktops.xfwm4 import Xfwm4

ENVIRONMENTS = {kind.name: kind for kind in (Bare, Openbox, Xfwm4, Mutter, Sway, SwayFractional,
                                             HiDPI, TwoMonitors, ScreenSizeChange, KWinX11,
                                             KWinWayland, KWinWaylandNested, KWinWaylandFractional,
                                             GnomeWayland, GnomeXwayland, Wine,
                                             Wine125, Wine150)}


@dataclass(frozen=True)
class Facts:
    """What decides which tests exist on a machine."""

    # Qt takes a fractional scale from the compositor (wp_fractional_scale_v1) from 6.5 on; Qt
    # 6.4 gets the whole scale 2 and the compositor shrinks its pictures to 1.5, which no
    # pixel-exact check survives.
    fractional_scale: bool
    # GNOME on Xorg: mutter still runs as an X11 window manager (mutter 49 builds its X11
    # backend only when asked, and mutter 50 has dropped it: GNOME 50 has no Xorg session,
    # and runs X11 programs through Xwayland only).
    gnome_on_xorg: bool
    # A DRM render node, on which KWin 6's virtual backend composites with OpenGL; without one
    # KWin on Wayland runs nested on an Xvfb of its own, and with one both ways run.
    render_node: bool

    @classmethod
    def of_this_machine(cls, qt_version):
        qt = tuple(int(part) for part in qt_version.split(".")[:2])
        return cls(fractional_scale=qt >= (6, 5), gnome_on_xorg=mutter_runs_on_x11(),
                   render_node=bool(glob.glob("/dev/dri/renderD*")))


def mutter_runs_on_x11():
    """Whether the installed mutter can still be GNOME's window manager on Xorg (--x11)."""
    if not shutil.which("mutter"):
        return False
    help_text = subprocess.run(["mutter", "--help"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=30).stdout
    return re.search(r"^\s*--x11\b", help_text, re.MULTILINE) is not None


@dataclass(frozen=True)
class Entry:
    """One end-to-end test: the user's session on a desktop, or with loaded_runs the seeded runs
    alone, that many, while two busy processes keep both cores occupied."""

    environment: str
    loaded_runs: int = 0
    # Where it exists: a function of Facts; everywhere when None.
    when: object = None
    # Tests that take a core each for their compositor take turns.
    lock: str = ""

    @property
    def name(self):
        return self.environment + ("_loaded" if self.loaded_runs else "")

    @property
    def timeout(self):
        # The loaded runs take 130 to 175 s each on Debian 13 (60 to 85 s on Debian 12).
        return 360 if self.loaded_runs else 180

    def exists(self, facts):
        return self.when is None or self.when(facts)


# mutter on Xorg and GNOME Shell's software compositing each take a core for themselves; side by
# side, mutter's pictures come seconds late and its test flakes.
GNOME = "gnome_compositor"

ENTRIES = (
    Entry("bare"),
    Entry("openbox"),
    Entry("xfwm4"),
    Entry("mutter", when=lambda facts: facts.gnome_on_xorg, lock=GNOME),
    Entry("sway"),
    Entry("hidpi"),
    Entry("kwin_x11"),
    Entry("kwin_wayland"),
    Entry("gnome_wayland", lock=GNOME),
    Entry("gnome_xwayland", lock=GNOME),
    Entry("sway_fractional", when=lambda facts: facts.fractional_scale),
    Entry("kwin_wayland_fractional", when=lambda facts: facts.fractional_scale),
    Entry("kwin_wayland_nested", when=lambda facts: facts.render_node),
    Entry("monitors"),
    Entry("screen-size"),
    # The seeded runs again under load, on Xvfb alone, on GNOME (on Xorg where it still runs
    # there: on mutter 43 the discs drawn right after a Delete were lost) and on sway.
    Entry("bare", loaded_runs=3),
    Entry("mutter", loaded_runs=3, when=lambda facts: facts.gnome_on_xorg, lock=GNOME),
    Entry("gnome_wayland", loaded_runs=3, when=lambda facts: not facts.gnome_on_xorg, lock=GNOME),
    Entry("sway", loaded_runs=3),
)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    facts = Facts.of_this_machine(argv[1])
    for entry in ENTRIES:
        if entry.exists(facts):
            print(entry.name, entry.environment, entry.loaded_runs, entry.timeout,
                  int(bool(entry.loaded_runs)), entry.lock or "-")
    for fact, value in vars(facts).items():
        print("fact", fact, int(value))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
