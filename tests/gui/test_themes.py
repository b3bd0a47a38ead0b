"""A chosen theme in the real client under Xvfb, driven as a pupil would
against the local API and content services: 兔子 chosen in the personal
centre is kept with the account at once, so a client killed right after
still logs in with it; its background covers the whole test panel of a
course and the whole application area of the service centre's course
test. Screenshots themed-test-panel.png and themed-course-test.png stay in
the build's test-artifacts folder."""

import json
import os
import signal
import subprocess
import tempfile
import shutil
import time
import unittest

from loopback_service import ApiService
from package_fixture import unzip_into
from quillmar_gui import SHOOT_HELPER
from test_english_centre import CENTRE, CentreFixture
from test_page_data import rows
from test_widgets import read_png

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
MAKE_THEMES = os.path.join(SOURCE, "tools", "content-service", "make-theme-packages.py")

# After CENTRE: `chooseTheme(type)` picks a theme in the personal centre
# as a pupil does (服务中心, 个人中心, 主题设置, the theme's card).
CHOOSE = """
const footer = module => w.document.querySelector('#component-footer .footer-item[data-module="' + module + '"]').click();
const chooseTheme = async type => {
  footer('Service');
  if (!await until(() => w.document.querySelector('#module-Service [data-module="Setting"]'), 10000)) throw new Error('no service centre');
  w.document.querySelector('#module-Service [data-module="Setting"]').click();
  if (!await until(() => w.document.querySelector('#module-Setting [data-tab="theme"]') && pageStarted(w, 'Setting'), 10000))
    throw new Error('no personal centre');
  w.document.querySelector('#module-Setting [data-tab="theme"]').click();
  const card = () => w.document.querySelector('#module-Setting .set-theme[data-theme="' + type + '"]');
  if (!await until(card, 10000)) throw new Error('no theme ' + type);
  card().click();
  if (!await until(() => flash() && flash().startsWith('选择主题'), 10000)) throw new Error('not chosen: ' + JSON.stringify(popup()));
};
// The themed element's background picture (null for none).
const backgroundOf = el => (/url\\("?([^")]*)"?\\)/.exec(w.getComputedStyle(el).backgroundImage) || [])[1] || null;
// With a themed panel on screen (`painted`, the running test's unless
// told): waits for its picture, takes the screenshot `name`, answers the
// picture's address and width and the box of `area` (the element the theme
// must cover) in screen pixels.
const themedShot = async (area, name, painted = w.document.querySelector('#component-test .testing')) => {
  const img = new w.Image();
  img.src = backgroundOf(painted);
  await new Promise(done => { img.onload = img.onerror = done; });
  await until(() => flash() === null, 10000);
  await shoot(name);
  const frame = document.getElementById('content'), f = frame.getBoundingClientRect(), r = area.getBoundingClientRect();
  return {url: img.src, picture: img.naturalWidth,
          area: [f.left + frame.clientLeft + r.left, f.top + frame.clientTop + r.top, r.width, r.height].map(Math.round)};
};
const testShown = () => w.Testing.state() && w.Testing.state().question
                        && w.document.querySelectorAll('#component-test .testing-option').length === 4;
"""


def pinkish(colour):
    """The rabbit's learning backgrounds: pink, never the panel's white."""
    r, g, b = colour
    return r - g >= 10 and b - g >= 3


