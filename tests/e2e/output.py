"""Where the end-to-end tests keep what they leave behind for a person to look at (the picture
of the screen at a failure, a seeded run's last picture): the folder BRIMFALL_TEST_OUTPUT names,
as ctest sets it, else a new temporary folder, made when the first file goes there. The
messages that name a file name it with its folder."""

import functools
import os
import tempfile


@functools.lru_cache(maxsize=None)
def output_folder():
    folder = os.environ.get("BRIMFALL_TEST_OUTPUT")
    if folder:
        os.makedirs(folder, exist_ok=True)
        return os.path.abspath(folder)
    return tempfile.mkdtemp(prefix="brimfall-test-output-")
