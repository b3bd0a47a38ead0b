"""The mistakes notebook in the real client under Xvfb against the local API
and content services, driven as a pupil would (logging in, clicking,
typing), over the sample packages of tools/english-course: the list of
courses with entries and their due counts, the subject and keyword filter,
the hover actions, a package downloaded from the notebook; a course's
details with the date tree, the calendar, search, exports written to the
desktop (read back), the notebook test over a chosen lesson and the review
handed to the learning container. The date rules (export ranges, the
calendar grid) run as tables over fixed dates. Screenshots stay in the
build's test-artifacts folder."""

import copy
import glob
import json
import os
import re
import unittest

from loopback_service import ApiService
from pupil_session import point_at_services
from quillmar_gui import Session
from test_cloud import CLOUD, answer_steps, screenshot
from test_composition_centre import CompositionPackages
from test_english_centre import PLACEHOLDER, CentreFixture
from page_modules import IMPORT_HELPER
from test_pages import BOOTED


def wrong(chapter, lesson, word, reviews, last, created):
    """A wrong-word text as GetWordList answers it (nine "_" parts)."""
    return "3_501_0_%d_%d_%d_%d_%s_%s" % (chapter, lesson, word, reviews, last, created)


# The recognition course of "eng_starter" (lessons 10_1001: words 1000-1005
# ruler, pencil, eraser, crayon, bag, book; 10_1002: 1006-1011 green,
# yellow, blue, black, ...; 20_2001: 1012-1017 face, ear, ...).
# Two entries are due (one review, the last four days before the list is
# read); the last review dates lie before any day these tests run on.
RECOGNIZE = [
    wrong(10, 1001, 1000, 1, "2026-11-20 08:00:00", "2026-12-01 09:00:00"),   # ruler: today on the fixed clock
    wrong(10, 1001, 1001, 0, "2026-11-30 08:00:00", "2026-11-30 08:00:00"),   # pencil: yesterday, never due (interval 0)
    wrong(10, 1002, 1007, 1, "2026-11-25 08:00:00", "2026-11-30 20:00:00"),   # yellow: yesterday, due
    wrong(10, 1002, 1008, 6, "2026-11-25 08:00:00", "2026-11-20 10:00:00"),   # blue: done with its reviews
    wrong(20, 2001, 1013, 6, "2026-11-25 08:00:00", "2026-10-05 10:00:00"),   # ear
]
# Every entry reviewed to the end of the curve: shown, none due.
LISTEN = [wrong(10, 1001, 1002, 6, "2026-11-01 08:00:00", "2026-11-02 08:00:00"),
          wrong(10, 1002, 1009, 6, "2026-11-01 08:00:00", "2026-11-03 08:00:00")]
# A composition package whose last day has passed.
COMPOSITION = {"id": 601, "identity": "cmp_writing", "title": "小学作文 三年级", "cover": "", "version": "1.0",
               "expiryTime": "2026-01-01 00:00:00", "bindDate": "2026-01-01 00:00:00", "subjectId": 1, "categoryId": 2,
               "courseLists": [{"id": 6011, "identity": "cmp_writing_knowledge", "title": "作文速记", "typeId": 4, "sort": 1,
                                "fileSize": 10, "downloadUrl": PLACEHOLDER + "none.zip",
                                "wrong": [wrong(1, 101, 7, 1, "2026-11-01 08:00:00", "2026-11-01 08:00:00")]}]}

