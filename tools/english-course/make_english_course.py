#!/usr/bin/env python3
"""Makes a sample English course database ("course_data.db"), keyed like
the downloaded ones, for tests and the local content service.

    make_english_course.py OUT --type 1|2|3 (--key KEY | --conf quillmar.conf)
                           [--chapters N] [--lessons N] [--words N]

Every word, phrase and sentence is made up here. The course has N chapters
of N lessons of N words; word ids are unique in the course. Some words are
chosen to show the screens' edge cases: every fifth word has no phrases
(its explanation stands in), every seventh has only a phrase that does not
hold the word, and the last word of each lesson has no exam rows. The
word-sound table "res" is there but empty: the client then asks the content
service for each sound, as for a course shipped without its sounds.
The database is written with the sqlcipher tool."""

import argparse
import json
import os
import subprocess
import sys

# (word, meaning) pairs the sample words are made from.
BASE_WORDS = [
    ("apple", "苹果"), ("river", "河流"), ("window", "窗户"), ("garden", "花园"), ("pencil", "铅笔"),
    ("orange", "橙子"), ("teacher", "老师"), ("bridge", "桥"), ("winter", "冬天"), ("market", "市场"),
    ("letter", "信"), ("mountain", "山"), ("kitchen", "厨房"), ("rabbit", "兔子"), ("yellow", "黄色"),
    ("morning", "早晨"), ("doctor", "医生"), ("island", "岛"), ("candle", "蜡烛"), ("forest", "森林"),
    ("ticket", "票"), ("button", "纽扣"), ("school", "学校"), ("summer", "夏天"), ("friend", "朋友"),
    ("flower", "花"), ("basket", "篮子"), ("village", "村庄"), ("dragon", "龙"), ("planet", "行星"),
]

# British and American pronunciations of the base words, in IPA.
PHONETICS = {
    "apple": ("ˈæpl", "ˈæpl"), "river": ("ˈrɪvə", "ˈrɪvər"), "window": ("ˈwɪndəʊ", "ˈwɪndoʊ"),
    "garden": ("ˈɡɑːdn", "ˈɡɑːrdn"), "pencil": ("ˈpensl", "ˈpensl"), "orange": ("ˈɒrɪndʒ", "ˈɔːrɪndʒ"),
    "teacher": ("ˈtiːtʃə", "ˈtiːtʃər"), "bridge": ("brɪdʒ", "brɪdʒ"), "winter": ("ˈwɪntə", "ˈwɪntər"),
    "market": ("ˈmɑːkɪt", "ˈmɑːrkɪt"), "letter": ("ˈletə", "ˈletər"), "mountain": ("ˈmaʊntən", "ˈmaʊntn"),
    "kitchen": ("ˈkɪtʃɪn", "ˈkɪtʃɪn"), "rabbit": ("ˈræbɪt", "ˈræbɪt"), "yellow": ("ˈjeləʊ", "ˈjeloʊ"),
    "morning": ("ˈmɔːnɪŋ", "ˈmɔːrnɪŋ"), "doctor": ("ˈdɒktə", "ˈdɑːktər"), "island": ("ˈaɪlənd", "ˈaɪlənd"),
    "candle": ("ˈkændl", "ˈkændl"), "forest": ("ˈfɒrɪst", "ˈfɔːrɪst"), "ticket": ("ˈtɪkɪt", "ˈtɪkɪt"),
    "button": ("ˈbʌtn", "ˈbʌtn"), "school": ("skuːl", "skuːl"), "summer": ("ˈsʌmə", "ˈsʌmər"),
    "friend": ("frend", "frend"), "flower": ("ˈflaʊə", "ˈflaʊər"), "basket": ("ˈbɑːskɪt", "ˈbæskɪt"),
    "village": ("ˈvɪlɪdʒ", "ˈvɪlɪdʒ"), "dragon": ("ˈdræɡən", "ˈdræɡən"), "planet": ("ˈplænɪt", "ˈplænɪt"),
}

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


def sample_word(n):
    """The n-th word of the course (0-based): the base words, then numbered."""
    word, meaning = BASE_WORDS[n % len(BASE_WORDS)]
    rounds = n // len(BASE_WORDS)
    return (word, meaning) if rounds == 0 else ("%s%d" % (word, rounds + 1), "%s%d" % (meaning, rounds + 1))


