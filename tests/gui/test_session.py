"""The test harness itself: a session that cannot start leaves nothing
running behind."""

import os
import shutil
import tempfile
import unittest

from quillmar_gui import Session, _children_of


class SessionTest(unittest.TestCase):
    def test_failed_start_ends_its_x_server(self):
        # Xvfb and xprop are found, the window manager is not.
        tools = tempfile.mkdtemp(prefix="quillmar-tools-")
        for tool in ("Xvfb", "xprop"):
            os.symlink(shutil.which(tool), os.path.join(tools, tool))
        path = os.environ["PATH"]
        os.environ["PATH"] = tools
        try:
            with self.assertRaises(FileNotFoundError):
                Session(window_manager=True, name="failed-start")
        finally:
            os.environ["PATH"] = path
            shutil.rmtree(tools, ignore_errors=True)
        self.assertEqual([], _children_of(os.getpid()))


if __name__ == "__main__":
    unittest.main()
