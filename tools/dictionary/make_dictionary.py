#!/usr/bin/env python3
"""Makes the sample English-Chinese dictionary and vocabulary-test databases
that the local content service hands out, keyed like the downloaded ones.

    make_dictionary.py dict OUT (--key KEY | --config engine.json [--index N]) [--words N] [--extra FILE]
    make_dictionary.py vocabulary OUT (--key KEY | --config engine.json) [--per-stage N]

The key is never built in: --config reads it from the online configuration
of the local API service's data file (the "password" of its "DICT" entry N,
or of "VOCABULARY"), which is where the client learns it too.

Every entry is made up here. The dictionary holds a few hand-written entries
that show the screens' edge cases (a prefix inside another word, an
apostrophe, "%" and "_" in headwords, markup and entities in examples,
Chinese headwords listing English words separated by ";"), the entries of
--extra (a JSON list of {"word", "meaning"} for an English headword or
{"word", "english": "a;b"} for a Chinese one: what a test needs beyond a
dictionary, such as headwords at a length bound), then made-up words up to
--words in all. The vocabulary database holds --per-stage questions for
each stage 2 to 8. Both are written with the sqlcipher tool."""

import argparse
import json
import os
import random
import subprocess
import sys

# The SQL text helpers of the course maker beside this folder.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "english-course"))
from make_english_course import insert, sql_text  # noqa: E402

DICT_SCHEMA = """
CREATE TABLE dict (id INTEGER PRIMARY KEY, word TEXT NOT NULL, form INTEGER NOT NULL, basic_explaination TEXT,
  all_explaination TEXT, phonetic_uk TEXT, phonetic_us TEXT, phrase TEXT, example TEXT, reference TEXT);
CREATE INDEX dict_word ON dict (word COLLATE NOCASE);
"""

VOCABULARY_SCHEMA = """
CREATE TABLE exam (id INTEGER PRIMARY KEY, stage INTEGER NOT NULL, difficulty INTEGER NOT NULL, word TEXT,
  correct TEXT, error1 TEXT, error2 TEXT, error3 TEXT, audio TEXT, word_id INTEGER);
"""

# (word, meaning, phrase lines, example, reference) of the hand-written entries.
ENTRIES = [
    ("apple", "n. 苹果；苹果树", ["an apple a day 一天一个苹果", "apple pie 苹果派"],
     "I eat an <b>apple</b> &amp; a pear.\n我吃一个苹果和一个梨。", "Apple trees grow here.\n这里长苹果树。"),
    ("apply", "v. 申请；应用", ["apply for 申请"], "Apply the rule.\n运用这条规则。", ""),
    ("application", "n. 申请；应用程序", ["job application 求职申请"], "Send the application.\n寄出申请。", ""),
    ("applaud", "v. 鼓掌", [], "They applaud.\n他们鼓掌。", ""),
    ("pineapple", "n. 菠萝", ["pineapple juice 菠萝汁"], "A pineapple is sweet.\n菠萝是甜的。", ""),
    ("snapple", "n. 示例词", [], "Snapple is made up.\n这是编的词。", ""),
    ("pear", "n. 梨", ["pear tree 梨树"], "A pear is green.\n梨是绿色的。", ""),
    ("o'clock", "adv. …点钟", ["six o'clock 六点钟"], "It is six o'clock.\n现在六点钟。", ""),
    ("100%", "adj. 百分之百的", [], "I am 100% sure.\n我百分之百确定。", ""),
    ("a_b", "n. 带下划线的示例词", [], "An a_b word.\n带下划线的词。", ""),
    ("axb", "n. 示例词", [], "Axb is made up.\n这是编的词。", ""),
    ("fruit", "n. 水果", ["fruit salad 水果沙拉"], "Fruit is good.\n水果很好。", ""),
    ("book", "n. 书", ["a good book 一本好书"], "Read the book.\n读这本书。", ""),
]

# Chinese headwords (form 2): the English words they list, separated by ";".
CHINESE = [("苹果", "apple;pineapple"), ("水果", "fruit"), ("书", "book")]

SYLLABLES = ["ba", "ce", "di", "fo", "gu", "ha", "je", "ki", "lo", "mu", "na", "pe", "qui", "ra", "se", "ti",
             "vo", "wu", "xa", "ye", "zo", "bri", "cla", "dro", "fle", "gri", "pla", "sto", "tre", "vin"]
MEANINGS = ["树", "河", "山", "花", "鸟", "云", "石", "风", "灯", "桥"]


def made_up_word(n):
    """The n-th made-up word: syllables of n in base len(SYLLABLES); distinct
    for every n and never one of the hand-written words."""
    parts = []
    n += len(SYLLABLES)  # at least two syllables
    while n:
        n, r = divmod(n, len(SYLLABLES))
        parts.append(SYLLABLES[r])
    return "".join(reversed(parts)) + "k"


