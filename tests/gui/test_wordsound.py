"""The word pronunciation cache in the real client under Xvfb against the
local content service, which serves MP3s made here with espeak-ng and
ffmpeg: one request per word, the words the server lacks, hostile words,
sounds inside a course database and the pre-fetch."""

import json
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from content_service import ContentService  # noqa: E402
from quillmar_gui import Session
from test_page_data import rows
from test_pages import BOOTED

KEY = "PINE_CLAY_TOWN"
HOSTILE = "O'Brien \"quoted\" word"


def mp3(text, path):
    """A spoken MP3 of text at path."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "w.wav")
        subprocess.run(["espeak-ng", "-w", wav, text], check=True, capture_output=True)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", wav, "-codec:a", "libmp3lame", "-b:a", "32k", path],
                       check=True, capture_output=True)
    with open(path, "rb") as f:
        return f.read()


def fingerprint(data):
    return [len(data), sum((i + 1) * b for i, b in enumerate(data)) % 4294967291]


# `S` is the cache; `get(word, kind)` answers {ok, print} once its
# callbacks ran; `fp` the fingerprint of bytes as the test computes it.
READY = BOOTED + """
const S = w.WordSound;
w.Session.onlineConfig = {WORD_SOUND_URL: %s + '/files/sound'};
const fp = d => { const b = new Uint8Array(d); let s = 0;
  for (let i = 0; i < b.length; i++) s = (s + (i + 1) * b[i]) %% 4294967291; return [b.length, s]; };
// Calls go through the page's own timer, as the page's code makes them.
const later = (f, ...args) => w.setTimeout(f, 0, ...args);
const get = (word, kind = 1) => new Promise(resolve => later(S.sound, word, kind, d => resolve({ok: true, print: fp(d)}),
                                                            () => resolve({ok: false}), true));
// The start-up's own pre-fetch of the letters is stopped: the tests count
// every request the cache makes.
S.uninit();
if (!S.init()) throw new Error('no word sound database');
"""


class WordSoundTest(unittest.TestCase):
    def setUp(self):
        self.files = tempfile.TemporaryDirectory()
        sound = os.path.join(self.files.name, "sound")
        self.sounds = {
            ("uk", "apple"): mp3("apple", os.path.join(sound, "uk", "a", "apple.mp3")),
            ("us", "apple"): mp3("apple apple", os.path.join(sound, "us", "a", "apple.mp3")),
            ("uk", "pear"): mp3("pear", os.path.join(sound, "uk", "p", "pear.mp3")),
            ("uk", "hostile"): mp3("O Brien", os.path.join(sound, "uk", "o", HOSTILE.lower() + ".mp3")),
        }
        for letter in "bcd":
            self.sounds[("uk", letter)] = mp3(letter, os.path.join(sound, "uk", letter, letter + ".mp3"))
        # outside the served folder: a path that climbs must never reach it
        mp3("secret", os.path.join(self.files.name, "secret.mp3"))
        self.content = ContentService(files_dir=self.files.name)

    def tearDown(self):
        self.content.close()
        self.files.cleanup()

    def paths(self):
        return [urllib.parse.unquote(r["path"]) for r in self.content.recorded()]

    def run_page(self, name, body, screenshot=None):
        with Session(name=name) as s:
            result, proc, out, err = s.run_client(READY % json.dumps(self.content.base) + body,
                                                  screenshot=screenshot, timeout=60)
            self.assertEqual(proc.returncode, 0, err)
            database = os.path.join(s.workdir, "data", "system", "word_sound.db")
            stored = rows(database, KEY, "SELECT word, length(sound), create_at > 1700000000 FROM sound_uk ORDER BY word;")
            schema = rows(database, KEY, "SELECT sql FROM sqlite_master WHERE name = 'sound_us';")
            outside = os.listdir(s.workdir)
        return result, err, stored, schema, outside

    def test_fetched_once_missing_once_and_hostile_words(self):
        body = """
const out = {};
out.first = await get('Apple');
out.again = await get('apple.mp3');       // the same name: from the database
out.us = await get('apple', 2);           // the other kind is its own sound
out.both = await Promise.all([get('pear'), get('PEAR')]);   // one transfer for two callers at once
out.missing = [await get('nosuchword'), await get('nosuchword')];
S.clearnNotExistsQueue();                 // logout: may be asked again
out.afterLogout = await get('nosuchword');
out.hostile = [await get(%s), await get(%s)];
out.climbing = await get('../../secret');
out.bad = [await get(''), await get(42)];
return out;
""" % (json.dumps(HOSTILE), json.dumps(HOSTILE.lower() + ".mp3"))
        r, err, stored, schema, _ = self.run_page("wordsound-fetch", body)
        print_of = lambda kind, word: {"ok": True, "print": fingerprint(self.sounds[(kind, word)])}
        self.assertEqual(r["first"], print_of("uk", "apple"), err)
        self.assertEqual(r["again"], print_of("uk", "apple"))
        self.assertEqual(r["us"], print_of("us", "apple"))
        self.assertEqual(r["both"], [print_of("uk", "pear")] * 2)
        self.assertEqual(r["missing"], [{"ok": False}] * 2)
        self.assertEqual(r["afterLogout"], {"ok": False})
        self.assertEqual(r["hostile"], [print_of("uk", "hostile")] * 2)
        self.assertEqual(r["climbing"], {"ok": False})
        self.assertEqual(r["bad"], [{"ok": False}] * 2)
        paths = self.paths()
        base = "/files/sound/"
        self.assertEqual(paths.count(base + "uk/a/apple.mp3"), 1)
        self.assertEqual(paths.count(base + "us/a/apple.mp3"), 1)
        self.assertEqual(paths.count(base + "uk/p/pear.mp3"), 1)
        self.assertEqual(paths.count(base + "uk/n/nosuchword.mp3"), 2)   # once, then once after logout
        self.assertEqual(paths.count(base + "uk/o/" + HOSTILE.lower() + ".mp3"), 1)
        # the climbing word travels as one encoded path segment
        raw = [r["path"] for r in self.content.recorded() if "secret" in r["path"]]
        self.assertEqual(len(raw), 1)
        self.assertIn("uk/s/", urllib.parse.unquote(raw[0]))
        self.assertEqual(len(paths), 7)   # the six above and the climbing one: nothing else
        sizes = {word: int(n) for word, n, _ in stored}
        self.assertEqual(sizes, {"apple.mp3": len(self.sounds[("uk", "apple")]),
                                 "pear.mp3": len(self.sounds[("uk", "pear")]),
                                 HOSTILE.lower() + ".mp3": len(self.sounds[("uk", "hostile")])})
        self.assertTrue(all(row[2] == "1" for row in stored))
        self.assertEqual(schema, [["CREATE TABLE sound_us (word\tTEXT NOT NULL UNIQUE,sound\tBLOB,create_at\tINTEGER,"
                                   "PRIMARY KEY(word))"]])
        for text in ("server have no sound: nosuchword.mp3", "get sound error, nosuchword.mp3 in not exists queue.",
                     "get sound error, word is empty.", "get sound error, word not is string."):
            self.assertIn(text, err)

    def test_stored_sounds_outlive_the_run(self):
        # The next start plays a stored word (the hostile one too) from the
        # keyed database without asking the server again.
        body = """
