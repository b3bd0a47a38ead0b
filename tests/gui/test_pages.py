"""The pages in the real client under Xvfb: the boot page and its includes,
the module framework, the configuration tables, the page runtime's helpers
and the view's safety rules. Screenshots stay in the build's test-artifacts
folder."""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import urllib.request

from quillmar_gui import Session
from test_client import WAIT_HELPER

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from content_service import ContentService  # noqa: E402

# Waits until the boot page shows its first module; `w` is its window.
BOOTED = WAIT_HELPER + """
const w = pageWindow();
if (!await until(() => w.Framework && w.Framework.currentModule === 'Login' && w.document.getElementById('module-Login')))
  throw new Error('the boot page did not show its first module');
// The working folder holds no version file: the start stops with its popup,
// which these tests put aside.
if (w.CTip) { w.CTip.clearPopup(); w.CTip.hiddenTip(); }
// The boot opens the log in a timer it sets at the page's load, which came
// before this script: a timer set now runs after it.
await new Promise(r => w.setTimeout(r, 0));
"""

APP = "this://app/"
# Every page script is a module, imported, never included.
BOOT_INCLUDES = []

ROUTES = ["Login", "English", "Learn", "Service", "Memo", "Dict", "Composition", "Test", "TestResult",
          "TestPaper", "Vocabulary", "Statistic", "Setting"]


