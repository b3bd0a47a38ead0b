"""The real updater under Xvfb: its window, its own window functions and its
log file. Screenshots stay in the build's test-artifacts folder."""

import os
import re
import subprocess
import time
import unittest

from quillmar_gui import Session
from test_client import png_size

WINDOW_SCRIPT = """
const threw = (f) => { try { f(); return false; } catch (e) { return true; } };
const missing = 'NoSuchProgram' + Date.now() + '.exe';
return {
  title: document.title,
  view: document.getElementById('content').getAttribute('src'),
  offered: ['desktopDir', 'threadTask', 'appIsRunning', 'killApp', 'runProcess', 'runUpdate', 'Grpc_create',
            'Net_create']
      .filter(n => typeof view[n] === 'function'),
  clientOnly: ['minimize', 'maximize', 'globalConfig', 'addTimer', 'removeTimer', 'removeAllTimer',
               'fileModifyDateTime', 'closeScheduler'].filter(n => typeof view[n] === 'function'),
  desktop: view.desktopDir(),
  running: view.appIsRunning(missing),
  killed: view.killApp(missing),
  started: view.runProcess(),
  twoArgumentTask: threw(() => view.threadTask('desktopDir', 0)),
  plainValueTask: threw(() => view.threadTask(1, 'run', {})),
  size: [window.innerWidth, window.innerHeight],
};
"""


class LauncherTest(unittest.TestCase):
    def test_window_functions_and_log(self):
        with Session(name="launcher") as s:
            os.makedirs(os.path.join(s.workdir, "home", "Desktop"))
            result, proc, out, err = s.run_client(WINDOW_SCRIPT, screenshot="launcher.png", program="LAUNCHER.exe",
                                                  HOME=os.path.join(s.workdir, "home"), XDG_CONFIG_HOME="/nonexistent")
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(result["title"], "QUILLMAR")
            self.assertEqual(result["view"], "this://app/launcher.html")
            self.assertEqual(result["offered"], ["desktopDir", "threadTask", "appIsRunning", "killApp", "runProcess",
                                                 "runUpdate", "Grpc_create", "Net_create"])
            self.assertEqual(result["clientOnly"], [])
            self.assertEqual(result["desktop"], os.path.join(s.workdir, "home", "Desktop"))
            self.assertFalse(result["running"])
            self.assertFalse(result["killed"])
            self.assertTrue(result["started"])
            self.assertTrue(result["twoArgumentTask"])
            self.assertTrue(result["plainValueTask"])
            self.assertEqual(result["size"], [600, 402])
            self.assertEqual(png_size(s.artifact("launcher.png")), (600, 402))
            # No client in the working directory: nothing was started.
            self.assertFalse(os.path.exists(os.path.join(s.workdir, "QUILLMAR.exe")))

            with open(os.path.join(s.workdir, "data", "log", "launcher.log")) as f:
                lines = f.read().splitlines()
            stamp = r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}"
            self.assertEqual(len(lines), 2, lines)
            self.assertRegex(lines[0], rf"^{stamp} INFO  \S*/app/main\.cpp:\d+: start at: \d+-\d\d-\d\d \d\d:\d\d:\d\d$")
            self.assertRegex(lines[1], rf"^{stamp} INFO  \S*/app/main\.cpp:\d+: closed\.$")

    def test_window_is_centred(self):
        with Session(name="launcher-place", screen="1600x1000x24") as s:
            proc = s.start_client(program="LAUNCHER.exe")
            geometry = ""
            for _ in range(200):
                frames = [w for w in s.x_windows() if "quillmar-frame" in w[2]]
                if frames:
                    geometry = subprocess.run(["xwininfo", "-id", frames[0][0]], env=s.env(),
                                              capture_output=True, text=True).stdout
                    if "Map State: IsViewable" in geometry:
                        break
                time.sleep(0.05)
            x = int(re.search(r"Absolute upper-left X:\s+(\d+)", geometry).group(1))
            y = int(re.search(r"Absolute upper-left Y:\s+(\d+)", geometry).group(1))
            self.assertEqual((x, y), ((1600 - 600) // 2, (1000 - 402) // 2), geometry)
            proc.terminate()
            proc.wait(timeout=30)
            self.assertEqual(proc.returncode, 0)


if __name__ == "__main__":
    unittest.main()
