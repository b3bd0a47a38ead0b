"""The word games (fill, clear, sort; modules/components/game/) in the real
client under Xvfb, with question sets that `English.makeGameData` makes
from keyed sample course databases (tools/english-course), played by
clicks on the real clock: a fill question paused by minimising the window
and resumed where it stopped, unanswered and wrong fill answers, a clear
pair wrong then right, the clear time-out pairing the rest, a sort
sentence wrong then redone, the sort time-out, closing during play, "完成"
and "换游戏玩" (another game type each time). The rules themselves
(answers, pairing, counting, the countdown, the draw) as tables."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from test_cloud import answer_steps, screenshot
from test_english_course import make_course
from quillmar_gui import Session, parse_result
from test_pages import BOOTED
from test_wordsound import mp3

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from content_service import ContentService  # noqa: E402

# `open(data)` shows the game of a makeGameData result in a box over the
# page, as the course page does; `calls` notes close(finished) and
# restart(); restart draws the next game with the one just played as the
# previous game and opens it. `ask(name)` hands a step to the test.
GAME = BOOTED + """
const E = w.English, app = w.HOME + 'data/app_data/';
const draws = list => { let i = 0; return () => list[i++]; };
const wrong = n => Array.from({length: n}, (_, i) => 1000 + i);
const box = w.document.createElement('div');
box.style.cssText = 'position: fixed; inset: 0; z-index: 50; background: #fff; padding: 20px;';
w.document.body.append(box);
const calls = [], played = [];
let db = null, lesson = null, shown = null;
const useCourse = folder => {
  db = E.openCourseDB(app + folder + '/');
  if (!db) throw new Error('the sample course does not open');
  lesson = E.makeCourseData(db, {}, 1).chapters[0].lessons[0];
};
const open = data => {
  shown = data;
  played.push(data.gameType);
  w.Framework.component(box, E.GAME_COMPONENT[data.gameType], {
    questions: data.questions, questionType: data.questionType, lessonTitle: 'Unit 1 Lesson 1',
    close: finished => calls.push(['close', finished]),
    restart: () => { calls.push(['restart']); open(E.makeGameData(db, lesson, wrong(3), 1, shown.gameType)); },
  });
  if (!box.querySelector('.game')) throw new Error('the game did not load');
};
const q = sel => box.querySelector(sel);
const visible = sel => !!q(sel) && !q(sel).closest('.hide');
const counts = () => [Number(q('.game-correct').textContent), Number(q('.game-error').textContent)];
const track = () => [...box.querySelectorAll('.game-track-list li')].map(li => [li.querySelector('.game-track-text').textContent, li.className]);
const startPage = () => ['.game-lesson', '.game-name'].map(s => q(s).textContent)
  .concat([...box.querySelectorAll('.game-start button')].filter(b => !b.closest('.hide')).map(b => b.textContent));
const ask = async name => {
  w.File.write(w.QMRDATA_ROOT + name + '.ask', '1');
  if (!await until(() => w.File.isExists(w.QMRDATA_ROOT + name + '.done'), 60000)) throw new Error('no answer to ' + name);
};
const music = () => q('.game-music').qmAudio && q('.game-music').qmAudio.state.loop;
const sleep = ms => new Promise(r => setTimeout(r, ms));
"""


def xdotool(session, *args):
    return subprocess.run(["xdotool", *args], env=session.env(), capture_output=True, text=True, timeout=30)


def restore_window(session):
    """Shows the minimised window again, as a click on its task-bar entry does."""
    found = xdotool(session, "search", "--class", "quillmar-frame").stdout.split()
    for wid in found:
        xdotool(session, "windowmap", wid)
        xdotool(session, "windowactivate", wid)


class GamesTest(unittest.TestCase):
    def play(self, s, body, steps=None, timeout=300, screenshot=None):
        proc = s.start_client(GAME + body, screenshot=screenshot, timeout=timeout, SDL_AUDIODRIVER="dummy")
        answer_steps(s, proc, steps or {}, timeout=timeout + 30)
        out, _ = proc.communicate(timeout=60)
        err = s.read_log()
        try:
            return parse_result(out), err
        except AssertionError as e:
            raise AssertionError(f"{e}\nclient stderr:\n{err}") from None

    def shots(self, s, *names):
        return {name: (lambda n=name: screenshot(s, n + ".png")) for name in names}

    def test_fill_minimised_unanswered_wrong_and_change(self):
        body = """