# After CLOUD: the notebook page and its parts.
NOTEBOOK = CLOUD + """
const q = sel => w.document.querySelector(sel);
const qa = sel => [...w.document.querySelectorAll(sel)];
// screenshots wait until no flash covers the screen
const shot = async name => { await until(() => q('#tip-flash').classList.contains('hide'), 10000); await ask('shot-' + name); };
const clickText = (sel, text) => { const b = qa(sel).find(e => e.textContent.trim() === text); if (!b) throw new Error('no ' + text); b.click(); };
const memoTiles = () => qa('#module-Memo .memo-package').map(p => [p.querySelector('.memo-package-title').textContent, p.dataset.status,
  [...p.querySelectorAll('.memo-course')].map(c => [c.querySelector('.memo-course-title').textContent,
    c.querySelector('.memo-course-count').textContent, c.querySelector('.memo-course-due').textContent])]);
const tile = (pack, course) => {
  const box = qa('#module-Memo .memo-package').find(p => p.querySelector('.memo-package-title').textContent === pack);
  const found = box && [...box.querySelectorAll('.memo-course')].find(c => c.querySelector('.memo-course-title').textContent === course);
  if (!found) throw new Error('no course ' + pack + ' ' + course + ' in ' + JSON.stringify(memoTiles()));
  return found;
};
// the pointer over a tile shows its actions
const hover = async (pack, course) => { const t = tile(pack, course); t.dispatchEvent(new w.MouseEvent('mouseenter'));
  await until(() => t.querySelector('.memo-actions').offsetParent !== null, 5000);
  return [...t.querySelectorAll('.memo-actions > *')].filter(e => e.offsetParent).map(e => e.textContent); };
const act = async (pack, course, text) => { await hover(pack, course);
  [...tile(pack, course).querySelectorAll('.memo-actions button')].find(b => b.textContent === text).click(); };
const openNotebook = async () => {
  await login();
  footer('Memo');
  if (!await until(() => qa('#module-Memo .memo-package').length > 0 && w.CTip.showing() === null, 60000))
    throw new Error('no notebook list: ' + (q('#module-Memo') || {}).textContent);
};
const details = sel => q('#memo-details ' + sel);
const opened = () => until(() => details('.details-entry') && w.CTip.showing() === null, 30000);
const entries = () => qa('#memo-details .details-entry .entry-word').map(e => e.textContent);
const waitFlash = async (act) => { const el = q('#tip-flash'); el.classList.add('hide'); await act();
  return await until(() => !el.classList.contains('hide'), 20000) ? el.querySelector('.flash-title').textContent : null; };
// the export popup: choose a range and a type (a second click on the chosen one unchooses it)
const exportPopup = () => ({ranges: qa('#tip-export .export-ranges button').map(b => b.textContent),
  chosen: qa('#tip-export .selected').map(b => b.textContent)});
const choose = (range, type) => { clickText('#tip-export .export-ranges button', range); clickText('#tip-export .export-types button', type); };
const exportWith = async (range, type) => {
  details('.details-export').click();
  await until(() => w.CTip.showing() === 'export', 10000);
  // the popup starts at "所有" and "词句"
  if (range !== null) { if (!range.startsWith('所有')) { clickText('#tip-export .export-ranges button', exportPopup().ranges[0]);
    clickText('#tip-export .export-ranges button', range); } }
  if (type !== null && type !== '词句') { clickText('#tip-export .export-types button', '词句'); clickText('#tip-export .export-types button', type); }
  return await waitFlash(() => press('导出'));
};
"""


class NotebookFixture(CentreFixture):
    """The centre's sample packages and content service, with the
    notebook's entries."""

    def notebook_packages(self):
        """The sample list with the notebook's entries and a composition
        package, served from this test's content service."""
        packages = copy.deepcopy(self.catalog["packages"])
        starter, journey = packages
        for c in starter["courseLists"] + journey["courseLists"]:
            c["downloadUrl"] = c["downloadUrl"].replace(PLACEHOLDER, self.base + "files/")
        of_type = lambda package, t: next(c for c in package["courseLists"] if c["typeId"] == t)
        of_type(starter, 1)["wrong"] = RECOGNIZE
        of_type(starter, 2)["wrong"] = LISTEN
        # its database is damaged on the disk (see run_notebook)
        of_type(starter, 3)["wrong"] = [wrong(10, 1001, 1003, 6, "2026-11-01 08:00:00", "2026-11-01 08:00:00")]
        of_type(journey, 1)["wrong"] = [wrong(10, 1001, 1000, 1, "2026-11-01 08:00:00", "2026-11-01 08:00:00")]
        packages.append(copy.deepcopy(COMPOSITION))
        with open(self.courses.name, "w", encoding="utf-8") as f:
            json.dump({"packages": packages}, f, ensure_ascii=False)
        return packages

    def run_notebook(self, name, body, timeout=240):
        """The pupil's page with "eng_starter" installed (its spelling course
        damaged), "eng_journey" and the
        composition package bound but not on the disk; answers the page's
        result, the client's log, the desktop's documents, the desktop folder
        and the journey package's version file."""
        packages = self.notebook_packages()
        with Session(name=name) as s:
            self.install(s, packages[0])
            with open(self.app_data(s, "eng_starter", "eng_starter_spell", "course_data.db"), "wb") as f:
                f.write(b"not a database" * 100)
            with self.service() as api:
                point_at_services(s, api.address)
                home = os.path.join(s.workdir, "home")
                desktop = os.path.join(home, "Desktop")
                os.makedirs(desktop)
                proc = s.start_client(NOTEBOOK + body, timeout=timeout, HOME=home)
                steps = {"shot-" + n: (lambda n=n: screenshot(s, n + ".png"))
                         for n in ("memo-list", "memo-details-calendar", "memo-export")}
                answer_steps(s, proc, steps, timeout=timeout + 30)
                out, _ = proc.communicate(timeout=60)
                err = s.read_log()
            line = [l for l in out.splitlines() if l.startswith("QUILLMAR_TEST_RESULT: ")]
            self.assertTrue(line, out[-3000:] + err[-6000:])
            documents = {}
            for path in glob.glob(os.path.join(desktop, "*")):
                with open(path, encoding="utf-8") as f:
                    documents[os.path.basename(path)] = f.read()
            version = self.app_data(s, "eng_journey", "version.json")
            journey = self.app_data(s, "eng_journey")
            installed = {"record": json.load(open(version)) if os.path.exists(version) else None,
                         "courses": sorted(c for c in os.listdir(journey) if os.path.exists(os.path.join(journey, c, "course_data.db")))
                         if os.path.isdir(journey) else []}
            return json.loads(line[0][len("QUILLMAR_TEST_RESULT: "):]), err, documents, desktop, installed


