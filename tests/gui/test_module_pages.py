"""Every module page visited as a pupil does it, in the real client under
Xvfb against the local API service, and left again without logging out:
the footer's pages through the footer, the service centre's five pages
(which take the footer's place) through their "返回", Esc or Backspace back
to the centre. The header's volume popup closes on a click elsewhere and
never shows above a modal popup. Screenshots of the five pages stay in the
build's test-artifacts folder."""

import unittest

from loopback_service import ApiService
from pupil_session import SHELL, pupil_session
from quillmar_gui import SHOOT_HELPER

# `module(route)` is the module page on screen; `shown(el)` whether it is
# laid out; `key(name, target)` presses a key there.
PAGES = SHOOT_HELPER + SHELL + """
await login('pupil01', 'abc123');
const module = route => w.Framework.currentModule === route && pageStarted(w, route) && w.document.getElementById('module-' + route);
const shown = el => !!el && el.getClientRects().length > 0 && !el.closest('.hide');
const key = (name, target = w.document.body) =>
  target.dispatchEvent(new w.KeyboardEvent('keydown', {key: name, bubbles: true, cancelable: true}));
const backBar = () => w.document.querySelector('#div_app > .way-back .way-back-button');
// what the pupil sees: the page, the footer, the way back
const seen = route => [w.Framework.currentModule, !!module(route), shown(w.Footer), shown(backBar())];
"""


