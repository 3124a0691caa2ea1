"""xfwm4 on Xvfb, with its compositor."""

from desktops.x11 import X_SESSION, X11Desktop, XConnection


class Xfwm4(X11Desktop):
    """Xfce's window manager with its compositor on."""

    name = "xfwm4"
    session = dict(X_SESSION, XDG_CURRENT_DESKTOP="XFCE", DESKTOP_SESSION="xfce",
                   XDG_SESSION_DESKTOP="xfce", XDG_MENU_PREFIX="xfce-")

    def start_wm(self):
        self.start_wm_process(["xfwm4", "--compositor=on"],
                              lambda: self.wm_running() and self.compositing())

    def compositing(self):
        with XConnection(self.display) as x:
            return x.selection_owner("_NET_WM_CM_S0") != 0
