"""A desktop's controls for the command that runs inside it (scripts/with-desktop): a Unix socket,
whose path the command finds in BRIMFALL_DESKTOP_CONTROL, that takes one request a line and
answers each with one line, "ok" (and a value) or "error: " and why:

  scale          the scale of the desktop's monitor now: "ok 1.5"
  scale S        gives the desktop's monitor the scale S with its mode kept, as a user does in
                 the display settings; answered once the desktop has it
  shot PATH      writes a picture of the whole screen, in device pixels, to PATH (binary PPM)
  windows        the windows as the desktop has them, on one line (for a failure's message)
"""

import os
import socket
import struct
import threading


class Control:
    """Serves the requests of the command inside desktop on a socket in folder, from a thread of
    its own, until closed."""

    def __init__(self, desktop, folder):
        self.desktop = desktop
        self.path = os.path.join(folder, "control")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(self.path)
        # The command may run as the desktop's user.
        os.chmod(self.path, 0o777)
        self.sock.listen()
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.talk, args=(conn,), daemon=True).start()

    def talk(self, conn):
        # The asker's user, who is given the pictures written for it.
        _, uid, gid = struct.unpack("3i", conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED,
                                                          struct.calcsize("3i")))
        with conn, conn.makefile("rwb") as stream:
            for line in stream:
                with self.lock:
                    answer = self.answer(line.decode(errors="replace").split(), (uid, gid))
                stream.write(answer.encode() + b"\n")
                stream.flush()

    def answer(self, words, owner):
        try:
            if words == ["scale"]:
                return f"ok {self.desktop.scale:g}"
            if len(words) == 2 and words[0] == "scale":
                self.desktop.set_output_scale(float(words[1]))
                return "ok"
            if words == ["windows"]:
                return "ok " + " | ".join(self.desktop.window_list().splitlines())
            if len(words) == 2 and words[0] == "shot":
                self.desktop.shot().save_ppm(words[1])
                if os.getuid() == 0:
                    os.chown(words[1], *owner)
                return "ok"
        except Exception as error:  # told to the command, which fails with it
            return f"error: {type(error).__name__}: {error}"
        return "error: no such request: " + " ".join(words)

    def close(self):
        self.sock.close()