class ModulePagesTest(unittest.TestCase):
    def run_pages(self, name, body, timeout=240):
        with ApiService() as service, pupil_session(name, service.address) as s:
            r, proc, out, err = s.run_client(PAGES + body, timeout=timeout, shots=True)
        self.assertEqual(proc.returncode, 0, err)
        return r, err

    def test_every_module_page_visited_and_left_without_logging_out(self):
        body = """
const out = {footer: [], service: [], kept: {}};
// the footer's pages: the footer stays and leads on
for (const [text, route] of [['服务中心', 'Service'], ['备忘本', 'Memo'], ['学习统计', 'Statistic'], ['词典', 'Dict'],
                             ['学习中心', 'English']]) {
  footer(text);
  await until(() => module(route), 10000);
  out.footer.push([text, ...seen(route)]);
}
const subject = text => [...w.document.querySelectorAll('#component-footer .footer-cover button')].find(b => b.textContent === text);
w.document.querySelector('#component-footer .footer-item[data-module="LearnCenter"]').dispatchEvent(new w.MouseEvent('mouseenter'));
subject('语文').click();
await until(() => module('Composition'), 10000);
out.footer.push(['语文', ...seen('Composition')]);
// the service centre's pages, each left a different way
const ways = {
  button: () => backBar().click(),
  Escape: () => key('Escape'),
  Backspace: () => key('Backspace'),
};
for (const [title, route, way, shot] of [['课程测试', 'Test', 'button', 'way-back-test.png'],
                                         ['测试成绩', 'TestResult', 'Escape', 'way-back-test-result.png'],
                                         ['生成试卷', 'TestPaper', 'Backspace', 'way-back-test-paper.png'],
                                         ['词汇量测试', 'Vocabulary', 'Escape', 'way-back-vocabulary.png'],
                                         ['个人中心', 'Setting', 'button', 'way-back-setting.png']]) {
  footer('服务中心');
  await until(() => module('Service'), 10000);
  [...w.document.querySelectorAll('#module-Service .service-entry')].find(b => b.textContent === title).click();
  await until(() => module(route) && w.CTip.showing() === null, 20000);
  const there = seen(route);
  await shoot(shot);
  if (route === 'TestResult') {
    // typing in the search field: Backspace edits the text, the page stays
    const search = w.document.querySelector('#module-TestResult .result-search');
    search.focus();
    key('Backspace', search);
    out.kept.typing = w.Framework.currentModule;
    search.blur();
    // a popup over the page takes the keys for itself
    w.CTip.showTip('normal', {title: '提示', tip: 'popup', buttons: [{text: '确定', func: () => w.CTip.hiddenTip()}]});
    key('Escape');
    out.kept.popup = w.Framework.currentModule;
    press('确定');
    await until(() => w.CTip.showing() === null);
  }
  ways[way]();
  await until(() => module('Service'), 10000);
  out.service.push([title, way, there, seen('Service')]);
}
// on the centre itself the keys lead nowhere
key('Escape'); key('Backspace');
out.kept.centre = [w.Framework.currentModule, shown(w.Footer)];
// and the way back still leads back the second time round
w.document.querySelector('#module-Service .service-entry').click();
await until(() => module('Test') && w.CTip.showing() === null, 10000);
key('Escape');
await until(() => module('Service'), 10000);
out.kept.again = seen('Service');
return out;
"""
        r, err = self.run_pages("module-pages", body)
        for text, current, on_screen, footer, back in r["footer"]:
            self.assertEqual((on_screen, footer, back), (True, True, False), text)
        self.assertEqual([f[1] for f in r["footer"]], ["Service", "Memo", "Statistic", "Dict", "English", "Composition"])
        routes = ["Test", "TestResult", "TestPaper", "Vocabulary", "Setting"]
        for (title, way, there, back), route in zip(r["service"], routes):
            # on the page: no footer, the way back on screen
            self.assertEqual(there, [route, True, False, True], title)
            # left: the centre with its footer, no way back left over
            self.assertEqual(back, ["Service", True, True, False], (title, way))
        self.assertEqual(len(r["service"]), 5)
        self.assertEqual(r["kept"], {"typing": "TestResult", "popup": "TestResult", "centre": ["Service", True],
                                     "again": ["Service", True, True, False]})

    def test_quick_clicks_start_only_the_screen_left_on_screen(self):
        # Entries clicked one after another in one go, the first time while
        # the screens' modules are still being fetched, then with them
        # loaded: only the last screen starts, on its own markup, and no
        # start of a screen already left runs.
        body = """
const subject = text => [...w.document.querySelectorAll('#component-footer .footer-cover button')].find(b => b.textContent === text);
const screens = () => [...w.APP.querySelectorAll('[id^="module-"]')].map(e => e.id);
const out = {bursts: []};
for (const [clicks, route] of [[() => ['服务中心', '备忘本', '学习统计', '词典'].forEach(footer), 'Dict'],
                               [() => ['学习中心', '服务中心', '词典', '备忘本'].forEach(footer), 'Memo'],
                               [() => { subject('语文').click(); footer('学习统计'); }, 'Statistic'],
                               [() => { footer('词典'); subject('英语').click(); }, 'English']]) {
  clicks();
  const started = await until(() => module(route) && w.CTip.showing() === null, 20000);
  out.bursts.push([route, started, w.Framework.currentModule, screens(), shown(w.Footer)]);
}
// two of the service centre's entries at once: the second, without the
// footer, and its way back leads to the centre
footer('服务中心');
await until(() => module('Service'), 10000);
const entry = title => [...w.document.querySelectorAll('#module-Service .service-entry')].find(b => b.textContent === title);
const [test, results] = [entry('课程测试'), entry('测试成绩')];
test.click(); results.click();
await until(() => module('TestResult') && shown(backBar()) && w.CTip.showing() === null, 20000);
out.entries = [...seen('TestResult'), screens()];
key('Escape');
await until(() => module('Service'), 10000);
out.back = seen('Service');
// every module clicked has arrived: a start left over would have run by now
const arrived = n => (n === 'Composition' ? !!w.Composition.centre : !!w[n]);
await until(() => ['Service', 'Memo', 'Statistic', 'Dict', 'Composition', 'Test', 'TestResult'].every(arrived), 20000);
await new Promise(r => w.setTimeout(r, 0));
out.errors = pageErrors;
return out;
"""
        r, err = self.run_pages("quick-clicks", body)
        self.assertEqual(r["errors"], [])
        self.assertNotIn("CONSOLE JS ERROR", err)
        for route, started, current, screens, footer in r["bursts"]:
            self.assertEqual([started, current, screens, footer], [True, route, ["module-" + route], True], route)
        self.assertEqual(r["entries"], ["TestResult", True, False, True, ["module-TestResult"]])
        self.assertEqual(r["back"], ["Service", True, True, False])

    def test_volume_popup_closes_outside_and_stays_under_modal_popups(self):
        body = """
const out = {};
// the centre's own loading popup first goes
await until(() => w.CTip.showing() === null && w.CTip.queued().length === 0, 20000);
const box = w.document.querySelector('#component-header .header-volume-box');
const button = w.document.querySelector('#component-header .header-volume');
const open = () => { if (box.classList.contains('hide')) button.click(); return shown(box); };
// the element a click at the popup's middle reaches
const onTop = () => { const r = box.getBoundingClientRect();
  const hit = w.document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); return !!hit && box.contains(hit); };
out.opened = [open(), onTop()];
// clicks on the popup itself keep it
box.querySelector('.header-volume-slider').click();
out.insideClick = shown(box);
// a click on the page closes it
w.document.getElementById('module-English').click();
out.outsideClick = shown(box);
// the button toggles it
out.toggle = [open(), (button.click(), shown(box))];
// a modal popup comes up by itself while it is open (a service's
// answer): the popup is on top; its button, a click elsewhere, closes it
open();
w.CTip.showTip('normal', {title: '错误', tip: '网络异常', buttons: [{text: '确定', func: () => w.CTip.hiddenTip()}]});
await until(() => popup() && popup().tip === '网络异常');
out.underModal = [onTop()];
press('确定');
await until(() => w.CTip.showing() === null);
out.underModal.push(shown(box));
// the header's close button is a click elsewhere too
open();
w.document.querySelector('#component-header .header-close').click();
await until(() => popup() && popup().tip === '您确定要退出吗？');
out.underModal.push(shown(box));
w.CTip.hiddenTip();
return out;
"""
        r, err = self.run_pages("volume-popup", body, timeout=120)
        self.assertEqual(r["opened"], [True, True])
        self.assertTrue(r["insideClick"])
        self.assertFalse(r["outsideClick"])
        self.assertEqual(r["toggle"], [True, False])
        self.assertEqual(r["underModal"], [False, False, False])


if __name__ == "__main__":
    unittest.main()
