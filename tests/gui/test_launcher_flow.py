"""The updater's whole flow under Xvfb against the local services: the API
service's offer of a package the test builds (a real QUILLMAR.exe carrying a
version mark, a file in a sub-folder), served by the content service; the
page driven like a pupil; the installed tree, version.json, the log and the
client it starts checked afterwards."""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest
import zipfile

from quillmar_gui import Session

from loopback_service import ApiService

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "net"))
from content_service import ContentService  # noqa: E402

# Runs in the updater's start page; inherited by the client it starts, where
# it only waits. Reports the update card and any message box on the console
# and answers them like a pupil: the update button, the box's button.
PUPIL_SCRIPT = """
const frame = document.getElementById('content');
if (frame && frame.src.endsWith('launcher.html')) {
  let pressed = false;
  const since = Date.now();
  const poll = () => {
    const doc = frame.contentDocument;
    const card = doc && doc.querySelector('.updata');
    // The window grows for the card; the window process answers a moment
    // later, on a busy machine many moments.
    const grown = window.innerHeight === 640 || Date.now() - since > 60000;
    if (!pressed && card && !card.classList.contains('hide') && grown) {
      pressed = true;
      // the notes: their box and the button inside the window, the last
      // note on screen once they are scrolled to their end
      const remark = doc.querySelector('.remark');
      const inWindow = el => { const r = el.getBoundingClientRect(); return r.top >= 0 && r.bottom <= frame.contentWindow.innerHeight + 0.5; };
      remark.scrollTop = remark.scrollHeight;
      const last = remark.querySelector('.last-note');
      const lastShown = !!last && last.getBoundingClientRect().bottom <= remark.getBoundingClientRect().bottom + 0.5 &&
        last.getBoundingClientRect().top >= remark.getBoundingClientRect().top - 0.5;
      console.log('PUPIL-CARD ' + JSON.stringify({
        version: doc.getElementById('version').textContent,
        remark: remark.innerHTML,
        notes: [inWindow(remark), inWindow(doc.getElementById('updata')), lastShown],
        size: [window.innerWidth, window.innerHeight]}));
      doc.getElementById('updata').click();
    }
    const box = doc && doc.querySelector('dialog.qm-msgbox');
    if (box) {
      console.log('PUPIL-ALERT ' + JSON.stringify([box.querySelector('h3').textContent,
                                                   box.querySelector('p').textContent]));
      box.querySelector('button').click();
      return;
    }
    setTimeout(poll, 50);
  };
  poll();
}
// Held from the window, so the engine keeps waiting for it.
await new Promise(resolve => { window.pupilWaits = resolve; });
"""

MARK = "QUILLMAR-VERSION-MARK %d"
# More notes than the card has room for: the last must be reachable.
SUMMARY = ("<b>Faster lessons</b><img src=x onerror=\"view.runProcess()\"><script>view.killApp('x')</script>"
           + "".join("<br>%d. A release note of this version" % n for n in range(1, 25))
           + "<br><span class=\"last-note\">The last note</span>")


def marked_client(bin_dir, version):
    with open(os.path.join(bin_dir, "QUILLMAR.exe"), "rb") as f:
        return f.read() + ("\n" + MARK % version + "\n").encode()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def clients_in(workdir):
    """(pid, bytes of the running executable) of every QUILLMAR.exe started
    from workdir."""
    found = []
    target = os.path.join(workdir, "QUILLMAR.exe")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
            if exe.replace(" (deleted)", "") != target:
                continue
            with open(f"/proc/{pid}/exe", "rb") as f:
                found.append((int(pid), f.read()))
        except OSError:
            pass
    return found


