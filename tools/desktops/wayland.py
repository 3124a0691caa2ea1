"""What the Wayland desktops share: a compositor's session, built from nothing rather than from
the machine's variables, and its own ways in."""

import os
import shutil
import socket
import struct
import subprocess

from desktops.base import LSAN_SUPPRESSIONS, Desktop, lsan_options
from desktops.waiting import Failure, check


class WaylandDesktop(Desktop):
    """A compositor with the program as its native Wayland client. Its session's variables are
    its own alone; a compositor that refuses to run as root (or whose clients must be its own
    user) runs with the test's programs as user, the program and the leak suppressions copied
    where that user can read them."""

    # The compositor's user and the program's, None for the test's own.
    user = None
    # The session's bus and Wayland display, once they are up.
    bus = None
    wayland = None
    # Extra variables for the program: QT_QPA_PLATFORM for a client through Xwayland.
    program_env = {}
    suppressions = LSAN_SUPPRESSIONS

    def copy_for_user(self):
        """Copies the program and the leak suppressions into the test's own folder, which the
        desktop's user can enter."""
        program = os.path.join(self.workdir, "brimfall")
        shutil.copy(self.program, program)
        os.chmod(program, 0o755)
        self.program = program
        self.suppressions = os.path.join(self.workdir, "lsan.supp")
        shutil.copy(LSAN_SUPPRESSIONS, self.suppressions)
        os.chmod(self.suppressions, 0o644)

    def session_bus(self):
        """Starts a D-Bus of the session's own, run as its user; gives its address."""
        proc = self.procs.start(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                user=self.user, env=self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        address = proc.stdout.readline().decode().strip()
        check(address, "dbus-daemon did not report its address")
        return address

    def log_tail(self, name):
        """The end of a log the desktop writes into the test's folder."""
        with open(os.path.join(self.workdir, name), "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8", **self.session}
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        if self.wayland:
            env["WAYLAND_DISPLAY"] = self.wayland
        return env

    def start_program(self, *args):
        env = self.env()
        env.update(self.program_env)
        # Mesa's EGL leaks from inside a driver it unloads again: only a full stack reaches
        # the frames in libEGL_mesa that the suppressions name.
        env.update(LSAN_OPTIONS="fast_unwind_on_malloc=0:" + lsan_options(self.suppressions))
        return self.procs.start([self.program, *args], user=self.user, env=env,
                                stdout=subprocess.DEVNULL, stderr=self.stderr)

    def save_shot(self, path):
        self.shot().save_png(path)


# Linux input event codes of the keys the scenario presses (linux/input-event-codes.h).
EVDEV_KEYS = {"Escape": 1, "Return": 28, "Delete": 111, "Up": 103, "Down": 108, "Left": 105,
              "Right": 106, "F4": 62, "alt": 56, "ctrl": 29, "shift": 42,
              **{c: code for c, code in zip("qwertyuiop", range(16, 26))},
              **{c: code for c, code in zip("asdfghjkl", range(30, 39))},
              **{c: code for c, code in zip("zxcvbnm", range(44, 51))}}


def evdev_codes(key):
    """The codes of "alt+t": modifiers first."""
    return [EVDEV_KEYS[part] for part in key.split("+")]


class WaylandClient:
    """A minimal Wayland client that speaks the wire protocol itself, for a compositor's
    protocol that no command-line tool speaks (KWin's fake input). Requests without file
    descriptors only."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)
        self.next_id = 2
        self.buffer = b""
        self.globals = {}
        self.registry = self.new_id()
        self.send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self.roundtrip()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("<II", obj, (8 + len(payload)) << 16 | opcode) + payload)

    def roundtrip(self):
        """Waits until the compositor has handled every request sent so far."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < struct.unpack(
                    "<II", self.buffer[:8])[1] >> 16:
                chunk = self.sock.recv(65536)
                check(chunk, "the compositor closed the Wayland connection")
                self.buffer += chunk
            obj, word = struct.unpack("<II", self.buffer[:8])
            size, opcode = word >> 16, word & 0xffff
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if obj == callback and opcode == 0:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                code, length = struct.unpack("<II", body[4:12])
                raise Failure(f"Wayland error {code}: {body[12:12 + length - 1].decode()}")
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name, length = struct.unpack("<II", body[:8])
                interface = body[8:8 + length - 1].decode()
                version = struct.unpack("<I", body[8 + length + (-length % 4):][:4])[0]
                self.globals[interface] = (name, version)

    def bind(self, interface, version):
        check(interface in self.globals, f"the compositor offers no {interface}")
        name, offered = self.globals[interface]
        obj = self.new_id()
        self.send(self.registry, 0, struct.pack("<I", name) + self.string(interface) +
                  struct.pack("<II", min(version, offered), obj))
        return obj

    def close(self):
        self.sock.close()
