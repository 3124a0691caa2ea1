"""A client of a desktop's session bus for the end-to-end tests, run as the session's user:
compositors answer only their own user, and some only a connection kept open (a remote desktop
session lives as long as the connection that made it). agent.SessionAgent drives it.

It reads one request a line on standard input, as JSON, and answers each with one line of
JSON, {"ok": value} or {"error": text}; an answer with "size" is followed by that many bytes of
raw data. Requests:
  {"op": "call", "dest", "path", "interface", "method", "signature", "args"}: a method call;
      answers its reply's values.
  {"op": "own", "names": [...]}: takes well-known names on the connection (some services
      answer only callers that own one).
  {"op": "capture", "dest", "path", "interface", "method", "signature", "args"}: a call that
      writes an image to a pipe, passed after the arguments given (KWin's ScreenShot2); answers the
      reply's values and the image's bytes.
  {"op": "kwin_script", "code"}: runs a KWin script whose report(text) answers the request."""

import json
import os
import sys
import tempfile
import threading

from gi.repository import Gio, GLib

REPORT_NAME = "org.brimfall.E2eAgent"
REPORT_XML = """<node><interface name="org.brimfall.E2eAgent">
<method name="Report"><arg type="s" direction="in"/></method></interface></node>"""

# A KWin script cannot answer D-Bus itself: it calls back with what it found.
SCRIPT_PRELUDE = (f"function report(text) {{ callDBus('{REPORT_NAME}', '/', '{REPORT_NAME}', "
                  "'Report', text); }\n")


class Agent:
    def __init__(self, address):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.reports = []
        node = Gio.DBusNodeInfo.new_for_xml(REPORT_XML)
        self.bus.register_object("/", node.interfaces[0], self.on_call, None, None)
        self.scripts = 0

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        self.reports.append(params.unpack()[0])
        invocation.return_value(None)

    def call(self, request, fds=None):
        args = GLib.Variant(request["signature"], tuple(request["args"]))
        reply, out_fds = self.bus.call_with_unix_fd_list_sync(
            request["dest"], request["path"], request["interface"], request["method"], args,
            None, Gio.DBusCallFlags.NONE, 60000, fds, None)
        return reply.unpack() if reply else None

    def own(self, request):
        for name in request["names"]:
            self.call({"dest": "org.freedesktop.DBus", "path": "/org/freedesktop/DBus",
                       "interface": "org.freedesktop.DBus", "method": "RequestName",
                       "signature": "(su)", "args": [name, 4]})
        return True

    def capture(self, request):
        read_fd, write_fd = os.pipe()
        fds = Gio.UnixFDList.new()
        index = fds.append(write_fd)
        os.close(write_fd)
        request = dict(request, signature=request["signature"][:-1] + "h)",
                       args=request["args"] + [index])
        chunks = []
        reader = threading.Thread(target=lambda: chunks.append(_read_all(read_fd)))
        reader.start()
        try:
            reply = self.call(request, fds)
        finally:
            del fds  # our copy of the write end: the pipe ends once the compositor closes its
        reader.join(60)
        return reply, chunks[0] if chunks else b""

    def kwin_script(self, request):
        if not hasattr(self, "report_name"):
            self.own({"names": [REPORT_NAME]})
            self.report_name = True
        self.scripts += 1
        name = f"brimfall-e2e-{os.getpid()}-{self.scripts}"
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
            f.write(SCRIPT_PRELUDE + request["code"])
            path = f.name
        scripting = {"dest": "org.kde.KWin", "path": "/Scripting",
                     "interface": "org.kde.kwin.Scripting"}
        try:
            self.reports = []
            (number,) = self.call(dict(scripting, method="loadScript", signature="(ss)",
                                       args=[path, name]))
            # KWin 5 names a loaded script /<number>, KWin 6 /Scripting/Script<number>; the
            # session's KDE_SESSION_VERSION is Plasma's major version.
            script = (f"/Scripting/Script{number}"
                      if int(os.environ.get("KDE_SESSION_VERSION", "5")) >= 6 else f"/{number}")
            self.call({"dest": "org.kde.KWin", "path": script,
                       "interface": "org.kde.kwin.Script", "method": "run", "signature": "()",
                       "args": []})
            context = GLib.MainContext.default()
            deadline = GLib.get_monotonic_time() + 10_000_000
            while not self.reports and GLib.get_monotonic_time() < deadline:
                context.iteration(False) or GLib.usleep(2000)
            if not self.reports:
                raise RuntimeError("the KWin script did not report")
            return self.reports[0]
        finally:
            self.call(dict(scripting, method="unloadScript", signature="(s)", args=[name]))
            os.unlink(path)


def _read_all(fd):
    data = []
    with os.fdopen(fd, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            data.append(chunk)
    return b"".join(data)


def _jsonable(value):
    if isinstance(value, (bytes, bytearray)):
        return value.decode(errors="replace")
    if isinstance(value, dict):
        return {str(k): _jsonable(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_jsonable(v) for v in value]
    return value


def main():
    agent = Agent(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    out = sys.stdout.buffer
    for line in sys.stdin:
        request = json.loads(line)
        data = None
        try:
            op = request["op"]
            if op == "call":
                answer = {"ok": agent.call(request)}
            elif op == "own":
                answer = {"ok": agent.own(request)}
            elif op == "capture":
                reply, data = agent.capture(request)
                answer = {"ok": reply, "size": len(data)}
            elif op == "kwin_script":
                answer = {"ok": agent.kwin_script(request)}
            else:
                answer = {"error": f"unknown request {op}"}
        except Exception as error:  # reported to the test, which fails with it
            answer = {"error": f"{type(error).__name__}: {error}"}
            data = None
        out.write(json.dumps(_jsonable(answer)).encode() + b"\n")
        if data is not None and "size" in answer:
            out.write(data)
        out.flush()


if __name__ == "__main__":
    main()
