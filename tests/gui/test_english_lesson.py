"""The English course page and its lesson screens in the real client under
Xvfb, entered from the course centre and driven as a pupil would (keys,
clicks) against the local API, content and message-queue services: a
recognition lesson learned word by word with the keyboard and its records
decoded at the queue, the post-learning lesson test at 80 and 79, the
review chapter, the course tests, sound discrimination, automatic playback
and clearing the course. Screenshots stay in the build's test-artifacts
folder."""

import base64
import datetime
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from loopback_service import ApiService
from test_cloud import answer_steps, arrived, decode, engine_data, mq_service, screenshot
from test_english_centre import CENTRE, CentreFixture

SHOTS = ("english-lesson", "english-lesson-answer", "english-lesson-test", "english-defensive", "english-spell",
         "english-lesson-result", "english-lesson-score", "english-spell-pretest-quit", "english-post-test-result",
         "english-unlock-failed", "english-unlock-given-up-14", "english-unlock-given-up-4",
         "english-course-unlock-given-up-14", "english-course-unlock-given-up-4", "english-start-given-up-14",
         "english-start-given-up-4")

# After CENTRE: `enter(i)` opens course i of the first package and waits for
# a lesson word (or a popup); `key(code)` releases a key; `state()` is the
# recognition screen's; `lesson()` the current lesson's counts.
LESSON = """
const keyUp = code => { const e = new w.KeyboardEvent('keyup', {bubbles: true, cancelable: true});
                        Object.defineProperty(e, 'keyCode', {get: () => code}); w.document.dispatchEvent(e); };
const Z = 90, X = 88, ONE = 49, PAD1 = 97, PAD2 = 98, MINUS = 189;
const course = () => w.English.Course;
const screen = () => w.Session.ENGLISH_ACTIVE_LESSON;
const shown = () => [...w.document.querySelectorAll('.rec-btn')].filter(b => !b.classList.contains('hide')).map(b => b.dataset.button);
const word = () => { const el = w.document.querySelector('.rec-word'); return el ? el.textContent : null; };
const track = () => [...w.document.querySelectorAll('.rec-travel')].map(e => e.textContent);
const counts = () => { const l = course().currentLesson(); return [l.correct, l.wrong]; };
const menu = () => [...w.document.querySelectorAll('#module-Learn .learn-lesson')].map(e => [e.dataset.lesson, e.classList.contains('locked'),
                                                                                          e.classList.contains('current')]);
const enter = async (title, i) => {
  box(title).querySelectorAll('.course')[i].click();
  if (!await until(() => w.Framework.currentModule === 'Learn' && w.English.Course && w.English.Course.data()
                         && ((word() !== null && word() !== '' ) || (w.document.querySelector('.rec-voice') && !w.document.querySelector('.rec-voice').classList.contains('hide'))
                             || popup()), 30000))
    throw new Error('no lesson: ' + JSON.stringify(popup()) + ' ' + JSON.stringify(flashes));
};
const settle = () => new Promise(r => setTimeout(r, 50));
// Learns words with keys until the lesson ends: `wrongOnce` words are said
// wrong the first time; answers with the keys given.
const learnAll = async (wrongOnce = [], keys = {answer: Z, correct: ONE, wrong: X, next: PAD1}) => {
  const said = new Set();
  for (let i = 0; i < 300; i++) {
    if (popup()) return;
    const b = shown();
    const w0 = screen() && w.English.Recognize.state() ? w.English.Recognize.state().current : null;
    if (b.includes('answer')) keyUp(keys.answer);
    else if (b.includes('correct')) {
      const text = w0 ? w0.word : '';
      if (wrongOnce.includes(text) && !said.has(text)) { said.add(text); keyUp(keys.wrong); } else keyUp(keys.correct);
    } else if (b.includes('next')) keyUp(keys.next);
    await until(() => popup() || shown().join() !== b.join() || (w.English.Recognize.state() && w.English.Recognize.state().current !== w0), 5000);
  }
  throw new Error('the lesson did not end');
};
// The test runner: `right` questions answered right, the others wrong; a
// question without choices runs out unanswered. Waits for the result, or
// for what `ended()` says comes instead.
const takeTest = async (right, ended = () => popup() && popup().name === 'study') => {
  if (!await until(() => w.document.querySelector('#component-test .testing-option'), 30000)) throw new Error('no test');
  const T = w.Testing;
  for (let i = 0; i < 100 && !T.state().done; i++) {
    const s = T.state();
    if (!s.question || s.answered) { await until(() => (T.state().question && T.state().question !== s.question) || T.state().done, 20000); continue; }
    if (!s.question.correct) { await until(() => T.state().question !== s.question || T.state().done, 20000); continue; }
    const good = right-- > 0;
    const button = [...w.document.querySelectorAll('#component-test .testing-option')].find(b => (b.textContent.slice(3) === s.question.correct) === good);
    button.click();
    await until(() => T.state().question !== s.question || T.state().done, 20000);
  }
  if (!await until(ended, 30000)) throw new Error('no result: ' + JSON.stringify(popup()));
};
// The course's detail as the service now has it.
const detail = () => new Promise(resolve => w.Net.GRPC({method: '/appApi.Engine/CourseDetail', requestName: 'appApi.CourseDetailRequest',
  responseName: 'appApi.CourseDetailResponse', request: course().ref(), success: r => resolve(r.detail), error: () => resolve(null)}));
const study = () => { const el = w.document.querySelector('#tip-study');
  return [...el.querySelectorAll('.markup')].map(e => e.textContent).filter(t => t !== '').concat([[...el.querySelectorAll('.tip-buttons button')].map(b => b.textContent)]); };
const closeCourse = async () => {
  w.document.querySelector('#module-Learn .learn-close').click();
  await until(() => popup() && popup().name === 'normal', 10000);
  press('退出');
  if (!await until(() => w.Framework.currentModule === 'English' && page() && page().querySelectorAll('.package').length > 0, 30000))
    throw new Error('not back at the centre');
};
// Hands a screenshot to the test (a file it watches) and waits for it.
// The network library's retry question, once it shows.
const retryAsked = async () => {
  if (!await until(() => popup() && popup().name === 'normal' && popup().title === '错误', 20000))
    throw new Error('no retry question: ' + JSON.stringify(popup()));
  return popup();
};
const shot = async (name) => {
  w.File.write(w.QMRDATA_ROOT + 'shot-' + name + '.ask', '1');
  if (!await until(() => w.File.isExists(w.QMRDATA_ROOT + 'shot-' + name + '.done'), 60000)) throw new Error('no screenshot ' + name);
};
"""


