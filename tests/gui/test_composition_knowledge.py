"""The composition knowledge-point and knowledge-test lessons in the real
client under Xvfb, entered from the Chinese course centre and driven as a
pupil would (keys on release, clicks) against the local API, content and
message-queue services over the sample course of tools/composition-course:
points not known coming back, an answer changed from the travel list, the
review's one record a point, a lesson learned to its end, restarting it,
and the knowledge test run in the runner with its score and its details
decoded from the stored result. Records are decoded at the queue stand-in."""

import base64
import json
import os
import re
import shutil
import tempfile

from loopback_service import ApiService
from pupil_session import pupil_session
from test_cloud import answer_steps, arrived, decode, engine_data, mq_service
from test_cloud import screenshot as take_screenshot
from test_composition_centre import CENTRE, CompositionCentreTest
from test_course_tests import data_file

SHOTS = ("composition-knowledge-page", "composition-knowledge-test-page", "composition-knowledge-test-details")

# lesson 10_102 shows its points in relation order: knowledge ids 3, 1, 2
POINTS = {3: "外貌描写要具体", 1: "抓住人物特点", 2: "由整体到局部", 4: "语言符合身份", 5: "对话分段写"}

HELPERS = """
const out = {};
const COURSE = '小学作文 三年级上册';
const keyUp = code => { const e = new w.KeyboardEvent('keyup', {bubbles: true, cancelable: true});
                        Object.defineProperty(e, 'keyCode', {get: () => code}); w.document.dispatchEvent(e); };
const keyDown = code => { const e = new w.KeyboardEvent('keydown', {bubbles: true, cancelable: true});
                          Object.defineProperty(e, 'keyCode', {get: () => code}); w.document.dispatchEvent(e); };
const Z = 90, X = 88, ONE = 49, TWO = 50;
const learnPage = () => w.document.getElementById('composition-course');
const kn = () => w.document.getElementById('composition-knowledge');
const kt = () => w.document.getElementById('composition-knowledge-test');
const course = () => w.Composition.Course;
const lesson = () => course().currentLesson();
const shown = () => [...kn().querySelectorAll('.kn-btn')].filter(b => !b.classList.contains('hide')).map(b => b.dataset.button);
const title = () => kn().querySelector('.kn-title').textContent;
const travels = () => [...kn().querySelectorAll('.kn-travel')].map(e => e.textContent);
const counts = () => [lesson().correct, lesson().wrong];
const study = () => { const el = w.document.querySelector('#tip-study');
  return [...el.querySelectorAll('.markup')].map(e => e.textContent).filter(t => t !== '')
    .concat([[...el.querySelectorAll('.tip-buttons button')].map(b => b.textContent)]); };
const enter = async () => {
  box(COURSE).querySelector('.package-status').click();
  await until(() => w.Framework.currentModule === 'Learn' || (popup() && popup() !== 'loading'), 20000);
  if (w.Framework.currentModule !== 'Learn') { out.entryPopup = popup(); press(popup().buttons[0]); }
  if (!await until(() => learnPage() && learnPage().querySelector('.course-lesson').children.length > 0, 20000))
    throw new Error('no course page');
};
const open = async key => {
  w.document.querySelector('#module-Learn .learn-menu .learn-lesson[data-lesson="' + key + '"]').click();
  if (!await until(() => lesson() && lesson().chapter_id + '_' + lesson().lesson_id === key && (kn() || kt()), 20000))
    throw new Error('lesson ' + key + ' did not open');
};
// One press of the shown button's key, waiting for the page to change.
const step = async code => {
  const before = [shown().join(), title(), travels().length, popup() ? popup().name : null].join('|');
  keyUp(code);
  await until(() => [shown().join(), title(), travels().length, popup() ? popup().name : null].join('|') !== before, 10000);
};
// Answers every point "known" until the lesson-finished popup; answers
// the titles in `unknownOnce` "not known" the first time they show.
const learnAll = async (unknownOnce = []) => {
  const said = new Set(), seen = [];
  for (let i = 0; i < 100; i++) {
    if (popup()) return seen;
    const b = shown();
    if (b.includes('answer')) { seen.push(title()); await step(Z); }
    else if (b.includes('correct')) {
      if (unknownOnce.includes(title()) && !said.has(title())) { said.add(title()); await step(X); } else await step(ONE);
    } else if (b.includes('next')) await step(Z);
    else if (!await until(() => popup() || shown().length, 10000)) throw new Error('no buttons and no popup');
  }
  throw new Error('the lesson did not end');
};
const detail = () => new Promise(resolve => w.Net.GRPC({method: '/appApi.Engine/CourseDetail', requestName: 'appApi.CourseDetailRequest',
  responseName: 'appApi.CourseDetailResponse', request: course().ref(), success: r => resolve(r.detail), error: () => resolve(null)}));
// Hands a screenshot to the test (a file it watches) and waits for it.
const shot = async (name) => {
  w.File.write(w.QMRDATA_ROOT + 'shot-' + name + '.ask', '1');
  if (!await until(() => w.File.isExists(w.QMRDATA_ROOT + 'shot-' + name + '.done'), 60000)) throw new Error('no screenshot ' + name);
};
const closeCourse = async () => {
  learnPage().querySelector('.course-close').click();
  await until(() => popup() && popup().name === 'normal', 10000);
  press('退出');
  if (!await until(() => w.Framework.currentModule === 'Composition', 20000)) throw new Error('not back at the centre');
};
"""