class PagesTest(unittest.TestCase):
    def test_boot_includes_each_script_once(self):
        script = BOOTED + """
const started = (route) => pageStarted(w, route);
await until(() => started('Login'));
const boot = w.QuillmarRuntime.trace();
const opened = [];
// every route opens, some twice, and back returns to the one before
for (const route of [...%s, 'English', 'Login']) {
  await w.Framework.module(w.APP, route);
  opened.push([route, w.Framework.currentModule, !!w.document.getElementById('module-' + route), started(route)]);
}
await w.backLastModule();
const back = [w.Framework.currentModule, !!w.document.getElementById('module-English')];
w.Framework.component(w.Tip, 'tip');
return {boot, opened, back, after: w.QuillmarRuntime.trace(), containers: [...w.document.body.children].map(e => e.id),
        tipHidden: w.Tip.classList.contains('hide'), title: w.document.title};
""" % ROUTES
        with Session(name="boot") as s:
            # the last module shown: "English", back from "Login"
            result, proc, out, err = s.run_client(script, screenshot="module-page.png")
        self.assertEqual(result["boot"], [APP + p for p in BOOT_INCLUDES], err)
        for route, current, shown, started in result["opened"]:
            self.assertEqual((current, shown, started), (route, True, True), route)
        self.assertEqual(result["back"], ["English", True])
        # revisiting screens includes nothing either: each screen's module is
        # imported
        modules = []
        self.assertEqual(result["after"], result["boot"] + modules)
        self.assertEqual(result["containers"][:4], ["div_header", "div_app", "div_footer", "div_tip"])
        self.assertTrue(result["tipHidden"])
        self.assertEqual(result["title"], "CLIENT")
        self.assertIn("CONSOLE LOG Wecome to use quillmar", err)

    def test_framework_failures_and_parameters(self):
        script = BOOTED + """
const F = w.Framework, html = () => w.APP.innerHTML;
const shown = html();
const out = {};
F.back(w.APP);                                   // no previous module yet
out.backWithoutPrevious = html() === shown && F.currentModule === 'Login';
F.module(w.APP, 'NoSuchRoute');
out.unknownRoute = html() === shown && F.currentModule === 'Login';
const tipBefore = w.Tip.innerHTML;
F.component(w.Tip, 'noSuchComponent', 7);
out.unknownComponent = w.Tip.innerHTML === tipBefore && F.getParam('noSuchComponent') === null;
F.module(w.APP, 'Dict', {word: 'apple'});
await until(() => pageStarted(w, 'Dict'));
out.params = [F.getParam('Dict'), F.getParam('Dict')];
F.component(w.Footer, 'setCourse', 'p');
out.componentParams = [F.getParam('setCourse'), F.getParam('setCourse')];
await F.module(w.APP, 'Memo');
out.nullParam = 'Memo' in F.params;
out.lastModule = F.lastModule;
// a fragment's inline scripts run in order, each time it is shown; one that
// fails leaves the container as it was
w.ran = [];
const page = '<p id="x">x</p><script>ran.push(document.getElementById("x") ? "first" : "none")<\\/script><script>ran.push("second")<\\/script>';
w.QuillmarPage.loadHtml(w.Footer, page);
w.QuillmarPage.loadHtml(w.Footer, page);
out.ran = w.ran;
const footer = w.Footer.innerHTML;
try { w.QuillmarPage.loadHtml(w.Footer, '<b>new</b><script>throw new Error("boom")<\\/script>'); out.failed = 'no error'; }
catch (e) { out.failed = String(e.message); }
out.footerKept = w.Footer.innerHTML === footer;
// destroy calls the current module's destroy once and forgets it
let destroyed = 0;
await until(() => w.Memo);                      // the notebook's module has loaded
w.Memo.destroy = () => { destroyed++; };
F.destroy(); F.destroy();
out.destroyed = [destroyed, F.currentModule];
F.mix({extra: 5, DEV: true});
out.mixed = F.extra;
// a screen's module starts it each time it is shown, while the module is
// loaded only the first time
await until(() => w.Login && w.Login.current);
let inits = 0;
w.Login.init = () => { inits++; };
const includes = w.QuillmarRuntime.trace().length;
F.module(w.APP, 'Login');
await until(() => inits >= 1);
F.module(w.APP, 'Login');
await until(() => inits >= 2);
out.started = [inits, w.QuillmarRuntime.trace().length - includes];
return out;
"""
        with Session(name="framework") as s:
            result, proc, out, err = s.run_client(script)
        self.assertEqual(result, {
            "backWithoutPrevious": True, "unknownRoute": True, "unknownComponent": True,
            "params": [{"word": "apple"}, None], "componentParams": ["p", None], "nullParam": True,
            "lastModule": "Dict", "ran": ["first", "second", "first", "second"], "failed": "boom",
            "footerKept": True, "destroyed": [1, None], "mixed": 5, "started": [2, 0]}, err)
        self.assertIn("ERROR : unknown component noSuchComponent", err)

    def test_module_screens(self):
        # A screen whose module the framework imports: the module counts its
        # evaluations and what `show` and `destroy` were handed, and the
        # routes `show` sees; "broken" throws from `show`; "missing" names
        # no file.
        sample = """
import { QuillmarRuntime } from "this://app/runtime/include.js";
import { Framework } from "this://app/framework/framework.js";
export const calls = [];
calls.push(['evaluated', QuillmarRuntime.APP]);
export function show(container, parameter) {
  calls.push(['show', container.id, container.querySelector('.sample') ? 'markup first' : 'no markup', parameter,
              Framework.currentModule, Framework.lastModule]);
}
export function destroy() { calls.push(['destroy']); }
"""
        broken = "export function show() { throw new Error('cannot start'); }\n"
        script = BOOTED + """
const F = w.Framework, R = w.QuillmarRuntime;
const screen = (module, path = 'modules/sample/sample.html') => ({path, module, title: 'sample'});
F.routers.Sample = screen('this://db/modules/sample/sample.js');
F.routers.Broken = screen('this://db/modules/sample/broken.js');
F.routers.Missing = screen('this://db/modules/sample/missing.js');
F.components.sample = screen('this://db/modules/sample/sample.js');
const mark = () => [F.currentModule, F.lastModule, !!w.APP.querySelector('.sample')];
const out = {};
const includes = R.trace().length;
out.first = [await F.module(w.APP, 'Sample', {n: 1}), ...mark(), F.params.Sample];
out.second = [await F.module(w.APP, 'Sample', {n: 2}), ...mark()];
const sample = F.screens.get('Sample');
// failures leave the container and the current screen as they were
const shown = w.APP.innerHTML;
out.missing = [await F.module(w.APP, 'Missing'), ...mark(), w.APP.innerHTML === shown];
out.broken = [await F.module(w.APP, 'Broken'), ...mark(), w.APP.innerHTML === shown, 'Broken' in F.params];
// a newer navigation wins over a module screen still on its way
const late = F.module(w.APP, 'Sample', 'late');
F.module(w.APP, 'Login');
out.overtaken = [await late, ...mark()];
out.component = await F.component(w.Footer, 'sample', 'for the footer');
await F.module(w.APP, 'Sample', 3);
F.destroy(); F.destroy();
out.back = [await F.back(w.APP, 'Sample'), ...mark()];
// a page without a route, in a box of its own: the route stays; a box gone
// with the screen that held it before the module came shows nothing
F.inner['modules/sample/sample.html'] = {module: 'this://db/modules/sample/sample.js'};
const box = w.document.createElement('div');
box.id = 'box';
w.Footer.append(box);
out.page = [await F.page(box, 'modules/sample/sample.html', 'inner'), ...mark()];
const left = F.page(box, 'modules/sample/sample.html', 'gone');
box.remove();
out.left = await left;
// nor one on its way inside a screen the pupil is leaving, before the next
// screen has replaced it
const holder = w.document.createElement('div');
holder.id = 'holder';
holder.append(box);
w.Footer.append(holder);
const behind = F.page(box, 'modules/sample/sample.html', 'left behind');
const next = F.component(holder, 'sample', 'next');
out.behind = [await behind, await next];
out.calls = sample.calls;
out.includes = R.trace().length - includes;
return out;
"""
        with Session(name="module-screens") as s:
            folder = os.path.join(s.workdir, "res-folder")
            shutil.copytree(os.environ["QM_RES_SOURCE"], folder)
            os.makedirs(os.path.join(folder, "modules", "sample"), exist_ok=True)
            for name, text in [("sample.html", '<div class="sample">sample</div>'), ("sample.js", sample),
                               ("broken.js", broken)]:
                with open(os.path.join(folder, "modules", "sample", name), "w") as f:
                    f.write(text)
            os.remove(os.path.join(s.workdir, "res"))
            subprocess.run([os.environ["QM_RES_BUILDER"], folder, os.path.join(s.workdir, "res"),
                            os.path.join(s.workdir, "quillmar.conf"), "--pages", os.environ["QM_RES_PAGES"]],
                           check=True, capture_output=True)
            result, proc, out, err = s.run_client(script)
        self.assertEqual(result["first"], [True, "Sample", "Login", True, {"n": 1}], err)
        self.assertEqual(result["second"], [True, "Sample", "Sample", True])
        self.assertEqual(result["missing"], [False, "Sample", "Sample", True, True])
        self.assertEqual(result["broken"], [False, "Sample", "Sample", True, True, False])
        self.assertEqual(result["overtaken"], [False, "Login", "Sample", False])
        self.assertTrue(result["component"])
        self.assertEqual(result["back"], [True, "Sample", "Login", True])
        self.assertEqual(result["page"], [True, "Sample", "Login", True])
        self.assertFalse(result["left"])
        self.assertEqual(result["behind"], [False, True])
        self.assertEqual(result["calls"], [
            ["evaluated", APP],  # imported once for every showing
            ["show", "div_app", "markup first", {"n": 1}, "Sample", "Login"],
            ["show", "div_app", "markup first", {"n": 2}, "Sample", "Sample"],
            ["show", "div_footer", "markup first", "for the footer", "Login", "Sample"],
            ["show", "div_app", "markup first", 3, "Sample", "Login"],
            ["destroy"],  # once: the second destroy finds no current screen
            ["show", "div_app", "markup first", None, "Sample", "Login"],
            ["show", "box", "markup first", "inner", "Sample", "Login"],
            ["show", "holder", "markup first", "next", "Sample", "Login"],
        ])
        self.assertEqual(result["includes"], 0)
        self.assertIn("cannot start", err)

    def test_module_registry_in_test_mode(self):
        # The test mode opens the registry of exported names; the harness
        # answers from it before the window's own members.
        script = BOOTED + """
const registry = w.document.defaultView.QuillmarModules;
const names = ['Framework', 'Session', 'Integer', 'DataNotation', 'QuillmarPage', 'routerList', 'componentsList', 'APP'];
const found = names.filter(n => registry && n in registry);
const frame = document.getElementById('content').contentWindow;
// the page itself has none of the modules' names as globals
const globals = Object.keys(registry).filter(n => frame[n] === registry[n]);
frame.Framework = 'a global of the same name';
const fromRegistry = w.Framework === registry.Framework && typeof w.Framework.module === 'function';
const timer = await new Promise(r => w.setTimeout(() => r('window functions still work'), 0));
return {found, globals, fromRegistry, timer, session: w.Session === registry.Session, style: typeof w.getComputedStyle(w.APP).display,
        keys: Object.keys(w.Session).sort(), configured: w.view.globalConfig().testMode === true};
"""
        with Session(name="module-registry") as s:
            result, proc, out, err = s.run_client(script)
        self.assertEqual(result, {
            "found": ["Framework", "Session", "Integer", "DataNotation", "QuillmarPage", "routerList",
                      "componentsList", "APP"], "globals": [],
            "fromRegistry": True, "timer": "window functions still work", "session": True, "style": "string",
            "keys": ["localVersion", "onlineConfig", "theme", "user", "userCache"], "configured": True}, err)

    def test_fragment_style_sheets_apply_before_its_scripts(self):
        script = BOOTED + """
const box = w.document.createElement('div');
w.document.body.append(box);
const NOTE = 'this://app/modules/composition/note/note.css';
// what the fragment's own script sees of its frame, as it runs
w.seen = [];
const probe = (head) => '<div class="note-page" id="probe">' + head + '</div>' +
  '<script>seen.push((s => s.fontSize + " " + s.backgroundColor)(getComputedStyle(document.getElementById("probe"))))<\\/script>';
const cases = {
  none: '',
  sheet: `<link rel="stylesheet" href="${NOTE}">`,
  sheetThenPageStyle: `<link rel="stylesheet" href="${NOTE}"><style>.note-page { font-size: 20px }</style>`,
  pageStyleThenSheet: `<style>.note-page { font-size: 20px }</style><link rel="stylesheet" href="${NOTE}">`,
  relative: '<link rel="stylesheet" href="modules/composition/note/note.css">',
  missing: '<link rel="stylesheet" href="this://app/modules/no-such-sheet.css">',
  outside: '<link rel="stylesheet" href="http://127.0.0.1:9/sheet.css">',
};
const out = {};
for (const [name, head] of Object.entries(cases)) {
  w.seen = [];
  w.QuillmarPage.loadHtml(box, probe(head));        // shown twice: the second time from what the first read
  w.QuillmarPage.loadHtml(box, probe(head));
  out[name] = [...w.seen, box.querySelectorAll('link').length];
}
box.remove();
return out;
"""
        with Session(name="fragment-sheets") as s:
            r, proc, out, err = s.run_client(script)
        unstyled = r["none"][0]
        styled = "14px rgb(244, 246, 249)"
        self.assertNotEqual(unstyled, styled)
        for name, want in [("sheet", [styled, styled, 0]),
                           ("sheetThenPageStyle", ["20px rgb(244, 246, 249)"] * 2 + [0]),
                           ("pageStyleThenSheet", [styled, styled, 0]),
                           ("relative", [styled, styled, 0]),
                           # left as links, which apply nothing
                           ("missing", [unstyled, unstyled, 1]),
                           ("outside", [unstyled, unstyled, 1])]:
            self.assertEqual(r[name], want, name)

    def test_configuration_tables(self):
        script = BOOTED + """
const cases = [
  ['none active (production chosen)', {production: {versionNo: 'a'}, development: {versionNo: 'b'}}],
  ['development', {production: {active: false}, development: {active: true}}],
  ['production', {production: {active: true}, development: {active: true}}],
  ['development', {production: {active: false}, development: {active: true}}],
  ['only production, no active', {production: {versionNo: 3}}],
];
const env = cases.map(([name, v]) => [name, w.setVersionConfig(v), w.ENV, w.CONFIG.ONLINE_URL === w.ONLINE_URL_PRO, w.ENV_ZH, w.VERSION_INFO_ZH]);
const none = w.setVersionConfig({production: {active: false}, development: {}});
const dialog = w.document.querySelector('dialog.qm-msgbox');
const themes = {};
for (const [name, t] of Object.entries(w.Theme))
  themes[name] = [t.Learn.style, t.Learn.bg[0] || '', t.chapter_end, t.loading, t.Clear.tip, t.Fill.bg, t.Fill.optionImg, t.Sort.bad];
return {env, none, dialog: dialog && dialog.open ? dialog.textContent : null, themes,
        home: w.HOME, version: w.VERSION_INFO, root: w.QMRDATA_ROOT, video: w.QMRDATA_VIDEO_720P,
        errors: [w.ERROR_GRPC_MSG[16], w.ERROR_NET_MSG[6]], keys: w.KEY_NEXT.join()};
"""
        with Session(name="config") as s:
            result, proc, out, err = s.run_client(script)
            home = s.workdir.rstrip("/") + "/"
        self.assertEqual(result["env"], [
            ["none active (production chosen)", "production", "production", True, "", "QuillmarHome v1.0.4"],
            ["development", "development", "development", False, "开发环境", "QuillmarHome开发环境 v1.0.4"],
            ["production", "production", "production", True, "", "QuillmarHome v1.0.4"],
            ["development", "development", "development", False, "开发环境", "QuillmarHome开发环境 v1.0.4"],
            ["only production, no active", "production", "production", True, "", "QuillmarHome v1.0.4"],
        ])
        # neither environment active: a message instead of a stop
        self.assertIsNone(result["none"])
        self.assertIn("错误", result["dialog"])
        self.assertEqual(result["home"], home)
        self.assertEqual(result["root"], home + "data/")
        self.assertEqual(result["video"], home + "data/video/720p")
        self.assertEqual(result["version"], "PC home 1.0.4")
        self.assertEqual(result["errors"], ["账号异地登陆或长时间未活跃，请重新登录！", "网络异常,请检查你的网络！"])
        self.assertEqual(result["keys"], "49,97,90,48,96,188")
        tip = "this://db/data/static/components/tip/img/"
        game = "this://db/data/static/components/game/img/"

        def folder(base, name, bg, option):
            return [name, base + "learn/a.png", [base + "tip/chapter_end/%s.png" % x for x in "abc"],
                    base + "tip/loading.gif", base + "game/clear/correct.png", base + "game/fill/" + bg,
                    base + "game/fill/" + option if option else "", base + "game/sort/bad.png"]
        data = "this://data/static/setting/theme/"
        self.assertEqual(result["themes"], {
            "Default": ["Default", "", [tip + "chapter_end0.png", tip + "chapter_end0.png", tip + "chapter_end1.png"],
                        tip + "loading.gif", game + "tip.png", game + "indexFill.jpg", game + "fly.gif", game + "bad.png"],
            "Cat": folder("this://db/data/static/setting/theme/Cat/", "Cat", "index.png", "fish.png"),
            "Rabbit": folder(data + "Rabbit/", "Rabbit", "index.png", "carrot.png"),
            "Horse": folder(data + "Horse/", "Horse", "bg.gif", ""),
            "BlackCat": folder(data + "BlackCat/", "BlackCat", "bg.gif", ""),
            "Pig": folder(data + "Pig/", "Pig", "bg.png", ""),
            "GreyRabbit": folder(data + "GreyRabbit/", "GreyRabbit", "bg.gif", ""),
        })

    def test_runtime_helpers(self):
        script = BOOTED + """
const I = w.Integer, N = w.DataNotation;
const divisions = [[7, 2], [-7, 2], [7, -2], [0, 5], [I.MAX, 2]].map(([a, b]) => [a, b, I.div(a, b), I.mod(a, b)]);
let byZero; try { I.div(1, 0); } catch (e) { byZero = e.name; }
const notation = ["{a: 1, 'b': [1, 2,], /* c */ \\"c\\": 0x1f, // x\\n d: #sym}", "[true, null, -1.5e2]", "{a:}", "{a: alert(1)}", "'unclosed"].map(t => {
  try { const v = N.parse(t); return ['ok', JSON.stringify(v), typeof v === 'object' && v && typeof v.d === 'symbol' ? Symbol.keyFor(v.d) : null]; }
  catch (e) { return [e.name]; }
});
// behaviours reach elements present and added later, and learn of removal
const seen = [];
w.Behaviour.attach('.probe', {attached(el) { seen.push('+' + el.id); }, detached(el) { seen.push('-' + el.id); }});
const a = w.document.createElement('i'); a.id = 'a'; a.className = 'probe';
w.Footer.append(a);
await new Promise(r => setTimeout(r, 50));
a.remove();
await new Promise(r => setTimeout(r, 50));
// binding shows data and writes fields back
const box = w.document.createElement('div');
box.innerHTML = '<span model="user.name"></span><input model="user.name">';
w.Footer.append(box);
const data = {user: {name: 'Ann'}};
w.Binding.bind(box, data);
const shown = box.querySelector('span').textContent;
const input = box.querySelector('input');
input.value = 'Bob'; input.dispatchEvent(new w.Event('input'));
const bound = [shown, data.user.name, box.querySelector('span').textContent];
// include runs a script once; a missing one is an error
w.include(w.FilePrefix + 'framework/formation.js');
const again = w.include(w.FilePrefix + 'framework/formation.js');
let missing; try { w.include('no/such.js'); } catch (e) { missing = e.message; }
w.hide([w.Footer, 'text', null]); const hidden = w.Footer.classList.contains('hide'); w.show([w.Footer]);
return {divisions, byZero, max: I.MAX, notation, seen, bound, again, missing, hidden,
        selector: [w.selector('#div_app') === w.APP, w.selector('[[bad') === null],
        screen: w.View.screenBox().length};
"""
        with Session(name="runtime") as s:
            result, proc, out, err = s.run_client(script)
        self.assertEqual(result["divisions"], [[7, 2, 3, 1], [-7, 2, -3, -1], [7, -2, -3, 1], [0, 5, 0, 0],
                                               [2147483647, 2, 1073741823, 1]])
        self.assertEqual(result["byZero"], "RangeError")
        self.assertEqual(result["max"], 2147483647)
        self.assertEqual(result["notation"], [
            ["ok", '{"a":1,"b":[1,2],"c":31}', "sym"], ["ok", "[true,null,-150]", None],
            ["SyntaxError"], ["SyntaxError"], ["SyntaxError"]])
        self.assertEqual(result["seen"], ["+a", "-a"])
        self.assertEqual(result["bound"], ["Ann", "Bob", "Bob"])
        self.assertFalse(result["again"])
        self.assertEqual(result["missing"], "include: cannot read this://app/no/such.js")
        self.assertTrue(result["hidden"])
        self.assertEqual(result["selector"], [True, True])
        self.assertEqual(result["screen"], 4)

    def test_utility_libraries(self):
        script = BOOTED + """
const U = w.Utils, A = w.Algorithm, C = w.Crontab;
const sizes = [0, 0.5, 1, 1023, 1024, 1536, 1048576, 3 * 1073741824, 1073741825].map(b => U.formatFileSize(b));
const estimated = [0, 1, 7, 8, 15, 2.5].map(q => U.calcEstimatedTestTime(q));
const times = [0, 59999, 60000, -60000, 3600000, 3660000, -7380000, 'x'].map(t => U.formatTime(t));
const hours = [[2024, 0, 1, 6], [2024, 0, 1, 11], [2024, 0, 1, 12], [2024, 0, 1, 18], [2024, 0, 1, 23], [2024, 0, 1, 0], [2024, 0, 1, 5]]
  .map(([y, m, d, h]) => U.durationToId(new Date(y, m, d, h, 30).getTime() / 1000));
const scores = [100, 90, 89.5, 80, 79, 0, -1, 101].map(x => U.calcScoreType(x) || null);
const types = [1, 8, 9].map(t => U.testTypeToText(t) || null);
const floats = [[1.2399, 2], [-1.2399, 2], [5, 2], [0.29, 2], [1.005, 2], [2.5, 0]].map(([v, d]) => A.saveFloatDecimal(v, d));
const sorted = A.sort([5, 3, 9, 1, 3, 7, 0]);
const byAge = A.sort([{n: 'b', age: 3}, {n: 'a', age: 1}, {n: 'c', age: 2}], (a, b) => a.age <= b.age).map(x => x.n);
const bigSorted = A.sort(Array.from({length: 5000}, (_, k) => k)).every((x, k) => x === k);
const list = [1, 2, 3, 4, 5]; const shuffled = A.shuffle(list);
const two = A.shuffle([1, 2]);
const parsed = [A.parseArrayFromString('["a,b,c]'), A.parseArrayFromString('["a","b"]'), A.parseArrayFromString(5)];
const certain = [A.randWithProbability([[1, 'always']]), A.randWithProbability([[0.5, 'x'], [0.5, 'x']])];
const picks = A.randSelect([1, 2, 3, 4], 2);
const randoms = Array.from({length: 200}, () => A.Random(3, 5));
// timers: repeating ones are remembered, one-shot ones are not (counted
// beside the timers the login page's header runs)
const before = C.size();
let fired = 0, once = 0;
const id = C.push(20, () => fired++);
C.push(20, () => once++, true);
let notInteger; try { C.push(1.5, () => {}); } catch (e) { notInteger = e.name; }
const size = C.size() - before;
// waits for the firings themselves: a busy machine may run them late
for (const end = Date.now() + 20000; (fired < 2 || once < 1) && Date.now() < end;) await new Promise(r => setTimeout(r, 20));
const unknown = C.remove(12345);
const removed = C.remove(id);
const afterFire = fired; await new Promise(r => setTimeout(r, 100));
return {sizes, estimated, times, hours, scores, types, floats, sorted, byAge, bigSorted,
        shuffled: [shuffled === list, shuffled.join() !== '1,2,3,4,5', [...shuffled].sort().join()], two: two.join(), parsed, certain,
        picks: picks.length, randoms: [Math.min(...randoms), Math.max(...randoms), randoms.every(Number.isInteger)],
        timers: {size, notInteger, unknown, removed, sizeAfter: C.size() - before, firedMany: afterFire > 1, stopped: fired === afterFire, once},
        stamp: [w.Time.timestamp().length, w.Time.timestamp(13).length], is: [w.Is.string(''), w.Is.string('a'), w.Is.object(null), w.Is.element(w.APP),
             w.Is.db(w.SQLite.create(w.QMRDATA_CACHE + 'is-db.db', 'CREATE TABLE t (a);', 'k')), w.Is.db({}), w.Is.db(null)],
        packaged: U.isPackagedResource()};
"""
        with Session(name="utilities") as s:
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["sizes"], ["0 B", "0 B", "1 B", "1023 B", "1 KB", "1.50 KB", "1 MB", "3 GB", "1.00 GB"])
        self.assertEqual(r["estimated"], [0, 1, 1, 2, 2, (2.5 * 8 + 59) / 60])
        self.assertEqual(r["times"], ["0分", "0分", "1分", "-1分", "1小时", "1小时1分", "-2小时3分", "0分"])
        self.assertEqual(r["hours"], [1, 1, 2, 3, 3, 4, 4])
        self.assertEqual(r["scores"], ["good", "good", "normal", "normal", "bad", "bad", None, None])
        self.assertEqual(r["types"], ["词汇量测试", "课程测试", None])
        self.assertEqual(r["floats"], [1.23, -1.23, 5, 0.29, 1.0, 2])
        self.assertEqual(r["sorted"], [0, 1, 3, 3, 5, 7, 9])
        self.assertEqual(r["byAge"], ["a", "c", "b"])
        self.assertTrue(r["bigSorted"])
        self.assertEqual(r["shuffled"], [True, True, "1,2,3,4,5"])
        self.assertEqual(r["two"], "2,1")
        # only the first "[", "]" and double quote go
        self.assertEqual(r["parsed"], [["a", "b", "c"], ["a\"", "\"b\""], []])
        self.assertEqual(r["certain"], ["always", "x"])
        self.assertEqual(r["picks"], 2)
        self.assertEqual(r["randoms"], [3, 5, True])
        self.assertEqual(r["timers"], {"size": 1, "notInteger": "TypeError", "unknown": 12345, "removed": -1,
                                       "sizeAfter": 0, "firedMany": True, "stopped": True, "once": 1})
        self.assertEqual(r["stamp"], [10, 13])
        self.assertEqual(r["is"], [False, True, False, True, True, False, False])
        self.assertTrue(r["packaged"])

    def test_markup_and_templates(self):
        script = BOOTED + """
// markup from a service is shown as HTML without anything that runs
w.pwned = 0;
const el = w.document.createElement('div'); el.className = 'markup';
w.Footer.append(el);
w.Behaviour.upgrade(el);
el.value = '<b>bold</b><img src=x onerror="pwned = 1"><script>pwned = 2<\\/script><iframe src="http://127.0.0.1:9/"></iframe>';
el.value = 42;                                  // not a text: ignored
await new Promise(r => setTimeout(r, 300));
const shown = el.innerHTML;
const bound = w.document.createElement('div'); bound.innerHTML = '<p class="markup" model="text"></p>';
w.Footer.append(bound); w.Behaviour.upgrade(bound);
w.Binding.bind(bound, {text: '<i>x</i><a href="#" onclick="pwned = 3">y</a>'});
const boundHtml = bound.firstChild.innerHTML;
// templates: literal quotes, if and for blocks, line breaks
const template = 'Name: <%this.name%>\\n<% if (this.pass) { %>passed "well"<% } else { %>failed<% } %>\\n' +
                 '<% for (const x of this.words) { %>- <%x%>\\n<% } %>';
const docs = [{name: 'Ann', pass: true, words: ['a', 'b']}, {name: 'Bo "B"', pass: false, words: []}]
  .map(m => w.Doc(template, m).compile());
return {shown, boundHtml, pwned: w.pwned, docs, noTemplateLeft: Object.keys(w).filter(k => k.startsWith('__qmDoc')).length};
"""
        with Session(name="markup") as s:
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["shown"], "<b>bold</b><img src=\"x\">")
        self.assertEqual(r["boundHtml"], '<i>x</i><a href="#">y</a>')
        self.assertEqual(r["pwned"], 0)
        self.assertEqual(r["docs"], ["Name: Ann\npassed 'well'\n- a\n- b\n", 'Name: Bo "B"\nfailed\n'])
        self.assertEqual(r["noTemplateLeft"], 0)

    def test_view_safety(self):
        script = BOOTED + """
const PAGE = __PAGE__;
// a page of the local content service never loads in a frame of ours, so
// it cannot reach window functions or native objects
const frame = w.document.createElement('iframe');
frame.src = PAGE;
w.Footer.append(frame);
await new Promise(r => setTimeout(r, 500));
const framed = (() => { try { return [frame.contentWindow.location.href, typeof frame.contentWindow.view]; }
                        catch (e) { return ['other origin']; } })();
frame.remove();
// markup that slips into a page cannot run script: inline handlers are
// refused by the pages' content security policy
w.pwned = 0;
// nor can a frame made from markup, even with a guessed nonce: each page
// gets a fresh one as it is served
w.Footer.innerHTML = '<img src="this://db/none.png" onerror="pwned = 1"><b id="l" onclick="pwned = 2">x</b>' +
  '<iframe srcdoc="<script nonce=quillmar>parent.pwned = 3</script><script>parent.pwned = 4</script>"></iframe>';
const nonces = [w.document, document].map(d => d.querySelector('script[nonce]').nonce);
w.document.getElementById('l').click();
await new Promise(r => setTimeout(r, 300));
let remote; try { await w.fetch('http://127.0.0.1:65000/'); remote = 'fetched'; } catch (e) { remote = e.name; }
// web addresses open in the browser, never in the view
w.Footer.innerHTML = '<a id="web" href="http://127.0.0.1:65000/page?a=1">site</a>';
w.document.getElementById('web').click();
await new Promise(r => setTimeout(r, 300));
w.View.openUrl('https://127.0.0.1:65000/other');
await new Promise(r => setTimeout(r, 1000));
w.Footer.replaceChildren();                      // the screenshot shows the boot page alone
return {pwned: w.pwned, remote, top: location.href, frame: document.getElementById('content').contentWindow.location.href,
        shown: !!w.document.getElementById('module-Login'), framed,
        nonces: [nonces[0] !== nonces[1], nonces.every(n => /^[0-9a-f]{32}$/.test(n))]};
"""
        with Session(name="safety") as s, ContentService(s.workdir) as content:
            with open(os.path.join(s.workdir, "page.html"), "w") as f:
                f.write("<script>parent.postMessage(typeof view, '*')</script>")
            page = content.url("/files/page.html")
            script = script.replace("__PAGE__", json.dumps(page))
            with urllib.request.urlopen(page) as r:  # the service serves and records it
                served = r.read().decode()
            # The desktop's browser, which this machine lacks: a handler of
            # http(s) addresses that notes what it was asked to open.
            opened = os.path.join(s.workdir, "opened.txt")
            apps = os.path.join(s.workdir, "xdg-data", "applications")
            os.makedirs(apps)
            with open(os.path.join(apps, "note-browser.desktop"), "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=Note\nExec=/bin/sh -c 'echo \"$1\" >> %s' sh %%u\n"
                        "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % opened)
            config = os.path.join(s.workdir, "xdg-config")
            os.makedirs(config)
            with open(os.path.join(config, "mimeapps.list"), "w") as f:
                f.write("[Default Applications]\nx-scheme-handler/http=note-browser.desktop\n"
                        "x-scheme-handler/https=note-browser.desktop\n")
            result, proc, out, err = s.run_client(script, screenshot="boot-page.png",
                                                  XDG_DATA_HOME=os.path.join(s.workdir, "xdg-data"),
                                                  XDG_DATA_DIRS="/nonexistent", XDG_CONFIG_HOME=config)
            urls = []
            for _ in range(100):
                if os.path.exists(opened):
                    with open(opened) as f:
                        urls = sorted(f.read().split())
                if len(urls) >= 2:
                    break
                time.sleep(0.05)
            asked = [r for r in content.recorded() if "page.html" in json.dumps(r)]
        self.assertEqual(result, {"pwned": 0, "remote": "TypeError", "top": "this://app/main.htm",
                                  "frame": "this://app/boot.html", "shown": True, "framed": ["about:blank", "undefined"],
                                  "nonces": [True, True]},
                         err)
        self.assertIn("typeof view", served)
        self.assertEqual(len(asked), 1)  # ours: the client never even asked for it
        self.assertEqual(urls, ["http://127.0.0.1:65000/page?a=1", "https://127.0.0.1:65000/other"])