class LessonFixture(CentreFixture):
    """The sample packages installed, the API stand-in naming a queue stand-in."""

    def run_course(self, name, body, seeds, mq=None, prepare=None, spool=None, fails=None):
        """`spool`: the queue stand-in's exam spool (with `mq`), so the API
        stand-in learns the tests the pupil took; `fails`: the API
        stand-in's methods whose first calls fail (engine_data)."""
        def change(packages):
            for p in packages:
                for c in p["courseLists"]:
                    c.update(seeds.get(c["id"], {}))

        packages = self.packages(change)
        data = engine_data(mq, fails=fails) if mq or fails else None
        try:
            with ApiService(courses=self.courses.name, data=data, exam_spool=spool) as service, self.session(name, service) as s:
                for p in packages:
                    self.install(s, p)
                if prepare:
                    prepare(s)
                proc = s.start_client(CENTRE + LESSON + body, timeout=240)
                answer_steps(s, proc, {"shot-" + n: (lambda n=n: screenshot(s, n + ".png")) for n in SHOTS}, timeout=270)
                out, _ = proc.communicate(timeout=60)
                err = s.read_log()
                line = [l for l in out.splitlines() if l.startswith("QUILLMAR_TEST_RESULT: ")]
                self.assertTrue(line, out[-3000:] + err[-5000:])
                return json.loads(line[0][len("QUILLMAR_TEST_RESULT: "):]), err
        finally:
            if data:
                os.unlink(data)


MAKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "english-course", "make_english_course.py")


def course_database(s, package, course, words):
    """Replaces an installed sample course with one of `words` words a lesson."""
    path = os.path.join(s.workdir, "data", "app_data", package, course, "course_data.db")
    conf = os.path.join(os.environ["QM_BIN_DIR"], "quillmar.conf")
    subprocess.run(["/usr/bin/python3", MAKER, path, "--type", "1", "--conf", conf, "--words", str(words)], check=True)


def entities(record):
    """(entity_id, is_error, is_from_track, last_is_error, is_only_save_point, review_num) of each word record."""
    out = []
    for block in re.findall(r"entity \{(.*?)\n\}", record, re.S):
        field = lambda name, default="false": (re.search(r"\b%s: (\S+)" % name, block) or [None, default])[1]
        out.append((int(field("entity_id", "0")), field("is_error") == "true", field("is_from_track") == "true",
                    field("last_is_error") == "true", field("is_only_save_point") == "true", int(field("review_num", "0"))))
    return out


STARTED = {"st_before": 60, "before": {"10_1001": 50}}
# The statuses the network library asks about, with the text it asks with.
RETRIED_STATUSES = ((14, "网络异常，请检查你的网络！"), (4, "网络异常，请求超时！"))


