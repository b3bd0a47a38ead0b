"""The test harness itself: a session that cannot start leaves nothing
running behind, and a session's end leaves other tests' processes alone."""

import os
import shutil
import subprocess
import tempfile
import time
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

    def test_end_leaves_alone_a_process_that_took_a_finished_clients_pid(self):
        # On a busy machine pids wrap within minutes: the pid of a client
        # already waited for can be another test's X server by the time the
        # session ends. The kernel's next pid is set so that a stand-in for
        # that process (with a child, like a test runner with its X server)
        # takes the finished client's pid.
        last_pid = "/proc/sys/kernel/ns_last_pid"
        if not os.access(last_pid, os.W_OK):
            self.skipTest("the next pid cannot be chosen here (needs root)")
        stand_in = None
        try:
            with Session(name="pid-reuse") as s:
                result, client, _, err = s.run_client("return 1;")
                self.assertEqual(result, 1, err)
                # Other processes fork meanwhile: a few tries.
                for _ in range(50):
                    with open(last_pid, "w") as f:
                        f.write(str(client.pid - 1))
                    stand_in = subprocess.Popen(["bash", "-c", "sleep 300 & wait"])
                    if stand_in.pid == client.pid:
                        break
                    stand_in.kill()
                    stand_in.wait()
                    stand_in = None
                if stand_in is None:
                    self.skipTest("the finished client's pid was taken by another process")
                for _ in range(100):
                    if _children_of(stand_in.pid):
                        break
                    time.sleep(0.02)
                child = _children_of(stand_in.pid)
                self.assertEqual(len(child), 1)
            self.assertIsNone(stand_in.poll(), "the session's end signalled the process that took its client's pid")
            self.assertTrue(os.path.exists(f"/proc/{child[0]}"), "the session's end ended that process's child")
        finally:
            if stand_in is not None:
                for pid in _children_of(stand_in.pid):
                    os.kill(pid, 9)
                stand_in.kill()
                stand_in.wait()


if __name__ == "__main__":
    unittest.main()
