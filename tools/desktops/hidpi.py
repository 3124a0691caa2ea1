"""openbox on a screen of twice the pixels."""

from desktops.openbox import Openbox


class HiDPI(Openbox):
    """A screen of twice the pixels, with the program scaled by 2."""

    name = "hidpi"
    scale = 2
    program_env = {"QT_SCALE_FACTOR": "2"}