class ThemesTest(CentreFixture, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.themes = tempfile.mkdtemp(prefix="qm-themes-")
        subprocess.run(["/usr/bin/python3", MAKE_THEMES, cls.themes, "Rabbit"], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.themes, ignore_errors=True)
        super().tearDownClass()

    def install_theme(self, s, kind):
        """The theme as its finished download leaves it."""
        unzip_into(os.path.join(self.themes, "theme", kind + ".zip"), os.path.join(s.workdir, "data", "static", "setting", "theme"))

    @staticmethod
    def stored_theme(s):
        """The theme in the account's record on disk (None before it can be
        read). A copy is read, so the running client never meets our lock;
        a copy taken during a write does not read and is taken again."""
        key_file = os.path.join(s.workdir, "data", "system", "user.key")
        db = os.path.join(s.workdir, "data", "user_data", "pupil01", "user.db")
        with tempfile.TemporaryDirectory() as folder:
            try:
                with open(key_file) as f:
                    key = f.read().strip()
                copy = shutil.copy(db, folder)
                found = rows(copy, key, "SELECT text FROM basic WHERE id = 1;")
                return json.loads(found[0][0]).get("theme")
            except (OSError, AssertionError, IndexError, ValueError):
                return None

    def test_chosen_theme_survives_a_kill(self):
        choose = CHOOSE + """
await chooseTheme('Rabbit');
await new Promise(() => {});      // the client is killed under the script
"""
        again = """
return {theme: w.Session.user.theme, style: w.Session.theme && w.Session.theme.Learn.style};
"""
        self.packages()
        with ApiService(courses=self.courses.name) as service, self.session("theme-kill", service) as s:
            self.install_theme(s, "Rabbit")
            proc = s.start_client(CENTRE + choose, timeout=200)
            # killed as soon as the record holds the choice
            stored, deadline = None, time.monotonic() + 180
            while time.monotonic() < deadline and stored != "Rabbit" and proc.poll() is None:
                time.sleep(0.1)
                stored = self.stored_theme(s)
            if proc.poll() is None:
                os.kill(proc.pid, signal.SIGKILL)
            out, _ = proc.communicate(timeout=30)
            self.assertEqual(stored, "Rabbit", out[:1500] + s.read_log()[-3000:])
            r, err = self.run_page(s, again)
        self.assertEqual(r, {"theme": "Rabbit", "style": "Rabbit"}, err[-3000:])

    def assert_covered(self, shot, r, err, inset=16):
        """The theme's picture down both sides of the area, from its top to
        its bottom, and along its bottom edge, `inset` pixels in (clear of
        rounded corners and what the area shows)."""
        self.assertGreater(r["picture"], 0, err[-3000:])
        _, _, pixels = read_png(shot)
        left, top, width, height = r["area"]
        for x in (left + inset, left + width - inset):
            column = [pixels[y][x] for y in range(top + inset, top + height - inset, 8)]
            self.assertTrue(all(pinkish(c) for c in column), (shot, x, [(top + inset + 8 * i, c) for i, c in enumerate(column)
                                                                         if not pinkish(c)][:5]))
        row = [pixels[top + height - inset][x] for x in range(left + inset, left + width - inset, 8)]
        self.assertTrue(all(pinkish(c) for c in row), (shot, [(left + inset + 8 * i, c) for i, c in enumerate(row) if not pinkish(c)][:5]))

    def test_themed_test_panel_is_covered_whole(self):
        body = CHOOSE + """
await chooseTheme('Rabbit');
footer('LearnCenter');
if (!await until(() => page() && page().querySelectorAll('.package').length > 0 && w.CTip.showing() === null, 20000))
  throw new Error('no course centre');
box('小学英语 四年级下册').querySelectorAll('.course')[0].click();
if (!await until(() => popup() && popup().name === 'study', 20000)) throw new Error('no placement test: ' + JSON.stringify(popup()));
press('开始测试');
if (!await until(testShown, 30000)) throw new Error('no test question');
return await themedShot(w.document.querySelector('#module-Learn .learn-test'), 'themed-test-panel.png');
"""
        with ApiService(courses=self.courses.name) as service, self.session("theme-panel", service) as s:
            self.install(s, self.packages()[1])
            self.install_theme(s, "Rabbit")
            r, proc, out, err = s.run_client(SHOOT_HELPER + CENTRE + body, timeout=120, shots=True)
            self.assertEqual(proc.returncode, 0, err[-3000:])
        self.assert_covered(s.artifact("themed-test-panel.png"), r, err)

    def test_themed_course_test_fills_the_application_area(self):
        """The service centre's 课程测试: the running test and its theme
        cover the application area from below the way back to the window's
        bottom, not a box of the runner's least height."""
        body = CHOOSE + """
await chooseTheme('Rabbit');
w.document.querySelector('.way-back-button').click();
if (!await until(() => w.document.querySelector('#module-Service [data-module="Test"]'), 10000)) throw new Error('no service centre');
w.document.querySelector('#module-Service [data-module="Test"]').click();
const items = () => w.document.querySelectorAll('#component-setCourse .course-item');
if (!await until(() => items().length > 0 && pageStarted(w, 'Test'), 30000)) throw new Error('no courses');
// a recognition course: questions of four choices
[...items()].find(i => i.querySelector('.course-title').textContent === '单词识记').click();
w.document.querySelector('#component-setCourse .course-next').click();
if (!await until(() => w.document.querySelector('#component-setRange .range-lesson input'), 30000)) throw new Error('no range chooser');
w.document.querySelector('#component-setRange .range-lesson input').click();
w.document.querySelector('#component-setRange .range-next').click();
if (!await until(testShown, 30000)) throw new Error('no test question: ' + JSON.stringify([popup(), flash()]));
const out = await themedShot(w.document.querySelector('#module-Test'), 'themed-course-test.png');
const app = w.APP.getBoundingClientRect(), bar = w.document.querySelector('.way-back').getBoundingClientRect();
const test = w.document.querySelector('#component-test .testing').getBoundingClientRect();
// the runner from below the way back to the area's bottom, the whole width
out.edges = [test.top - bar.bottom, app.bottom - test.bottom, test.left - app.left, app.right - test.right].map(Math.round);
out.app = Math.round(app.height);
return out;
"""
        with ApiService(courses=self.courses.name) as service, self.session("theme-course-test", service) as s:
            self.install(s, self.packages()[1])
            self.install_theme(s, "Rabbit")
            r, proc, out, err = s.run_client(SHOOT_HELPER + CENTRE + body, timeout=150, shots=True)
            self.assertEqual(proc.returncode, 0, err[-3000:])
        self.assertEqual(r["edges"], [0, 0, 0, 0], (r, err[-3000:]))
        # taller than the runner's least height of 480: the check means something
        self.assertGreater(r["app"], 560, r)
        self.assert_covered(s.artifact("themed-course-test.png"), r, err)

    def test_english_course_page_wears_the_theme_whole(self):
        """The English course page under 兔子: one of the theme's first five
        learning pictures covers the page (the lesson's panel) to its bottom;
        entered again after going back to 默认主题 it shows none."""
        def change(packages):
            # the recognition course starts with learning: its tests taken
            for c in packages[0]["courseLists"]:
                if c["id"] == 5011:
                    c["detail"] = {"st_before": 60, "before": {"10_1001": 50}}

        packages = self.packages(change)
        body = CHOOSE + """
const coursePage = () => w.document.getElementById('english-course');
const enterCourse = async () => {
  footer('LearnCenter');
  if (!await until(() => page() && page().querySelectorAll('.package').length > 0 && w.CTip.showing() === null
                         && page().querySelector('.centre-list').offsetParent !== null, 20000))
    throw new Error('no course centre');
  box('小学英语 三年级上册').querySelectorAll('.course')[0].click();
  if (!await until(() => coursePage() && coursePage().querySelector('#english-recognize') && w.CTip.showing() === null, 30000))
    throw new Error('no lesson: ' + JSON.stringify([popup(), flash(), w.Framework.currentModule]));
};
const leaveCourse = async () => {
  w.document.querySelector('#module-Learn .learn-close').click();
  if (!await until(() => popup() && popup().name === 'normal', 10000)) throw new Error('no leaving question');
  press('退出');
  if (!await until(() => w.Framework.currentModule === 'English' && !coursePage(), 20000)) throw new Error('not back at the centre');
};
await chooseTheme('Rabbit');
await enterCourse();
const out = await themedShot(coursePage(), 'themed-course-page.png', coursePage());
await leaveCourse();
await chooseTheme('Default');
await enterCourse();
out.plain = w.getComputedStyle(coursePage()).backgroundImage;
return out;
"""
        with ApiService(courses=self.courses.name) as service, self.session("theme-course-page", service) as s:
            self.install(s, packages[0])
            self.install_theme(s, "Rabbit")
            r, proc, out, err = s.run_client(SHOOT_HELPER + CENTRE + body, timeout=150, shots=True)
            self.assertEqual(proc.returncode, 0, err[-3000:])
        self.assertRegex(r["url"], r"^this://data/static/setting/theme/Rabbit/learn/[a-e]\.png$", err[-3000:])
        self.assertEqual(r["plain"], "none")
        # the page's own padding, clear of its header and the lesson
        self.assert_covered(s.artifact("themed-course-page.png"), r, err, inset=8)


if __name__ == "__main__":
    unittest.main()
