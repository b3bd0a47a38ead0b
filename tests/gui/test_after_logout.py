"""The shell after a logout, in the real client under Xvfb against the local
API and content services, driven as a pupil: the header's network mark and
the start's letter pre-fetch go on after the logout removed every timer,
the login page keeps the header's close (at the first start and after a
logout), and a quick-login tile shows the pupil's uploaded avatar (served
over http) or the default picture when it cannot be had. Screenshots stay
in the build's test-artifacts folder."""

import json
import os
import string
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from content_service import ContentService  # noqa: E402
from loopback_service import ApiService
from pupil_session import SHELL, pupil_session
from test_login import ENGINE_JSON
from test_settings import png

# `logout()` goes through the header's close and "退出至登录页面" and waits
# for the login page with a fresh configuration; `closeShown()` whether the
# header's close button is on screen and takes clicks.
AFTER = SHELL + """
const closeButton = () => w.document.querySelector('#component-header .header-close');
const onScreen = el => { if (!el || !el.getClientRects().length) return false;
  const r = el.getBoundingClientRect(); const hit = w.document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!hit && el.contains(hit); };
const closeShown = () => onScreen(closeButton()) && onScreen(w.document.querySelector('#component-header .header-min'));
// (the login page, once shown, has started)
const configured = () => w.Session.onlineConfig && w.CTip.showing() === null && (w.Framework.currentModule !== 'Login' || pageStarted(w, 'Login'));
const logout = async () => {
  closeButton().click();
  await until(() => popup() && popup().tip === '您确定要退出吗？');
  press('退出至登录页面');
  if (!await until(() => w.Framework.currentModule === 'Login' && !w.Session.user && configured(), 30000)) throw new Error('no login page');
};
"""