def english_row(word, meaning, phrases, example, reference):
    # The explanation and the phrase text start with a line of their own, as
    # the downloaded dictionaries do; the screens drop it.
    return {"word": word, "form": 1, "basic_explaination": meaning, "all_explaination": "\n" + meaning,
            "phonetic_uk": "/%s/" % word, "phonetic_us": "/%s/" % word,
            "phrase": "\n".join(["词组短语"] + phrases), "example": example, "reference": reference}


def chinese_row(word, english):
    return {"word": word, "form": 2, "basic_explaination": english, "all_explaination": english}


def extra_rows(path):
    """The rows of an --extra file; SystemExit naming what is wrong."""
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    rows = []
    for n, e in enumerate(entries if isinstance(entries, list) else [None]):
        if not isinstance(e, dict) or not isinstance(e.get("word"), str) or not e["word"] or \
                not isinstance(e.get("meaning", e.get("english")), str) or ("meaning" in e) == ("english" in e):
            raise SystemExit("%s: entry %d is not {word, meaning} or {word, english}" % (path, n))
        rows.append(english_row(e["word"], e["meaning"], [], "", "") if "meaning" in e else chinese_row(e["word"], e["english"]))
    return rows


def dictionary_sql(words, extra=()):
    statements = [insert("dict", english_row(*e)) for e in ENTRIES]
    statements += [insert("dict", chinese_row(zh, en)) for zh, en in CHINESE]
    statements += [insert("dict", row) for row in extra]
    for n in range(max(0, words - len(statements))):
        word = made_up_word(n)
        meaning = "n. " + MEANINGS[n % len(MEANINGS)] + str(n)
        statements.append(insert("dict", english_row(word, meaning, ["%s phrase %s短语" % (word, meaning)],
                                                     "A %s here.\n这里有%s。" % (word, meaning), "")))
    return "\n".join(statements)


def vocabulary_sql(per_stage):
    rnd = random.Random(7)
    statements = []
    word_id = 5000
    for stage in range(2, 9):
        for i in range(per_stage):
            word = "s%dword%d" % (stage, i)
            options = ["释义%d-%d-%d" % (stage, i, k) for k in range(4)]
            statements.append(insert("exam", {
                "stage": stage, "difficulty": rnd.randint(1, 10), "word": word, "correct": options[0],
                "error1": options[1], "error2": options[2], "error3": options[3], "audio": word + ".mp3",
                "word_id": word_id}))
            word_id += 1
    return "\n".join(statements)


def key_from_config(path, kind, index):
    """The password of the dictionary entry `index` or of the vocabulary
    entry in an api-service data file's online configuration."""
    with open(path, encoding="utf-8") as f:
        config = json.load(f)["OnlineConfig"]["config"]
    entry = config.get("DICT" if kind == "dict" else "VOCABULARY")
    if isinstance(entry, str):
        entry = json.loads(entry)
    if kind == "dict":
        entry = entry[index] if isinstance(entry, list) and 0 <= index < len(entry) else None
    if not isinstance(entry, dict) or not isinstance(entry.get("password"), str):
        raise SystemExit("%s holds no password for that %s entry" % (path, kind))
    return entry["password"]


def write(out, key, schema, body):
    if os.path.exists(out):
        os.remove(out)
    script = "PRAGMA key=%s;\nBEGIN;\n%s\n%s\nCOMMIT;\n" % (sql_text(key), schema, body)
    proc = subprocess.run(["sqlcipher", "-bail", out], input=script, capture_output=True, text=True)
    if proc.returncode != 0 or proc.stderr:
        if os.path.exists(out):
            os.remove(out)
        sys.exit("sqlcipher: " + proc.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=("dict", "vocabulary"))
    parser.add_argument("out", help="the database file to write (replaced)")
    keys = parser.add_mutually_exclusive_group(required=True)
    keys.add_argument("--key", help="the database password")
    keys.add_argument("--config", help="an api-service data file whose online configuration holds the password")
    parser.add_argument("--index", type=int, default=0, help="the DICT entry of --config (dict only)")
    parser.add_argument("--words", type=int, default=200, help="entries in the dictionary (dict only)")
    parser.add_argument("--extra", help="a JSON file of further entries (dict only; tests give their own)")
    parser.add_argument("--per-stage", type=int, default=120, help="questions per stage (vocabulary only)")
    args = parser.parse_args()
    key = args.key if args.key is not None else key_from_config(args.config, args.kind, args.index)
    if not key:
        raise SystemExit("the password is empty")
    if args.kind == "dict":
        write(args.out, key, DICT_SCHEMA, dictionary_sql(args.words, extra_rows(args.extra) if args.extra else ()))
    else:
        if args.per_stage < 1:
            raise SystemExit("per-stage must be at least 1")
        write(args.out, key, VOCABULARY_SCHEMA, vocabulary_sql(args.per_stage))


if __name__ == "__main__":
    main()