useCourse('big');
const data = E.makeGameData(db, lesson, wrong(3), 1, 3, draws([0.1]));
open(data);
const out = {type: data.gameType, n: data.questions.length, start: startPage()};
const st = () => w.CFillGame.state();
const right = () => w.CGame.rules.fillCorrectOption(st().question.q, data.questionType);
const option = text => [...box.querySelectorAll('.fill-option')].find(b => b.dataset.option === text);
const onQuestion = k => until(() => st().question && st().question.index === k && !st().question.answered, 20000);
q('.game-begin').click();
await onQuestion(0);
out.music = await until(music, 10000);
// minimised in the middle of the question: the time stands still, then
// goes on from where it stopped
await until(() => st().game.remaining() < 8500, 20000);
const events = [];
w.document.addEventListener('visibilitychange', () => events.push([w.document.visibilityState, Math.round(st().game.remaining())]));
view.minimize();
out.hidden = await until(() => w.document.visibilityState === 'hidden', 20000);
// the state turns before the event arrives
await until(() => st().game.countdownState() === 'paused', 20000);
const paused = [st().game.countdownState(), st().game.remaining(), option(right()).style.top];
out.events = events;
await sleep(2500);
out.whileHidden = [st().game.countdownState(), st().game.remaining() === paused[1], option(right()).style.top === paused[2]];
await ask('restore');
out.shown = await until(() => w.document.visibilityState === 'visible', 20000);
await until(() => st().game.remaining() < paused[1] - 300, 20000);
const after = st().game.remaining();
out.resumed = [paused[0], st().game.countdownState(), after < paused[1], after > paused[1] - 4000, option(right()).style.top !== paused[2]];
await ask('fill-play-shot');
option(right()).click();
out.first = [q('.fill-message').textContent, counts(), track(), q('.fill-prompt').textContent];
// left unanswered: an error, and the correct answer shows
await onQuestion(1);
const unanswered = st().question.q;
await until(() => st().question.answered, 20000);
out.unanswered = [q('.fill-message').textContent, counts()];
await until(() => box.querySelector('.fill-option.correct'), 5000);
out.unansweredShows = [box.querySelector('.fill-option.correct').dataset.option === right(), q('.fill-prompt').textContent,
                       track()[0][1], unanswered.word];
// a wrong option blinks, then the correct answer shows
await onQuestion(2);
const bad = [...box.querySelectorAll('.fill-option')].find(b => b.dataset.option !== right());
bad.click();
out.wrong = [q('.fill-message').textContent, counts(), bad.classList.contains('blink'), !!box.querySelector('.fill-option.correct')];
await until(() => box.querySelector('.fill-option.correct'), 5000);
out.wrongShows = [bad.classList.contains('blink'), box.querySelector('.fill-option.correct').dataset.option === right()];
// the rest right
for (let k = 3; k < data.questions.length; k++) {
  await onQuestion(k);
  option(right()).click();
}
await until(() => visible('.game-over'), 20000);
out.end = [startPage(), q('.game-over').textContent, counts(), track().length, visible('.game-close'), !!music()];
await ask('fill-end-shot');
q('.game-change').click();
out.calls = calls.slice();
out.played = played.slice();
out.next = startPage();
return out;
"""
        with Session(window_manager=True, name="games-fill") as s:
            make_course(s, "big", 1, "--words", "30")
            r, err = self.play(s, body, dict(restore=lambda: restore_window(s), **self.shots(s, "fill-play-shot", "fill-end-shot")),
                               screenshot="games-next-start.png")
        n = r["n"]
        # ten words, less those whose phrases lack the word or that have no exam row
        self.assertEqual(r["type"], 1, err)
        self.assertGreaterEqual(n, 6)
        self.assertEqual(r["start"], ["Unit 1 Lesson 1", "填空小游戏", "立即开始"])
        self.assertTrue(r["music"])
        self.assertTrue(r["hidden"] and r["shown"], r)
        self.assertEqual(r["whileHidden"], ["paused", True, True], r["events"])
        self.assertEqual(r["resumed"], ["paused", "running", True, True, True])
        self.assertEqual(r["first"], ["Bingo,答对了！", [1, 0], [["a plastic ruler", "correct"]], "a plastic ruler"])
        self.assertEqual(r["unanswered"], ["Oh,no,答错了~", [1, 1]])
        self.assertEqual(r["unansweredShows"][0], True)
        self.assertIn(r["unansweredShows"][3], r["unansweredShows"][1])
        self.assertEqual(r["unansweredShows"][2], "error")
        self.assertEqual(r["wrong"], ["Oh,no,答错了~", [1, 2], True, False])
        self.assertEqual(r["wrongShows"], [False, True])
        self.assertEqual(r["end"], [["Unit 1 Lesson 1", "填空小游戏", "完成", "换游戏玩"], "小游戏练习结束", [n - 2, 2], n, False, False])
        self.assertEqual(r["calls"], [["restart"]])
        self.assertEqual(len(r["played"]), 2)
        self.assertNotEqual(r["played"][1], 1)
        self.assertEqual(r["next"][2], "立即开始")

    def test_clear_wrong_then_right_time_out_and_done(self):
        body = """
