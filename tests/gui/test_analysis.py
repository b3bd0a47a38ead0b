"""The English and composition analysis pages in the real client under
Xvfb against the local API service, opened as a pupil opens them (the
course centre's tile, the statistics page's entry) and left with "返回":
the courses in the service's order that are bound, the period tabs, the
course components' times, scores, rings and chapter tables, and the empty
view. Screenshots english-analysis.png, composition-analysis.png and
composition-analysis-empty.png."""

import json
import os
import shutil
import tempfile
import unittest

from learning_history import day_text, write_records
from loopback_service import ApiService
from pupil_session import SHELL, pupil_session
from quillmar_gui import SHOOT_HELPER

MINUTE = 60000


def lesson(id, pid, title, type, quantity, sort):
    return {"id": id, "pid": pid, "title": title, "type": type, "quantity": quantity, "sort": sort}


def chapter(id, title, sort):
    return lesson(id, 0, title, 0, 0, sort)


# English: course 11 (recognition) has time and a post-learning score of
# -1; course 12 (discrimination) has no time yet and is the more advanced,
# so the service ranks it first; package 9 is no longer bound but still
# ranked (first of all).
ENGLISH = {
    "id": 1, "identity": "en1", "title": "小学英语", "subjectId": 3, "courseLists": [
        {"id": 11, "identity": "c11", "title": "单词识记", "typeId": 1, "sort": 1,
         "bulletin": [chapter(10, "Unit 1", 2), chapter(20, "Unit 2", 1),
                      lesson(1001, 10, "Lesson 1", 1, 6, 1),
                      lesson(1002, 10, "Lesson 2", 2, 6, 2),   # discrimination: not counted
                      lesson(1003, 10, "Lesson 3", 3, 5, 3),   # spelling: not counted
                      lesson(2001, 20, "Lesson 4", 1, 4, 1),
                      lesson(2002, 20, "Lesson 5", 7, 3, 2)],
         "detail": {"s": 40.27, "st_before": 60, "st_after": -1,
                    "total": {"1": 60 * MINUTE, "4": 20 * MINUTE}, "valid": {"1": 30 * MINUTE, "4": 10 * MINUTE},
                    "review": {"1": 10 * MINUTE}, "current_week_total_durations": 90 * MINUTE,
                    "e": 61.5, "last_e": 40, "ct": 9,
                    "chapter_lp": {"10_1001": 1005, "10_1002": 1010, "10_1003": 1012, "20_2001": 1020},
                    "right": {"10_1001": 4, "20_2001": 1}, "wrong": {"10_1001": 1},
                    "before": {"10_1001": 70}, "after": {"10_1001": 90}, "lesson_game": {"10_1001": 1}}},
        {"id": 12, "identity": "c12", "title": "单词辨音", "typeId": 2, "sort": 2,
         "detail": {"s": 70, "st_before": 50, "st_after": 70}},
    ]}
UNBOUND = {"id": 9, "identity": "old", "title": "旧课程", "subjectId": 3, "bound": False,
           "courseLists": [{"id": 91, "identity": "c91", "title": "不再绑定", "typeId": 1, "detail": {"s": 95}}]}

