"""The personal centre in the real client under Xvfb, driven as a pupil
would, against the local API service and a loopback file server standing
in for the content servers: the profile
edited and saved (the service sees the new values, nothing uploaded while
the avatar is unchanged), pictures chosen in the real GTK file dialog
(typed into it with xdotool; a 1.5 MiB and a 1200x800 picture refused
before any upload), themes downloaded with progress, applied, their zips
gone, a failed download and a package that climbs out of its folder
reported; the password changed with a code and with the old password,
then a quick login with the new one; the bound phone changed with its
codes. Screenshots settings-profile.png, settings-theme.png,
settings-security.png."""

import http.server
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request
import zipfile
import zlib

from loopback_service import ApiService  # noqa: E402
from pupil_session import SHELL, pupil_session  # noqa: E402
from quillmar_gui import parse_result  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ENGINE_JSON = os.path.join(SOURCE, "tools", "api-service", "data", "engine.json")
MAKE_THEMES = os.path.join(SOURCE, "tools", "content-service", "make-theme-packages.py")
CODE = "246810"  # the data file's code that every code request "sends"

OPEN_SETTING = """
w.Framework.module(w.APP, 'Setting');
if (!await until(() => w.Framework.currentModule === 'Setting' && pageStarted(w, 'Setting'), 20000))
  throw new Error('no settings page');
const root = w.document.getElementById('module-Setting');
const tab = name => root.querySelector('[data-tab="' + name + '"]').click();
const act = name => [...root.querySelectorAll('[data-action="' + name + '"]')].find(b => b.offsetParent).click();
const field = name => root.querySelector('[name="' + name + '"]');
const waitFlash = async (title, ms = 15000) => { const from = flashes.length;
  if (!await until(() => flashes.slice(from).includes(title) || flashes.slice(from).some(t => t.startsWith(title)), ms))
    throw new Error('no flash ' + title + ', saw ' + JSON.stringify(flashes.slice(from)));
};
// another call of the service, as the pupil's next login would see it
const serviceView = (key, password) => new Promise(resolve => w.Net.GRPC({method: '/appApi.Engine/Login',
  requestName: 'appApi.LoginRequest', request: {key, password, appId: 1, client: 'windows', version: 'x'},
  responseName: 'appApi.LoginResponse', success: r => resolve(r), error: (m, s) => resolve({status: s})}));
"""


