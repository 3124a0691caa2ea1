"""The client of a session's bus that the desktops drive (session_agent.py)."""

import json
import os
import select
import subprocess
import time

from desktops.waiting import Failure, check


# The Debian interpreter, which Debian's PyGObject (python3-gi) belongs to, whichever python3
# runs the tests.
DEBIAN_PYTHON = "/usr/bin/python3"
SESSION_AGENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session_agent.py")


class SessionAgent:
    """session_agent.py on a session's bus, run as the session's user (see there)."""

    def __init__(self, procs, env, log, user=None, script=SESSION_AGENT):
        self.proc = procs.start([DEBIAN_PYTHON, script], user=user, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)

    def request(self, op, timeout=60, **fields):
        """The answer's value, and the raw data that came with it (None when none came)."""
        self.proc.stdin.write(json.dumps(dict(fields, op=op)).encode() + b"\n")
        self.proc.stdin.flush()
        line = self._read(lambda buffer: b"\n" in buffer, timeout)
        header, rest = line.split(b"\n", 1)
        answer = json.loads(header)
        if "error" in answer:
            raise Failure(f"{fields.get('method', op)}: {answer['error']}")
        data = None
        if "size" in answer:
            data = rest + self._read(lambda buffer: len(rest) + len(buffer) >= answer["size"],
                                     timeout, len(rest) >= answer["size"])
        else:
            check(not rest, "the session agent answered more than asked")
        return answer["ok"], data

    def call(self, dest, path, interface, method, signature="()", *args):
        return self.request("call", dest=dest, path=path, interface=interface, method=method,
                            signature=signature, args=list(args))[0]

    def _read(self, enough, timeout, done=False):
        buffer = b""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while not done and not enough(buffer):
            left = deadline - time.monotonic()
            check(left > 0, "the session agent did not answer")
            if select.select([fd], [], [], left)[0]:
                chunk = os.read(fd, 1 << 20)
                check(chunk, f"the session agent ended with status {self.proc.poll()}")
                buffer += chunk
        return buffer