return [await get('Apple'), await get(%s)];
""" % json.dumps(HOSTILE)
        with Session(name="wordsound-restart") as s:
            runs = []
            for _ in range(2):
                self.content.clear()
                result, proc, out, err = s.run_client(READY % json.dumps(self.content.base) + body, timeout=60)
                self.assertEqual(proc.returncode, 0, err)
                runs.append((result, self.paths()))
        expected = [{"ok": True, "print": fingerprint(self.sounds[("uk", "apple")])},
                    {"ok": True, "print": fingerprint(self.sounds[("uk", "hostile")])}]
        self.assertEqual(runs[0], (expected, ["/files/sound/uk/a/apple.mp3", "/files/sound/uk/o/" + HOSTILE.lower() + ".mp3"]))
        self.assertEqual(runs[1], (expected, []))

    def test_course_database_sounds_and_prefetch(self):
        body = """
const out = {};
const SQ = w.SQLite;
const course = SQ.create(w.HOME + 'data/course.db',
  'CREATE TABLE res(word_id INTEGER, audio_uk BLOB, audio_us BLOB);' +
  'CREATE TABLE exam(id INTEGER PRIMARY KEY, type INTEGER, word_id INTEGER, audio_uk BLOB, audio_us BLOB);', 'course key');
course.insert('res', {word_id: 1, audio_uk: new Uint8Array([1, 2, 3]), audio_us: new Uint8Array([4, 5])});
course.insert('exam', {type: 1, word_id: 7, audio_uk: new Uint8Array([9]), audio_us: new Uint8Array([8, 8])});
course.insert('exam', {type: 2, word_id: 8, audio_uk: new Uint8Array([6])});
const local = (id, word, kind) => new Promise(resolve => later(S.soundLocal, id, word, kind, course,
  d => resolve({ok: true, print: fp(d)}), () => resolve({ok: false})));
out.res = [await local(1, 'apple', 1), await local(1, 'apple', 2)];
out.fallback = await local(2, 'apple', 1);       // no row: the cache, then the server
out.notInteger = await local('1', 'apple', 1);
const exam = [];
later(S.soundExamLocal, 7, 'x', 2, course, d => exam.push(fp(d)));
later(S.soundExamLocal, 8, 'x', 1, course, () => exam.push('no'));
later(S.soundExamLocal, 9, 'x', 1, course, () => exam.push('no'));
await new Promise(r => setTimeout(r, 200));
out.examSounds = exam;
// pre-fetch: one request every 800 ms, stored ones and repeats left out
later(S.cacheSound, ['b', 'c', 'B', '', 7, 'apple', 'd'], 1);
await new Promise(r => setTimeout(r, 3500));
const got = [];
for (const word of ['b', 'c', 'd']) got.push(await get(word));
out.prefetched = got.map(g => g.ok);
return out;
"""
        r, err, stored, _, _ = self.run_page("wordsound-course", body)
        self.assertEqual(r["res"], [{"ok": True, "print": fingerprint(b"\1\2\3")},
                                    {"ok": True, "print": fingerprint(b"\4\5")}], err)
        self.assertEqual(r["fallback"], {"ok": True, "print": fingerprint(self.sounds[("uk", "apple")])})
        self.assertEqual(r["notInteger"], {"ok": False})
        self.assertEqual(r["examSounds"], [fingerprint(b"\x08\x08")])
        self.assertEqual(r["prefetched"], [True] * 3)   # stored by the pre-fetch: no request of their own below
        self.assertIn("cache sound done.", err)
        self.assertIn("table res not exists audio, request remote", err)
        paths = self.paths()
        self.assertEqual([p for p in paths if p.startswith("/files/sound/uk/") and len(p) == len("/files/sound/uk/b/b.mp3")],
                         ["/files/sound/uk/b/b.mp3", "/files/sound/uk/c/c.mp3", "/files/sound/uk/d/d.mp3"])
        self.assertEqual(paths.count("/files/sound/uk/a/apple.mp3"), 1)


if __name__ == "__main__":
    unittest.main()
