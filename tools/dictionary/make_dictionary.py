#!/usr/bin/env python3
"""Makes the sample English-Chinese dictionary and vocabulary-test databases
that the local content service hands out, keyed like the downloaded ones.

    make_dictionary.py dict OUT (--key KEY | --config engine.json [--index N]) [--words N] [--extra FILE]
    make_dictionary.py vocabulary OUT (--key KEY | --config engine.json) [--per-stage N]

The key is never built in: --config reads it from the online configuration
of the local API service's data file (the "password" of its "DICT" entry N,
or of "VOCABULARY"), which is where the client learns it too.

The dictionary holds the hand-written entries of sample-dictionary.tsv beside
this file (common words of primary school and of the sample courses, with
British and American IPA, phrases and examples) and a few Chinese headwords
listing them. A test adds what a pupil's dictionary does not need with
--extra: a JSON list of {"word", "meaning"} (and optionally "example") for an
English headword or {"word", "english": "a;b"} for a Chinese one, such as
"%" or "_" in a headword or a headword at a length bound. A benchmark asks
for volume with --words N: made-up words fill the dictionary up to N
entries. The vocabulary database asks every word of sample-vocabulary.tsv
(or the first N of each stage) with three meanings of its stage's words of
the same part of speech as the wrong options. Both are written with the
sqlcipher tool."""

import argparse
import json
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The SQL text and data file helpers of the course maker beside this folder.
sys.path.insert(0, os.path.join(HERE, "..", "english-course"))
from make_english_course import insert, read_table, sql_text  # noqa: E402

DICTIONARY_DATA = os.path.join(HERE, "sample-dictionary.tsv")
VOCABULARY_DATA = os.path.join(HERE, "sample-vocabulary.tsv")

DICT_SCHEMA = """
CREATE TABLE dict (id INTEGER PRIMARY KEY, word TEXT NOT NULL, form INTEGER NOT NULL, basic_explaination TEXT,
  all_explaination TEXT, phonetic_uk TEXT, phonetic_us TEXT, phrase TEXT, example TEXT, reference TEXT);
CREATE INDEX dict_word ON dict (word COLLATE NOCASE);
"""

VOCABULARY_SCHEMA = """
CREATE TABLE exam (id INTEGER PRIMARY KEY, stage INTEGER NOT NULL, difficulty INTEGER NOT NULL, word TEXT,
  correct TEXT, error1 TEXT, error2 TEXT, error3 TEXT, audio TEXT, word_id INTEGER);
"""

# Chinese headwords (form 2): the English headwords they list, separated by ";".
CHINESE = [
    ("苹果", "apple"), ("菠萝", "pineapple"), ("梨", "pear"), ("水果", "fruit"), ("书", "book"),
    ("开始", "begin;start"), ("老师", "teacher"), ("学校", "school"), ("朋友", "friend"), ("猫", "cat"),
    ("狗", "dog"), ("花", "flower"), ("河", "river"), ("山", "mountain"), ("家", "home;family;house"),
    ("快乐", "happy;glad"), ("小", "small;little"), ("冷", "cold"), ("热", "hot"), ("钟", "clock"),
    ("看", "look;see;watch;read"), ("说", "say;speak;talk;tell"), ("画", "draw;picture"), ("走", "go;walk"),
    ("申请", "apply;application"), ("鼓掌", "applaud"),
]

# Syllables and meanings of the made-up words a benchmark fills up with.
SYLLABLES = ["ba", "ce", "di", "fo", "gu", "ha", "je", "ki", "lo", "mu", "na", "pe", "qui", "ra", "se", "ti",
             "vo", "wu", "xa", "ye", "zo", "bri", "cla", "dro", "fle", "gri", "pla", "sto", "tre", "vin"]
MEANINGS = ["树", "河", "山", "花", "鸟", "云", "石", "风", "灯", "桥"]


def sample_entries():
    """The hand-written English entries: (word, meaning, phonetic_uk,
    phonetic_us, phrases, example, reference), phrases as "phrase meaning"
    lines and examples as an English and a Chinese line."""
    entries = []
    for fields in read_table(DICTIONARY_DATA, 10):
        word, meaning, uk, us, example, example_zh, reference, reference_zh, *phrases = fields
        if len(phrases) % 2:
            raise SystemExit("%s: %s: a phrase without its translation" % (DICTIONARY_DATA, word))
        lines = ["%s %s" % (phrases[k], phrases[k + 1]) for k in range(0, len(phrases), 2)]
        entries.append((word, meaning, "/%s/" % uk, "/%s/" % us, lines, "%s\n%s" % (example, example_zh),
                        "%s\n%s" % (reference, reference_zh) if reference else ""))
    return entries