class NotebookTest(NotebookFixture, unittest.TestCase):
    def test_list_filter_hover_review_and_download(self):
        r, err, _, _, installed = self.run_notebook("memo-list", """
await openNotebook();
const out = {};
out.list = memoTiles();
out.courseNum = q('#module-Memo .memo-course-num').textContent;
await shot('memo-list');
out.hover = [await hover('小学英语 三年级上册', '单词识记'), await hover('小学英语 四年级下册', '单词识记'),
             await hover('小学作文 三年级', '作文速记')];
// the expired package refuses its notebook with the expiry popup
await act('小学作文 三年级', '作文速记', '查看备忘本');
await until(() => popup() && popup().name === 'normal', 10000);
out.expired = [popup().title, popup().tip, q('#module-Memo .memo-package-expiry:not(:empty)').textContent];
press('我知道了');
// subject and keyword filter
const shown = () => memoTiles().map(t => t[2].map(c => c[0]));
clickText('#module-Memo .memo-subject', '语文'); out.chinese = shown();
clickText('#module-Memo .memo-subject', '英语'); out.english = shown();
clickText('#module-Memo .memo-subject', '全部');
const search = q('#module-Memo .memo-search');
const find = text => { search.value = text; search.dispatchEvent(new w.Event('input', {bubbles: true}));
  return [shown(), q('#module-Memo .memo-empty').classList.contains('hide') ? null : q('#module-Memo .memo-empty').textContent]; };
out.search = [find('辨音'), find('物理')];
q('#module-Memo .memo-search-clear').click();
out.cleared = [shown().length, search.value];
// the course whose entries are all reviewed: nothing to review today
// a course whose database does not open stays in the list
out.damaged = await waitFlash(() => act('小学英语 三年级上册', '单词拼写', '查看备忘本'));
out.listAgain = await until(() => !q('#module-Memo .memo-list').classList.contains('hide') && memoTiles().length === 3, 30000);
out.noReview = await waitFlash(() => act('小学英语 三年级上册', '单词辨音', '开始复习'));
await until(() => details('.details-entry'), 20000);
out.reviewedDetails = [entries(), details('.details-due').textContent];
details('.details-close').click();
await until(() => qa('#module-Memo .memo-package').length > 0 && !q('#module-Memo .memo-list').classList.contains('hide'), 30000);
// the package not on the disk downloads from the notebook
await act('小学英语 四年级下册', '单词识记', '下载课程');
await until(() => popup() && popup().name === 'introduce', 10000);
out.intro = popup().buttons;
press(popup().buttons[0]);
out.downloaded = await until(() => { const t = memoTiles().find(t => t[0] === '小学英语 四年级下册'); return t && t[1] === 'StartStudy'; }, 60000);
out.popupAfter = popup();
out.afterDownload = await hover('小学英语 四年级下册', '单词识记');
return out;
""")
        self.assertEqual(r["list"], [
            ["小学英语 三年级上册", "StartStudy", [["单词识记", "备忘词条：5", "今日需复习：2"], ["单词辨音", "备忘词条：2", "今日需复习：0"],
                                                   ["单词拼写", "备忘词条：1", "今日需复习：0"]]],
            ["小学英语 四年级下册", "DownLoad", [["单词识记", "备忘词条：1", "今日需复习：1"]]],
            ["小学作文 三年级", "Expired", [["作文速记", "备忘词条：1", "今日需复习：1"]]]], err[-3000:])
        self.assertEqual(r["courseNum"], "5")
        self.assertEqual(r["hover"], [["查看备忘本", "开始复习"], ["下载课程"], ["查看备忘本", "开始复习"]])
        self.assertEqual(r["expired"], ["这个课程过期了哦", "请联系您的老师", "已过期"])
        self.assertEqual(r["chinese"], [["作文速记"]])
        self.assertEqual(r["english"], [["单词识记", "单词辨音", "单词拼写"], ["单词识记"]])
        self.assertEqual(r["search"], [[[["单词辨音"]], None], [[], "没有搜到任何内容"]])
        self.assertEqual(r["cleared"], [3, ""])
        self.assertEqual([r["damaged"], r["listAgain"]], ["课程包错误，请重新下载课程", True])
        self.assertEqual(r["noReview"], "今日无复习内容")
        self.assertEqual(r["reviewedDetails"], [["eraser", "black"], "今日需复习 0 条"])
        self.assertTrue(r["intro"][0].startswith("下载 ("), r["intro"])
        self.assertTrue(r["downloaded"], err[-3000:])
        self.assertIsNone(r["popupAfter"])
        self.assertEqual(r["afterDownload"], ["查看备忘本", "开始复习"])
        # the whole package, not only its course with entries
        self.assertEqual(installed["record"]["version"], "1.1")
        self.assertEqual(installed["courses"], ["eng_journey_listen", "eng_journey_recognize", "eng_journey_spell"])

    def test_details_calendar_search_export_test_and_review(self):
        r, err, docs, desktop, _ = self.run_notebook("memo-details", """
await openNotebook();
// the page's clock: Tuesday 1 December 2026, 10:00
w.Memo.CourseDetails.useClock(() => new Date(2026, 11, 1, 10, 0, 0).getTime());
const out = {};
// a course without entries of today
await act('小学英语 三年级上册', '单词辨音', '查看备忘本');
await opened();
out.today = await exportWith('今天（0）', null);
out.stillOpen = w.CTip.showing();
clickText('#tip-export .export-types button', '词句');
out.noType = await waitFlash(() => press('导出'));
w.CTip.hiddenTip();
details('.details-close').click();
await until(() => !q('#module-Memo .memo-list').classList.contains('hide') && qa('#module-Memo .memo-package').length > 0, 30000);
await act('小学英语 三年级上册', '单词识记', '查看备忘本');
await opened();
out.head = [details('.details-title').textContent, details('.details-due').textContent, details('.details-count').textContent, entries()];
out.tree = qa('#memo-details .details-tree > div').map(e => e.textContent);
// the calendar of December 2026, weeks from Monday
details('.details-calendar-toggle').click();
await until(() => qa('#component-calendar .calendar-day').length === 42, 10000);
const cells = () => qa('#component-calendar .calendar-day');
out.calendar = [q('#component-calendar .calendar-title').textContent, qa('#component-calendar .calendar-weekdays span').map(e => e.textContent),
  cells()[0].dataset.date, cells()[41].dataset.date,
  cells().filter(c => c.classList.contains('marked')).map(c => [c.dataset.date, c.querySelector('.calendar-count').textContent]),
  cells().filter(c => c.classList.contains('today')).map(c => c.dataset.date)];
cells()[0].click();
await until(() => details('.details-day-title').textContent.includes('11月30日'), 5000);
out.day = [details('.details-day-title').textContent, entries()];
await shot('memo-details-calendar');
// the chosen day's month shows; the arrows turn the months
out.november = [q('#component-calendar .calendar-title').textContent,
  cells().filter(c => c.classList.contains('marked')).map(c => c.dataset.date)];
q('#component-calendar .calendar-next').click();
out.turned = [q('#component-calendar .calendar-title').textContent, cells().filter(c => c.classList.contains('today')).length];
details('.details-calendar-toggle').click();
// search within the chosen day, then over all entries
const search = details('.details-search');
const find = text => { search.value = text; search.dispatchEvent(new w.Event('input', {bubbles: true})); return [entries(), details('.details-count').textContent]; };
out.search = [find('l'), find('zzz'), find('')];
details('.details-all').click();
out.searchAll = [find('r'), find('')];
// the export popup with the counts of the five ranges
details('.details-export').click();
await until(() => w.CTip.showing() === 'export', 10000);
out.popup = exportPopup();
clickText('#tip-export .export-ranges button', '所有（5）');
out.unchosen = await waitFlash(() => press('导出'));
clickText('#tip-export .export-ranges button', '近两天（3）');
clickText('#tip-export .export-types button', '词句');
clickText('#tip-export .export-types button', '词句+释义+例句');
await shot('memo-export');
out.twoDays = await waitFlash(() => press('导出'));
out.closed = w.CTip.showing();
out.all = [await exportWith(null, '词句+释义'), await exportWith(null, '词句+释义')];
out.todayExport = await exportWith('今天（1）', null);
// the notebook test: only the lessons holding wrong words; one chosen
details('.details-test').click();
await until(() => qa('#component-setRange .range-lesson').length > 0, 20000);
out.lessons = [qa('#component-setRange .range-lesson').map(l => l.textContent),
  q('#component-setRange .range-choices').classList.contains('hide')];
const run = w.Test.run;
let built = null;
w.Test.run = (test, choice, ctx) => { built = test; return run(test, choice, ctx); };
qa('#component-setRange .range-lesson').find(l => l.textContent === 'Unit 1.Lesson 2').querySelector('input').click();
q('#component-setRange .range-next').click();
await until(() => q('#component-test .testing-option'), 30000);
w.Test.run = run;
out.test = [built.testType, built.questions.map(x => [x.word, x.chapter_id, x.lesson_id])];
q('#component-test .testing-close').click();
await until(() => popup() && popup().name === 'normal', 10000);
press('退出');
await opened();
out.back = details('.details-title').textContent;
// the review goes to the learning container with the notebook's data
details('.details-review').click();
await until(() => w.Framework.currentModule === 'Learn', 20000);
const p = w.Framework.params.Learn;
out.review = [p.project, p.from, p.entry, p.courseData.from, p.review.map(x => x.word), w.Session.user.currentProject];
return out;
""")
        self.assertEqual(r["today"], "没有可导出的备忘本数据", err[-3000:])
        self.assertEqual(r["stillOpen"], "export")
        self.assertEqual(r["noType"], "没有选中日期或导出类型")
        self.assertEqual(r["head"], ["单词识记", "今日需复习 2 条", "共5条", ["ear", "blue", "pencil", "yellow", "ruler"]])
        self.assertEqual(r["tree"], ["2026年（5）", "12月（1）", "1日（1）", "11月（3）", "30日（2）", "20日（1）", "10月（1）", "5日（1）"])
        title, weekdays, first, last, marked, today = r["calendar"]
        self.assertEqual([title, first, last, today], ["2026年12月", "2026-11-30", "2027-1-10", ["2026-12-1"]])
        self.assertEqual(weekdays, ["星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"])
        self.assertEqual(marked, [["2026-11-30", "2"], ["2026-12-1", "1"]])
        self.assertEqual(r["day"], ["2026年11月30日 星期一", ["pencil", "yellow"]])
        self.assertEqual(r["november"], ["2026年11月", ["2026-11-20", "2026-11-30", "2026-12-1"]])
        self.assertEqual(r["turned"], ["2026年12月", 1])
        self.assertEqual(r["search"], [[["pencil", "yellow"], "共2条"], [[], "共0条"], [["pencil", "yellow"], "共2条"]])
        self.assertEqual(r["searchAll"], [[["ear", "ruler"], "共2条"], [["ear", "blue", "pencil", "yellow", "ruler"], "共5条"]])
        self.assertEqual(r["popup"], {"ranges": ["所有（5）", "今天（1）", "近两天（3）", "本周（3）", "本月（1）"], "chosen": ["所有（5）", "词句"]})
        self.assertEqual(r["unchosen"], "没有选中日期或导出类型")
        desk = desktop + "/"
        two = "单词识记近两日备忘录内容(导出词句+释义+例句).doc"
        self.assertEqual(r["twoDays"], "已导出备忘本至 " + desk + two)
        self.assertIsNone(r["closed"])
        self.assertEqual(r["all"], ["已导出备忘本至 " + desk + "单词识记所有备忘录内容(导出词句+释义).doc",
                                    "已导出备忘本至 " + desk + "单词识记所有备忘录内容(导出词句+释义)（1）.doc"])
        today = "单词识记今日备忘录内容(导出词句).doc"
        self.assertEqual(r["todayExport"], "已导出备忘本至 " + desk + today)
        self.assertEqual(sorted(docs), sorted([two, today, "单词识记所有备忘录内容(导出词句+释义).doc",
                                               "单词识记所有备忘录内容(导出词句+释义)（1）.doc"]))
        self.assertIn("<h1>今日备忘录内容(导出词句)</h1>", docs[today])
        self.assertEqual(re.findall(r'<p class=.w.>(\d+)\. ([^<]+)</p>', docs[today]), [("1", "ruler")])
        # the range crossing the first of the month holds yesterday's words too
        text = docs[two]
        self.assertIn("<h1>近两日备忘录内容(导出词句+释义+例句)</h1>", text)
        self.assertIn("姓名：小明", text)
        self.assertIn("导出日期：2026-12-1", text)
        self.assertIn("共 3 条", text)
        self.assertEqual([w for w in ("pencil", "yellow", "ruler", "blue", "ear") if (". " + w + " ") in text],
                         ["pencil", "yellow", "ruler"])
        self.assertIn("【中】n. 铅笔", text)
        self.assertIn("Bananas are yellow.", text)
        self.assertIn("[/ˈruːlə/]", text)
        everything = docs["单词识记所有备忘录内容(导出词句+释义).doc"]
        self.assertIn("共 5 条", everything)
        self.assertNotIn("Bananas are yellow.", everything)
        self.assertEqual(r["lessons"], [["Unit 1.Lesson 1", "Unit 1.Lesson 2", "Unit 2.Lesson 1"], True])
        self.assertEqual(r["test"][0], 6)
        self.assertEqual(sorted(r["test"][1]), [["blue", 10, 1002], ["yellow", 10, 1002]])
        self.assertEqual(r["back"], "单词识记")
        self.assertEqual(r["review"], ["English", "memo", {"review": True}, "memo", ["ruler", "yellow"], "English"])


