"""A chosen theme in the real client under Xvfb, driven as a pupil would
against the local API and content services: 兔子 chosen in the personal
centre is kept with the account at once, so a client killed right after
still logs in with it; its background covers the whole test panel of a
course; under two themes each, the service centre's course test (course
list, range chooser, running test) and the English course page wear the
theme's picture over the whole application area, edge to edge, read from
the screenshots' pixels along its four edges, and the page's answer keeps
the paw prints out. Screenshots stay in the build's test-artifacts
folder."""

import collections
import json
import os
import subprocess
import tempfile
import shutil
import unittest

from loopback_service import ApiService
from package_fixture import unzip_into
from pupil_session import account_record, kill_once_logged
from quillmar_gui import SHOOT_HELPER
from test_english_centre import CENTRE, CentreFixture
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
// With a screen that wears the theme shown: waits for the application
// area's picture, takes the screenshot `name`, answers the picture's
// address and the boxes of the area, the header and the footer (null when
// hidden) and the window's size, in screen pixels.
const areaShot = async name => {
  const url = backgroundOf(w.APP);
  if (url) {
    const img = new w.Image();
    img.src = url;
    await new Promise(done => { img.onload = img.onerror = done; });
  }
  await until(() => flash() === null, 10000);
  await shoot(name);
  const frame = document.getElementById('content'), f = frame.getBoundingClientRect();
  const box = el => { const r = el.getBoundingClientRect();
    return [f.left + frame.clientLeft + r.left, f.top + frame.clientTop + r.top, r.width, r.height].map(Math.round); };
  const footerShown = w.Footer.offsetParent !== null && w.Footer.getBoundingClientRect().height > 0;
  return {name, url, area: box(w.APP), header: box(w.Header), footer: footerShown ? box(w.Footer) : null,
          window: [frame.clientWidth, frame.clientHeight]};
};
const testShown = () => w.Testing.state() && w.Testing.state().question
                        && w.document.querySelectorAll('#component-test .testing-option').length === 4;
"""


def of_picture(colour, ground, paws, tolerance=8):
    """Whether a screen pixel is a learning picture's: its ground colour,
    its paw prints' or a blend of the two (within `tolerance` per
    channel)."""
    span = [p - g for g, p in zip(ground, paws)]
    length = sum(d * d for d in span) or 1
    t = max(0.0, min(1.0, sum((c - g) * d for c, g, d in zip(colour, ground, span)) / length))
    return all(abs(c - (g + t * d)) <= tolerance for c, g, d in zip(colour, ground, span))


def pinkish(colour):
    """The rabbit's learning backgrounds: pink, never the panel's white."""
    r, g, b = colour
    return r - g >= 10 and b - g >= 3


class ThemesTest(CentreFixture, unittest.TestCase):
    # each themed screen is looked at under two downloaded themes
    THEMES_OF_THE_COURSE_TEST = ["Rabbit", "GreyRabbit"]
    THEMES_OF_THE_COURSE_PAGE = ["Horse", "BlackCat"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.themes = tempfile.mkdtemp(prefix="qm-themes-")
        subprocess.run(["/usr/bin/python3", MAKE_THEMES, cls.themes, "Rabbit", *cls.THEMES_OF_THE_COURSE_TEST,
                        *cls.THEMES_OF_THE_COURSE_PAGE], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.themes, ignore_errors=True)
        super().tearDownClass()

    def install_theme(self, s, kind):
        """The theme as its finished download leaves it."""
        unzip_into(os.path.join(self.themes, "theme", kind + ".zip"), os.path.join(s.workdir, "data", "static", "setting", "theme"))

    def test_chosen_theme_survives_a_kill(self):
        choose = CHOOSE + """
await chooseTheme('Rabbit');
console.log('QUILLMAR_THEME_CHOSEN');
await new Promise(() => {});      // the client is killed under the script
"""
        again = """
