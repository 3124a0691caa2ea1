"""Checks and bounded waits, and how a desktop says it cannot give a test what it needs."""

import time


COLD_START = 30.0  # the first wait for the dialog: a fresh machine loads everything from disk
WAIT = 10.0  # every later wait


class Failure(Exception):
    pass


class Unavailable(Exception):
    """This machine cannot give the desktop what its checks need (say, a compositor that can
    take no pictures of its screen here): the test is reported skipped, with the evidence,
    rather than passed."""


# The exit status ctest takes for a skipped test (SKIP_RETURN_CODE).
SKIPPED = 77


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=WAIT, interval=0.05, explain=None):
    """Polls probe() until it returns something truthy; fails after timeout seconds, saying
    what explain() says about the last state when given."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            detail = f": {explain()}" if explain else ""
            raise Failure(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(interval)
