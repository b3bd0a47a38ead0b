"""The test runner (`Testing`, component "test") in the real client under
Xvfb, driven on a clock the test ticks itself: scores and `is_finished`,
question times and pauses, pause and resume, sound discrimination waiting
for its sound, spelling rows and the spelling keys, missed words, closing.
A choice question and a spelling question are left on screen for the
screenshots."""

import unittest

from quillmar_gui import Session
from test_pages import BOOTED

# The runner in the module container, on a clock ticked by `advance(ms)`
# and a player that notes the words it is asked to play; `sound.end()`
# ends the sound that plays.
SETUP = BOOTED + """
const T = (w.Framework.component(w.APP, 'test'), w.Testing);
if (!T || !w.document.getElementById('component-test')) throw new Error('the runner did not load');
let tick = null;
T.useClock({ every(ms, fn) { if (ms !== 100) throw new Error('tick ' + ms); tick = fn; return 1; }, cancel() { tick = null; } });
const advance = ms => { for (let t = 0; t < ms; t += 100) if (tick) tick(); };
const sound = { played: [], ended: null, end() { const e = this.ended; this.ended = null; if (e) e(); } };
T.usePlayer((q, ended) => { sound.played.push(q.word); sound.ended = ended; });
const questions = (n, id = k => 100 + k) => Array.from({length: n}, (_, k) => ({
  word: 'word' + k, describe: 'word' + k, correct: 'right\\\\n' + k, error1: 'bad1', error2: 'bad2', error3: 'bad3',
  word_id: id(k), chapter_id: 10, lesson_id: 1000 + k, audio: ''}));
// Runs a test to its end: plan letters r (right), w (wrong), n (no answer).
function run(data, plan) {
  let result = null;
  T.init(Object.assign({title: 'Course', testRange: 'all', subjectId: 3, packId: 7, courseId: 70, stage: 1,
                        questions: questions(plan.length)}, data), r => { result = r; }, () => {});
  T.start();
  for (const step of plan) {
    const s = T.state();
    if (step === 'r') T.verifyAnswer(s.question.correct, null);
    else if (step === 'w') T.verifyAnswer('bad1', null);
    else advance(s.time);
    untilNext(() => result !== null);
  }
  return result;
}
// Ticks until the next question shows (or `over()`).
function untilNext(over = () => false) {
  const q = T.state().question;
  for (let k = 0; k < 1000 && !over() && !T.state().done && T.state().question === q; k++) advance(100);
}
const keyUp = code => { const e = new w.KeyboardEvent('keyup', {bubbles: true, cancelable: true});
                        Object.defineProperty(e, 'keyCode', {get: () => code}); w.document.dispatchEvent(e); };
"""


