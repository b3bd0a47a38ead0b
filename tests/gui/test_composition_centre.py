"""The Chinese course centre in the real client under Xvfb, driven as a
pupil would (logging in, choosing 语文 in the footer, clicking, typing)
against the local API and content services, over the sample packages of
tools/composition-course: the list with its states, expiry, summary and
search; downloads with their progress, a course that answers 404 and a
hostile zip; entering a composition course (review, finished, direct), a
damaged course database, the finished rule at 99.995, and pinyin and
literacy courses taking the English entry and the English course page.
Screenshots stay in the build's test-artifacts folder."""

import copy
import datetime
import json
import os
import unittest

from loopback_service import ApiService
from package_fixture import PackageFixture
from pupil_session import pupil_session
from test_cloud import engine_data
from test_login import PAGE

HERE = os.path.dirname(os.path.abspath(__file__))
MAKER = os.path.join(HERE, "..", "..", "tools", "composition-course", "make_composition_packages.py")

# After PAGE: log in as pupil01, choose 语文 and wait for the packages.
CENTRE = PAGE + """
await until(configured, 15000);
type('account', 'pupil01'); type('password', 'abc123'); click('login');
if (!await until(shell, 15000)) throw new Error('no shell');
const page = () => w.document.getElementById('module-Composition');
const toCentre = async () => {
  w.document.querySelector('#component-footer .footer-cover button[data-project="Composition"]').click();
  if (!await until(() => page() && page().querySelectorAll('.package').length > 0 && w.CTip.showing() === null &&
                         page().querySelector('.centre-list').offsetParent !== null, 20000))
    throw new Error('no packages: ' + (page() ? page().textContent : 'no page'));
};
await toCentre();
const box = title => [...page().querySelectorAll('.package')].find(b => b.querySelector('.package-title').textContent === title);
const text = (b, s) => (b.querySelector(s) || {}).textContent || null;
const describeBox = b => ({title: text(b, '.package-title'), status: b.dataset.status, expiry: text(b, '.package-expiry'),
  button: text(b, '.package-status'), size: text(b, '.package-size'), learned: text(b, '.package-learned'),
  percent: text(b, '.package-percent'), review: !!b.querySelector('.package-review')});
const boxes = () => [...page().querySelectorAll('.package')].map(describeBox);
const status = title => box(title) ? box(title).dataset.status : null;
const getPackage = async title => {
  box(title).querySelector('.package-status').click();
  await until(() => popup() && popup().name === 'introduce');
  const intro = popup();
  press(intro.buttons[0]);
  return intro;
};
"""


class CompositionPackages(PackageFixture):
    """The Chinese sample packages (see PackageFixture)."""
    MAKER = MAKER
    FOLDER = "composition"
    DATABASE = "composition_course_data.db"

    @classmethod
    def maker_options(cls, binaries):
        return ["--scrambler", os.path.join(binaries, "lesson-scrambler")]

    def list_extra(self):
        return {"composition": self.catalog["composition"]}

    @staticmethod
    def at_progress(packages, pack_id, title, s):
        """A copy of the first package, its first course learned to `s`
        per cent, without review words."""
        p = copy.deepcopy(packages[0])
        p.update(id=pack_id, identity="comp_%d" % pack_id, title=title, bindDate="2001-01-01 00:00:00")
        p["courseLists"][0].update(id=pack_id * 10 + 1, identity="comp_%d_writing" % pack_id, detail={"s": s})
        p["courseLists"][0].pop("wrong", None)
        return p

    def install_all(self, s, packages):
        """Every package, the copies' courses being the samples they copy."""
        for p in packages:
            self.install(s, p, sample=lambda identity: "comp_grade3_writing" if "writing" in identity
                         else "comp_pinyin_pinyin" if "pinyin" in identity else identity)