const st = () => w.CClearGame.state();
const tile = (word, side) => [...box.querySelectorAll('.clear-tile')].find(t => t.dataset.word === String(word) && t.classList.contains(side));
const out = {};
useCourse('big');
const data = E.makeGameData(db, lesson, wrong(3), 1, 1, draws([0.3]));
open(data);
out.shape = [data.gameType, data.questionType, data.questions.map(g => g.length), startPage()];
q('.game-begin').click();
await until(() => st().group, 10000);
const ids = st().group.group.map(p => p.word_id);
// a wrong pair counts the first tile's word wrong; the right pair later
// leaves it wrong
tile(ids[0], 'left').click(); tile(ids[1], 'right').click();
out.wrongPair = [counts(), track().length, tile(ids[0], 'left').classList.contains('cleared')];
tile(ids[0], 'left').click(); tile(ids[0], 'right').click();
out.thenRight = [counts(), track(), tile(ids[0], 'left').classList.contains('cleared')];
// a tile clicked twice is put down again
tile(ids[1], 'right').click(); tile(ids[1], 'right').click();
out.putDown = counts();
await ask('clear-play-shot');
for (const id of ids.slice(1)) { tile(id, 'right').click(); tile(id, 'left').click(); }
out.allRight = counts();
await until(() => visible('.game-over'), 10000);
out.end = [startPage(), counts()];
q('.game-done').click();
out.done = calls.slice();
// a small lesson: one pair right, then the time runs out and the game
// pairs the rest, each counted wrong
useCourse('small');
const small = E.makeGameData(db, lesson, wrong(3), 1, 1, draws([0.3]));
open(small);
out.small = [small.gameType, small.questions.map(g => g.length)];
q('.game-begin').click();
await until(() => st().group, 10000);
const few = st().group.group.map(p => p.word_id);
tile(few[0], 'left').click(); tile(few[0], 'right').click();
out.beforeTimeOut = counts();
await until(() => st().group.timeUp, 30000);
const open_ = few.find(id => !st().group.resolved.has(id));
tile(open_, 'left').click();
out.refused = [counts(), tile(open_, 'left').classList.contains('selected')];
await until(() => box.querySelector('.clear-tile.shown'), 5000);
out.shownPair = [...box.querySelectorAll('.clear-tile.shown')].map(t => t.dataset.word);
await until(() => visible('.game-over'), 30000);
out.timedOut = [counts(), track().map(t => t[1])];
q('.game-change').click();
out.calls = calls.slice();
out.played = played.slice();
return out;
"""
        with Session(name="games-clear") as s:
            make_course(s, "big", 1, "--words", "30")
            make_course(s, "small", 1, "--chapters", "1", "--lessons", "1", "--words", "3")
            r, err = self.play(s, body, self.shots(s, "clear-play-shot"))
        self.assertEqual(r["shape"], [2, 2, [6], ["Unit 1 Lesson 1", "消消消小游戏", "立即开始"]], err)
        self.assertEqual(r["wrongPair"], [[0, 1], 1, False])
        self.assertEqual(r["thenRight"][0], [0, 1])
        self.assertEqual([e[1] for e in r["thenRight"][1]], ["error"])
        self.assertTrue(r["thenRight"][2])
        self.assertEqual(r["putDown"], [0, 1])
        self.assertEqual(r["allRight"], [5, 1])
        self.assertEqual(r["end"], [["Unit 1 Lesson 1", "消消消小游戏", "完成", "换游戏玩"], [5, 1]])
        self.assertEqual(r["done"], [["close", True]])
        self.assertEqual(r["small"], [2, [3]])
        self.assertEqual(r["beforeTimeOut"], [1, 0])
        # the first pair is shown at once when the time runs out
        self.assertEqual(r["refused"], [[1, 1], False])
        self.assertEqual(len(r["shownPair"]), 2)
        self.assertEqual(len(set(r["shownPair"])), 1)
        self.assertEqual(r["timedOut"], [[1, 2], ["error", "error", "correct"]])
        self.assertEqual(r["calls"], [["close", True], ["restart"]])
        self.assertEqual(r["played"][:2], [2, 2])
        self.assertNotEqual(r["played"][2], 2)

    def test_sort_redo_time_out_and_close(self):
        body = """
