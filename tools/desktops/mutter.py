"""mutter on Xvfb, as GNOME on Xorg runs it."""

from desktops.x11 import X_SESSION, X11Desktop


class Mutter(X11Desktop):
    """GNOME's window manager, as GNOME on Xorg runs it."""

    name = "mutter"
    session = dict(X_SESSION, XDG_CURRENT_DESKTOP="GNOME", DESKTOP_SESSION="gnome-xorg",
                   XDG_SESSION_DESKTOP="gnome-xorg", XDG_MENU_PREFIX="gnome-",
                   GNOME_DESKTOP_SESSION_ID="this-is-deprecated")

    def start_wm(self):
        self.start_wm_process(["mutter", "--x11", "--replace", "--sm-disable"],
                              self.wm_running)
