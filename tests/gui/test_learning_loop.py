"""A pupil's own work kept by the local stand-ins, as in a local trial with
scripts/run.sh: the real client under Xvfb against the API stand-in and the
message-queue stand-in sharing their spool folder. The pupil, with no
test result in 测试成绩 yet, learns a lesson (one word missed) and takes a
course test; after logging out and in,
and again after a restart of the client, the lesson's progress, the test in
测试成绩, the missed word in the notebook and the statistics reflect that
work, and the client's log holds no error of a missing sample table.
Screenshots learning-loop-<before|after|restarted>-<screen>.png stay in the
test artifacts."""

import json
import os
import shutil
import tempfile
import unittest

from loopback_service import ApiService
from test_cloud import answer_steps, engine_data, mq_service, screenshot
from test_course_tests import PUPIL, CourseTestsTest, install_packages
from test_english_lesson import LESSON, STARTED

TITLE = "小学英语 三年级上册"
# The lesson screens' helpers, but for their screenshot step: the service
# centre's (`shot(name)`) serves both here.
LESSON_STEPS = LESSON[:LESSON.index("// Hands a screenshot")]

# After PUPIL and LESSON: the English centre and its course tiles, and what
# each screen shows of the pupil's work.
LOOP = """
const flashes = [];
const page = () => w.document.getElementById('module-English');
const box = title => [...page().querySelectorAll('.package')].find(b => b.querySelector('.package-title').textContent === title);
const atCentre = async () => {
  footer('LearnCenter');
  if (!await until(() => page() && box('""" + TITLE + """') && w.CTip.showing() === null
                         && page().querySelector('.centre-list').offsetParent !== null, 30000))
    throw new Error('no English centre');
};
const rpc = (name, request) => new Promise(resolve => w.Net.GRPC({method: '/appApi.Engine/' + name,
  requestName: 'appApi.' + name + 'Request', responseName: 'appApi.' + name + 'Response', request,
  success: r => resolve(r), error: e => resolve({error: String(e)})}));
const RECOGNIZE = {project_id: 3, pack_id: 501, course_id: 5011};
// What the screens show of the pupil's work.
const seen = async (phase) => {
  const out = {};
  await atCentre();
  const tile = box('""" + TITLE + """').querySelectorAll('.course')[0];
  out.progress = tile.querySelector('.course-progress div').style.width;
  const detail = (await rpc('CourseDetail', RECOGNIZE)).detail || {};
  out.detail = {s: detail.s, right: detail.right, wrong: detail.wrong, lp: detail.lp};
  const vocabulary = () => page().querySelector('.summary-vocabulary').textContent;
  await until(() => vocabulary() !== '0', 5000);  // the rank's answer fills it in
  out.mastered = vocabulary();
  await openEntry('TestResult');
  // answered: its rows, or the note that there are none
  const noResults = () => q('#module-TestResult .result-empty');
  if (!await until(() => qa('#module-TestResult .result-row').length > 0 || (noResults() && !noResults().classList.contains('hide')), 30000))
    throw new Error('no results list');
  out.noResults = !noResults().classList.contains('hide');
  out.results = qa('#module-TestResult .result-row').map(r => [...r.querySelectorAll('td')].map(td => td.textContent));
  await shot(phase + '-results');
  footer('Memo');
  if (!await until(() => w.Framework.currentModule === 'Memo' && w.Memo
                    && w.Memo.list.root === w.document.getElementById('module-Memo') && w.Memo.list.loaded, 30000)) throw new Error('no notebook');
  await new Promise(r => setTimeout(r, 1000));  // the courses' wrong words arrive call by call
  const starter = w.Memo.list.packages.find(p => p.title === '""" + TITLE + """');
  const recognize = starter && starter.courseLists.find(c => Number(c.id) === 5011);
  out.notebook = recognize ? Object.keys(recognize.learnedWords.wrong).sort() : [];
  await shot(phase + '-notebook');
  footer('Statistic');
  if (!await until(() => w.Framework.currentModule === 'Statistic' && pageStarted(w, 'Statistic') && w.Statistic.periods.today && w.Statistic.counts[3], 30000))
    throw new Error('no statistics');
  // the page shows minutes and a scripted lesson takes seconds: the figures themselves
  const today = (await rpc('StatisticsCenter', {project_id: 0})).today;
  out.today = {sd: Number(today.sd), sc: Number(today.sc), ts: Number(today.ts)};
  const english = w.Statistic.counts[3];
  out.newToday = english.datasets[0].values[english.datasets[0].values.length - 1];
  await shot(phase + '-statistics');
  return out;
};
"""

