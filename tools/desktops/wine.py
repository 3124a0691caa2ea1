"""The Windows build under Wine: Xvfb holding Wine's virtual desktop, on which the program runs
with Qt's Windows platform plugin, as on a Windows machine's desktop. Keys go in through the X
server (they reach the Windows window that has the keyboard); pictures are the X screen's;
Windows' own window list answers which window is where and which has the keyboard, through
tests/windows/wintool.exe.

Each desktop has a Wine prefix of its own in the test's folder, and a wineserver of its own that
every Wine program of the test joins. Needs, in the environment: BRIMFALL_QT (the Windows Qt
the build links, for scripts/windows/wine-run) and BRIMFALL_WINTOOL (wintool.exe)."""

import os
import re
import subprocess

from desktops.waiting import COLD_START, check, wait_for
from desktops.x11 import X11Desktop

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WINE_RUN = os.path.join(SOURCE, "scripts", "windows", "wine-run")
# Wine makes a new prefix in 10 to 20 s on a 2-core machine; each later start is quick.
PREFIX_TIME = 120


class Wine(X11Desktop):
    """Wine's virtual desktop over the whole X screen, at Windows' default 96 DPI."""

    name = "wine"
    dpi = 96
    allowed_stderr = (
        # Qt reads each monitor's name and maker from its EDID through SetupAPI, and says so
        # when it cannot: Wine 10 has SetupDiOpenDeviceInterfaceW as a stub that fails without
        # an error (dlls/setupapi/devinst.c), so that Qt warns at every start. The program uses
        # nothing of the monitor's name.
        r'qt.qpa.screen: "Unable to open monitor interface to \\\\.\\DISPLAY1:" "Success."',
    )
    # Windows lets no program destroy another's window.
    destroy = None

    def wine_env(self):
        """The variables every Wine program of this desktop gets: none of Qt's from the test's
        own environment (the Windows build's tests set some for Qt's offscreen platform), as a
        Windows user's programs get none; Wine passes WINEQT_X to them as QT_X."""
        env = {name: value for name, value in self.env().items()
               if not name.startswith(("QT_", "WINEQT_"))}
        env["WINEPREFIX"] = self.prefix
        env["WINEDEBUG"] = "-all"
        # No Mono or Gecko to offer to install: nothing here needs .NET or a browser engine.
        # No menu entries of the host's desktop (in the user's home, outside the prefix) for
        # the Start menu entries programs make: Wine's winemenubuilder off.
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
        return env

    def wine(self, *argv, timeout=60):
        return subprocess.run(["wine", *argv], env=self.wine_env(), capture_output=True,
                              text=True, timeout=timeout)

    def start_display(self):
        check(os.environ.get("BRIMFALL_QT"), "BRIMFALL_QT does not name the Windows Qt")
        self.wintool_exe = os.environ.get("BRIMFALL_WINTOOL", "")
        check(os.path.isfile(self.wintool_exe),
              f"BRIMFALL_WINTOOL does not name wintool.exe: {self.wintool_exe!r}")
        super().start_display()
        self.prefix = os.path.join(self.workdir, "wine")
        self.make_prefix()
        # One wineserver for the whole test, so that each program starts quickly.
        log = open(os.path.join(self.workdir, "wineserver.log"), "wb")
        self.procs.start(["wineserver", "--foreground", "--persistent"], env=self.wine_env(),
                         stdout=log, stderr=log)
        # The window list's tool, asked all through the test; Wine starts the virtual desktop
        # with it, before the program, as a user's desktop is there before they start one.
        self.wintool_log = open(os.path.join(self.workdir, "wintool.log"), "wb")
        self.wintool_proc = self.procs.start(
            [WINE_RUN, self.wintool_exe, "serve"], env=self.wine_env(), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=self.wintool_log)
        width, height = self.device_size()
        expected = f"{width} {height} {self.dpi}"
        screen = wait_for("Wine's virtual desktop", lambda: self.wintool("screen"),
                          timeout=COLD_START)
        check(screen == [expected], f"Wine's desktop is {screen}, not {expected} (width, "
                                    f"height, DPI)")
        desktop = self.run("xwininfo", "-root", "-children").stdout
        check(f"{width}x{height}+0+0" in desktop,
              f"Wine's virtual desktop does not fill the X screen:\n{desktop}")

    def make_prefix(self):
        """A new prefix, set for a virtual desktop of the screen's size named Default (every
        program joins it), for the desktop's DPI, and without animations: a user turns them off
        in Windows' settings ("Animation effects"; "Show animations in Windows" on Windows 10),
        which clears ClientAreaAnimation (byte 4, 0x02) in UserPreferencesMask. With them on,
        Qt's Windows style pulses the default button (Start) for as long as its window is
        active, and pictures of the dialog taken at different moments differ."""
        boot = self.wine("wineboot", "--init", timeout=PREFIX_TIME)
        check(boot.returncode == 0, f"wineboot --init: status {boot.returncode}\n{boot.stderr}")
        width, height = self.device_size()
        settings = os.path.join(self.workdir, "desktop.reg")
        with open(settings, "w") as f:
            f.write("REGEDIT4\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"
                    "\"Desktop\"=\"Default\"\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"
                    f"\"Default\"=\"{width}x{height}\"\n\n"
                    "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                    f"\"LogPixels\"=dword:{self.dpi:08x}\n"
                    # Wine's default, ClientAreaAnimation cleared.
                    "\"UserPreferencesMask\"=hex:30,00,00,80,10,00,00,00\n")
        imported = self.wine("reg", "import", settings)
        check(imported.returncode == 0, f"reg import: {imported.stderr}")
        # The desktop wineboot started is Wine's default one: end it and its server, so that
        # the next program starts the virtual desktop.
        subprocess.run(["wineserver", "--kill"], env=self.wine_env(), timeout=30)
        subprocess.run(["wineserver", "--wait"], env=self.wine_env(), timeout=30)

    def wintool(self, command):
        """The lines wintool answers the command with; None when it fails."""
        self.wintool_proc.stdin.write(command.encode() + b"\n")
        self.wintool_proc.stdin.flush()
        lines = []
        while True:
            line = self.wintool_proc.stdout.readline()
            check(line, f"wintool ended (status {self.wintool_proc.poll()}) at {command!r}")
            line = line.decode().rstrip("\n")
            if line.startswith("."):
                return lines if line == ".0" else None
            # A text of several lines comes on one, its newlines as \n, its backslashes as \\.
            lines.append(re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1),
                                line))

    def start_program(self, *args):
        env = self.wine_env()
        env.update(self.program_env)
        # Qt on Windows writes its messages to the debugger's output unless told otherwise.
        env["QT_FORCE_STDERR_LOGGING"] = "1"
        return self.procs.start([WINE_RUN, self.program, *args], env=env,
                                stdout=subprocess.DEVNULL, stderr=self.stderr)

    def stop(self):
        # Every Wine program of this prefix, the desktop's own among them.
        if getattr(self, "prefix", None) and os.path.isdir(self.prefix):
            subprocess.run(["wineserver", "--kill"], env=self.wine_env(), timeout=30)
        super().stop()

    def window(self, title):
        found = self.wintool(f"find {title}")
        return int(found[0]) if found else None

    def window_rect(self, window):
        rect = self.wintool(f"rect {window}")
        check(rect, f"window {window} is gone")
        return tuple(int(v) for v in rect[0].split())

    def focused(self):
        found = self.wintool("focus")
        return int(found[0]) if found and found[0] != "0" else None

    def stack(self):
        """The visible top-level windows, top first: (handle, title)."""
        return [(int(h), title) for h, _, title in
                (line.partition(" ") for line in self.wintool("stack") or [])]

    def describe_window(self, window):
        if window is None:
            return "none"
        titles = dict(self.stack())
        if window not in titles:
            return f"{window} (not shown)"
        return f"{window} ({titles[window] or 'no title'})"

    def on_top(self, run, dialog):
        order = [h for h, _ in self.stack()]
        if run not in order:
            return "the run is not among the shown windows"
        if dialog in order and order.index(dialog) < order.index(run):
            return f"the dialog {dialog} is stacked above the run {run}"
        width, height = self.device_size()
        rect = self.window_rect(run)
        if rect != (0, 0, width, height):
            return f"the run is not full screen: its client area is {rect}"
        return None

    def wm_close(self, window):
        check(self.wintool(f"close {window}") is not None, f"cannot close window {window}")

    def texts(self, window):
        """The window's own controls, as (class, text): a message box's text and buttons."""
        return [tuple(line.split(" ", 1)) for line in self.wintool(f"texts {window}") or []]

    def window_list(self):
        return "\n".join(f"{h} {title}" for h, title in self.stack())


class Wine125(Wine):
    """Wine's desktop at 125 %: 120 DPI, the scaling Windows picks for many laptops' screens."""

    name = "wine_125"
    dpi = 120
    scale = 1.25


class Wine150(Wine):
    """Wine's desktop at 150 %: 144 DPI, the program scaled by 1.5 as Windows scales it."""

    name = "wine_150"
    dpi = 144
    scale = 1.5