class CompositionNotebookTest(CompositionPackages, unittest.TestCase):
    """A composition course's notebook, opened from the notebook's list."""

    def test_details_notebook_test_and_review_back_to_the_notebook(self):
        old = "2026-11-20 08:00:00"

        def change(packages):
            # "写人记事": knowledge points 3 (lesson 10_102), 5 (10_106, reviewed to the end) and 6 (20_201)
            packages[0]["courseLists"][0]["wrong"] = [wrong(10, 102, 3, 1, old, "2026-12-01 09:00:00"),
                                                      wrong(10, 106, 5, 6, old, "2026-11-30 08:00:00"),
                                                      wrong(20, 201, 6, 1, "2026-11-21 08:00:00", "2026-11-29 10:00:00")]

        packages = self.packages(change)
        body = """
await openNotebook();
const out = {list: memoTiles()};
await act('小学作文 三年级上册', '写人记事', '查看备忘本');
if (!await opened()) throw new Error('no details: ' + JSON.stringify([flash(), popup()]));
out.head = [details('.details-title').textContent, details('.details-due').textContent, details('.details-count').textContent, entries()];
out.pictures = qa('#memo-details .details-entry img').map(i => i.getAttribute('src').split('/').pop());
await shot('memo-composition-details');
// the notebook test: the lessons holding wrong points, all chosen
details('.details-test').click();
await until(() => qa('#component-setRange .range-lesson').length > 0, 20000);
out.lessons = qa('#component-setRange .range-lesson').length;
q('#component-setRange .range-all').click();
const run = w.Test.run;
let built = null;
w.Test.run = (test, choice, ctx) => { built = test; return run(test, choice, ctx); };
q('#component-setRange .range-next').click();
await until(() => q('#component-test .testing-option') || flash() !== null, 30000);
w.Test.run = run;
out.test = built ? [built.testType, built.questions.map(x => x.knowledge_id).sort()] : ['flash', flash()];
if (built) {
  q('#component-test .testing-close').click();
  await until(() => popup() && popup().name === 'normal', 10000);
  press('退出');
}
await opened();
// the review of today's due points in the composition course page; its
// close comes back to the notebook
details('.details-review').click();
if (!await until(() => w.Framework.currentModule === 'Learn' && w.Composition.Course && w.Composition.Course.isReview(), 30000))
  throw new Error('no review: ' + JSON.stringify([flash(), w.Framework.currentModule]));
out.review = [w.Framework.params.Learn.project, w.Composition.Course.currentLesson().questions.map(x => x.knowledge_id).sort()];
w.document.querySelector('#composition-course .course-close').click();
await until(() => popup() && popup().name === 'normal', 10000);
press('退出');
await until(() => w.Framework.currentModule !== 'Learn', 20000);
out.back = w.Framework.currentModule;
out.listAgain = await until(() => qa('#module-Memo .memo-package').length > 0, 30000);
return out;
"""
        with ApiService(courses=self.courses.name) as api, Session(name="memo-composition") as s:
            point_at_services(s, api.address)
            self.install(s, packages[0])
            proc = s.start_client(NOTEBOOK + body, timeout=180)
            answer_steps(s, proc, {"shot-memo-composition-details": lambda: screenshot(s, "memo-composition-details.png")},
                         timeout=210)
            out, _ = proc.communicate(timeout=60)
            err = s.read_log()
        line = [l for l in out.splitlines() if l.startswith("QUILLMAR_TEST_RESULT: ")]
        self.assertTrue(line, out[-3000:] + err[-6000:])
        r = json.loads(line[0][len("QUILLMAR_TEST_RESULT: "):])
        self.assertEqual(r["list"], [["小学作文 三年级上册", "StartStudy", [["写人记事", "备忘词条：3", "今日需复习：2"]]]], err[-3000:])
        self.assertEqual(r["head"], ["写人记事", "今日需复习 2 条", "共3条", ["起因经过结果", "对话分段写", "外貌描写要具体"]])
        self.assertEqual(r["pictures"], ["Knowledge.svg"] * 3)
        self.assertEqual(r["lessons"], 3)
        self.assertEqual(r["test"], [6, [3, 5, 6]])
        self.assertEqual(r["review"], ["Composition", [3, 6]])
        self.assertEqual(r["back"], "Memo")
        self.assertTrue(r["listAgain"])
        self.assertNotIn("db.select is not a function", err)


