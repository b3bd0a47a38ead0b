"""Start-up and login in the real client under Xvfb against the local
api-service, driven as a pupil would (typing, clicking): the online
configuration applied, the failures of the start, the login's answers, the
shell, the grade popup, quick login on the next start, and the logout of the
token popup. Screenshots of the login page and the shell stay in the build's
test-artifacts folder."""

import base64
import json
import os
import stat
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from content_service import ContentService  # noqa: E402
from loopback_service import ApiService
from quillmar_gui import INPUT_HELPER, SHOOT_HELPER, Session, parse_result
from test_page_data import rows, sqlcipher
from test_client import WAIT_HELPER
from pupil_session import VERSION, free_port, point_at_services

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TEMPLATES = os.path.join(SOURCE, "resources", "res", "data", "static", "template")
ENGINE_JSON = os.path.join(SOURCE, "tools", "api-service", "data", "engine.json")

# The boot page's window `w`; `popup()` describes the modal popup on
# screen, `press(text)` clicks one of its buttons, `type(name, text)` types
# into a field of the login page, `click(action)` presses its button,
# `flash()` is the text of the flash on screen.
PAGE = WAIT_HELPER + """
const w = pageWindow();
if (!await until(() => w.Framework && w.Framework.currentModule === 'Login' && w.document.getElementById('module-Login')))
  throw new Error('no login page');
const popup = () => {
  const name = w.CTip.showing();
  if (!name || name === 'loading') return name;
  const el = w.document.querySelector('#component-tip [data-popup="' + name + '"]');
  return {name, title: (el.querySelector('h3') || {}).textContent || '', tip: (el.querySelector('.tip-text') || {}).textContent || '',
          buttons: [...el.querySelectorAll('.tip-buttons button')].map(b => b.textContent)};
};
const press = text => [...w.document.querySelectorAll('#component-tip .tip-buttons button')].find(b => b.textContent === text && b.offsetParent).click();
const field = name => w.document.querySelector('#module-Login [name="' + name + '"]');
const type = (name, text) => { const f = field(name); f.focus(); f.value = text; f.dispatchEvent(new w.Event('input', {bubbles: true})); };
const click = action => w.document.querySelector('#module-Login [data-action="' + action + '"]').click();
const view = () => [...w.document.querySelectorAll('#module-Login .login-view')].filter(e => !e.classList.contains('hide')).map(e => e.dataset.view)[0];
const flash = () => { const el = w.document.querySelector('#tip-flash');
  return el && !el.classList.contains('hide') ? el.querySelector('.flash-title').textContent : null; };
// flashOf(act): the title of the flash that act brings up (the one on
// screen is taken away first, as its time would); logout() goes through the
// header's close button and "退出至登录页面".
const flashOf = async act => {
  const el = w.document.querySelector('#tip-flash');
  el.classList.add('hide');
  await act();
  return await until(() => !el.classList.contains('hide'), 20000) ? el.querySelector('.flash-title').textContent : null;
};
const tiles = () => [...w.document.querySelectorAll('#module-Login .login-tile')].map(t => t.textContent.replace('×', ''));
const logout = async () => {
  w.document.querySelector('#component-header .header-close').click();
  await until(() => popup() && popup().tip === '您确定要退出吗？');
  press('退出至登录页面');
  return until(() => w.Framework.currentModule === 'Login' && !w.Session.user && configured(), 20000);
};
// (the login page, once shown, has started)
const configured = () => w.Session.onlineConfig && w.CONFIG.API_URL === w.Session.onlineConfig.BASE_API && w.CTip.showing() === null
  && (w.Framework.currentModule !== 'Login' || pageStarted(w, 'Login'));
const shell = () => w.Framework.currentModule === 'English' && !!w.document.getElementById('component-header') &&
  !!w.document.getElementById('component-footer');
"""


def data_file(change):
    """A copy of the service's sample data, changed by change(data); the
    caller removes it."""
    with open(ENGINE_JSON) as f:
        data = json.load(f)
    change(data)
    out = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump(data, out)
    out.close()
    return out.name



