"""Wayland compositors' own ways in."""

import socket
import struct

from desktops.waiting import Failure, check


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
