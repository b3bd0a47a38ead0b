#!/usr/bin/env python3
"""Makes the sample Chinese (subject 1) course packages that the local
services offer: the course zips, a scrambled lesson video, the packages in
the package list the API stand-in answers, and an installed "version.json"
of an older version.

    make_composition_packages.py OUT (--conf quillmar.conf | --key KEY --english-key KEY)
                                 [--base-url URL] [--scrambler PATH] [--test-clip]

OUT receives:
  files/composition/<course identity>.zip  one zip per course: a composition
                                           course holds its keyed
                                           "composition_course_data.db", a
                                           pinyin or literacy course the
                                           English "course_data.db" with
                                           pinyin syllables, or characters
                                           with their pinyin, and their
                                           Mandarin sounds
                                           (make_word_course.py)
  files/composition/cover/<package identity>.png
                                           the package's cover picture
  files/composition/video/lesson.mp4       the lesson video every video row
                                           names: the lesson's slides with
                                           their Mandarin narration
                                           (lesson_video.py; with
                                           --test-clip the players' short
                                           test clip) scrambled by
                                           lesson-scrambler, in three
                                           qualities: lesson.mp4
                                           ("1080p", 640x360),
                                           lesson_720.mp4 ("720p", 480x270),
                                           lesson_480.mp4 ("480p", 320x180)
  files/composition/video/lesson.mp4.png   its frame preview sheet: one
                                           200x112 frame per second, ten
                                           per row
  files/composition/task/1.png, 2.png      the extracurricular task's
                                           pictures: the drawings of
                                           pictures/ beside this file,
                                           rendered by ffmpeg
  courses.json                             its subject 1 packages replaced by
                                           these (the other packages and
                                           entries are kept; made when
                                           missing), and "composition": the
                                           best score, rank and note count;
                                           a composition course carries the
                                           lines and exercises a pupil can
                                           keep as notes ("notes")
  installed/<package identity>/version.json
                                           the second package at an older
                                           version (the centre offers "更新")

Package 5 holds one composition course; package 6 a pinyin course first
(entered through the English screens) and a composition course; package 7
a literacy course (also entered through the English screens: the centre
enters a package's first course, so it has a package of its own). Pack ids
5 to 7 and course ids 51, 61, 62, 71 stay clear of the English samples'."""

import argparse
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "english-course"))
sys.path.insert(0, os.path.join(HERE, "..", "sample-cache"))
import lesson_video  # noqa: E402
import make_composition_course as composition  # noqa: E402
import make_english_course as english  # noqa: E402
import make_word_course as word_course  # noqa: E402
import sample_texts  # noqa: E402
from sample_cache import digest_of, made_once  # noqa: E402

DEFAULT_BASE_URL = "http://127.0.0.1:50052/files/"
DEFAULT_SCRAMBLER = os.path.join(HERE, "..", "..", "build", "release", "bin", "lesson-scrambler")
SUBJECT = 1
COMPOSITION_TYPE = 4

# id, identity, title, version, older version installed (or None), days to
# expiry, days since binding, courses [(id, identity suffix, title, type)]
PACKAGES = [
    (5, "comp_grade3", "小学作文 三年级上册", "1.2", None, 200, 2, [(51, "writing", "写人记事", COMPOSITION_TYPE)]),
    (6, "comp_pinyin", "小学语文 拼音与写话", "2.0", "1.0", 365, 5,
     [(61, "pinyin", "汉语拼音", word_course.PINYIN), (62, "writing", "看图写话", COMPOSITION_TYPE)]),
    (7, "comp_literacy", "小学语文 一年级识字", "1.0", None, 300, 8, [(71, "characters", "识字", word_course.LITERACY)]),
]

# the cover of each package: its label and colour
COVERS = {"comp_grade3": ("作文", "0x4F9DDE"), "comp_pinyin": ("拼音", "0x3CB371"), "comp_literacy": ("识字", "0xE67E22")}

# what the introduction popup tells of each package
INTRODUCTIONS = {
    "comp_grade3": "小学作文 三年级上册：视频、知识点、练习与测试。",
    "comp_pinyin": "汉语拼音的音节与例字，普通话朗读；看图写话的视频、知识点、练习与测试。",
    "comp_literacy": "一年级常用汉字：每个字的拼音、意思、组词和例句，普通话朗读。",
}