class UpdateWorld:
    """A working directory with an installed client of version 1, and the
    services offering version 2."""

    def __init__(self, session, offered=2, serve="good", api=True):
        self.s = session
        self.work = session.workdir
        bin_dir = session.bin_dir
        with open(os.path.join(self.work, "QUILLMAR.exe"), "wb") as f:
            f.write(marked_client(bin_dir, 1))
        os.chmod(os.path.join(self.work, "QUILLMAR.exe"), 0o755)
        os.symlink(os.path.join(bin_dir, "webext"), os.path.join(self.work, "webext"))
        with open(os.path.join(self.work, "keep.txt"), "w") as f:
            f.write("not in the package")
        self.version = {"production": {"active": True, "versionNo": 1}, "development": {"versionNo": 1}}
        self.write_version()

        self.files = os.path.join(self.work + "-files")
        os.makedirs(self.files)
        self.package = os.path.join(self.files, "package.zip")
        with zipfile.ZipFile(self.package, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("QUILLMAR.exe", marked_client(bin_dir, 2))
            z.writestr("modules/extra/notes.txt", "new in a sub-folder")
            z.writestr("LAUNCHER.exe", "the next updater")
        served = os.path.join(self.files, "pc_app.zip")
        if serve == "good":
            shutil.copy(self.package, served)
        elif serve == "tampered":
            data = bytearray(open(self.package, "rb").read())
            data[len(data) // 2] ^= 0xFF
            open(served, "wb").write(bytes(data))
        self.content = ContentService(self.files)
        data = {"OnlineConfig": {"config": {"BASE_API": "${SELF}"}},
                "CheckUpdate": {"versionStr": "v2.0.0", "versionNo": offered, "summary": SUMMARY,
                                "downloadUrl": self.content.url("/files/pc_app.zip"), "appId": 6,
                                "package": self.package}}
        with open(os.path.join(self.files, "engine.json"), "w") as f:
            json.dump(data, f)
        self.api = (ApiService(proto_dir=os.environ["QM_PROTO_DIR"], data=os.path.join(self.files, "engine.json"))
                    if api else None)
        self.address = self.api.address if api else "127.0.0.1:%d" % free_port()

    def write_version(self):
        with open(os.path.join(self.work, "version.json"), "w") as f:
            json.dump(self.version, f)

    def read_version(self):
        with open(os.path.join(self.work, "version.json")) as f:
            return json.load(f)

    def run_launcher(self, screenshot=None):
        """Runs the updater to its end; answers (exit code, console lines).
        With screenshot, the screen is kept as that picture once the update
        card shows."""
        proc = self.s.start_client(PUPIL_SCRIPT, timeout=150, program="LAUNCHER.exe",
                                   QUILLMAR_ONLINE_CONFIG_HOST=self.address)
        shooter = None
        if screenshot:
            shooter = threading.Thread(target=self.shoot_card, args=(proc, self.s.artifact(screenshot)), daemon=True)
            shooter.start()
        lines = []
        # The client it starts inherits the pipe: read until the updater ends.
        reader = threading.Thread(target=lambda: [lines.append(line.rstrip("\n")) for line in proc.stdout],
                                  daemon=True)
        reader.start()
        code = proc.wait(timeout=240)
        reader.join(timeout=2)
        if shooter:
            shooter.join(timeout=120)
        # The pages' console lines reach the standard error, which the
        # session keeps in a file.
        return code, list(lines) + self.s.read_log().splitlines()

    def shoot_card(self, proc, path):
        while proc.poll() is None:
            with open(self.s.client_log) as f:
                if "PUPIL-CARD " in f.read():
                    dump = path + ".xwd"
                    subprocess.run(["xwd", "-root", "-silent", "-out", dump], env=self.s.env())
                    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", dump, "-frames:v", "1", path])
                    os.unlink(dump)
                    return
            time.sleep(0.05)

    def wait_for_client(self, seconds=90):
        for _ in range(int(seconds * 20)):
            found = clients_in(self.work)
            if found:
                return found
            time.sleep(0.05)
        return []

    def end_clients(self):
        for pid, _ in clients_in(self.work):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass  # it ended between the listing and the kill

    def log(self):
        with open(os.path.join(self.work, "data", "log", "launcher.log")) as f:
            return f.read()

    def close(self):
        self.end_clients()
        self.content.close()
        if self.api:
            self.api.close()
        shutil.rmtree(self.files, ignore_errors=True)


def console(lines, mark):
    """The console texts that follow mark (WebKit prefixes its own words)."""
    return [line[line.index(mark) + len(mark):] for line in lines if mark in line]


def shared_file_library_reads_json():
    """The flow reads and writes "version.json" through the client's file
    library, which the updater packs as it stands."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "pc_app", "library", "file.js")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return "readJson" in text and "write" in text


@unittest.skipUnless(shared_file_library_reads_json(), "pc_app/library/file.js has no readJson and write yet")
class LauncherFlowTest(unittest.TestCase):
    def world(self, **kw):
        s = Session(name="launcher-flow-" + self._testMethodName[5:])
        self.addCleanup(s.close)
        w = UpdateWorld(s, **kw)
        self.addCleanup(w.close)
        return w

    def installed_old(self, w):
        with open(os.path.join(w.work, "QUILLMAR.exe"), "rb") as f:
            self.assertTrue(f.read().endswith(b"\n" + (MARK % 1).encode() + b"\n"))
        self.assertFalse(os.path.exists(os.path.join(w.work, "modules", "extra", "notes.txt")))
        self.assertEqual(w.read_version(), w.version)

    def client_started(self, w, version):
        clients = w.wait_for_client()
        self.assertEqual(len(clients), 1, "the client was not started once")
        self.assertTrue(clients[0][1].endswith(("\n" + MARK % version + "\n").encode()),
                        "the running client is not version %d" % version)

    def test_no_update_starts_the_client(self):
        w = self.world(offered=1)
        code, lines = w.run_launcher()
        self.assertEqual(code, 0)
        self.assertEqual(console(lines, "PUPIL-CARD "), [])
        self.client_started(w, 1)
        self.installed_old(w)

    def test_update_installs_rewrites_version_and_starts_the_new_client(self):
        w = self.world()
        code, lines = w.run_launcher(screenshot="launcher-update-card.png")
        self.assertEqual(code, 0, "\n".join(lines))
        self.assertGreater(os.path.getsize(w.s.artifact("launcher-update-card.png")), 0)
        card = json.loads(console(lines, "PUPIL-CARD ")[0])
        self.assertEqual(card["version"], "v2.0.0")
        self.assertEqual(card["size"], [600, 640])
        # every note can be read: the notes scroll inside the window
        self.assertEqual(card["notes"], [True, True, True])
        # The service's notes are shown as sanitised markup, never run.
        self.assertIn("<b>Faster lessons</b>", card["remark"])
        self.assertNotIn("onerror", card["remark"])
        self.assertNotIn("<script", card["remark"])
        progress = [t for t in console(lines, "CONSOLE LOG ") if t.startswith("共")]
        kilobytes = (os.path.getsize(w.package) + 1023) // 1024
        self.assertEqual(progress[0], "共%dM，已下载0 %%" % (kilobytes // 1024), progress)
        self.assertEqual(progress[-1], "共%.1f MB，已下载100%%" % (kilobytes / 1024), progress)
        texts = console(lines, "CONSOLE LOG ")
        self.assertIn("正在安装...", texts)
        self.assertIn("安装完成", texts)

        with open(os.path.join(w.work, "modules", "extra", "notes.txt")) as f:
            self.assertEqual(f.read(), "new in a sub-folder")
        with open(os.path.join(w.work, "keep.txt")) as f:
            self.assertEqual(f.read(), "not in the package")
        version = w.read_version()
        production = version["production"]
        self.assertEqual(production["versionNo"], 2)
        self.assertTrue(production["active"])
        self.assertEqual(production["versionStr"], "v2.0.0")
        self.assertEqual(len(production["sha"]), 64)
        self.assertRegex(production["updateDate"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(version["development"], {"versionNo": 1})
        self.assertIn(": update success\n", w.log())
        self.client_started(w, 2)
        # The updater was left in the unpack folder for the new client, which
        # puts it in place as it starts.
        launcher = os.path.join(w.work, "LAUNCHER.exe")
        end = time.time() + 90
        while not os.path.exists(launcher) and time.time() < end:
            time.sleep(0.05)
        with open(launcher) as f:
            self.assertEqual(f.read(), "the next updater")
        self.assertFalse(os.path.exists(os.path.join(w.work, "data", "update", "pc_app", "LAUNCHER.exe")))
        # Installed and started once: the next start hands over at once.
        w.end_clients()
        code, lines = w.run_launcher()
        self.assertEqual(console(lines, "PUPIL-CARD "), [])
        self.client_started(w, 2)

    def test_a_running_client_is_ended_first(self):
        w = self.world(offered=1)
        old = w.s.start_client(None, program=os.path.join(w.work, "QUILLMAR.exe"))
        first = w.wait_for_client()
        self.assertEqual([pid for pid, _ in first], [old.pid])
        code, lines = w.run_launcher()
        self.assertEqual(code, 0)
        self.assertIsNotNone(old.poll(), "the running client was not ended")
        self.assertEqual(old.returncode, -signal.SIGKILL)
        clients = w.wait_for_client()
        self.assertEqual(len(clients), 1)
        self.assertNotEqual(clients[0][0], old.pid)

    def test_a_package_that_does_not_match_its_digest_changes_nothing(self):
        w = self.world(serve="tampered")
        code, lines = w.run_launcher()
        self.assertEqual(code, 0)
        self.assertIn("安装失败", console(lines, "CONSOLE LOG "))
        self.installed_old(w)
        self.assertRegex(w.log(), r"ERROR \S+UpdateRun\.cpp:\d+: package check failed: \S+/pc_app\.zip has SHA-256 "
                                  r"[0-9a-f]{64}, expected [0-9a-f]{64}\n")
        self.assertFalse(os.path.exists(os.path.join(w.work, "data", "update", "pc_app.zip")))
        # The pupil is not locked out.
        self.client_started(w, 1)

    def test_a_failed_download_says_so_and_starts_the_client(self):
        w = self.world(serve="missing")
        code, lines = w.run_launcher()
        self.assertEqual(code, 0)
        self.assertIn("下载失败，请稍后重试", console(lines, "CONSOLE LOG "))
        self.installed_old(w)
        self.client_started(w, 1)

    def test_an_unreachable_configuration_server_is_told_and_starts_nothing(self):
        w = self.world(api=False)
        code, lines = w.run_launcher()
        self.assertEqual(code, 0)
        self.assertEqual(console(lines, "PUPIL-ALERT "), [json.dumps(["错误", "无法连接到服务器，请检查你的网络！"],
                                                                    ensure_ascii=False, separators=(",", ":"))])
        self.assertEqual(clients_in(w.work), [])
        self.installed_old(w)


if __name__ == "__main__":
    unittest.main()