const st = () => w.CSortGame.state();
const out = {};
useCourse('big');
const data = E.makeGameData(db, lesson, wrong(3), 1, 1, draws([0.9]));
open(data);
out.shape = [data.gameType, data.questionType, data.questions.length, startPage()];
const token = k => box.querySelector('.sort-token[data-token="' + k + '"]');
const inOrder = () => st().sentence.expected.forEach((_, k) => token(k).click());
const onSentence = k => until(() => st().sentence && st().sentence.index === k && !st().sentence.judged, 20000);
q('.game-begin').click();
await onSentence(0);
const first = st().sentence;
out.prompt = [q('.sort-prompt').textContent === first.q.prompt, first.expected];
// wrong order: the result panel; the redo, answered right, stays an error
[...first.expected.keys()].reverse().forEach(k => token(k).click());
out.wrong = [counts(), visible('.sort-result'), q('.sort-correct').textContent, track().map(t => t[1])];
await ask('sort-result-shot');
q('.sort-redo').click();
out.redo = [visible('.sort-result'), st().sentence.chosen.length, st().game.remaining() > 9000, st().game.countdownState()];
inOrder();
out.redoRight = [q('.sort-message').textContent, counts(), track().length, track()[0][0] === first.q.example];
// out of time with one token chosen: judged wrong
await onSentence(1);
token(0).click();
await until(() => visible('.sort-result'), 30000);
out.timedOut = [counts(), q('.sort-answer').textContent, st().sentence.chosen.length];
q('.sort-next').click();
// a token clicked again goes back; then the right order
await onSentence(2);
token(1).click(); token(1).click();
out.takenBack = [st().sentence.chosen.length, q('.sort-answer').textContent];
inOrder();
out.right = [q('.sort-message').textContent, counts()];
// out of time with nothing chosen, then "重做": the panel goes, the time
// starts again from the full 3 s a token, the tokens are taken in order;
// the redo counts nothing
await onSentence(3);
await until(() => visible('.sort-result'), 30000);
out.timedOutEmpty = [counts(), st().sentence.chosen.length, q('.game-bar-fill').style.width];
q('.sort-redo').click();
const full = 3000 * st().sentence.expected.length;
out.redoAfterTime = [visible('.sort-result'), st().game.countdownState(), st().game.remaining() > full - 1000,
                     parseFloat(q('.game-bar-fill').style.width) > 90];
