"""The vocabulary test in the real client under Xvfb, driven as a pupil
would: from the service centre's entry the page downloads the vocabulary
database made by tools/dictionary/make_dictionary.py, the pupil picks a
level, answers the runner's questions by clicking, and sees the result
popup with its stars and the share code, a QR picture made by the local API
service that zbarimg reads back; with either share call failing the result
still shows. Screenshots stay in the build's test-artifacts folder."""

import json
import os
import subprocess
import time
import unittest

from dictionary_fixture import LOGGED_IN, VOCABULARY_FILE, Services
from quillmar_gui import parse_result
from test_page_data import rows


def screen_colours(path, cols=16, rows=10):
    """The screenshot as cols x rows mean colours (ffmpeg scales it down)."""
    raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", path, "-vf", f"scale={cols}:{rows}:flags=area",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]

# `answer(right)` answers the questions on screen: the first `right` by
# clicking the correct option, the others by clicking a wrong one; it
# answers the words asked. The runner's clock runs 20 times faster (its own
# hook for tests), so the pauses after answers pass quickly.
VOCABULARY_PAGE = LOGGED_IN + """
footer('服务中心');
await until(() => w.document.querySelector('#module-Service [data-module="Vocabulary"]'), 10000);
w.document.querySelector('#module-Service [data-module="Vocabulary"]').click();
if (!await until(() => w.Framework.currentModule === 'Vocabulary', 10000)) throw new Error('no vocabulary page');
const root = w.document.getElementById('module-Vocabulary');
// the page's module starts it once its markup is in place
if (!await until(() => root.querySelector('.vocabulary-level'), 10000)) throw new Error('the vocabulary page did not start');
const ready = () => w.File.isExists(w.QMRDATA_SYS + 'vocabulary.version') && w.File.isExists(w.QMRDATA_SYS + %s) && w.CTip.showing() !== 'loading' &&
  [...root.querySelectorAll('.vocabulary-level')].every(b => !b.disabled);
const level = title => [...root.querySelectorAll('.vocabulary-level')].find(b => b.querySelector('.level-title').textContent === title);
const resultPopup = () => w.document.querySelector("#tip-vocabulary");
const shown = e => !!e && !e.classList.contains('hide') && e.offsetParent !== null;
// The runner comes with the boot, so its clock can be set before the
// first test.
w.Testing.useClock({every: (ms, fn) => w.setInterval(fn, Math.max(1, ms / 20)), cancel: h => w.clearInterval(h)});
// a closer look than until's: a hundred questions wait on it
const soon = async (cond, ms) => {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise(r => setTimeout(r, 5)))
    if (cond()) return true;
  return false;
};
const answer = async right => {
  const words = [];
  for (let i = 0; i < 100; i++) {
    if (!await soon(() => { const s = w.Testing.state(); return s && s.index === i && s.question && !s.answered &&
                                    w.document.querySelectorAll('#component-test .testing-option').length === 4; }, 20000))
      throw new Error('question ' + i + ' did not come');
    const s = w.Testing.state();
    words.push([s.question.word, Number(s.question.difficulty)]);
    const options = [...w.document.querySelectorAll('#component-test .testing-option')];
    const correct = options.find(b => b.textContent.slice(3) === s.question.correct);
    (i < right ? correct : options.find(b => b !== correct)).click();
  }
  return words;
};
const result = () => {
  const p = resultPopup();
  return {
    shown: shown(p), level: p.querySelector('.vocabulary-level').textContent, count: p.querySelector('.vocabulary-count').textContent,
    lit: p.querySelectorAll('.vocabulary-stars .star.lit').length, coverage: p.querySelector('.vocabulary-coverage').textContent,
    duration: p.querySelector('.vocabulary-duration').textContent, created: p.querySelector('.vocabulary-created').textContent,
    shareTab: shown(p.querySelectorAll('.vocabulary-tabs button')[1]), code: p.querySelector('.vocabulary-qrcode').getAttribute('src'),
    buttons: [...p.querySelectorAll('.tip-buttons button')].map(b => b.textContent),
  };
};
""" % json.dumps(VOCABULARY_FILE)