def phrases(n, word, meaning):
    if n % 5 == 4:
        return ""
    if n % 7 == 6:
        return "a little note\t一张小纸条"
    return "the %s.\t这个%s。\na big %s\t一个大%s\nmy %s and your %s\t我的%s和你的%s" % (
        word, meaning, word, meaning, word, word, meaning, meaning)


def phonetics(word):
    """The word's British and American phonetics ("/.../"); a numbered
    sample word sounds as its base word, and a word of a given list that
    is not a base word has none."""
    uk_us = PHONETICS.get(word.lower().rstrip("0123456789"))
    return tuple("/%s/" % p for p in uk_us) if uk_us else ("", "")


def course_sql(course_type, chapters, lessons, words, word_list=None):
    statements = [SCHEMA]
    n = 0
    exam_id = 1
    total = chapters * lessons * words
    everyone = [sample_word(k) for k in range(total)]
    # a given word list replaces the sample words from the start, keeping
    # a known word's meaning
    meanings = {w: m for w, m in BASE_WORDS}
    for k, word in enumerate((word_list or [])[:total]):
        everyone[k] = (word, meanings.get(word.lower(), "词%d" % (k + 1)))
    for c in range(chapters):
        chapter_id = 10 * (c + 1)
        for lesson_no in range(lessons):
            lesson_id = chapter_id * 100 + lesson_no + 1
            for w in range(words):
                word, meaning = everyone[n]
                word_id = 1000 + n
                uk, us = phonetics(word)
                others = [everyone[(n + k) % total] for k in (1, 2, 3)]
                statements.append(insert("chapter", {
                    "id": n + 1, "chapter_id": chapter_id, "lesson_id": lesson_id, "word_id": word_id, "word": word,
                    "word_sort": w + 1, "chapter_sort": c + 1, "chapter_title": "Unit %d" % (c + 1),
                    "lesson": "Lesson %d" % (lesson_no + 1), "basic_explaination": "n. %s\\n" % meaning,
                    "all_explaination": "n. %s\\n(复数) %ss" % (meaning, word), "phrase": phrases(n, word, meaning),
                    "example": "I like the %s." % word, "reference": "", "photo": "img/%s.png" % word,
                    "audio": "%s.mp3" % word, "phonetic_uk": uk, "phonetic_us": us}))
                if w != words - 1:
                    for exam_type, prompt, correct, wrong in (
                            (1, word, meaning, [m for _, m in others]),
                            (2, meaning, word, [o for o, _ in others]),
                            (3, word, meaning, [m for _, m in others])):
                        statements.append(insert("exam", {
                            "id": exam_id, "word_id": word_id, "type": exam_type, "word": prompt, "correct": correct,
                            "error1": wrong[0], "error2": wrong[1], "error3": wrong[2]}))
                        exam_id += 1
                for difficulty in (1, 2):
                    en = ["I", "like", "the", word] if difficulty == 1 else ["the", word, "is", "here"]
                    zh = ["我", "喜欢", "这个", meaning] if difficulty == 1 else ["这个", meaning, "在", "这里"]
                    statements.append(insert("game_sort", {
                        "word_id": word_id, "example": " ".join(en) + ".", "example_explaination": "".join(zh) + "。",
                        "sequence_en": json.dumps(en), "sequence_zh": json.dumps(zh, ensure_ascii=False),
                        "difficulty": difficulty, "version": course_type}))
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


def course_words(chapters, lessons, words):
    """The words of a course of that size, in course order."""
    return [sample_word(k)[0] for k in range(chapters * lessons * words)]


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


def write_course(out, course_type, key, chapters, lessons, words, word_list=None):
    """Writes the keyed course database to out (replaced); RuntimeError when
    sqlcipher fails, and then no file is left."""
    write_keyed(out, key, course_sql(course_type, chapters, lessons, words, word_list))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the database file to write (replaced)")
    parser.add_argument("--type", type=int, choices=(1, 2, 3), required=True)
    keys = parser.add_mutually_exclusive_group(required=True)
    keys.add_argument("--key", help="the course database password")
    keys.add_argument("--conf", help="a quillmar.conf whose english_db_password keys the file")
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
        write_course(args.out, args.type, key, args.chapters, args.lessons, args.words, word_list)
    except RuntimeError as e:
        sys.exit(str(e))


if __name__ == "__main__":
    main()