# Composition: course 21 (composition), course 22 (pinyin, the English
# component), ranked first.
COMPOSITION = {
    "id": 2, "identity": "zh1", "title": "三年级作文", "subjectId": 1, "courseLists": [
        {"id": 21, "identity": "c21", "title": "写人记事", "typeId": 4, "sort": 1,
         "bulletin": [chapter(100, "第一单元", 2), chapter(200, "第二单元", 1), chapter(300, "第三单元", 3),
                      # finished video, knowledge points at half, untaken test, extracurricular
                      lesson(1101, 100, "视频", 2, 300, 1), lesson(1102, 100, "知识点", 3, 8, 2),
                      lesson(1103, 100, "测试", 4, 5, 3), lesson(1104, 100, "课外练习", 6, 4, 4),
                      # a video played to 99.75 %, classroom practice at 50 % of 7, a test of 85
                      lesson(2101, 200, "视频", 2, 200, 1), lesson(2102, 200, "课堂练习", 5, 7, 2),
                      lesson(2103, 200, "测试", 4, 5, 3),
                      lesson(3101, 300, "知识点", 3, 10, 1)],
         "detail": {"s": 55.5, "lesson_unlock": {"100_1101": True}, "right": {"100_1102": 3}, "wrong": {"100_1102": 1},
                    "vp": {"2101": "199.5"}, "exercise_schedule": {"2102": 50}, "rl_after": {"200_2103": 85},
                    "chapter_lp": {"100_1102": 5, "200_2101": 1},
                    # 30 minutes between midnight and six, 10 in the morning
                    "total": {"4": 30 * MINUTE, "1": 10 * MINUTE}, "valid": {"4": 15 * MINUTE},
                    "current_week_total_durations": 120 * MINUTE}},
        {"id": 22, "identity": "c22", "title": "拼音", "typeId": 7, "sort": 2,
         "bulletin": [chapter(1, "声母", 1), lesson(11, 1, "b p m f", 7, 4, 1)],
         "detail": {"s": 80, "chapter_lp": {"1_11": 3}, "right": {"1_11": 2}}},
    ]}

# `figures()` reads the four figure boxes; `courses()` the course list.
PAGE = SHELL + """
const figures = root => Object.fromEntries(['sd', 'se', 'sc', 'ts'].map(n => {
  const b = root.querySelector('[data-figure="' + n + '"]'), c = b.querySelector('.st-change');
  return [n, [b.querySelector('.st-value').textContent, c.querySelector('span').textContent,
              c.classList.contains('down') ? 'down' : 'up', c.querySelector('img').src.split('/').pop()]];
}));
const courses = root => [...root.querySelectorAll('.an-course')].map(e =>
  [e.querySelector('.an-course-title').textContent, e.querySelector('.an-course-percent').textContent, e.classList.contains('selected')]);
const tab = (root, text) => [...root.querySelectorAll('.st-tabs button')].find(b => b.textContent === text).click();
const rows = body => [...body.querySelectorAll('tr')].map(tr => [...tr.children].map(td => td.textContent));
const ring = el => [Math.round(el.value * 1000) / 1000, el.parentElement.querySelector('.ring-text').textContent];
const times = root => Object.fromEntries([...root.querySelectorAll('[data-time]')].map(e => [e.dataset.time, e.textContent]));
const barData = root => root.querySelector('.analysis-bar .chart.bar').chart.data;
// the statistics page's "语文科目学习统计" entry
const openComposition = async () => {
  if (w.Framework.currentModule !== 'Statistic') footer('学习统计');
  if (!await until(() => w.Framework.currentModule === 'Statistic' && w.document.querySelector('#module-Statistic .st-entry'), 20000))
    throw new Error('no statistics page');
  [...w.document.querySelectorAll('#module-Statistic .st-entry')].find(e => e.textContent.includes('语文科目学习统计')).click();
};
"""

# pupil01 logs in and opens the English analysis from the course centre.
TO_ENGLISH_ANALYSIS = """
await login('pupil01', 'abc123');
if (!await until(() => w.Framework.currentModule === 'English' && pageStarted(w, 'English')
                       && w.document.querySelector('#module-English [data-action="analysis"]'), 20000))
  throw new Error('no course centre');
w.document.querySelector('#module-English [data-action="analysis"]').click();
"""


def course_file(packages):
    f = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    with f:
        json.dump({"packages": packages}, f, ensure_ascii=False)
    return f.name