await ask('sort-redo-shot');
out.redoPicks = st().sentence.expected.map((_, k) => { token(k).click(); return st().sentence.chosen.length; });
out.redoAfterTimeRight = [q('.sort-message').textContent, counts(), visible('.sort-result')];
// a redo whose own time runs out with two tokens chosen is judged again:
// the panel comes back, the bar is empty, the other tokens are refused;
// a second "重做" starts the time once more
await onSentence(4);
await until(() => visible('.sort-result'), 30000);
q('.sort-redo').click();
token(0).click(); token(1).click();
await until(() => visible('.sort-result'), 30000);
token(2).click();
out.redoTimedOut = [counts(), st().sentence.chosen.length, q('.game-bar-fill').style.width,
                    q('.sort-answer').textContent === st().sentence.expected.slice(0, 2).join(' ')];
q('.sort-redo').click();
out.secondRedo = [visible('.sort-result'), st().game.countdownState(), st().sentence.chosen.length];
// closing during play asks first; "取消" plays on, "退出" reports not finished
await onSentence(4);
q('.game-close').click();
await until(() => w.CTip.showing() === 'normal', 5000);
const tip = w.document.querySelector('#component-tip [data-popup="normal"]');
out.ask = [tip.querySelector('.tip-text').textContent, tip.textContent.includes('退出后系统将不会保存本次练习数据'),
           [...tip.querySelectorAll('.tip-buttons button')].filter(b => b.offsetParent).map(b => b.textContent)];
const press = text => [...tip.querySelectorAll('.tip-buttons button')].find(b => b.textContent === text).click();
press('取消');
out.cancelled = [calls.length, st().game.countdownState(), !!music()];
q('.game-close').click();
await until(() => w.CTip.showing() === 'normal', 5000);
press('退出');
out.closed = [calls.slice(), st().game.countdownState(), !!music(), st().game.closed];
const left = st().game.remaining();
await sleep(500);
out.stopped = st().game.remaining() === left;
return out;
"""
        with Session(name="games-sort") as s:
            make_course(s, "big", 1, "--words", "30")
            r, err = self.play(s, body, self.shots(s, "sort-result-shot", "sort-redo-shot"))
        self.assertEqual(r["shape"], [3, 2, 10, ["Unit 1 Lesson 1", "排序小游戏", "立即开始"]], err)
        self.assertTrue(r["prompt"][0])
        expected = " ".join(r["prompt"][1])
        self.assertEqual(r["wrong"], [[0, 1], True, expected, ["error"]])
        self.assertEqual(r["redo"], [False, 0, True, "running"])
        self.assertEqual(r["redoRight"], ["太棒了！", [0, 1], 1, True])
        self.assertEqual(r["timedOut"][0], [0, 2])
        self.assertEqual(r["timedOut"][2], 1)
        self.assertEqual(r["takenBack"], [0, ""])
        self.assertEqual(r["right"], ["太棒了！", [1, 2]])
        self.assertEqual(r["timedOutEmpty"], [[1, 3], 0, "0%"])
        self.assertEqual(r["redoAfterTime"], [False, "running", True, True])
        # each click on a piece of the drawn sentence adds it to the answer
        self.assertGreaterEqual(len(r["redoPicks"]), 3)
        self.assertEqual(r["redoPicks"], list(range(1, len(r["redoPicks"]) + 1)))
        self.assertEqual(r["redoAfterTimeRight"], ["太棒了！", [1, 3], False])
        self.assertEqual(r["redoTimedOut"], [[1, 4], 2, "0%", True])
        self.assertEqual(r["secondRedo"], [False, "running", 0])
        self.assertEqual(r["ask"], ["本次练习还未结束，你确定要退出吗？", True, ["退出", "取消"]])
        self.assertEqual(r["cancelled"], [0, "running", True])
        self.assertEqual(r["closed"], [[["close", False]], "stopped", False, True])
        self.assertTrue(r["stopped"])

    def test_sort_type_one_pronounces_the_sentence(self):
        """A type-1 sentence shows the English and asks for the Chinese
        tokens; its English words are pronounced one after another, a word
        without a sound ("a") passed over."""
        body = """
