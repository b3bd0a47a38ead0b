"""The spelling screen in the real client under Xvfb, entered from the
course centre and driven as a pupil would with the keyboard and the mouse,
with the candidates' draw seeded: the decoys, the verification, corrections
by click, the misoperation offers by word length and wrong letters, the
mistake sound, and the word records at the queue stand-in on close."""

import base64
import os
import subprocess
import unittest

from test_cloud import arrived, decode, mq_service
from test_english_lesson import LESSON, MAKER, STARTED, LessonFixture, entities

# The last word of the first lesson is far wider than the candidate rows.
LONG = "pneumonoultramicroscopicsilicovolcanoconiosis"
WORDS = ["Apple", "mountain", "river", LONG]

SPELL = """
const sp = () => w.English.Spell;
const st = () => sp().state();
const $ = (sel) => w.document.querySelector('#english-spell ' + sel);
const buttons = () => [...w.document.querySelectorAll('#english-spell .spell-btn')].filter(b => !b.classList.contains('hide'))
  .map(b => b.dataset.button);
const cand = (row, i) => $('.spell-row-' + row + ' .spell-cand[data-index="' + i + '"]');
const rightRow = (i) => st().word.optionA[i].letter === st().word.wordList[i] ? 'A' : 'B';
const UP = [51, 76], DOWN = [87, 88], SPACE = 32, BACK = 69, H = 72, NEXT = 82;
// Spells the current word with keys, wrong at the positions `wrong`.
const spell = async (wrong) => {
  const n = st().word.wordList.length;
  for (let i = 0; i < n; i++) {
    const up = (rightRow(i) === 'A') !== wrong.includes(i);
    keyUp((up ? UP : DOWN)[i % 2]);
  }
  return await until(() => st().word.verified, 10000);
};
const correctAll = async () => {
  for (const [i, s] of st().word.selectList.entries()) if (s.class === 'error') { cand(rightRow(i), i).click(); await settle(); }
};
const meaning = () => $('.spell-meaning').textContent;
const LONG = '%s';
const strack = () => [...w.document.querySelectorAll('#english-spell .spell-travel')].map(e => e.textContent);
const offer = () => buttons().includes('miss') ? $('.spell-btn[data-button="miss"]').textContent : null;
""".replace("%s", LONG)


def prepare(s):
    """The spelling course of the first package made of WORDS, four a lesson."""
    path = os.path.join(s.workdir, "data", "app_data", "eng_starter", "eng_starter_spell", "course_data.db")
    conf = os.path.join(os.environ["QM_BIN_DIR"], "quillmar.conf")
    subprocess.run(["/usr/bin/python3", MAKER, path, "--type", "3", "--conf", conf, "--words", "4",
                    "--word-list", ",".join(WORDS)], check=True)


ENTER = """
w.Session.SPELL_SEED = 7;
box('小学英语 三年级上册').querySelectorAll('.course')[2].click();
if (!await until(() => w.Framework.currentModule === 'Learn' && w.English.Spell && st() && st().word, 30000))
  throw new Error('no spelling word: ' + JSON.stringify(popup()));
"""

SEEDS = {5013: {"detail": dict(STARTED, course_is_unlock=True)}}