class TestingTest(unittest.TestCase):
    def test_scores_and_results(self):
        script = SETUP + """
const out = {};
// [course type, questions, correct, unanswered]
out.table = [[1, 100, 25, 0], [1, 100, 100, 0], [1, 100, 40, 20], [3, 10, 7, 0], [1, 5, 4, 1], [1, 100, 84, 1],
             [1, 4, 0, 4], [1, 4, 0, 0], [3, 24, 19, 0], [1, 0, 0, 0]].map(([t, n, c, u]) => T.score(t, n, c, u));
out.tips = [100, 90, 89, 80, 79, 0].map(v => [w.Utils.calcScoreType(v), T.scoreTip(v)]);
const plan = (counts) => Object.entries(counts).flatMap(([k, n]) => Array(n).fill(k));
const summary = r => r && [r.score, r.is_finished, r.total_num, r.correct_num, r.error_num, r.unanswer_num, r.scoreType];
out.runs = {
  allUnanswered: summary(run({courseType: 1, testType: 8}, plan({n: 4}))),
  allRight: summary(run({courseType: 1, testType: 5}, plan({r: 4}))),
  pass80: summary(run({courseType: 1, testType: 5}, plan({r: 4, n: 1}))),
  below79: summary(run({courseType: 1, testType: 5}, plan({r: 84, n: 1, w: 15}))),
  lessonTest100: summary(run({courseType: 1, testType: 3}, plan({r: 4}))),
};
const r = run({courseType: 1, testType: 8, title: 'Course'}, ['r', 'w', 'n']);
out.record = [r.title, r.type, r.project_id, r.pack_id, r.course_id, r.chapter_id, r.lesson_id, r.ext, r.type_id, r.tag === w.CONFIG.ALIMQ.tag,
              /^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$/.test(r.created), 'wrong_record' in r, r.duration];
out.perQuestion = r.record.map(q => { const j = JSON.parse(q.question);
  return [q.question_id, q.question_type, q.user_answer, q.answer_status, q.duration, j.question_describe, j.sequence.length,
          j.sequence.filter(o => o.isCorrect).map(o => o.text)]; });
out.titles = [run({courseType: 1, testType: 1, title: '词汇量测试 初级'}, ['r']).title,
              run({courseType: 1, testType: 6, title: 'Memo', testRange: 'a、b'}, ['r']).title,
              run({courseType: 1, testType: 3, title: 'Lesson 1'}, ['r']).title];
// learning tests keep one missed-word record per word
let missed = null;
T.init({courseType: 1, testType: 2, subjectId: 3, packId: 7, courseId: 70, title: 'L',
        questions: questions(4, k => [7, 7, 8, 9][k])}, x => { missed = x; }, () => {});
T.start();
for (const step of ['w', 'n', 'r', 'w']) {
  const s = T.state();
  if (step === 'r') T.verifyAnswer(s.question.correct, null);
  else if (step === 'w') T.verifyAnswer('bad1', null);
  else advance(s.time);
  untilNext();
}
out.missed = Object.keys(missed.wrong_record).sort();
const m = missed.wrong_record['7'];
out.missedRecord = [m.project_id, m.pack_id, m.course_id, m.chapter_id, m.entity_id, m.is_error, m.review_num, m.ext,
                    m.is_from_track, m.last_is_error, m.is_from_exam, m.is_only_save_point, m.created === m.last_review_date];
return out;
"""
        with Session(name="testing-scores") as s:
            r, proc, out, err = s.run_client(script, timeout=90)
        self.assertEqual(r["table"], [0, 100, 26, 70, 80, 79, 0, 0, 79, 0], err)
        self.assertEqual(r["tips"], [["good", "你真是太棒了！"], ["good", "你真是太棒了！"], ["normal", "继续加油吧！"],
                                     ["normal", "继续加油吧！"], ["bad", "测试成绩不理想？别灰心，Quillmar让你快速提分！"],
                                     ["bad", "测试成绩不理想？别灰心，Quillmar让你快速提分！"]])
        self.assertEqual(r["runs"], {
            "allUnanswered": [0, False, 4, 0, 4, 4, "bad"],
            "allRight": [100, True, 4, 4, 0, 0, "good"],
            "pass80": [80, True, 5, 4, 1, 1, "normal"],
            "below79": [79, False, 100, 84, 16, 1, "bad"],
            "lessonTest100": [100, False, 4, 4, 0, 0, "good"],
        })
        # 6 s question times, pauses of 0.5 s (right) and 2 s (wrong,
        # unanswered) counted from the answer; the total includes them
        self.assertEqual(r["record"], ["Course@@all", 8, 3, 7, 70, 10, 1002, '{"courseType":1}', 1, True, True, False,
                                       500 + 2000 + 6000 + 2000])
        self.assertEqual(r["perQuestion"], [
            [100, 1, "right0", 1, 0, "word0", 4, ["right0"]],
            [101, 1, "bad1", -1, 0, "word1", 4, ["right1"]],
            [102, 1, "", 0, 6000, "word2", 4, ["right2"]],
        ])
        self.assertEqual(r["titles"], ["词汇量测试 : 初级", "Memo@@a、b", "Lesson 1"])
        self.assertEqual(r["missed"], ["7", "9"])
        self.assertEqual(r["missedRecord"], [3, 7, 70, 10, 7, True, 0, "", False, False, True, False, True])

    def test_timing_pause_and_sound(self):
        script = SETUP + """
const out = {};
const start = (data, n = 2) => { sound.played = []; T.init(Object.assign({title: 'T', subjectId: 3, packId: 7, courseId: 70,
                                  questions: questions(n)}, data), () => {}, () => {}); T.start(); };
// question times: 6 s; spelling 1.6 s a letter; composition by its text
// composition: L = 2 * 40 + 30 + 1 = 111, floor(1.6 * 111 / 10) = 17 s
const word5 = {word: 'apple'}, long = {describe: 'x'.repeat(40), correct: 'y'.repeat(30), error1: 'z', error2: '', error3: ''};
out.times = [T.questionTime(1, word5), T.questionTime(3, word5), T.questionTime(3, {word: 'go'}), T.questionTime(4, {describe: 'ab'}),
             T.questionTime(4, long)];
// a five-letter spelling word: 8000 ms, unanswered only when it has run out
T.init({title: 'S', courseType: 3, testType: 3, questions: [{word: 'apple', describe: '苹果', word_id: 1}, {word: 'go', word_id: 2}]},
       () => {}, () => {});
T.start();
advance(7900);
out.spell = [T.state().time, T.state().remaining, T.state().answered];
advance(100);
out.spell.push(T.state().answered, T.state().unanswered, sound.played.slice(-1)[0]);
// its 1.5 s pause counts from the end of the word's sound
advance(5000);
out.spell.push(T.state().index, T.state().question.word);
sound.end();
advance(1400);
out.spell.push(T.state().question.word);
advance(100);
out.spell.push(T.state().question.word);
// choice: next question 0.5 s after a right answer, 2 s after a wrong one
start({courseType: 1, testType: 8}, 3);
out.recognitionPlaysAtOnce = sound.played.length === 0 ? 'no' : 'yes';
T.verifyAnswer(T.state().question.correct, null);
advance(400); const stillFirst = T.state().question.word;
advance(100); const second = T.state().question.word;
T.verifyAnswer('bad2', null);
advance(1900); const stillSecond = T.state().question.word;
advance(100);
out.pauses = [stillFirst, second, stillSecond, T.state().question.word];
// pause and resume: the countdown stands still, the total goes on
advance(2000);
const before = [T.state().remaining, T.state().total];
T.pause();
advance(10000);
out.paused = [T.state().status, before[0], T.state().remaining, T.state().total - before[1],
              w.document.querySelector('#component-test .testing-pause').textContent];
T.pause();
advance(3900);
out.resumed = [T.state().status, T.state().answered];
advance(100);
out.resumed.push(T.state().answered, T.state().unanswered);
// sound discrimination: played after 1 s, again 1 s after each playing
// ended, and it waits for an answer however long it takes
start({courseType: 2, testType: 8}, 1);
sound.played = [];
advance(900); const none = sound.played.length;
advance(100); const first = sound.played.length;
advance(5000); const whilePlaying = sound.played.length;
sound.end();
advance(900); const beforeReplay = sound.played.length;
advance(100); const replayed = sound.played.length;
sound.end();
advance(30000);
out.defensive = [none, first, whilePlaying, beforeReplay, replayed, T.state().answered, T.state().remaining];
T.verifyAnswer(T.state().question.correct, null);
out.defensive.push(T.state().correct);
// closing asks first; "取消" resumes, "退出" stops and calls quit
let quit = 0;
T.init({title: 'C', courseType: 1, testType: 8, questions: questions(2)}, () => {}, () => { quit++; });
T.start();
T.close();
const popup = w.document.getElementById('tip-normal');
const buttons = () => Array.from(popup.querySelectorAll('.tip-buttons button'));
out.close = [T.state().status, popup.textContent.includes('测试还未结束你确定要退出吗？'), popup.textContent.includes('退出后系统将清空测试进度'),
             buttons().map(b => b.textContent)];
buttons()[1].click();
out.close.push(T.state().status);
T.close();
buttons()[0].click();
out.close.push(T.state().status, quit, tick === null);
return out;
"""
        with Session(name="testing-timing") as s:
            r, proc, out, err = s.run_client(script, timeout=90)
        self.assertEqual(r["times"], [6000, 8000, 3200, 6000, 17000], err)
        self.assertEqual(r["spell"], [8000, 100, False, True, 1, "apple", 1, "apple", "apple", "go"])
        self.assertEqual(r["recognitionPlaysAtOnce"], "yes")
        self.assertEqual(r["pauses"], ["word0", "word1", "word1", "word2"])
        self.assertEqual(r["paused"], [2, 4000, 4000, 10000, "继续"])
        self.assertEqual(r["resumed"], [1, False, True, 1])
        self.assertEqual(r["defensive"], [0, 1, 1, 1, 2, False, 0, 1])
        self.assertEqual(r["close"], [2, True, True, ["退出", "取消"], 1, 0, 1, True])

    def test_spelling_rows_and_keys(self):
        script = SETUP + """
const out = {};
const vowels = 'aeiou', kind = c => vowels.includes(c.toLowerCase()) ? 'v' : 'c';
// decoys: same kind, same case, never the letter; the right one in a row
const bad = [];
for (let round = 0; round < 40; round++)
  for (const r of T.spellRows('AbEcIdOfUgXyz')) {
    const other = r.top === r.letter ? r.bottom : r.top;
    if (r.top !== r.letter && r.bottom !== r.letter) bad.push('missing ' + r.letter);
    if (other === r.letter || kind(other) !== kind(r.letter) || (other === other.toUpperCase()) !== (r.letter === r.letter.toUpperCase())
        || !/[a-z]/i.test(other)) bad.push(r.letter + '->' + other);
  }
out.decoys = bad;
out.apostrophe = T.spellRows("I'm").map(r => [r.letter, r.top === "'" && r.bottom === "'"]);
// keys: up/down choose, back takes one back, clear empties
let result = null;
T.init({title: 'S', courseType: 3, testType: 3, questions: [
  {word: 'cat', describe: '猫', word_id: 1}, {word: 'dog', describe: '狗', word_id: 2}, {word: 'sun', describe: '太阳', word_id: 3},
  {word: 'Tom', describe: '汤姆', word_id: 4}]}, r => { result = r; }, () => {});
T.start();
const rowOf = (k, right) => { const r = T.state().rows[k]; return (r.top === r.letter) === right ? 'top' : 'bottom'; };
const key = { top: w.KEY_SELECT_UP, bottom: w.KEY_SELECT_DOWN };
let n = 0;
const press = (row) => keyUp(key[row][n++ % key[row].length]);
press(rowOf(0, false));
press(rowOf(1, true));
keyUp(w.KEY_SELECT_BACK[0]);
out.afterBack = T.state().chosen.length;
keyUp(w.KEY_SELECT_CLEAR[0]);
out.afterClear = T.state().chosen.length;
// a letter further on cannot be chosen yet
T.chooseLetter(2, 'top');
out.skipped = T.state().chosen.length;
press(rowOf(0, true)); press(rowOf(1, true));
// per position: the class of the right letter's button, then of the other
out.marks = [0, 1, 2].map(k => { const right = rowOf(k, true), other = right === 'top' ? 'bottom' : 'top';
  const cls = row => w.document.querySelectorAll('#component-test .spell-row.' + row + ' .spell-letter')[k].className.replace('spell-letter ', '');
  return [cls(right), cls(other)]; });
press(rowOf(2, true));
sound.end(); advance(100);
// dog: one wrong letter, clicked this time
T.chooseLetter(0, rowOf(0, true)); T.chooseLetter(1, rowOf(1, false)); T.chooseLetter(2, rowOf(2, true));
const wrongAnswer = T.state().rows.map((r, k) => k === 1 ? (r.top === r.letter ? r.bottom : r.top) : r.letter).join('');
sound.end(); advance(1500);
// sun: two letters, then the time runs out
press(rowOf(0, true)); press(rowOf(1, true));
advance(T.state().remaining);
sound.end(); advance(1500);
// Tom: capital kept
for (let k = 0; k < 3; k++) press(rowOf(k, true));
sound.end(); advance(100);
out.records = result.record.map(q => [q.question_id, q.user_answer, q.answer_status, JSON.parse(q.question).sequence]);
out.wrongAnswer = wrongAnswer;
out.score = [result.score, result.correct_num, result.error_num, result.unanswer_num];
// the screenshot: a spelling word half chosen
T.init({title: 'S', courseType: 3, testType: 8, questions: [{word: 'orange', describe: '橙子', word_id: 5}]}, () => {}, () => {});
T.start();
T.chooseLetter(0, rowOf(0, true)); T.chooseLetter(1, rowOf(1, true));
return out;
"""
        with Session(name="testing-spelling") as s:
            r, proc, out, err = s.run_client(script, screenshot="testing-spelling.png", timeout=90)
        self.assertEqual(r["decoys"], [], err)
        self.assertEqual(r["apostrophe"], [["I", False], ["'", True], ["m", False]])
        self.assertEqual([r["afterBack"], r["afterClear"], r["skipped"]], [1, 0, 0])
        self.assertEqual(r["marks"], [["checked", "unchecked"], ["checked", "unchecked"], ["check", "check"]])
        self.assertEqual(r["records"][0], [1, "cat", 1, [{"text": "cat", "isCorrect": True}]])
        self.assertEqual(r["records"][1][:3], [2, r["wrongAnswer"], -1])
        self.assertNotEqual(r["wrongAnswer"], "dog")
        self.assertEqual(r["records"][2][:3], [3, "su", 0])
        self.assertEqual(r["records"][3][:3], [4, "Tom", 1])
        self.assertEqual(r["score"], [50, 2, 2, 1])

    def test_choice_question_on_screen(self):
        script = SETUP + """
T.init({title: 'Course', courseType: 1, testType: 8, questions: [
  {word: 'apple', describe: 'apple', correct: '苹果', error1: '香蕉', error2: '橙子', error3: '葡萄', word_id: 1}]}, () => {}, () => {});
T.start();
advance(2500);
T.verifyAnswer('香蕉', w.Array.from(w.document.querySelectorAll('#component-test .testing-option')).find(b => b.textContent.endsWith('香蕉')));
const options = Array.from(w.document.querySelectorAll('#component-test .testing-option'));
return {
  options: options.map(b => b.textContent.slice(3)).sort(),
  letters: options.map(b => b.textContent.slice(0, 3)),
  marked: options.filter(b => b.classList.contains('correct')).map(b => b.textContent.slice(3)),
  wrong: options.filter(b => b.classList.contains('error')).map(b => b.textContent.slice(3)),
  answer: w.document.querySelector('#component-test .testing-answer').textContent,
  answerShown: !w.document.querySelector('#component-test .testing-answer').classList.contains('hide'),
  time: w.document.querySelector('#component-test .testing-time').textContent,
  bar: w.document.querySelector('#component-test .testing-bar-fill').style.width,
};
"""
        with Session(name="testing-choice") as s:
            r, proc, out, err = s.run_client(script, screenshot="testing-choice.png", timeout=60)
        self.assertEqual(r["options"], sorted(["苹果", "香蕉", "橙子", "葡萄"]), err)
        self.assertEqual(r["letters"], ["A. ", "B. ", "C. ", "D. "])
        self.assertEqual([r["marked"], r["wrong"]], [["苹果"], ["香蕉"]])
        self.assertEqual([r["answerShown"], "苹果" in r["answer"]], [True, True])
        self.assertEqual(r["time"], "0分 2秒")
        self.assertTrue(r["bar"].startswith("58.33"), r["bar"])  # 3.5 s of 6 s left


if __name__ == "__main__":
    unittest.main()
