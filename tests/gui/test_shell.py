"""The network library and the shell's popups, header and footer in the real
client under Xvfb, against the local api-service: the headers the service
sees, time-outs, the token and retry popups, batches, the popup queue, the
flash and the loading popup. Screenshots of the popups stay in the build's
test-artifacts folder."""

import base64
import hashlib
import json
import os
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from content_service import ContentService  # noqa: E402
from loopback_service import ApiService
from quillmar_gui import Session, parse_result
from test_pages import BOOTED

PROTO_DIR = os.environ.get("QM_PROTO_DIR", "")
TEST_PROTO_DIR = os.environ.get("QM_TEST_PROTO_DIR", "")

# Connects the library to the service, with the test methods' definitions
# added; `popup()` describes the popup on screen, `press(text)` clicks one
# of its buttons as a user would.
CONNECTED = BOOTED + """
const ADDRESS = %(address)s;
w.Net.PROTOS['api_test.proto'] = %(test_proto)s;
const T = w.CTip;
const popup = () => {
  const name = T.showing();
  if (!name) return null;
  const el = w.document.querySelector('#component-tip [data-popup="' + name + '"]');
  return {name, title: (el.querySelector('h3') || {}).textContent || '', tip: (el.querySelector('.tip-text') || {}).textContent || '',
          buttons: [...el.querySelectorAll('.tip-buttons button')].map(b => b.textContent),
          close: !!el.querySelector('[data-close]') && !el.querySelector('[data-close]').classList.contains('hide')};
};
const press = text => [...w.document.querySelectorAll('#component-tip .tip-buttons button')].find(b => b.textContent === text && b.offsetParent).click();
const call = (method, requestName, request, extra = {}) => ({method: '/appApi.test.Test/' + method, requestName: 'appApi.test.' + requestName,
  request, responseName: 'appApi.test.DelayReply', ...extra});
let connected = false;
w.Net.CreateGRPC(ADDRESS, () => { connected = true; });
if (!await until(() => connected)) throw new Error('no connection to the service');
"""


def signature():
    return base64.b64encode(hashlib.md5(b"12345612345").digest()).decode()