def made_up_word(n):
    """The n-th made-up word: syllables of n in base len(SYLLABLES) and a
    final "k"; distinct for every n and none of the sample's words."""
    parts = []
    n += len(SYLLABLES)  # at least two syllables
    while n:
        n, r = divmod(n, len(SYLLABLES))
        parts.append(SYLLABLES[r])
    return "".join(reversed(parts)) + "k"


def english_row(word, meaning, phonetic_uk, phonetic_us, phrases, example, reference):
    # The explanation and the phrase text start with a line of their own, as
    # the downloaded dictionaries do; the screens drop it.
    return {"word": word, "form": 1, "basic_explaination": meaning, "all_explaination": "\n" + meaning,
            "phonetic_uk": phonetic_uk, "phonetic_us": phonetic_us,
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
                not isinstance(e.get("meaning", e.get("english")), str) or ("meaning" in e) == ("english" in e) or \
                not isinstance(e.get("example", ""), str) or ("example" in e and "english" in e):
            raise SystemExit("%s: entry %d is not {word, meaning[, example]} or {word, english}" % (path, n))
        rows.append(english_row(e["word"], e["meaning"], "", "", [], e.get("example", ""), "") if "meaning" in e
                    else chinese_row(e["word"], e["english"]))
    return rows


def dictionary_sql(words=0, extra=()):
    statements = [insert("dict", english_row(*e)) for e in sample_entries()]
    statements += [insert("dict", chinese_row(zh, en)) for zh, en in CHINESE]
    statements += [insert("dict", row) for row in extra]
    for n in range(max(0, words - len(statements))):
        word = made_up_word(n)
        meaning = "n. " + MEANINGS[n % len(MEANINGS)] + str(n)
        statements.append(insert("dict", english_row(word, meaning, "", "", ["%s phrase %s短语" % (word, meaning)],
                                                     "A %s here.\n这里有%s。" % (word, meaning), "")))
    return "\n".join(statements)


def wrong_options(word, meaning, same_kind, rnd):
    """Three meanings of other words of the same stage and part of speech,
    drawn from the eight closest in length so that the right one does not
    stand out."""
    others = sorted((m for w, m in same_kind if w != word and m != meaning), key=lambda m: abs(len(m) - len(meaning)))
    if len(others) < 3:
        raise SystemExit("%s: fewer than three other words of its stage like %r" % (VOCABULARY_DATA, meaning))
    return rnd.sample(others[:8], 3)


def vocabulary_sql(per_stage=None):
    rnd = random.Random(7)
    stages = {}
    for fields in read_table(VOCABULARY_DATA, 3):
        stages.setdefault(int(fields[0]), []).append((fields[1], fields[2]))
    statements = []
    word_id = 5000
    for stage, words in sorted(stages.items()):
        for word, meaning in words[:per_stage]:
            kind = meaning.split(" ", 1)[0]
            wrong = wrong_options(word, meaning, [w for w in words if w[1].split(" ", 1)[0] == kind], rnd)
            # longer words count as harder: the test asks the easiest first
            statements.append(insert("exam", {
                "stage": stage, "difficulty": min(10, max(1, len(word) - 2)), "word": word, "correct": meaning,
                "error1": wrong[0], "error2": wrong[1], "error3": wrong[2], "audio": word + ".mp3",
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
    parser.add_argument("--words", type=int, default=0,
                        help="made-up words fill the dictionary up to this many entries (dict only; for benchmarks)")
    parser.add_argument("--extra", help="a JSON file of further entries (dict only; tests give their own)")
    parser.add_argument("--per-stage", type=int, help="at most this many questions per stage (vocabulary only)")
    args = parser.parse_args()
    key = args.key if args.key is not None else key_from_config(args.config, args.kind, args.index)
    if not key:
        raise SystemExit("the password is empty")
    if args.kind == "dict":
        write(args.out, key, DICT_SCHEMA, dictionary_sql(args.words, extra_rows(args.extra) if args.extra else ()))
    else:
        if args.per_stage is not None and args.per_stage < 1:
            raise SystemExit("per-stage must be at least 1")
        write(args.out, key, VOCABULARY_SCHEMA, vocabulary_sql(args.per_stage))


if __name__ == "__main__":
    main()