def png(path, width, height, noise=False):
    """A PNG file; with noise its pixels do not compress."""
    rnd = random.Random(7)
    rows = b"".join(b"\x00" + (bytes(rnd.getrandbits(8) for _ in range(width * 3)) if noise else b"\x40\x80\xc0" * width)
                    for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def xdotool(session, *args):
    return subprocess.run(["xdotool", *args], env=session.env(), capture_output=True, text=True, timeout=30)


def answer_file_dialogs(session, paths, errors):
    """Types each path into the next file dialog "选择头像", as a pupil
    would: Ctrl+L, the path, Enter. On a busy machine the dialog maps, takes
    the focus and opens its location entry late, and keys sent before that
    go elsewhere: each step waits for the dialog, and the path is typed
    again until the dialog takes it and closes."""
    def dialog():
        found = xdotool(session, "search", "--onlyvisible", "--name", "选择头像").stdout.split()
        return found[-1] if found else ""

    def wait(cond, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if cond():
                return True
            time.sleep(0.2)
        return False

    try:
        for path in paths:
            if not wait(dialog, 120):
                raise AssertionError("no file dialog for " + path)
            found = dialog()
            closed = lambda: dialog() != found
            end = time.time() + 150
            while not closed():
                if time.time() > end:
                    raise AssertionError("the file dialog did not take " + path)
                xdotool(session, "windowactivate", "--sync", found)
                if not wait(lambda: xdotool(session, "getactivewindow").stdout.strip() == found or closed(), 20):
                    continue
                xdotool(session, "key", "--clearmodifiers", "ctrl+l")
                xdotool(session, "key", "--clearmodifiers", "ctrl+a")
                xdotool(session, "type", "--delay", "10", path)
                xdotool(session, "key", "Return")
                wait(closed, 20)
    except Exception as e:  # reported by the test
        errors.append(e)


class SlowFiles(http.server.ThreadingHTTPServer):
    """The content server's /files/ on a free loopback port, sent in pieces
    of 64 KiB every 5 ms, so a download shows its progress."""

    def __init__(self, folder):
        root = os.path.realpath(folder)

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = os.path.realpath(os.path.join(root, self.path.removeprefix("/files/")))
                if not self.path.startswith("/files/") or not path.startswith(root + "/") or not os.path.isfile(path):
                    self.send_error(404)
                    return
                with open(path, "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                for at in range(0, len(body), 65536):
                    self.wfile.write(body[at:at + 65536])
                    time.sleep(0.005)

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.address = "127.0.0.1:%d" % self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def close(self):
        self.shutdown()
        self.server_close()


class SettingsTest(unittest.TestCase):
    def setUp(self):
        self.files = tempfile.TemporaryDirectory(prefix="settings-files-")
        subprocess.run(["/usr/bin/python3", MAKE_THEMES, self.files.name, "Rabbit", "Pig", "BlackCat", "GreyRabbit"],
                       check=True)
        # Rabbit gets a large incompressible picture, so the download takes a while
        with zipfile.ZipFile(os.path.join(self.files.name, "theme", "Rabbit.zip"), "a", zipfile.ZIP_STORED) as z:
            z.writestr("Rabbit/learn/big.bin", random.Random(3).randbytes(8 * 1024 * 1024))
        # a package whose entry climbs out of the theme folder
        with zipfile.ZipFile(os.path.join(self.files.name, "theme", "Pig.zip"), "a") as z:
            z.writestr("../../escaped.png", b"x")
        # a package that also writes into another theme's folder and loose
        # beside the themes
        with zipfile.ZipFile(os.path.join(self.files.name, "theme", "BlackCat.zip"), "a") as z:
            z.writestr("Rabbit/learn/a.png", b"overwritten")
            z.writestr("learn/junk.png", b"junk")
        # a package that fails half-way: its last entry's CRC does not match
        grey = os.path.join(self.files.name, "theme", "GreyRabbit.zip")
        with zipfile.ZipFile(grey, "a", zipfile.ZIP_STORED) as z:
            z.writestr("GreyRabbit/zz_last.bin", b"PAYLOAD-WITH-CRC")
        with open(grey, "r+b") as f:
            f.seek(f.read().rindex(b"PAYLOAD-WITH-CRC"))
            f.write(b"X")
        self.content = SlowFiles(self.files.name)
        with open(ENGINE_JSON) as f:
            data = json.load(f)
        data["OnlineConfig"]["config"]["SHARE_HOST"] = "http://" + self.content.address
        self.data = os.path.join(self.files.name, "engine.json")
        with open(self.data, "w") as f:
            json.dump(data, f)
        self.uploads = os.path.join(self.files.name, "avatar")
        self.service = ApiService(data=self.data, env={"API_SERVICE_UPLOAD_DIR": self.uploads})

    def tearDown(self):
        self.service.close()
        self.content.close()
        self.files.cleanup()

    def run_body(self, s, body, screenshot, timeout=300, dialog_paths=(), save_password=False):
        errors = []
        login = "await login('pupil01', 'abc123', %s);\n" % ("true" if save_password else "false")
        proc = s.start_client(SHELL + login + OPEN_SETTING + body, screenshot=screenshot, timeout=timeout)
        driver = threading.Thread(target=answer_file_dialogs, args=(s, list(dialog_paths), errors), daemon=True)
        driver.start()
        out, _ = proc.communicate(timeout=timeout + 30)
        driver.join(5)
        err = s.read_log()
        try:
            result = parse_result(out)
        except AssertionError as e:
            raise AssertionError(f"{e}\n{errors}\nclient stderr:\n{err[-4000:]}") from None
        self.assertEqual(proc.returncode, 0, err)
        return result, err, errors

    def test_profile_saved_and_avatar_chosen_in_the_file_dialog(self):
        pictures = tempfile.mkdtemp(prefix="pictures-", dir=self.files.name)
        big, wide, good = (os.path.join(pictures, n) for n in ("big.png", "wide.png", "me.PNG"))
        png(big, 724, 724, noise=True)   # about 1.5 MiB
        png(wide, 1200, 800)
        png(good, 200, 160)
        self.assertGreater(os.path.getsize(big), 1024 * 1024 * 1.45)
        self.assertLess(os.path.getsize(wide), 1024 * 1024)
        body = """
const uploads = () => (w.view.fileList(%(uploads)s) || []).map(e => e.name);
const out = {form: [field('nickname').value, field('birthday').value, root.querySelector('.set-phone').textContent]};
// without an avatar change: UpdateUserInfo only
typeInto(field('nickname'), '小明同学');
act('save');
await waitFlash('保存成功');
out.header = w.document.getElementById('component-header').textContent.includes('小明同学');
out.afterFirst = [uploads(), (await serviceView('pupil01', 'abc123')).basic.nickname];
// a birthday out of range
typeInto(field('birthday'), '1969-12-31');
act('save');
await waitFlash('请选择有效的出生日期');
// pictures from the file dialog: too large, too wide, then a good one
const refusals = [];
for (let i = 0; i < 2; i += 1) {
  act('localAvatar');
  if (!await until(() => popup() && popup().name === 'normal', 60000)) throw new Error('no refusal ' + i);
  refusals.push(popup().tip);
  press('确定');
  await until(() => popup() === null);
}
out.refusals = refusals;
out.afterRefusals = uploads();
act('localAvatar');
if (!await until(() => w.Setting.avatar, 60000)) throw new Error('no avatar chosen');
out.preview = root.querySelector('.set-avatar').src.startsWith('blob:');
// the rest of the profile, then save
root.querySelector('[name="sex"][value="2"]').click();
typeInto(field('birthday'), '2015-06-18');
field('province').value = '320000'; field('province').dispatchEvent(new w.Event('change'));
field('city').value = '320500'; field('city').dispatchEvent(new w.Event('change'));
field('district').value = '320508';
act('save');
await waitFlash('保存成功');
out.afterSecond = uploads();
const seen = await serviceView('pupil01', 'abc123');
out.service = {nickname: seen.basic.nickname, avatar: seen.basic.avatar, profile: seen.profile};
out.user = {avatar: w.Session.user.basic.avatar, profile: w.Session.user.profile};
// saved again with the avatar unchanged: no second upload
typeInto(field('nickname'), '小明');
act('save');
await waitFlash('保存成功');
out.afterThird = uploads();
// a stock picture, confirmed with 确定, becomes the avatar to upload
act('stockAvatars');
root.querySelector('.set-stock img[data-stock="5"]').click();
act('stockConfirm');
await until(() => w.Setting.avatar && w.Setting.avatar.name === '5.png');
out.stock = [w.Setting.avatar.bytes.length > 100, root.querySelector('.set-stock').classList.contains('hide')];
// opened again: the saved region is chosen once its lists are built
w.Framework.module(w.APP, 'Service');
await until(() => pageStarted(w, 'Service'));
w.Framework.module(w.APP, 'Setting');
await until(() => pageStarted(w, 'Setting'));
const root2 = w.document.getElementById('module-Setting');
await until(() => root2.querySelector('[name="district"]').value !== '0', 20000);
out.regions = ['province', 'city', 'district'].map(n => root2.querySelector('[name="' + n + '"]').value);
// the about tab
root2.querySelector('[data-tab="about"]').click();
out.about = root2.querySelector('[data-panel="about"]').textContent.replace(/\\s+/g, ' ').trim();
root2.querySelector('[data-tab="profile"]').click();
return out;
""" % {"uploads": json.dumps(self.uploads + "/")}
        with pupil_session("settings-profile", self.service.address, wm=True) as s:
            r, err, errors = self.run_body(s, body, "settings-profile.png", dialog_paths=[big, wide, good])
        self.assertEqual(errors, [])
        self.assertEqual(r["form"], ["小明", "2014-05-01", "138****0001"])
        self.assertTrue(r["header"])
        self.assertEqual(r["afterFirst"], [[], "小明同学"])
        self.assertEqual(r["refusals"], ["图片大小不能超过1M", "图片像素不能超过1024*1024"])
        self.assertEqual(r["afterRefusals"], [])
        self.assertTrue(r["preview"])
        self.assertEqual(len(r["afterSecond"]), 1)
        self.assertTrue(r["afterSecond"][0].endswith(".png"))
        with open(good, "rb") as f:
            picture = f.read()
        with open(os.path.join(self.uploads, r["afterSecond"][0]), "rb") as f:
            self.assertEqual(f.read(), picture)
        service = r["service"]
        self.assertEqual(service["nickname"], "小明同学")
        # the service hands the stored picture back at the address it answered
        self.assertTrue(service["avatar"].startswith("http://" + self.content.address + "/files/avatar/"))
        with urllib.request.urlopen(service["avatar"], timeout=10) as answer:
            self.assertEqual(answer.read(), picture)
        self.assertEqual(service["profile"], {"birthday": "2015-06-18", "sex": 2, "country": "中国",
                                              "province": "320000", "city": "320500", "district": "320508"})
        self.assertEqual(r["user"]["avatar"], service["avatar"])
        self.assertEqual(r["afterThird"], r["afterSecond"])
        self.assertEqual(r["stock"], [True, True])
        self.assertEqual(r["regions"], ["320000", "320500", "320508"])
        self.assertIn("当前版本：QuillmarHome v1.0.4", r["about"])
        self.assertIn("https://www.quillmar.example/", r["about"])

    def test_birthday_read_and_typed_year_first(self):
        # The pupil reads the stored birthday and types a new one the Chinese
        # way, year first, with real keys into the focused field.
        body = """
const ask = async (name) => {
  w.File.write(w.QMRDATA_ROOT + name + '.ask', '1');
  if (!await until(() => w.File.isExists(w.QMRDATA_ROOT + name + '.done'), 60000)) throw new Error('no answer to ' + name);
};
const out = {shown: field('birthday').value};
// keys sent while the window takes the focus can go astray: up to three tries
for (let i = 0; i < 3 && field('birthday').value !== '2015-06-18'; i += 1) {
  field('birthday').focus();
  field('birthday').select();
  await ask('type-birthday-' + i);
  // the keys may still be on their way to the page
  await until(() => field('birthday').value === '2015-06-18', 10000);
}
out.typed = field('birthday').value;
if (out.typed !== '2015-06-18') return out;
act('save');
await waitFlash('保存成功');
out.saved = (await serviceView('pupil01', 'abc123')).profile.birthday;
return out;
"""
        from test_cloud import answer_steps

        def type_birthday():
            window = xdotool(s, "search", "--class", "quillmar-frame").stdout.split()[-1]
            xdotool(s, "windowactivate", "--sync", window)
            xdotool(s, "type", "--delay", "60", "2015-06-18")
        with pupil_session("settings-birthday", self.service.address, wm=True) as s:
            proc = s.start_client(SHELL + "await login('pupil01', 'abc123');\n" + OPEN_SETTING + body, timeout=120)
            answer_steps(s, proc, {"type-birthday-%d" % i: type_birthday for i in range(3)}, timeout=150)
            out, _ = proc.communicate(timeout=60)
            err = s.read_log()
            r = parse_result(out)
        # year, month and day in that order, as the page writes dates
        self.assertEqual(r["shown"], "2014-05-01", err)
        self.assertEqual(r["typed"], "2015-06-18")
        self.assertEqual(r["saved"], "2015-06-18")

    def test_themes_downloaded_applied_and_failures_reported(self):
        body = """
tab('theme');
const card = type => root.querySelector('.set-theme[data-theme="' + type + '"]');
const state = type => card(type).querySelector('.state').textContent;
const out = {initial: ['Default', 'Cat', 'Rabbit', 'Horse'].map(state)};
// the pupil asks for a theme that is not there yet
card('Rabbit').click();
await until(() => popup() && popup().name === 'normal');
out.ask = popup();
out.closeButton = !!w.document.querySelector('#component-tip [data-popup="normal"] .tip-close:not(.hide)');
const seen = new Set();
const watch = new w.MutationObserver(() => seen.add(state('Rabbit')));
watch.observe(root.querySelector('.set-themes'), {childList: true, subtree: true, characterData: true});
press('下载');
await until(() => state('Rabbit').startsWith('下载中'), 5000);
card('Rabbit').click();   // while it downloads
await waitFlash('该主题正在下载中,请稍后');
if (!await until(() => state('Rabbit') === '已下载', 60000)) throw new Error('not downloaded: ' + state('Rabbit'));
watch.disconnect();
out.states = [...seen];
out.files = [w.File.isExists(w.QMRDATA_THEME + 'Rabbit/learn/a.png'), w.File.isExists(w.QMRDATA_THEME + 'Rabbit.zip')];
card('Rabbit').click();
await waitFlash('选择主题「兔子」');
out.applied = [w.Session.user.theme, w.Session.theme.Learn.style, w.Session.theme.Learn.bg[0], card('Rabbit').classList.contains('current')];
// a package the server does not have
card('Horse').click();
await until(() => popup() && popup().name === 'normal');
press('下载');
await waitFlash('主题「木马」下载失败');
await until(() => state('Horse') === '未下载');
out.failed = [state('Horse'), w.File.isExists(w.QMRDATA_THEME + 'Horse.zip'), w.File.isExists(w.QMRDATA_THEME + 'Horse')];
// a package whose entry climbs out of the theme folder
card('Pig').click();
await until(() => popup() && popup().name === 'normal');
press('下载');
await waitFlash('主题「丑猪」下载失败');
await until(() => state('Pig') === '未下载');
out.climbing = [state('Pig'), w.File.isExists(w.QMRDATA_THEME + 'Pig.zip'), w.File.isExists(w.HOME + 'data/static/escaped.png'),
                w.File.isExists(w.HOME + 'data/static/setting/escaped.png')];
// a package that reaches into another theme's folder, and one failing half-way
for (const [type, label] of [['BlackCat', '猫'], ['GreyRabbit', '灰兔']]) {
  card(type).click();
  await until(() => popup() && popup().name === 'normal');
  press('下载');
  await waitFlash('主题「' + label + '」下载失败');
  await until(() => state(type) === '未下载');
}
out.refused = [state('BlackCat'), state('GreyRabbit'), w.File.isExists(w.QMRDATA_THEME + 'BlackCat'),
               w.File.isExists(w.QMRDATA_THEME + 'GreyRabbit'), state('Rabbit')];
out.themeFolder = w.view.fileList(w.QMRDATA_THEME).map(e => e.name).sort();
card('GreyRabbit').click();
await until(() => popup() && popup().name === 'normal');
out.askedAgain = popup().tip;
press('取消');
return out;
"""
        with pupil_session("settings-theme", self.service.address) as s:
            r, err, _ = self.run_body(s, body, "settings-theme.png")
            self.assertFalse(os.path.exists(os.path.join(s.workdir, "data", "static", "escaped.png")))
            # Rabbit's pictures are its own package's, byte for byte
            rabbit = os.path.join(s.workdir, "data", "static", "setting", "theme", "Rabbit")
            with zipfile.ZipFile(os.path.join(self.files.name, "theme", "Rabbit.zip")) as z:
                for name in z.namelist():
                    if not name.endswith("/"):
                        with open(os.path.join(rabbit, name[len("Rabbit/"):]), "rb") as f:
                            self.assertEqual(f.read(), z.read(name), name)
        self.assertEqual(r["initial"], ["已下载", "已下载", "未下载", "未下载"])
        self.assertEqual(r["ask"]["tip"], "该主题尚未下载，您确认需要下载吗？")
        self.assertEqual(r["ask"]["buttons"], ["取消", "下载"])
        self.assertFalse(r["closeButton"])
        percents = sorted(int(t[3:-1]) for t in r["states"] if t.startswith("下载中"))
        self.assertTrue(percents and percents[0] == 0 and any(0 < p < 100 for p in percents), r["states"])
        self.assertIn("已下载", r["states"])
        self.assertEqual(r["files"], [True, False])
        self.assertEqual(r["applied"][:2], ["Rabbit", "Rabbit"])
        self.assertEqual(r["applied"][2], "this://data/static/setting/theme/Rabbit/learn/a.png")
        self.assertTrue(r["applied"][3])
        self.assertEqual(r["failed"], ["未下载", False, False])
        self.assertEqual(r["climbing"], ["未下载", False, False, False])
        self.assertEqual(r["refused"], ["未下载", "未下载", False, False, "已下载"])
        self.assertEqual(r["themeFolder"], ["Rabbit"])
        self.assertEqual(r["askedAgain"], "该主题尚未下载，您确认需要下载吗？")
        self.assertIn("entry outside the package's folder BlackCat", err)
        self.assertIn("crc error in entry: GreyRabbit/zz_last.bin", err)
        self.assertIn("unzip file failed", err)

    def test_password_and_phone_changes(self):
        body = """
tab('security');
const dialog = () => root.querySelector('.set-dialog');
const codeButton = () => [...dialog().querySelectorAll('[data-action="code"]')].find(b => b.offsetParent);
const out = {};
act('openPassword');
// a phone other than the bound one
typeInto(field('phone'), '13800000002');
act('code');
await waitFlash('请输入有效的电话号');
typeInto(field('phone'), '1380000');
act('code');
await waitFlash('手机号格式不正确');
typeInto(field('phone'), '13800000001');
typeInto(field('code'), '%(code)s');
typeInto(field('newPW'), 'newpass1');
act('changePassword');
await waitFlash('请先获取验证码');
act('code');
await waitFlash('验证码已发送至13800000001');
out.wait = codeButton().textContent;
act('code');                     // ignored while the wait runs
typeInto(field('code'), '999999');
act('changePassword');
await waitFlash('验证码不正确，请重新输入');
typeInto(field('code'), '%(code)s');
typeInto(field('newPW'), 'bad pw!');
act('changePassword');
await waitFlash('密码必须由 6-16位的字符串组成');
typeInto(field('newPW'), 'newpass1');
act('changePassword');
await waitFlash('重置成功！');
out.closed = dialog().classList.contains('hide');
// by the old password: a wrong one, then the right one
act('openPassword');
root.querySelector('.set-dialog [data-mode="PW"]').click();
typeInto(field('oldPW'), 'abc123');
typeInto(field('newPWForPW'), 'newpass2');
act('changePassword');
await waitFlash('原密码错误，请重新输入');
typeInto(field('oldPW'), 'newpass1');
act('changePassword');
await waitFlash('重置成功！');
out.saved = w.Session.user.password === 'newpass2';
// the bound phone: the current one verified, then the new one bound
act('openPhone');
out.waitAfterClose = codeButton().textContent;
typeInto(field('bindPhone'), '13800000009');
act('code');
await waitFlash('请输入有效的电话号');
typeInto(field('bindPhone'), '13800000001');
act('code');
await waitFlash('验证码已发送至13800000001');
typeInto(field('codeForPhone'), '000000');
act('checkPhone');
await waitFlash('验证码错误');
typeInto(field('codeForPhone'), '%(code)s');
act('checkPhone');
await until(() => w.SettingSecurity.step() === 'bindNewPhone');
out.waitReset = codeButton().textContent;
typeInto(field('newPhone'), '13900000099');
typeInto(field('codeForNewPhone'), '%(code)s');
act('bindPhone');
await waitFlash('请先获取验证码');
act('code');
await waitFlash('验证码已发送至13900000099');
act('bindPhone');
await waitFlash('更新手机号成功');
out.phone = [root.querySelector('.set-phone').textContent, w.Session.user.basic.phone, dialog().classList.contains('hide')];
out.byNewPhone = (await serviceView('13900000099', 'newpass2')).basic.account;
out.oldPassword = (await serviceView('pupil01', 'abc123')).status;
// logged out, the saved account logs in with one click on its new password
w.Init.reload();
if (!await until(() => w.Framework.currentModule === 'Login' && w.document.querySelector('#module-Login .login-tile[data-account="pupil01"]'), 20000))
  throw new Error('no quick login');
w.document.querySelector('#module-Login .login-tile[data-account="pupil01"]').click();
out.quick = await until(() => w.Framework.currentModule !== 'Login' && !!w.document.getElementById('component-footer'), 20000);
w.Framework.module(w.APP, 'Setting');
await until(() => pageStarted(w, 'Setting'));
w.document.querySelector('#module-Setting [data-tab="security"]').click();
[...w.document.querySelectorAll('#module-Setting [data-action="openPassword"]')][0].click();
await until(() => flash() === null, 10000);   // the screenshot shows the dialog itself
return out;
""" % {"code": CODE}
        with pupil_session("settings-security", self.service.address) as s:
            r, err, _ = self.run_body(s, body, "settings-security.png", save_password=True)
            self.assertNotIn("newpass", err)
        self.assertEqual(r["wait"], "60 s")
        self.assertTrue(r["closed"])
        self.assertTrue(r["saved"])
        self.assertEqual(r["waitAfterClose"], "获取验证码")
        self.assertEqual(r["waitReset"], "获取验证码")
        self.assertEqual(r["phone"], ["139****0099", "13900000099", True])
        self.assertEqual(r["byNewPhone"], "pupil01")
        self.assertEqual(r["oldPassword"], 3)
        self.assertTrue(r["quick"])


if __name__ == "__main__":
    unittest.main()
