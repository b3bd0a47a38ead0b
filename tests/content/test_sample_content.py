"""The sample courses read like real content: made by the generators of
tools/ and read back with the sqlcipher tool. Phrases carry no stray
separators, phonetics are IPA and never the word itself, knowledge-test
options do not name themselves right or wrong, every video anchor is a
time the course page reads, the pinyin and literacy courses teach
pinyin and characters with Mandarin sounds, never English words, and the
pupils' dictionary holds words, not the bounds only a test needs."""

import csv
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, os.path.join(TOOLS, "english-course"))
sys.path.insert(0, os.path.join(TOOLS, "composition-course"))
sys.path.insert(0, os.path.join(TOOLS, "dictionary"))
import make_composition_course as composition  # noqa: E402
import make_dictionary as dictionary  # noqa: E402
import make_english_course as english  # noqa: E402
import make_word_course as word_course  # noqa: E402

KEY = "sample-key"
# the course page's reading of an anchor: hours, minutes and seconds
ANCHOR_TIME = re.compile(r"^\s*\d+:\d+:\d+\s*$")
# pinyin: Latin letters with tone marks (and ü), words apart by blanks
PINYIN = re.compile(r"^[a-zāáǎàēéěèīíǐìōóǒòūúǔùüǖǘǚǜ]+( [a-zāáǎàēéěèīíǐìōóǒòūúǔùüǖǘǚǜ]+)*$")
HAN = re.compile(r"^[\u4e00-\u9fff]+$")


def rows(db, sql):
    """The rows of a query on a keyed database, as lists of texts (a
    field's line breaks kept: the fields are quoted)."""
    out = subprocess.run(["sqlcipher", "-bail", "-csv", db], input="PRAGMA key='%s';\n%s;\n" % (KEY, sql),
                         capture_output=True, text=True, check=True).stdout
    return [r for r in csv.reader(io.StringIO(out)) if r != ["ok"]]


class SampleContentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.english = os.path.join(cls.work.name, "english.db")
        english.write_course(cls.english, 1, KEY, 2, 2, 8)
        cls.composition = os.path.join(cls.work.name, "composition.db")
        composition.write_course(cls.composition, KEY, 51, "http://127.0.0.1:1/lesson.mp4")
        cls.pinyin = os.path.join(cls.work.name, "pinyin.db")
        word_course.write_course(cls.pinyin, word_course.PINYIN, KEY)
        cls.literacy = os.path.join(cls.work.name, "literacy.db")
        word_course.write_course(cls.literacy, word_course.LITERACY, KEY)
        cls.dictionary = os.path.join(cls.work.name, "dict.db")
        dictionary.write(cls.dictionary, KEY, dictionary.DICT_SCHEMA, dictionary.dictionary_sql(2000))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_phrases_hold_no_stray_separators(self):
        for db in (self.english, self.pinyin, self.literacy):
            for word, phrase, example in rows(db, "SELECT word, phrase, example FROM chapter"):
                for line in phrase.split("\n") + [example]:
                    self.assertNotIn("|", line, (db, word))
                for line in filter(None, phrase.split("\n")):
                    text, tab, meaning = line.partition("\t")
                    self.assertTrue(text.strip() and tab and meaning.strip(), (db, word, line))

    def test_phonetics_are_ipa_and_never_the_word(self):
        found = rows(self.english, "SELECT word, phonetic_uk, phonetic_us FROM chapter")
        self.assertTrue(found)
        for word, uk, us in found:
            for phonetic in (uk, us):
                self.assertRegex(phonetic, r"^/[^/]+/$", word)
                self.assertNotEqual(phonetic.strip("/"), word)
                self.assertNotIn(word, phonetic)
        # stressed words mark their stress; the two kinds differ where the
        # languages do
        by_word = {w: (uk, us) for w, uk, us in found}
        self.assertEqual(by_word["apple"], ("/ˈæpl/", "/ˈæpl/"))
        self.assertEqual(by_word["garden"], ("/ˈɡɑːdn/", "/ˈɡɑːrdn/"))

    def test_knowledge_test_options_do_not_give_the_answer_away(self):
        exams = rows(self.composition, "SELECT exam_id, title, correct, error1, error2, error3 FROM exam")
        self.assertEqual(len(exams), len(composition.EXAMS))
        for exam_id, title, *options in exams:
            self.assertEqual(len(set(options)), 4, (exam_id, options))
            for option in options:
                self.assertNotRegex(option, r"正确|错误|做法[A-Z0-9]|^[A-D][.、]", (exam_id, option))
            # nor by standing out: the right one is not twice as long as any other
            lengths = [len(o) for o in options]
            self.assertFalse(lengths[0] > max(lengths[1:]) * 2, (exam_id, options))

    def test_every_anchor_time_is_read(self):
        anchors = rows(self.composition, "SELECT a.video_id, a.time_point, v.duration FROM video_anchor a JOIN video v USING (video_id)")
        self.assertEqual(sorted({a[0] for a in anchors}), ["1", "3"])
        for video, time_point, duration in anchors:
            self.assertRegex(time_point, ANCHOR_TIME, video)
            h, m, s = (int(x) for x in time_point.split(":"))
            self.assertLess(h * 3600 + m * 60 + s, int(duration), (video, time_point))

    def test_the_pinyin_course_teaches_pinyin_with_mandarin_sounds(self):
        english_words = {w for w, _ in english.BASE_WORDS}
        words = rows(self.pinyin, "SELECT word_id, word, phonetic_uk, basic_explaination FROM chapter ORDER BY id")
        self.assertEqual(len(words), 10)
        for word_id, word, phonetic, basic in words:
            self.assertRegex(word, PINYIN)
            self.assertNotIn(word, english_words)
            self.assertRegex(phonetic, r"^/.+/$")
            self.assertNotEqual(phonetic.strip("/"), word)
            self.assertRegex(basic, r"[\u4e00-\u9fff]")
        # the choice questions put characters against the syllable
        for word, correct, *wrong in rows(self.pinyin, "SELECT word, correct, error1, error2, error3 FROM exam WHERE type = 1"):
            self.assertRegex(word, PINYIN)
            for option in [correct] + wrong:
                self.assertRegex(option, HAN)
        self.assertSounds(self.pinyin, [w[0] for w in words])

    def test_the_literacy_course_teaches_characters_with_their_pinyin(self):
        words = rows(self.literacy, "SELECT word_id, word, phonetic_uk, phonetic_us FROM chapter ORDER BY id")
        self.assertEqual(len(words), 10)
        for word_id, word, uk, us in words:
            self.assertRegex(word, HAN)
            self.assertRegex(uk, PINYIN)
            self.assertEqual(uk, us)
        for word, correct, *wrong in rows(self.literacy, "SELECT word, correct, error1, error2, error3 FROM exam WHERE type = 1"):
            self.assertRegex(word, HAN)
            for option in [correct] + wrong:
                self.assertRegex(option, PINYIN)
        self.assertSounds(self.literacy, [w[0] for w in words])

    def test_the_dictionary_holds_words_and_short_lists(self):
        # the longest English words have 45 letters; a Chinese headword
        # names a few English words, not a test's 1,200
        english = rows(self.dictionary, "SELECT word FROM dict WHERE form = 1")
        self.assertEqual(len(english) + len(rows(self.dictionary, "SELECT id FROM dict WHERE form = 2")), 2000)
        for [word] in english:
            self.assertLessEqual(len(word), 45, word)
        for word, listed in rows(self.dictionary, "SELECT word, basic_explaination FROM dict WHERE form = 2"):
            self.assertRegex(word, HAN)
            self.assertLessEqual(len(listed.split(";")), 10, word)

    def assertSounds(self, db, word_ids):
        """Every word has an MP3 of speech, the same for both kinds: it
        lasts a moment and is not silence."""
        sounds = {r[0]: r[1:] for r in rows(db, "SELECT word_id, hex(audio_uk), hex(audio_us) FROM res")}
        self.assertEqual(sorted(sounds), sorted(word_ids))
        for word_id, (uk, us) in sounds.items():
            self.assertEqual(uk, us)
            data = bytes.fromhex(uk)
            self.assertTrue(data[:3] == b"ID3" or data[:2] in (b"\xff\xfb", b"\xff\xf3"), word_id)
            with tempfile.NamedTemporaryFile(suffix=".mp3") as f:
                f.write(data)
                f.flush()
                probe = subprocess.run(["ffmpeg", "-v", "info", "-i", f.name, "-af", "volumedetect", "-f", "null", "-"],
                                       capture_output=True, text=True).stderr
            seconds = re.search(r"Duration: (\d+):(\d+):(\d+\.\d+)", probe)
            self.assertTrue(seconds, probe[-500:])
            self.assertGreater(float(seconds.group(3)), 0.2, word_id)
            loudest = float(re.search(r"max_volume: (-?[\d.]+) dB", probe).group(1))
            self.assertGreater(loudest, -30, word_id)


if __name__ == "__main__":
    unittest.main()