# The lesson the service has as learned to its end opens on its finished
# popup; restarting it clears it at the service; then a point not known
# comes back and "known" then leaves the wrong count alone; in the second
# knowledge lesson a known answer changed from the travel list moves one
# count.
LEARN = HELPERS + """
await enter();
await open('10_102');
if (!await until(() => popup() && popup().name === 'study', 20000)) throw new Error('no finished popup');
out.atOnce = [study(), title(), shown(), counts()];
out.theme = [kn().classList.contains('Default'), kn().classList.contains('Other')];
press('重新学习');
if (!await until(() => !popup() && shown().join() === 'answer' && lesson().lastLearnIndex === -1, 20000)) throw new Error('no restart');
// the video lesson opened first leaves its own point; this lesson's goes
out.restarted = [title(), travels(), counts(), '10_102' in ((await detail()).chapter_lp || {})];
out.labels = [...kn().querySelectorAll('.kn-btn')].map(b => b.textContent);
// keys act on release only, and only for a button that shows
keyDown(Z); await new Promise(r => setTimeout(r, 300));
out.afterKeyDown = shown();
keyUp(X); await new Promise(r => setTimeout(r, 300));
out.wrongKeyWhileHidden = [shown(), counts()];
out.seen = await learnAll([title()]);
out.learned = [counts(), study(), kn().querySelector('.kn-travel').textContent, travels().length];
out.menuCounts = w.document.querySelector('#module-Learn .learn-lesson[data-lesson="10_102"] .lesson-counts').textContent;
press('完成');
if (!await until(() => kt() && lesson().lesson_id === 103, 20000)) throw new Error('完成 did not go on');
// the second knowledge lesson: known, then back in the list and not known
await open('10_106');
await step(Z); const first = title(); await step(ONE);
out.firstKnown = [first, counts(), title()];
[...kn().querySelectorAll('.kn-travel')].find(e => e.textContent === first).click();
await until(() => title() === first && shown().join() === 'answer', 10000);
await step(Z);
await shot('composition-knowledge-page');
await step(X);
out.changed = [counts(), shown()];
await step(Z);                                     // the open entry comes first
out.openFirst = title();
out.seen106 = await learnAll([]);
out.learned106 = counts();
w.CTip.hiddenTip();
await closeCourse();
out.sent = await until(() => w.Cloud.pending() === 0, 30000);
return out;
"""

