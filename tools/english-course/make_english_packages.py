#!/usr/bin/env python3
"""Makes the sample English course packages that the local services offer:
the course zips, the package list the API stand-in answers, an installed
"version.json" of an older version, and the words' pronunciations.

    make_english_packages.py OUT (--key KEY | --conf quillmar.conf)
                             [--base-url URL] [--no-sound]

OUT receives:
  files/english/<course identity>.zip   one zip per course, holding its keyed
                                        "course_data.db" (served by the
                                        content service under /files/)
  files/sound/uk|us/<letter>/<word>.mp3 the pronunciations of the words and
                                        of the letters a to z (espeak-ng and
                                        ffmpeg; left out with --no-sound)
  courses.json                          {"packages": [...]}: the packages as
                                        UserBindCourseLists lists them, with
                                        each course's downloadUrl (--base-url
                                        + "english/<identity>.zip") and
                                        fileSize (kilobytes, rounded up), and
                                        its chapters and lessons ("bulletin",
                                        kept on the service's side)
  installed/<package identity>/version.json
                                        the second package's record at an
                                        older version, as a pupil's earlier
                                        download left it (the centre offers
                                        "Update")

Both packages hold a recognition, a sound-discrimination and a spelling
course (types 1, 2, 3) of the words of their book (make_english_course.py)."""

import argparse
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_english_course as course  # noqa: E402

DEFAULT_BASE_URL = "http://127.0.0.1:50052/files/"

# (type, identity suffix, title)
COURSE_KINDS = [(1, "recognize", "单词识记"), (2, "listen", "单词辨音"), (3, "spell", "单词拼写")]

# id, identity, title, version, the older version installed (or None),
# days to expiry, days since binding, course size (chapters, lessons,
# words), the sample book whose words it teaches
PACKAGES = [
    (501, "eng_starter", "小学英语 三年级上册", "2.0", None, 365, 3, (2, 2, 6), "3a"),
    (502, "eng_journey", "小学英语 四年级下册", "1.1", "1.0", 180, 10, (1, 2, 5), "4b"),
]


def date_text(days):
    return (datetime.datetime.now() + datetime.timedelta(days=days)).strftime("%Y-%m-%d %H:%M:%S")


def write_zip(db_path, zip_path):
    os.makedirs(os.path.dirname(zip_path), exist_ok=True)
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(db_path, "course_data.db")
    return (os.path.getsize(zip_path) + 1023) // 1024


# ---- the learning analysis: a course's chapters and lessons ----

def lesson_bulletin(course_type, chapters, lessons, words):
    """GetLessonBulletinByCourseID's list of a course made by
    make_english_course: each chapter (pid 0), then its lessons, whose type
    is the course's and whose quantity is their number of words."""
    out = []
    for c in range(chapters):
        chapter_id = 10 * (c + 1)
        out.append({"id": chapter_id, "pid": 0, "title": "Unit %d" % (c + 1), "type": 0, "quantity": 0, "sort": c + 1})
        for n in range(lessons):
            out.append({"id": chapter_id * 100 + n + 1, "pid": chapter_id, "title": "Lesson %d" % (n + 1),
                        "type": course_type, "quantity": words, "sort": n + 1})
    return out


def package_record(spec, key, base_url, out, work):
    pack_id, identity, title, version, _, expiry_days, bind_days, size, book = spec
    courses = []
    words = set()
    for sort, (course_type, suffix, course_title) in enumerate(COURSE_KINDS, start=1):
        course_identity = "%s_%s" % (identity, suffix)
        db = os.path.join(work, course_identity + ".db")
        course.write_course(db, course_type, key, *size, book=book)
        words.update(course.course_words(*size, book=book))
        kb = write_zip(db, os.path.join(out, "files", "english", course_identity + ".zip"))
        courses.append({"id": pack_id * 10 + sort, "identity": course_identity, "title": course_title,
                        "typeId": course_type, "sort": sort, "fileSize": kb,
                        "downloadUrl": base_url + "english/" + course_identity + ".zip",
                        "bulletin": lesson_bulletin(course_type, *size)})
    # listed out of order: the centre sorts the courses itself
    courses.reverse()
    record = {"id": pack_id, "identity": identity, "title": title, "cover": "", "version": version,
              "expiryTime": date_text(expiry_days), "bindDate": date_text(-bind_days), "subjectId": 3,
              "categoryId": 1, "introduction": "%s：单词识记、辨音与拼写三门课程。" % title, "courseLists": courses}
    return record, words


def write_sounds(words, out):
    """One MP3 per word and voice, where WordSound looks for it."""
    for word in sorted(words):
        for kind, voice in (("uk", "en-gb"), ("us", "en-us")):
            target = os.path.join(out, "files", "sound", kind, word[0], word + ".mp3")
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with tempfile.NamedTemporaryFile(suffix=".wav") as wav:
                subprocess.run(["espeak-ng", "-v", voice, "-w", wav.name, word], check=True)
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav.name, "-codec:a", "libmp3lame", "-q:a", "7",
                                target], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the folder to fill (its files/english, files/sound and installed are replaced)")
    keys = parser.add_mutually_exclusive_group(required=True)
    keys.add_argument("--key", help="the course database password")
    keys.add_argument("--conf", help="a quillmar.conf whose english_db_password keys the databases")
    parser.add_argument("--base-url", default=DEFAULT_BASE_URL, help="where the content service serves OUT/files/")
    parser.add_argument("--no-sound", action="store_true", help="make no pronunciation files")
    args = parser.parse_args()
    key = args.key if args.key is not None else course.key_from_conf(args.conf)
    if not args.base_url.endswith("/"):
        args.base_url += "/"
    for folder in ("files/english", "files/sound", "installed"):
        shutil.rmtree(os.path.join(args.out, folder), ignore_errors=True)
    packages, words = [], set()
    with tempfile.TemporaryDirectory() as work:
        try:
            for spec in PACKAGES:
                record, used = package_record(spec, key, args.base_url, args.out, work)
                packages.append(record)
                words |= used
                older = spec[4]
                if older:
                    folder = os.path.join(args.out, "installed", record["identity"])
                    os.makedirs(folder, exist_ok=True)
                    with open(os.path.join(folder, "version.json"), "w", encoding="utf-8") as f:
                        json.dump(dict(record, version=older), f, ensure_ascii=False)
        except RuntimeError as e:
            sys.exit(str(e))
    if not args.no_sound:
        # the client also fetches every letter's sound ahead of time
        write_sounds(words | set("abcdefghijklmnopqrstuvwxyz"), args.out)
    # written last: its presence says the whole set is there
    with open(os.path.join(args.out, "courses.json"), "w", encoding="utf-8") as f:
        json.dump({"packages": packages}, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