class AfterLogoutTest(unittest.TestCase):
    def setUp(self):
        self.files = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.files.cleanup()

    def data(self, change=lambda data: None):
        with open(ENGINE_JSON) as f:
            data = json.load(f)
        change(data)
        path = os.path.join(self.files.name, "engine.json")
        with open(path, "w") as f:
            json.dump(data, f)
        return path

    def test_network_mark_and_letter_prefetch_go_on_after_logout(self):
        # a sound for every letter, both kinds (the cache keeps the bytes as they come)
        for kind in ("uk", "us"):
            for letter in string.ascii_lowercase:
                folder = os.path.join(self.files.name, "sound", kind, letter)
                os.makedirs(folder)
                with open(os.path.join(folder, letter + ".mp3"), "wb") as f:
                    f.write(b"ID3 " + (kind + letter).encode() * 8)
        body = """
const soundDb = w.SQLite.open(w.QMRDATA_SYS + 'word_sound.db');
const stored = () => ['sound_uk', 'sound_us'].reduce((n, t) => n + soundDb.select(t, 'count(*) AS n').rowAsObject().n, 0);
const network = () => w.document.querySelector('#component-header .header-network').getAttribute('src').split('/').pop();
const out = {};
await login('pupil01', 'abc123');
await logout();
out.storedAtLogout = stored();
await login('pupil01', 'abc123');
out.marks = [network()];
// the service goes away: the mark follows within a few polls
w.File.write(w.view.home() + 'stop-api', 'now');
await until(() => network() === 'Broken_network.png', 60000);
out.marks.push(network());
// every letter of both kinds arrives, also those the logout cut off
await until(() => stored() === 52, 120000);
out.stored = stored();
return out;
"""
        with ContentService(self.files.name) as content:
            api = ApiService(data=self.data(), content=content.base)
            try:
                with pupil_session("after-logout-network", api.address,
                                   word_sound_url=content.url("/files/sound/")) as s:
                    stopper = threading.Thread(target=self.stop_when_asked, args=(s, api), daemon=True)
                    stopper.start()
                    r, proc, out, err = s.run_client(AFTER + body, timeout=300)
            finally:
                api.close()
            letters = sorted({req["path"] for req in content.recorded() if req["path"].startswith("/files/sound/")})
        self.assertEqual(proc.returncode, 0, err)
        # the logout came while the pre-fetch was under way (one letter every 800 ms)
        self.assertLess(r["storedAtLogout"], 52)
        self.assertEqual(r["marks"], ["wireless.png", "Broken_network.png"])
        self.assertEqual(r["stored"], 52)
        self.assertEqual(len(letters), 52)

    @staticmethod
    def stop_when_asked(s, api):
        flag = os.path.join(s.workdir, "stop-api")
        for _ in range(300 * 20):
            if os.path.exists(flag):
                api.close()
                return
            time.sleep(0.05)

    def test_login_page_close_at_first_start_and_after_logout(self):
        question = {"name": "normal", "title": "提示", "tip": "您确定要退出吗？", "buttons": ["确定", "取消"]}
        first = """
const out = {};
if (!await until(configured, 30000)) throw new Error('no online configuration');
out.firstStart = closeShown();
closeButton().click();
await until(() => popup() && popup() !== 'loading');
out.question = popup();
press('取消');
out.cancelled = [await until(() => w.CTip.showing() === null), w.Framework.currentModule];
await login('pupil01', 'abc123');
await logout();
out.afterLogout = [closeShown(), w.document.querySelector('#component-header .header-user').textContent.trim()];
closeButton().click();
await until(() => popup() && popup() !== 'loading');
out.questionAfterLogout = popup();
press('取消');
await until(() => w.CTip.showing() === null);
// the login page fits the area under the header: nothing to scroll
out.fits = w.APP.scrollHeight <= w.APP.clientHeight;
return out;
"""
        # the second start: log in, log out, and leave the program from the login page
        second = """
await login('pupil01', 'abc123');
await logout();
closeButton().click();
await until(() => popup() && popup().tip === '您确定要退出吗？');
press('确定');
await new Promise(() => {});      // the window closes under the script
"""
        with ApiService(data=self.data()) as api, pupil_session("after-logout-close", api.address) as s:
            r, proc, out, err = s.run_client(AFTER + first, screenshot="login-after-logout.png", timeout=180)
            self.assertEqual(proc.returncode, 0, err)
            proc = s.start_client(AFTER + second, timeout=180)
            out, _ = proc.communicate(timeout=240)
            err2 = s.read_log()
        self.assertTrue(r["firstStart"], err)
        self.assertEqual(r["question"], question)
        self.assertEqual(r["cancelled"], [True, "Login"])
        # the logged-out pupil's name is gone with the old header
        self.assertEqual(r["afterLogout"], [True, ""])
        self.assertEqual(r["questionAfterLogout"], question)
        self.assertTrue(r["fits"])
        # "确定" ended the program under the waiting script (the test mode
        # only notes the script left unanswered), through the exit's steps
        self.assertNotIn("QUILLMAR_TEST_RESULT", out)
        self.assertNotIn("QUILLMAR_TEST_ERROR: timeout", out)
        self.assertIn("SQLite::destroy", err2)

    def test_logged_out_at_once_the_first_screen_never_starts(self):
        # The pupil is logged out (the road of the header's "退出至登录页面"
        # and of the token popup) the moment the login sends them to the
        # course centre, its screen still on its way: the login page stays,
        # the centre never starts over it; the next login shows the centre.
        body = """
const out = {};
if (!await until(configured, 30000)) throw new Error('no online configuration');
const module = w.Framework.module;
let sent = null;
w.Framework.module = function (container, route, ...rest) {
  const answer = module.call(this, container, route, ...rest);
  if (route === 'English' && sent === null) {
    sent = route;
    w.Net.logout();
  }
  return answer;
};
const f = name => w.document.querySelector('#module-Login [name="' + name + '"]');
typeInto(f('account'), 'pupil01'); typeInto(f('password'), 'abc123');
w.document.querySelector('#module-Login [data-action="login"]').click();
out.loggedOut = await until(() => sent && w.Framework.currentModule === 'Login' && !w.Session.user && configured(), 30000);
// the centre's module has arrived meanwhile: a start left over has run
await until(() => w.English.centre, 20000);
await new Promise(r => w.setTimeout(r, 0));
w.Framework.module = module;
out.after = [w.Framework.currentModule, [...w.APP.querySelectorAll('[id^="module-"]')].map(e => e.id), w.Footer.children.length,
             w.English.centre.root === null];
await login('pupil01', 'abc123');
out.again = await until(() => w.Framework.currentModule === 'English' && pageStarted(w, 'English'), 20000);
out.errors = pageErrors;
return out;
"""
        with ApiService(data=self.data()) as api, pupil_session("after-logout-at-once", api.address) as s:
            r, proc, out, err = s.run_client(AFTER + body, timeout=180)
        self.assertEqual(proc.returncode, 0, err)
        self.assertTrue(r["loggedOut"], err)
        self.assertEqual(r["after"], ["Login", ["module-Login"], 0, True])
        self.assertTrue(r["again"])
        self.assertEqual(r["errors"], [])
        self.assertNotIn("CONSOLE JS ERROR", err)

    def test_quick_login_tile_shows_the_uploaded_avatar(self):
        os.makedirs(os.path.join(self.files.name, "avatar"))
        picture = os.path.join(self.files.name, "avatar", "me.png")
        png(picture, 120, 90, noise=True)
        tile = """
const tile = () => [...w.document.querySelectorAll('#module-Login .login-tile')].find(t => t.dataset.account === 'pupil01');
const avatar = async () => {
  if (!await until(() => tile(), 20000)) throw new Error('no tile');
  const img = tile().querySelector('.login-avatar');
  await until(() => img.complete && img.naturalWidth > 0 && img.getAttribute('src') !== w.Login.AVATAR, 10000);
  return [img.getAttribute('src').split(':')[0], img.naturalWidth, img.naturalHeight, img.getAttribute('src') === w.Login.AVATAR];
};
"""
        # the pupil logs in remembering the password, logs out: the tile
        first = tile + """
await login('pupil01', 'abc123', true);
await logout();
return {afterLogout: await avatar(), view: [...w.document.querySelectorAll('#module-Login .login-view')].find(v => !v.classList.contains('hide')).dataset.view};
"""
        # the next start, with the picture no longer to be had
        second = tile + """
if (!await until(configured, 30000)) throw new Error('no online configuration');
return {nextStart: await avatar()};
"""
        with ContentService(self.files.name) as content:
            address = content.url("/files/avatar/me.png")

            def change(data):
                data["Accounts"][0]["avatar"] = address
            with ApiService(data=self.data(change)) as api, pupil_session("after-logout-avatar", api.address) as s:
                r, proc, out, err = s.run_client(AFTER + first, screenshot="login-avatar-tile.png", timeout=180)
                self.assertEqual(proc.returncode, 0, err)
                os.unlink(picture)
                r2, proc, out, err2 = s.run_client(AFTER + second, timeout=120)
                self.assertEqual(proc.returncode, 0, err2)
            asked = [req["path"] for req in content.recorded() if req["path"] == "/files/avatar/me.png"]
        # the uploaded picture from its http address, as the page's own blob
        self.assertEqual(r["afterLogout"], ["blob", 120, 90, False], err)
        self.assertEqual(r["view"], "quickLogin")
        # no picture to be had: the default one
        self.assertEqual(r2["nextStart"][0], "this")
        self.assertTrue(r2["nextStart"][3])
        self.assertGreater(r2["nextStart"][1], 0)
        self.assertEqual(len(asked), 2)


if __name__ == "__main__":
    unittest.main()
