#!/usr/bin/env python3
"""What of the end-to-end tests' own harness needs no desktop: where the tests' pictures go. The
desktops package's checks are beside it (tools/desktops/desktops_test.py).

Usage: harness_test.py"""

import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree

from output import output_folder  # noqa: E402


class OutputFolderTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="brimfall-harness-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        output_folder.cache_clear()
        self.addCleanup(output_folder.cache_clear)
        saved = os.environ.pop("BRIMFALL_TEST_OUTPUT", None)
        self.addCleanup(self.restore, saved)

    @staticmethod
    def restore(saved):
        os.environ.pop("BRIMFALL_TEST_OUTPUT", None)
        if saved is not None:
            os.environ["BRIMFALL_TEST_OUTPUT"] = saved

    def test_the_folder_named_is_made_and_used(self):
        folder = os.path.join(self.scratch, "build", "test-output")
        os.environ["BRIMFALL_TEST_OUTPUT"] = folder
        self.assertEqual(output_folder(), folder)
        self.assertTrue(os.path.isdir(folder))
        self.assertEqual(output_folder(), folder)

    def test_unnamed_a_new_temporary_folder_the_same_for_the_whole_test(self):
        first = output_folder()
        self.addCleanup(shutil.rmtree, first, True)
        self.assertTrue(os.path.isdir(first))
        self.assertEqual(os.path.dirname(first), tempfile.gettempdir())
        self.assertEqual(os.listdir(first), [])
        self.assertEqual(output_folder(), first)


if __name__ == "__main__":
    unittest.main()