class EnglishLessonTest(LessonFixture, unittest.TestCase):
    def test_lesson_learned_with_the_keyboard_and_records_sent_on_close(self):
        with mq_service(0) as mq:
            body = """
const out = {};
await enter('小学英语 三年级上册', 0);
out.menu = menu();
out.first = [word(), shown(), track()];
// one key shows the answer, the same key then marks the word right
keyUp(Z); await settle();
out.afterAnswer = [shown(), w.document.querySelector('.rec-answer').classList.contains('hide')];
// hover words wrap the Latin runs of the answer's texts, never inside tags
const example = w.document.querySelector('.rec-example');
out.hover = [[...example.querySelectorAll('slippery')].map(e => e.textContent), example.textContent.replace(/\u00a0/g, ' '),
             w.English.Recognize.state().current.example];
await shot('english-lesson-answer');
const firstWord = word();
keyUp(Z);
await until(() => word() !== firstWord, 5000);
out.afterCorrect = [counts(), track().length, shown()];
// wrong with the numeric keypad's 2, then the same key as "right" moves on
const second = word();
keyUp(Z); await settle(); keyUp(PAD2); await settle();
out.afterWrong = [counts(), shown()];
keyUp(Z);
await until(() => word() !== second, 5000);
// reopening the first word from the track and saying wrong moves one count
[...w.document.querySelectorAll('.rec-travel')].find(e => e.textContent === firstWord).click();
await until(() => word() === firstWord, 5000);
keyUp(Z); await settle(); keyUp(X); await settle();
out.afterTrack = counts();
keyUp(Z); await settle();
await shot('english-lesson');
await learnAll([]);
out.end = [popup().name, study()];
out.lesson = [course().currentLesson().lastLearnIndex, course().currentLesson().total];
out.ids = course().currentLesson().rows.map(r => r.word_id);
out.progress = w.Learn.learnProgress.totalProgress;
w.CTip.hiddenTip();
await closeCourse();
out.sent = await until(() => w.Cloud.pending() === 0, 60000);
// back in: the lesson resumes at its end (the test is offered)
await enter('小学英语 三年级上册', 0);
out.again = [popup() && popup().name, popup() ? study() : null];
return out;
"""
            r, err = self.run_course("english-lesson", body, {5011: {"detail": STARTED}}, mq="http://" + mq.address)
            got = arrived(mq)["messages"]
        self.assertEqual(r["menu"][:2], [["10_1001", False, True], ["10_1002", True, False]], err[-3000:])
        self.assertEqual(r["first"][1], ["answer", "repeat"])
        self.assertEqual(r["afterAnswer"], [["correct", "wrong", "repeat"], False])
        # the example and its translation, the words one blank apart as
        # written (no blank added before each hover word)
        words, text, example = r["hover"]
        self.assertEqual(words, re.findall(r"[A-Za-z]+", example))
        self.assertEqual(text, example.replace("\n", ""))
        self.assertEqual(r["afterCorrect"], [[1, 0], 2, ["answer", "repeat"]])
        self.assertEqual(r["afterWrong"], [[1, 1], ["next", "repeat"]])
        self.assertEqual(r["afterTrack"], [0, 2])
        self.assertEqual(r["end"][0], "study")
        self.assertEqual(r["end"][1][0], "本课时学习完毕！")
        self.assertIn("我的学习效果是？快去课时学后测试吧！", r["end"][1][1])
        self.assertEqual(r["end"][1][-1], ["开始测试"])
        self.assertEqual(r["lesson"], [len(r["ids"]) - 1, len(r["ids"])])
        self.assertTrue(r["sent"])
        self.assertEqual(r["again"][0], "study")
        self.assertEqual(r["again"][1][0], "本课时学习完毕！")
        records = [decode(base64.b64decode(m["payload"])) for m in got]
        words = [e for rec in records for e in entities(rec)]
        ids = [e[0] for e in words]
        # word order, the first word's right answer, then its wrong answer from the track
        self.assertEqual(sorted(set(ids)), r["ids"])
        self.assertEqual(ids, sorted(ids))
        first = [e for e in words if e[0] == r["ids"][0]]
        self.assertEqual(first[0][1:3], (False, False))
        self.assertIn((r["ids"][0], True, True, False, False, 0), first)
        second = [e for e in words if e[0] == r["ids"][1]]
        self.assertEqual(second[0][1], True)
        self.assertEqual(second[-1][4], True)  # answered again after a wrong answer: a save point
        self.assertTrue(any("duration {" in rec and "schedule {" in rec for rec in records))
        frame = {range(6, 12): 1, range(12, 18): 2, range(18, 24): 3}
        hour = datetime.datetime.now().hour
        want = next((v for k, v in frame.items() if hour in k), 4)
        self.assertTrue(all("time_frame: %d" % want in rec for rec in records if "duration {" in rec))

    def test_leaving_by_the_footer_still_sends_the_records(self):
        with mq_service(0) as mq:
            body = """
await enter('小学英语 三年级上册', 0);
const first = w.English.Recognize.state().current.word_id;
keyUp(Z); await settle(); keyUp(Z);
await until(() => counts()[0] === 1, 5000);
// the pupil leaves through the footer, not the close button
w.document.querySelectorAll('#component-footer *').forEach(e => { if (e.children.length === 0 && e.textContent.trim() === '备忘本') e.click(); });
const left = await until(() => w.Framework.currentModule === 'Memo', 30000);
const sent = await until(() => w.Cloud.pending() === 0 && w.Cloud.sending && !w.Cloud.sending(), 60000);
return {first, left, sent, timer: w.Learn.learnProgress.currentOpenTime};
"""
            r, err = self.run_course("english-footer", body, {5011: {"detail": STARTED}}, mq="http://" + mq.address)
            got = arrived(mq)["messages"]
        self.assertTrue(r["left"] and r["sent"], err[-3000:])
        records = [decode(base64.b64decode(m["payload"])) for m in got]
        self.assertIn((r["first"], False, False, False, False, 0), [e for rec in records for e in entities(rec)])
        self.assertTrue(any("duration {" in rec for rec in records))

    def test_games_reported_finished_only_from_their_end_page(self):
        """A game left during play is not reported; "换游戏玩" and "完成" on the
        end page each report the lesson's game finished at the service."""
        body = """
await enter('小学英语 三年级上册', 0);
const testBox = () => w.document.querySelector('#module-Learn .learn-test');
const g = sel => testBox().querySelector(sel);
const visible = sel => !!g(sel) && !g(sel).closest('.hide');
const key = () => { const l = course().currentLesson(); return l.chapter_id + '_' + l.lesson_id; };
const games = () => detail().then(d => (d && d.lesson_game) || {});
const out = {};
// played, then left during play: nothing is reported
course().toGame(course().currentLesson());
if (!await until(() => visible('.game-begin'), 30000)) throw new Error('no game');
g('.game-begin').click();
await until(() => visible('.game-play'), 10000);
g('.game-close').click();
await until(() => popup() && popup().name === 'normal', 10000);
press('退出');
out.leftHidden = await until(() => testBox().classList.contains('hide'), 10000);
out.afterLeaving = [course().currentLesson().learnFinished, key() in await games()];
// played to its end by letting the time run out (a sort sentence judged
// wrong waits for its next button)
const playToEnd = async () => {
  g('.game-begin').click();
  return until(() => { if (visible('.sort-next')) g('.sort-next').click(); return visible('.game-change'); }, 180000);
};
course().toGame(course().currentLesson());
await until(() => visible('.game-begin'), 30000);
out.firstEnded = await playToEnd();
const firstType = g('.game') ? testBox().querySelector('[id^="component-"]').id : '';
g('.game-change').click();
out.afterChange = await until(async () => key() in await games(), 30000);
await until(() => visible('.game-begin'), 30000);
out.types = [firstType, testBox().querySelector('[id^="component-"]').id];
out.secondEnded = await playToEnd();
g('.game-done').click();
out.doneHidden = await until(() => testBox().classList.contains('hide'), 10000);
out.finished = course().currentLesson().learnFinished;
return out;
"""
        r, err = self.run_course("english-games", body, {5011: {"detail": STARTED}},
                                 prepare=lambda s: course_database(s, "eng_starter", "eng_starter_recognize", 2))
        self.assertEqual(r["afterLeaving"], [False, False], err[-3000:])
        self.assertTrue(r["leftHidden"] and r["firstEnded"] and r["afterChange"] and r["secondEnded"] and r["doneHidden"], r)
        self.assertNotEqual(r["types"][0], r["types"][1])
        self.assertTrue(r["finished"])

    def test_post_learning_lesson_test_unlocks_at_80_not_at_79(self):
        """The pupil learns the lesson and takes its test; the runner's score
        is set to 80 and 79 on its way to the lesson cycle (the runner's own
        scoring is tested with the runner)."""
        body = """
const out = {};
const run = async (title, score) => {
  await enter(title, 0);
  await learnAll([]);
  const r = {offer: study()};
  const runTest = course().runTest;
  course().runTest = (test, done) => runTest(test, rec => { rec.score = score; done(rec); });
  press('开始测试');
  if (score === 80) { await until(() => w.Testing.state() && w.Testing.state().index >= 2, 30000); await shot('english-lesson-test'); }
  await takeTest(100);
  course().runTest = runTest;
  r.result = study();
  r.menu = menu().slice(0, 2);
  const d = await detail();
  r.unlocked = d && d.lesson_unlock ? Object.keys(d.lesson_unlock) : [];
  w.CTip.hiddenTip();
  await closeCourse();
  return r;
};
out.pass = await run('小学英语 三年级上册', 80);
out.fail = await run('小学英语 四年级下册', 79);
return out;
"""
        r, err = self.run_course("english-lesson-test", body, {5011: {"detail": STARTED}, 5021: {"detail": STARTED}})
        self.assertEqual(r["pass"]["offer"][0], "本课时学习完毕！", err[-3000:])
        self.assertEqual(r["pass"]["result"], ["恭喜你,完成了课时学后测试！", "下一课时已解锁，快去学习吧~", "80分",
                                               ["小游戏练习", "学习下一课时", "再测一次"]])
        self.assertEqual(r["pass"]["menu"], [["10_1001", False, True], ["10_1002", False, False]])
        self.assertEqual(r["pass"]["unlocked"], ["10_1002"])
        self.assertEqual(r["fail"]["result"], ["很遗憾，你未通过课时学后测试！", "通过测试后，才可以解锁下一课时", "79分", ["重新学习"]])
        self.assertEqual(r["fail"]["menu"], [["10_1001", False, True], ["10_1002", True, False]])
        self.assertEqual(r["fail"]["unlocked"], [])

    def test_post_test_result_says_what_unlocking_does(self):
        """A lesson's post-learning test with one mistake: the count announced
        is the count asked, the score is the choice formula's (4 of 5: 73,
        3 of 4: 66),
        and the offer and the result tell what the lesson's lock does, right
        after the test, back in the course and from the menu: with the next lesson
        already open (the service opened every lesson, as for a pupil who
        may see every screen) the score changes nothing; with it locked
        only passing opens it."""
        body = """
const progress = () => (w.document.querySelector('#component-test .testing-progress') || {}).textContent || '';
const run = async (title, viaMenu) => {
  await enter(title, 0);
  await learnAll([]);
  const r = {announced: Number(/共(\\d+)题/.exec(study().join(' '))[1]),
             promise: w.document.querySelector('#tip-study').textContent.includes('测试通过后才可解锁下一课时')};
  press('开始测试');
  // every counter the runner shows, in order
  const counters = [];
  const note = w.setInterval(() => { const p = progress(); if (p && counters[counters.length - 1] !== p) counters.push(p); }, 10);
  await takeTest(r.announced - 1);
  w.clearInterval(note);
  r.counters = counters;
  r.result = study();
  if (viaMenu) await shot('english-post-test-result');
  r.menu = menu().slice(0, 2);
  w.CTip.hiddenTip();
  await closeCourse();
  // back in: the lesson shows its result again
  await enter(title, 0);
  await until(() => popup() && popup().name === 'study', 20000);
  r.again = study();
  r.menuAgain = menu().slice(0, 2);
  w.CTip.hiddenTip();
  if (viaMenu) {
    // the next lesson, then this one again from the menu
    w.document.querySelector('#module-Learn .learn-lesson[data-lesson="10_1002"]').click();
    await until(() => course().currentLesson().lesson_id === 1002, 10000);
    await until(() => popup(), 20000);
    w.CTip.hiddenTip();
    w.document.querySelector('#module-Learn .learn-lesson[data-lesson="10_1001"]').click();
    await until(() => popup() && popup().name === 'study', 20000);
    r.fromMenu = study();
    w.CTip.hiddenTip();
  }
  await closeCourse();
  return r;
};
return {open: await run('小学英语 三年级上册', true), locked: await run('小学英语 四年级下册', false)};
"""
        spool = tempfile.mkdtemp(prefix="post-test-")
        self.addCleanup(shutil.rmtree, spool, ignore_errors=True)
        opened = dict(STARTED, lesson_unlock={"10_1002": True, "20_2001": True, "20_2002": True})
        with mq_service(0, "--exam-spool", spool) as mq:
            r, err = self.run_course("english-post-test", body, {5011: {"detail": opened}, 5021: {"detail": STARTED}},
                                     mq="http://" + mq.address, spool=spool)
        failed = "很遗憾，你未通过课时学后测试！"
        still = [failed, "本次测试成绩不会影响你的课时解锁进度", "73分", ["小游戏练习", "学习下一课时", "再测一次"]]
        # the other package's lessons ask 4: 3 of 4 is 66
        locked = [failed, "通过测试后，才可以解锁下一课时", "66分", ["重新学习"]]
        for case, said, lock, n in (("open", still, False, 5), ("locked", locked, True, 4)):
            got = r[case]
            self.assertEqual(got["announced"], n, (r, err[-3000:]))
            # the offer promises an unlock only while there is one to give
            self.assertEqual(got["promise"], lock, case)
            self.assertEqual(got["counters"], ["%d / %d" % (k, n) for k in range(1, n + 1)], case)
            self.assertEqual(got["result"], said, case)
            self.assertEqual(got["again"], said, case)
            self.assertEqual(got["menu"], [["10_1001", False, True], ["10_1002", lock, False]], case)
            self.assertEqual(got["menuAgain"], got["menu"], case)
        self.assertEqual(r["open"]["fromMenu"], still[:3] + [["重新学习", "再测一次"]])

    def test_an_unlock_that_failed_is_told_and_asked_again(self):
        """The lesson's post-learning test is passed (80, set on its way as
        above) but the service fails its unlock twice: the result says the
        next lesson is not open and offers "重新解锁", also after leaving the
        course and coming back (the course opens on that lesson, not on the
        locked one); the first "重新解锁" fails again and says so, the second
        opens the next lesson and the result says so."""
        body = """
const out = {};
// "重新解锁" pressed, the result as it comes again (null without the button)
const unlockAgain = async () => {
  if (!study()[3].includes('重新解锁')) return null;
  press('重新解锁');
  if (!await until(() => popup() && popup().name === 'study', 20000)) throw new Error('no result');
  return [study(), menu().slice(0, 2)];
};
const title = '小学英语 三年级上册';
await enter(title, 0);
await learnAll([]);
const runTest = course().runTest;
course().runTest = (test, done) => runTest(test, rec => { rec.score = 80; done(rec); });
press('开始测试');
await takeTest(100);
course().runTest = runTest;
out.failed = [study(), menu().slice(0, 2)];
await shot('english-unlock-failed');
w.CTip.hiddenTip();
await closeCourse();
await enter(title, 0);
await until(() => popup() && popup().name === 'study', 20000);
out.back = [study(), menu().slice(0, 2), course().currentLesson().lesson_id];
out.again = await unlockAgain();
out.opened = await unlockAgain();
const d = await detail();
out.unlocked = d && d.lesson_unlock ? Object.keys(d.lesson_unlock) : [];
return out;
"""
        r, err = self.run_course("english-unlock-failed", body, {5011: {"detail": STARTED}}, fails={"ChangeLocker": 2})
        failed = [["恭喜你,完成了课时学后测试！", "下一课时未能解锁，请检查网络后点击「重新解锁」", "80分", ["重新解锁", "再测一次"]],
                  [["10_1001", False, True], ["10_1002", True, False]]]
        self.assertEqual(r["failed"], failed, err[-3000:])
        self.assertEqual(r["back"], failed + [1001])
        self.assertEqual(r["again"], failed)
        self.assertEqual(r["opened"], [["恭喜你,完成了课时学后测试！", "下一课时已解锁，快去学习吧~", "80分", ["小游戏练习", "学习下一课时", "再测一次"]],
                                       [["10_1001", False, True], ["10_1002", False, False]]])
        self.assertEqual(r["unlocked"], ["10_1002"])
        self.assertIn("unlock of 10_1002 failed", err)

    def test_an_unlock_given_up_or_retried_is_told(self):
        """The service's unlock fails with a status the network library asks
        about (14, then 4): "返回" gives the call up and the result says the
        next lesson is not open, with "重新解锁", which asks again; "重试"
        then opens the next lesson and the result says so."""
        body = """
const out = {};
await enter('小学英语 三年级上册', 0);
await learnAll([]);
const runTest = course().runTest;
course().runTest = (test, done) => runTest(test, rec => { rec.score = 80; done(rec); });
press('开始测试');
await takeTest(100, () => popup() && popup().name === 'normal');
course().runTest = runTest;
out.asked = await retryAsked();
press('返回');
if (!await until(() => popup() && popup().name === 'study', 20000)) throw new Error('no result after 返回');
out.givenUp = [study(), menu().slice(0, 2)];
await shot('english-unlock-given-up-' + STATUS);
press('重新解锁');
out.askedAgain = await retryAsked();
press('重试');
if (!await until(() => popup() && popup().name === 'study', 20000)) throw new Error('no result after 重试');
out.retried = [study(), menu().slice(0, 2)];
const d = await detail();
out.unlocked = d && d.lesson_unlock ? Object.keys(d.lesson_unlock) : [];
return out;
"""
        for status, text in RETRIED_STATUSES:
            with self.subTest(status=status):
                r, err = self.run_course("english-unlock-given-up-%d" % status, "const STATUS = %d;\n" % status + body,
                                         {5011: {"detail": STARTED}}, fails={"ChangeLocker": {"count": 2, "status": status}})
                question = {"name": "normal", "title": "错误", "tip": text, "buttons": ["重试", "返回"]}
                self.assertEqual(r["asked"], question, err[-3000:])
                self.assertEqual(r["askedAgain"], question)
                self.assertEqual(r["givenUp"], [["恭喜你,完成了课时学后测试！", "下一课时未能解锁，请检查网络后点击「重新解锁」", "80分",
                                                 ["重新解锁", "再测一次"]], [["10_1001", False, True], ["10_1002", True, False]]])
                self.assertEqual(r["retried"], [["恭喜你,完成了课时学后测试！", "下一课时已解锁，快去学习吧~", "80分",
                                                 ["小游戏练习", "学习下一课时", "再测一次"]], [["10_1001", False, True], ["10_1002", False, False]]])
                self.assertEqual(r["unlocked"], ["10_1002"])
                # the given-up call only: the retried one was answered
                self.assertEqual(err.count("unlock of 10_1002 failed"), 1)

    def test_a_course_start_and_its_test_given_up_or_retried(self):
        """Calls the network library asks about (14, then 4) on a course's
        way in and on the unlocks of its final test: "返回" on the start's
        call ends the start (its database closed, the pupil told) and the
        next click starts again, "重试" there brings the course's result;
        the course test passed again, "返回" on the package's unlocks gives
        the result naming the courses still locked, with "重新解锁", which
        asks again, and "重试" opens them."""
        every = {k: True for k in ("10_1002", "20_2001", "20_2002", "-1_-1")}
        body = """
const out = {};
const tile = () => box('小学英语 三年级上册').querySelectorAll('.course')[0];
const opened = [];
const openDb = w.English.openCourseDB;
w.English.openCourseDB = folder => { const db = openDb(folder); opened.push([folder, db]); return db; };
tile().click();
out.startAsked = await retryAsked();
press('返回');
out.startEnded = await until(() => !w.CourseStart.busy() && flash(), 10000);
const again = openDb(opened[0][0]);
out.startGivenUp = [flash(), again !== opened[0][1], w.Framework.currentModule];
await shot('english-start-given-up-' + STATUS);
w.SQLite.close(again);
w.English.openCourseDB = openDb;
// the next click starts again
tile().click();
out.startAskedAgain = await retryAsked();
press('重试');
if (!await until(() => popup() && popup().name === 'study', 20000)) throw new Error('no course result');
out.finished = study()[0];
press('再测一次');
await takeTest(100, () => popup() && popup().name === 'normal');
out.unlockAsked = await retryAsked();
press('返回');
if (!await until(() => popup() && popup().name === 'study', 20000)) throw new Error('no result after 返回');
out.givenUp = study();
await shot('english-course-unlock-given-up-' + STATUS);
press('重新解锁');
out.unlockAskedAgain = await retryAsked();
press('重试');
if (!await until(() => popup() && popup().name === 'study', 20000)) throw new Error('no result after 重试');
out.retried = study();
return out;
"""
        seed = {"detail": dict(STARTED, st_after=85, course_is_finished=True, lesson_unlock=every), "exams": {"": {"score": 85}}}
        for status, text in RETRIED_STATUSES:
            with self.subTest(status=status):
                fails = {"GetExamDetailByRelationID": {"count": 2, "status": status}, "ChangeLocker": {"count": 4, "status": status}}
                r, err = self.run_course("english-course-given-up-%d" % status, "const STATUS = %d;\n" % status + body,
                                         {5011: seed}, fails=fails)
                question = {"name": "normal", "title": "错误", "tip": text, "buttons": ["重试", "返回"]}
                for asked in ("startAsked", "startAskedAgain", "unlockAsked", "unlockAskedAgain"):
                    self.assertEqual(r[asked], question, (asked, err[-3000:]))
                self.assertTrue(r["startEnded"])
                self.assertEqual(r["startGivenUp"], ["课程未能打开，请检查网络后重试", True, "English"])
                self.assertEqual(r["finished"], "恭喜你，本课程已学习完毕！")
                self.assertEqual(r["givenUp"], ["恭喜你，通过了学后总测试！", "辩音和拼写课程未能解锁，请检查网络后点击「重新解锁」", "100分",
                                                ["重新解锁", "再测一次", "完成"]])
                self.assertEqual(r["retried"], ["恭喜你，通过了学后总测试！", "辩音和拼写课程已解锁，快去学习吧！", "100分", ["再测一次", "完成"]])

    def test_a_course_started_twice_opens_once(self):
        """The pupil clicks a course again while its start is on its way
        (the course detail being asked, behind the loading popup): one start
        only. Straight into a course, it opens once and its lesson has its
        words and its test; with an entry dialog, one dialog, and once it is
        dismissed the course starts again."""
        body = """
const opened = [];
const module = w.Framework.module.bind(w.Framework);
w.Framework.module = (container, route, param) => { opened.push(route); return module(container, route, param); };
const tile = title => box(title).querySelectorAll('.course')[0];
const out = {};
// straight in: clicked again while the detail is asked and again before the course opens
tile('小学英语 三年级上册').click();
out.loading = w.CTip.showing();
tile('小学英语 三年级上册').click();
await until(() => w.CTip.showing() === null || w.Framework.currentModule === 'Learn', 20000);
if (w.Framework.currentModule !== 'Learn') tile('小学英语 三年级上册').click();
if (!await until(() => word(), 20000)) throw new Error('no lesson word');
// the start settled and every call of the clicks ended: a second opening would have come by now
out.settled = await until(() => !w.CourseStart.busy() && w.Net.pending() === 0, 20000);
out.opened = opened.slice();
out.lesson = [word() !== '', w.English.lessonTestDataNumber(course().data().db, course().currentLesson())];
await learnAll([]);
out.end = study();
w.CTip.hiddenTip();
await closeCourse();
// an entry dialog: one, however often the course is clicked
opened.length = 0;
tile('小学英语 四年级下册').click();
tile('小学英语 四年级下册').click();
await until(() => popup() && popup().name === 'study', 20000);
tile('小学英语 四年级下册').click();
// every call of the clicks ended: a second dialog would be queued by now
out.callsEnded = await until(() => w.Net.pending() === 0, 20000);
out.dialog = [study()[0], w.CTip.queued()];
// dismissed, the start is over: the course starts again
w.document.querySelector('#tip-study .tip-close').click();
await until(() => !popup(), 5000);
tile('小学英语 四年级下册').click();
out.again = await until(() => popup() && popup().name === 'study', 20000) ? [study()[0], w.CTip.queued()] : null;
out.openedAfter = opened.slice();
return out;
"""
        r, err = self.run_course("english-started-twice", body, {5011: {"detail": STARTED}})
        self.assertEqual(r["loading"], "loading", err[-3000:])
        self.assertTrue(r["settled"] and r["callsEnded"], r)
        self.assertEqual(r["opened"], ["Learn"], err[-3000:])
        self.assertEqual(r["lesson"], [True, 5])
        self.assertEqual(r["end"][0], "本课时学习完毕！")
        self.assertEqual(r["end"][2], "共5题，预计1分钟")
        self.assertEqual(r["dialog"], ["我当前掌握的知识量是？去学前总测试一次吧！", []])
        self.assertEqual(r["again"], r["dialog"])
        self.assertEqual(r["openedAfter"], [])

    def test_a_lesson_without_test_questions_says_the_course_is_damaged(self):
        """A course whose lessons have words but no question their test can
        ask: learning the lesson ends with the course named damaged, not a
        test of no question, and coming back to it says the same instead of
        offering that test again."""
        body = """
const seen = [];
new w.MutationObserver(() => { const el = w.document.querySelector('#tip-flash');
  if (el && !el.classList.contains('hide')) seen.push(el.querySelector('.flash-title').textContent); })
  .observe(w.document.querySelector('#tip-flash'), {attributes: true, childList: true, subtree: true, characterData: true});
const out = {};
await enter('小学英语 三年级上册', 0);
const first = word();
keyUp(Z); await settle(); keyUp(Z);
out.learned = await until(() => seen.length > 0 || popup(), 10000);
out.first = [first, seen.slice(), popup() && popup().name === 'study' ? study() : null];
w.CTip.hiddenTip();
await until(() => !flash(), 10000);
await closeCourse();
seen.length = 0;
box('小学英语 三年级上册').querySelectorAll('.course')[0].click();
await until(() => w.Framework.currentModule === 'Learn' && (seen.length > 0 || (popup() && popup().name === 'study')), 30000);
out.again = [seen.slice(), popup() && popup().name === 'study' ? study() : null];
return out;
"""
        r, err = self.run_course("english-no-questions", body, {5011: {"detail": STARTED}},
                                 prepare=lambda s: course_database(s, "eng_starter", "eng_starter_recognize", 1))
        self.assertTrue(r["first"][0], err[-3000:])
        self.assertEqual(r["first"][1:], [["课程包错误，请重新下载课程"], None])
        self.assertEqual(r["again"], [["课程包错误，请重新下载课程"], None])

    def test_review_chapter_first_then_discrimination_hides_the_word(self):
        due = "3_501_5011_10_1001_1000_1_2020-01-01 08:00:00_2019-12-31 09:00:00"
        body = """
const out = {};
box('小学英语 三年级上册').querySelectorAll('.course')[0].click();
await until(() => popup() && popup().name === 'study', 20000);
out.offer = study();
press('开始复习');
await until(() => w.English.Course && w.English.Course.isReviewing() && word(), 30000);
out.menu = menu();
out.reviewWord = word();
// the menu cannot leave the review chapter
w.document.querySelector('#module-Learn .learn-lesson[data-lesson="10_1001"]').click();
await settle();
out.stillReviewing = [course().isReviewing(), course().currentLesson().lesson_id];
out.progress = w.Learn.learnProgress.totalProgress;
await learnAll([]);
out.done = study();
press('开始学习');
await until(() => !course().isReviewing() && word() && word() !== '', 20000);
out.after = [menu()[0], course().currentLesson().lesson_id];
w.CTip.hiddenTip();
await closeCourse();
// sound discrimination: the word is "--" until answered
box('小学英语 三年级上册').querySelectorAll('.course')[1].click();
const hiddenWord = () => w.document.querySelector('#english-defensive .rec-word');
const dtrack = () => [...w.document.querySelectorAll('#english-defensive .rec-travel')].map(e => e.textContent);
// the discrimination screen's own page, not the closed course's state
await until(() => w.Session.ENGLISH_ACTIVE_LESSON && w.English.Defensive.state() && w.English.Defensive.state().current
                  && hiddenWord() && dtrack().length === 1, 60000);
out.hidden = [hiddenWord().textContent, hiddenWord().classList.contains('hide'),
              !w.document.querySelector('#english-defensive .rec-voice').classList.contains('hide'), dtrack()];
await shot('english-defensive');
keyUp(Z); await settle();
out.shown = [hiddenWord().textContent === w.English.Defensive.state().current.word, dtrack()[0] === w.English.Defensive.state().current.word];
keyUp(Z);
await until(() => dtrack().length === 2, 30000);
out.second = dtrack();
return out;
"""
        seeds = {5011: {"detail": STARTED, "wrong": [due]},
                 5012: {"detail": dict(STARTED, course_is_unlock=True)}}
        r, err = self.run_course("english-review", body, seeds)
        self.assertEqual(r["offer"][0], "你将进行智能复习！", err[-3000:])
        self.assertEqual(r["menu"][0], ["-1_-1", False, True])
        self.assertEqual(r["stillReviewing"], [True, -1])
        self.assertEqual(r["done"][0], "恭喜你，智能复习已完毕！")
        self.assertIn("我的复习了1个词条", r["done"][1])
        self.assertEqual(r["done"][-1], ["开始学习"])
        self.assertEqual(r["after"], [["10_1001", False, True], 1001])
        self.assertEqual(r["hidden"], ["", True, True, ["--"]])
        self.assertEqual(r["shown"], [True, True])
        self.assertEqual(r["second"][0], "--")

    def test_course_test_before_then_lesson_test_offer_and_clearing(self):
        body = """
const out = {};
box('小学英语 三年级上册').querySelectorAll('.course')[0].click();
await until(() => popup() && popup().name === 'study', 20000);
press('开始测试');
await takeTest(100);
out.result = study();
press('开始学习');
await until(() => popup() && popup().name === 'study', 20000);
out.lessonOffer = study();
out.menu = menu().slice(0, 2);
w.CTip.hiddenTip();
// clearing the course asks first, then offers the pre-learning course test again
w.document.querySelector('#english-course .course-clear').click();
await until(() => popup() && popup().name === 'normal', 10000);
out.confirm = [popup().tip, popup().buttons];
press('重新学习');
await until(() => popup() && popup().name === 'study', 20000);
out.cleared = study();
out.rl = course().data().courseBasic.detail.rl;
return out;
"""
        r, err = self.run_course("english-course-test", body, {})
        self.assertEqual(r["result"][:2], ["恭喜你，完成了学前总测试！", "Quillmar已为你智能生成了个性化学习计划"], err[-3000:])
        self.assertEqual(r["result"][-1], ["开始学习"])
        self.assertIn("的课时学前测试", r["lessonOffer"][0])
        self.assertEqual(r["lessonOffer"][-1], ["开始测试"])
        self.assertEqual(r["menu"][0], ["10_1001", False, True])
        self.assertEqual(r["confirm"], ["重新学习将清空本课程的学习记录", ["重新学习", "取消"]])
        self.assertEqual(r["cleared"][0], "我当前掌握的知识量是？去学前总测试一次吧！")
        self.assertEqual(r["rl"], 1)

    def test_automatic_playback_and_the_notebook_entry(self):
        body = """
const out = {};
await enter('小学英语 三年级上册', 0);
// the first word was missed in the course test: at once in the repetitions
// from stage 2 on, and its answer counts nothing
const first = w.English.Recognize.state().current.word_id;
out.testWrong = screen().queue.queue.filter(e => e.startsWith(first + '-'));
// answer two words, then play: the words go by without answers, keys do nothing
for (let i = 0; i < 2; i++) { const x = word(); keyUp(Z); await settle(); keyUp(Z); await until(() => word() !== x, 5000); }
out.counts = counts();
const interrupted = word();
w.document.querySelector('#english-course .course-autoplay').click();
out.playing = [!!course().playState(), w.English.Recognize.state().playing, shown(),
               [...w.document.querySelectorAll('#module-Learn .lesson-playing')].map(e => e.textContent)];
keyUp(Z); await settle();
out.keyIgnored = shown();
w.document.querySelector('#module-Learn .learn-lesson[data-lesson="10_1002"]').click();
out.menuIgnored = course().currentLesson().lesson_id;
// the current word is the last to play here and no other lesson is open: it ends by itself
out.ended = await until(() => !course().playState(), 30000);
out.restored = [word() === interrupted, shown(), menu()[0]];
// stopped by the pupil: back at once
w.document.querySelector('#english-course .course-autoplay').click();
await settle();
out.again = !!course().playState();
w.document.querySelector('#english-course .course-autoplay').click();
out.stopped = [!!course().playState(), word() === interrupted, shown()];
await closeCourse();
// the mistakes notebook opens the course with its data: the review chapter
// first, and "完成" at its end goes back to the notebook
const pkg = w.English.centre.packages.find(p => p.title === '小学英语 三年级上册');
const c = pkg.courseLists.find(x => Number(x.typeId) === 1);
const db = w.English.openCourseDB(w.English.courseFolder(pkg, c));
const rows = db.select('chapter', 'word, chapter_id, lesson_id', ['chapter_id = ? AND lesson_id = ?', 10, 1001], 'ORDER BY word_sort LIMIT 2').asObject();
const wrong = rows.map(r => ({word: r.word, chapter_id: r.chapter_id, lesson_id: r.lesson_id, reviewNum: 1,
                              lastReviewDate: '2020-01-01 08:00:00', createdDate: '2019-12-31 09:00:00'}));
const memo = w.English.makeMemoData(db, c.detail, 1, wrong, {coursePack: pkg, courseBasic: c});
w.Framework.module(w.APP, 'Learn', {project: 'English', from: 'memo', courseData: memo, courseType: 1});
await until(() => w.English.Course.isReviewing() && word(), 20000);
out.memoMenu = menu()[0];
await learnAll([]);
// learnAll stops at any popup; the result is the study popup with its button
if (!await until(() => popup() && popup().name === 'study' && popup().buttons.includes('完成'), 20000)) throw new Error('no result');
out.memoDone = study();
press('完成');
out.back = await until(() => w.Framework.currentModule === 'Memo', 10000);
return out;
"""
        seeds = {5011: {"detail": dict(STARTED, exam_w_r_list={"10_1001_1000": False})}}
        r, err = self.run_course("english-playback", body, seeds)
        self.assertTrue(r["testWrong"], err[-3000:])
        self.assertTrue(all(int(e.split("-")[1]) >= 2 for e in r["testWrong"]), r["testWrong"])
        self.assertEqual(r["counts"], [1, 0])
        self.assertEqual(r["playing"], [True, True, [], ["自动播放中..."]], err[-3000:])
        self.assertEqual(r["keyIgnored"], [])
        self.assertEqual(r["menuIgnored"], 1001)
        self.assertTrue(r["ended"])
        self.assertEqual(r["restored"], [True, ["answer", "repeat"], ["10_1001", False, True]])
        self.assertTrue(r["again"])
        self.assertEqual(r["stopped"], [False, True, ["answer", "repeat"]])
        self.assertEqual(r["memoMenu"], ["-1_-1", False, True])
        self.assertEqual(r["memoDone"][0], "恭喜你，智能复习已完毕！")
        self.assertEqual(r["memoDone"][-1], ["完成"])
        self.assertTrue(r["back"])

    def test_post_learning_course_test_unlocks_the_package(self):
        """The course's final test passed: the package's other courses are
        opened and the result says so; with the service failing the first
        two unlocks, the result names the courses the service has not
        opened and "重新解锁" asks again, after which it says they are."""
        every = {k: True for k in ("10_1002", "20_2001", "20_2002", "-1_-1")}
        body = """
const out = {};
// whether the service has opened a course of the package
const opened = id => new Promise(resolve => w.Net.GRPC({method: '/appApi.Engine/CourseDetail', requestName: 'appApi.CourseDetailRequest',
  responseName: 'appApi.CourseDetailResponse', request: {project_id: 3, pack_id: 501, course_id: id},
  success: r => resolve(!!r.detail.course_is_unlock), error: () => resolve(null)}));
box('小学英语 三年级上册').querySelectorAll('.course')[0].click();
await until(() => popup() && popup().name === 'study', 20000);
out.offer = study();
press('开始测试');
await takeTest(100);
if (study()[3].includes('重新解锁')) {
  out.failed = study();
  out.openedAtFailure = [await opened(5012), await opened(5013)];
  press('重新解锁');
  await until(() => popup() && popup().name === 'study', 20000);
}
out.result = study();
out.unlocked = await opened(5012);
out.finished = course().data().courseBasic.detail.course_is_finished;
press('完成');
out.back = await until(() => w.Framework.currentModule === 'English', 20000);
// the centre opens the package's other courses
const locks = () => box('小学英语 三年级上册') ? describeBox(box('小学英语 三年级上册')).courses.map(c => c[1]) : null;
await until(() => w.CTip.showing() === null && locks() && locks().every(l => !l), 20000);
out.centre = locks();
return out;
"""
        opened = ["恭喜你，通过了学后总测试！", "辩音和拼写课程已解锁，快去学习吧！", "100分", ["再测一次", "完成"]]
        for case, fails in (("unlocked", None), ("failed twice", {"ChangeLocker": 2})):
            with self.subTest(case):
                r, err = self.run_course("english-final-test", body, {5011: {"detail": dict(STARTED, lesson_unlock=every)}},
                                         fails=fails)
                self.assertEqual(r["offer"][:2], ["恭喜你,本课程全部学习完成！", "我的学习效果是？快去学后总测试吧！"], err[-3000:])
                if fails:
                    # the two failed calls left one course locked or both
                    locked = [name for name, open_ in zip(("辩音", "拼写"), r["openedAtFailure"]) if not open_]
                    self.assertTrue(locked, r)
                    self.assertEqual(r["failed"], ["恭喜你，通过了学后总测试！", "和".join(locked) + "课程未能解锁，请检查网络后点击「重新解锁」",
                                                   "100分", ["重新解锁", "再测一次", "完成"]])
                else:
                    self.assertNotIn("failed", r)
                self.assertEqual(r["result"], opened)
                self.assertTrue(r["unlocked"])
                self.assertTrue(r["finished"])
                self.assertTrue(r["back"])
                self.assertEqual(r["centre"], [False, False, False])

    def test_tests_ask_what_they_announce_and_a_perfect_pupil_scores_100(self):
        """A new pupil on the sample course (each lesson's last word has no
        exam row): the course test, the lesson's tests before and after
        learning, every question answered right; each announced count is
        the number asked, every question has its four options, each score is
        100 under the theme's good picture; the lesson's result grid is
        styled; dismissing the centre's entry dialog closes the course
        database it opened."""
        body = """
const out = {tests: []};
const announced = () => { const m = /共(\\d+)题/.exec(study().join(' ')); return m ? Number(m[1]) : null; };
const progress = () => (w.document.querySelector('#component-test .testing-progress') || {}).textContent || '';
// answers every question right; notes the options of each and the total the runner counts
const perfectTest = async () => {
  if (!await until(() => w.document.querySelector('#component-test .testing-option'), 30000)) throw new Error('no test');
  const T = w.Testing, seen = [];
  const total = Number(progress().split('/')[1]);
  for (let i = 0; i < 100 && !T.state().done; i++) {
    const s = T.state();
    if (!s.question || s.answered) { await until(() => (T.state().question && T.state().question !== s.question) || T.state().done, 20000); continue; }
    const options = [...w.document.querySelectorAll('#component-test .testing-option')].map(b => b.textContent.slice(3));
    seen.push(options.length === 4 && new Set(options).size === 4 && options.every(o => o.trim() !== '' && o !== 'undefined'));
    const right = [...w.document.querySelectorAll('#component-test .testing-option')].find(b => b.textContent.slice(3) === s.question.correct);
    if (right) right.click();
    await until(() => T.state().question !== s.question || T.state().done, 20000);
  }
  if (!await until(() => popup() && popup().name === 'study', 30000)) throw new Error('no result');
  const el = w.document.querySelector('#tip-study');
  return {total, answerable: seen.every(x => x), asked: seen.length, result: study(),
          picture: el.querySelector('.study-img').getAttribute('src') || '', background: el.style.backgroundImage};
};
// the entry dialog dismissed: the course database it opened is closed
const opened = [];
const openDb = w.English.openCourseDB;
w.English.openCourseDB = folder => { const db = openDb(folder); opened.push([folder, db]); return db; };
box('小学英语 三年级上册').querySelectorAll('.course')[0].click();
await until(() => popup() && popup().name === 'study', 20000);
w.document.querySelector('#tip-study .tip-close').click();
await until(() => !popup(), 5000);
const again = openDb(opened[0][0]);
out.dismissed = [opened.length, again !== opened[0][1]];
w.SQLite.close(again);
w.English.openCourseDB = openDb;
// the course test before learning, announced at the centre
box('小学英语 三年级上册').querySelectorAll('.course')[0].click();
await until(() => popup() && popup().name === 'study', 20000);
out.tests.push(announced());
press('开始测试');
out.tests.push(await perfectTest());
press('开始学习');
// the lesson's test before learning
await until(() => popup() && popup().name === 'study' && announced() !== null, 20000);
out.tests.push(announced());
press('开始测试');
out.tests.push(await perfectTest());
press('开始学习');
await until(() => !popup() && word(), 20000);
await learnAll([]);
// the end of learning: the counts in the result grid, and the test after learning
const grid = w.document.querySelector('#tip-study .testResult');
out.grid = grid ? [w.getComputedStyle(grid).display, w.getComputedStyle(grid).gridTemplateColumns.split(' ').length] : null;
out.tests.push(announced());
await shot('english-lesson-result');
press('开始测试');
out.tests.push(await perfectTest());
await shot('english-lesson-score');
return out;
"""
        r, err = self.run_course("english-perfect-tests", body, {})
        self.assertEqual(r["dismissed"], [1, True], err[-3000:])
        course_count, course_test, lesson_count, lesson_test, after_count, after_test = r["tests"]
        # four lessons of six words, the last of each without an exam row
        self.assertEqual([course_count, course_test["total"], course_test["asked"]], [20, 20, 20])
        self.assertEqual([lesson_count, lesson_test["total"], lesson_test["asked"]], [5, 5, 5])
        self.assertEqual([after_count, after_test["total"], after_test["asked"]], [5, 5, 5])
        for test, title in ((course_test, "恭喜你，完成了学前总测试！"), (lesson_test, "恭喜你，完成了课时学前测试！"),
                            (after_test, "恭喜你,完成了课时学后测试！")):
            self.assertTrue(test["answerable"], test)
            self.assertEqual(test["result"][0], title)
            self.assertIn("100分", test["result"])
            self.assertIn("good_passed", test["picture"])
            self.assertIn("good_passed_bg.png", test["background"])
        self.assertEqual(r["grid"], ["grid", 2])

if __name__ == "__main__":
    unittest.main()
