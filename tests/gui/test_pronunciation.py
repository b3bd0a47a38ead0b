"""The pupil's pronunciation in the real client under Xvfb, driven as a
pupil would against the local API and content services over the sample
packages: 美音 chosen in an English course's header is the account's
setting, so after logging out and in the header shows it and a course test
asks the content service for the American sounds; a pinyin or a literacy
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
from pupil_session import pupil_session
from test_composition_centre import CENTRE as CHINESE_CENTRE, CompositionPackages
from test_english_centre import CENTRE as ENGLISH_CENTRE, CentreFixture
from test_page_data import rows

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
    def test_american_choice_kept_across_a_logout(self):
        # the first package's recognition course starts with learning (its
        # tests taken); the other package's offers its placement test
        def change(packages):
            for c in packages[0]["courseLists"]:
                if c["id"] == 5011:
                    c["detail"] = {"st_before": 60, "before": {"10_1001": 50}}

        packages = self.packages(change)
        body = """
const out = {};
const toCentre = () => until(() => page() && page().querySelectorAll('.package').length > 0 && w.CTip.showing() === null
                                   && page().querySelector('.centre-list').offsetParent !== null, 20000);
box('小学英语 三年级上册').querySelectorAll('.course')[0].click();
if (!await until(() => w.Framework.currentModule === 'Learn' && w.English.Course && w.English.Course.data() && voice(), 30000))
  throw new Error('no course page: ' + JSON.stringify([popup(), w.Framework.currentModule, w.document.querySelector('#tip-study').textContent]));
out.first = voice();
const select = w.document.querySelector('#english-course .course-voice');
select.value = '2';
select.dispatchEvent(new w.Event('change', {bubbles: true}));
w.document.querySelector('#module-Learn .learn-close').click();
await until(() => popup() && popup().name === 'normal', 10000);
press('退出');
if (!await toCentre()) throw new Error('not back at the centre');
// leaving: learning records that wait for a queue nobody runs are left
const unsent = () => { const p = popup(); return typeof p === 'object' && p !== null && p.buttons.includes('一键同步'); };
w.document.querySelector('#component-header .header-close').click();
await until(() => popup() && popup().tip === '您确定要退出吗？');
press('退出至登录页面');
await until(() => unsent() || w.Framework.currentModule === 'Login', 20000);
if (unsent()) press('取消');
out.loggedOut = await until(() => w.Framework.currentModule === 'Login' && !w.Session.user && configured(), 30000);
type('account', 'pupil01'); type('password', 'abc123'); click('login');
if (!await until(shell, 20000) || !await toCentre()) throw new Error('no second login');
box('小学英语 四年级下册').querySelectorAll('.course')[0].click();
if (!await until(() => popup() && popup().name === 'study', 20000)) throw new Error('no placement test: ' + JSON.stringify(popup()));
press('开始测试');
out.word = await firstQuestion();
out.second = voice();
out.kind = w.WordSound.userPronunciation();
return out;
"""
        with ApiService(courses=self.courses.name) as service, self.session("pronunciation-kept", service) as s:
            for p in packages:
                self.install(s, p)
            r, err = self.run_page(s, COURSE + body)
            kinds = self.sound_kinds(r["word"], "us")
            with open(os.path.join(s.workdir, "data", "system", "user.key")) as f:
                key = f.read().strip()
            [[text]] = rows(os.path.join(s.workdir, "data", "user_data", "pupil01", "user.db"), key,
                            "SELECT text FROM basic WHERE id = 1;")
        self.assertEqual(r["first"], ["1", True], err[-3000:])
        self.assertTrue(r["loggedOut"])
        # the next login's course shows the choice and its test speaks American
        self.assertEqual([r["second"], r["kind"]], [["2", True], 2], err[-3000:])
        self.assertEqual(kinds, ["us"], r["word"])
        self.assertEqual(json.loads(text)["playControl"]["pronunciationType"], 2)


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
