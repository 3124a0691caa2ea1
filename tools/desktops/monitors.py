"""Desktops of more than one monitor, and screens that change their size, with openbox."""

import os

from desktops.openbox import Openbox
from desktops.processes import unprivileged_user
from desktops.waiting import check, wait_for
from desktops.x11 import start_x_server


class TwoMonitors(Openbox):
    """One 3200x1080 Xvfb screen split by RandR into two monitors side by side, of different
    sizes, LEFT the primary one. openbox starts once the monitors are set (it reads them only
    when it starts)."""

    name = "monitors"
    width, height = 3200, 1080
    MONITORS = {"LEFT": (0, 0, 1280, 720), "RIGHT": (1280, 0, 1920, 1080)}
    PRIMARY = "LEFT"

    def start_wm(self):
        for name, (x, y, w, h) in self.MONITORS.items():
            primary = name == self.PRIMARY
            # The primary monitor takes the screen's one output, so that no monitor of the
            # whole screen is left beside the two.
            out = self.run("xrandr", "--setmonitor", ("*" if primary else "") + name,
                           f"{w}/{round(w * 25.4 / 96)}x{h}/{round(h * 25.4 / 96)}+{x}+{y}",
                           "screen" if primary else "none")
            check(out.returncode == 0, f"xrandr --setmonitor {name} failed: {out.stderr}")
        monitors = self.run("xrandr", "--listmonitors").stdout
        check(monitors.startswith(f"Monitors: {len(self.MONITORS)}"),
              "the screen's monitors are not the two set:\n" + monitors)
        super().start_wm()

    def move_window(self, window, x, y):
        self.xdotool("windowmove", str(window), str(x), str(y))


class ScreenSizeChange(Openbox):
    """A screen whose size changes: Xorg with the dummy video driver (Xvfb offers one size only),
    resized by xrandr, with openbox. Run as root, the test runs the server as the user nobody,
    so that it leaves the machine's consoles alone."""

    name = "screen-size"
    width, height = 1920, 1080
    SMALL = (1280, 720)
    other_user = unprivileged_user() is not None

    XORG_CONF = """\
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "card"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "1920x1080" 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync
    Modeline "1280x720" 74.50 1280 1344 1472 1664 720 723 728 748 -hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "card"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1920x1080" "1280x720"
        Virtual 1920 1080
    EndSubSection
EndSection
"""

    def start_display(self):
        user = unprivileged_user()
        config = os.path.join(self.workdir, "xorg.conf")
        with open(config, "w") as f:
            f.write(self.XORG_CONF)
        os.chmod(config, 0o644)
        logs = os.path.join(self.workdir, "xorg")
        os.mkdir(logs, 0o755)
        if user is not None:
            os.chown(logs, user, user)
        # The server itself rather than the wrapper that may stand in its place, which lets only
        # the user at the console start it.
        server = "/usr/lib/xorg/Xorg" if os.path.exists("/usr/lib/xorg/Xorg") else "Xorg"
        self.display = start_x_server(
            self.procs, [server, "-config", config, "-logfile", os.path.join(logs, "server.log"),
                         "-nolisten", "tcp", "-noreset", "-novtswitch"],
            os.path.join(self.workdir, "xorg.log"), user=user)
        self.bus = None
        self.set_screen_size(self.width, self.height)
        self.start_bus()
        self.start_wm()

    def screen_size(self):
        out = self.xdotool("getdisplaygeometry").split()
        return tuple(int(v) for v in out) if len(out) == 2 else None

    def set_screen_size(self, width, height):
        """Changes the screen's size as a resolution change does, and waits until the server
        has it; pictures are then taken at that size."""
        out = self.run("xrandr", "-s", f"{width}x{height}")
        check(out.returncode == 0, f"xrandr -s {width}x{height} failed: {out.stderr}")
        wait_for(f"the screen to be {width}x{height}",
                 lambda: self.screen_size() == (width, height),
                 explain=lambda: f"it is {self.screen_size()}")
        self.width, self.height = width, height
