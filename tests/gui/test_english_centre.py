"""The English course centre in the real client under Xvfb, driven as a
pupil would (logging in, clicking, typing) against the local API and content
services, over the sample packages of tools/english-course: the package list
with its states and expiry, downloads with progress, a course that answers
404, a cancelled download, a hostile zip, a damaged course database and the
entry dialogs chosen from the service's course detail. Screenshots stay in
the build's test-artifacts folder."""

import contextlib
import copy
import datetime
import hashlib
import json
import os
import shutil
import unittest
import zipfile

from loopback_service import ApiService
from package_fixture import PLACEHOLDER, PackageFixture  # noqa: F401 (the notebook tests take PLACEHOLDER from here)
from pupil_session import pupil_session
from test_login import PAGE

HERE = os.path.dirname(os.path.abspath(__file__))
MAKER = os.path.join(HERE, "..", "..", "tools", "english-course", "make_english_packages.py")

# After PAGE: log in as pupil01 and wait for the centre's packages.
# `boxes()` describes the packages on screen, `box(title)` finds one,
# `popup()`/`press()`/`flash()` come from PAGE.
CENTRE = PAGE + """
await until(configured, 15000);
type('account', 'pupil01'); type('password', 'abc123'); click('login');
if (!await until(shell, 15000)) throw new Error('no shell');
const page = () => w.document.getElementById('module-English');
if (!await until(() => page() && page().querySelectorAll('.package').length > 0 && w.CTip.showing() === null &&
                       page().querySelector('.centre-list').offsetParent !== null, 20000))
  throw new Error('no packages: ' + (page() ? page().textContent : 'no page'));
const box = title => [...page().querySelectorAll('.package')].find(b => b.querySelector('.package-title').textContent === title);
const describeBox = b => ({title: b.querySelector('.package-title').textContent, status: b.dataset.status,
  expiry: b.querySelector('.package-expiry').textContent,
  button: (b.querySelector('.package-get') || {}).textContent || null,
  percent: (b.querySelector('.package-percent') || {}).textContent || null,
  courses: [...b.querySelectorAll('.course')].map(c => [c.querySelector('.course-type').textContent, !!c.querySelector('.course-lock'),
                                                         !!c.querySelector('.course-review')])});
const boxes = () => [...page().querySelectorAll('.package')].map(describeBox);
const status = title => box(title) ? box(title).dataset.status : null;
const getPackage = async title => {
  box(title).querySelector('.package-get').click();
  await until(() => popup() && popup().name === 'introduce');
  const intro = popup();
  press(intro.buttons[0]);
  return intro;
};
"""


class CentreFixture(PackageFixture):
    """The English sample packages (see PackageFixture) and a session that
    reaches the English centre."""
    MAKER = MAKER
    FOLDER = "english"
    DATABASE = "course_data.db"

    @classmethod
    def maker_options(cls, binaries):
        return ["--no-sound"]

    def list_extra(self):
        return {"rank": {"cvt": 321, "rank": 64.8}}

    def service(self):
        return ApiService(courses=self.courses.name)

    def session(self, name, service):
        return pupil_session(name, service.address, word_sound_url=self.base + "files/sound/")

    def run_page(self, s, body, screenshot=None):
        result, proc, out, err = s.run_client(CENTRE + body, screenshot=screenshot, timeout=120)
        self.assertEqual(proc.returncode, 0, err[-4000:])
        return result, err


@contextlib.contextmanager
def centre_fixture():
    """The fixture for programs that are no test (the benchmarks): the
    sample packages and the content service, gone again at the end."""
    class Fixture(CentreFixture, unittest.TestCase):
        def runTest(self):
            pass

    Fixture.setUpClass()
    try:
        f = Fixture()
        f.setUp()
        try:
            yield f
        finally:
            f.doCleanups()
    finally:
        Fixture.tearDownClass()


