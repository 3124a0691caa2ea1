#!/usr/bin/env python3
"""The Windows packages under Wine, in a new prefix: the installer, run silently (/S), puts the
program and everything it loads under Program Files\\Brimfall, a Start menu entry, and an entry
in Windows' list of installed programs; the installed program answers --version and, started
from its Start menu entry, shows its dialog; the uninstaller, run silently, leaves no file,
folder, entry or registry key of Brimfall behind. The zip, unpacked, holds a program that starts
with nothing else on its DLL path: no Qt, no MinGW runtime but its own.

Usage: installer_test.py SETUP.EXE ZIP
Runs on a Wine desktop of its own (tools/desktops/wine.py; PYTHONPATH names the tools folder);
needs BRIMFALL_WINDOWS_QT and BRIMFALL_WINTOOL, as ctest gives them."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree

from desktops.waiting import COLD_START, WAIT, Failure, check, wait_for  # noqa: E402
from desktops.wine import Wine  # noqa: E402

VERSION = "1.0.0"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brimfall"
PRODUCT_KEY = r"HKLM\Software\Brimfall"
# The Start menu of every user, where an installer for every user puts its entry.
START_MENU = os.path.join("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs")
# NSIS' uninstaller runs from a copy of itself in a folder of its own in the temporary folder,
# ~nsuN.tmp, which it starts and leaves at once; that copy cannot delete itself, and has Windows
# delete it, and its folder, at the next start.
UNINSTALLER_FOLDER = re.compile(r"\\~nsu[^\\]*\.tmp(\\|$)", re.IGNORECASE)


class Packages(Wine):
    """A Wine desktop whose programs find only what Windows and the package give them: none of
    the build's DLLs or Qt plugins (scripts/windows/wine-run's WINEPATH and QT_PLUGIN_PATH)."""

    name = "wine_packages"

    def wine_env(self):
        env = super().wine_env()
        env.pop("WINEPATH", None)
        return env

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)


def files_under(folder):
    """The files under folder, as paths relative to it with forward slashes."""
    return {os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/")
            for root, _, names in os.walk(folder) for name in names}


def same_content(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def answers_version(d, program, what):
    """The program, started with its output to a pipe, prints its version and ends with 0."""
    r = d.wine(program, "--version", timeout=COLD_START)
    out = r.stdout.replace("\r\n", "\n")
    check(r.returncode == 0 and out == f"Brimfall {VERSION}\n",
          f"{what} --version: status {r.returncode}, stdout {out!r}, stderr {r.stderr!r}")


def shows_dialog(d, argv, what, running=None):
    """The program, started with argv under Wine, shows its dialog with the keyboard; Escape
    ends it with status 0. With running, the program is another than the one started (started
    by it): running() tells whether it still runs, and its status is not known."""
    app = subprocess.Popen(["wine", *argv], env=d.wine_env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        wait_for(f"{what}: the Parameters dialog with the keyboard",
                 lambda: (lambda w: w and d.focused() == w)(d.window("Parameters")),
                 timeout=COLD_START,
                 explain=lambda: f"keyboard on {d.describe_window(d.focused())}; windows:\n"
                                 f"{d.window_list()}")
        d.note(f"{what}: the dialog has the keyboard")
        d.key("Escape")
        if running:
            wait_for(f"{what}: Escape to end the program", lambda: not running())
            return
        try:
            out, err = app.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure(f"{what}: Escape did not end the program")
        check(app.returncode == 0, f"{what}: status {app.returncode}, stderr {err!r}")
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


def registry(d, key):
    """The values of a registry key as {name: data}, or None when it does not exist."""
    r = d.wine("reg", "query", key)
    if r.returncode != 0:
        return None
    values = {}
    for line in r.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def install(d, setup, stage):
    r = d.wine(setup, "/S", timeout=120)
    check(r.returncode == 0, f"the installer's status is {r.returncode}: {r.stderr}")
    folder = d.drive_c("Program Files", "Brimfall")
    check(os.path.isdir(folder), "nothing is installed under C:\\Program Files\\Brimfall")
    installed, packed = files_under(folder), files_under(stage)
    check(installed == packed | {"Uninstall.exe"},
          f"installed besides the package's files: {sorted(installed - packed)}; missing: "
          f"{sorted(packed - installed)}")
    different = [f for f in packed
                 if not same_content(os.path.join(folder, f), os.path.join(stage, f))]
    check(not different, f"installed otherwise than packed: {different}")
    shortcut = d.drive_c(START_MENU, "Brimfall.lnk")
    check(os.path.isfile(shortcut), f"no Start menu entry: {shortcut}")
    target = "C:\\Program Files\\Brimfall\\brimfall.exe"
    with open(shortcut, "rb") as f:
        link = f.read()
    check(target.encode() in link or target.encode("utf-16-le") in link,
          f"the Start menu entry does not lead to {target}")
    entry = registry(d, UNINSTALL_KEY)
    check(entry is not None, f"no entry in the list of installed programs ({UNINSTALL_KEY})")
    expected = {"DisplayName": "Brimfall", "DisplayVersion": VERSION,
                "InstallLocation": "C:\\Program Files\\Brimfall",
                "UninstallString": "\"C:\\Program Files\\Brimfall\\Uninstall.exe\""}
    wrong = {name: entry.get(name) for name, value in expected.items() if entry.get(name) != value}
    check(not wrong, f"the entry in the list of installed programs has {wrong}, not {expected}")
    d.note("installed: the package's files, the Start menu entry, the uninstall entry")
    answers_version(d, target, "the installed program")
    shows_dialog(d, [target], "the installed program")
    # As the user starts it: from the Start menu, through the shell. (Wine's start waits for
    # no program a shortcut starts: the program's end is read from the list of processes.)
    entry = "C:\\" + START_MENU.replace(os.sep, "\\") + "\\Brimfall.lnk"
    shows_dialog(d, ["start", entry], "the program started from its Start menu entry",
                 running=lambda: target.lower() in (p.lower() for p in d.wintool("processes")))


def drive_c_contents(d):
    """Every file and folder on the prefix's drive C:, as paths relative to it."""
    root = d.drive_c()
    return {os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "\\")
            for folder, folders, files in os.walk(root) for name in folders + files}


