"""The pupil's pronunciation in the real client under Xvfb, driven as a
pupil would against the local API and content services over the sample
packages: 美音 chosen in an English course's header is written to the
account's record at once, so after the client is killed the next start's
header shows it and a course test asks the content service for the
American sounds; a pinyin or a literacy
course offers no choice and its test asks for the British sounds, whatever
the account keeps."""

import json
import os
import subprocess
import sys
import time
import unittest
import urllib.request

from loopback_service import ApiService
from pupil_session import account_record, kill_once_logged, pupil_session
from test_composition_centre import CENTRE as CHINESE_CENTRE, CompositionPackages
from test_english_centre import CENTRE as ENGLISH_CENTRE, CentreFixture

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "english-course"))
import make_english_course as english  # noqa: E402

# After either centre: `voice()` is the course header's choice (null
# without a course page) and whether it is offered; `firstQuestion()`
# waits for the runner's first question and answers its word.
COURSE = """
const voice = () => { const v = w.document.querySelector('#english-course .course-voice');
  return v ? [v.value, w.getComputedStyle(v).display !== 'none'] : null; };
const firstQuestion = async () => {
  if (!await until(() => w.Testing.state() && w.Testing.state().question
                         && w.document.querySelectorAll('#component-test .testing-option').length === 4, 30000))
    throw new Error('no test question: ' + JSON.stringify([popup(), flash(), w.Framework.currentModule]));
  return w.Testing.state().question.word;
};
"""


class SoundRequests:
    """What the content service was asked for one word's sound."""

    def sound_kinds(self, word, wanted):
        """The kinds ("uk", "us") asked for `word`, once `wanted` is among
        them or a generous while has passed (the request may still be on
        its way when the page answers)."""
        name = "/" + word.lower() + ".mp3"
        kinds = []
        for _ in range(200):
            with urllib.request.urlopen(self.base + "_all") as r:
                paths = [q["path"] for q in json.loads(r.read())]
            kinds = sorted({p.split("/")[3] for p in paths if p.startswith("/files/sound/") and p.endswith(name)})
            if wanted in kinds:
                break
            time.sleep(0.05)
        return kinds


class EnglishPronunciationTest(CentreFixture, SoundRequests, unittest.TestCase):
    def test_american_choice_survives_a_kill(self):
        # the first package's recognition course starts with learning (its
        # tests taken); the other package's offers its placement test
        def change(packages):
            for c in packages[0]["courseLists"]:
                if c["id"] == 5011:
                    c["detail"] = {"st_before": 60, "before": {"10_1001": 50}}

        packages = self.packages(change)
        choose = """
box('小学英语 三年级上册').querySelectorAll('.course')[0].click();
if (!await until(() => w.Framework.currentModule === 'Learn' && w.English.Course && w.English.Course.data() && voice(), 30000))
  throw new Error('no course page: ' + JSON.stringify([popup(), w.Framework.currentModule, w.document.querySelector('#tip-study').textContent]));
const select = w.document.querySelector('#english-course .course-voice');
const first = voice();
select.value = '2';
select.dispatchEvent(new w.Event('change', {bubbles: true}));
console.log('QUILLMAR_VOICE_CHOSEN ' + JSON.stringify(first));
await new Promise(() => {});      // the client is killed under the script
"""
        again = """
box('小学英语 四年级下册').querySelectorAll('.course')[0].click();
if (!await until(() => popup() && popup().name === 'study', 20000)) throw new Error('no placement test: ' + JSON.stringify(popup()));
press('开始测试');
const word = await firstQuestion();
return {word, voice: voice(), kind: w.WordSound.userPronunciation()};
"""
        with ApiService(courses=self.courses.name) as service, self.session("pronunciation-kept", service) as s:
            for p in packages:
                self.install(s, p)
            # killed the moment the choice is made: no logout writes it
            chosen = kill_once_logged(s, ENGLISH_CENTRE + COURSE + choose, 'QUILLMAR_VOICE_CHOSEN ["1",true]')
            log = s.read_log()
            stored = account_record(s)["playControl"]["pronunciationType"]
            r, err = self.run_page(s, COURSE + again)
            kinds = self.sound_kinds(r["word"], "us")
        self.assertTrue(chosen, log[-3000:])
        self.assertEqual(stored, 2)
        # the next start's course shows the choice and its test speaks American
        self.assertEqual([r["voice"], r["kind"]], [["2", True], 2], err[-3000:])
        self.assertEqual(kinds, ["us"], r["word"])


class PinyinPronunciationTest(CompositionPackages, SoundRequests, unittest.TestCase):
    def british_only(self, title, name):
        """The package's first course taken as a test by an account that
        keeps American pronunciation: the choice offered in its header, the
        course type and the kinds of sound asked of the content service."""
        packages = self.packages()
        package = next(p for p in packages if p["title"] == title)
        body = """
// the account keeps American pronunciation
w.Session.user.playControl.pronunciationType = 2;
box(%s).querySelector('.package-status').click();
await until(() => popup() && popup().name === 'study', 20000);
press('开始测试');
const word = await firstQuestion();
return {word, voice: voice(), courseType: w.English.Course.data().courseType};
""" % json.dumps(title)
        with ApiService(courses=self.courses.name) as service, \
                pupil_session(name, service.address, word_sound_url=self.base + "files/sound/") as s:
            self.install(s, package)
            # The course (an English course database) carries its own
            # sounds, one clip in both columns: without the British one, a
            # British test asks the content service, an American one would
            # play the course's own.
            course = package["courseLists"][0]["identity"]
            db = self.app_data(s, package["identity"], course, "course_data.db")
            key = english.key_from_conf(os.path.join(s.workdir, "quillmar.conf"))
            subprocess.run(["sqlcipher", "-bail", db], check=True, text=True,
                           input="PRAGMA key=%s;\nUPDATE res SET audio_uk = NULL;\n" % english.sql_text(key))
            result, proc, out, err = s.run_client(CHINESE_CENTRE + COURSE + body, timeout=150)
            self.assertEqual(proc.returncode, 0, err[-4000:])
            kinds = self.sound_kinds(result["word"], "uk")
        self.assertEqual(result["voice"], ["1", False], err[-3000:])
        self.assertEqual(kinds, ["uk"], result["word"])
        return result

    def test_pinyin_course_offers_no_choice_and_plays_british(self):
        self.assertEqual(self.british_only("小学语文 拼音与写话", "pronunciation-pinyin")["courseType"], 7)

    def test_literacy_course_offers_no_choice_and_plays_british(self):
        self.assertEqual(self.british_only("小学语文 一年级识字", "pronunciation-literacy")["courseType"], 5)

if __name__ == "__main__":
    unittest.main()