# Review due for one point: not known, then known, sends one record.
REVIEW = HELPERS + """
// with a theme other than the default the page takes "Other" and follows
// the folded chapter menu
w.Session.theme = w.Theme.Cat;
box(COURSE).querySelector('.package-status').click();
await until(() => popup() && popup().name === 'study', 20000);
press('开始复习');
if (!await until(() => kn() && shown().join() === 'answer', 20000)) throw new Error('no review');
out.first = title();
const themeClasses = () => [...kn().classList].filter(c => ['Default', 'Other', 'menu-collapsed'].includes(c));
await new Promise(r => setTimeout(r, 700));
out.theme = [themeClasses()];
learnPage().querySelector('.course-menu-toggle').click();
await until(() => themeClasses().join() !== out.theme[0].join(), 10000);
out.theme.push(themeClasses());
await step(Z); await step(X); await step(Z);
out.again = [title(), travels()];
out.seen = await learnAll([]);
out.done = study();
press('开始学习');
await until(() => !course().isReview(), 20000);
await closeCourse();
out.sent = await until(() => w.Cloud.pending() === 0, 30000);
return out;
"""

# A knowledge test never taken: "开始测试", the runner, the score popup and
# the new score on the page at once; the details of this result.
TEST = HELPERS + """
const takeTest = async right => {
  if (!await until(() => w.document.querySelector('#component-test .testing-option'), 30000)) throw new Error('no test');
  const T = w.Testing;
  for (let i = 0; i < 20 && !T.state().done; i++) {
    const s = T.state();
    if (!s.question || s.answered) { await until(() => (T.state().question && T.state().question !== s.question) || T.state().done, 20000); continue; }
    const good = right-- > 0;
    [...w.document.querySelectorAll('#component-test .testing-option')].find(b => (b.textContent.slice(3) === s.question.correct) === good).click();
    await until(() => T.state().question !== s.question || T.state().done, 20000);
  }
  if (!await until(() => popup() && popup().name === 'study', 30000)) throw new Error('no result');
};
const testView = () => [...kt().querySelectorAll('.kt-view')].filter(v => !v.classList.contains('hide')).map(v =>
  [...v.querySelectorAll('span, button, p')].filter(e => !e.closest('.hide')).map(e => e.textContent));
await enter();
await open('10_103');
out.start = testView();
kt().querySelector('.kt-begin').click();
out.contentHidden = w.Learn.contentBox().style.display;
await takeTest(3);
out.popup = study();
out.behind = testView();
await until(() => (course().courseData().courseBasic.detail.lesson_unlock || {})['10_103'], 20000);
out.progressLesson = Object.keys(course().courseData().courseBasic.detail.lesson_unlock || {});
press('再测一次');
await takeTest(4);
out.again = [study(), testView()];
const testLesson = lesson(), localExam = testLesson.lastExam;
const flashes = [], showFlash = w.CTip.showFlash;
w.CTip.showFlash = d => { flashes.push(d && d.title); return showFlash(d); };
press('下一课时');
await until(() => lesson().lesson_id === 104 && !popup(), 20000);
out.next = [lesson().lesson_id, w.Learn.contentBox().style.display, w.Learn.testBox().classList.contains('hide')];
// leaving the test told the service where the pupil was: the first question
for (let i = 0; i < 100 && !out.learnPoint; i++) {
  const d = await detail();
  if (d && d.lp) out.learnPoint = [d.lp, d.chapter_lp];
  else await new Promise(r => setTimeout(r, 200));
}
// back on the test: the new score, and its details as the service stored
// them from the queue (decoded afresh, no "查无测试记录")
await open('10_103');
out.reopened = testView();
out.fetched = await until(() => testLesson.lastExam !== localExam && !kt().querySelector('.kt-details').classList.contains('hide'), 30000);
out.fetchedExam = [Number(testLesson.lastExam.score), Number(testLesson.lastExam.lesson_id), (testLesson.lastExam.record || []).length];
out.flashes = flashes.slice();
await shot('composition-knowledge-test-page');
kt().querySelector('.kt-details').click();
if (!await until(() => w.document.querySelector('#component-testResultDetails .details-question'), 20000)) throw new Error('no details');
out.details = [...w.document.querySelectorAll('#component-testResultDetails .details-answer')].map(e => e.textContent);
w.document.querySelector('#component-testResultDetails .details-close').click();
out.closedDetails = [w.Learn.contentBox().style.display, w.Learn.testBox().classList.contains('hide')];
await closeCourse();
out.sent = await until(() => w.Cloud.pending() === 0, 30000);
return out;
"""