w.WordSound.uninit();   // no letter pre-fetch: the test counts the requests
w.Session.onlineConfig = {WORD_SOUND_URL: %s + '/files/sound'};
const st = () => w.CSortGame.state();
useCourse('big');
const data = E.makeGameData(db, lesson, wrong(3), 1, 1, draws([0.9]));
open(Object.assign({}, data, {questionType: 1}));
q('.game-begin').click();
await until(() => st().sentence, 10000);
const s0 = st().sentence;
const out = {prompt: q('.sort-prompt').textContent === s0.q.example, expected: s0.expected, english: s0.q.sequence_en};
await ask('spoken');   // the test notes each word's request as it comes
s0.expected.forEach((_, k) => box.querySelector('.sort-token[data-token="' + k + '"]').click());
out.right = [q('.sort-message').textContent, counts(), q('.sort-answer').textContent];
return out;
"""
        with tempfile.TemporaryDirectory() as files:
            for word in ("i", "have", "new", "ruler"):
                mp3(word, os.path.join(files, "sound", "uk", word[0], word + ".mp3"))
            content = ContentService(files_dir=files)
            seen = {}   # request -> when it was first seen

            def spoken():
                end = time.time() + 60
                while len(seen) < 5 and time.time() < end:
                    for x in content.recorded():
                        path = urllib.parse.unquote(x["path"])
                        if path.startswith("/files/sound/uk/"):
                            seen.setdefault(path.rsplit("/", 1)[1][:-4], time.time())
                    time.sleep(0.05)
            try:
                with Session(name="games-sort-spoken") as s:
                    make_course(s, "big", 1, "--words", "30")
                    r, err = self.play(s, body % json.dumps(content.base), {"spoken": spoken}, screenshot="sort-spoken.png")
            finally:
                content.close()
        self.assertTrue(r["prompt"], err)
        self.assertEqual([r["english"], r["expected"]], [["I", "have", "a", "new", "ruler"], ["我", "有", "一把", "新", "尺子"]])
        asked = sorted(seen, key=seen.get)
        self.assertEqual(asked, [w.lower() for w in r["english"]])
        # one after another: a word is asked for once the one before has
        # played (each clip lasts a good part of a second); "a" has no sound
        for before, after in zip(asked, asked[1:]):
            if before != "a":
                self.assertGreater(seen[after] - seen[before], 0.1, (before, after, seen))
        self.assertEqual(r["right"], ["太棒了！", [1, 0], "".join(r["expected"])])

    def test_rules_countdown_and_draws(self):
        script = GAME + """
w.Framework.component(box, 'fillGame', {questions: [], questionType: 2, lessonTitle: '', close() {}, restart() {}});
const G = w.CGame, R = G.rules;
const out = {};
const apple = {word: 'apple', prompt: 'the _', answer: 'the apple', options: ['apple', 'river']};
const character = {word: 'apple', prompt: 'apple', answer: '苹果'};
out.fill = [[apple, 'apple', 2], [apple, 'river', 2], [apple, null, 2], [apple, 'the apple', 2], [character, '苹果', 1],
            [character, 'apple', 1], [character, undefined, 1]].map(([qq, o, t]) => R.fillIsRight(qq, o, t));
out.prompt = [R.fillPrompt('the _', 'apple'), R.fillPrompt('_, _, _!', 'go'), R.fillPrompt('n. 铅笔', 'pencil')];
out.offsets = [[0, 0, 10000], [1, 0, 10000], [2, 5000, 10000], [3, 10000, 10000], [4, 20000, 10000]].map(a => R.fillOffset(...a));
out.blink = [2001, 2000, 40, 0].map(R.blinking);
const group = [{word_id: 1, left: 'a', right: 'A'}, {word_id: 2, left: 'b', right: 'B'}];
const tiles = R.clearTiles(group, list => list);
out.tiles = tiles.map(t => [t.word_id, t.side, t.text]);
out.pairs = [[0, 1], [0, 2], [2, 3], [1, 3], [0, 0]].map(([a, b]) => R.samePair(tiles[a], tiles[b]));
out.unresolved = [new Set(), new Set([1]), new Set([1, 2])].map(set => { const p = R.nextUnresolved(tiles, set); return p && p.map(t => t.key); });
out.sort = [[['I', 'like'], ['I', 'like']], [['like', 'I'], ['I', 'like']], [['I'], ['I', 'like']], [['go', 'go'], ['go', 'go']]]
  .map(([a, b]) => R.sortIsRight(a, b));