class EnglishCentreTest(CentreFixture, unittest.TestCase):
    def test_list_states_expiry_and_search(self):
        today = datetime.date.today()

        def change(packages):
            packages[0]["expiryTime"] = (today - datetime.timedelta(days=1)).isoformat() + " 23:59:59"
            packages[1]["expiryTime"] = (today + datetime.timedelta(days=30)).isoformat() + " 00:00:00"
            third = copy.deepcopy(packages[1])
            third.update(id=503, identity="eng_third", title="初中英语 七年级", version="3.0", bindDate="2020-01-01 00:00:00",
                         expiryTime=(today + datetime.timedelta(days=31)).isoformat() + " 00:00:00")
            for c in third["courseLists"]:
                c["id"] += 100
            packages.append(third)
            # a package without a bind date sorts last
            packages.append(dict(copy.deepcopy(third), id=504, identity="eng_undated", title="英语 无日期", bindDate=""))

        packages = self.packages(change)
        body = """
const out = {list: boxes()};
out.summary = ['.summary-vocabulary', '.summary-rank', '.summary-review'].map(s => page().querySelector(s).textContent);
out.greeting = page().querySelector('.centre-welcome').textContent.replace(/\\s+/g, '');
// the expired package's course refuses entry with its popup
box('小学英语 三年级上册').querySelector('.course').click();
await until(() => popup() && popup().name === 'normal');
out.expired = popup();
press('我知道了');
// the stale package offers the update in its introduction
box('小学英语 四年级下册').querySelector('.package-get').click();
await until(() => popup() && popup().name === 'introduce');
out.update = popup();
w.CTip.hiddenTip();
const search = page().querySelector('.centre-search');
const find = async text => { search.value = text; search.dispatchEvent(new w.Event('input', {bubbles: true}));
  return [boxes().map(b => b.title), page().querySelector('.centre-empty').classList.contains('hide') ? null :
          page().querySelector('.centre-empty').textContent]; };
out.search = [await find('四年级'), await find('物理'), await find('')];
return out;
"""
        with self.service() as service, self.session("centre-list", service) as s:
            self.install(s, packages[0])
            self.install(s, packages[1], version="1.0")
            r, err = self.run_page(s, body, screenshot="english-centre.png")
        self.assertEqual([b["title"] for b in r["list"]],
                         ["小学英语 三年级上册", "小学英语 四年级下册", "初中英语 七年级", "英语 无日期"])
        first, second, third, _ = r["list"]
        # installed and current: the courses, sorted, the recognition course open
        self.assertEqual(first["status"], "StartStudy")
        self.assertEqual(first["expiry"], "已过期")
        self.assertEqual(first["courses"], [["认读", False, False], ["辨音", True, False], ["拼写", True, False]])
        self.assertEqual([second["status"], second["expiry"], second["button"]], ["Update", "即将过期", "立即更新"])
        self.assertEqual([third["status"], third["expiry"], third["button"]], ["DownLoad", "", "下载课程"])
        self.assertEqual(r["summary"], ["321", "64", "0"])
        self.assertIn("你已掌握321个单词，击败全国64%的同学", r["greeting"])
        self.assertEqual([r["expired"]["title"], r["expired"]["tip"], r["expired"]["buttons"]],
                         ["这个课程过期了哦", "请联系您的老师", ["我知道了"]])
        self.assertEqual(r["update"]["buttons"], ["立即更新"])
        self.assertEqual(r["search"], [[["小学英语 四年级下册"], None], [[], "没有搜到任何内容"],
                                       [[b["title"] for b in r["list"]], None]])

    def test_download_unpacks_every_course_and_writes_the_version(self):
        packages = self.packages()
        body = """
const intro = await getPackage('小学英语 三年级上册');
const seen = new Set();
const done = await until(() => { const b = box('小学英语 三年级上册'); if (b.querySelector('.package-percent')) seen.add(b.dataset.status);
  return status('小学英语 三年级上册') === 'StartStudy'; }, 30000);
await until(() => describeBox(box('小学英语 三年级上册')).courses.length === 3 && !describeBox(box('小学英语 三年级上册')).courses[0][1]);
// the stale package updates while the pupil has gone to another screen
await getPackage('小学英语 四年级下册');
w.document.querySelectorAll('#component-footer *').forEach(e => { if (e.children.length === 0 && e.textContent.trim() === '备忘本') e.click(); });
await until(() => w.Framework.currentModule === 'Memo');      // the notebook comes through its module
const left = w.Framework.currentModule;
const written = await until(() => w.File.readJson(w.QMRDATA_APP + 'eng_journey/version.json').version === '1.1', 30000);
w.Framework.module(w.APP, 'English');
const updated = await until(() => page() && status('小学英语 四年级下册') === 'StartStudy', 30000);
// the page's own loading popup may still be closing on a busy machine
await until(() => !popup(), 30000);
return {intro, seen: [...seen], done, left, written, updated, after: boxes(), popup: popup()};
"""
        with self.service() as service, self.session("centre-download", service) as s:
            self.install(s, packages[1], version="1.0")
            r, err = self.run_page(s, body, screenshot="english-centre-downloaded.png")
            for p in packages[:2]:
                with open(self.app_data(s, p["identity"], "version.json"), encoding="utf-8") as f:
                    self.assertEqual(json.load(f)["version"], p["version"])
                for c in p["courseLists"]:
                    with open(self.app_data(s, p["identity"], c["identity"], "course_data.db"), "rb") as f:
                        self.assertFalse(f.read(16).startswith(b"SQLite format 3"), "course databases stay keyed")
            self.assertEqual(os.listdir(os.path.join(s.workdir, "data", "cache")).count("eng_starter_spell.zip"), 0)
        self.assertEqual(r["intro"]["name"], "introduce")
        self.assertTrue(r["intro"]["buttons"][0].startswith("下载 ("), r["intro"])
        self.assertTrue(r["done"] and r["updated"], err[-3000:])
        self.assertEqual([r["left"], r["written"]], ["Memo", True])
        self.assertEqual(r["after"][0]["courses"], [["认读", False, False], ["辨音", True, False], ["拼写", True, False]])
        self.assertIsNone(r["popup"])

    def test_failures_leave_the_package_to_download(self):
        """One of three courses answering 404, and a zip whose entries climb
        out of its folder: the message, back to "DownLoad", no version.json."""

        def change(packages):
            packages[0]["courseLists"][1]["downloadUrl"] = self.base + "files/english/missing.zip"
            packages[1]["courseLists"][0]["downloadUrl"] = self.base + "files/english/hostile.zip"
            # a package whose folder name would climb out of the course folder
            outside = copy.deepcopy(packages[1])
            outside.update(id=508, identity="../../outside", title="外部路径")
            packages.append(outside)

        packages = self.packages(change)
        body = """
const out = {};
for (const title of ['小学英语 三年级上册', '小学英语 四年级下册', '外部路径']) {
  await getPackage(title);
  await until(() => popup() && popup().name === 'normal' && popup().tip === '下载课程失败，请检查你的网络', 30000);
  out[title] = [popup(), describeBox(box(title))];
  press('确定');
  await until(() => popup() === null);
}
return out;
"""
        with self.service() as service, self.session("centre-failures", service) as s:
            self.install(s, packages[1], version="1.0")
            os.unlink(self.app_data(s, packages[1]["identity"], "version.json"))
            r, err = self.run_page(s, body, screenshot="english-centre-failed.png")
            for p in packages[:2]:
                self.assertFalse(os.path.exists(self.app_data(s, p["identity"], "version.json")), p["identity"])
            # a package installs whole or not at all: the good courses of a
            # failed one are not left behind either
            self.assertFalse(os.path.exists(self.app_data(s, "eng_starter")))
            escaped = [os.path.join(root, name) for root, _, names in os.walk(s.workdir) for name in names if name == "escaped.txt"]
            self.assertEqual(escaped, [])
            self.assertEqual([n for n in os.listdir(os.path.join(s.workdir, "data", "cache")) if n.endswith(".zip")], [])
            self.assertFalse(os.path.exists(os.path.join(s.workdir, "outside")))
            self.assertFalse(os.path.exists(os.path.join(s.workdir, "data", "outside")))
        for title in ("小学英语 三年级上册", "小学英语 四年级下册", "外部路径"):
            message, state = r[title]
            self.assertEqual([message["title"], message["buttons"]], ["提示", ["确定"]])
            self.assertEqual([state["status"], state["button"]], ["DownLoad", "下载课程"], title)
        self.assertIn("unzip file failed", err)

    def test_an_update_replaces_the_package_whole_or_not_at_all(self):
        """An update whose second course zip fails its CRC after good entries
        leaves the installed version byte for byte (every file's digest) and
        the state "Update"; once the zip is good the update leaves no file
        of the old version and nothing beside the package folder."""
        swap = os.path.join(self.samples, "files", "english", "swap.zip")

        def change(packages):
            packages[1]["courseLists"][1]["downloadUrl"] = self.base + "files/english/swap.zip"

        packages = self.packages(change)
        journey = packages[1]
        second = os.path.join(self.samples, "files", "english", journey["courseLists"][1]["identity"] + ".zip")
        with zipfile.ZipFile(second) as good, zipfile.ZipFile(swap, "w", zipfile.ZIP_STORED) as damaged:
            for info in good.infolist():
                damaged.writestr(info, good.read(info))
            damaged.writestr("zz_last.bin", b"PAYLOAD-WITH-CRC")
        with open(swap, "r+b") as f:
            data = f.read()
            f.seek(data.rindex(b"PAYLOAD-WITH-CRC"))
            f.write(b"X")
        body = """
await getPackage('小学英语 四年级下册');
await until(() => popup() && popup().name === 'normal' && popup().tip === '下载课程失败，请检查你的网络', 30000);
const message = popup();
press('确定');
await until(() => popup() === null);
return {message, box: describeBox(box('小学英语 四年级下册'))};
"""
        again = """
await getPackage('小学英语 四年级下册');
const done = await until(() => status('小学英语 四年级下册') === 'StartStudy', 30000);
await until(() => !popup(), 30000);
return {done, box: describeBox(box('小学英语 四年级下册'))};
"""

        def digests(root):
            found = {}
            for folder, _, names in os.walk(root):
                for name in names:
                    with open(os.path.join(folder, name), "rb") as f:
                        found[os.path.relpath(os.path.join(folder, name), root)] = hashlib.sha256(f.read()).hexdigest()
            return found

        with self.service() as service, self.session("centre-update", service) as s:
            self.install(s, journey, version="1.0")
            first = journey["courseLists"][0]["identity"]
            with open(self.app_data(s, journey["identity"], first, "old-only.txt"), "w") as f:
                f.write("only in 1.0")
            before = digests(self.app_data(s, journey["identity"]))
            r, err = self.run_page(s, body, screenshot="english-centre-update-failed.png")
            self.assertEqual(digests(self.app_data(s, journey["identity"])), before)
            self.assertEqual(sorted(os.listdir(self.app_data(s))), [journey["identity"]])
            self.assertEqual([n for n in os.listdir(os.path.join(s.workdir, "data", "cache")) if n.endswith(".zip")], [])
            self.assertEqual(r["message"]["buttons"], ["确定"])
            self.assertEqual([r["box"]["status"], r["box"]["button"]], ["Update", "立即更新"])
            self.assertIn("crc error in entry: zz_last.bin", err)

            shutil.copyfile(second, swap)
            r, err = self.run_page(s, again, screenshot="english-centre-updated.png")
            self.assertTrue(r["done"], err[-3000:])
            after = digests(self.app_data(s, journey["identity"]))
            expected = {"version.json"}
            for c in journey["courseLists"]:
                with zipfile.ZipFile(os.path.join(self.samples, "files", "english", c["identity"] + ".zip")) as z:
                    expected |= {os.path.join(c["identity"], n) for n in z.namelist() if not n.endswith("/")}
            self.assertEqual(set(after), expected)
            with open(self.app_data(s, journey["identity"], "version.json"), encoding="utf-8") as f:
                self.assertEqual(json.load(f)["version"], journey["version"])
            self.assertEqual(sorted(os.listdir(self.app_data(s))), [journey["identity"]])

    def test_cancel_stops_every_course(self):
        def change(packages):
            for c in packages[0]["courseLists"]:
                c["downloadUrl"] = self.base + "trickle?size=400000&chunk=4000&interval_ms=100&c=" + c["identity"]

        self.packages(change)
        body = """
await getPackage('小学英语 三年级上册');
// the pupil closes the introduction and watches the package's own bar
w.document.querySelector('#tip-introduce [data-close]').click();
await until(() => popup() === null);
const seen = [];
await until(() => { const b = describeBox(box('小学英语 三年级上册')); if (b.percent && !seen.includes(b.percent)) seen.push(b.percent);
  return seen.length >= 3; }, 30000);
const during = describeBox(box('小学英语 三年级上册'));
box('小学英语 三年级上册').querySelector('.package-cancel').click();
await until(() => popup() && popup().name === 'normal');
const ask = popup();
press('继续下载');
await new Promise(r => setTimeout(r, 300));
const stillLoading = status('小学英语 三年级上册');
box('小学英语 三年级上册').querySelector('.package-cancel').click();
await until(() => popup() && popup().name === 'normal');
press('取消下载');
const cancelledAt = Date.now();
await until(() => status('小学英语 三年级上册') === 'DownLoad');
// the transfers end: nothing is left in the cache folder
const cacheEmpty = await until(() => w.view.fileList(w.QMRDATA_CACHE).filter(e => /\\.zip/.test(e.name)).length === 0, 20000);
await new Promise(r => setTimeout(r, 1500));
return {seen, during, ask, stillLoading, cacheEmpty, after: describeBox(box('小学英语 三年级上册')), popup: popup(),
        took: Date.now() - cancelledAt};
"""
        with self.service() as service, self.session("centre-cancel", service) as s:
            r, err = self.run_page(s, body, screenshot="english-centre-cancelled.png")
            self.assertFalse(os.path.exists(self.app_data(s, "eng_starter", "version.json")))
            self.assertFalse(os.path.exists(self.app_data(s, "eng_starter", "eng_starter_recognize")))
        percents = [int(p.replace("已下载", "").rstrip("%")) for p in r["seen"]]
        self.assertEqual(percents, sorted(percents))
        self.assertTrue(0 <= percents[0] and percents[-1] < 100, percents)
        self.assertEqual(r["during"]["status"], "Loading")
        self.assertEqual([r["ask"]["tip"], r["ask"]["buttons"]], ["你确认要取消下载课程「小学英语 三年级上册」吗？", ["继续下载", "取消下载"]])
        self.assertEqual(r["stillLoading"], "Loading")
        self.assertTrue(r["cacheEmpty"], err[-3000:])
        self.assertEqual([r["after"]["status"], r["after"]["button"]], ["DownLoad", "下载课程"])
        self.assertIsNone(r["popup"], "a cancelled download shows no failure")

    def test_entry_dialogs_from_the_course_detail(self):
        """Each entry dialog as the service's detail calls for it, relearning
        a failed course, and a damaged course database."""
        old = "2026-01-01 08:00:00"
        seeds = {
            5011: {"detail": {"st_before": -1}},
            5012: {"detail": {"course_is_unlock": True, "st_before": 60},
                   "wrong": ["a_b_c_10_1001_1000_1_%s_%s" % (old, old), "a_b_c_20_2001_1013_2_%s_%s" % (old, old),
                             "a_b_c_10_1001_1001_0_%s_%s" % (old, old), "too_few_parts_10_1001_1002_1_%s" % old]},
            5013: {"detail": {"course_is_unlock": True, "st_before": 60, "st_after": 85, "course_is_finished": True},
                   "exams": {"": {"score": 85, "correct_num": 21, "error_num": 4}}},
            5021: {"detail": {"st_before": 60, "st_after": 70}, "exams": {"": {"score": 70, "correct_num": 17, "error_num": 8}}},
            5022: {"detail": {"course_is_unlock": True, "st_before": 60, "lesson_unlock": {"10_1002": True, "-1_-1": True}}},
            5023: {"detail": {"course_is_unlock": True, "st_before": 60, "st_after": 90}},
        }

        def change(packages):
            for p in packages:
                for c in p["courseLists"]:
                    c.update(seeds.get(c["id"], {}))
            broken = copy.deepcopy(packages[1])
            broken.update(id=509, identity="eng_broken", title="损坏的课程包", bindDate="2000-01-01 00:00:00")
            for c in broken["courseLists"]:
                c.update(id=c["id"] + 70, identity=c["identity"].replace("eng_journey", "eng_broken"), detail={})
            packages.append(broken)

        packages = self.packages(change)
        body = """
const out = {};
const study = () => { const el = w.document.querySelector('#tip-study');
  return [...el.querySelectorAll('.markup')].map(e => e.textContent).concat([[...el.querySelectorAll('.tip-buttons button')].map(b => b.textContent)]); };
const tile = (title, i) => box(title).querySelectorAll('.course')[i];
const open = async (title, i) => { tile(title, i).click();
  await until(() => (popup() && popup() !== 'loading') || flash() !== null, 20000);
  return flash() !== null ? ['flash', flash()] : study(); };
const dismiss = async () => { if (popup() && popup().name === 'study') w.document.querySelector('#tip-study [data-close]').click();
  await until(() => popup() === null && flash() === null, 10000); };
out.summary = page().querySelector('.summary-review').textContent;
out.reviewMarks = describeBox(box('小学英语 三年级上册')).courses.map(c => c[2]);
out.review = await open('小学英语 三年级上册', 1); await dismiss();
out.passed = await open('小学英语 三年级上册', 2); await dismiss();
out.onlyFinal = await open('小学英语 四年级下册', 1); await dismiss();
out.missing = await open('小学英语 四年级下册', 2); await dismiss();
out.failed = await open('小学英语 四年级下册', 0);
// relearning the failed course: confirmed, the service starts a new round
press('重新学习');
await until(() => popup() && popup().name === 'normal');
out.confirm = popup();
press('确认清空');
await until(() => popup() && popup().name === 'study', 10000);
out.afterRelearn = study();
await dismiss();
// a damaged course database sends its package back to be downloaded
tile('损坏的课程包', 0).click();
await until(() => flash() !== null, 10000);
out.broken = [flash(), describeBox(box('损坏的课程包'))];
await until(() => flash() === null, 10000);
// into a course through its pre-learning test dialog
out.before = await open('小学英语 三年级上册', 0);
press('开始测试');
out.entered = await until(() => w.Framework.currentModule === 'Learn', 10000);
const p = w.Framework.params.Learn;
out.learn = [p.project, p.entry, p.courseData.courseType, p.courseData.chapters.length, w.Session.user.currentProject,
             Object.keys(w.Session.userCache.learn.english.coursesData)];
return out;
"""
        with self.service() as service, self.session("centre-entry", service) as s:
            for p in packages:
                self.install(s, p, sample=lambda identity: identity.replace("eng_broken", "eng_journey"))
            with open(self.app_data(s, "eng_broken", "eng_broken_recognize", "course_data.db"), "wb") as f:
                f.write(b"this is not a database at all" * 100)
            r, err = self.run_page(s, body, screenshot="english-centre-entry.png")
        self.assertEqual(r["summary"], "2")
        self.assertEqual(r["reviewMarks"], [False, True, False])
        self.assertEqual(r["review"], ["你将进行智能复习！", "本次智能复习数2，预计1分钟", "", ["开始复习"]])
        self.assertEqual(r["passed"], ["恭喜你，本课程已学习完毕！", "你已通过学后总测试，Quillmar将为你智能安排复习", "85分",
                                       ["再测一次", "进入课程", "清空学习记录"]])
        self.assertEqual(r["onlyFinal"], ["恭喜你,本课程全部学习完成！", "我的学习效果是？快去学后总测试吧！", "共8题，预计2分钟", ["开始测试"]])
        self.assertEqual(r["missing"], ["flash", "查无次课程学习记录！"])
        self.assertEqual(r["failed"], ["很遗憾，你未能通过学后总测试！", "测试通过后才可解锁辩音和拼写课程", "70分", ["重新学习", "再测一次"]])
        self.assertEqual([r["confirm"]["tip"], r["confirm"]["buttons"]], ["你确认要清空本课程的学习记录吗？", ["确认清空", "取消"]])
        self.assertEqual(r["afterRelearn"], ["我当前掌握的知识量是？去学前总测试一次吧！", "共8题，预计2分钟", "", ["开始测试"]])
        self.assertEqual(r["broken"][0], "课程包错误，请重新下载课程")
        self.assertEqual([r["broken"][1]["status"], r["broken"][1]["button"]], ["DownLoad", "立即下载"])
        self.assertEqual(r["before"], ["我当前掌握的知识量是？去学前总测试一次吧！", "共20题，预计3分钟", "", ["开始测试"]])
        self.assertTrue(r["entered"], err[-3000:])
        self.assertEqual(r["learn"], ["English", {"courseTest": "before"}, 1, 2, "English", ["5011"]])
        self.assertIn("GetWordListResponse wrong key error", err)