# A test taken before: the last score, its time, and its details decoded
# from the stored result; a question text holding markup stays text.
DETAILS = HELPERS + """
w.__ran = 0;
await enter();
// a lesson whose counts already hold every point counts no more
await open('10_106');
await step(Z); await step(ONE);
out.guard = [counts(), title()];
await open('10_103');
if (!await until(() => kt().querySelector('.kt-time').textContent.length > 5 && !kt().querySelector('.kt-details').classList.contains('hide'), 20000))
  throw new Error('no last exam');
out.view = [kt().querySelector('.kt-score-label').textContent, kt().querySelector('.kt-score').textContent,
            kt().querySelector('.kt-time').textContent, kt().querySelector('.kt-start').classList.contains('hide')];
kt().querySelector('.kt-details').click();
if (!await until(() => w.document.querySelector('#component-testResultDetails .details-question'), 20000)) throw new Error('no details');
await shot('composition-knowledge-test-details');
const d = w.Composition.KnowledgeTest.state().prepared;
out.prepared = [d.chapter, d.durationText, d.ext, d.record.map(r => [r.correct_answer, typeof r.question, r.question.question_describe])];
out.rows = [...w.document.querySelectorAll('#component-testResultDetails .details-question > p:first-child')].map(e => e.textContent);
out.summary = w.document.querySelector('#component-testResultDetails .details-summary').textContent;
out.markupElements = w.document.querySelectorAll('#component-testResultDetails .details-list script, #component-testResultDetails .details-list img').length;
await new Promise(r => setTimeout(r, 300));
out.ran = w.__ran;
w.document.querySelector('#component-testResultDetails .details-close').click();
// testing again and abandoning the test: the content comes back and the
// course page is asked to close
kt().querySelector('.kt-again').click();
if (!await until(() => w.document.querySelector('#component-test .testing-option'), 30000)) throw new Error('no test');
w.document.querySelector('#component-test .testing-close').click();
await until(() => popup() && popup().tip === '测试还未结束你确定要退出吗？', 10000);
press('退出');
await until(() => popup() && popup().tip === '你确认要退出本课程的学习吗？', 10000);
out.abandoned = [popup().tip, w.Learn.contentBox().style.display, w.Learn.testBox().classList.contains('hide')];
press('退出');
out.back = await until(() => w.Framework.currentModule === 'Composition', 20000);
return out;
"""

HOSTILE = '{"a":1}</p><script>window.__ran = 1</script><img src=x onerror="window.__ran = 2">'


