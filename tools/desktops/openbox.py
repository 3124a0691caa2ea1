"""openbox on Xvfb."""

from desktops.x11 import X_SESSION, X11Desktop


class Openbox(X11Desktop):
    """openbox's session, which names no desktop: Qt's generic theme."""

    name = "openbox"
    session = dict(X_SESSION, DESKTOP_SESSION="openbox", XDG_SESSION_DESKTOP="openbox")

    def start_wm(self):
        self.start_wm_process(["openbox", "--sm-disable"], self.wm_running)
