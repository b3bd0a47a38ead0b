"""The real client under Xvfb: start page, window identity, single instance,
window requests. Screenshots stay in the build's test-artifacts folder."""

import os
import shutil
import struct
import subprocess
import time
import unittest

from quillmar_gui import PAGE_WINDOW, Session, _children_of

# Waits inside the page for a condition, at most `ms` milliseconds.
WAIT_HELPER = PAGE_WINDOW + """
const until = async (cond, ms = 10000) => {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise(r => setTimeout(r, 50)))
    if (cond()) return true;
  return false;
};
// A module page starts once its imports are loaded: started when the
// route's object works on the element shown (a classic page's object, with
// no root of its own, starts with the page).
const pageStarted = (w, route) => {
  const m = w[route], el = w.document.getElementById('module-' + route);
  const root = m && m.centre ? m.centre.root : m && m.root;
  return !!m && !!el && (root === undefined || root === el);
};
"""


def _command_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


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
            # A promise nothing else holds waits for the time-out even when
            # the collector runs meanwhile (it churns garbage here).
            churn = "setInterval(() => { for (let i = 0; i < 50; ++i) new Array(100000).fill(i); }, 50);"
            with self.assertRaisesRegex(AssertionError, "client test script failed: timeout"):
                s.run_client(churn + "await new Promise(() => {});", timeout=3)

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
            # The product's mark from "res", once the database has answered.
            icon = []
            for _ in range(100):
                text = s.xprop(window[0], "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
                if "=" in text:
                    icon = [int(v) for v in text.split("=", 1)[1].split(",")]
                    break
                time.sleep(0.1)
            self.assertEqual(icon[:2], [128, 128], "no icon on the window")
            argb = lambda x, y: icon[2 + y * 128 + x]
            self.assertEqual(argb(0, 0) >> 24, 0)  # outside the rounded corner
            self.assertEqual(argb(10, 64), 0xFF2D3A4A)  # the mark's field
            self.assertEqual(argb(64, 40), 0xFFFFFFFF)  # its white peak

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

    def test_only_this_documents_get_view(self):
        # ...and the answers of "this://" carry their type for fetch.
        script = """
// The start page's policy runs only scripts with its nonce, in frames it makes too.
const nonce = document.querySelector('script[nonce]').nonce;
const frame = document.createElement('iframe');
frame.src = "data:text/html,<script nonce=" + nonce + ">addEventListener('message', e => e.source.postMessage(typeof view, '*'))</script>";
await new Promise(r => { frame.onload = r; document.body.appendChild(frame); });
const inData = await new Promise(r => {
  addEventListener('message', e => r(e.data), {once: true});
  frame.contentWindow.postMessage('what do you see?', '*');
});
const boot = document.getElementById('content').contentWindow;
const type = async url => (await fetch(url)).headers.get('Content-Type');
return {main: typeof view, boot: typeof boot.view, data: inData,
        types: [await type('this://db/data/static/common/text/welcome.txt'), await type('this://app/boot.html')]};
"""
        with Session(name="foreign-frames") as s:
            result, proc, out, err = s.run_client(script)
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(result, {"main": "object", "boot": "object", "data": "undefined",
                                      "types": ["text/plain; charset=utf-8", "text/html; charset=utf-8"]})

    def test_unusable_res_is_reported_once(self):
        script = """
const r = await fetch('this://db/data/static/common/text/welcome.txt');
return {status: r.status, app: (await fetch('this://app/boot.html')).status};
"""
        cases = [("missing", None), ("not a database or wrong key", b"not a database, just some text" * 200)]
        for cause, content in cases:
            with self.subTest(cause), Session(name="res-" + cause.split()[0]) as s:
                res = os.path.join(s.workdir, "res")
                os.remove(res)
                if content is not None:
                    with open(res, "wb") as f:
                        f.write(content)
                result, proc, out, err = s.run_client(script)
                self.assertEqual(proc.returncode, 0, err)
                self.assertEqual(result, {"status": 404, "app": 200})
                lines = [l for l in err.splitlines() if "resource database" in l]
                self.assertEqual(len(lines), 1, err)
                self.assertIn('"%s"' % res, lines[0])
                self.assertIn(cause, lines[0])

    def test_media_objects_load_when_first_made(self):
        # The sound and video objects' libraries (FFmpeg, SDL) and the sound
        # server's client library stay out of the web process while the
        # client starts; the first object (or volume read) loads them and
        # later objects use what is loaded.
        script = WAIT_HELPER + """
const maps = () => new TextDecoder().decode(view.fileRead('/proc/self/maps'));
const media = /libquillmar-media-objects|libavcodec|libSDL2/, soundServer = /libpulse\\.so/;
await until(() => pageWindow().document.getElementById('module-Login'));
const atLogin = [media.test(maps()), soundServer.test(maps())];
const first = view.SDL_create();
const loaded = media.test(maps());
const second = pageWindow().view.SDL_create();
// no sound server here: the volume reads as 0
const volume = first.getVolume({});
return {atLogin, loaded, statuses: [first.playStatus(), second.playStatus()],
        movie: typeof view.MovieBehavior_create, volume, soundServer: soundServer.test(maps())};
"""
        with Session(name="media-on-first-use") as s:
            result, proc, out, err = s.run_client(script, SDL_AUDIODRIVER="dummy",
                                                  PULSE_SERVER="unix:" + os.path.join(s.workdir, "no-such-server"))
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(result, {"atLogin": [False, False], "loaded": True, "statuses": ["Stopped", "Stopped"],
                                      "movie": "function", "volume": 0, "soundServer": True})

    def test_a_missing_media_module_is_a_script_error(self):
        # A copy of the program whose extension folder lacks "objects/": the
        # client starts, and making a media object fails with the module's
        # name, each time, while the other objects work.
        script = """
const attempt = () => { try { view.SDL_create(); return 'made'; } catch (e) { return String(e.message); } };
return {first: attempt(), again: attempt(), sqlite: typeof view.SQLite_create().open};
"""
        with Session(name="media-missing") as s:
            os.makedirs(os.path.join(s.workdir, "webext"))
            for name in ("QUILLMAR.exe", "webext/libquillmar-webext.so"):
                shutil.copy(os.path.join(s.bin_dir, name), os.path.join(s.workdir, name))
            result, proc, out, err = s.run_client(script, program=os.path.join(s.workdir, "QUILLMAR.exe"))
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(result["first"], result["again"])
            self.assertIn("cannot load", result["first"])
            self.assertIn(os.path.join(s.workdir, "webext", "objects", "libquillmar-media-objects.so"), result["first"])
            self.assertEqual(result["sqlite"], "function")

    def test_throwing_timer_callback_reaches_the_console(self):
        script = WAIT_HELPER + """
let runs = 0;
view.addTimer(() => { runs++; throw new Error('timer boom'); }, 10, false);
await until(() => runs > 0);
await new Promise(r => setTimeout(r, 100));
return runs;
"""
        with Session(name="timer-throws") as s:
            result, proc, out, err = s.run_client(script)
            self.assertEqual(proc.returncode, 0, err)
            self.assertGreater(result, 0)
            self.assertIn("timer boom", err)

    def test_closing_a_frozen_page_ends_the_web_process(self):
        # The page freezes; the test mode gives up and closes the window.
        with Session(name="frozen-page") as s:
            proc = s.start_client("setTimeout(() => { for (;;) {} }, 0); await new Promise(() => {});", timeout=4)
            web = []
            for _ in range(100):
                web = [p for p in _children_of(proc.pid) if _command_of(p).startswith("WebKitWebProces")]
                if web:
                    break
                time.sleep(0.1)
            self.assertTrue(web, "no web process")
            # Not communicate(): a lingering web process holds the client's stdout open.
            self.assertEqual(proc.wait(timeout=60), 1)
            ended = time.time()
            while time.time() - ended < 3 and any(_alive(p) for p in web):
                time.sleep(0.05)
            # Left to itself a busy web process lingers for about 10 s.
            self.assertFalse(any(_alive(p) for p in web), "the web process outlived the client")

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