def stored_exam(exam_id):
    record = [{"question_id": 1, "question_type": 1, "answer_status": 1, "user_answer": "正确做法1", "duration": 1200,
               "question": json.dumps({"question_describe": "下面哪一项符合“抓住人物特点”？", "sequence": [
                   {"text": "错误做法A", "isCorrect": False}, {"text": "正确做法1", "isCorrect": True},
                   {"text": "错误做法B", "isCorrect": False}, {"text": "错误做法C", "isCorrect": False}]}, ensure_ascii=False)},
              {"question_id": 2, "question_type": 1, "answer_status": -1, "user_answer": "错误做法A", "duration": 3000,
               "question": json.dumps({"question_describe": HOSTILE, "sequence": [
                   {"text": "错误做法A", "isCorrect": False}, {"text": "错误做法B", "isCorrect": False},
                   {"text": "错误做法C", "isCorrect": False}, {"text": "正确做法2", "isCorrect": True}]}, ensure_ascii=False)}]
    return {"exam_id": exam_id, "project_id": 1, "pack_id": 5, "course_id": 51, "chapter_id": 10, "lesson_id": 103,
            "title": "写人记事 第一课时 写人 知识点测试：写人", "type": 7, "score": 50, "total_num": 2, "correct_num": 1, "error_num": 1,
            "unanswer_num": 0, "duration": 3725000, "ext": '{"courseType":4}', "created": "2026-12-01 10:00:00", "record": record}


def entities(messages):
    """The entity records of every envelope, in arrival order, as dicts of
    the fields the tests look at."""
    out = []
    for m in messages:
        text = decode(base64.b64decode(m["payload"]))
        for block in re.findall(r"entity \{(.*?)\n\}", text, re.S):
            fields = dict(re.findall(r"^\s*(\w+): (\S+)$", block, re.M))
            out.append(fields)
    return out


