#!/usr/bin/env python3
"""Makes a sample English course database ("course_data.db"), keyed like
the downloaded ones, for tests and the local content service.

    make_english_course.py OUT --type 1|2|3 (--key KEY | --conf quillmar.conf)
                           [--book 3a|4b] [--chapters N] [--lessons N] [--words N]

The words are those of the sample books written by hand beside this file
(book-3a.tsv 三年级上册, book-4b.tsv 四年级下册): each with its IPA, its
meaning, real phrases with their translations, an example with its
translation, and the example as the sort game's sentence. --book takes
one book's words; without it the books follow each other. The course has
N chapters of N lessons of N words, filled in book order; word ids are
unique in the course. A course larger than its words (a test's volume)
repeats them numbered ("ruler2", "尺子2"). A few words show the screens'
edge cases as real books have them: their phrases hold the word only in
another form ("ear": "big ears"), and the last word of each lesson has no
exam rows. The word-sound table "res" is there but empty: the client then
asks the content service for each sound, as for a course shipped without
its sounds. The database is written with the sqlcipher tool."""

import argparse
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# The sample books: (name, title); book-<name>.tsv holds the words.
BOOKS = (("3a", "三年级上册"), ("4b", "四年级下册"))

SCHEMA = """
CREATE TABLE chapter (id INTEGER PRIMARY KEY, chapter_id INTEGER, lesson_id INTEGER, word_id INTEGER, word TEXT,
  word_sort INTEGER, chapter_sort INTEGER, chapter_title TEXT, lesson TEXT, basic_explaination TEXT,
  all_explaination TEXT, phrase TEXT, example TEXT, reference TEXT, photo TEXT, audio TEXT, phonetic_uk TEXT,
  phonetic_us TEXT);
CREATE TABLE exam (id INTEGER PRIMARY KEY, word_id INTEGER, type INTEGER, word TEXT, correct TEXT, error1 TEXT,
  error2 TEXT, error3 TEXT);
CREATE TABLE res (word_id INTEGER PRIMARY KEY, audio_uk BLOB, audio_us BLOB);
CREATE TABLE game_sort (word_id INTEGER, example TEXT, example_explaination TEXT, sequence_en TEXT,
  sequence_zh TEXT, difficulty INTEGER, version INTEGER);
"""

# the sort game's English pieces: words, an apostrophe inside one kept
ENGLISH_PIECE = re.compile(r"[A-Za-z]+(?:'[A-Za-z]+)*")
# a Chinese piece that is punctuation alone is not a piece to sort
PUNCTUATION = re.compile(r"^[，。？！、；：,.?!]+$")


def sql_text(value):
    if value is None:
        return "NULL"
    if isinstance(value, bytes):
        return "X'%s'" % value.hex()
    if isinstance(value, int):
        return str(value)
    return "'" + str(value).replace("'", "''") + "'"


def insert(table, row):
    return "INSERT INTO %s (%s) VALUES (%s);" % (table, ",".join(row), ",".join(sql_text(v) for v in row.values()))


