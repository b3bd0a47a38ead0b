#!/usr/bin/env python3
"""Makes a sample pinyin (type 7) or literacy (type 5) course database of
the Chinese subject. Both are learned on the English screens, so the file
is an English course database ("course_data.db", keyed with the English
course password), with Chinese content:

    make_word_course.py OUT --type 5|7 (--key KEY | --conf quillmar.conf) [--no-sound]

  pinyin (7)    the words are syllables with their tone marks ("bā"), their
                phonetic the syllable's IPA, their meaning an example
                character, their phrases pinyin with characters
  literacy (5)  the words are characters ("山"), their phonetic the pinyin

One chapter of two lessons of five words; every word has its exam rows
(type 1: the character, or the pinyin, among three of another word; type
2 the other way round; type 3 the pair for the matching game). Each word's
sound is Mandarin spoken by espeak-ng (voice "cmn-latn-pinyin", from the
syllable with its tone number) and encoded to MP3 by ffmpeg, stored in the
table "res" for both pronunciations: the screens take it from there and
never ask the content service, which has English sounds only. --no-sound
leaves "res" empty."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "english-course"))
from make_english_course import SCHEMA, insert, key_from_conf, write_keyed  # noqa: E402

PINYIN, LITERACY = 7, 5

CHAPTER = (10, "第一单元 汉语拼音", "第一单元 识字")

# (pinyin, with tone number, character, a word with it in pinyin and in
# characters, an example sentence, IPA)
PINYIN_LESSONS = [
    ("第1课 a e i u ü", [
        ("ā", "a1", "阿", "ā yí", "阿姨", "阿姨给我讲故事。", "a˥"),
        ("é", "e2", "鹅", "bái é", "白鹅", "河里有一只大白鹅。", "ɤ˧˥"),
        ("yī", "yi1", "衣", "yī fu", "衣服", "妈妈给我买了新衣服。", "i˥"),
        ("wǔ", "wu3", "五", "wǔ gè", "五个", "桌上有五个苹果。", "u˨˩˦"),
        ("yú", "yu2", "鱼", "xiǎo yú", "小鱼", "小鱼在水里游来游去。", "y˧˥"),
    ]),
    ("第2课 b p m f", [
        ("bā", "ba1", "八", "bā suì", "八岁", "我今年八岁了。", "pa˥"),
        ("pó", "po2", "婆", "wài pó", "外婆", "外婆家门前有一条小河。", "pʰwo˧˥"),
        ("mǎ", "ma3", "马", "xiǎo mǎ", "小马", "小马在草地上跑。", "ma˨˩˦"),
        ("fēi", "fei1", "飞", "fēi jī", "飞机", "飞机在天上飞。", "feɪ˥"),
        ("mā", "ma1", "妈", "mā ma", "妈妈", "妈妈爱我，我爱妈妈。", "ma˥"),
    ]),
]

# (character, pinyin, with tone number, meaning, a word with it and its
# pinyin, an example sentence)
LITERACY_LESSONS = [
    ("第1课 山 水 火 木 田", [
        ("山", "shān", "shan1", "地面上高高隆起的部分", "高山", "gāo shān", "远处有一座高山。"),
        ("水", "shuǐ", "shui3", "没有颜色、没有气味的液体", "河水", "hé shuǐ", "河水清清的。"),
        ("火", "huǒ", "huo3", "东西燃烧时发出的光和热", "火车", "huǒ chē", "火车开得真快。"),
        ("木", "mù", "mu4", "树木；木头", "木头", "mù tou", "木头可以做桌子。"),
        ("田", "tián", "tian2", "种庄稼的土地", "田地", "tián dì", "农民伯伯在田里种稻子。"),
    ]),
    ("第2课 日 月 人 口 手", [
        ("日", "rì", "ri4", "太阳；一天", "日出", "rì chū", "我们早早起来看日出。"),
        ("月", "yuè", "yue4", "月亮；一个月", "月亮", "yuè liang", "月亮挂在天上。"),
        ("人", "rén", "ren2", "会说话、会劳动的高等动物", "大人", "dà rén", "大人和小孩都来了。"),
        ("口", "kǒu", "kou3", "嘴；进出的地方", "门口", "mén kǒu", "他站在门口等我。"),
        ("手", "shǒu", "shou3", "人用来拿东西的部分", "小手", "xiǎo shǒu", "我用小手拍一拍。"),
    ]),
]


def words(course_type):
    """The course's words, lesson by lesson: {word, spoken (pinyin with tone
    number), answer (what the word is asked against), phonetic, basic,
    extension, phrase, example}."""
    out = []
    if course_type == PINYIN:
        for lesson, entries in PINYIN_LESSONS:
            out.append((lesson, [{
                "word": py, "spoken": spoken, "answer": char, "phonetic": "/%s/" % ipa,
                "basic": "例字：%s（%s）" % (char, chars), "extension": "%s 读作 %s，如“%s”。" % (char, py, chars),
                "phrase": "%s\t%s" % (phrase, chars), "example": example}
                for py, spoken, char, phrase, chars, example, ipa in entries]))
    else:
        for lesson, entries in LITERACY_LESSONS:
            out.append((lesson, [{
                "word": char, "spoken": spoken, "answer": py, "phonetic": py,
                "basic": "%s：%s" % (char, meaning), "extension": "%s（%s）：%s" % (char, py, meaning),
                "phrase": "%s\t%s" % (word, word_py), "example": example}
                for char, py, spoken, meaning, word, word_py, example in entries]))
    return out


def mandarin_mp3s(syllables):
    """Each syllable (pinyin with its tone number) spoken in Mandarin, as MP3
    bytes; one encoder run for all of them."""
    with tempfile.TemporaryDirectory() as work:
        inputs, outputs = [], []
        for n, spoken in enumerate(syllables):
            wav, mp3 = os.path.join(work, "%d.wav" % n), os.path.join(work, "%d.mp3" % n)
            subprocess.run(["espeak-ng", "-v", "cmn-latn-pinyin", "-w", wav, spoken], check=True)
            inputs += ["-i", wav]
            outputs += ["-map", "%d:a" % n, "-codec:a", "libmp3lame", "-b:a", "32k", mp3]
        if syllables:
            subprocess.run(["ffmpeg", "-v", "error", "-y"] + inputs + outputs, check=True)
        sounds = []
        for n in range(len(syllables)):
            with open(os.path.join(work, "%d.mp3" % n), "rb") as f:
                sounds.append(f.read())
        return sounds


def course_sql(course_type, sound=True):
    chapter_id, pinyin_title, literacy_title = CHAPTER
    lessons = words(course_type)
    everyone = [w for _, entries in lessons for w in entries]
    statements = [SCHEMA]
    sounds = mandarin_mp3s([w["spoken"] for w in everyone]) if sound else []
    n, exam_id = 0, 1
    for lesson_no, (lesson, entries) in enumerate(lessons):
        lesson_id = chapter_id * 100 + lesson_no + 1
        for sort, w in enumerate(entries, start=1):
            word_id = 1000 + n
            statements.append(insert("chapter", {
                "id": n + 1, "chapter_id": chapter_id, "lesson_id": lesson_id, "word_id": word_id, "word": w["word"],
                "word_sort": sort, "chapter_sort": 1,
                "chapter_title": pinyin_title if course_type == PINYIN else literacy_title, "lesson": lesson,
                "basic_explaination": w["basic"], "all_explaination": w["extension"], "phrase": w["phrase"],
                "example": w["example"], "reference": "", "photo": "", "audio": w["spoken"] + ".mp3",
                "phonetic_uk": w["phonetic"], "phonetic_us": w["phonetic"]}))
            # the wrong options: the next three words of the course
            others = [everyone[(n + k) % len(everyone)] for k in (1, 2, 3)]
            for exam_type, prompt, correct, wrong in (
                    (1, w["word"], w["answer"], [o["answer"] for o in others]),
                    (2, w["answer"], w["word"], [o["word"] for o in others]),
                    (3, w["word"], w["answer"], [o["answer"] for o in others])):
                statements.append(insert("exam", {
                    "id": exam_id, "word_id": word_id, "type": exam_type, "word": prompt, "correct": correct,
                    "error1": wrong[0], "error2": wrong[1], "error3": wrong[2]}))
                exam_id += 1
            if sound:
                audio = sounds[n]
                statements.append(insert("res", {"word_id": word_id, "audio_uk": audio, "audio_us": audio}))
            n += 1
    return "\n".join(statements)


def lesson_bulletin(course_type):
    """GetLessonBulletinByCourseID's list of the course: its chapter (pid 0),
    then its lessons with their number of words."""
    chapter_id, pinyin_title, literacy_title = CHAPTER
    out = [{"id": chapter_id, "pid": 0, "title": pinyin_title if course_type == PINYIN else literacy_title, "type": 0,
            "quantity": 0, "sort": 1}]
    for n, (lesson, entries) in enumerate(words(course_type), start=1):
        out.append({"id": chapter_id * 100 + n, "pid": chapter_id, "title": lesson, "type": course_type,
                    "quantity": len(entries), "sort": n})
    return out


def write_course(out, course_type, key, sound=True):
    """Writes the keyed course database to out (replaced); RuntimeError when
    sqlcipher fails, and then no file is left."""
    write_keyed(out, key, course_sql(course_type, sound))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the database file to write (replaced)")
    parser.add_argument("--type", type=int, choices=(LITERACY, PINYIN), required=True)
    keys = parser.add_mutually_exclusive_group(required=True)
    keys.add_argument("--key", help="the English course database password")
    keys.add_argument("--conf", help="a quillmar.conf whose english_db_password keys the file")
    parser.add_argument("--no-sound", action="store_true", help="leave the sound table empty")
    args = parser.parse_args()
    key = args.key if args.key is not None else key_from_conf(args.conf)
    try:
        write_course(args.out, args.type, key, not args.no_sound)
    except (RuntimeError, subprocess.CalledProcessError) as e:
        sys.exit(str(e))


if __name__ == "__main__":
    main()