class ShellTest(unittest.TestCase):
    @staticmethod
    def connected(service, body):
        with open(os.path.join(TEST_PROTO_DIR, "api_test.proto")) as f:
            test_proto = f.read()
        return CONNECTED % {"address": json.dumps(service.address), "test_proto": json.dumps(test_proto)} + body

    def run_shell(self, name, body, screenshot, service=None, timeout=60):
        service = service or ApiService(PROTO_DIR, TEST_PROTO_DIR)
        try:
            script = self.connected(service, body)
            with Session(name=name) as s:
                result, proc, out, err = s.run_client(script, screenshot=screenshot, timeout=timeout)
            self.assertEqual(proc.returncode, 0, err)
            return result, err
        finally:
            service.close()

    def test_headers_time_outs_and_token(self):
        body = """
const out = {};
// connecting waits on a worker: the page keeps running meanwhile
let ticks = 0; const ticker = setInterval(() => ticks++, 20);
const started = Date.now();
w.Net.CreateGRPC('127.0.0.1:1', () => { out.wrongConnected = true; });
out.createReturnedMs = Date.now() - started;
await until(() => popup(), 8000);
clearInterval(ticker);
out.connectFailed = [popup(), ticks > 20];
press('重试');
w.Net.CreateGRPC(ADDRESS, () => { connected = true; });   // the good address wins over the pending retry
connected = false;
await until(() => connected);
await new Promise(r => setTimeout(r, 5500));              // the old retry's time has passed
out.reconnectedOnce = [connected, popup(), w.Net.GRPCHandle().getStatus()];
// headers as the service sees them, before and after login
const headers = () => new Promise(resolve => w.Net.GRPC({method: '/appApi.test.Test/Headers', requestName: 'appApi.Empty', request: {},
  responseName: 'appApi.test.HeaderList', success: v => resolve(v.headers), error: (m, s) => resolve({failed: s})}));
out.anonymous = await headers();
w.Session.user = {token: 'token-of-ann'};
out.loggedIn = await headers();
// a caller asking for a blocking call gets its handlers in order, later
const order = [];
const blockingAt = Date.now();
w.Net.GRPC(call('Delay', 'DelayRequest', {ms: 300, text: 'b'}, {async: false,
  success: () => order.push('success'), complete: () => order.push('complete')}));
out.blocking = [Date.now() - blockingAt < 200, order.length];
await until(() => order.length === 2);
out.blockingOrder = order;
// time-outs: 7 s against 5 s and against the default
const events = [];
let errorsSeen = 0;
w.Net.GRPC(call('Delay', 'DelayRequest', {ms: 7000, text: 'short'}, {timeout: 5000,
  success: () => events.push('5s success'), error: () => { errorsSeen++; }}));
w.Net.GRPC(call('Delay', 'DelayRequest', {ms: 7000, text: 'default'}, {
  success: v => events.push('default success ' + v.text), error: (m, s) => events.push('default error ' + s)}));
await until(() => popup(), 7000);
out.timedOut = [popup(), errorsSeen];
await until(() => events.length, 6000);
out.events = events;
T.hiddenTip();
// 16: the token popup, never the caller's error, then the login page
let callerError = 0;
w.Framework.module(w.APP, 'Dict');
w.Net.GRPC(call('Status', 'StatusRequest', {code: 16, message: 'token expired'}, {responseName: 'appApi.Empty',
  showLoading: true, error: () => { callerError++; }}));
await until(() => popup() && popup().title === '提示');
out.token = [popup(), callerError, T.queued()];
press('确定');
await until(() => w.Framework.currentModule === 'Login');      // the login page comes through its module
out.afterToken = [w.Session.user, w.Framework.currentModule, popup(), w.Tip.classList.contains('hide')];
// the popup stays on screen for the screenshot
w.Net.GRPC(call('Status', 'StatusRequest', {code: 16, message: 'again'}, {responseName: 'appApi.Empty'}));
await until(() => popup());
return out;
"""
        r, err = self.run_shell("shell-calls", body, "token-popup.png", timeout=90)
        self.assertLess(r["createReturnedMs"], 500)
        failed_popup, page_ran = r["connectFailed"]
        self.assertEqual(failed_popup, {"name": "normal", "title": "错误", "tip": "连接服务器失败，请检查你的网络！",
                                        "buttons": ["重试"], "close": False})
        self.assertTrue(page_ran, "the page's timers stopped while connecting")
        self.assertEqual(r["reconnectedOnce"], [True, None, 2])
        anonymous, logged_in = r["anonymous"], r["loggedIn"]
        for headers in (anonymous, logged_in):
            self.assertEqual((headers["publickey"], headers["requestid"], headers["sign"]), ("123456", "12345", signature()))
            self.assertIn("grpc-accept-encoding", headers)
        self.assertNotIn("token", anonymous)
        self.assertEqual(logged_in["token"], "token-of-ann")
        # a 5-second call fails on the 7-second answer with the retry popup,
        # not with the caller's error; the default 10 seconds are enough
        self.assertEqual(r["timedOut"], [{"name": "normal", "title": "错误", "tip": "网络异常，请求超时！",
                                          "buttons": ["重试", "返回"], "close": False}, 0])
        self.assertEqual(r["events"], ["default success default"])
        self.assertEqual(r["blocking"], [True, 0])
        self.assertEqual(r["blockingOrder"], ["success", "complete"])
        self.assertEqual(r["token"], [{"name": "normal", "title": "提示", "tip": "账号异地登陆或长时间未活跃，请重新登录！",
                                       "buttons": ["确定"], "close": False}, 0, []])
        self.assertEqual(r["afterToken"], [None, "Login", None, True])
        self.assertIn("token expired, 16", err)

    def test_batches_and_retries(self):
        body = """
const out = {};
const runs = {fast: 0, a: 0, b: 0, finished: 0, errors: 0};
const key = 'batch-' + Date.now();
const list = [
  call('Delay', 'DelayRequest', {ms: 10, text: 'fast'}, {success: () => runs.fast++}),
  call('Flaky', 'FlakyRequest', {key: key + 'a', failures: 1, code: 14}, {success: () => runs.a++, error: () => runs.errors++}),
  call('Flaky', 'FlakyRequest', {key: key + 'b', failures: 1, code: 14}, {success: () => runs.b++, error: () => runs.errors++}),
];
// no user: the retry popup offers only "重试"
w.Net.GRPCSome(list, () => runs.finished++);
out.loadingFirst = T.showing();
await until(() => popup() && popup().name === 'normal');
await new Promise(r => setTimeout(r, 300));              // the second failure has come too
out.popup = [popup(), T.queued(), {...runs}];
press('重试');
out.afterPress = [popup(), w.Tip.classList.contains('hide')];
await new Promise(r => setTimeout(r, 600));
out.before1000ms = {...runs};
await until(() => runs.finished, 5000);
await new Promise(r => setTimeout(r, 300));
out.finished = [{...runs}, T.showing(), w.Tip.classList.contains('hide')];
// a status the library does not handle reaches the caller's error
const seen = [];
w.Net.GRPC(call('Status', 'StatusRequest', {code: 5, message: 'no such thing'}, {responseName: 'appApi.Empty',
  error: (m, s) => seen.push([String(m), s])}));
await until(() => seen.length);
out.otherStatus = [seen, popup()];
// a logged-in user may also go back: "返回" ends the call as given up,
// "重试" sends it again; either way it ends once
w.Session.user = {token: 't'};
const ends = {};
const record = tag => ({success: () => ends[tag].push(['success']), error: (m, s) => ends[tag].push(['error', String(m), s]),
                        complete: (v, s) => ends[tag].push(['complete', s])});
for (const [tag, code, answer] of [['back14', 14, '返回'], ['back4', 4, '返回'], ['back2', 2, '返回'], ['retry14', 14, '重试'],
                                   ['retry4', 4, '重试']]) {
  ends[tag] = [];
  w.Net.GRPC(answer === '返回' ? call('Status', 'StatusRequest', {code, message: 'down'}, {responseName: 'appApi.Empty', ...record(tag)})
                              : call('Flaky', 'FlakyRequest', {key: key + tag, failures: 1, code}, record(tag)));
  await until(() => popup());
  if (tag === 'back2') out.withUser = popup();
  ends[tag].push(['asked', popup().tip]);
  press(answer);
  await until(() => ends[tag].some(e => e[0] === 'complete'), 5000);
}
out.ends = ends;
out.afterBack = [popup(), w.Tip.classList.contains('hide'), w.Net.pending()];
w.Session.user = null;
// a stream with the call headers; closing it does not hold the page
const streamed = [];
const handle = w.Net.GRPCS({method: '/appApi.test.Test/Echo', responseName: 'appApi.test.EchoMessage',
  received: m => streamed.push(m.text), finish: (m, code) => streamed.push('finish ' + code)});
handle.sendStream({requestName: 'appApi.test.EchoMessage', request: {seq: 1, text: 'hello'}});
await until(() => streamed.length);
const closing = Date.now();
w.Net.GRPCCS();
out.closeReturnedMs = Date.now() - closing;
await until(() => streamed.length > 1);
out.stream = [handle === w.Net.GRPCHandle(), streamed];
// the popup on screen for the screenshot
w.Net.GRPC(call('Status', 'StatusRequest', {code: 14, message: 'down'}, {responseName: 'appApi.Empty'}));
await until(() => popup());
return out;
"""
        r, err = self.run_shell("shell-batch", body, "retry-popup.png")
        self.assertEqual(r["loadingFirst"], "loading")
        retry = {"name": "normal", "title": "错误", "tip": "网络异常，请检查你的网络！", "buttons": ["重试"], "close": False}
        popup, queued, runs = r["popup"]
        self.assertEqual(popup, retry)
        self.assertEqual(queued, [])   # one popup for the batch's two failures
        self.assertEqual(runs, {"fast": 1, "a": 0, "b": 0, "finished": 0, "errors": 0})
        self.assertEqual(r["afterPress"], [None, True])
        self.assertEqual(r["before1000ms"], runs)   # the retry waits a second
        # after the retry every success handler has run once, the finished
        # callback once, and no popup is left
        self.assertEqual(r["finished"], [{"fast": 1, "a": 1, "b": 1, "finished": 1, "errors": 0}, None, True])
        self.assertEqual(r["otherStatus"], [[["no such thing", 5]], None])
        self.assertEqual(r["withUser"]["buttons"], ["重试", "返回"])
        self.assertEqual(r["afterBack"], [None, True, 0])
        given_up = -2
        for tag, text in (("back14", "网络异常，请检查你的网络！"), ("back4", "网络异常，请求超时！"), ("back2", "网络异常，请检查你的网络！")):
            self.assertEqual(r["ends"][tag], [["asked", text], ["error", text, given_up], ["complete", given_up]], tag)
        for tag, text in (("retry14", "网络异常，请检查你的网络！"), ("retry4", "网络异常，请求超时！")):
            self.assertEqual(r["ends"][tag], [["asked", text], ["success"], ["complete", 0]], tag)
        # the batch's two failures and the retried call's one
        self.assertEqual(err.count("flaky failure 1, 14"), 3)
        self.assertLess(r["closeReturnedMs"], 200)
        self.assertEqual(r["stream"], [True, ["hello", "finish 0"]])
        self.assertIn("close grpc stream...", err)

    def test_http_requests(self):
        body = """
const BASE = %s;
const events = [];
const on = tag => ({output: Symbol.for('string'),
  success: (a, b) => events.push([tag, 'success', typeof a === 'string' ? a : typeof a, b]),
  error: (a, b) => events.push([tag, 'error', b]),
  complete: (a, b) => events.push([tag, 'complete', b])});
const settled = n => until(() => events.filter(e => e[1] === 'complete').length >= n);
const out = {};
// handlers run after the call returned: the transfer is on a worker
out.id = typeof w.Net.G({url: BASE + '/echo?body=plain', ...on('get')});
out.eventsAtReturn = events.length;
w.Net.PB({url: BASE + '/echo?body=pb', ...on('pb')});
await settled(2);
w.Session.user = {token: 'token-of-ann'};
w.Net.P({url: BASE + '/echo?body=post', headers: {'x-own': 'mine'}, ...on('post')});
w.Net.H({url: BASE + '/echo', ...on('head')});
await settled(4);
// a failure with a text of its own: the flash first, then the caller's error
w.Net.G({url: 'foo://nowhere/', ...on('bad')});
await until(() => events.some(e => e[0] === 'bad' && e[1] === 'error'));
const flash = w.document.getElementById('tip-flash');
out.flash = [!flash.classList.contains('hide'), flash.querySelector('.flash-title').textContent];
// a request cancelled by its id ends with 23
const slow = w.Net.G({url: BASE + '/echo?delay_ms=5000&body=slow', ...on('slow')});
await new Promise(r => setTimeout(r, 300));
const cancelledAt = Date.now();
w.Net.C(slow);
await until(() => events.some(e => e[0] === 'slow' && e[1] === 'complete'));
out.cancelMs = Date.now() - cancelledAt;
out.events = events.filter(e => e[1] !== 'complete');
return out;
"""
        content = ContentService()
        try:
            r, err = self.run_shell("shell-http", body % json.dumps(content.base), "http-flash.png")
            recorded = {r["query"].split("body=")[-1] if "body=" in r.get("query", "") else r["method"]: r["headers"]
                        for r in content.recorded()}
        finally:
            content.close()
        self.assertEqual(r["id"], "number")
        self.assertEqual(r["eventsAtReturn"], 0)
        self.assertEqual(r["flash"], [True, "不支持的网络协议"])
        self.assertLess(r["cancelMs"], 2000)
        self.assertEqual(sorted(map(tuple, r["events"])), sorted([
            ("get", "success", "plain", 200), ("pb", "success", "pb", 200), ("post", "success", "post", 200),
            ("head", "success", "object", 200), ("bad", "error", 1), ("slow", "error", 23)]))
        identity = {"publickey": "123456", "requestid": "12345", "sign": signature()}
        lower = {k: {name.lower(): v for name, v in h.items()} for k, h in recorded.items()}
        self.assertFalse(set(identity) & set(lower["plain"]) or "token" in lower["plain"])
        self.assertEqual({k: lower["pb"].get(k) for k in identity}, identity)
        self.assertNotIn("token", lower["pb"])
        self.assertEqual((lower["post"]["token"], lower["post"]["x-own"]), ("token-of-ann", "mine"))
        self.assertEqual(lower["HEAD"]["token"], "token-of-ann")

    def test_study_dialog_closes_only_with_an_undo(self):
        script = BOOTED + """
const T = w.CTip;
const closeButton = () => w.document.querySelector('#tip-study [data-close]');
const state = () => [T.showing(), !closeButton().classList.contains('hide'),
  [...w.document.querySelectorAll('#tip-study .tip-buttons button')].map(b => b.textContent)];
const undone = [];
const out = {};
// the course centre: closing undoes what the dialog stood for, once
T.studyDialog('<p>r</p>', '<p>t</p>', [{text: '开始学习', func: T.hiddenTip}], '<p>o</p>', () => { undone.push('db'); T.hiddenTip(); });
out.closable = state();
out.texts = ['result', 'tip', 'tipOther'].map(k => T.model('study')[k]);
closeButton().click();
out.afterClose = [T.showing(), undone.slice()];
// a lesson's dialog: no close button, its buttons decide
T.studyDialog('r', 't', [{text: '继续', func: T.hiddenTip}]);
out.plain = state();
out.plainTipOther = T.model('study').tipOther;
[...w.document.querySelectorAll('#tip-study .tip-buttons button')][0].click();
out.afterButton = [T.showing(), undone.slice()];
return out;
"""
        with Session(name="study-dialog") as s:
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["closable"], ["study", True, ["开始学习"]], err)
        self.assertEqual(r["texts"], ["<p>r</p>", "<p>t</p>", "<p>o</p>"])
        self.assertEqual(r["afterClose"], [None, ["db"]])
        self.assertEqual(r["plain"], ["study", False, ["继续"]])
        self.assertEqual(r["plainTipOther"], "")
        self.assertEqual(r["afterButton"], [None, ["db"]])

    def test_popups_header_and_footer(self):
        data = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
        with open(os.path.join(os.environ["QM_BIN_DIR"], "api-service-data", "engine.json")) as f:
            engine = json.load(f)
        engine["GetTimestamp"] = {"offsetSeconds": 90}   # the local clock is 90 s behind the service
        json.dump(engine, data)
        data.close()
        body = """
const out = {};
out.idle = [w.Tip.classList.contains('hide'), T.showing(),
            [...w.Tip.querySelectorAll('[data-popup], #tip-flash')].every(e => e.classList.contains('hide'))];
// two modals in a row: the second waits for the first to go
T.showTip('normal', {title: 'first', tip: 'one', buttons: [{text: 'ok', func: () => T.hiddenTip()}]});
T.showTip('normal', {title: 'second', tip: 'two', close: false});
out.queue = [popup(), T.queued(), w.Tip.classList.contains('dim')];
press('ok');
out.second = popup();
T.hiddenTip();
out.empty = [popup(), w.Tip.classList.contains('hide')];
// a flash over a modal leaves the modal and the queue alone
T.showTip('normal', {title: 'modal'});
T.showTip('normal', {title: 'next'});
T.showFlash({title: 'flash', time: 400});
const flash = w.document.getElementById('tip-flash');
out.flash = [!flash.classList.contains('hide'), flash.textContent.includes('flash'), popup().title, T.queued(), w.Tip.classList.contains('dim')];
await until(() => flash.classList.contains('hide'), 20000);
out.afterFlash = [flash.classList.contains('hide'), popup().title, T.queued(), w.Tip.classList.contains('hide')];
T.hiddenTip(); T.hiddenTip();
// a flash alone hides the layer again after its time (2 s by default)
const flashShown = Date.now();
T.showFlash({title: 'alone'});
out.flashAlone = [w.Tip.classList.contains('hide'), w.Tip.classList.contains('dim')];
// measured from the page: a busy machine may hide it late, never early
await until(() => flash.classList.contains('hide'), 20000);
out.flashAt1700 = Date.now() - flashShown >= 1700;
out.flashAt2300 = [flash.classList.contains('hide'), w.Tip.classList.contains('hide')];
// loading: hidden before it was shown never shows later
T.showTip('normal', {title: 'busy'});
T.showLoading();
out.loadingQueued = T.queued();
T.hiddenLoading();
T.hiddenTip();
await new Promise(r => setTimeout(r, 100));
out.loadingNever = [T.showing(), w.document.getElementById('tip-loading').classList.contains('hide'), w.Tip.classList.contains('hide')];
// a shown loading popup gives way to what queued behind it
T.showLoading(); T.showLoading();
T.showTip('normal', {title: 'after loading'});
out.loadingShown = [T.showing(), T.queued()];
T.hiddenLoading();
out.afterLoading = popup().title;
T.hiddenTip();
T.showLoading(); T.clearPopup(); T.hiddenLoading();
out.loadingGone = [T.showing(), w.Tip.classList.contains('hide')];
// button parameters, 0 and "" included
const got = [];
for (const p of [0, '', 'x', null, undefined, false]) T.callBack((...a) => got.push(a), p);
T.callBack('not a function', 1);
out.params = got;
// the grade popup: a stage, then a grade
T.showTip('grade', {grades: [{stage: {id: 1, title: '小学'}, grade: [{id: 11, title: '一年级'}, {id: 12, title: '二年级'}]},
                             {stage: {id: 2, title: '初中'}, grade: [{id: 21, title: '初一'}]}]});
T.checkGrade(T.model('grade').grades[0]);
T.checkLevel({id: 12, title: '二年级'});
const g = T.model('grade').current_grade;
out.grade = [g.selectedStage, g.selectedGrade, g.selectedTitle,
             w.document.querySelector('#tip-grade .grade-select').textContent];
T.hiddenTip();
// header: logo, tools, the clock following the service's time
w.Framework.component(w.Header, 'header', {tools: ['network', 'power']});
const H = w.CHeader;
const shown = [...w.document.querySelectorAll('#component-header [data-tool]')].filter(e => !e.classList.contains('hide')).map(e => e.dataset.tool);
const minute = d => d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0') + ' ' +
  String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
out.header = [w.document.querySelector('#component-header .header-logo').getAttribute('src'), shown,
              w.document.querySelector('#component-header .header-time').textContent === minute(new Date())];
// the battery (this machine has none: the reading is played by a stand-in)
const power = () => w.document.querySelector('#component-header .header-percent').textContent;
const realGetPower = w.Utils.getPower;
out.power = [power()];
for (const reading of [42, -1, 255]) {
  w.Utils.getPower = cb => cb(reading);
  H.readPower();
  out.power.push(power());
}
w.Utils.getPower = realGetPower;
H.setNetworkEnable(false);
out.network = w.document.querySelector('#component-header .header-network').getAttribute('src');
// the service answers whole seconds: the difference is 89 s to 90 s, less
// the time the answer took on a busy machine
const asked = Date.now();
H.setDataTimeFromServer();
await until(() => H.state().diffLocalAndServer !== 0, 30000);
out.answerSeconds = (Date.now() - asked) / 1000;
const least = (89 - out.answerSeconds) * 1000;
out.diff = H.state().diffLocalAndServer;
out.stamp = H.getTimestampMS() - Math.floor(Date.now() / 1000);
out.datetime = H.getDatetimeText();
out.datetimeExpected = [new Date(Date.now() + least), new Date(Date.now() + 91000)].map(d => minute(d));
// the connection poll shows the ready channel (every 2 s; a busy machine
// polls late), and the clock's tick moves it to the service's time
const network = () => w.document.querySelector('#component-header .header-network').getAttribute('src');
w.Net.ConnectStatusChanged();
await until(() => network().endsWith('/wireless.png'), 30000);
out.networkPolled = network();
const ahead = () => [new Date(Date.now() + least), new Date(Date.now() + 91000)].map(minute);
const clockAhead = () => ahead().includes(w.document.querySelector('#component-header .header-time').textContent);
await until(clockAhead, 30000);
out.clock = clockAhead();
// closing: without a user a plain question; with one, logging out is offered
H.close();
out.closeAnonymous = popup();
press('取消');
w.Session.user = {token: 't', basic: {nickname: 'Ann', account: '13800000000'}};
H.setUserInfo();
out.user = w.document.querySelector('#component-header .header-user').textContent.trim();
await w.Framework.module(w.APP, 'Dict');         // shown once its module has started it
H.close();
out.closeUser = popup();
press('退出至登录页面');
await until(() => w.Framework.currentModule === 'Login');
out.afterLogout = [w.Session.user, w.Framework.currentModule, popup()];
// footer: the five entries and the subjects
w.Framework.component(w.Footer, 'footer', 'English');
const F = w.CFooter;
out.footer = [...w.document.querySelectorAll('#component-footer .footer-item')].map(e => e.textContent);
const learnItem = w.document.querySelector('#component-footer .footer-item[data-module="LearnCenter"]');
const cover = w.document.querySelector('#component-footer .footer-cover');
// each screen is current once its module has started it
F.toModule('Dict');
await until(() => w.Framework.currentModule === 'Dict');
const dict = w.Framework.currentModule;
const iconAway = learnItem.querySelector('img').getAttribute('src');
learnItem.dispatchEvent(new w.MouseEvent('mouseenter'));
out.hover = [iconAway, !cover.classList.contains('hide'), learnItem.querySelector('img').getAttribute('src'),
             [...cover.querySelectorAll('button')].map(b => b.textContent)];
learnItem.dispatchEvent(new w.MouseEvent('mouseleave'));
out.hover.push(cover.classList.contains('hide'));
F.toModule('LearnCenter');
await until(() => w.Framework.currentModule === 'English');
const learn = w.Framework.currentModule;
F.toProject('Composition');
await until(() => w.Framework.currentModule === 'Composition');
out.footerRoutes = [dict, learn, w.Framework.currentModule, F.currentProject(),
  w.document.querySelector('#component-footer .footer-item img').getAttribute('src')];
// on screen for the screenshot: a question with a flash over it
T.showTip('normal', {title: '提示', tip: '您确定要退出吗？', tipDetails: '细节', buttons: [{text: '确定'}, {text: '取消'}]});
T.showFlash({title: '保存成功', content: '已保存', time: 60000});
return out;
"""
        try:
            r, err = self.run_shell("shell-popups", body, "popups.png", timeout=120,
                                    service=ApiService(PROTO_DIR, TEST_PROTO_DIR, data=data.name))
        finally:
            os.unlink(data.name)
        self.assertEqual(r["idle"], [True, None, True])
        self.assertEqual(r["queue"], [{"name": "normal", "title": "first", "tip": "one", "buttons": ["ok"], "close": True},
                                      ["normal"], True])
        self.assertEqual(r["second"], {"name": "normal", "title": "second", "tip": "two", "buttons": [], "close": False})
        self.assertEqual(r["empty"], [None, True])
        self.assertEqual(r["flash"], [True, True, "modal", ["normal"], True])
        self.assertEqual(r["afterFlash"], [True, "modal", ["normal"], False])
        self.assertEqual(r["flashAlone"], [False, False])
        self.assertTrue(r["flashAt1700"])
        self.assertEqual(r["flashAt2300"], [True, True])
        self.assertEqual(r["loadingQueued"], ["loading"])
        self.assertEqual(r["loadingNever"], [None, True, True])
        self.assertEqual(r["loadingShown"], ["loading", ["normal"]])
        self.assertEqual(r["afterLoading"], "after loading")
        self.assertEqual(r["loadingGone"], [None, True])
        self.assertEqual(r["params"], [[0], [""], ["x"], [], [], [False]])
        self.assertIn("button callback not is function!", err)
        self.assertEqual(r["grade"], [1, 12, "小学二年级", "小学二年级"])
        self.assertEqual(r["header"], ["this://db/data/static/components/header/img/logo_1.svg", ["network", "power"], True])
        self.assertEqual(r["network"], "this://db/data/static/components/header/img/Broken_network.png")
        # -1 keeps the last percent, 255 shows as full
        self.assertEqual(r["power"], ["100%", "42%", "42%", "100%"])
        self.assertEqual(r["networkPolled"], "this://db/data/static/components/header/img/wireless.png")
        self.assertTrue(89 - r["answerSeconds"] <= r["diff"] <= 91, r)
        self.assertLessEqual(abs(r["stamp"] - r["diff"]), 1, r)   # seconds, not milliseconds
        self.assertRegex(r["datetime"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertIn(r["datetime"][:16], r["datetimeExpected"])
        self.assertTrue(r["clock"])
        question = {"name": "normal", "title": "提示", "tip": "您确定要退出吗？", "close": True}
        self.assertEqual(r["closeAnonymous"], {**question, "buttons": ["确定", "取消"]})
        self.assertEqual(r["user"], "Ann 13800000000")
        self.assertEqual(r["closeUser"], {**question, "buttons": ["完全退出", "退出至登录页面"]})
        self.assertEqual(r["afterLogout"], [None, "Login", None])
        self.assertEqual(r["footer"], ["服务中心", "备忘本", "学习中心", "学习统计", "词典"])
        icons = "this://db/data/static/components/footer/img/English"
        self.assertEqual(r["hover"], [icons + ".png", True, icons + "_ed.png", ["英语", "语文"], True])
        self.assertEqual(r["footerRoutes"], ["Dict", "English", "Composition", "Composition",
                                             "this://db/data/static/components/footer/img/Composition_ed.png"])

    def test_idle_header_writes_only_what_changed(self):
        # The header idles across a minute boundary (the page's clock moved
        # to 8 s before one), the connection poll keeps finding the channel
        # ready, and the battery (a stand-in power-supply tree) reads 80 %
        # on battery, then 35 % charging. Every write into the header is
        # recorded: each must show something new.
        body = """
w.Framework.component(w.Header, 'header', {tools: ['network', 'power']});
const el = sel => w.document.querySelector('#component-header ' + sel);
const frame = document.getElementById('content').contentWindow;
const realNow = frame.Date.now.bind(frame.Date);
const minute = d => d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0') + ' ' +
  String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
const boundary = (Math.floor(realNow() / 60000) + 2) * 60000;
const shift = boundary - 8000 - realNow();
const before = minute(new Date(boundary - 60000)), after = minute(new Date(boundary));
const writes = [];
const what = n => { const e = n.nodeType === 1 ? n : n.parentElement; return e.id || e.className; };
new w.MutationObserver(rs => rs.forEach(r => writes.push([what(r.target), r.type === 'attributes'
  ? r.attributeName + '=' + r.target.getAttribute(r.attributeName) : r.target.textContent])))
  .observe(el('').parentElement, {subtree: true, childList: true, attributes: true, characterData: true});
frame.Date.now = () => realNow() + shift;
w.Net.ConnectStatusChanged();
const percent = () => el('.header-percent').textContent;
const out = {};
out.crossed = await until(() => el('.header-time').textContent === after, 30000);
out.firstReading = await until(() => percent() === '80%', 30000);
console.log('header battery seen 80%');
out.charging = await until(() => percent() === '35%', 40000);
// two more clock ticks and connection polls after the last change
await new Promise(r => setTimeout(r, 11000));
frame.Date.now = realNow;
out.expected = [before, after];
out.writes = writes;
out.shown = [el('.header-time').textContent, percent(), el('#power').value, el('#charge').classList.contains('hide'),
             el('#power').classList.contains('hide'), el('.header-network').getAttribute('src')];
return out;
"""

        def tree(folder, status, capacity, online):
            for supply, files in (("AC", {"type": "Mains", "online": online}),
                                  ("BAT0", {"type": "Battery", "present": "1", "status": status, "capacity": capacity})):
                os.makedirs(os.path.join(folder, supply))
                for name, text in files.items():
                    with open(os.path.join(folder, supply, name), "w") as f:
                        f.write(text + "\n")

        service = ApiService(PROTO_DIR, TEST_PROTO_DIR)
        try:
            with Session(name="shell-idle-header") as s:
                root = os.path.join(s.workdir, "power")
                tree(os.path.join(s.workdir, "discharging"), "Discharging", "80", "0")
                tree(os.path.join(s.workdir, "charging"), "Charging", "35", "1")
                os.symlink(os.path.join(s.workdir, "discharging"), root)
                proc = s.start_client(self.connected(service, body), timeout=150, QUILLMAR_POWER_SUPPLY_ROOT=root)

                def plug_in():
                    while "header battery seen 80%" not in s.read_log():
                        if proc.poll() is not None:
                            return
                        time.sleep(0.05)
                    os.symlink(os.path.join(s.workdir, "charging"), root + ".new")
                    os.replace(root + ".new", root)
                mover = threading.Thread(target=plug_in)
                mover.start()
                out, _ = proc.communicate(timeout=180)
                mover.join()
                r = parse_result(out)
        finally:
            service.close()
        self.assertTrue(r["crossed"] and r["firstReading"] and r["charging"], r)
        img = "this://db/data/static/components/header/img/"
        self.assertEqual(r["shown"], [r["expected"][1], "35%", 35, False, True, img + "wireless.png"])
        # the clock: the minute before the boundary (unless the first tick
        # came after it) and the one after; the two readings and the
        # charging mark taking the meter's place once; the ready network
        # never again
        clock = [text for where, text in r["writes"] if where == "header-time"]
        self.assertIn(clock, [r["expected"], r["expected"][1:]], r)
        self.assertEqual([w for w in r["writes"] if w[0] != "header-time"], [
            ["power", "value=80"],
            ["header-percent", "80%"],
            ["power", "class=hide"],
            ["charge", "class="],
            ["power", "value=35"],
            ["header-percent", "35%"],
        ], r)

if __name__ == "__main__":
    unittest.main()