class CompositionCentreTest(CompositionPackages, unittest.TestCase):
    def run_page(self, name, body, screenshot, prepare=None, check=None, data=None):
        """Runs the page; check(session) looks at the files before the session goes;
        `data`: the API stand-in's data file, when not its own."""
        with ApiService(courses=self.courses.name, data=data) as service, pupil_session(name, service.address) as s:
            if prepare:
                prepare(s)
            result, proc, out, err = s.run_client(CENTRE + body, screenshot=screenshot, timeout=150)
            self.assertEqual(proc.returncode, 0, err[-4000:])
            if check:
                check(s)
            return result, err

    def test_list_summary_search_and_expiry(self):
        today = datetime.date.today()

        def change(packages):
            expired = copy.deepcopy(packages[0])
            expired.update(id=17, identity="comp_old", title="作文 已过期", bindDate="2020-01-01 00:00:00",
                           expiryTime=(today - datetime.timedelta(days=1)).isoformat() + " 23:59:59")
            expired["courseLists"][0]["id"] = 171
            packages.append(expired)
            # the English packages of the same list are not this centre's
            packages.append(dict(copy.deepcopy(expired), id=501, subjectId=3, title="English"))

        packages = self.packages(change)
        body = """
const out = {list: boxes()};
// the covers come from the content service (through the network library)
const covers = () => [...page().querySelectorAll('.package-cover img')];
out.covers = [await until(() => covers().length === 4 && covers().every(i => i.complete && i.naturalWidth === 460), 20000),
              covers().map(i => i.src.split(':')[0])];
out.summary = page().querySelector('.centre-welcome').textContent.replace(/\\s+/g, '');
out.tiles = [...page().querySelectorAll('.centre-tile')].map(t => [t.textContent.replace(/\\s+/g, ''), t.offsetParent !== null]);
out.head = [page().querySelector('h2').textContent, page().querySelector('.centre-search').placeholder];
box('作文 已过期').querySelector('.package-status').click();
await until(() => popup() && popup().name === 'normal');
out.expired = [popup(), w.document.querySelector('#component-tip [data-popup="normal"]').textContent.includes('请联系您的老师')];
press('我知道了');
await until(() => popup() === null);
box('小学语文 拼音与写话').querySelector('.package-status').click();
await until(() => popup() && popup().name === 'introduce');
out.update = popup();
const introCover = w.document.querySelector('#component-tip .introduce-cover');
out.introCover = await until(() => introCover.src.startsWith('blob:') && introCover.complete && introCover.naturalWidth === 460, 20000);
w.CTip.hiddenTip();
const search = page().querySelector('.centre-search');
const find = async t => { search.value = t; search.dispatchEvent(new w.Event('input', {bubbles: true}));
  const empty = page().querySelector('.centre-empty');
  return [boxes().map(b => b.title), empty.classList.contains('hide') ? null : empty.textContent]; };
out.search = [await find('拼音'), await find('识字'), await find('物理'), await find('')];
return out;
"""
        r, err = self.run_page("comp-centre-list", body, "composition-centre.png",
                                  lambda s: self.install(s, packages[1], version="1.0"))
        self.assertEqual([b["title"] for b in r["list"]], ["小学作文 三年级上册", "小学语文 拼音与写话", "小学语文 一年级识字", "作文 已过期"],
                         err[-3000:])
        first, second, literacy, expired = r["list"]
        for box in (first, literacy):
            self.assertEqual([box["status"], box["button"], box["learned"]], ["DownLoad", "立即下载", None], box["title"])
            self.assertRegex(box["size"], r"^共.+,课程未下载$")
        self.assertEqual([second["status"], second["button"], second["learned"], second["expiry"]], ["Update", "更新", "已学：0%", None])
        self.assertEqual(expired["expiry"], "已过期")
        self.assertIn("你已上传0篇作文，最高得分0分，超过了1%的同学", r["summary"])
        self.assertIn("Quillmar语文，欢迎您！", r["summary"])
        self.assertEqual(r["tiles"], [["作文笔记笔记数量：0", True], ["语文分析分析报告已生成", True], ["我的作文", False]])
        self.assertEqual(r["head"], ["学习中心：语文", "请输入课程名称..."])
        self.assertEqual([r["expired"][0]["title"], r["expired"][0]["tip"], r["expired"][0]["buttons"], r["expired"][1]],
                         ["提示", "这个课程过期了哦", ["我知道了"], True])
        self.assertEqual(r["update"]["buttons"], ["立即更新"])
        self.assertEqual(r["covers"], [True, ["blob"] * 4])
        self.assertTrue(r["introCover"])
        self.assertEqual(r["search"], [[["小学语文 拼音与写话"], None], [["小学语文 一年级识字"], None], [[], "没有搜到任何内容"],
                                       [[b["title"] for b in r["list"]], None]])

    def test_downloads_progress_and_failures(self):
        def change(packages):
            slow = copy.deepcopy(packages[1])
            slow.update(id=8, identity="comp_slow", title="慢速课程包")
            slow["courseLists"][0].update(id=81, downloadUrl=self.base + "trickle?size=300000&chunk=6000&interval_ms=60")
            slow["courseLists"][1].update(id=82, identity="comp_slow_writing")
            missing = copy.deepcopy(packages[1])
            missing.update(id=9, identity="comp_missing", title="缺课程包")
            missing["courseLists"][0].update(id=91, identity="comp_missing_pinyin")
            missing["courseLists"][1].update(id=92, identity="comp_missing_writing", downloadUrl=self.base + "files/composition/none.zip")
            hostile = copy.deepcopy(packages[0])
            hostile.update(id=10, identity="comp_hostile", title="危险压缩包")
            hostile["courseLists"][0].update(id=101, identity="comp_hostile_writing",
                                             downloadUrl=self.base + "files/composition/hostile.zip")
            long = copy.deepcopy(packages[0])
            long.update(id=14, identity="comp_long", title="长课程包")
            long["courseLists"][0].update(id=141, identity="comp_long_writing",
                                          downloadUrl=self.base + "trickle?size=2000000&chunk=4000&interval_ms=50")
            packages += [slow, missing, hostile, long]

        self.packages(change)
        body = """
const out = {};
const intro = await getPackage('小学作文 三年级上册');
out.intro = intro;
out.done = await until(() => status('小学作文 三年级上册') === 'StartStudy', 30000);
out.after = [describeBox(box('小学作文 三年级上册')), popup()];
// a slow course: the bar and its text move on, then the failure
await getPackage('慢速课程包');
w.CTip.hiddenTip();
const seen = [];
await until(() => { const b = box('慢速课程包'); const p = b && text(b, '.package-percent');
  if (p && !seen.includes(p)) seen.push(p); return status('慢速课程包') !== 'Loading'; }, 40000);
out.seen = seen;
for (const title of ['慢速课程包', '缺课程包', '危险压缩包']) {
  if (title !== '慢速课程包') await getPackage(title);
  await until(() => popup() && popup().name === 'normal' && popup().tip === '下载课程失败，请检查你的网络', 30000);
  out[title] = [popup(), describeBox(box(title))];
  press('确定');
  await until(() => popup() === null);
}
// cancelled from the tile while it loads: asked first, then back to download
await getPackage('长课程包');
w.CTip.hiddenTip();
await until(() => text(box('长课程包'), '.package-percent') !== null, 20000);
box('长课程包').querySelector('.package-cancel').click();
await until(() => popup() && popup().name === 'normal');
out.ask = popup();
press('取消下载');
out.cancelled = await until(() => status('长课程包') === 'DownLoad' && popup() === null, 10000);
// loading again for the screenshot
await getPackage('长课程包');
w.CTip.hiddenTip();
out.loading = await until(() => /已下载[1-9]/.test(text(box('长课程包'), '.package-percent') || ''), 20000);
return out;
"""
        def check(s):
            with open(self.app_data(s, "comp_grade3", "version.json"), encoding="utf-8") as f:
                self.assertEqual(json.load(f)["version"], "1.2")
            with open(self.app_data(s, "comp_grade3", "comp_grade3_writing", "composition_course_data.db"), "rb") as f:
                self.assertFalse(f.read(16).startswith(b"SQLite format 3"), "course databases stay keyed")
            # the zips are gone once unpacked, or once they failed
            self.assertEqual([n for n in os.listdir(os.path.join(s.workdir, "data", "cache")) if n.endswith(".zip")], [])
            for identity in ("comp_slow", "comp_missing", "comp_hostile"):
                self.assertFalse(os.path.exists(self.app_data(s, identity, "version.json")), identity)
            # a package installs whole or not at all: the good course of the
            # package with a missing one is not left behind either
            self.assertFalse(os.path.exists(self.app_data(s, "comp_missing")))
            escaped = [os.path.join(root, n) for root, _, names in os.walk(s.workdir) for n in names if n == "escaped.txt"]
            self.assertEqual(escaped, [])

        r, err = self.run_page("comp-centre-download", body, "composition-centre-downloads.png", check=check)
        self.assertTrue(r["done"], err[-3000:])
        self.assertTrue(r["intro"]["buttons"][0].startswith("下载 ("), r["intro"])
        self.assertEqual([r["after"][0]["status"], r["after"][0]["button"], r["after"][0]["learned"]], ["StartStudy", "开始学习", "已学：0%"])
        self.assertIsNone(r["after"][1])
        percents = [int(p.split("已下载")[1].rstrip("%")) for p in r["seen"]]
        self.assertGreaterEqual(len(percents), 3, r["seen"])
        self.assertEqual(percents, sorted(percents))
        self.assertTrue(all(p.startswith("共") for p in r["seen"]), r["seen"])
        for title in ("慢速课程包", "缺课程包", "危险压缩包"):
            message, state = r[title]
            self.assertEqual([message["title"], message["buttons"]], ["提示", ["确定"]])
            self.assertEqual([state["status"], state["button"]], ["DownLoad", "立即下载"], title)
        self.assertIn("unzip file failed", err)
        self.assertEqual([r["ask"]["tip"], r["ask"]["buttons"]], ["你确认要取消下载课程「长课程包」吗？", ["继续下载", "取消下载"]])
        self.assertTrue(r["cancelled"] and r["loading"])

    def test_entering_courses(self):
        old = "2026-01-01 08:00:00"

        def change(packages):
            first = packages[0]["courseLists"][0]
            first["wrong"] = ["a_b_c_10_102_1_1_%s_%s" % (old, old), "a_b_c_10_106_4_2_%s_%s" % (old, old), "bad_key"]
            clones = [self.at_progress(packages, *c) for c in ((11, "已学完", 99.995), (12, "快学完", 99.9), (13, "损坏的课程包", 0))]
            # a pinyin-first package whose placement test is done: straight
            # into the English course page and its lesson screen
            tested = copy.deepcopy(packages[1])
            tested.update(id=15, identity="comp_15", title="拼音已测", bindDate="2001-01-01 00:00:00")
            tested["courseLists"][0].update(id=151, identity="comp_15_pinyin", detail={"st_before": 60})
            tested["courseLists"][1].update(id=152, identity="comp_15_writing")
            clones.append(tested)
            packages += clones

        packages = self.packages(change)

        def prepare(s):
            self.install_all(s, packages)
            with open(self.app_data(s, "comp_13", "comp_13_writing", "composition_course_data.db"), "wb") as f:
                f.write(b"this is not a database at all" * 100)

        body = """
const out = {};
const study = () => { const el = w.document.querySelector('#tip-study');
  return [...el.querySelectorAll('.markup')].map(e => e.textContent).filter(t => t).concat([[...el.querySelectorAll('.tip-buttons button')].map(b => b.textContent)]); };
const start = async title => { box(title).querySelector('.package-status').click();
  await until(() => (popup() && popup() !== 'loading') || flash() !== null || w.Framework.currentModule === 'Learn', 20000);
  return w.Framework.currentModule === 'Learn' ? 'Learn' : flash() !== null ? ['flash', flash()] : study(); };
const learn = () => { const p = w.Framework.params.Learn || {}; const d = p.courseData || {};
  return [p.project, (d.chapters || []).length, d.needReview || false, (d.todayReviewQuestions || []).map(q => [q.knowledge_id, q.lesson_id, q.reviewNum]),
          w.Session.user.currentProject, Object.keys(w.Session.userCache.learn.composition.coursesData).length]; };
const back = async () => { w.Framework.module(w.APP, 'English'); await toCentre(); };
out.reviewMark = describeBox(box('小学作文 三年级上册')).review;
out.review = await start('小学作文 三年级上册');
press('开始复习');
out.reviewEntered = await until(() => w.Framework.currentModule === 'Learn', 10000);
// the container's module starts the course page, which adds the review chapter
await until(() => w.document.querySelector('#module-Learn .learn-lesson.current'), 10000);
out.reviewLearn = learn();
out.menu = [[...w.document.querySelectorAll('#module-Learn .learn-chapter')].map(h => h.textContent),
            w.document.querySelectorAll('#module-Learn .learn-lesson').length];
await back();
out.finished = await start('已学完');
// clearing the finished course: asked first, then a new round from the service
press('清空学习记录');
await until(() => popup() && popup().name === 'normal');
out.confirm = popup();
press('确认清空');
await until(() => w.Framework.currentModule === 'Learn', 10000);
out.relearned = [learn()[0], w.Framework.params.Learn.courseData.courseBasic.detail.s];
await back();
out.direct = await start('快学完');
await until(() => w.Framework.currentModule === 'Learn', 10000);
out.directLearn = learn();
await back();
out.broken = [await start('损坏的课程包'), describeBox(box('损坏的课程包'))];
await until(() => flash() === null, 10000);
// the finished rule around 100 and the floating-point edge
out.finishedRule = [100, 99.995, '99.995', 99.99, 99.989, 99.9, 0].map(w.Composition.isFinished);
// a pinyin course already placed: the English course page with its
// recognition screen, in this subject
box('拼音已测').querySelector('.package-status').click();
const word = () => (w.document.querySelector('#english-course .rec-word') || {}).textContent || '';
if (!await until(() => w.Framework.currentModule === 'Learn' && w.English.Course && w.English.Course.data()
                       && w.English.Recognize && w.English.Recognize.state() && (word() !== '' || popup()), 30000))
  throw new Error('no English lesson: ' + JSON.stringify([popup(), flash(), w.Framework.currentModule,
                  (w.document.getElementById('module-Learn') || {}).textContent]));
out.placed = [w.Framework.params.Learn.project, w.English.Course.data().courseType, !!w.document.getElementById('composition-course'),
              w.document.querySelectorAll('#module-Learn .learn-lesson').length > 0, w.English.Recognize.state() !== null,
              w.Session.user.currentProject, w.Session.userCache.currentProject, popup() ? study() : word()];
w.CTip.hiddenTip();
await back();
// the pinyin course: the English entry, this subject as the project
box('小学语文 拼音与写话').querySelector('.package-status').click();
await until(() => popup() && popup().name === 'study', 20000);
out.pinyin = study();
press('开始测试');
await until(() => w.Framework.currentModule === 'Learn', 10000);
const p = w.Framework.params.Learn;
out.pinyinLearn = [p.project, p.entry, p.courseData.courseType, w.Session.user.currentProject, w.Session.userCache.currentProject];
return out;
"""
        r, err = self.run_page("comp-centre-entry", body, "composition-centre-entry.png", prepare)
        self.assertTrue(r["reviewMark"], err[-3000:])
        self.assertEqual(r["review"], ["你将进行智能复习！", "本次智能复习数2，预计1分钟", ["开始复习"]])
        self.assertTrue(r["reviewEntered"])
        # the review chapter in front of the course's three
        self.assertEqual(r["reviewLearn"], ["Composition", 4, True, [[1, 102, 1], [4, 106, 2]], "Composition", 1])
        # while review is due the menu shows the review chapter alone
        self.assertEqual(r["menu"], [["智能复习中"], 1])
        self.assertEqual(r["finished"], ["恭喜你，本课程已学习完毕！", "Quillmar将为你智能安排复习", ["进入课程", "清空学习记录"]])
        self.assertEqual([r["confirm"]["tip"], r["confirm"]["buttons"]], ["你确认要清空本课程的学习记录吗？", ["确认清空", "取消"]])
        self.assertEqual(r["relearned"], ["Composition", 0])
        self.assertEqual(r["direct"], "Learn")
        self.assertEqual(r["broken"][0], ["flash", "课程包错误，请重新下载课程"])
        self.assertEqual([r["broken"][1]["status"], r["broken"][1]["button"]], ["DownLoad", "立即下载"])
        self.assertEqual(r["finishedRule"], [True, True, True, True, False, False, False])
        # the English lesson's own entry: its pre-lesson test offer
        self.assertEqual(r["placed"][:7], ["English", 7, False, True, True, "Composition", "English"])
        self.assertEqual(r["placed"][7][0], "「第1课 a e i u ü」的课时学前测试")
        self.assertEqual(r["pinyin"], ["我当前掌握的知识量是？去学前总测试一次吧！", "共10题，预计2分钟", ["开始测试"]])
        self.assertEqual(r["pinyinLearn"], ["English", {"courseTest": "before"}, 7, "Composition", "English"])
        self.assertIn("into composition course: 写人记事", err)
        self.assertIn("GetWordListResponse wrong key error", err)

    def test_a_course_started_twice_opens_once(self):
        """The pupil clicks a course again while its start is on its way
        (its loading popup, its course page still coming, its entry popup
        open): one start only, whichever road the course takes. A
        composition course opens once with its database open; with an entry
        popup, one popup, and once it is closed the course starts again;
        the clearing question is answered by its buttons (no close) and
        "取消" ends the start; a pinyin course's start (the English road)
        holds a composition course's click too."""
        def change(packages):
            packages += [self.at_progress(packages, *c) for c in ((11, "已学完", 99.995), (12, "快学完", 99.9))]

        packages = self.packages(change)

        body = """
const opened = [];
const module = w.Framework.module.bind(w.Framework);
w.Framework.module = (container, route, param) => { opened.push(route); return module(container, route, param); };
const start = title => box(title).querySelector('.package-status').click();
const study = () => [...w.document.querySelectorAll('#tip-study .markup')].map(e => e.textContent).filter(t => t)[0];
const out = {};
// straight in: clicked again at once, and again once the loading popup went
start('快学完');
out.loading = w.CTip.showing();
start('快学完');
await until(() => w.CTip.showing() === null || w.Framework.currentModule === 'Learn', 20000);
if (w.Framework.currentModule !== 'Learn') start('快学完');
if (!await until(() => w.Framework.currentModule === 'Learn' && w.document.querySelector('#module-Learn .learn-lesson.current'), 20000))
  throw new Error('no course page');
// the start settled: a second opening would have come by now
out.settled = await until(() => !w.CourseStart.busy(), 20000);
out.opened = opened.slice();
const db = w.Framework.params.Learn.courseData.db;
out.database = (db.select('sqlite_master', 'name', '', '').asObject() || []).length > 0;
if (out.opened.length !== 1) return out;
w.Framework.module(w.APP, 'Composition');
await toCentre();
// an entry popup open: clicks through it start nothing
opened.length = 0;
start('已学完'); start('已学完');
await until(() => popup() && popup().name === 'study', 20000);
start('已学完');
// a composition course's entry popup comes at its click: a second one would be queued now
out.dialog = [study(), w.CTip.queued().length];
if (out.dialog[1] !== 0) return out;                 // a second popup waits behind the first
// closed, the start is over: the course starts again
w.document.querySelector('#tip-study .tip-close').click();
await until(() => !popup(), 5000);
start('已学完');
out.again = await until(() => popup() && popup().name === 'study', 20000) ? [study(), w.CTip.queued().length] : null;
// the clearing question has no close; "取消" ends the start
press('清空学习记录');
await until(() => popup() && popup().name === 'normal', 10000);
out.question = [popup().tip, !w.document.querySelector('#tip-normal [data-close]').classList.contains('hide')];
press('取消');
await until(() => !popup(), 5000);
start('已学完');
out.afterCancel = await until(() => popup() && popup().name === 'study', 20000) ? study() : null;
// the pinyin course's entry popup open: a composition course waits too
w.document.querySelector('#tip-study .tip-close').click();
await until(() => !popup(), 5000);
start('小学语文 拼音与写话');
await until(() => popup() && popup().name === 'study', 20000);
out.pinyin = study();
start('快学完');
// a start let through would open its page before the one started below (openedAfter)
out.held = [w.CTip.showing(), w.CTip.queued().length, w.Framework.currentModule];
w.document.querySelector('#tip-study .tip-close').click();
await until(() => !popup(), 5000);
start('快学完');
out.afterPinyin = await until(() => w.Framework.currentModule === 'Learn', 20000);
out.openedAfter = opened.slice();
return out;
"""
        r, err = self.run_page("comp-centre-started-twice", body, None, lambda s: self.install_all(s, packages))
        self.assertEqual(r["loading"], "loading", err[-3000:])
        self.assertTrue(r["settled"], r)
        self.assertEqual(r["opened"], ["Learn"], err[-3000:])
        self.assertTrue(r["database"])
        self.assertEqual(r["dialog"], ["恭喜你，本课程已学习完毕！", 0])
        self.assertEqual(r["again"], r["dialog"])
        self.assertEqual(r["question"], ["你确认要清空本课程的学习记录吗？", False])
        self.assertEqual(r["afterCancel"], "恭喜你，本课程已学习完毕！")
        self.assertEqual(r["pinyin"], "我当前掌握的知识量是？去学前总测试一次吧！")
        self.assertEqual(r["held"], ["study", 0, "Composition"])
        self.assertTrue(r["afterPinyin"])
        self.assertEqual(r["openedAfter"], ["Learn"])

    def test_a_start_given_up_leaves_the_courses_startable(self):
        """A pinyin course's start (the English road) asks to retry a call
        that failed with 14, then 4: "返回" ends the start, the pupil is
        told, and a composition course of this centre opens at its click."""
        def change(packages):
            packages[1]["courseLists"][0].update(detail={"st_before": 60, "st_after": 85, "course_is_finished": True},
                                                 exams={"": {"score": 85}})
            packages.append(self.at_progress(packages, 12, "快学完", 99.9))

        packages = self.packages(change)
        body = """
const start = title => box(title).querySelector('.package-status').click();
const out = {};
start('小学语文 拼音与写话');
if (!await until(() => popup() && popup().name === 'normal', 20000)) throw new Error('no retry question: ' + JSON.stringify(popup()));
out.asked = popup();
press('返回');
out.ended = await until(() => !w.CourseStart.busy() && flash(), 10000);
out.told = flash();
start('快学完');
out.opened = await until(() => w.Framework.currentModule === 'Learn' && w.document.querySelector('#module-Learn .learn-lesson.current'),
                         20000);
return out;
"""
        for status, text in ((14, "网络异常，请检查你的网络！"), (4, "网络异常，请求超时！")):
            with self.subTest(status=status):
                data = engine_data(None, fails={"GetExamDetailByRelationID": {"count": 1, "status": status}})
                self.addCleanup(os.unlink, data)
                r, err = self.run_page("comp-centre-given-up-%d" % status, body, None, lambda s: self.install_all(s, packages),
                                       data=data)
                self.assertEqual(r["asked"], {"name": "normal", "title": "错误", "tip": text, "buttons": ["重试", "返回"]},
                                 err[-3000:])
                self.assertTrue(r["ended"])
                self.assertEqual(r["told"], "课程未能打开，请检查网络后重试")
                self.assertTrue(r["opened"], err[-3000:])

    def test_a_pinyin_course_closes_back_to_the_chinese_centre(self):
        """A pinyin course entered from the Chinese centre runs in the
        English course page; closing it returns to the Chinese centre."""
        def change(packages):
            packages[1]["courseLists"][0]["detail"] = {"st_before": 60}

        packages = self.packages(change)
        body = """
box('小学语文 拼音与写话').querySelector('.package-status').click();
if (!await until(() => w.Framework.currentModule === 'Learn' && w.English.Course && w.English.Course.data() && w.English.Recognize
                       && w.English.Recognize.state(), 30000))
  throw new Error('no English lesson: ' + JSON.stringify([popup(), flash(), w.Framework.currentModule]));
const out = {entered: [w.Framework.params.Learn.project, w.English.Course.data().courseType]};
// the lesson's own offer of its first test stays unanswered
w.CTip.hiddenTip();
w.document.querySelector('#module-Learn .learn-close').click();
await until(() => popup() && popup().name === 'normal', 10000);
press('退出');
await until(() => w.Framework.currentModule !== 'Learn', 20000);
out.back = w.Framework.currentModule;
out.centre = await until(() => page() && page().querySelectorAll('.package').length > 0 && w.CTip.showing() === null, 20000);
return out;
"""
        r, err = self.run_page("comp-centre-pinyin-back", body, None, lambda s: self.install(s, packages[1]))
        self.assertEqual(r["entered"], ["English", 7], err[-3000:])
        self.assertEqual(r["back"], "Composition")
        self.assertTrue(r["centre"])

    def enter_first_word(self, title, name, screenshot):
        """The package's first course (one of the English screens), placed
        and its first lesson's own test taken, entered from the Chinese
        centre as a pupil enters it, straight to learning: the course type,
        the word shown with its phonetic, the lessons, every word of its
        database, the shown word's sound and the answer's lines."""
        def change(packages):
            box = next(p for p in packages if p["title"] == title)
            box["courseLists"][0]["detail"] = {"st_before": 60, "before": {"10_1001": 70}}

        packages = self.packages(change)
        package = next(p for p in packages if p["title"] == title)
        body = "const TITLE = %s;" % json.dumps(title) + """
box(TITLE).querySelector('.package-status').click();
const R = () => w.English.Recognize && w.English.Recognize.state();
const shown = s => (w.document.querySelector('#english-course ' + s) || {}).textContent || '';
if (!await until(() => w.Framework.currentModule === 'Learn' && R() && R().current && shown('.rec-word') !== '', 30000))
  throw new Error('no lesson: ' + JSON.stringify([popup(), flash(), w.Framework.currentModule]));
const course = w.English.Course.data();
const out = {type: course.courseType, word: shown('.rec-word'), phonetic: shown('.rec-phonetic'),
             lessons: course.chapters.map(c => c.lessons.map(l => l.questions.length))};
// every word of the course, as its database holds them
out.words = course.db.select('chapter', 'word_id, word, phonetic_uk', '', 'ORDER BY id').asObject();
// the word's sound is the course's own: the cache is never asked
const q = R().current;
out.sound = await new Promise(done => w.WordSound.soundLocal(Number(q.word_id), String(q.word), 1, course.db,
  bytes => done(bytes ? [bytes.length, String.fromCharCode(...new Uint8Array(bytes).slice(0, 3))] : null), () => done('failed')));
// the answer: its explanation, a word with it, a sentence
w.document.querySelector('#english-course .rec-btn[data-button="answer"]').click();
await until(() => shown('.rec-basic') !== '', 10000);
out.answer = [shown('.rec-basic'), shown('.rec-phrase'), shown('.rec-example')];
// painted for the screenshot
await new Promise(r => w.requestAnimationFrame(() => w.requestAnimationFrame(r)));
return out;
"""
        r, err = self.run_page(name, body, screenshot, lambda s: self.install(s, package))
        self.assertNotIn("request remote", err)
        self.assertEqual(r["sound"][1], "ID3", err[-3000:])
        self.assertGreater(r["sound"][0], 1000)
        self.assertEqual(r["lessons"], [[5, 5]])
        self.assertEqual(r["phonetic"], next(w["phonetic_uk"] for w in r["words"] if w["word"] == r["word"]))
        return r, err

    def test_a_pinyin_course_teaches_pinyin(self):
        """The sample pinyin course, entered from the Chinese centre as a
        pupil enters it, teaches pinyin syllables with their IPA, example
        characters and a Mandarin sound from its own database: not English
        words with Chinese meanings."""
        r, err = self.enter_first_word("小学语文 拼音与写话", "comp-centre-pinyin", "pinyin-course.png")
        self.assertEqual(r["type"], 7, err[-3000:])
        syllables = [w["word"] for w in r["words"]]
        self.assertEqual(syllables, ["ā", "é", "yī", "wǔ", "yú", "bā", "pó", "mǎ", "fēi", "mā"])
        self.assertIn(r["word"], syllables[:5])
        self.assertRegex(r["phonetic"], r"^/.+[˥˧˨˩]/$")
        basic, phrase, example = r["answer"]
        self.assertRegex(basic, r"^例字：[\u4e00-\u9fff]（[\u4e00-\u9fff]+）$")
        self.assertRegex(phrase, r"^[a-zāáǎàēéěèīíǐìōóǒòūúǔùüǘ ]+\s*[\u4e00-\u9fff]+$")
        self.assertRegex(example, r"[\u4e00-\u9fff]+。$")

    def test_a_literacy_course_teaches_characters(self):
        """The sample literacy course, a package of its own in the Chinese
        centre, entered as a pupil enters it: characters shown with their
        pinyin, their meaning, a word with them and a sentence, and a
        Mandarin sound from the course's own database."""
        r, err = self.enter_first_word("小学语文 一年级识字", "comp-centre-literacy", "literacy-course.png")
        self.assertEqual(r["type"], 5, err[-3000:])
        characters = [w["word"] for w in r["words"]]
        self.assertEqual(characters, ["山", "水", "火", "木", "田", "日", "月", "人", "口", "手"])
        self.assertIn(r["word"], characters[:5])
        self.assertRegex(r["phonetic"], r"^[a-zāáǎàēéěèīíǐìōóǒòūúǔùüǘ]+$")
        basic, phrase, example = r["answer"]
        self.assertRegex(basic, "^" + r["word"] + r"：[\u4e00-\u9fff、；]+$")
        self.assertRegex(phrase, r"^[\u4e00-\u9fff]*" + r["word"] + r"[\u4e00-\u9fff]*\s*[a-zāáǎàēéěèīíǐìōóǒòūúǔùüǘ ]+$")
        self.assertRegex(example, r["word"] + r".*。$")

if __name__ == "__main__":
    unittest.main()