class LoginTest(unittest.TestCase):
    def session(self, name, online_url, version=VERSION, debug=False):
        s = Session(name=name)
        point_at_services(s, online_url, version=version)
        if debug:
            with open(os.path.join(s.workdir, "quillmar.conf"), "a") as f:
                f.write("debug=true\n")
        return s

    def run_page(self, s, body, screenshot=None, timeout=60):
        result, proc, out, err = s.run_client(PAGE + body, screenshot=screenshot, timeout=timeout)
        self.assertEqual(proc.returncode, 0, err)
        return result, err

    def test_start_with_the_online_configuration(self):
        body = """
const ok = await until(configured, 15000);
const out = {ok, config: [w.CONFIG.API_URL, w.ENV, !!w.Log.mq, w.Session.localVersion.production.versionNo], view: view()};
// the login button waits for both fields
type('account', 'pupil01'); type('password', '');
out.buttonWithAccountOnly = w.document.querySelector('#module-Login [data-action="login"]').disabled;
const attempt = async (account, password) => {
  await until(() => flash() === null, 4000);
  type('account', account); type('password', password); click('login');
  await until(() => flash() !== null);
  return [flash(), field('password').value, view()];
};
out.failures = [await attempt('nobody', 'abc123'), await attempt('pupil01', 'wrong1'), await attempt('disabled01', 'abc123')];
return out;
"""
        with ApiService() as service, self.session("login-start", service.address, debug=True) as s:
            r, err = self.run_page(s, body)
            self.assertTrue(r["ok"], err)
            self.assertEqual(r["config"], [service.address, "production", True, 3])
            self.assertEqual(r["view"], "login")
            self.assertTrue(r["buttonWithAccountOnly"])
            # 5, 7 and any other refusal; the password field is emptied
            self.assertEqual(r["failures"], [["该账号不存在", "", "login"], ["账号或密码错误", "", "login"],
                                             ["该账号被禁用", "", "login"]])
            self.assertNotIn("abc123", err)
            self.assertNotIn("wrong1", err)
            data = os.path.join(s.workdir, "data")
            # the template pictures arrive byte for byte
            for name in ("export_logo.png", "wordout1.png", "wordout5.png"):
                with open(os.path.join(TEMPLATES, name), "rb") as a, open(os.path.join(data, "cache", name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)
            for folder in ("user_data", "app_data", "system", "video/1080p", "video/720p", "video/480p", "static/setting/theme"):
                self.assertTrue(os.path.isdir(os.path.join(data, folder)), folder)
            # the DEBUG copy of the configuration is the user's alone
            copy = os.path.join(data, "cache", "online.conf")
            self.assertEqual(stat.S_IMODE(os.stat(copy).st_mode), 0o600)
            with open(copy) as f:
                self.assertEqual(json.load(f)["BASE_API"], service.address)
            # without DEBUG the copy (it holds the service's secrets) goes
            with open(os.path.join(s.workdir, "quillmar.conf")) as f:
                conf = f.read().replace("debug=true", "")
            with open(os.path.join(s.workdir, "quillmar.conf"), "w") as f:
                f.write(conf)
            r, err = self.run_page(s, body)
            self.assertTrue(r["ok"], err)
            self.assertFalse(os.path.exists(copy))

    def test_start_applies_the_online_configuration_and_logs_in(self):
        body = """
const out = {};
out.configured = await until(configured, 15000);
// a pupil with a grade goes straight into the shell
type('account', 'pupil01'); type('password', 'abc123'); click('login');
out.shell = await until(shell);
out.user = [w.Session.user.basic.account, w.Session.user.token.length > 20, w.Session.user.password, w.Session.user.currentProject, w.Session.user.theme];
// a call with a token the service no longer knows: the token popup, and
// its button leads back to the login page through the start-up script
w.Session.user.token = 'stale';
w.Net.GRPC({method: '/appApi.Engine/SetUserStage', requestName: 'appApi.SetUserStageRequest', request: {stage_id: 1, grade_id: 11},
            responseName: 'appApi.Empty'});
await until(() => popup() && popup().title === '提示');
out.token = popup();
w.Session.onlineConfig = null;
// a second call of the ended session, answered after the logout, asks
// nothing more over the login page
const failures = [];
const logError = w.Log.error;
w.Log.error = (...args) => { failures.push(args.join(' ')); return logError.apply(w.Log, args); };
w.Net.GRPC({method: '/appApi.Engine/SetUserStage', requestName: 'appApi.SetUserStageRequest', request: {stage_id: 1, grade_id: 11},
            responseName: 'appApi.Empty'});
press('确定');
await until(() => w.Framework.currentModule === 'Login');      // the login page comes through its module
out.afterLogout = [w.Session.user, w.Framework.currentModule, view()];
out.reconfigured = await until(configured, 15000);
out.late = await until(() => failures.some(f => f.includes('SetUserStage')));
out.afterLate = popup();
w.Log.error = logError;
type('account', 'pupil01');
return out;
"""
        with ApiService() as service, self.session("login-flow", service.address, debug=True) as s:
            r, err = self.run_page(s, body, screenshot="login-page.png")
            self.assertTrue(r["configured"], err)
            self.assertTrue(r["shell"], err)
            # remember-password was off: nothing saved
            self.assertEqual(r["user"], ["pupil01", True, "", "English", "Default"])
            self.assertEqual(r["token"], {"name": "normal", "title": "提示", "tip": "账号异地登陆或长时间未活跃，请重新登录！",
                                          "buttons": ["确定"]})
            self.assertEqual(r["afterLogout"], [None, "Login", "login"])
            self.assertTrue(r["reconfigured"], err)
            self.assertTrue(r["late"], err)
            self.assertIsNone(r["afterLate"])
            data = os.path.join(s.workdir, "data")
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(data, "system", "user.key")).st_mode), 0o600)
            # the account's database is keyed, never plain
            with open(os.path.join(data, "user_data", "pupil01", "user.db"), "rb") as f:
                db = f.read()
            self.assertFalse(db.startswith(b"SQLite format 3"))
            self.assertNotIn(b"abc123", db)
            self.assertNotIn("abc123", err)

    def test_grade_popup_then_quick_login_on_the_next_start(self):
        first = """
const out = {};
await until(configured, 15000);
type('account', 'newpupil'); type('password', 'abc123');
field('savePassword').click();
click('login');
await until(() => popup() && popup().name === 'grade');
out.grade = [popup().buttons, w.CTip.model('grade').grades.map(g => g.stage.title)];
// nothing chosen, then a stage without its grade: the popup stays and says so
out.unchosen = [await flashOf(() => press('提交'))];
w.document.querySelector('#tip-grade .grade-select').click();
[...w.document.querySelectorAll('#tip-grade .grade-stages button')].find(b => b.textContent === '小学').click();
out.grades = [...w.document.querySelectorAll('#tip-grade .grade-grades button')].map(b => b.textContent);
out.unchosen.push(await flashOf(() => press('提交')));
out.stillAsked = popup() && popup().name;
const third = [...w.document.querySelectorAll('#tip-grade .grade-grades button')].find(b => b.textContent === '三年级');
if (!third) return out;
third.click();
press('提交');
out.shell = await until(shell);
out.stage = [w.Session.user.stage.id, w.Session.user.grade.id];
return out;
"""
        second = """
const out = {};
await until(configured, 15000);
await until(() => view() === 'quickLogin');
out.tiles = tiles();
w.document.querySelector('#module-Login .login-tile[data-account="newpupil"]').click();   // one click
out.shell = await until(shell);
out.user = [w.Session.user.basic.account, w.Session.user.stage.id, w.Session.user.password !== ''];
await new Promise(r => setTimeout(r, 300));
return out;
"""
        with ApiService() as service, self.session("login-grade", service.address) as s:
            r, err = self.run_page(s, first)
            self.assertEqual(r["grade"], [["提交"], ["小学", "初中"]])
            self.assertEqual(r["unchosen"], ["请选择你所在的年级"] * 2)
            self.assertEqual(r["stillAsked"], "grade")
            # the sample courses are for the third and fourth grades
            self.assertEqual(r["grades"], ["一年级", "二年级", "三年级", "四年级", "五年级", "六年级"])
            self.assertTrue(r.get("shell"), err)
            self.assertEqual(r["stage"], [1, 13])
            r, err = self.run_page(s, second, screenshot="shell.png")
            self.assertEqual(r["tiles"], ["添加新账号", "小红"])
            self.assertTrue(r["shell"], err)
            self.assertEqual(r["user"], ["newpupil", 1, True])

    def test_grade_selector_is_labelled_styled_and_centred(self):
        body = """
await until(configured, 15000);
type('account', 'newpupil'); type('password', 'abc123');
click('login');
if (!await until(() => popup() && popup().name === 'grade', 20000)) throw new Error('no grade popup');
const el = w.document.getElementById('tip-grade');
const select = el.querySelector('.grade-select');
// where the popup sits against the window's middle, and the selector's look
const look = () => {
  const box = el.getBoundingClientRect(), b = select.getBoundingClientRect();
  const label = w.document.querySelector('label[for="' + select.id + '"]');
  return {offset: [Math.round(box.left + box.width / 2 - w.innerWidth / 2), Math.round(box.top + box.height / 2 - w.innerHeight / 2)],
          size: [Math.round(b.width), Math.round(b.height)], label: label ? label.textContent : null,
          shown: w.getComputedStyle(select, '::before').content, text: select.textContent};
};
const button = b => { const c = w.getComputedStyle(b);
  return [b.textContent, c.borderTopLeftRadius, c.backgroundColor, Math.round(b.getBoundingClientRect().height)]; };
const out = {closed: look()};
select.click();
out.open = look();
out.stages = [...el.querySelectorAll('.grade-stages button')].map(button);
[...el.querySelectorAll('.grade-stages button')].find(b => b.textContent === '小学').click();
out.chosenStage = [...el.querySelectorAll('.grade-stages button')].map(button);
out.grades = [...el.querySelectorAll('.grade-grades button')].map(b => b.textContent);
out.chosenOpen = look();
await new Promise(r => setTimeout(r, 300));
return out;
"""
        with ApiService() as service, self.session("login-grade-look", service.address) as s:
            r, err = self.run_page(s, body, screenshot="grade-popup.png")
        for state in ("closed", "open", "chosenOpen"):
            # in the middle of the window, whether the choices show or not
            self.assertTrue(all(abs(d) <= 1 for d in r[state]["offset"]), (state, r[state], err))
        closed = r["closed"]
        # a labelled selector that says what to do, large enough to hit
        self.assertEqual(closed["label"], "年级")
        self.assertEqual([closed["text"], closed["shown"]], ["", '"请选择年级"'])
        self.assertGreaterEqual(closed["size"][0], 200)
        self.assertGreaterEqual(closed["size"][1], 36)
        # the choices are the app's rounded buttons, the chosen one filled blue
        self.assertEqual([b[0] for b in r["stages"]], ["小学", "初中"])
        for text, radius, colour, height in r["stages"]:
            self.assertEqual([radius, colour], ["16px", "rgb(255, 255, 255)"], text)
            self.assertGreaterEqual(height, 30)
        self.assertEqual([b[2] for b in r["chosenStage"]], ["rgb(74, 144, 226)", "rgb(255, 255, 255)"])
        self.assertIn("二年级", r["grades"])

    # The password rule, as the reset form applies it: accepted passwords
    # reach the service (which then refuses the wrong code), refused ones
    # never leave the page.
    RULE_CASES = [("abc123", True), ("ABCDEFGHIJKLMNOP", True), ("0123456789", True), ("abc12", False),
                  ("ABCDEFGHIJKLMNOPQ", False), ("abc_123", False), ("abc^123", False), ("abc 123", False),
                  ("密码密码密码", False)]

    def test_forgotten_password_with_the_countdown_and_the_password_rule(self):
        body = """
const out = {};
await until(configured, 15000);
// a remembered account first: a reset password must replace the saved one
type('account', 'pupil01'); type('password', 'abc123'); field('savePassword').click(); click('login');
await until(shell);
out.loggedOut = await logout();
await until(() => view() === 'quickLogin');
w.document.querySelector('#module-Login .login-tile[data-account=""]').click();    // 添加新账号
click('forget');
out.view = [view(), !w.document.querySelector('#module-Login .login-back').classList.contains('hide'),
            !!w.document.getElementById('component-footer')];
const code = () => w.document.querySelector('#module-Login [data-action="code"]');
const reset = () => w.document.querySelector('#module-Login [data-action="reset"]');
out.phones = [];
for (const phone of ['1380000000', '13900000009', '13800000001']) {
  type('phone', phone);
  out.phones.push(await flashOf(() => code().click()));
}
out.counting = [code().textContent, code().disabled];
out.countsDown = await until(() => /^5[0-8] s$/.test(code().textContent), 15000);
const requested = w.Login.codeReply.request_id;
code().click();                                   // during the wait: ignored
await new Promise(r => setTimeout(r, 300));
out.askedOnce = w.Login.codeReply.request_id === requested;
type('code', '000000');
out.resetWithoutPassword = reset().disabled;
out.rule = [];
for (const password of %s) {
  type('newPassword', password);
  out.rule.push(await flashOf(() => click('reset')));
}
type('phone', '13900000009'); type('newPassword', 'fresh123');
out.unknownPhone = await flashOf(() => click('reset'));
return out;
""" % json.dumps([c[0] for c in self.RULE_CASES])
        # the next start: a new code, the reset, back on the login form
        reset = """
const out = {};
await until(configured, 15000);
await until(() => view() === 'quickLogin');
w.document.querySelector('#module-Login .login-tile[data-account=""]').click();
click('forget');
const code = () => w.document.querySelector('#module-Login [data-action="code"]');
type('phone', '13800000001');
await flashOf(() => code().click());
type('code', '246810'); type('newPassword', 'fresh123');
out.done = await flashOf(() => click('reset'));
// the flash's picture decodes on its own time; a busy machine may take a while
out.picture = await until(() => w.document.querySelector('#tip-flash .flash-img').naturalWidth > 0, 20000);
out.after = [view(), field('account').value, field('password').value, field('savePassword').checked, code().textContent,
             code().disabled];
return out;
"""
        # and the next: the remembered account logs in with the new password
        quick = """
await until(configured, 15000);
await until(() => view() === 'quickLogin');
w.document.querySelector('#module-Login .login-tile[data-account="pupil01"]').click();
return await until(shell, 20000);
"""
        with ApiService() as service, self.session("login-reset", service.address) as s:
            r, err = self.run_page(s, body, screenshot="login-reset.png", timeout=120)
            self.assertTrue(r["loggedOut"], err)
            # after the logout the login page has no footer to wander off by
            self.assertEqual(r["view"], ["resetPassword", True, False])
            self.assertEqual(r["phones"], ["手机号格式不正确", "请输入有效的手机号", "验证码已发送至13800000001"])
            self.assertEqual(r["counting"], ["60 s", True])
            self.assertTrue(r["countsDown"])
            self.assertTrue(r["askedOnce"])
            self.assertTrue(r["resetWithoutPassword"])
            rule_text = "密码必须由 6-16位的字符串组成，必须包含数字或字母其中一种。不能含有特殊符号"
            for (password, accepted), shown in zip(self.RULE_CASES, r["rule"]):
                self.assertEqual(shown, "验证码不正确，请重新输入" if accepted else rule_text, password)
            self.assertEqual(r["unknownPhone"], "此手机没有绑定用户，请重新输入")
            r, err = self.run_page(s, reset, screenshot="login-reset-done.png")
            self.assertEqual(r["done"], "重置成功！", err)
            self.assertTrue(r["picture"])
            # back on the login form with the account, the wait over
            self.assertEqual(r["after"], ["login", "pupil01", "", False, "获取验证码", False])
            r, err = self.run_page(s, quick)
            self.assertTrue(r, err)


    def test_forced_new_password(self):
        body = """
const out = {};
await until(configured, 15000);
type('account', 'mustchange'); type('password', 'abc123');
out.forced = await flashOf(() => click('login'));
await until(() => view() === 'setPassword');
out.view = [view(), w.Session.user && Object.keys(w.Session.user)];
const set = (a, b) => flashOf(() => { type('setNewPassword', a); type('passwordAgain', b); click('setPassword'); });
out.mismatch = await set('abc12345', 'abc12346');
out.rule = await set('abc_12345', 'abc_12345');
out.done = await flashOf(() => { type('setNewPassword', 'better2024'); type('passwordAgain', 'better2024'); click('setPassword'); });
out.back = await until(() => view() === 'login');
out.form = [field('account').value, field('password').value];
out.old = await flashOf(() => { type('password', 'abc123'); click('login'); });
type('password', 'better2024'); click('login');
out.shell = await until(shell, 20000);
out.account = w.Session.user.basic.account;
return out;
"""
        with ApiService() as service, self.session("login-forced", service.address) as s:
            r, err = self.run_page(s, body, timeout=90)
            self.assertEqual(r["forced"], "为了你的安全，请重新设置密码。")
            # only the token is kept until the new password is set
            self.assertEqual(r["view"], ["setPassword", ["token"]])
            self.assertEqual(r["mismatch"], "两次输入密码不一致，请重新输入")
            self.assertEqual(r["rule"], "密码必须由 6-16位的字符串组成，必须包含数字或字母其中一种。不能含有特殊符号")
            # the pupil is told the password was set, back on the login form
            self.assertEqual(r["done"], "重置成功！", err)
            self.assertTrue(r["back"], err)
            self.assertEqual(r["form"], ["mustchange", ""])
            self.assertEqual(r["old"], "账号或密码错误")
            self.assertTrue(r["shell"], err)
            self.assertEqual(r["account"], "mustchange")

    def test_saved_accounts_by_age_and_their_removal(self):
        # Two remembered accounts, last used 6 and 8 days ago (the record's
        # time is moved back before the logout writes it).
        first = """
const out = {ages: []};
await until(configured, 15000);
for (const [account, days] of [['pupil01', 6], ['pupil02', 8]]) {
  if (view() === 'quickLogin') w.document.querySelector('#module-Login .login-tile[data-account=""]').click();
  type('account', account); type('password', 'abc123');
  if (!field('savePassword').checked) field('savePassword').click();
  click('login');
  await until(shell, 20000);
  w.Session.user.last_login_time = Math.floor(Date.now() / 1000) - days * 24 * 3600 - 60;
  out.ages.push(await logout());
}
return out;
"""
        second = """
const out = {};
await until(configured, 15000);
await until(() => tiles().length === 3);
out.tiles = tiles();
// eight days: the password must be typed again
w.document.querySelector('#module-Login .login-tile[data-account="pupil02"]').click();
out.eight = [view(), field('account').value, field('password').value, w.Framework.currentModule];
click('back');
await until(() => view() === 'quickLogin');
// removal asks first; "取消" keeps the account
const remove = () => w.document.querySelector('#module-Login .login-tile[data-account="pupil02"] .login-delete').click();
remove();
await until(() => popup() && popup().name === 'normal');
const el = w.document.querySelector('#component-tip [data-popup="normal"]');
out.ask = [popup(), el.querySelector('.tip-text span').style.color, (el.querySelector('.tip-details') || {}).textContent];
press('取消');
await until(() => !popup());
out.kept = tiles();
remove();
await until(() => popup() && popup().name === 'normal');
out.removed = await flashOf(() => press('确认删除'));
out.left = tiles();
// the screenshot shows the tiles' pictures once they are decoded
out.pictures = await Promise.all([...w.document.querySelectorAll('#module-Login .login-avatar')].map(img => new Promise(r => {
  if (img.complete) return r(img.naturalWidth);
  img.addEventListener('load', () => r(img.naturalWidth));
  img.addEventListener('error', () => r(0));
})));
await new Promise(r => w.requestAnimationFrame(() => w.requestAnimationFrame(r)));
return out;
"""
        # six days: one click logs in
        third = """
await until(configured, 15000);
await until(() => view() === 'quickLogin' && tiles().length === 2);
w.document.querySelector('#module-Login .login-tile[data-account="pupil01"]').click();
return await until(shell, 20000);
"""
        with ApiService() as service, self.session("login-saved", service.address) as s:
            r, err = self.run_page(s, first, timeout=90)
            self.assertEqual(r["ages"], [True, True], err)
            users = os.path.join(s.workdir, "data", "user_data")
            self.assertEqual(sorted(os.listdir(users)), ["pupil01", "pupil02"])
            r, err = self.run_page(s, second, screenshot="login-saved-accounts.png", timeout=90)
            self.assertEqual(r["tiles"], ["添加新账号", "小华", "小明"])
            self.assertEqual(r["eight"], ["login", "pupil02", "", "Login"])
            self.assertEqual(r["ask"][0]["buttons"], ["取消", "确认删除"])
            self.assertEqual(r["ask"][0]["tip"], "你确认要删除账号「小华」的快捷登录吗？")
            self.assertIn(r["ask"][1], ("rgb(2, 166, 216)", "#02a6d8"))
            self.assertEqual(r["ask"][2], "删除后下次登录该账号时，需重新输入账号密码")
            self.assertEqual(r["kept"], r["tiles"])
            self.assertEqual(r["removed"], "小华 的账号已删除")
            self.assertEqual(r["left"], ["添加新账号", "小明"])
            self.assertEqual(r["pictures"], [64, 64])
            r, err = self.run_page(s, third)
            self.assertTrue(r, err)
            self.assertEqual(os.listdir(users), ["pupil01"])

    def test_dictionaries_by_version(self):
        files = tempfile.TemporaryDirectory()
        dicts = {"en.db": os.urandom(300000), "zh.db": os.urandom(70000)}
        os.makedirs(os.path.join(files.name, "dict"))
        for name, data in dicts.items():
            with open(os.path.join(files.name, "dict", name), "wb") as f:
                f.write(data)

        def config(zh_version):
            # a missing file (tried again at every start) and an address
            # whose last part climbs out of the folder (never fetched)
            return lambda data: data["OnlineConfig"]["config"].update(DICT=[
                {"url": "${CONTENT}/files/dict/en.db", "version": "1", "password": "k"},
                {"url": "${CONTENT}/files/dict/zh.db", "version": zh_version, "password": "k"},
                {"url": "${CONTENT}/files/dict/..", "version": "1", "password": "k"},
                {"url": "${CONTENT}/files/dict/gone.db", "version": "1", "password": "k"}])
        # The page waits until the test has seen the start's downloads end.
        body = """
const ok = await until(configured, 15000);
await until(() => w.File.isExists(w.HOME + 'seen'), 60000);
w.File.unlink(w.HOME + 'seen');
return ok;
"""
        content = ContentService(files_dir=files.name)
        en, zh, gone = "/files/dict/en.db", "/files/dict/zh.db", "/files/dict/gone.db"

        def version_of(system, name):
            try:
                with open(os.path.join(system, name + ".version")) as f:
                    return json.load(f)["version"]
            except OSError:
                return None

        def start(s, zh_version, expect):
            """One start against a service offering zh_version; answers the
            paths it fetched once `expect` were and the downloads ended."""
            system = os.path.join(s.workdir, "data", "system")
            data = data_file(config(zh_version))
            content.clear()
            try:
                with ApiService(data=data, content=content.base) as service:
                    conf = os.path.join(s.workdir, "quillmar.conf")
                    with open(conf) as f:
                        lines = [line for line in f.read().splitlines() if not line.startswith("online_url_production=")]
                    with open(conf, "w") as f:
                        f.write("\n".join(lines + [f"online_url_production={service.address}", ""]))
                    proc = s.start_client(PAGE + body, timeout=90)
                    fetched = None
                    deadline = time.time() + 60
                    while time.time() < deadline:
                        fetched = sorted(p for p in (urllib.parse.unquote(r["path"]) for r in content.recorded()) if p.startswith("/files/dict/"))
                        if fetched == expect and [version_of(system, "en"), version_of(system, "zh")] == ["1", zh_version]:
                            break
                        time.sleep(0.1)
                    time.sleep(0.5)   # and nothing more is asked for
                    fetched = sorted(p for p in (urllib.parse.unquote(r["path"]) for r in content.recorded()) if p.startswith("/files/dict/"))
                    with open(os.path.join(s.workdir, "seen"), "w"):
                        pass
                    out, _ = proc.communicate(timeout=120)
                    self.assertEqual(proc.returncode, 0, s.read_log())
                    self.assertTrue(parse_result(out), s.read_log())
                return fetched
            finally:
                os.unlink(data)

        try:
            with self.session("login-dicts", "127.0.0.1:1") as s:
                system = os.path.join(s.workdir, "data", "system")
                # first start: every dictionary (the missing one too)
                self.assertEqual(start(s, "2", [en, gone, zh]), [en, gone, zh])
                for name, data in dicts.items():
                    with open(os.path.join(system, name), "rb") as f:
                        self.assertEqual(f.read(), data, name)
                self.assertEqual([version_of(system, "en"), version_of(system, "zh"), version_of(system, "gone")],
                                 ["1", "2", None])
                self.assertFalse(os.path.exists(os.path.join(system, "gone.db")))
                self.assertFalse(os.path.exists(os.path.join(system, ".version")))
                # second start: the versions match, only the missing one again
                self.assertEqual(start(s, "2", [gone]), [gone])
                # a deleted file, then a new version, are fetched again
                os.unlink(os.path.join(system, "en.db"))
                self.assertEqual(start(s, "2", [en, gone]), [en, gone])
                self.assertEqual(start(s, "3", [gone, zh]), [gone, zh])
                self.assertEqual(version_of(system, "zh"), "3")
        finally:
            content.close()
            files.cleanup()

    def test_online_configuration_refused(self):
        # The service answers OnlineConfig with an error of its own (not a
        # network failure): the DEBUG copy stands in, else the quit popup.
        refused = data_file(lambda data: data["OnlineConfig"].update(status=13))
        body = """
await until(() => (popup() && popup() !== 'loading') || configured(), 15000);
return {popup: popup(), marker: w.Session.onlineConfig && w.Session.onlineConfig.MARKER, api: w.CONFIG.API_URL};
"""
        cases = [
            # name, debug, copy written before the start, popup, marker, copy kept
            ("the copy stands in", True, True, None, "copy", True),
            ("no copy", True, False, "请先更新软件，然后使用本软件。", None, False),
            ("a copy without DEBUG is removed, not used", False, True, "请先更新软件，然后使用本软件。", None, False),
        ]
        try:
            for name, debug, copy, tip, marker, kept in cases:
                with self.subTest(name), ApiService(data=refused) as service, \
                        self.session("login-config-refused", service.address, debug=debug) as s:
                    path = os.path.join(s.workdir, "data", "cache", "online.conf")
                    if copy:
                        os.makedirs(os.path.dirname(path))
                        with open(path, "w") as f:
                            json.dump({"BASE_API": service.address, "MARKER": "copy"}, f)
                    r, err = self.run_page(s, body)
                    self.assertEqual(r["popup"] and r["popup"]["tip"], tip, err)
                    if tip:
                        self.assertEqual(r["popup"]["buttons"], ["退出"])
                    self.assertEqual(r["marker"], marker)
                    if marker:
                        self.assertEqual(r["api"], service.address)
                    self.assertIn("request OnlineConfig dict failed.", err)
                    self.assertEqual(os.path.exists(path), kept)
        finally:
            os.unlink(refused)

    def test_api_service_apart_from_the_configuration_service(self):
        # The configuration names another API service: a second channel,
        # and the login goes there (the configuration service knows nobody).
        body = """
// the second channel connects on a worker after the configuration is
// applied: the pupil's login waits for it, as a pupil would for the network
const apiReady = () => { try { return w.Net.GRPCHandle().getStatus() === 2; } catch (e) { return false; } };
const out = {configured: await until(() => configured() && apiReady(), 30000)};
type('account', 'pupil01'); type('password', 'abc123'); click('login');
out.shell = await until(shell, 60000);
return out;
"""
        with ApiService() as api:
            apart = data_file(lambda data: (data["OnlineConfig"]["config"].update(BASE_API=api.address),
                                            data.update(Accounts=[])))
            try:
                with ApiService(data=apart) as online, self.session("login-two-services", online.address) as s:
                    r, err = self.run_page(s, body)
            finally:
                os.unlink(apart)
        self.assertTrue(r["configured"], err)
        self.assertTrue(r["shell"], err)
        self.assertNotIn("online and api url is same", err)
        self.assertEqual(err.count("connect server success"), 2)

    def test_login_pressed_before_the_configuration_waits_for_it(self):
        # The configuration service answers late and names another API
        # service. 登录 pressed the moment the form shows, at the start and
        # again right after a logout, a remembered account's one-click tile,
        # and the reset's 获取验证码 and 完成 pressed right after a logout,
        # each wait for the configuration instead of going to the
        # configuration service. That one knows the same account under
        # another name, so the name the login answered with tells which
        # service carried it.
        body = """
const told = [];
new w.MutationObserver(() => {
  const p = popup(), text = flash() || (p && p !== 'loading' ? p.tip : null);
  if (text && !told.includes(text)) told.push(text);
}).observe(w.Tip, {attributes: true, childList: true, subtree: true, characterData: true});
const out = [];
const loginPage = () => until(() => pageStarted(w, 'Login') && !w.Session.user, 20000);
// the name the login's answer gave the pupil
const answeredName = () => w.Session.user && w.Session.user.basic ? w.Session.user.basic.nickname : null;
const leave = async () => {
  w.document.querySelector('#component-header .header-close').click();
  await until(() => popup() && popup().tip === '您确定要退出吗？');
  press('退出至登录页面');
};
const rounds = {
  'start': () => { type('account', 'pupil01'); type('password', 'abc123'); field('savePassword').click(); click('login'); },
  'after logout': () => { w.document.querySelector('#module-Login .login-tile[data-account=""]').click();
                          type('account', 'pupil01'); type('password', 'abc123'); field('savePassword').click(); click('login'); },
  'one-click tile': () => w.document.querySelector('#module-Login .login-tile[data-account="pupil01"]').click(),
};
for (const [round, act] of Object.entries(rounds)) {
  if (!await loginPage()) throw new Error('no login page');
  if (round === 'one-click tile' && !await until(() => view() === 'quickLogin', 20000)) throw new Error('no saved account');
  act();
  const inShell = await until(shell, 30000);
  out.push([round, inShell, answeredName()]);
  // a login the configuration service answered leaves nothing to go on with
  if (!inShell || answeredName() !== '小明') return {rounds: out, told};
  await leave();
}
// the reset: its code asked the moment the view shows, then the new password
if (!await loginPage()) throw new Error('no login page');
if (!await until(() => view() === 'quickLogin', 20000)) throw new Error('no saved account');
w.document.querySelector('#module-Login .login-tile[data-account=""]').click();
click('forget');
type('phone', '13800000001'); click('code');
const code = w.document.querySelector('#module-Login [data-action="code"]');
const inactive = code.disabled;
const sent = await until(() => told.includes('验证码已发送至13800000001') || told.length > 1, 30000);
type('code', '246810'); type('newPassword', 'fresh123'); click('reset');
const reset = await until(() => told.includes('重置成功！') || told.length > 2, 30000);
out.push(['reset', inactive, sent, reset, view(), field('account').value]);
// the new password is the API service's
type('password', 'fresh123'); click('login');
out.push(['new password', await until(shell, 30000), answeredName()]);
return {rounds: out, told};
"""
        with ApiService() as api:
            slow = data_file(lambda data: (data["OnlineConfig"].update(delayMs=2000),
                                           data["OnlineConfig"]["config"].update(BASE_API=api.address),
                                           data.update(Accounts=[dict(a, nickname="配置服务的小明") for a in data["Accounts"]
                                                                 if a["account"] == "pupil01"])))
            try:
                with ApiService(data=slow) as online, self.session("login-before-configuration", online.address) as s:
                    r, err = self.run_page(s, body, timeout=110)
            finally:
                os.unlink(slow)
        # nothing told but the logout's own question and the reset's steps
        self.assertEqual(r, {"rounds": [["start", True, "小明"], ["after logout", True, "小明"], ["one-click tile", True, "小明"],
                                        ["reset", True, True, True, "login", "pupil01"], ["new password", True, "小明"]],
                             "told": ["您确定要退出吗？", "验证码已发送至13800000001", "重置成功！"]}, err)

    def test_login_page_usable_while_the_configuration_loads(self):
        # The configuration service answers late and names another API
        # service. While it loads, the pupil clicks into the form and types
        # (through the X server, as a keyboard does), ticks 记住密码 and
        # presses 登录: what was typed is still there once the
        # configuration is applied, and the login goes out then. After a
        # logout (the configuration loads again) a click on the remembered
        # account's tile logs in once it is there. The loading picture
        # keeps its proportions.
        body = """
// the configuration is still on its way: the calls for the API service wait
let ready = false;
const watchConfiguration = () => { ready = false; w.Init.whenApiReady(() => { ready = true; }); };
const loading = () => !ready;
const picture = () => {
  const img = w.document.querySelector('#component-tip .tip-loading .loading-img');
  const r = img.getBoundingClientRect();
  return {shown: w.CTip.showing() === 'loading' && img.offsetParent !== null && r.width > 0, natural: [img.naturalWidth, img.naturalHeight],
          drawn: [r.width, r.height].map(Math.round)};
};
const out = {};
watchConfiguration();
if (!await until(() => pageStarted(w, 'Login') && view() === 'login' && picture().shown && picture().natural[0] > 0, 20000))
  throw new Error('no login page while loading: ' + JSON.stringify(picture()));
out.picture = picture();
// a click into a field, then its keys once the page has moved the focus
// there; all of them reach the page before the next click
const typeInto = async (name, text) => {
  await pupil([['click', ...screenPoint(field(name))]]);
  await until(() => w.document.activeElement === field(name), 10000);
  await pupil([['type', text]]);
  await until(() => field(name).value === text, 10000);
};
await typeInto('account', 'pupil01');
await typeInto('password', 'abc123');
await pupil([['click', ...screenPoint(field('savePassword'))]]);
out.typedWhileLoading = loading();
await pupil([['click', ...screenPoint(w.document.querySelector('#module-Login [data-action="login"]'))]]);
out.pressedWhileLoading = loading();
// 登录 waits for the configuration, the form as it was typed
await shoot('login-while-loading.png');
out.typed = [field('account').value, field('password').value, field('savePassword').checked];
out.shell = await until(shell, 30000);
out.nickname = w.Session.user && w.Session.user.basic.nickname;
if (!out.shell) return out;
w.document.querySelector('#component-header .header-close').click();
await until(() => popup() && popup().tip === '您确定要退出吗？');
press('退出至登录页面');
if (!await until(() => w.Framework.currentModule === 'Login' && !w.Session.user && pageStarted(w, 'Login') && view() === 'quickLogin', 20000))
  throw new Error('no quick login after the logout');
watchConfiguration();
const tile = () => w.document.querySelector('#module-Login .login-tile[data-account="pupil01"]');
if (!await until(tile, 10000)) throw new Error('no tile');
out.tileWhileLoading = loading();
await pupil([['click', ...screenPoint(tile())]]);
out.tile = await until(shell, 30000);
out.tileNickname = w.Session.user && w.Session.user.basic.nickname;
return out;
"""
        with ApiService() as api:
            # slow enough for the typing on a busy machine, inside the
            # client's 10 s for the call
            slow = data_file(lambda data: (data["OnlineConfig"].update(delayMs=9000),
                                           data["OnlineConfig"]["config"].update(BASE_API=api.address),
                                           data.update(Accounts=[])))
            try:
                with ApiService(data=slow) as online, self.session("login-while-loading", online.address) as s:
                    r, proc, out, err = s.run_client(INPUT_HELPER + SHOOT_HELPER + PAGE + body, timeout=110, shots=True)
                    self.assertEqual(proc.returncode, 0, err[-3000:])
            finally:
                os.unlink(slow)
        natural, drawn = r["picture"]["natural"], r["picture"]["drawn"]
        self.assertAlmostEqual(drawn[0] / drawn[1], natural[0] / natural[1], delta=0.1, msg=r["picture"])
        self.assertEqual([r["typedWhileLoading"], r["pressedWhileLoading"], r["typed"]], [True, True, ["pupil01", "abc123", True]],
                         (r, err[-3000:]))
        self.assertEqual([r["shell"], r["nickname"]], [True, "小明"], err[-3000:])
        self.assertEqual([r["tileWhileLoading"], r["tile"], r["tileNickname"]], [True, True, "小明"], err[-3000:])

    def test_account_names_the_file_system_cannot_hold(self):
        # The account folder's name comes from the service's reply: names
        # that would leave the accounts folder or that it cannot hold are
        # refused and the login does not complete.
        names = ["../outside", "a/b", "..", ".", "x\\y", "tab\tname", "n" * 201]

        def hostile(data):
            template = next(a for a in data["Accounts"] if a["account"] == "pupil01")
            for i, name in enumerate(names):
                data["Accounts"].append(dict(template, id=2000 + i, account=name, phone="1390000%04d" % i))
        path = data_file(hostile)
        body = """
const out = [];
await until(configured, 15000);
for (const phone of %s) {
  type('account', phone); type('password', 'abc123'); field('savePassword').click();
  const told = await flashOf(() => click('login'));
  out.push([told, w.Framework.currentModule, !!w.Session.user]);
  if (field('savePassword').checked) field('savePassword').click();
}
// a plain name still logs in afterwards
type('account', 'pupil01'); type('password', 'abc123'); click('login');
out.push(await until(shell, 20000));
return out;
""" % json.dumps(["1390000%04d" % i for i in range(len(names))])
        try:
            with ApiService(data=path) as service, self.session("login-hostile-names", service.address) as s:
                r, err = self.run_page(s, body, timeout=90)
                self.assertEqual(r[:-1], [["该账号无法在本机登录", "Login", False]] * len(names), err)
                self.assertTrue(r[-1], err)
                data = os.path.join(s.workdir, "data")
                self.assertEqual(os.listdir(os.path.join(data, "user_data")), ["pupil01"])
                self.assertFalse(os.path.exists(os.path.join(data, "outside")))
                self.assertEqual(err.count("refused account folder name"), len(names))
        finally:
            os.unlink(path)

    def test_account_databases_the_install_key_does_not_open(self):
        # An account database keyed with the account name (as older clients
        # stored it) opens and is re-keyed to the install key; one whose key
        # was lost, and a damaged one, are kept aside and rebuilt from the
        # login, with a message; the unsent learning records stay.
        old_record = {"password": "", "last_login_time": 1, "currentProject": "English", "theme": "Ocean",
                      "learnProgress": {}, "dict": {"searchHistory": {}}, "playControl": {"pronunciationType": 2}}
        table = "CREATE TABLE basic (id\tINTEGER NOT NULL UNIQUE, text\tTEXT, PRIMARY KEY(id AUTOINCREMENT));"

        def keyed_with(key):
            def make(db):
                sql = "%s INSERT INTO basic VALUES (1, '%s');" % (table, json.dumps(old_record).replace("'", "''"))
                code, out = sqlcipher(db, key, sql)
                self.assertEqual(code, 0, out)
            return make

        def damaged(db):
            keyed_with("pupil01")(db)
            with open(db, "r+b") as f:
                f.seek(0)
                f.write(os.urandom(4096))

        records = [base64.b64encode(b"unsent record %d" % i).decode() for i in range(3)]
        body = """
const out = {};
const flashes = [];
let flashShown = null;
new w.MutationObserver(() => { const t = flash(); if (t !== null && t !== flashShown) flashes.push(t); flashShown = t; })
  .observe(w.document.querySelector('#tip-flash'), {attributes: true, childList: true, subtree: true, characterData: true});
await until(configured, 15000);
type('account', 'pupil01'); type('password', 'abc123'); click('login');
out.shell = await until(shell, 20000);
if (!out.shell) return Object.assign(out, {flashes});   // the login failed: the test says so
out.user = w.Session.user && [w.Session.user.theme, w.Session.user.playControl.pronunciationType, w.Session.user.basic.account];
out.pending = w.Cloud.pending();
// leaving with the unsent records: "取消" leaves them for the next login
w.document.querySelector('#component-header .header-close').click();
await until(() => popup() && popup().tip === '您确定要退出吗？');
press('退出至登录页面');
await until(() => popup() && popup().buttons.includes('一键同步'));
press('取消');
out.loggedOut = await until(() => w.Framework.currentModule === 'Login' && !w.Session.user && configured(), 30000);
// the second time the database opens at once
type('account', 'pupil01'); type('password', 'abc123'); click('login');
out.again = [await until(shell, 20000), w.Cloud.pending()];
out.flashes = flashes;
return out;
"""
        # (case, how the file is made, rebuilt)
        cases = [("keyed with the account name", keyed_with("pupil01"), False),
                 ("keyed with a lost install key", keyed_with("a" * 64), True),
                 ("damaged", damaged, True)]
        queue = data_file(lambda data: data["OnlineConfig"]["config"]["ALIMQ"]["learn_record"].update(
            endpoint="http://127.0.0.1:%d" % free_port()))
        try:
            for name, make, rebuilt in cases:
                with self.subTest(name), ApiService(data=queue) as service, \
                        self.session("login-old-db", service.address) as s:
                    folder = os.path.join(s.workdir, "data", "user_data", "pupil01")
                    os.makedirs(folder)
                    db = os.path.join(folder, "user.db")
                    make(db)
                    with open(db, "rb") as f:
                        original = f.read()
                    with open(os.path.join(folder, "unsync_msg.data"), "w") as f:
                        json.dump({"message_list": records, "last_save_time": ""}, f)
                    r, err = self.run_page(s, body, timeout=120)
                    self.assertTrue(r["shell"], "the login failed; flashes: %s\n%s" % (r.get("flashes"), err[-3000:]))
                    self.assertTrue(r["loggedOut"], err)
                    self.assertEqual(r["pending"], 3)
                    self.assertEqual(r["again"], [True, 3], err)
                    with open(os.path.join(s.workdir, "data", "system", "user.key")) as f:
                        key = f.read().strip()
                    [[text]] = rows(db, key, "SELECT text FROM basic WHERE id = 1;")
                    stored = json.loads(text)
                    self.assertEqual(stored["basic"]["account"], "pupil01")
                    aside = [n for n in os.listdir(folder) if n.startswith("user.db.damaged-")]
                    if rebuilt:
                        self.assertEqual(r["flashes"], ["本机保存的账号数据已损坏，已从服务器重新获取"], err)
                        self.assertEqual(r["user"][0], "Default")
                        self.assertEqual(len(aside), 1)
                        with open(os.path.join(folder, aside[0]), "rb") as f:
                            self.assertEqual(f.read(), original)
                    else:
                        self.assertNotIn("本机保存的账号数据已损坏，已从服务器重新获取", r["flashes"], err)
                        self.assertEqual(r["user"], ["Ocean", 2, "pupil01"])
                        self.assertEqual(aside, [])
                        self.assertIn("user.db of pupil01 re-keyed to the install key", err)
                        code, out = sqlcipher(db, "pupil01", "SELECT count(*) FROM basic;")
                        self.assertTrue(code != 0 or "Error" in out, "still keyed with the account name")
        finally:
            os.unlink(queue)

    def test_exit_writes_the_account_back(self):
        # "完全退出" closes the window after writing the pupil's record back
        # (here a changed pronunciation choice).
        body = """
await until(configured, 15000);
type('account', 'pupil01'); type('password', 'abc123'); click('login');
await until(shell, 20000);
w.Session.user.playControl.pronunciationType = 2;
w.document.querySelector('#component-header .header-close').click();
await until(() => popup() && popup().tip === '您确定要退出吗？');
press('完全退出');
await new Promise(() => {});      // the window closes under the script
"""
        with ApiService() as service, self.session("login-exit", service.address) as s:
            proc = s.start_client(PAGE + body, timeout=60)
            out, _ = proc.communicate(timeout=90)
            # the program ended from the button, under the waiting script
            self.assertNotIn("QUILLMAR_TEST_RESULT", out)
            self.assertIn("SQLite::destroy", s.read_log())
            data = os.path.join(s.workdir, "data")
            with open(os.path.join(data, "system", "user.key")) as f:
                key = f.read().strip()
            [[text]] = rows(os.path.join(data, "user_data", "pupil01", "user.db"), key, "SELECT text FROM basic WHERE id = 1;")
            record = json.loads(text)
            self.assertEqual([record["playControl"]["pronunciationType"], record["basic"]["account"]], [2, "pupil01"])

    def test_version_file_with_only_production(self):
        # A version file written before the environments said which is in
        # use: production, and the pupil logs in.
        body = """
const ok = await until(configured, 20000);
type('account', 'pupil01'); type('password', 'abc123'); click('login');
return {ok, env: w.ENV, active: w.Session.localVersion.production.active, shell: await until(shell, 20000)};
"""
        with ApiService() as service, self.session("login-only-production", service.address,
                                                   version={"production": {"versionNo": 3}}) as s:
            r, err = self.run_page(s, body)
        self.assertEqual(r, {"ok": True, "env": "production", "active": True, "shell": True}, err)

    def test_start_failures(self):
        # an online configuration without an API address
        no_api = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
        with open(ENGINE_JSON) as f:
            data = json.load(f)
        data["OnlineConfig"]["config"].pop("BASE_API")
        json.dump(data, no_api)
        no_api.close()
        body = """
await until(() => popup() && popup() !== 'loading', 12000);
return {popup: popup(), connected: !!w.Net.GRPCHandle(), config: w.Session.onlineConfig};
"""
        unreachable = "127.0.0.1:%d" % free_port()
        cases = [
            ("no version file", None, None, {"name": "normal", "title": "提示", "tip": "软件包损坏，请重新下载安装包安装程序！",
                                              "buttons": ["确定"]}, False),
            ("no configuration server", VERSION, unreachable, {"name": "normal", "title": "错误",
                                                               "tip": "连接服务器失败，请检查你的网络！", "buttons": ["重试"]}, True),
            ("configuration without address", VERSION, "service", {"name": "normal", "title": "错误",
                                                                   "tip": "请先更新软件，然后使用本软件。", "buttons": ["退出"]}, True),
        ]
        try:
            for name, version, online, expected, connecting in cases:
                with self.subTest(name):
                    service = ApiService(data=no_api.name) if online == "service" else None
                    try:
                        address = service.address if service else (online or unreachable)
                        with self.session("login-start-failure", address, version=version) as s:
                            r, err = self.run_page(s, body)
                    finally:
                        if service:
                            service.close()
                    self.assertEqual(r["popup"], expected, err)
                    self.assertEqual(r["connected"], connecting)
                    self.assertIsNone(r["config"])
        finally:
            os.unlink(no_api.name)


if __name__ == "__main__":
    unittest.main()
