"""Xvfb alone."""

import re

from desktops.x11 import X11Desktop, XConnection


class Bare(X11Desktop):
    """An X server and nothing else: no window manager stacks, focuses or closes windows, and
    no session tells the program of a desktop."""

    name = "bare"

    def stacking(self):
        # The server's own order; xwininfo lists the top window first.
        out = self.run("xwininfo", "-root", "-children").stdout
        return [int(w, 16) for w in reversed(re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M))]

    def wm_close(self, window):
        with XConnection(self.display) as x:
            x.send_wm_delete(window)