class AnalysisTest(unittest.TestCase):
    def run_pages(self, body, packages, screenshot, records=(), shots=False):
        """records: pupil01's learning records (text form), stored before;
        shots: the body may keep screens with `shoot(name)`."""
        path = course_file(packages)
        self.addCleanup(os.unlink, path)
        spool = tempfile.mkdtemp(prefix="analysis-")
        self.addCleanup(shutil.rmtree, spool, ignore_errors=True)
        write_records(spool, 1001, records)
        with ApiService(courses=path, exam_spool=spool) as service, pupil_session("analysis", service.address) as s:
            r, proc, out, err = s.run_client(SHOOT_HELPER + body if shots else body, screenshot=screenshot, timeout=120, shots=shots)
            self.assertEqual(proc.returncode, 0, err)
            return r

    def test_english_analysis_from_the_course_centre(self):
        body = PAGE + TO_ENGLISH_ANALYSIS + """
const root = () => w.document.getElementById('module-EnglishAnalysis');
// the page's module starts it once its markup is in place
const page = () => (w.English.Analysis || {}).page;
if (!await until(() => root() && page() && page().courses.length && page().courses[0].ready
                       && root().querySelector('[data-figure="sd"] .st-value').textContent !== '0分', 30000))
  throw new Error('no English analysis');
const R = root();
const out = {footerHidden: w.Footer.classList.contains('hide'), courses: courses(R)};
// course 12 first: no time yet
const c = R.querySelector('#component-analyseEnglish');
out.noTime = {times: times(c), diff: c.querySelector('.ae-diff span').textContent, picture: c.querySelector('.score-picture').dataset.kind,
              bar: barData(c).datasets.map(d => d.values), lessons: ring(c.querySelector('.ae-lessons'))};
// the period tabs change only the figures
const list = [...R.querySelectorAll('.an-course')], frame = R.querySelector('.an-frame').firstElementChild;
out.periods = {};
for (const [key, text] of w.Analysis.PERIODS) { tab(R, text); out.periods[key] = figures(R); }
out.sameCourses = [...R.querySelectorAll('.an-course')].every((e, i) => e === list[i]) && R.querySelector('.an-frame').firstElementChild === frame
  && courses(R)[0][2];
// course 11
list[1].click();
if (!await until(() => page().courses[1].ready && R.querySelector('#component-analyseEnglish .ae-chapters tr'), 20000))
  throw new Error('course 11 not shown');
const d = R.querySelector('#component-analyseEnglish');
const node = page().courses[1];
out.course = {times: times(d), inc: d.querySelector('.analysis-growth span').textContent,
              before: d.querySelector('.ae-before').textContent, after: d.querySelector('.ae-after').textContent,
              diff: [d.querySelector('.ae-diff span').textContent, d.querySelector('.ae-diff').className],
              picture: d.querySelector('.score-picture').dataset.kind,
              efficiency: [ring(d.querySelector('.ae-efficiency')), d.querySelector('.ae-efficiency-change span').textContent],
              lessons: ring(d.querySelector('.ae-lessons')), words: ring(d.querySelector('.ae-words')),
              totals: [node.totalCourse, node.learnedCourse, node.totalWord, node.learnedWord],
              table: rows(d.querySelector('.ae-chapters')), bar: barData(d)};
out.pictures = [[0, -1], [60, -1], [60, 80], [60, 40], [60, 60], [-1, 70]].map(([a, b]) => w.Analysis.scoreKind(a, b));
// back to the centre, with the footer
R.querySelector('[data-action="back"]').click();
await until(() => w.document.getElementById('module-English'));      // the route comes through its module
out.back = [w.Framework.currentModule, !!w.document.getElementById('module-English'), w.Footer.classList.contains('hide')];
// open again for the screenshot, on course 11 (the page's module starts
// the new page after the markup shows: wait for it, not the old one)
const earlier = page();
if (!await until(() => pageStarted(w, 'English'), 20000)) throw new Error('no course centre again');
w.document.querySelector('#module-English [data-action="analysis"]').click();
if (!await until(() => root() && page() && page() !== earlier && page().courses.length && page().courses[0].ready
                       && root().querySelectorAll('.an-course').length > 1, 30000))
  throw new Error('no English analysis again');
[...root().querySelectorAll('.an-course')][1].click();
await until(() => page().courses[1].ready, 20000);
await new Promise(r => setTimeout(r, 700));
return out;
"""
        # today: half an hour of course 11 learned in 40 minutes open, and
        # its progress as the package list has it
        today = day_text(0)
        where = "project_id: 3 pack_id: 1 course_id: 11 created: '%s'" % today
        r = self.run_pages(body, [ENGLISH, UNBOUND], "english-analysis.png", [
            "duration { %s time_frame: 2 duration: 1800000 total_duration: 2400000 } schedule { %s schedule: 40.27 }" % (where, where)])
        self.assertTrue(r["footerHidden"])
        # ranked by the service: 12 (70 %), then 11 (40.2 %, cut); 91 is not bound
        self.assertEqual(r["courses"], [["单词辨音", "70%", True], ["单词识记", "40.2%", False]])
        self.assertEqual(r["noTime"]["times"], {"total": "0分", "valid": "0分", "review": "0分", "free": "0分"})
        self.assertEqual(r["noTime"]["diff"], "+20")
        self.assertEqual(r["noTime"]["picture"], "rise")
        self.assertEqual(r["noTime"]["bar"], [[0, 0, 0, 0]] * 3)
        self.assertEqual(r["noTime"]["lessons"], [0, "0/0"])
        p = r["periods"]
        # the pupil's own records: 30 minutes of 40 (75 %), 40.27 % of one
        # of the two courses
        self.assertEqual(p["total"]["sd"], ["30分", "0分", "up", "flat.png"])
        self.assertEqual(p["total"]["se"], ["75%", "0%", "up", "flat.png"])
        # courses learned of the two bound English courses: 11, with four
        # lessons learned (more lessons than courses), counts once
        self.assertEqual(p["total"]["sc"], ["1/2个", "0", "up", "flat.png"])
        self.assertEqual(p["total"]["ts"], ["20.1%", "0%", "up", "flat.png"])
        # no lesson learned today (the package list's lessons have no date),
        # none yesterday
        self.assertEqual(p["today"]["sc"], ["0/2个", "0", "up", "flat.png"])
        self.assertEqual(p["today"]["sd"], ["30分", "30分", "up", "up.png"])
        self.assertEqual(p["week"]["se"], ["75%", "75%", "up", "up.png"])
        self.assertTrue(r["sameCourses"])
        c = r["course"]
        # the package list's times and today's half hour in 40 minutes (12:00-18:00)
        self.assertEqual(c["times"], {"total": "2小时", "valid": "1小时10分", "review": "10分", "free": "40分"})
        self.assertEqual(c["inc"], "+1小时30分")
        # a post-learning score of -1: no rise to tell ("--", as the score
        # itself) in the "up" style, only the start marked
        self.assertEqual([c["before"], c["after"]], ["60", "--"])
        self.assertEqual(c["diff"][0], "--")
        self.assertIn("up", c["diff"][1].split())
        self.assertEqual(c["picture"], "start")
        # the efficiency of those times: 80 minutes of 120, against 40 %
        self.assertEqual(c["efficiency"], [[0.667, "66%"], "+26%"])
        # lessons of type 2 and 3 are not counted: 3 lessons of 13 words, 2 learned
        self.assertEqual(c["totals"], [3, 2, 13, 9])
        self.assertEqual(c["lessons"], [0.667, "2/3"])
        self.assertEqual(c["words"], [0.692, "9/13"])
        # chapters by sort, each with its counted and learned lessons: Unit 2
        # before Unit 1
        self.assertEqual(c["table"], [["Unit 2", "已学1/2课时", "", "", ""], ["Lesson 4", "25%", "4-1 | 0", "0", "0"],
                                      ["Unit 1", "已学1/1课时", "", "", ""], ["Lesson 1", "83%", "6-4 | 1", "70", "90"]])
        bar = c["bar"]
        self.assertEqual(bar["labels"], ["06:00-12:00", "12:00-18:00", "18:00-24:00", "00:00-06:00"])
        self.assertEqual([d["title"] for d in bar["datasets"]], ["有效学习时长：", "有效复习时长：", "空闲时长："])
        self.assertEqual([d["values"] for d in bar["datasets"]], [[30, 30, 0, 10], [10, 0, 0, 0], [20, 10, 0, 10]])
        self.assertEqual(r["pictures"], ["untested", "start", "rise", "fall", "flat", "untested"])
        self.assertEqual(r["back"], ["English", True, False])

    def test_composition_analysis_from_the_statistics_page(self):
        body = PAGE + """
await login('pupil01', 'abc123');
await openComposition();
const root = () => w.document.getElementById('module-CompositionAnalysis');
const page = () => w.Composition.Analysis.page;
// the page's module has started on the element shown
const started = () => root() && w.Composition.Analysis && w.Composition.Analysis.root === root();
if (!await until(() => started() && page().courses.length === 2 && page().courses[0].ready
                       && root().querySelector('[data-figure="sd"] .st-value').textContent !== '0分', 30000))
  throw new Error('no composition analysis');
const R = root();
const out = {courses: courses(R), first: !!R.querySelector('#component-analyseEnglish'), figures: figures(R),
             hidden: ['se'].map(n => R.querySelector('[data-figure="' + n + '"]').classList.contains('hide'))
               .concat([R.querySelector('.an-ability').classList.contains('hide'), R.querySelector('.an-empty').classList.contains('hide')])};
[...R.querySelectorAll('.an-course')][1].click();
if (!await until(() => page().courses[1].ready && R.querySelector('#component-analyseComposition'), 20000))
  throw new Error('composition course not shown');
const d = R.querySelector('#component-analyseComposition');
const node = page().courses[1];
out.course = {times: times(d), growth: [d.querySelector('.analysis-growth').classList.contains('hide'), d.querySelector('.analysis-growth span').textContent],
              bar: barData(d).datasets.map(s => [s.title, s.color, s.unit, s.values]),
              rings: ['.ac-chapters', '.ac-points', '.ac-practice'].map(s => ring(d.querySelector(s))),
              table: rows(d.querySelector('.ac-chapters-table')),
              meters: [...d.querySelectorAll('.ac-test meter')].map(m => m.value),
              counts: [node.totalCourse, node.learnedCourse, node.totalLearnPoint, node.learnedLearnPoint,
                       node.totalClassroomPractice, node.learnedClassroomPractice],
              review: node.course.review};
R.querySelector('[data-action="back"]').click();
await until(() => w.document.getElementById('module-Statistic'));      // the route comes through its module
out.back = [w.Framework.currentModule, !!w.document.getElementById('module-Statistic'), w.Footer.classList.contains('hide')];
const earlier = page();
await openComposition();
await until(() => root() && page() !== earlier && page().courses.length === 2 && page().courses[0].ready, 30000);
[...root().querySelectorAll('.an-course')][1].click();
await until(() => page().courses[1].ready, 20000);
w.APP.scrollTop = w.APP.scrollHeight;   // the chapter table in the picture
await new Promise(r => setTimeout(r, 700));
return out;
"""
        # an hour and a half of course 21 today, at its progress
        where = "project_id: 1 pack_id: 2 course_id: 21 created: '%s'" % day_text(0)
        r = self.run_pages(body, [ENGLISH, COMPOSITION], "composition-analysis.png", [
            "duration { %s time_frame: 1 duration: 5400000 total_duration: 5400000 } schedule { %s schedule: 55.5 }" % (where, where)])
        # pinyin (80 %) first, with the English component
        self.assertEqual(r["courses"], [["拼音", "80%", True], ["写人记事", "55%", False]])
        self.assertTrue(r["first"])
        # the Chinese figures, not the English ones: both courses of the one
        # bound package learned, counted as courses on both sides of the slash
        self.assertEqual(r["figures"]["sd"], ["1小时30分", "0分", "up", "flat.png"])
        self.assertEqual(r["figures"]["sc"], ["2/2个", "0", "up", "flat.png"])
        self.assertEqual(r["figures"]["ts"], ["27.7%", "0%", "up", "flat.png"])
        self.assertEqual(r["hidden"], [True, True, True])
        c = r["course"]
        # the package list's times and today's hour and a half (06:00-12:00)
        self.assertEqual(c["times"], {"total": "2小时10分", "valid": "1小时45分", "review": "0分", "free": "25分"})
        self.assertEqual(c["growth"], [False, "+2小时（近7日）"])
        # the midnight-to-six frame is the last column
        self.assertEqual(c["bar"], [["有效学习时长：", "#FF9F00", "分钟", [90, 0, 0, 15]],
                                    ["有效复习时长：", "#02A855", "分钟", [0, 0, 0, 0]],
                                    ["空闲时长：", "#3F87E0", "分钟", [10, 0, 0, 15]]])
        # learned chapters by sort: a video near its end counts whole, practice
        # at 50 % of 7 counts 3; finished video + half the points + no test = 50 %
        self.assertEqual(c["table"], [["第二单元", "83%", "0-0 | 0", "85"], ["第一单元", "50%", "8-3 | 1", "0"]])
        self.assertEqual(c["meters"], [85, 0])
        self.assertEqual(c["counts"], [2, 2, 18, 4, 7, 3])
        self.assertEqual(c["rings"], [[1, "2/2"], [0.222, "4/18"], [0.429, "3/7"]])
        self.assertEqual(c["review"], {})
        self.assertEqual(r["back"], ["Statistic", True, False])

    def test_composition_analysis_without_a_bound_package(self):
        body = PAGE + """
await login('pupil01', 'abc123');
await openComposition();
const root = () => w.document.getElementById('module-CompositionAnalysis');
if (!await until(() => root() && w.Composition.Analysis && w.Composition.Analysis.root === root() && w.Composition.Analysis.page.packages !== null, 20000)) throw new Error('no page');
await new Promise(r => setTimeout(r, 1000));
const R = root();
return {empty: !R.querySelector('.an-empty').classList.contains('hide'), content: R.querySelector('.an-content').classList.contains('hide'),
        courses: R.querySelectorAll('.an-course').length, text: R.querySelector('.an-empty').textContent};
"""
        r = self.run_pages(body, [ENGLISH], "composition-analysis-empty.png")
        self.assertEqual(r, {"empty": True, "content": True, "courses": 0, "text": "暂无语文课程"})

    def test_each_course_names_its_package(self):
        """Two packages holding courses of the same names (as the sample
        English packages do): each course is listed once, with its
        package's name, so no entry looks like another."""
        def package(pack_id, title, scores):
            return {"id": pack_id, "identity": "p%d" % pack_id, "title": title, "subjectId": 3, "courseLists": [
                {"id": pack_id * 10 + n, "identity": "c%d%d" % (pack_id, n), "title": name, "typeId": n, "sort": n,
                 "detail": {"s": s}} for n, (name, s) in enumerate(zip(("单词识记", "单词辨音", "单词拼写"), scores), start=1)]}

        body = PAGE + TO_ENGLISH_ANALYSIS + """
const R = () => w.document.getElementById('module-EnglishAnalysis');
const page = () => (w.English.Analysis || {}).page;
if (!await until(() => R() && page() && page().courses.length === 6 && R().querySelectorAll('.an-course').length === 6, 30000))
  throw new Error('no English analysis');
const text = (e, s) => (e.querySelector(s) || {}).textContent || null;
return [...R().querySelectorAll('.an-course')].map(e => [text(e, '.an-course-title'), text(e, '.an-course-package'),
                                                           text(e, '.an-course-percent')]);
"""
        r = self.run_pages(body, [package(50, "小学英语 三年级上册", (30, 0, 0)), package(60, "小学英语 四年级下册", (60, 20, 0))],
                           "english-analysis-packages.png")
        # in the service's order (by progress), each once, with its package
        self.assertEqual(r, [["单词识记", "小学英语 四年级下册", "60%"], ["单词识记", "小学英语 三年级上册", "30%"],
                             ["单词辨音", "小学英语 四年级下册", "20%"], ["单词辨音", "小学英语 三年级上册", "0%"],
                             ["单词拼写", "小学英语 三年级上册", "0%"], ["单词拼写", "小学英语 四年级下册", "0%"]])

    def test_both_pages_agree_with_the_pupils_history(self):
        """A known history, as the client sends it, through the services:
        the first lesson of an English course learned (one word of five
        missed) in 10 minutes of 10'13.5" open, and 2'30" of a video in a
        Chinese course that moves no progress. Every figure of both
        analysis pages is read and checked against the others and against
        that history."""
        english = {"id": 1, "identity": "en1", "title": "小学英语", "subjectId": 3, "courseLists": [
            {"id": 11, "identity": "c11", "title": "单词识记", "typeId": 1, "sort": 1,
             "bulletin": [chapter(10, "Unit 1", 1), chapter(20, "Unit 2", 2),
                          lesson(1001, 10, "Lesson 1", 1, 5, 1), lesson(1002, 10, "Lesson 2", 1, 5, 2),
                          lesson(2001, 20, "Lesson 3", 1, 5, 1), lesson(2002, 20, "Lesson 4", 1, 5, 2)]},
            {"id": 12, "identity": "c12", "title": "单词辨音", "typeId": 2, "sort": 2}]}
        chinese = {"id": 2, "identity": "zh1", "title": "三年级作文", "subjectId": 1, "courseLists": [
            {"id": 31, "identity": "c31", "title": "写人记事", "typeId": 4, "sort": 1,
             "bulletin": [chapter(100, "第一单元", 1), lesson(3101, 100, "视频", 2, 300, 1)]},
            {"id": 32, "identity": "c32", "title": "写景状物", "typeId": 4, "sort": 2,
             "bulletin": [chapter(200, "第一单元", 1), lesson(3201, 200, "视频", 2, 300, 1)]}]}
        en_effective, en_open, zh_effective, zh_open = 600000, 613500, 150000, 180000
        words, missed = 5, 1
        today = day_text(0)
        en = "project_id: 3 pack_id: 1 course_id: 11"
        zh = "project_id: 1 pack_id: 2 course_id: 32"
        entities = " ".join("entity { %s chapter_id: 10 lesson_id: 1001 entity_id: %d is_error: %s created: '%s' }"
                            % (en, n, "true" if n <= missed else "false", today) for n in range(1, words + 1))
        records = [
            entities + " schedule { %s schedule: 25 created: '%s' }" % (en, today)
            + " duration { %s time_frame: 1 duration: %d total_duration: %d created: '%s' }" % (en, en_effective, en_open, today),
            "schedule { %s schedule: 0 created: '%s' } duration { %s time_frame: 1 duration: %d total_duration: %d created: '%s' }"
            % (zh, today, zh, zh_effective, zh_open, today)]
        body = PAGE + TO_ENGLISH_ANALYSIS + """
// every figure of a page: its four figures of each period, its courses and
// the shown course's component
const read = async (R, page, component) => {
  const out = {periods: {}};
  for (const [key, text] of w.Analysis.PERIODS) { tab(R, text); out.periods[key] = figures(R); }
  tab(R, '全部时间');
  out.courses = courses(R);
  const c = R.querySelector(component);
  out.times = times(c);
  out.bar = barData(c).datasets.map(d => d.values);
  out.rings = Object.fromEntries([...c.querySelectorAll('pie-chart')].map(p => [p.className, ring(p)]));
  out.table = rows(c.querySelector('tbody'));
  if (component === '#component-analyseEnglish')
    Object.assign(out, {change: c.querySelector('.ae-efficiency-change span').textContent,
                        scores: [c.querySelector('.ae-before').textContent, c.querySelector('.ae-after').textContent,
                                 c.querySelector('.ae-diff span').textContent]});
  return out;
};
const english = () => w.document.getElementById('module-EnglishAnalysis');
const enPage = () => (w.English.Analysis || {}).page;
if (!await until(() => english() && enPage() && enPage().courses.length && enPage().courses[0].ready, 30000))
  throw new Error('no English analysis');
const out = {english: await read(english(), enPage(), '#component-analyseEnglish')};
w.APP.scrollTop = w.APP.scrollHeight;   // the chapter table in the picture
await shoot('analysis-agrees-english.png');
english().querySelector('[data-action="back"]').click();
await openComposition();
const chinese = () => w.document.getElementById('module-CompositionAnalysis');
const zhPage = () => w.Composition.Analysis.page;
if (!await until(() => chinese() && w.Composition.Analysis.root === chinese() && zhPage().courses.length === 2
                       && zhPage().courses[0].ready, 30000))
  throw new Error('no composition analysis');
out.chinese = await read(chinese(), zhPage(), '#component-analyseComposition');
w.APP.scrollTop = 0;
return out;
"""
        r = self.run_pages(body, [english, chinese], "analysis-agrees-chinese.png", records, shots=True)
        minutes = lambda ms: "%d分" % (ms // MINUTE)
        percent = lambda text: float(text.rstrip("%"))

        e = r["english"]
        # a history of today only: every period shows the same figures
        self.assertEqual([e["periods"][k] for k in ("today", "week", "month")], [e["periods"]["today"]] * 3)
        top = {name: value[0] for name, value in e["periods"]["total"].items()}
        self.assertEqual(top["sd"], minutes(en_effective))
        self.assertEqual(top["se"], "97.8%")   # 600000 / 613500 cut to one decimal
        self.assertEqual(top["sc"], "1/2个")
        # the course learned first, with its progress; the figure is its share
        self.assertEqual(e["courses"], [["单词识记", "25%", True], ["单词辨音", "0%", False]])
        self.assertEqual(percent(top["ts"]), sum(percent(c[1]) for c in e["courses"]) / len(e["courses"]))
        # the course's times are the history's, and its effective time the page's
        self.assertEqual(e["times"], {"total": minutes(en_open), "valid": minutes(en_effective), "review": "0分",
                                      "free": minutes(en_open - en_effective)})
        self.assertEqual(e["bar"], [[en_effective // MINUTE, 0, 0, 0], [0, 0, 0, 0], [(en_open - en_effective) // MINUTE, 0, 0, 0]])
        # the efficiency ring tells the figure at the top, in whole percents
        self.assertEqual(e["rings"]["ae-efficiency"], [0.978, "%d%%" % int(percent(top["se"]))])
        self.assertEqual(e["change"], "+97%")
        self.assertEqual(e["scores"], ["--", "--", "--"])
        # one lesson of four, five words of twenty
        self.assertEqual(e["rings"]["ae-lessons"], [0.25, "1/4"])
        self.assertEqual(e["rings"]["ae-words"], [0.25, "%d/20" % words])
        # every chapter, counted as the ring counts: their sums are the ring's
        self.assertEqual(e["table"], [["Unit 1", "已学1/2课时", "", "", ""],
                                      ["Lesson 1", "100%", "%d-%d | %d" % (words, words - missed, missed), "0", "0"],
                                      ["Unit 2", "已学0/2课时", "", "", ""]])
        counts = [row[1][2:-2].split("/") for row in e["table"] if row[1].startswith("已学")]
        self.assertEqual("%d/%d" % (sum(int(a) for a, _ in counts), sum(int(b) for _, b in counts)), e["rings"]["ae-lessons"][1])

        z = r["chinese"]
        self.assertEqual([z["periods"][k] for k in ("today", "week", "month")], [z["periods"]["today"]] * 3)
        top = {name: value[0] for name, value in z["periods"]["total"].items()}
        self.assertEqual(top["sd"], minutes(zh_effective))
        self.assertEqual(top["sc"], "0/2个")   # no lesson learned yet
        self.assertEqual(top["ts"], "0%")
        # the course worked on comes first: its time is the page's
        self.assertEqual(z["courses"], [["写景状物", "0%", True], ["写人记事", "0%", False]])
        self.assertEqual(z["times"], {"total": minutes(zh_open), "valid": top["sd"], "review": "0分", "free": "0分"})
        self.assertEqual(z["bar"], [[zh_effective // MINUTE, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]])
        self.assertEqual(z["rings"], {"ac-chapters": [0, "0/0"], "ac-points": [0, "0/0"], "ac-practice": [0, "0/0"]})
        self.assertEqual(z["table"], [])


if __name__ == "__main__":
    unittest.main()