def registry_mentions(d, name):
    """The lines of the registry (the machine's and the user's) that mention name."""
    found = []
    for hive in ("HKLM", "HKCU"):
        path = os.path.join(d.workdir, f"{hive}.reg")
        r = d.wine("reg", "export", hive, path, "/y", timeout=120)
        check(r.returncode == 0, f"reg export {hive}: {r.stderr}")
        with open(path, "rb") as f:
            text = f.read().decode("utf-16")
        found += [line for line in text.splitlines() if name.lower() in line.lower()]
    return found


def uninstall(d, before):
    """Uninstalls silently; before: what drive C: held before the installer ran."""
    r = d.wine("C:\\Program Files\\Brimfall\\Uninstall.exe", "/S")
    check(r.returncode == 0, f"the uninstaller's status is {r.returncode}: {r.stderr}")

    def copy_running():
        return any(UNINSTALLER_FOLDER.search(p) for p in d.wintool("processes") or [])

    # The copy does the work: it runs once the uninstaller has returned, and the work is done
    # when it ends.
    wait_for("the uninstaller's copy to end", lambda: not copy_running(), timeout=60,
             explain=lambda: f"still running: {d.wintool('processes')}")
    left = drive_c_contents(d) - before
    copy = {path for path in left if UNINSTALLER_FOLDER.search("\\" + path)}
    check(left == copy, f"left behind by the uninstaller: {sorted(left - copy)}")
    pending = registry(d, r"HKLM\System\CurrentControlSet\Control\Session Manager") or {}
    pending = pending.get("PendingFileRenameOperations", "")
    kept = [path for path in copy if f"C:\\{path}\\0" not in pending]
    check(not kept, f"the uninstaller's copy leaves {kept} for good: Windows is to delete only "
                    f"{pending!r} at its next start")
    for key in (UNINSTALL_KEY, PRODUCT_KEY):
        check(registry(d, key) is None, f"left behind by the uninstaller: the key {key}")
    mentions = registry_mentions(d, "Brimfall")
    check(not mentions, "left behind by the uninstaller in the registry:\n" + "\n".join(mentions))
    d.note("uninstalled: no file, folder, Start menu entry or registry value of Brimfall left; "
           "the uninstaller's own copy is deleted at Windows' next start")


def unpacked_zip(d, archive, stage_name):
    folder = d.drive_c("unpacked")
    with zipfile.ZipFile(archive) as z:
        z.extractall(folder)
    program = os.path.join(folder, stage_name, "brimfall.exe")
    check(os.path.isfile(program), f"the zip holds no {stage_name}/brimfall.exe")
    answers_version(d, program, "the program from the zip")
    shows_dialog(d, [program], "the program from the zip")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    setup, archive = (os.path.abspath(a) for a in argv[1:])
    stage_name = f"Brimfall-{VERSION}"
    workdir = tempfile.mkdtemp(prefix="brimfall-installer-")
    d = Packages(None, workdir)
    try:
        stage = os.path.join(workdir, "zip")
        with zipfile.ZipFile(archive) as z:
            z.extractall(stage)
        d.start(program=False)
        before = drive_c_contents(d)
        install(d, setup, os.path.join(stage, stage_name))
        uninstall(d, before)
        unpacked_zip(d, archive, stage_name)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        try:
            print("windows:\n" + d.window_list(), file=sys.stderr)
        except Exception as error:
            print(f"the windows cannot be listed: {error}", file=sys.stderr)
        return 1
    finally:
        d.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    print("installer and zip under Wine: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