return {theme: w.Session.user.theme, style: w.Session.theme && w.Session.theme.Learn.style};
"""
        self.packages()
        with ApiService(courses=self.courses.name) as service, self.session("theme-kill", service) as s:
            self.install_theme(s, "Rabbit")
            # killed the moment the choice is told: the record holds it already
            self.assertTrue(kill_once_logged(s, CENTRE + choose, "QUILLMAR_THEME_CHOSEN"), s.read_log()[-3000:])
            self.assertEqual(account_record(s).get("theme"), "Rabbit")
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

    def assert_theme_to_the_edges(self, s, theme, r, err):
        """The screen `r` (areaShot's answer) under `theme`: the application
        area reaches from the header's bottom to the footer's top (the
        window's bottom without a footer) and from edge to edge, and every
        pixel along its four edges, a few pixels in, is one of the theme's
        learning pictures: its ground, its paw prints or a blend of the two
        (the picture is scaled), never the page's own background or a
        panel. The picture is one of the theme's first five."""
        learn = os.path.join(s.workdir, "data", "static", "setting", "theme", theme, "learn")
        pictures = [self.colours(os.path.join(learn, name + ".png")) for name in "abcde"]
        left, top, width, height = r["area"]
        window_width, window_height = r["window"]
        header = r["header"]
        self.assertEqual([left, top, width], [0, header[1] + header[3], window_width], r)
        self.assertEqual(top + height, r["footer"][1] if r["footer"] else window_height, r)
        _, _, pixels = read_png(s.artifact(r["name"]))
        inset = 3
        edges = {"top": [(x, top + inset) for x in range(left, left + width, 8)],
                 "bottom": [(x, top + height - 1 - inset) for x in range(left, left + width, 8)],
                 "left": [(left + inset, y) for y in range(top, top + height, 8)],
                 "right": [(left + width - 1 - inset, y) for y in range(top, top + height, 8)]}
        for edge, points in edges.items():
            wrong = [(x, y, pixels[y][x]) for x, y in points if not any(of_picture(pixels[y][x], *p) for p in pictures)]
            self.assertEqual(wrong[:5], [], (theme, r["name"], edge, len(wrong), "of", len(points)))
        self.assertRegex(r["url"] or "", r"^this://data/static/setting/theme/%s/learn/[a-e]\.png$" % theme, (r, err[-3000:]))

    @staticmethod
    def colours(picture):
        """A learning picture's ground and paw prints: its two colours."""
        _, _, source = read_png(picture)
        return [c for c, _ in collections.Counter(p for row in source for p in row).most_common(2)]

    def assert_no_paw_prints_behind(self, s, theme, r, shot):
        """No paw print of the picture shows through the answer's box: of
        the paw-coloured pixels the bare picture would show there, fewer
        than a tenth are seen (anti-aliased text may match a few)."""
        _, _, source = read_png(self.picture_of(s, theme, r))
        counts = collections.Counter(p for row in source for p in row)
        _, (paws, paw_pixels) = counts.most_common(2)
        _, _, pixels = read_png(s.artifact(shot))
        left, top, width, height = r["answer"]
        bare = width * height * paw_pixels / sum(counts.values())
        self.assertGreater(bare, 1000, r)
        seen = sum(1 for y in range(top, top + height) for x in range(left, left + width)
                   if all(abs(c - p) <= 4 for c, p in zip(pixels[y][x], paws)))
        self.assertLess(seen, bare / 10, (shot, r["answer"], paws))

    @staticmethod
    def picture_of(s, theme, r):
        """The learning picture file the screen `r` shows."""
        return os.path.join(s.workdir, "data", "static", "setting", "theme", theme, "learn", r["url"].rsplit("/", 1)[1])

    def test_themed_course_test_covers_the_area_to_its_edges(self):
        """The service centre's 课程测试 under two themes: the course list,
        the range chooser and the running test each wear the theme over
        the whole application area, behind the way back's bar too, in one
        picture; the runner fills the area below the bar."""
        body = CHOOSE + """
const out = [];
for (const theme of %s) {
  await chooseTheme(theme);
  w.document.querySelector('.way-back-button').click();
  if (!await until(() => w.document.querySelector('#module-Service [data-module="Test"]'), 10000)) throw new Error('no service centre');
  w.document.querySelector('#module-Service [data-module="Test"]').click();
  const items = () => w.document.querySelectorAll('#component-setCourse .course-item');
  if (!await until(() => items().length > 0 && pageStarted(w, 'Test'), 30000)) throw new Error('no courses');
  out.push(await areaShot('themed-course-list-' + theme + '.png'));
  // a recognition course: questions of four choices
  [...items()].find(i => i.querySelector('.course-title').textContent === '单词识记').click();
  w.document.querySelector('#component-setCourse .course-next').click();
  if (!await until(() => w.document.querySelector('#component-setRange .range-lesson input'), 30000)) throw new Error('no range chooser');
  out.push(await areaShot('themed-course-range-' + theme + '.png'));
  w.document.querySelector('#component-setRange .range-lesson input').click();
  w.document.querySelector('#component-setRange .range-next').click();
  if (!await until(testShown, 30000)) throw new Error('no test question: ' + JSON.stringify([popup(), flash()]));
  const shot = await areaShot('themed-course-test-' + theme + '.png');
  const app = w.APP.getBoundingClientRect(), bar = w.document.querySelector('.way-back').getBoundingClientRect();
  const test = w.document.querySelector('#component-test .testing').getBoundingClientRect();
  // the runner from below the way back to the area's bottom, the whole width
  shot.edges = [test.top - bar.bottom, app.bottom - test.bottom, test.left - app.left, app.right - test.right].map(Math.round);
  out.push(shot);
  // the pupil leaves the test, then the service centre's entry
  w.document.querySelector('#component-test .testing-close').click();
  if (!await until(() => popup() && popup().name === 'normal', 10000)) throw new Error('no leaving question');
  press('退出');
  if (!await until(() => items().length > 0, 20000)) throw new Error('not back at the courses');
  w.document.querySelector('.way-back-button').click();
  if (!await until(() => w.Framework.currentModule === 'Service' && w.Footer.offsetParent !== null, 10000)) throw new Error('not back');
}
return out;
""" % json.dumps(self.THEMES_OF_THE_COURSE_TEST)
        with ApiService(courses=self.courses.name) as service, self.session("theme-course-test", service) as s:
            self.install(s, self.packages()[1])
            for theme in self.THEMES_OF_THE_COURSE_TEST:
                self.install_theme(s, theme)
            r, proc, out, err = s.run_client(SHOOT_HELPER + CENTRE + body, timeout=240, shots=True)
            self.assertEqual(proc.returncode, 0, err[-3000:])
            self.assertEqual(len(r), 3 * len(self.THEMES_OF_THE_COURSE_TEST), r)
            for screen, theme in zip(r, [t for t in self.THEMES_OF_THE_COURSE_TEST for _ in range(3)]):
                self.assert_theme_to_the_edges(s, theme, screen, err)
        for screen in r[2::3]:
            self.assertEqual(screen["edges"], [0, 0, 0, 0], screen)
            # taller than the runner's least height of 480: the check means something
            self.assertGreater(screen["area"][3], 560, screen)

    def test_english_course_page_wears_the_theme_to_the_edges(self):
        """The English course page under two themes wears one of the
        theme's first five learning pictures over the whole application
        area, header to footer and edge to edge; entered again after going
        back to 默认主题 it shows none."""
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
const out = {screens: []};
for (const theme of %s) {
  await chooseTheme(theme);
  await enterCourse();
  const screen = await areaShot('themed-course-page-' + theme + '.png');
  // the word's answer, shown over the picture
  coursePage().querySelector('#english-recognize .rec-btn[data-button="answer"]').click();
  const answer = () => coursePage().querySelector('#english-recognize .rec-answer');
  if (!await until(() => !answer().classList.contains('hide') && answer().textContent.trim() !== '', 10000)) throw new Error('no answer');
  await shoot('themed-answer-' + theme + '.png');
  const frame = document.getElementById('content'), f = frame.getBoundingClientRect(), a = answer().getBoundingClientRect();
  screen.answer = [f.left + frame.clientLeft + a.left, f.top + frame.clientTop + a.top, a.width, a.height].map(Math.round);
  out.screens.push(screen);
  await leaveCourse();
}
await chooseTheme('Default');
await enterCourse();
out.plain = [w.getComputedStyle(w.APP).backgroundImage, w.getComputedStyle(coursePage()).backgroundImage];
return out;
""" % json.dumps(self.THEMES_OF_THE_COURSE_PAGE)
        with ApiService(courses=self.courses.name) as service, self.session("theme-course-page", service) as s:
            self.install(s, packages[0])
            for theme in self.THEMES_OF_THE_COURSE_PAGE:
                self.install_theme(s, theme)
            r, proc, out, err = s.run_client(SHOOT_HELPER + CENTRE + body, timeout=200, shots=True)
            self.assertEqual(proc.returncode, 0, err[-3000:])
            for screen, theme in zip(r["screens"], self.THEMES_OF_THE_COURSE_PAGE):
                self.assert_theme_to_the_edges(s, theme, screen, err)
                self.assert_no_paw_prints_behind(s, theme, screen, "themed-answer-%s.png" % theme)
        self.assertEqual(len(r["screens"]), len(self.THEMES_OF_THE_COURSE_PAGE))
        self.assertEqual(r["plain"], ["none", "none"])


if __name__ == "__main__":
    unittest.main()