class NotebookRulesTest(unittest.TestCase):
    """The notebook's date rules and records as tables, in the page's own
    script context, the date always given."""

    def test_ranges_calendar_records_and_filter(self):
        script = BOOTED + IMPORT_HELPER + """
await importModule('modules/memo/memo.js');
const D = w.Memo.CourseDetails, C = w.CCalendar;
const created = {a: '2026-11-29 08:00:00', b: '2026-11-30 23:59:59', c: '2026-12-01 00:00:00', d: '2026-12-01 18:00:00',
                 e: '2026-12-06 10:00:00', f: '2026-12-07 09:00:00', g: '2027-01-01 10:00:00', h: 'not a date'};
const entries = Object.entries(created).map(([word, createdDate]) => ({word, createdDate}));
const at = (y, m, d, h = 12, mi = 0, s = 0) => new Date(y, m - 1, d, h, mi, s).getTime();
const out = {};
out.ranges = [at(2026, 12, 1), at(2026, 12, 6, 9), at(2026, 12, 7, 0, 0, 1), at(2027, 1, 1, 23), at(2026, 11, 30, 0)].map(now => {
  const r = D.exportRanges(entries, now);
  return [1, 2, 3, 4, 5].map(k => r[k].map(e => e.word).join(''));
});
out.grid = [[2026, 12], [2026, 2], [2027, 3], [2024, 2]].map(([y, m]) => {
  const g = C.grid(y, m);
  return [g.length, g[0].key, g[41].key, g.findIndex(c => c.inMonth && c.day === 1), g.filter(c => c.inMonth).length];
});
out.weekdays = [[2026, 12, 1], [2026, 11, 29], [2026, 11, 30], [2027, 1, 2]].map(([y, m, d]) => C.weekdayName(new Date(y, m - 1, d)));
out.tree = Object.entries(D.dateTree(entries)).map(([y, months]) => [y, Object.entries(months).map(([m, days]) =>
  [m, Object.entries(days).map(([d, list]) => [d, list.length])])]);
out.search = [D.search([{word: 'apple'}, {word: 'pineapple'}, {word: 'river'}], 'apple').map(e => e.word),
              D.search([{word: 'apple'}], '').length];
const course = {typeId: 1}, composition = {typeId: 4};
const english = D.toEntry({word: 'a<b', phonetic_uk: '/x/', basic_explaination: 'n. 苹果\\\\n', example: 'I like\\tit.\\nTwo',
                           all_explaination: 'n. 苹果\\\\n(复数) apples', createdDate: '2026-12-01'}, course, false);
const writing = D.toEntry({title: '<我的>作文', explaination: '第一行\\n第二行\\t完', createdDate: '2026-12-01'}, composition, true);
out.entries = [[english.word, english.explanation, english.example, english.extension, english.class],
               [writing.word, writing.explanation, writing.example, writing.class]];
out.records = [1, 2, 3].map(t => D.records([english, writing], t));
// courses without entries are not shown, and packages without such
// courses leave; a package keeps all its courses for a download
const pkg = (id, subjectId, title, counts) => ({id, subjectId, title, courseLists: counts.map((n, i) => ({title: title + i,
  learnedWords: {wrong: Object.fromEntries(Array.from({length: n}, (_, k) => ['k' + k, {}]))}}))});
const kept = w.Memo.keepWithEntries([pkg(1, 3, '英语', [2, 0]), pkg(2, 3, '空', [0]), pkg(3, 1, '作文', [1])]);
out.kept = kept.map(p => [p.id, p.entryCourses.map(c => c.title), p.courseLists.length]);
out.match = [[0, ''], [3, ''], [1, ''], [0, '英语0'], [0, '作文'], [3, '作文']].map(([s, k]) =>
  kept.map(p => p.entryCourses.filter(c => w.Memo.matches(p, c, s, k)).length));
return out;
"""
        with Session(name="memo-rules") as s:
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["ranges"], [
            # Tuesday 1 December: yesterday and the week's Monday lie in November, and count
            ["abcdefgh", "cd", "bcd", "bcd", "cd"],
            # Sunday 6 December: the week from Monday 30 November
            ["abcdefgh", "e", "e", "bcde", "cde"],
            # Monday 7 December, just after midnight
            ["abcdefgh", "f", "ef", "f", "cdef"],
            # Friday 1 January 2027: nothing the day before; the week from 28 December
            ["abcdefgh", "g", "g", "g", "g"],
            # Monday 30 November at midnight: the entry of that last second counts today
            ["abcdefgh", "b", "ab", "b", "ab"],
        ], err[-3000:])
        self.assertEqual(r["grid"], [[42, "2026-11-30", "2027-1-10", 1, 31], [42, "2026-1-26", "2026-3-8", 6, 28],
                                     [42, "2027-3-1", "2027-4-11", 0, 31], [42, "2024-1-29", "2024-3-10", 3, 29]])
        self.assertEqual(r["weekdays"], ["星期二", "星期日", "星期一", "星期六"])
        self.assertEqual(r["tree"], [["2026", [["11", [["29", 1], ["30", 1]]], ["12", [["1", 2], ["6", 1], ["7", 1]]]]],
                                     ["2027", [["1", [["1", 1]]]]]])
        self.assertEqual(r["search"], [["apple", "pineapple"], 1])
        self.assertEqual(r["entries"], [["a<b", "n. 苹果", ["I like\tit.", "Two"], ["n. 苹果", "(复数) apples"], "Recognize"],
                                        ["<我的>作文", "第一行\n第二行\t完", ["第一行", "第二行\t完"], "Knowledge"]])
        word, explained, example = r["records"]
        self.assertEqual(word, [{"word": "a&lt;b"}, {"word": "&lt;我的&gt;作文"}])
        self.assertEqual(explained, [{"word": "a&lt;b", "phonetic_uk": "/x/", "basic_explaination": "【中】n. 苹果"},
                                     {"word": "&lt;我的&gt;作文", "phonetic_uk": "", "basic_explaination": "第一行\n第二行\t完"}])
        self.assertEqual([e["example"] for e in example], ["I like it.<br />Two", "第一行<br />第二行 完"])
        self.assertEqual(r["kept"], [[1, ["英语0"], 2], [3, ["作文0"], 1]])
        self.assertEqual(r["match"], [[1, 1], [1, 0], [0, 1], [1, 0], [0, 1], [0, 0]])


if __name__ == "__main__":
    unittest.main()