class CompositionKnowledgeTest(CompositionCentreTest):
    def run_course(self, name, body, seeds, screenshot, data=None):
        def change(packages):
            for p in packages:
                for c in p["courseLists"]:
                    c.update(seeds.get(c["id"], {}))

        packages = self.packages(change)
        spool = tempfile.mkdtemp(prefix="exam-spool-")
        self.addCleanup(shutil.rmtree, spool, True)
        with mq_service(0, "--exam-spool", spool) as mq:
            data_path = data("http://" + mq.address) if data else engine_data("http://" + mq.address)
            self.addCleanup(os.unlink, data_path)
            with ApiService(courses=self.courses.name, data=data_path, exam_spool=spool) as service, pupil_session(name, service.address) as s:
                for p in packages:
                    self.install(s, p)
                proc = s.start_client(CENTRE + body, screenshot=screenshot, timeout=240)
                answer_steps(s, proc, {"shot-" + n: (lambda n=n: take_screenshot(s, n + ".png")) for n in SHOTS}, timeout=270)
                out, _ = proc.communicate(timeout=60)
                err = s.read_log()
                line = [l for l in out.splitlines() if l.startswith("QUILLMAR_TEST_RESULT: ")]
                self.assertTrue(line, out[-3000:] + err[-5000:])
                r = json.loads(line[0][len("QUILLMAR_TEST_RESULT: "):])
            return r, err, arrived(mq)["messages"]

    def test_points_come_back_change_from_the_list_and_restart(self):
        learned = {"chapter_lp": {"10_102": 2}, "right": {"10_102": 2}, "wrong": {"10_102": 1}}
        r, err, messages = self.run_course("comp-knowledge", LEARN, {51: {"detail": learned}}, "composition-knowledge.png")
        # learned to its end at the service: the last point, no buttons and
        # the finished popup at once
        popup, point, buttons, counts = r["atOnce"]
        self.assertEqual(popup[:2], ["恭喜你，本课时学习完毕！正确错误21", "你可以重新学习本课时，重新学习将清除学习记录"], err[-3000:])
        self.assertEqual(popup[-1], ["重新学习", "完成"])
        self.assertEqual([point, buttons, counts], [POINTS[2], [], [2, 1]])
        self.assertEqual(r["theme"], [True, False])
        # restarting: the lesson's learning goes at the service, the first point shows
        self.assertEqual(r["restarted"], [POINTS[3], [POINTS[3]], [0, 0], False])
        self.assertEqual(r["labels"], ["答案快捷键 1 Z 0 ,", "正确快捷键 1 Z 0 ,", "错误/不认识快捷键 2 X - .", "下一条快捷键 1 Z 0 ,"])
        self.assertEqual(r["afterKeyDown"], ["answer"])
        self.assertEqual(r["wrongKeyWhileHidden"], [["answer"], [0, 0]])
        # the point not known comes back later in the visit; known then, the
        # wrong count stays at one
        seen = r["seen"]
        self.assertEqual(seen[0], POINTS[3])
        self.assertIn(POINTS[3], seen[1:])
        self.assertEqual(set(seen), {POINTS[3], POINTS[1], POINTS[2]})
        (correct, wrong), finished, newest, entries = r["learned"]
        self.assertEqual([correct, wrong], [2, 1])
        self.assertEqual(finished[0], "恭喜你，本课时学习完毕！正确错误21")
        self.assertEqual(newest, seen[-1])
        self.assertEqual(entries, len(seen))
        self.assertEqual(r["menuCounts"], "条目3 - 正确2 | 错误1")
        # going back to a known point and saying not known moves its count
        first, counts, after = r["firstKnown"]
        self.assertEqual([first, counts, after], [POINTS[4], [1, 0], POINTS[5]])
        self.assertEqual(r["changed"], [[0, 1], ["next"]])
        self.assertEqual(r["openFirst"], POINTS[5])
        self.assertEqual(r["learned106"], [1, 1])
        self.assertTrue(r["sent"])
        records = entities(messages)
        lesson102 = [e for e in records if e["lesson_id"] == "102"]
        lesson106 = [e for e in records if e["lesson_id"] == "106"]
        # records go in the order of the points in the lesson (3, 1, 2)
        order = [int(e["entity_id"]) for e in lesson102]
        self.assertEqual(order, sorted(order, key=[3, 1, 2].index))
        again = [e for e in lesson102 if e["entity_id"] == "3"]
        self.assertEqual([e.get("is_error", "false") for e in again], ["true"] + ["false"] * (len(again) - 1))
        # the next answer after "not known" only saves the point
        self.assertEqual(again[1].get("is_only_save_point"), "true")
        self.assertNotIn("is_from_track", again[1])
        # the first answer from the list is the changed one; the point stays
        # one from the list for its later answers
        track = [e for e in lesson106 if e.get("is_from_track") == "true"]
        self.assertEqual({e["entity_id"] for e in track}, {"4"}, lesson106)
        self.assertEqual([track[0]["entity_id"], track[0]["is_error"], track[0]["review_num"], track[0].get("last_is_error", "false"),
                          track[0]["is_only_save_point"]], ["4", "true", "1", "false", "true"])

    def test_review_sends_one_record_a_point_the_not_known_one(self):
        old = "2026-01-01 08:00:00"
        r, err, messages = self.run_course("comp-knowledge-review", REVIEW,
                                           {51: {"wrong": ["a_b_c_10_102_1_1_%s_%s" % (old, old)]}}, "composition-knowledge-review.png")
        self.assertEqual(r["first"], POINTS[1], err[-3000:])
        self.assertEqual(r["theme"], [["Other"], ["Other", "menu-collapsed"]])
        # with one point due, the point not known comes straight back
        self.assertEqual(r["again"], [POINTS[1], [POINTS[1], POINTS[1]]])
        self.assertEqual(r["seen"][-1], POINTS[1])
        self.assertEqual(r["done"][0], "恭喜你，智能复习已完毕！")
        self.assertEqual(r["done"][1], "我的复习了1个知识点")
        self.assertEqual(r["done"][-1], ["开始学习"])
        reviewed = [e for e in entities(messages) if e["entity_id"] == "1"]
        self.assertEqual(len(reviewed), 1, reviewed)
        self.assertEqual([reviewed[0]["is_error"], reviewed[0]["review_num"], reviewed[0]["lesson_id"]], ["true", "2", "102"])
        self.assertNotIn("is_from_track", reviewed[0])

    def test_knowledge_test_never_taken_then_the_new_score_at_once(self):
        r, err, messages = self.run_course("comp-knowledge-test", TEST, {}, "composition-knowledge-test.png")
        self.assertEqual(r["start"], [["共4题", "开始测试"]], err[-3000:])
        self.assertEqual(r["contentHidden"], "none")
        # three of four right: 100 * (3 - 1) / 3 = 66
        text, tip, buttons = r["popup"][0], r["popup"][1], r["popup"][-1]
        self.assertIn("66分", text)
        self.assertIn("本次测试成绩", text)
        self.assertIn("正确错误31", text)
        self.assertEqual([tip, buttons], ["恭喜你，完成了知识点测试！", ["再测一次", "下一课时"]])
        self.assertEqual(r["behind"][0][:2], ["上次测试得分", "66分"])
        self.assertTrue(r["behind"][0][2].startswith("测试时间："))
        self.assertIn("10_103", r["progressLesson"])
        popup, view = r["again"]
        self.assertIn("100分", popup[0])
        self.assertEqual(view[0][:2], ["上次测试得分", "100分"])
        self.assertEqual(r["next"], [104, "", True])
        self.assertEqual([r["learnPoint"][0], r["learnPoint"][1].get("10_103")], ["10_103_1", 1])
        self.assertEqual(r["reopened"][0][:2], ["上次测试得分", "100分"])
        # reopened: the last result comes back from the service, which the
        # queue told of it
        self.assertTrue(r["fetched"], err[-3000:])
        self.assertEqual(r["fetchedExam"], [100, 103, 4])
        self.assertNotIn("查无测试记录", r["flashes"])
        self.assertEqual(len(r["details"]), 4)
        self.assertTrue(all(re.search(r"正确答案：[ABCD]$", d) for d in r["details"]), r["details"])
        self.assertEqual(r["closedDetails"], ["", True])
        exams = [decode(base64.b64decode(m["payload"])) for m in messages if "exam {" in decode(base64.b64decode(m["payload"]))]
        self.assertEqual(len(exams), 2)
        for field in ("type: 7", "chapter_id: 10", "lesson_id: 103", "total_num: 4", 'ext: "{\\"courseType\\":4}"'):
            self.assertIn(field, exams[0])
        self.assertIn("score: 66", exams[0])
        self.assertIn("score: 100", exams[1])

    def test_last_test_details_decoded_from_the_stored_result(self):
        seeds = {51: {"detail": {"rl_after": {"10_103": 50}, "right": {"10_106": 2}},
                      "exams": {"10_103": {"score": 50, "correct_num": 1, "error_num": 1, "exam_id": 7301}}}}
        r, err, messages = self.run_course("comp-knowledge-details", DETAILS, seeds, "composition-knowledge-details.png",
                                           data=lambda endpoint: data_file(endpoint, exams=[stored_exam(7301)]))
        self.assertEqual(r["view"], ["上次测试得分", "50分", "测试时间：2026-12-01 10:00:00", True], err[-3000:])
        self.assertEqual(r["guard"], [[2, 0], POINTS[5]])
        self.assertIn("bug: correct + wrong must less than question nums", err)
        chapter, duration, ext, rows = r["prepared"]
        self.assertEqual([chapter, duration, ext], ["知识点测试", "2分5秒", {"courseType": 4}])
        # the view shows the page's text of the time, not the component's "62分5秒"
        self.assertIn("用时 2分5秒 ", r["summary"])
        self.assertEqual(rows, [["B", "object", "下面哪一项符合“抓住人物特点”？"], ["D", "object", HOSTILE]])
        # the markup in the question is shown as its text, never run
        self.assertEqual(r["rows"][1], "2. " + HOSTILE)
        self.assertEqual([r["markupElements"], r["ran"]], [0, 0])
        self.assertEqual(r["abandoned"], ["你确认要退出本课程的学习吗？", "", True])
        self.assertTrue(r["back"])