RUN_1 = LOOP + """
const out = {};
await login();
out.before = await seen('before');
// a lesson of the recognition course, its first word missed once
await atCentre();
await enter('""" + TITLE + """', 0);
out.missed = word();
await learnAll([out.missed]);
out.missedId = String(course().currentLesson().rows.find(r => r.word === out.missed).word_id);
w.CTip.hiddenTip();
await closeCourse();
// a course test of that course: lesson 1, 20 questions, two answered wrong
await openEntry('Test');
if (!await until(() => items().length > 0, 60000)) throw new Error('no courses');
items().find(i => i.querySelector('.course-title').textContent === '单词识记'
                  && i.querySelector('.course-pack').textContent === '""" + TITLE + """').click();
q('#component-setCourse .course-next').click();
if (!await until(() => q('#component-setRange .range-lesson'), 60000)) throw new Error('no range chooser');
qa('#component-setRange .range-lesson input')[0].click();
clickText('#component-setRange .range-number', '20题');
q('#component-setRange .range-next').click();
// the lesson holds fewer: said first
await modal();
press('开始测试');
await takeTest(3);
press('完成');
out.sent = await until(() => w.Cloud.pending() === 0, 60000);
// out and in again
w.CHeader.close(); await modal(); press('退出至登录页面');
if (!await until(() => w.Framework.currentModule === 'Login' && !w.Session.user, 30000)) throw new Error('no logout');
await login();
out.after = await seen('after');
return out;
"""

RUN_2 = LOOP + """
await login();
return {restarted: await seen('restarted')};
"""


class LearningLoopTest(CourseTestsTest):
    def test_work_follows_the_pupil_across_logins_and_restarts(self):
        spool = tempfile.mkdtemp(prefix="learning-loop-")
        self.addCleanup(shutil.rmtree, spool, ignore_errors=True)
        with mq_service(0, "--exam-spool", spool) as mq:
            data = engine_data("http://" + mq.address)
            self.addCleanup(os.unlink, data)
            with self.session("learning-loop", None, defer=True) as s:
                courses = install_packages(s)
                with open(courses) as f:
                    listing = json.load(f)
                for p in listing["packages"]:
                    for c in p["courseLists"]:
                        if c["id"] == 5011:
                            c["detail"] = STARTED  # the pre-learning tests taken: straight into lesson 1
                            c.pop("wrong", None)  # and nothing due for review yet
                with open(courses, "w") as f:
                    json.dump(listing, f, ensure_ascii=False)
                with ApiService(courses=courses, data=data, exam_spool=spool) as api:
                    self.point_at(s, api)
                    steps = {"shot-" + n: (lambda n=n: screenshot(s, "learning-loop-" + n + ".png"))
                             for phase in ("before", "after", "restarted")
                             for n in (phase + "-results", phase + "-notebook", phase + "-statistics")}
                    r1, err1 = self.run_loop(s, PUPIL + LESSON_STEPS + RUN_1, steps)
                    r2, err2 = self.run_loop(s, PUPIL + LESSON_STEPS + RUN_2, steps)
        before, after, restarted = r1["before"], r1["after"], r2["restarted"]
        self.assertTrue(r1["sent"])
        # the lesson's progress, counts and learn point
        self.assertEqual(before["progress"], "0%")
        self.assertNotEqual(after["progress"], "0%", err1[-3000:])
        self.assertGreater(after["detail"]["s"], 0)
        self.assertEqual(after["detail"]["wrong"], {"10_1001": 1})
        self.assertGreater(after["detail"]["right"]["10_1001"], 0)
        self.assertTrue(after["detail"]["lp"].startswith("10_1001_"))
        self.assertGreater(int(after["mastered"]), int(before["mastered"]))
        # a new pupil has no results; then the course test is the one
        self.assertEqual([before["results"], before["noResults"]], [[], True])
        self.assertEqual(len(after["results"]), len(before["results"]) + 1)
        self.assertFalse(after["noResults"])
        self.assertEqual(after["results"][0][0], "单词识记（Unit 1 Lesson 1）")
        self.assertIn("课程测试", after["results"][0])
        # the missed word in the notebook
        self.assertEqual(sorted(set(after["notebook"]) - set(before["notebook"])), ["10_1001_" + r1["missedId"]])
        # the statistics: today's time and new words
        self.assertEqual(after["today"]["sc"], before["today"]["sc"] + 1)  # one course worked on today
        self.assertGreater(after["today"]["ts"], before["today"]["ts"])  # its progress
        self.assertGreaterEqual(after["today"]["sd"], before["today"]["sd"])  # active seconds, if any
        self.assertGreater(after["newToday"], before["newToday"])
        # a restart of the client changes none of it
        self.assertEqual(restarted, after)
        for err in (err1, err2):
            self.assertNotIn("no such table", err)
            self.assertNotIn("no such column", err)
            self.assertNotIn("open log file failed", err)

    def session(self, name, api, defer=False):
        from quillmar_gui import Session
        s = Session(name=name)
        if not defer:
            self.point_at(s, api)
        return s

    def run_loop(self, s, script, steps):
        proc = s.start_client(script, timeout=400, HOME=s.home)
        answer_steps(s, proc, steps, timeout=430)
        out, _ = proc.communicate(timeout=60)
        err = s.read_log()
        line = [l for l in out.splitlines() if l.startswith("QUILLMAR_TEST_RESULT: ")]
        self.assertTrue(line, out[-3000:] + err[-5000:])
        return json.loads(line[0][len("QUILLMAR_TEST_RESULT: "):]), err


if __name__ == "__main__":
    unittest.main()
