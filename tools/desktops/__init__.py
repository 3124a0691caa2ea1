"""The desktops Brimfall's end-to-end tests run the program on: each starts its display server,
window manager or compositor, session buses and session variables as a user's session has them,
and gives a test what it needs of that desktop: sending keys, taking pictures of the screen, and
telling which window is where and which has the keyboard (base.Desktop). ENVIRONMENTS
(environments.py) names them all; scripts/with-desktop runs any command on one
(with_desktop.py). scripts/with-xvfb and scripts/with-sway run a command on Xvfb or headless sway
alone, started the same way (with_server.py). desktops_test.py checks the package itself.

Every wait is a bounded poll for a condition, so a slow machine only makes a test slower."""