def read_table(path, columns):
    """The rows of a tab-separated data file (lines starting with "#" are
    comments), each with at least `columns` fields; SystemExit naming the
    line that has fewer."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) < columns:
                raise SystemExit("%s:%d: fewer than %d fields" % (path, number, columns))
            rows.append(fields)
    return rows


def read_book(name):
    """The words of a sample book, in course order: {word, pos, meaning,
    uk, us, extension, example, translation (its pieces apart by blanks),
    phrases [(English, Chinese)]}; SystemExit naming a word whose phrase
    has no translation."""
    path = os.path.join(HERE, "book-%s.tsv" % name)
    words = []
    for fields in read_table(path, 11):
        word, meaning, uk, us, extension, example, translation = fields[:7]
        if len(fields) % 2 == 0:
            raise SystemExit("%s: a phrase of %s has no translation" % (path, word))
        pos, _, chinese = meaning.partition(" ")
        words.append({"word": word, "pos": pos, "meaning": chinese, "uk": uk, "us": us, "extension": extension,
                      "example": example, "translation": translation, "phrases": list(zip(fields[7::2], fields[8::2]))})
    return words


def book_words(book=None):
    """The words of one book, or of every book in order."""
    return [w for name, _ in BOOKS if book in (None, name) for w in read_book(name)]


def numbered(entry, rounds):
    """A book word again in a course larger than its words."""
    return dict(entry, word="%s%d" % (entry["word"], rounds + 1), meaning="%s%d" % (entry["meaning"], rounds + 1))


def listed(word, n, known):
    """A word of a given list: the book's entry when it has one, else the
    bare word with a meaning to ask."""
    entry = known.get(word.lower())
    if entry:
        return dict(entry, word=word)
    return {"word": word, "pos": "n.", "meaning": "词%d" % (n + 1), "uk": "", "us": "", "extension": "", "example": "",
            "translation": "", "phrases": []}


def sentence(entry):
    """The example's two lines as the course shows them, and its sort-game
    pieces (English words, Chinese pieces)."""
    chinese = "".join(entry["translation"].split())
    english = ENGLISH_PIECE.findall(entry["example"])
    pieces = [p for p in entry["translation"].split() if not PUNCTUATION.match(p)]
    text = "%s\n%s" % (entry["example"], chinese) if entry["example"] else ""
    return text, chinese, english, pieces


def course_entries(total, book=None, word_list=None):
    words = book_words(book)
    everyone = [words[k % len(words)] if k < len(words) else numbered(words[k % len(words)], k // len(words))
                for k in range(total)]
    # a given word list replaces the words from the start
    known = {w["word"]: w for w in book_words()}
    for k, word in enumerate((word_list or [])[:total]):
        everyone[k] = listed(word, k, known)
    return everyone


def course_sql(course_type, chapters, lessons, words, word_list=None, book=None):
    statements = [SCHEMA]
    n = 0
    exam_id = 1
    total = chapters * lessons * words
    everyone = course_entries(total, book, word_list)
    for c in range(chapters):
        chapter_id = 10 * (c + 1)
        for lesson_no in range(lessons):
            lesson_id = chapter_id * 100 + lesson_no + 1
            for w in range(words):
                e = everyone[n]
                word, meaning = e["word"], e["meaning"]
                word_id = 1000 + n
                others = [everyone[(n + k) % total] for k in (1, 2, 3)]
                basic = "%s %s\\n" % (e["pos"], meaning)
                example, chinese, english, pieces = sentence(e)
                statements.append(insert("chapter", {
                    "id": n + 1, "chapter_id": chapter_id, "lesson_id": lesson_id, "word_id": word_id, "word": word,
                    "word_sort": w + 1, "chapter_sort": c + 1, "chapter_title": "Unit %d" % (c + 1),
                    "lesson": "Lesson %d" % (lesson_no + 1), "basic_explaination": basic,
                    "all_explaination": basic + e["extension"],
                    "phrase": "\n".join("%s\t%s" % p for p in e["phrases"]),
                    "example": example, "reference": "", "photo": "img/%s.png" % word,
                    "audio": "%s.mp3" % word, "phonetic_uk": "/%s/" % e["uk"] if e["uk"] else "",
                    "phonetic_us": "/%s/" % e["us"] if e["us"] else ""}))
                if w != words - 1:
                    for exam_type, prompt, correct, wrong in (
                            (1, word, meaning, [o["meaning"] for o in others]),
                            (2, meaning, word, [o["word"] for o in others]),
                            (3, word, meaning, [o["meaning"] for o in others])):
                        statements.append(insert("exam", {
                            "id": exam_id, "word_id": word_id, "type": exam_type, "word": prompt, "correct": correct,
                            "error1": wrong[0], "error2": wrong[1], "error3": wrong[2]}))
                        exam_id += 1
                if english:
                    statements.append(insert("game_sort", {
                        "word_id": word_id, "example": e["example"], "example_explaination": chinese,
                        "sequence_en": json.dumps(english), "sequence_zh": json.dumps(pieces, ensure_ascii=False),
                        "difficulty": 1, "version": course_type}))
                n += 1
    return "\n".join(statements)


def conf_value(path, name):
    """The value of `name` in a quillmar.conf (its lines are name=value)."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.strip() == name:
                return value.strip()
    raise SystemExit("%s holds no %s" % (path, name))


def key_from_conf(path):
    return conf_value(path, "english_db_password")


def course_words(chapters, lessons, words, book=None):
    """The words of a course of that size, in course order."""
    return [e["word"] for e in course_entries(chapters * lessons * words, book)]


def write_keyed(out, key, sql):
    """Writes a keyed database of `sql` to out (replaced); RuntimeError when
    sqlcipher fails, and then no file is left."""
    if os.path.exists(out):
        os.remove(out)
    script = "PRAGMA key=%s;\nBEGIN;\n%s\nCOMMIT;\n" % (sql_text(key), sql)
    proc = subprocess.run(["sqlcipher", "-bail", out], input=script, capture_output=True, text=True)
    if proc.returncode != 0 or proc.stderr:
        if os.path.exists(out):
            os.remove(out)
        raise RuntimeError("sqlcipher: " + proc.stderr)


def write_course(out, course_type, key, chapters, lessons, words, word_list=None, book=None):
    """Writes the keyed course database to out (replaced); RuntimeError when
    sqlcipher fails, and then no file is left."""
    write_keyed(out, key, course_sql(course_type, chapters, lessons, words, word_list, book))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the database file to write (replaced)")
    parser.add_argument("--type", type=int, choices=(1, 2, 3), required=True)
    keys = parser.add_mutually_exclusive_group(required=True)
    keys.add_argument("--key", help="the course database password")
    keys.add_argument("--conf", help="a quillmar.conf whose english_db_password keys the file")
    parser.add_argument("--book", choices=[name for name, _ in BOOKS], help="one sample book's words (default: every book's)")
    parser.add_argument("--chapters", type=int, default=2)
    parser.add_argument("--lessons", type=int, default=2)
    parser.add_argument("--words", type=int, default=8)
    parser.add_argument("--word-list", help="comma-separated words that replace the first sample words")
    args = parser.parse_args()
    if min(args.chapters, args.lessons, args.words) < 1:
        raise SystemExit("chapters, lessons and words must be at least 1")
    key = args.key if args.key is not None else key_from_conf(args.conf)
    try:
        word_list = [w for w in args.word_list.split(",") if w] if args.word_list else None
        write_course(args.out, args.type, key, args.chapters, args.lessons, args.words, word_list, args.book)
    except RuntimeError as e:
        sys.exit(str(e))


if __name__ == "__main__":
    main()
