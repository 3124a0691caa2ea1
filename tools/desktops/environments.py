"""Every desktop the end-to-end tests run on, by the name a test is given."""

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