class VocabularyTest(unittest.TestCase):
    def services(self, **options):
        return Services(**options)

    def shares(self, services):
        if not os.path.exists(services.share_records):
            return []
        with open(services.share_records, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def test_from_download_to_the_shared_result(self):
        body = """
const out = {};
if (!await until(ready, 30000)) throw new Error('the vocabulary database was not downloaded');
out.levels = [...root.querySelectorAll('.level-title')].map(e => e.textContent);
// primary school, 36 right: 146 words, coverage 14, 1.7 stars (one lit)
level('小学').click();
out.words = await answer(36);
if (!await until(() => w.CTip.showing() === 'vocabulary', 20000)) throw new Error('no result popup');
out.first = result();
// the share tab shows the code
resultPopup().querySelectorAll('.vocabulary-tabs button')[1].click();
out.shareShown = [shown(resultPopup().querySelector('.vocabulary-share')), shown(resultPopup().querySelector('.vocabulary-result'))];
// again: comprehensive level, every answer right: 13000 words, 5 stars
[...resultPopup().querySelectorAll('.tip-buttons button')].find(b => b.textContent === '完成').click();
await until(() => w.CTip.showing() === null && root.isConnected === false, 5000);
const page = w.document.getElementById('module-Vocabulary');
await until(() => page.querySelector('.vocabulary-level'), 10000);
[...page.querySelectorAll('.vocabulary-level')].find(b => b.querySelector('.level-title').textContent === '综合测试').click();
out.allWords = await answer(100);
if (!await until(() => w.CTip.showing() === 'vocabulary', 20000)) throw new Error('no second result popup');
out.second = result();
// the screenshot: the share tab with its code
resultPopup().querySelectorAll('.vocabulary-tabs button')[1].click();
const picture = resultPopup().querySelector('.vocabulary-qrcode');
await until(() => picture.complete && picture.naturalWidth > 0, 5000);
out.picture = [picture.naturalWidth, picture.naturalHeight];
return out;
"""
        with self.services() as services, services.session("vocabulary") as s:
            r, proc, out, err = s.run_client(VOCABULARY_PAGE + body, screenshot="vocabulary-result.png", timeout=240)
            self.assertEqual(proc.returncode, 0, err)
            self.assertIsNotNone(r, err)
            system = os.path.join(s.workdir, "data", "system")
            with open(os.path.join(system, "vocabulary.version")) as f:
                version = json.load(f)
            with open(os.path.join(system, VOCABULARY_FILE), "rb") as a, \
                    open(os.path.join(services.files.name, VOCABULARY_FILE), "rb") as b:
                same = a.read() == b.read()
            code = subprocess.run(["zbarimg", "--raw", "-q", os.path.join(s.workdir, "data", "user_data", "pupil01", "vtrq.png")],
                                  capture_output=True, text=True)
            shares = self.shares(services)
            stage_of = dict(rows(os.path.join(services.files.name, VOCABULARY_FILE), services.vocabulary_password,
                                 "SELECT word, stage FROM exam;"))
            content = services.content.base
            password = services.vocabulary_password
            system_files = os.listdir(system)
        self.assertEqual(r["levels"], ["综合测试", "小学", "初中", "高中", "大学四级", "大学六级", "雅思", "托福"], err)
        # the version file keeps the version only, never the password
        self.assertEqual(version, {"version": "1"})
        self.assertTrue(same)
        self.assertNotIn(password, err)
        self.assertFalse([n for n in system_files if n.endswith(".part")])
        # 100 questions of stage 2 only, easiest first; the comprehensive
        # test asks words of several stages
        words = r["words"]
        self.assertEqual(len(words), 100)
        self.assertEqual({stage_of[w] for w, _ in words}, {"2"})
        self.assertEqual(len({w for w, _ in words}), 100)
        self.assertEqual([d for _, d in words], sorted(d for _, d in words))
        self.assertGreater(len({stage_of[w] for w, _ in r["allWords"]}), 1)
        first = r["first"]
        self.assertTrue(first["shown"])
        self.assertEqual([first["level"], first["count"], first["lit"], first["coverage"]],
                         ["Quillmar词汇测试：小学", "146个", 1, "覆盖率14%（小学）"])
        self.assertTrue(first["shareTab"])
        self.assertEqual(first["code"], "this://data/user_data/pupil01/vtrq.png")
        self.assertRegex(first["duration"], r"^用时：\d+分\d+秒$")
        self.assertRegex(first["created"], r"^测试时间：\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(first["buttons"], ["再测一遍", "完成"])
        self.assertEqual(r["shareShown"], [True, False])
        self.assertGreater(r["picture"][0], 100)
        self.assertEqual(r["picture"][0], r["picture"][1])
        second = r["second"]
        self.assertEqual([second["level"], second["count"], second["lit"], second["coverage"]],
                         ["Quillmar词汇测试：综合测试", "13000个", 5, "覆盖率100%（综合测试）"])
        # the service kept both results; the code on disk is the second's address
        self.assertEqual([(x["grade"], x["score"], x["cover_rate"], x["correct_num"], x["total_num"], x["type"]) for x in shares],
                         [("小学", 146, 14, 36, 100, 1), ("综合测试", 13000, 100, 100, 100, 1)])
        self.assertEqual(shares[0]["title"], "词汇量测试 : 小学")
        self.assertEqual(code.returncode, 0, code.stderr)
        self.assertEqual(code.stdout.strip(), content + "/#/lea_app/tests?id=2&styleType=1")

    def test_a_chosen_theme_shows_on_the_test_screen(self):
        body = """
// Hands a step to the test (a screenshot) and waits for its answer.
const ask = async (name) => {
  w.File.write(w.QMRDATA_ROOT + name + '.ask', '1');
  if (!await until(() => w.File.isExists(w.QMRDATA_ROOT + name + '.done'), 60000)) throw new Error('no answer to ' + name);
};
const service = module => { footer('服务中心');
  return until(() => w.document.querySelector('#module-Service [data-module="' + module + '"]'), 10000)
    .then(() => w.document.querySelector('#module-Service [data-module="' + module + '"]').click()); };
// the test screen's background picture and whether it loads
const testScreen = async () => {
  if (!await until(() => w.Testing.state() && w.document.querySelectorAll('#component-test .testing-option').length === 4, 20000))
    throw new Error('no test screen');
  const css = w.getComputedStyle(w.document.querySelector('#component-test .testing')).backgroundImage;
  const m = /url\\("?([^")]*)"?\\)/.exec(css);
  if (!m) return [css, 0];
  const img = new w.Image();
  img.src = m[1];
  await new Promise(done => { img.onload = img.onerror = done; });
  return [m[1], img.naturalWidth];
};
const out = {};
if (!await until(ready, 30000)) throw new Error('the vocabulary database was not downloaded');
// the level cards: their texts stay clear of the card's picture on the right
const pictures = [...root.querySelectorAll('.vocabulary-level img')];
await until(() => pictures.every(p => p.complete && p.naturalWidth > 0), 10000);
out.cards = [...root.querySelectorAll('.vocabulary-level')].map(card => {
  const box = card.getBoundingClientRect();
  return Math.max(...[...card.querySelectorAll('span')].map(s => s.getBoundingClientRect().right - box.left)) / box.width;
});
await ask('vocabulary-levels');
level('小学').click();
out.before = await testScreen();
await ask('theme-default');
// the pupil leaves the test and chooses the cat theme in the personal centre
w.document.querySelector('#component-test .testing-close').click();
await until(() => w.CTip.showing() === 'normal', 5000);
[...w.document.querySelectorAll('#tip-normal .tip-buttons button')].find(b => b.textContent === '退出').click();
await service('Setting');
if (!await until(() => w.document.querySelector('#module-Setting [data-tab="theme"]'), 10000)) throw new Error('no personal centre');
w.document.querySelector('#module-Setting [data-tab="theme"]').click();
if (!await until(() => w.document.querySelector('#module-Setting .set-theme[data-theme="Cat"]'), 10000)) throw new Error('no themes');
w.document.querySelector('#module-Setting .set-theme[data-theme="Cat"]').click();
out.theme = w.Session.user.theme;
await service('Vocabulary');
const page = () => w.document.getElementById('module-Vocabulary');
if (!await until(() => page() && [...page().querySelectorAll('.vocabulary-level')].length && ready(), 20000)) throw new Error('no levels');
[...page().querySelectorAll('.vocabulary-level')].find(b => b.querySelector('.level-title').textContent === '小学').click();
out.after = await testScreen();
await ask('theme-cat');
return out;
"""
        from test_cloud import answer_steps, screenshot
        with self.services() as services, services.session("vocabulary-theme") as s:
            proc = s.start_client(VOCABULARY_PAGE + body, timeout=180)
            answer_steps(s, proc, {name: (lambda n=name: screenshot(s, n + ".png"))
                                   for name in ("vocabulary-levels", "theme-default", "theme-cat")},
                         timeout=210)
            out, _ = proc.communicate(timeout=60)
            err = s.read_log()
            r = parse_result(out)
            before, after = (screen_colours(s.artifact(n + ".png")) for n in ("theme-default", "theme-cat"))
        self.assertEqual(r["theme"], "Cat", err)
        # the level cards' pictures draw their mark from 60 % of the width
        self.assertEqual(len(r["cards"]), 8)
        self.assertTrue(all(right <= 0.6 for right in r["cards"]), r["cards"])
        # the default theme has no learning pictures; the cat's load and show
        self.assertEqual(r["before"], ["none", 0])
        self.assertRegex(r["after"][0], r"^this://db/data/static/setting/theme/Cat/learn/[a-f]\.png$")
        self.assertGreater(r["after"][1], 0)
        # and the screen looks different: most of its coarse cells changed colour
        changed = sum(1 for a, b in zip(before, after) if sum(abs(x - y) for x, y in zip(a, b)) > 12)
        self.assertGreater(changed, len(before) // 3, (before[:8], after[:8]))

    def test_result_shows_when_a_share_call_fails(self):
        body = """
if (!await until(ready, 30000)) throw new Error('the vocabulary database was not downloaded');
level('初中').click();
await answer(35);
if (!await until(() => w.CTip.showing() === 'vocabulary', 20000)) throw new Error('no result popup');
return result();
"""
        for failing in ("SaveExamInfoForShare", "GenerateQRCode"):
            with self.subTest(failing):
                with self.services(share_fails=[failing]) as services, services.session("vocabulary-share-fails") as s:
                    # an older database: the configuration's new version replaces it
                    system = os.path.join(s.workdir, "data", "system")
                    os.makedirs(system, exist_ok=True)
                    with open(os.path.join(system, VOCABULARY_FILE), "wb") as f:
                        f.write(b"an older vocabulary database")
                    with open(os.path.join(system, "vocabulary.version"), "w") as f:
                        json.dump({"version": "0"}, f)
                    r, proc, out, err = s.run_client(VOCABULARY_PAGE + body, screenshot="vocabulary-no-share.png", timeout=180)
                    self.assertEqual(proc.returncode, 0, err)
                    qr = os.path.exists(os.path.join(s.workdir, "data", "user_data", "pupil01", "vtrq.png"))
                    with open(os.path.join(system, "vocabulary.version")) as f:
                        version = json.load(f)
                    with open(os.path.join(system, VOCABULARY_FILE), "rb") as a, \
                            open(os.path.join(services.files.name, VOCABULARY_FILE), "rb") as b:
                        replaced = a.read() == b.read()
                self.assertEqual([version, replaced], [{"version": "1"}, True])
                self.assertIsNotNone(r, err)
                # 35 right at middle school: no vocabulary to speak of, no stars
                self.assertEqual([r["shown"], r["count"], r["lit"], r["coverage"], r["shareTab"], r["code"]],
                                 [True, "较少", 0, "覆盖率0%（初中）", False, None], err)
                self.assertFalse(qr)

    def test_american_stored_choice_is_played(self):
        # The pupil's account keeps American pronunciation; this login never
        # switched it on a course page. The runner asks the content service
        # for the American sounds of the words it asks.
        body = """
if (!await until(ready, 30000)) throw new Error('the vocabulary database was not downloaded');
w.Session.onlineConfig.WORD_SOUND_URL = %s;
w.Session.user.playControl.pronunciationType = 2;
level('小学').click();
const asked = [];
for (let i = 0; i < 3; i++) {
  if (!await soon(() => { const s = w.Testing.state(); return s && s.index === i && s.question && !s.answered &&
                                  w.document.querySelectorAll('#component-test .testing-option').length === 4; }, 20000))
    throw new Error('question ' + i + ' did not come');
  asked.push(w.Testing.state().question.word);
  const options = [...w.document.querySelectorAll('#component-test .testing-option')];
  options.find(b => b.textContent.slice(3) === w.Testing.state().question.correct).click();
}
return {asked, stored: w.Session.user.playControl.pronunciationType, cache: w.Session.userCache.playControl || null};
"""
        with self.services() as services, services.session("vocabulary-american") as s:
            sounds = services.content.url("/files/sound/")
            r, proc, out, err = s.run_client(VOCABULARY_PAGE + body % json.dumps(sounds), timeout=180)
            self.assertEqual(proc.returncode, 0, err)
            wanted = ["/files/sound/us/%s/%s.mp3" % (word[0].lower(), word.lower()) for word in r["asked"][:2]]
            paths = []
            for _ in range(200):   # the last request may still be on its way
                # words' sounds, not the letters' the client fetches as well
                paths = [q["path"] for q in services.content.recorded()
                         if q["path"].startswith("/files/sound/") and len(q["path"].rsplit("/", 1)[-1]) > len("a.mp3")]
                if all(p in paths for p in wanted):
                    break
                time.sleep(0.05)
        self.assertEqual([r["stored"], r["cache"]], [2, None])
        for path in wanted:
            self.assertIn(path, paths)
        self.assertEqual([p for p in paths if not p.startswith("/files/sound/us/")], [])


if __name__ == "__main__":
    unittest.main()
