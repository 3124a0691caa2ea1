"""Desktops of more than one monitor, and screens that change their size, with openbox."""

import os
import subprocess

from desktops.openbox import Openbox
from desktops.waiting import check, wait_for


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
    NOBODY = 65534
    other_user = os.geteuid() == 0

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
        user = self.NOBODY if self.other_user else None
        config = os.path.join(self.workdir, "xorg.conf")
        with open(config, "w") as f:
            f.write(self.XORG_CONF)
        os.chmod(config, 0o644)
        logs = os.path.join(self.workdir, "xorg")
        os.mkdir(logs, 0o755)
        if user is not None:
            os.chown(logs, user, user)
        read_fd, write_fd = os.pipe()
        self.xlog = open(os.path.join(self.workdir, "xorg.log"), "wb")
        # The server itself rather than the wrapper that may stand in its place, which lets only
        # the user at the console start it.
        server = "/usr/lib/xorg/Xorg" if os.path.exists("/usr/lib/xorg/Xorg") else "Xorg"
        self.procs.start(
            [server, "-config", config, "-logfile", os.path.join(logs, "server.log"),
             "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset", "-novtswitch"],
            user=user, pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=self.xlog)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        check(number.isdigit(), "Xorg did not report a display:\n" + self.xorg_log())
        self.display = ":" + number
        self.bus = None
        self.set_screen_size(self.width, self.height)
        self.start_bus()
        self.start_wm()

    def xorg_log(self):
        with open(os.path.join(self.workdir, "xorg.log"), "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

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