def date_text(days):
    return (datetime.datetime.now() + datetime.timedelta(days=days)).strftime("%Y-%m-%d %H:%M:%S")


# The lesson video's qualities: file-name suffix and picture size (each
# its own size, so that a test sees which one plays).
VIDEO_QUALITIES = (("", "640x360"), ("_720", "480x270"), ("_480", "320x180"))


# The task's pictures: the drawing each is rendered from.
TASK_DRAWINGS = {"1.png": "friends-kite.svg", "2.png": "friends-reading.svg"}


def make_video(target, scrambler, test_clip=False):
    """The lesson video (or the short test clip) in every quality, each
    scrambled for storage, and the frame preview sheet beside it."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    stem, ext = os.path.splitext(target)
    seconds = composition.CLIP_SECONDS if test_clip else composition.VIDEO_SECONDS
    outputs = [stem + suffix + ext for suffix, _ in VIDEO_QUALITIES] + [target + ".png"]

    def make():
        with tempfile.TemporaryDirectory() as work:
            plain = {os.path.join(work, "plain%s.mp4" % suffix): size for suffix, size in VIDEO_QUALITIES}
            (lesson_video.make_test_clips if test_clip else lesson_video.make_lesson_clips)(work, plain)
            for suffix, _ in VIDEO_QUALITIES:
                subprocess.run([scrambler, os.path.join(work, "plain%s.mp4" % suffix), stem + suffix + ext],
                               check=True, stdout=subprocess.DEVNULL)
            rows = (seconds + 9) // 10
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(work, "plain.mp4"),
                            "-vf", "fps=1,scale=200:112,tile=10x%d" % rows, "-frames:v", "1", target + ".png"],
                           check=True)

    made_once("lesson-video", digest_of(test_clip, VIDEO_QUALITIES, ("file", __file__), ("file", lesson_video.__file__),
                                        ("file", composition.__file__), ("file", sample_texts.__file__),
                                        ("file", scrambler)), outputs, make)


def make_pictures(folder):
    """The task pictures, drawn as SVG and rendered to PNG by ffmpeg."""
    os.makedirs(folder, exist_ok=True)
    for name in composition.TASK_PICTURES:
        drawing = os.path.join(HERE, "pictures", TASK_DRAWINGS[name])
        made_once("task-picture", digest_of(("file", __file__), ("file", drawing)), [os.path.join(folder, name)],
                  lambda: subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", drawing, "-frames:v", "1",
                                          os.path.join(folder, name)], check=True))


def make_cover(target, label, colour):
    """A plain cover with the package's label (a CJK font from fontconfig;
    without one, the colour alone)."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    font = subprocess.run(["fc-match", "-f", "%{file}", "sans:lang=zh-cn"], capture_output=True, text=True).stdout.strip() \
        if shutil.which("fc-match") else ""
    text = ["-vf", "drawtext=text='%s':fontfile=%s:fontsize=64:fontcolor=white:x=(w-tw)/2:y=(h-th)/2-20" % (label, font)] \
        if font and os.path.exists(font) else []
    made_once("cover", digest_of(("file", __file__), label, colour, text), [target],
              lambda: subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=%s:s=460x240" % colour]
                                     + text + ["-frames:v", "1", target], check=True))


def write_zip(db_path, name, zip_path):
    os.makedirs(os.path.dirname(zip_path), exist_ok=True)
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(db_path, name)
    return (os.path.getsize(zip_path) + 1023) // 1024


