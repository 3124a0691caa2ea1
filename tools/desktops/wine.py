"""The Windows build under Wine: Xvfb holding Wine's virtual desktop, on which the program runs
with Qt's Windows platform plugin, as on a Windows machine's desktop. Keys go in through the X
server (they reach the Windows window that has the keyboard); pictures are the X screen's;
Windows' own window list answers which window is where and which has the keyboard, through
tests/windows/wintool.exe.

Each desktop has a Wine prefix of its own in the test's folder, and a wineserver of its own that
every Wine program of the test joins. Needs, in the environment: BRIMFALL_WINDOWS_QT (the Windows Qt
the build links, for scripts/windows/wine-run) and BRIMFALL_WINTOOL (wintool.exe).

The variables every Wine program of the project gets are set here alone (wine_environment,
program_environment), for the desktops and for the scripts, which start Wine through this
module:

python3 -m desktops.wine run PROGRAM.exe [ARG...]   (scripts/windows/wine-run)
    runs a program of the Windows build under Wine, with the Qt that BRIMFALL_WINDOWS_QT names, in
    the build's prefix ($WINEPREFIX, default ~/.wine-brimfall, made on first use).
python3 -m desktops.wine with COMMAND [ARG...]
    runs a command (wineserver, wineboot, a test pass) with the build's prefix, made first.
python3 -m desktops.wine print run|with
    prints the variables that run or with would set or change, one NAME=VALUE a line, and runs
    nothing."""

import os
import re
import subprocess
import sys

from desktops.commands import caller_environment
from desktops.waiting import COLD_START, Failure, check, wait_for
from desktops.x11 import X11Desktop

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WINE_RUN = os.path.join(SOURCE, "scripts", "windows", "wine-run")
# Wine makes a new prefix in 10 to 20 s on a 2-core machine; each later start is quick.
PREFIX_TIME = 120
# The build's own prefix, for its tests and for running its programs by hand.
BUILD_PREFIX = os.path.join("~", ".wine-brimfall")
# Where the MinGW runtime's DLLs lie: beside the cross-compiler's libgcc, and winpthread's.
MINGW_COMPILER = "x86_64-w64-mingw32-g++-posix"
WINPTHREAD = "/usr/x86_64-w64-mingw32/lib"
# Qt's offscreen platform (the widget tests') reads its fonts with FreeType from one folder, not
# from Windows: unless told another, Wine's own, which has Tahoma as Windows has.
WINE_FONTS = "Z:/usr/share/wine/fonts"


def wine_environment(env, prefix):
    """env with what every Wine program of the project gets: the prefix, no messages of Wine's
    own unless env's WINEDEBUG asks for some, no Mono or Gecko to offer to install (nothing here
    needs .NET or a browser engine), and no menu entries of the host's desktop (in the user's
    home, outside the prefix) for the Start menu entries programs make: Wine's winemenubuilder
    off."""
    env = dict(env)
    env["WINEPREFIX"] = prefix
    env.setdefault("WINEDEBUG", "-all")
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
    return env


def mingw_runtime():
    """The folder of the MinGW runtime's DLLs (libgcc_s, libstdc++)."""
    found = subprocess.run([MINGW_COMPILER, "-print-libgcc-file-name"], capture_output=True,
                           text=True, timeout=30)
    check(found.returncode == 0 and found.stdout.strip(),
          f"{MINGW_COMPILER} does not say where its runtime is: {found.stderr.strip()}")
    return os.path.dirname(found.stdout.strip())


def program_environment(env, qt, runtime):
    """env (a Wine environment) with what a program of the Windows build needs: the Qt DLLs,
    their plugins and the MinGW runtime (in runtime) found where the build found them, as the
    zip and the installer put them beside the program, and the fonts of Qt's offscreen platform.
    Wine keeps Unix variables that begin with QT_ from Windows programs (a Linux desktop's would
    mislead a Windows Qt) and passes WINEQT_... as QT_... instead (is_special_env_var in its
    dlls/ntdll/unix/env.c): the program's own QT_ variables (QT_SCALE_FACTOR,
    QT_QPA_PLATFORM...) go that way."""
    env = dict(env)
    env["WINEPATH"] = f"Z:{qt}/bin;Z:{runtime};Z:{WINPTHREAD}"
    env["QT_PLUGIN_PATH"] = f"Z:{qt}/plugins"
    env.setdefault("QT_QPA_FONTDIR", WINE_FONTS)
    for name in [name for name in env if re.fullmatch(r"QT_[A-Za-z0-9_]*", name)]:
        env["WINE" + name] = env[name]
    return env


def build_environment(env):
    """The Wine environment of the build's prefix ($WINEPREFIX in env, else ~/.wine-brimfall)."""
    return wine_environment(env, env.get("WINEPREFIX") or os.path.expanduser(BUILD_PREFIX))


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
        Windows user's programs get none; Wine passes WINEQT_X to them as QT_X. No messages of
        Wine's own whatever the test's WINEDEBUG: the program's standard error is checked line
        by line."""
        env = {name: value for name, value in self.env().items()
               if not name.startswith(("QT_", "WINEQT_")) and name != "WINEDEBUG"}
        return wine_environment(env, self.prefix)

    def wine(self, *argv, timeout=60):
        return subprocess.run(["wine", *argv], env=self.wine_env(), capture_output=True,
                              text=True, timeout=timeout)

    def start_display(self):
        check(os.environ.get("BRIMFALL_WINDOWS_QT"),
              "BRIMFALL_WINDOWS_QT does not name the Windows Qt")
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


def main(argv):
    if len(argv) < 3 or argv[1] not in ("run", "with", "print") or (
            argv[1] == "print" and argv[2:] not in (["run"], ["with"])):
        print(__doc__, file=sys.stderr)
        return 2
    what = argv[2] if argv[1] == "print" else argv[1]
    caller = caller_environment()
    env = build_environment(caller)
    if what == "run":
        qt = caller.get("BRIMFALL_WINDOWS_QT")
        if not qt:
            print("wine: BRIMFALL_WINDOWS_QT names the Windows Qt folder "
                  "(scripts/windows/build-qt prints it)", file=sys.stderr)
            return 2
        try:
            env = program_environment(env, qt, mingw_runtime())
        except (Failure, OSError) as error:
            print(f"wine: {error}", file=sys.stderr)
            return 1
    if argv[1] == "print":
        for name in sorted(env):
            if caller.get(name) != env[name]:
                print(f"{name}={env[name]}")
        return 0
    # The server starts in the prefix's folder, which wineboot then fills: on a new machine it
    # must be there first.
    if what == "with":
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
    command = ["wine", *argv[2:]] if what == "run" else argv[2:]
    try:
        os.execvpe(command[0], command, env)
    except OSError as error:
        print(f"wine: {command[0]}: {error.strerror}", file=sys.stderr)
        return 127 if isinstance(error, FileNotFoundError) else 126


if __name__ == "__main__":
    sys.exit(main(sys.argv))
