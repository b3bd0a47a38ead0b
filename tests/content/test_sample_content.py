"""The sample courses read like real content: the packages the content
service offers, made by the package makers of tools/ as
scripts/run-content-service.sh makes them, and read back with the
sqlcipher tool. Each English book has its own words, each word real
phrases (no phrase pattern repeated from word to word) and an example with
its translation, phrases carry no stray separators, phonetics are IPA and
never the word itself; the composition course's knowledge points and
readings are texts of a few sentences, its options do not name themselves
right or wrong, and every video anchor is a time the course page reads
that lies within the lesson video; the pinyin and literacy courses teach
pinyin and characters with Mandarin sounds, never English words, and the
dictionary and vocabulary test that the content service gives pupils (made
by tools/content-service/make-sample-content.sh) hold real words with their
IPA, meanings, phrases and examples, not a test's fixtures or made-up
filler. No text holds doubled blanks."""

import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
SCRAMBLER = os.environ.get("QM_SCRAMBLER", os.path.join(TOOLS, "..", "build", "release", "bin", "lesson-scrambler"))
ENGINE_JSON = os.path.join(TOOLS, "api-service", "data", "engine.json")
sys.path.insert(0, os.path.join(TOOLS, "english-course"))
sys.path.insert(0, os.path.join(TOOLS, "composition-course"))
sys.path.insert(0, os.path.join(TOOLS, "dictionary"))
import make_composition_course as composition  # noqa: E402
import make_dictionary as dictionary  # noqa: E402

KEY = "sample-key"
# the course page's reading of an anchor: hours, minutes and seconds
ANCHOR_TIME = re.compile(r"^\s*\d+:\d+:\d+\s*$")
# pinyin: Latin letters with tone marks (and ü), words apart by blanks
PINYIN = re.compile(r"^[a-zāáǎàēéěèīíǐìōóǒòūúǔùüǖǘǚǜ]+( [a-zāáǎàēéěèīíǐìōóǒòūúǔùüǖǘǚǜ]+)*$")
HAN = re.compile(r"^[\u4e00-\u9fff]+$")
HAN_CHARACTER = re.compile(r"[\u4e00-\u9fff]")
# a dictionary's parts: a headword, a phonetic in IPA, a meaning after its
# part of speech, a phrase and its meaning, an example's two lines
HEADWORD = re.compile(r"^[A-Za-z]+(['-][A-Za-z]+)*$")
IPA = re.compile(r"^/[a-zæðŋɑɒɔəɛɜɡɪʃʊʌʒθˈˌː]+/$")
MEANING = re.compile(r"^(n|v|adj|adv|prep|pron|conj|num|int)\. \S")
PHRASE = re.compile(r"^[A-Za-z][A-Za-z',.\- ]*[A-Za-z.] [^\sA-Za-z][^A-Za-z]*$")
SENTENCE = re.compile(r"^[A-Z].*[.?!]$")
CHINESE_SENTENCE = re.compile(r"^[^A-Za-z]*[\u4e00-\u9fff][^A-Za-z]*[。？！]$")
# the vocabulary test's options: a part of speech and Chinese
OPTION = re.compile(r"^(n|v|adj|adv)\. [\u4e00-\u9fff…（）；]+$")


def seconds_of(media):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", media],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


def unzip(zip_path, name, target):
    with zipfile.ZipFile(zip_path) as z, open(target, "wb") as f:
        f.write(z.read(name))
    return target


def rows(db, sql, key=KEY):
    """The rows of a query on a keyed database, as lists of texts (a
    field's line breaks kept: the fields are quoted)."""
    out = subprocess.run(["sqlcipher", "-bail", "-csv", db], input="PRAGMA key='%s';\n%s;\n" % (key, sql),
                         capture_output=True, text=True, check=True).stdout
    return [r for r in csv.reader(io.StringIO(out)) if r != ["ok"]]


class SampleContentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        # the packages as the content service offers them
        packages = os.path.join(cls.work.name, "packages")
        subprocess.run([sys.executable, os.path.join(TOOLS, "english-course", "make_english_packages.py"), packages,
                        "--key", KEY, "--no-sound"], check=True)
        subprocess.run([sys.executable, os.path.join(TOOLS, "composition-course", "make_composition_packages.py"), packages,
                        "--key", KEY, "--english-key", KEY, "--scrambler", SCRAMBLER], check=True)
        with open(os.path.join(packages, "courses.json"), encoding="utf-8") as f:
            catalog = json.load(f)["packages"]
        # each English book's recognition course, by the package's title
        cls.books = {}
        for p in catalog:
            for c in p["courseLists"]:
                if p["subjectId"] == 3 and c["typeId"] == 1:
                    cls.books[p["title"]] = unzip(os.path.join(packages, "files", "english", c["identity"] + ".zip"),
                                                  "course_data.db", os.path.join(cls.work.name, c["identity"] + ".db"))
        cls.composition = unzip(os.path.join(packages, "files", "composition", "comp_grade3_writing.zip"),
                                "composition_course_data.db", os.path.join(cls.work.name, "composition.db"))
        cls.video = os.path.join(packages, "files", "composition", "video", "lesson.mp4")
        cls.pinyin, cls.literacy = (
            unzip(os.path.join(packages, "files", "composition", name + ".zip"), "course_data.db",
                  os.path.join(cls.work.name, name + ".db")) for name in ("comp_pinyin_pinyin", "comp_literacy_characters"))
        # the pupils' dictionary and vocabulary test as the content service
        # serves them, made in a folder that an older version made before
        served = os.path.join(cls.work.name, "served")
        os.makedirs(os.path.join(served, "dict"))
        with open(os.path.join(served, ".made-v3"), "w"):
            pass
        with open(os.path.join(served, "dict", "qm_en_zh.db"), "w") as f:
            f.write("an older dictionary")
        subprocess.run(["bash", os.path.join(TOOLS, "content-service", "make-sample-content.sh"), served],
                       check=True, stdout=subprocess.DEVNULL)
        cls.dictionary = os.path.join(served, "dict", "qm_en_zh.db")
        cls.dictionary_key = dictionary.key_from_config(ENGINE_JSON, "dict", 0)
        cls.vocabulary = os.path.join(served, "vocabulary", "vocabulary.db")
        cls.vocabulary_key = dictionary.key_from_config(ENGINE_JSON, "vocabulary", 0)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_phrases_hold_no_stray_separators(self):
        for db in list(self.books.values()) + [self.pinyin, self.literacy]:
            for word, phrase, example in rows(db, "SELECT word, phrase, example FROM chapter"):
                for line in phrase.split("\n") + [example]:
                    self.assertNotIn("|", line, (db, word))
                for line in filter(None, phrase.split("\n")):
                    text, tab, meaning = line.partition("\t")
                    self.assertTrue(text.strip() and tab and meaning.strip(), (db, word, line))

    def test_phonetics_are_ipa_and_never_the_word(self):
        found = [r for db in self.books.values() for r in rows(db, "SELECT word, phonetic_uk, phonetic_us FROM chapter")]
        self.assertTrue(found)
        for word, uk, us in found:
            for phonetic in (uk, us):
                self.assertRegex(phonetic, r"^/[^/]+/$", word)
                self.assertNotEqual(phonetic.strip("/"), word)
                self.assertNotIn(word, phonetic)
        # stressed words mark their stress; the two kinds differ where the
        # languages do
        by_word = {w: (uk, us) for w, uk, us in found}
        self.assertEqual(by_word["panda"], ("/ˈpændə/", "/ˈpændə/"))
        self.assertEqual(by_word["weather"], ("/ˈweðə/", "/ˈweðər/"))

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

    def test_no_anchor_past_its_clip(self):
        # every video row plays the one lesson video, in each quality as long
        clip = seconds_of(self.video)
        self.assertEqual([round(seconds_of(self.video.replace(".mp4", q + ".mp4"))) for q in ("_720", "_480")],
                         [round(clip)] * 2)
        faults = []
        for video, time_point in rows(self.composition, "SELECT video_id, time_point FROM video_anchor"):
            h, m, s = (int(x) for x in time_point.split(":"))
            if h * 3600 + m * 60 + s >= clip:
                faults.append(("anchor", video, time_point))
        for video, duration in rows(self.composition, "SELECT video_id, duration FROM video"):
            if int(duration) != round(clip):
                faults.append(("duration", video, duration))
        self.assertEqual(faults, [], "the lesson video lasts %.1f s" % clip)

    def test_each_book_has_its_own_words(self):
        words = {title: {w for [w] in rows(db, "SELECT word FROM chapter")} for title, db in self.books.items()}
        self.assertEqual(sorted(words), ["小学英语 三年级上册", "小学英语 四年级下册"])
        self.assertEqual(sorted(set.intersection(*words.values())), [])

    def test_phrases_are_collocations_not_a_pattern(self):
        # a phrase with its word taken out is its pattern: one pattern for
        # several words is a template ("a big _", "my _ and your _"), one
        # phrase for several words filler ("a little note")
        users, faults = {}, []
        for db in self.books.values():
            for word, phrase in rows(db, "SELECT word, phrase FROM chapter"):
                lines = [line.partition("\t") for line in phrase.split("\n") if line]
                if len(lines) < 2:
                    faults.append(("fewer than two phrases", word))
                for english, _, chinese in lines:
                    if not re.fullmatch(r"[A-Za-z][A-Za-z' -]*[A-Za-z]", english) or not HAN.match(chinese):
                        faults.append(("a phrase of words and its Chinese", word, english))
                    pattern = re.sub(r"(?<![A-Za-z'])%s(?![A-Za-z'])" % re.escape(word), "_", english, flags=re.I)
                    users.setdefault(pattern, set()).add(word)
        faults += [("a pattern of %d words" % len(w), p, sorted(w)[:3]) for p, w in users.items() if len(w) > 1]
        self.assertEqual(faults[:12], [], "%d faults" % len(faults))

    def test_every_example_has_its_translation(self):
        faults = []
        for db in self.books.values():
            for word, example in rows(db, "SELECT word, example FROM chapter"):
                lines = example.split("\n")
                if not (len(lines) == 2 and SENTENCE.match(lines[0]) and CHINESE_SENTENCE.match(lines[1])):
                    faults.append(("example", word, example))
            # the sort game's sentence: a sentence and its meaning, its
            # pieces the sentence's words and the meaning's parts
            for word_id, example, meaning, english, chinese in rows(
                    db, "SELECT word_id, example, example_explaination, sequence_en, sequence_zh FROM game_sort"):
                english, chinese = json.loads(english), json.loads(chinese)
                if not (SENTENCE.match(example) and CHINESE_SENTENCE.match(meaning)
                        and english == re.findall(r"[A-Za-z]+(?:'[A-Za-z]+)*", example)
                        and "".join(chinese) == re.sub(r"[，。？！]", "", meaning)):
                    faults.append(("sort sentence", word_id, example, meaning))
        self.assertEqual(faults[:12], [], "%d faults" % len(faults))

    def test_knowledge_points_and_readings_are_written_texts(self):
        # an explanation of a few sentences, an example and a tip of their
        # own after a heading line, none of them the point's title again
        # ("外貌描写要具体：写作时要注意的地方。", "参考：外貌描写要具体")
        sentences = lambda text: len(re.findall(r"[。！？]", text))
        faults = []
        for title, explanation, example, tip in rows(
                self.composition, "SELECT title, explaination, example, reference FROM knowledge"):
            if sentences(explanation) < 2 or title in explanation:
                faults.append(("explanation", title, explanation))
            for kind, text in (("example", example), ("tip", tip)):
                heading, _, body = text.partition("\n")
                if not heading or sentences(body) < 1 or len(HAN_CHARACTER.findall(body)) < 20 or title in text:
                    faults.append((kind, title, text))
        # a model text of paragraphs, not "<p>我的老师的范文。</p>"
        for title, content in rows(self.composition, "SELECT title, content FROM reading"):
            if content.count("<p>") < 3 or len(HAN_CHARACTER.findall(content)) < 100 or "范文" in content:
                faults.append(("reading", title, content))
        self.assertEqual(faults, [])

    def test_no_text_holds_doubled_blanks(self):
        texts = []
        for db in self.books.values():
            texts += rows(db, "SELECT word, basic_explaination, all_explaination, phrase, example FROM chapter")
            texts += rows(db, "SELECT example, example_explaination FROM game_sort")
        texts += rows(self.composition, "SELECT title, explaination, example, reference FROM knowledge")
        texts += rows(self.composition, "SELECT title, content, question, answer FROM reading")
        faults = [text for row in texts for text in row for line in text.split("\n")
                  if "  " in line or line != line.strip()]
        self.assertTrue(texts)
        self.assertEqual(faults, [])

    def test_the_pinyin_course_teaches_pinyin_with_mandarin_sounds(self):
        english_words = {w for db in self.books.values() for [w] in rows(db, "SELECT word FROM chapter")}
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
        # names a few English words, not a test's 1,200, and each of them
        # is in the dictionary
        english = {w for [w] in rows(self.dictionary, "SELECT word FROM dict WHERE form = 1", self.dictionary_key)}
        self.assertGreater(len(english), 200)
        for word in english:
            self.assertLessEqual(len(word), 45, word)
        chinese = rows(self.dictionary, "SELECT word, basic_explaination FROM dict WHERE form = 2", self.dictionary_key)
        self.assertTrue(chinese)
        for word, listed in chinese:
            self.assertRegex(word, HAN)
            self.assertLessEqual(len(listed.split(";")), 10, word)
            self.assertLessEqual(set(listed.split(";")), english, word)
        # a benchmark's volume: made-up words fill up to the number asked
        volume = os.path.join(self.work.name, "volume.db")
        dictionary.write(volume, KEY, dictionary.DICT_SCHEMA, dictionary.dictionary_sql(2000))
        self.assertEqual(rows(volume, "SELECT count(*) FROM dict"), [["2000"]])

    def test_the_dictionary_reads_like_a_dictionary(self):
        self.maxDiff = None
        entries = rows(self.dictionary, "SELECT word, basic_explaination, all_explaination, phonetic_uk, phonetic_us, "
                       "phrase, example, reference FROM dict WHERE form = 1", self.dictionary_key)
        # every check names the headwords that fail it
        faults = {}

        def check(name, ok, word):
            if not ok:
                faults.setdefault(name, []).append(word)

        for word, basic, explanation, uk, us, phrase, example, reference in entries:
            check("a headword of letters", HEADWORD.match(word), word)
            texts = [basic, explanation, phrase, example, reference]
            check("said to be made up", not any("这是编的词" in t for t in texts), word)
            check("clean lines", all("|" not in line and "  " not in line and line == line.strip()
                                     for t in texts for line in t.split("\n")), word)
            # real IPA, never the word between slashes, except where IPA
            # writes a word as English does: consonants around one e
            # ("bed", "desk", "help")
            check("IPA", IPA.match(uk) and IPA.match(us), word)
            spelt_as_spoken = re.fullmatch(r"[bdfhklmnprstvwz]*e[bdfhklmnprstvwz]*", word) and not re.search(r"(.)\1", word)
            check("a phonetic that is not the word", spelt_as_spoken or word.lower() not in (uk.strip("/"), us.strip("/")), word)
            # a meaning after its part of speech, no number in it ("树17")
            check("a meaning", MEANING.match(basic) and explanation == "\n" + basic, word)
            check("a meaning without a number", not re.search(r"\d", basic), word)
            heading, *phrases = phrase.split("\n")
            check("phrases and their meanings", heading == "词组短语" and phrases and all(PHRASE.match(p) for p in phrases), word)
            check("an example and its translation", example and all(
                len(t.split("\n")) == 2 and SENTENCE.match(t.split("\n")[0]) and CHINESE_SENTENCE.match(t.split("\n")[1])
                for t in filter(None, (example, reference))), word)
        self.assertTrue(entries)
        self.assertEqual({name: (len(words), words[:5]) for name, words in faults.items()}, {})

    def test_vocabulary_questions_are_real_words_with_real_meanings(self):
        questions = rows(self.vocabulary, "SELECT stage, word, correct, error1, error2, error3, audio FROM exam",
                         self.vocabulary_key)
        # every level asks 100 questions of its stage, each word once
        stages = {}
        for stage, word, *_ in questions:
            stages.setdefault(stage, set()).add(word)
        self.assertEqual(sorted(stages), [str(s) for s in range(2, 9)])
        for stage, words in stages.items():
            self.assertGreaterEqual(len(words), 100, stage)
        self.assertEqual(len({q[1] for q in questions}), len(questions))
        for stage, word, correct, *wrong, audio in questions:
            self.assertRegex(word, r"^[a-z]+(-[a-z]+)*$")
            self.assertEqual(audio, word + ".mp3")
            options = [correct] + wrong
            self.assertEqual(len(set(options)), 4, word)
            for option in options:
                self.assertRegex(option, OPTION, word)
            # nothing gives the answer away: the wrong meanings are of the
            # same part of speech, and the right one is not twice as long
            self.assertEqual(len({o.split(" ")[0] for o in options}), 1, (word, options))
            self.assertFalse(len(correct) > max(len(o) for o in wrong) * 2, (word, options))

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