class CentreRulesTest(unittest.TestCase):
    """The centre's rules as tables, in the page's own script context."""

    def test_status_expiry_progress_wrong_words_and_names(self):
        from quillmar_gui import Session
        from test_pages import BOOTED
        script = BOOTED + """
const E = w.CoursePackages;
const at = (y, m, d, h = 12) => new Date(y, m - 1, d, h, 0, 0).getTime();
const now = at(2026, 3, 15, 23);
return {
  status: [[{version: '2'}, null], [{version: '2'}, {version: '1'}], [{version: '2'}, {version: '2'}], [{version: 2}, {version: '2'}],
           [{version: '2'}, '']].map(([p, i]) => E.packageStatus(p, i)),
  expiry: ['2026-03-14 23:59:59', '2026-03-15 00:00:00', '2026-04-14', '2026-04-15 00:00:00', '2027-01-01', '', 'soon', null]
          .map(t => E.expireStatus(t, now)),
  progress: [[], [{received: 5, total: 0}], [{received: 50, total: 100}, {received: 0, total: 0}],
             [{received: 1, total: 3}, {received: 1, total: 3}, {received: 1, total: 3}], [{received: 10, total: 10}, {received: 12, total: 10}]]
            .map(parts => E.meanProgress(parts)),
  wrong: E.parseWrongWords(['a_b_c_10_1001_1000_2_2026-01-01 08:00:00_2025-12-31 09:00:00', 'short_10_1001', 7,
                            'a_b_c_10_1001_1000_1_x_y_z']),
  names: ['eng_a', '', '.', '..', 'a/b', '..\\\\x', 'c:d', 'tab\tname', 'x'.repeat(201), 'x'.repeat(200), null].map(E.isFolderName),
};
"""
        with Session(name="centre-rules") as s:
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["status"], ["DownLoad", "Update", "StartStudy", "StartStudy", "DownLoad"])
        # usable through the last day; 30 days ahead is about to expire, 31 is not
        self.assertEqual(r["expiry"], ["Expired", "AboutToExpire", "AboutToExpire", "", "", "", "", ""])
        # no length yet counts 0, never a division by zero
        self.assertEqual(r["progress"], [0, 0, 25, 33, 100])
        self.assertEqual(r["wrong"], {"10_1001_1000": {"chapterId": 10, "lessonId": 1001, "wordId": 1000, "reviewNum": 2,
                                                       "lastReviewDate": "2026-01-01 08:00:00", "createdDate": "2025-12-31 09:00:00"}})
        self.assertEqual(r["names"], [True, False, False, False, False, False, False, False, False, True, False])
        self.assertEqual(err.count("GetWordListResponse wrong key error"), 3)

if __name__ == "__main__":
    unittest.main()