def package_record(spec, keys, base_url, out, work, test_clip=False):
    pack_id, identity, title, version, _, expiry_days, bind_days, kinds = spec
    courses = []
    for sort, (course_id, suffix, course_title, course_type) in enumerate(kinds, start=1):
        course_identity = "%s_%s" % (identity, suffix)
        db = os.path.join(work, course_identity + ".db")
        if course_type == COMPOSITION_TYPE:
            composition.write_course(db, keys["composition"], course_id, base_url + "composition/video/lesson.mp4",
                                     clip=test_clip, picture_url=base_url + "composition/task/")
            name = "composition_course_data.db"
            bulletin = composition.lesson_bulletin(composition.CLIP_SECONDS if test_clip else composition.VIDEO_SECONDS)
            notes = composition.note_items()
        else:
            word_course.write_course(db, course_type, keys["english"])
            name = "course_data.db"
            bulletin = word_course.lesson_bulletin(course_type)
            notes = None
        kb = write_zip(db, name, os.path.join(out, "files", "composition", course_identity + ".zip"))
        courses.append({"id": course_id, "identity": course_identity, "title": course_title, "typeId": course_type,
                        "sort": sort, "fileSize": kb, "downloadUrl": base_url + "composition/" + course_identity + ".zip",
                        "bulletin": bulletin})
        if notes:
            courses[-1]["notes"] = notes
    label, colour = COVERS[identity]
    make_cover(os.path.join(out, "files", "composition", "cover", identity + ".png"), label, colour)
    return {"id": pack_id, "identity": identity, "title": title, "cover": base_url + "composition/cover/" + identity + ".png",
            "version": version,
            "expiryTime": date_text(expiry_days), "bindDate": date_text(-bind_days), "subjectId": SUBJECT, "categoryId": 2,
            "introduction": INTRODUCTIONS[identity], "courseLists": courses}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the folder to fill (its files/composition and its packages' installed folders are replaced)")
    parser.add_argument("--conf", help="a quillmar.conf whose composition_db_password and english_db_password key the databases")
    parser.add_argument("--key", help="the composition course database password")
    parser.add_argument("--english-key", help="the English course database password (pinyin and literacy courses)")
    parser.add_argument("--base-url", default=DEFAULT_BASE_URL, help="where the content service serves OUT/files/")
    parser.add_argument("--scrambler", default=DEFAULT_SCRAMBLER, help="the lesson-scrambler program")
    parser.add_argument("--test-clip", action="store_true",
                        help="the players' short test clip as the lesson video, the courses' videos as long as it")
    args = parser.parse_args()
    if args.conf:
        keys = {"composition": composition.key_from_conf(args.conf), "english": english.key_from_conf(args.conf)}
    elif args.key is not None and args.english_key is not None:
        keys = {"composition": args.key, "english": args.english_key}
    else:
        parser.error("give --conf, or --key and --english-key")
    if not args.base_url.endswith("/"):
        args.base_url += "/"
    shutil.rmtree(os.path.join(args.out, "files", "composition"), ignore_errors=True)
    packages = []
    with tempfile.TemporaryDirectory() as work:
        try:
            make_video(os.path.join(args.out, "files", "composition", "video", "lesson.mp4"), args.scrambler, args.test_clip)
            make_pictures(os.path.join(args.out, "files", "composition", "task"))
            for spec in PACKAGES:
                record = package_record(spec, keys, args.base_url, args.out, work, args.test_clip)
                packages.append(record)
                folder = os.path.join(args.out, "installed", record["identity"])
                shutil.rmtree(folder, ignore_errors=True)
                if spec[4]:
                    os.makedirs(folder)
                    with open(os.path.join(folder, "version.json"), "w", encoding="utf-8") as f:
                        json.dump(dict(record, version=spec[4]), f, ensure_ascii=False)
        except (RuntimeError, subprocess.CalledProcessError) as e:
            sys.exit(str(e))
    listing = os.path.join(args.out, "courses.json")
    catalog = {"packages": []}
    if os.path.exists(listing):
        with open(listing, encoding="utf-8") as f:
            catalog = json.load(f)
    catalog["packages"] = [p for p in catalog.get("packages", []) if p.get("subjectId") != SUBJECT] + packages
    # No composition is ever uploaded here, so there is no best score to
    # tell and nobody beaten by it.
    catalog["composition"] = {"score": 0, "rank": 0}
    with open(listing + ".new", "w", encoding="utf-8") as f:
        json.dump(catalog, f, ensure_ascii=False, indent=1)
    os.replace(listing + ".new", listing)


if __name__ == "__main__":
    main()
