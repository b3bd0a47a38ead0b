"""The real client under Xvfb: start page, window identity, single instance,
window requests. Screenshots stay in the build's test-artifacts folder."""

import os
import struct
import subprocess
import time
import unittest

from quillmar_gui import Session, _children_of

# Waits inside the page for a condition, at most `ms` milliseconds.
WAIT_HELPER = """
const until = async (cond, ms = 10000) => {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise(r => setTimeout(r, 50)))
    if (cond()) return true;
  return false;
};
"""


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


class ClientTest(unittest.TestCase):
    def test_start_page(self):
        script = WAIT_HELPER + """
const frame = document.getElementById('content');
const inner = () => frame.contentDocument;
await until(() => inner() && inner().getElementById('module-Login'));
const img = inner().createElement('img');
img.src = 'this://db/data/static/common/img/logo.png';
inner().getElementById('div_footer').append(img);
await until(() => img.complete);
const text = await (await fetch('this://db/data/static/common/text/welcome.txt')).text();
const missing = await fetch('this://db/no/such/file.png');
return {
  title: document.title,
  frameUrl: frame.contentWindow.location.href,
  shown: !!inner().getElementById('module-Login'),
  pictureWidth: img.naturalWidth, text: text.trim(),
  missingStatus: missing.status,
  prefix: view.globalConfig().FilePrefix, framePrefix: frame.contentWindow.view.globalConfig().FilePrefix,
};
"""
        with Session(name="start-page") as s:
            result, proc, out, err = s.run_client(script, screenshot="start-page.png")
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(result["title"], "QUILLMAR")
            self.assertEqual(result["frameUrl"], "this://app/boot.html")
            self.assertTrue(result["shown"])
            self.assertGreater(result["pictureWidth"], 0)
            self.assertTrue(result["text"])
            self.assertEqual(result["missingStatus"], 404)
            self.assertEqual(result["prefix"], "this://app/")
            self.assertEqual(result["framePrefix"], "this://app/")
            self.assertEqual(png_size(s.artifact("start-page.png")), (1280, 800))
            self.assertEqual(_children_of(proc.pid), [], "WebKit processes outlived the client")

    def test_test_mode_reports_failures(self):
        # Other tests rely on the test mode to tell a failing page script apart.
        with Session(name="test-mode") as s:
            with self.assertRaisesRegex(AssertionError, "client test script failed: .*boom"):
                s.run_client("throw new Error('boom');")
            self.assertEqual(s._procs[-1].returncode, 1)
            with self.assertRaisesRegex(AssertionError, "client test script failed: timeout"):
                s.run_client("await new Promise(() => {});", timeout=2)

    def test_window_identity_and_single_instance(self):
        script = "await new Promise(() => {});"
        with Session(name="single-instance") as s:
            first = s.start_client(script, timeout=90)
            window = None
            for _ in range(200):
                window = next((w for w in s.x_windows() if w[1] == "QUILLMAR"), None)
                if window:
                    break
                time.sleep(0.1)
            self.assertIsNotNone(window, "no QUILLMAR window; client stderr:\n" + s.read_log())
            props = s.xprop(window[0], "WM_CLASS", "WM_NAME", "_NET_WM_NAME")
            self.assertIn('WM_CLASS(STRING) = "quillmar-frame", "quillmar-frame"', props)
            self.assertIn('WM_NAME(STRING) = "QUILLMAR"', props)

            second = subprocess.run([os.path.join(s.bin_dir, "QUILLMAR.exe")], cwd=s.workdir, env=s.env(),
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(second.returncode, 255)
            self.assertEqual(second.stderr, "app is running...\n")
            self.assertEqual(second.stdout, "")
            self.assertIsNone(first.poll(), "the first client ended:\n" + s.read_log())
            self.assertEqual(sum(1 for w in s.x_windows() if w[1] == "QUILLMAR"), 1)

            # Ending by signal closes the window, and the loop ends with it.
            first.terminate()
            self.assertEqual(first.wait(timeout=20), 0, s.read_log())

    def test_window_requests(self):
        script = WAIT_HELPER + """
// the start page puts the window in full screen; the page can leave it
const fullAtStart = await until(() => innerWidth === screen.width && innerHeight === screen.height);
view.fullscreen(false);
const left = await until(() => innerWidth < screen.width);
const before = [innerWidth, innerHeight];
const errors = [];
try { view.minimize(document); } catch (e) { errors.push(e.name); }
try { view.noSuchFunction(); } catch (e) { errors.push(e.name); }
view.maximize();
const maximized = await until(() => innerWidth > before[0]);
const after = [innerWidth, innerHeight];
view.minimize();
const hidden = await until(() => document.visibilityState === 'hidden', 5000);
return {fullAtStart, left, before, maximized, after, hidden, errors, screen: [screen.width, screen.height]};
"""
        with Session(window_manager=True, name="window-requests") as s:
            result, proc, out, err = s.run_client(script, screenshot="window-requests.png")
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(result["errors"], ["TypeError", "TypeError"])
            self.assertTrue(result["fullAtStart"] and result["left"], result)
            self.assertTrue(result["maximized"], result)
            self.assertEqual(result["after"][0], result["screen"][0])
            self.assertTrue(result["hidden"], result)


if __name__ == "__main__":
    unittest.main()