out.expected = [R.sortExpected({answer: ['a'], sequence_zh: ['甲']}, 2), R.sortExpected({answer: ['a'], sequence_zh: ['甲']}, 1)];
// first result only: wrong then right stays wrong
const T = G.Tally();
out.tally = [T.note(7, false, {text: 'x'}), T.note(7, true, {text: 'x'}), T.note(8, true, {text: 'y'}), T.correctNum, T.errorNum,
             T.track.map(e => [e.text, e.result])];
// the countdown on a clock the test moves
let now = 0, tick = null;
G.useClock({now: () => now, every: (ms, fn) => { tick = fn; return 1; }, after() { return 2; }, cancel() { tick = null; }});
const steps = [];
let ended = 0;
const c = G.Countdown(1000, r => steps.push(r), () => ended++);
c.start();
const advance = ms => { now += ms; if (tick) tick(); };
advance(40); advance(40); c.pause(); now += 5000; const pausedAt = c.remaining; c.resume(); advance(120);
out.countdown = [pausedAt, c.remaining, c.state];
c.stop(); c.resume(); advance(40);
out.stopped = [c.state, c.remaining];
const d = G.Countdown(100, () => {}, () => ended++);
d.start(); advance(60); advance(60); advance(60);
out.ended = [ended, d.remaining, d.state];
G.useClock(null);
// the WAV data chunk after a LIST chunk
const wav = new Uint8Array([82,73,70,70,0,0,0,0,87,65,86,69, 76,73,83,84,2,0,0,0,9,9, 100,97,116,97,4,0,0,0,1,2,3,4]);
out.wav = [...G.wavSamples(wav)];
// "换游戏玩": the next draw never repeats the game just played
const repeats = [], sorts = [];
for (const type of [1, 2, 3, 5, 6, 7])
  for (const w_ of [0, 5, 12, 25]) {
    let previous = -1;
    for (let k = 0; k < 300; k++) {
      const g = E.chooseGame(w_, type, previous);
      if (g === previous) repeats.push([type, w_, g]);
      if (g === 3 && ([5, 6, 7].includes(type) || previous === -1)) sorts.push([type, w_, previous]);
      previous = g;
    }
  }
out.draws = [repeats.length, sorts.length];
out.components = E.GAME_COMPONENT;
return out;
"""
        with Session(name="games-rules") as s:
            r, proc, out, err = s.run_client(script, timeout=60)
        self.assertEqual(r["fill"], [True, False, False, False, True, False, False], err)
        self.assertEqual(r["prompt"], ["the apple", "go, go, go!", "n. 铅笔"])
        self.assertEqual(r["offsets"], [600, 800, 150, -450, -500])
        self.assertEqual(r["blink"], [False, True, True, True])
        self.assertEqual(r["tiles"], [[1, "left", "a"], [1, "right", "A"], [2, "left", "b"], [2, "right", "B"]])
        self.assertEqual(r["pairs"], [True, False, True, False, False])
        self.assertEqual(r["unresolved"], [[0, 1], [2, 3], None])
        self.assertEqual(r["sort"], [True, False, False, True])
        self.assertEqual(r["expected"], [["a"], ["甲"]])
        self.assertEqual(r["tally"], [True, False, True, 1, 1, [["y", "correct"], ["x", "error"]]])
        self.assertEqual(r["countdown"], [920, 800, "running"])
        self.assertEqual(r["stopped"], ["stopped", 800])
        self.assertEqual(r["ended"], [1, 0, "ended"])
        self.assertEqual(r["wav"], [1, 2, 3, 4])
        self.assertEqual(r["draws"], [0, 0])
        self.assertEqual(r["components"], {"1": "fillGame", "2": "clearGame", "3": "sortGame"})


if __name__ == "__main__":
    unittest.main()