class EnglishSpellTest(LessonFixture, unittest.TestCase):
    def test_track_search_keys_a_long_word_and_the_end_of_the_lesson(self):
        body = ENTER + """
const out = {};
// keys typed into the dictionary search box choose nothing
const search = w.document.querySelector('#module-Learn .course-search');
search.focus();
keyUp(UP[0]); keyUp(DOWN[0]); await settle();
out.searching = st().word.selectList.length;
search.blur(); w.document.querySelector('#module-Learn .course-dict').classList.add('hide');
// a board too narrow for the word's boxes but not for small ones: they
// stay small letter after letter
$('.spell-board').style.width = '200px';
out.small = [];
for (let i = 0; i < 3; i++) { keyUp(rightRow(i) === 'A' ? UP[0] : DOWN[0]); await settle(); out.small.push($('.spell-chosen').classList.contains('small')); }
keyUp(SPACE); await settle();
$('.spell-board').style.width = '';
await spell([]);
keyUp(NEXT);
await until(() => st().word && st().word.wordList.join('') === 'mountain', 5000);
out.first = [counts(), strack()];
// Apple again from the track, spelled wrong this time: one count moves
[...w.document.querySelectorAll('#english-spell .spell-travel')].find(e => e.textContent === 'Apple').click();
await until(() => st().word.wordList.join('') === 'Apple' && st().current.fromTrack, 5000);
out.fresh = [st().word.selectList.length, st().word.verified];
await spell([0]);
await correctAll();
keyUp(NEXT);
// back to the word left unanswered
await until(() => st().word && st().word.wordList.join('') === 'mountain', 5000);
out.after = [counts(), st().current.fromTrack];
// the rest right, the long word letter by letter: the candidates of the
// position to choose, and its box, always in view; one wrong letter near
// its start must be reachable for the correction at the end
const inView = (el, row) => {
  const a = el.getBoundingClientRect(), b = row.getBoundingClientRect();
  const screenBox = w.document.querySelector('#english-spell').getBoundingClientRect();
  return a.width > 0 && a.left >= Math.max(b.left, screenBox.left, 0) - 0.5
         && a.right <= Math.min(b.right, screenBox.right, w.innerWidth) + 0.5; };
const hidden = (k) => ['.spell-row-A', '.spell-row-B', '.spell-chosen'].filter(sel => !inView($(sel).children[k], $(sel)));
out.long = {hidden: [], overflow: null, scrolled: []};
for (let words = 0; words < 20 && !popup(); words++) {
  const shownWord = st().word;
  if (shownWord.wordList.join('') === LONG && out.long.overflow === null) {
    const n = shownWord.wordList.length;
    out.long.overflow = [$('.spell-row-A').scrollWidth > $('.spell-row-A').clientWidth * 1.5, n];
    for (let i = 0; i < n; i++) {
      // the row stays put up to the 12th letter, then moves
      if (i === 11 || i === 12) out.long.scrolled.push($('.spell-row-A').scrollLeft > 0);
      const hide = hidden(i);
      if (hide.length) out.long.hidden.push([i, hide]);
      keyUp((rightRow(i) === 'A') !== (i === 2) ? UP[0] : DOWN[0]);
      await settle();
      // a letter taken back late in the word comes back into view
      if (i === n - 6 && !out.long.back) { keyUp(BACK); await settle(); i--; out.long.back = hidden(i + 1); }
    }
    out.long.small = $('.spell-chosen').classList.contains('small');
    await until(() => st().word.verified, 10000);
    out.long.toCorrect = [st().word.errorNum, hidden(2)];
    cand(rightRow(2), 2).click(); await settle();
    out.long.corrected = [st().word.errorNum, buttons()];
  } else {
    await spell([]);
  }
  keyUp(NEXT);
  await until(() => popup() || (st().word && st().word !== shownWord), 10000);
}
// after the last word: the lesson's end with its counts, then the test
out.end = popup() ? [popup().name, study()] : ['no popup', strack()];
out.endState = [st().word, strack().includes('--'), course().currentLesson().lastLearnIndex, course().currentLesson().total];
keyUp(UP[0]); keyUp(NEXT); await settle();
out.keysAfterEnd = [st().word, popup() && popup().name];
press('开始测试');
// the post-learning lesson test of the spelling lesson opens in the test runner
out.test = await until(() => { const t = w.document.querySelector('#component-test .testing-title');
                               return t && t.offsetParent && t.textContent === '课时学后测试'; }, 30000);
return out;
"""
        r, err = self.run_course("english-spell-track", SPELL + body, SEEDS, prepare=prepare)
        self.assertEqual(r["searching"], 0, err[-3000:])
        self.assertEqual(r["small"], [True, True, True])
        self.assertEqual(r["first"], [[1, 0], ["--", "Apple"]])
        self.assertEqual(r["fresh"], [0, False])
        self.assertEqual(r["after"], [[0, 1], True])
        self.assertEqual(r["long"]["overflow"], [True, len(LONG)], r["long"])
        self.assertEqual(r["long"]["hidden"], [])
        self.assertEqual(r["long"]["scrolled"], [False, True])
        self.assertEqual(r["long"]["back"], [])
        self.assertTrue(r["long"]["small"])
        self.assertEqual(r["long"]["toCorrect"], [1, []])
        self.assertEqual(r["long"]["corrected"], [0, ["next", "miss", "repeat"]])
        # mountain and river right; Apple wrong from the track, the long word wrong
        self.assertEqual(r["end"][0], "study", r["end"])
        self.assertEqual(r["end"][1][0], "本课时学习完毕！")
        self.assertIn("正确错误22", r["end"][1][1])
        self.assertIn("我的学习效果是？快去课时学后测试吧！", r["end"][1][1])
        self.assertEqual(r["end"][1][-1], ["开始测试"])
        self.assertEqual(r["endState"], [None, False, 3, 4])
        self.assertEqual(r["keysAfterEnd"], [None, "study"])
        self.assertTrue(r["test"])

    def test_spelling_a_lesson_with_keys_and_clicks(self):
        with mq_service(0) as mq:
            body = ENTER + """
const out = {};
const played = [];
const player = w.Learn.audio();
const play = player.playAudio.bind(player);
player.playAudio = (bytes, volume, done, name) => { played.push(name); return play(bytes, volume, done, name); };
const fw = st().word;
out.first = [fw.wordList.join(''), strack(), buttons()];
// every decoy is of its letter's kind and case
out.pairs = fw.optionA.map((a, i) => [a.letter, fw.optionB[i].letter]);
// a click on a later position than the next one: the mistake sound
cand('A', 3).click(); await settle();
out.earlyClick = [st().mistakes, st().word.selectList.length];
// one letter by click, one by key, then take it back with E
cand(rightRow(0), 0).click(); await settle();
keyUp(rightRow(1) === 'A' ? UP[0] : DOWN[0]); await settle();
keyUp(BACK); await settle();
out.back = st().word.selectList.map(s => s.letter).join('');
// the rest by keys, wrong at positions 1 and 3; a space after the last letter changes nothing
const n = st().word.wordList.length;
for (let i = 1; i < n; i++) keyUp(((rightRow(i) === 'A') !== [1, 3].includes(i) ? UP : DOWN)[i % 2]);
const chosen = st().word.selectList.map(s => s.letter).join('');
keyUp(SPACE); await settle();
out.space = [st().word.selectList.map(s => s.letter).join('') === chosen, st().word.verified];
await until(() => st().word.verified, 10000);
out.verified = [st().word.errorNum, buttons(), st().word.selectList.map(s => s.class)];
out.track = strack();
// a click on a right letter's candidate plays the mistake sound
const before = st().mistakes;
cand(rightRow(0), 0).click(); await settle();
out.rightClick = st().mistakes - before;
// one correction: no offer yet; the second: the offer
const e1 = st().word.selectList.findIndex(s => s.class === 'error');
cand(rightRow(e1), e1).click(); await settle();
out.oneCorrected = [st().word.errorNum, buttons(), offer()];
await correctAll();
out.corrected = [st().word.errorNum, buttons(), offer()];
await shot('english-spell');
keyUp(H); await settle();
out.declared = [st().word.correct, buttons()];
keyUp(NEXT);
await until(() => st().word && st().word.wordList.join('') === 'mountain', 5000);
out.afterFirst = counts();
// eight letters, four wrong: no offer, H does nothing
await spell([0, 2, 4, 6]);
out.eight = [st().word.errorNum, buttons()];
await correctAll();
out.eightCorrected = [buttons(), offer()];
keyUp(H); await settle();
out.eightH = st().word.correct;
keyUp(NEXT);
await until(() => st().word && st().word.wordList.join('') === 'river', 5000);
out.afterSecond = counts();
// all right, then "I did not know it"
await spell([]);
out.right = [st().word.errorNum, buttons(), offer()];
keyUp(H); await settle();
out.unknown = [st().word.correct, buttons()];
const riverId = st().current.word_id;
keyUp(NEXT);
await until(() => st().word && st().word.wordList.join('') !== 'river', 5000);
out.afterThird = [counts(), screen().queue.haveWord(riverId), strack()];
out.mistakeSounds = played.filter(p => p === 'mistake').length;
out.ids = course().currentLesson().rows.map(r => [r.word, r.word_id]);
await closeCourse();
out.sent = await until(() => w.Cloud.pending() === 0, 60000);
return out;
"""
            r, err = self.run_course("english-spell", SPELL + body, SEEDS, mq="http://" + mq.address, prepare=prepare)
            got = arrived(mq)["messages"]
        self.assertEqual(r["first"], ["Apple", ["--"], []], err[-3000:])
        for (a, b), letter in zip(r["pairs"], "Apple"):
            self.assertIn(letter, (a, b))
            decoy = b if a == letter else a
            self.assertNotEqual(decoy, letter)
            self.assertEqual(decoy.lower() in "aeiou", letter.lower() in "aeiou", r["pairs"])
            self.assertEqual(decoy.isupper(), letter.isupper(), r["pairs"])
        self.assertTrue(r["pairs"][0][0].isupper() and r["pairs"][0][1].isupper())
        self.assertEqual(r["earlyClick"], [1, 0])
        self.assertEqual(r["back"], "A")
        self.assertEqual(r["space"], [True, False])
        self.assertEqual(r["verified"], [2, ["repeat"], ["correct", "error", "correct", "error", "correct"]])
        self.assertEqual(r["track"], ["Apple"])
        self.assertEqual(r["rightClick"], 1)
        self.assertEqual(r["oneCorrected"], [1, ["repeat"], None])
        self.assertEqual(r["corrected"], [0, ["next", "miss", "repeat"], "操作失误，我会（H）"])
        self.assertEqual(r["declared"], [True, ["next", "repeat"]])
        self.assertEqual(r["afterFirst"], [1, 0])
        self.assertEqual(r["eight"], [4, ["repeat"]])
        self.assertEqual(r["eightCorrected"], [["next", "repeat"], None])
        self.assertEqual(r["eightH"], False)
        self.assertEqual(r["afterSecond"], [1, 1])
        self.assertEqual(r["right"], [0, ["next", "miss", "repeat"], "操作失误，我不会（H）"])
        self.assertEqual(r["unknown"], [False, ["next", "repeat"]])
        counts, scheduled, track = r["afterThird"]
        self.assertEqual(counts, [1, 2])
        self.assertTrue(scheduled)
        self.assertEqual(track[0], "--")
        self.assertNotIn("river", track)
        self.assertGreaterEqual(r["mistakeSounds"], 1)
        self.assertTrue(r["sent"])
        ids = dict(r["ids"])
        words = [e for rec in (decode(base64.b64decode(m["payload"])) for m in got) for e in entities(rec)]
        sent = [e[0] for e in words]
        self.assertEqual(sent, sorted(sent))
        self.assertEqual([e[1] for e in words if e[0] == ids["Apple"]], [False])
        self.assertEqual([e[1] for e in words if e[0] == ids["mountain"]], [True])
        self.assertEqual([e[1] for e in words if e[0] == ids["river"]], [True])

    def test_quitting_the_lesson_test_before_learning_leaves_the_lesson_drawn(self):
        """The lesson's test before learning is offered, started and quit:
        the test box goes, the spelling screen shows its first word to
        learn, and the test stays due for the next opening."""
        body = SPELL + """
const out = {};
box('小学英语 三年级上册').querySelectorAll('.course')[2].click();
if (!await until(() => popup() && popup().name === 'study', 30000)) throw new Error('no offer: ' + JSON.stringify(flash()));
out.offer = study()[0];
press('开始测试');
if (!await until(() => w.document.querySelector('#component-test .spell-letter'), 30000)) throw new Error('no spelling test');
w.document.querySelector('#component-test .testing-close').click();
await until(() => popup() && popup().name === 'normal', 10000);
press('退出');
out.drawn = await until(() => st() && st().word && meaning() !== '' && $('.spell-row-A .spell-cand'), 20000);
out.testBox = w.Learn.testBox().classList.contains('hide');
out.screen = [meaning() !== '', w.document.querySelectorAll('#english-spell .spell-cand').length > 0, strack(), popup()];
out.stillDue = course().currentLesson().needPrelearningLessonTest;
await shot('english-spell-pretest-quit');
return out;
"""
        seeds = {5013: {"detail": {"st_before": 60, "course_is_unlock": True}}}
        r, err = self.run_course("english-spell-quit", body, seeds, prepare=prepare)
        self.assertIn("的课时学前测试", r["offer"], err[-3000:])
        self.assertTrue(r["drawn"], err[-3000:])
        self.assertTrue(r["testBox"])
        self.assertEqual(r["screen"], [True, True, ["--"], None])
        self.assertTrue(r["stillDue"])


if __name__ == "__main__":
    unittest.main()
