#!/usr/bin/env python3
"""Makes a sample composition course database
("composition_course_data.db"), keyed like the downloaded ones, for tests
and the local content service.

    make_composition_course.py OUT (--key KEY | --conf quillmar.conf)
                               [--course-id N] [--video-url URL] [--clip] [--picture-url URL]

Its texts are those of sample_texts.py beside this file, written as a
teacher would. The course holds every lesson type and the cases the
screens must cope with:

  chapter 10 (sort 1): video 101, knowledge points 102 (relation "3,1,2",
      not the table's order), knowledge test 103, classroom readings 104
      (three exercises: the last answer has 12 characters, the second
      markup and a line break), extracurricular task 105
      (two pictures), a second knowledge lesson 106 ("4,5")
  chapter 20 (sort 2): knowledge points 201, then a lesson of an unknown
      type (9) that ends the chapter, then a video lesson never reached
  chapter 30 (sort 3, its rows stored first): a knowledge lesson whose ids
      match no rows, a reading, a knowledge test ("5,6"), a video

Every video row names the one lesson video (the slides of sample_texts,
VIDEO_SECONDS long, made by lesson_video.py). Video 1 has blackboard lines
1..3 and anchors "00:00:08" (line 1) and "0:0:16" (line 2), where their
slides begin; video 3 one anchor, "00:00:24" (line 4). With --clip every
video is as long as the players' short test clip (CLIP_SECONDS) and the
anchors lie at 1 s, 2 s and 2 s.
The `exam` table has no chapter_id column: questions
name their knowledge point only. The database is written with the
sqlcipher tool."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "english-course"))
from make_english_course import conf_value, insert, sql_text, write_keyed  # noqa: E402
from sample_texts import KNOWLEDGE_TEXTS, READING_TEXTS, SLIDE_SECONDS, VIDEO_SLIDES  # noqa: E402

SCHEMA = """
CREATE TABLE chapter (id INTEGER PRIMARY KEY, course_id INTEGER, chapter_id INTEGER, chapter_title TEXT,
  chapter_sort INTEGER, lesson_id INTEGER, lesson_title TEXT, lesson INTEGER, type INTEGER, relation_id TEXT);
CREATE TABLE video (video_id INTEGER PRIMARY KEY, url TEXT, duration TEXT, lesson_id INTEGER);
CREATE TABLE video_blackboard (video_blackboard_id INTEGER PRIMARY KEY, video_id INTEGER, content TEXT, sort INTEGER);
CREATE TABLE video_anchor (id INTEGER PRIMARY KEY, video_id INTEGER, time_point TEXT, bbw_id INTEGER, title TEXT);
CREATE TABLE knowledge (knowledge_id INTEGER PRIMARY KEY, id INTEGER, chapter_id INTEGER, title TEXT, explaination TEXT,
  example TEXT, reference TEXT);
CREATE TABLE exam (exam_id INTEGER PRIMARY KEY, knowledge_id INTEGER, title TEXT, word TEXT, correct TEXT, error1 TEXT,
  error2 TEXT, error3 TEXT);
CREATE TABLE reading (reading_id INTEGER PRIMARY KEY, id INTEGER, chapter_id INTEGER, title TEXT, content TEXT,
  question TEXT, answer TEXT, stage INTEGER, version INTEGER);
CREATE TABLE task (task_id INTEGER PRIMARY KEY, id INTEGER, chapter_id INTEGER, title TEXT, introduce TEXT, photo TEXT);
"""

CHAPTERS = {10: ("第一课时 写人", 1), 20: ("第二课时 记事", 2), 30: ("第三课时 写景", 3)}

# (chapter, lesson id, lesson title, type, relation_id), in table order
LESSONS = [
    (30, 301, "知识点：景物顺序", 2, "99,98"),
    (30, 302, "课堂练习：秋天的校园", 4, "2"),
    (30, 303, "知识点测试：写景", 3, "5,6"),
    (30, 304, "视频：写景方法", 1, "3"),
    (10, 101, "视频：怎样写人", 1, "1"),
    (10, 102, "知识点：外貌描写", 2, "3,1,2"),
    (10, 103, "知识点测试：写人", 3, "1,2,3,4"),
    (10, 104, "课堂练习：我的老师", 4, "1,3,4"),
    (10, 105, "课外练习：我的好朋友", 5, "1"),
    (10, 106, "知识点：语言描写", 2, "4,5"),
    (20, 201, "知识点：事情的经过", 2, "6,7"),
    (20, 202, "作文讲评", 9, "1"),
    (20, 203, "视频：怎样记事", 1, "2"),
]

# knowledge id: (chapter, title)
KNOWLEDGE = {1: (10, "抓住人物特点"), 2: (10, "由整体到局部"), 3: (10, "外貌描写要具体"), 4: (10, "语言符合身份"),
             5: (10, "对话分段写"), 6: (20, "起因经过结果"), 7: (20, "详写经过")}

# exam id: knowledge id
EXAMS = {1: 1, 2: 2, 3: 3, 4: 4, 5: 6, 6: 7, 7: 5}

# knowledge id: the right option and three wrong ones of its question, all
# of the same kind, so no option gives the answer away
OPTIONS = {
    1: ("写爷爷时，重点写他每天清早在院子里打太极拳", "把爷爷的身高、体重和年龄一样一样都写上", "用“爷爷很好”一句话概括爷爷",
        "先写天气，再写爷爷家的门牌号"),
    2: ("先写他高高瘦瘦的样子，再写他的眉毛和眼睛", "先写他的鞋带，再写他的个子", "想到哪里就写到哪里",
        "只写他穿的衣服是什么颜色"),
    3: ("她扎着两条小辫，笑起来眼睛弯成了月牙", "她长得很好看", "她的样子很普通", "她是我们班的一个女生"),
    4: ("老爷爷说：“孩子，慢点跑，别摔着了。”", "老爷爷说：“哇，这个游戏太酷了！”", "老爷爷说：“报告老师，我的作业写完了。”",
        "老爷爷说：“妈妈，我想吃冰淇淋。”"),
    5: ("每换一个人说话，就另起一段", "所有人说的话都挤在同一段里", "每句话前面都加一个小标题", "对话全部放在文章的最后"),
    6: ("写清楚为什么种树、怎样种树、种完后的样子", "只写种完树以后的样子", "只写种树那天是星期几", "只写一起种树的有几个人"),
    7: ("把包饺子时和面、擀皮、包馅写得细细的", "把包饺子那天的日期写得细细的", "把吃完饺子以后的事写得最长",
        "一句话带过包饺子的过程"),
}


VIDEO_SECONDS = SLIDE_SECONDS * len(VIDEO_SLIDES)  # the lesson video's length
CLIP_SECONDS = 3  # the players' short test clip

# video id: lesson id (video 2 keeps its duration as a number, not text)
VIDEOS = ((1, 101), (2, 203), (3, 304))

# (video id, time point, line id, title); a time point is where the
# line's slide begins, "0:0:16" written without its leading zeros
ANCHORS = ((1, "00:00:%02d" % SLIDE_SECONDS, 1, "开头"), (1, "0:0:%d" % (2 * SLIDE_SECONDS), 2, "细节"),
           (3, "00:00:%02d" % (3 * SLIDE_SECONDS), 4, "远近"))
CLIP_ANCHORS = ("00:00:01", "0:0:2", "00:00:02")

# (line id, video id, content, sort)
BLACKBOARDS = ((1, 1, "<br/>开头点题<br/>", 2), (2, 1, "细节描写", 1), (3, 1, "结尾照应", 3), (4, 3, "由远及近", 1))

# (reading id, chapter, title)
READINGS = ((1, 10, "我的老师"), (3, 10, "我的同学"), (4, 10, "我的家人"), (2, 30, "秋天的校园"))

# reading id: its model answer (markup); the others answer "写了<title>的特点和感受。"
ANSWERS = {3: "<b>开头</b>写外貌<br />结尾写<i>感受</i>。", 4: "家人的笑容像阳光一样温暖"}

# the extracurricular task's pictures, under --picture-url
TASK_PICTURES = ("1.png", "2.png")
DEFAULT_PICTURE_URL = "https://content.quillmar.example/task/"


def reading_content(title):
    return READING_TEXTS[title]


# ---- the notes: what a pupil can keep, as the API stand-in describes it ----

def note_items():
    """A course's "notes" of the package list: per kind (1 blackboard lines,
    2 classroom exercises) the items by id with their chapter, title and
    description."""
    chapter_of_lesson = {lesson_id: chapter for chapter, lesson_id, _, _, _ in LESSONS}
    chapter_of_video = {video_id: chapter_of_lesson[lesson_id] for video_id, lesson_id in VIDEOS}
    lines = {str(board_id): {"chapter": chapter_of_video[video_id], "title": content, "description": ""}
             for board_id, video_id, content, _ in BLACKBOARDS}
    readings = {str(rid): {"chapter": chapter, "title": title, "description": reading_content(title)}
                for rid, chapter, title in READINGS}
    return {"1": lines, "2": readings}


# ---- the learning analysis: the course's chapters and lessons ----

def lesson_bulletin(seconds=VIDEO_SECONDS):
    """GetLessonBulletinByCourseID's list for this course: each chapter (pid
    0), then its lessons as the service numbers their types (video 2,
    knowledge points 3, knowledge test 4, classroom 5, extracurricular 6),
    whose quantity is the video's seconds or the number of items. A type the
    course data does not know is not listed."""
    out = []
    for chapter_id, (title, sort) in sorted(CHAPTERS.items(), key=lambda c: c[1][1]):
        out.append({"id": chapter_id, "pid": 0, "title": title, "type": 0, "quantity": 0, "sort": sort})
        lessons = [l for l in LESSONS if l[0] == chapter_id and 1 <= l[3] <= 5]
        for n, (_, lesson_id, lesson_title, kind, relation) in enumerate(lessons, start=1):
            quantity = seconds if kind == 1 else len(relation.split(","))
            out.append({"id": lesson_id, "pid": chapter_id, "title": lesson_title, "type": kind + 1,
                        "quantity": quantity, "sort": n})
    return out


def course_sql(course_id, video_url, clip=False, picture_url=DEFAULT_PICTURE_URL):
    s = [SCHEMA]
    for n, (chapter, lesson_id, title, kind, relation) in enumerate(LESSONS, start=1):
        chapter_title, sort = CHAPTERS[chapter]
        s.append(insert("chapter", {"id": n, "course_id": course_id, "chapter_id": chapter, "chapter_title": chapter_title,
                                    "chapter_sort": sort, "lesson_id": lesson_id, "lesson_title": title,
                                    "lesson": lesson_id % 100, "type": kind, "relation_id": relation}))
    seconds = CLIP_SECONDS if clip else VIDEO_SECONDS
    for video_id, lesson_id in VIDEOS:
        duration = seconds if video_id == 2 else str(seconds)
        s.append(insert("video", {"video_id": video_id, "url": video_url, "duration": duration, "lesson_id": lesson_id}))
    for board_id, video_id, content, sort in BLACKBOARDS:
        s.append(insert("video_blackboard", {"video_blackboard_id": board_id, "video_id": video_id, "content": content,
                                             "sort": sort}))
    for n, (video_id, time_point, board_id, title) in enumerate(ANCHORS):
        s.append(insert("video_anchor", {"video_id": video_id, "time_point": CLIP_ANCHORS[n] if clip else time_point,
                                         "bbw_id": board_id, "title": title}))
    for kid, (chapter, title) in KNOWLEDGE.items():
        explanation, example, tip = KNOWLEDGE_TEXTS[kid]
        s.append(insert("knowledge", {"knowledge_id": kid, "id": kid, "chapter_id": chapter, "title": title,
                                      "explaination": explanation, "example": example, "reference": tip}))
    for exam_id, kid in EXAMS.items():
        title = KNOWLEDGE[kid][1]
        correct, *wrong = OPTIONS[kid]
        s.append(insert("exam", {"exam_id": exam_id, "knowledge_id": kid, "title": "下面哪一项符合“%s”？" % title,
                                 "word": title, "correct": correct, "error1": wrong[0], "error2": wrong[1],
                                 "error3": wrong[2]}))
    for rid, chapter, title in READINGS:
        s.append(insert("reading", {"reading_id": rid, "id": rid, "chapter_id": chapter, "title": title,
                                    "content": reading_content(title), "question": "这篇文章写了什么？",
                                    "answer": ANSWERS.get(rid, "写了%s的特点和感受。" % title), "stage": 1, "version": 1}))
    s.append(insert("task", {"task_id": 1, "id": 1, "chapter_id": 10, "title": "我的好朋友",
                             "introduce": "<p>写一写你的好朋友，抓住<b>外貌</b>和<b>语言</b>。</p>",
                             "photo": ", ".join(picture_url + name for name in TASK_PICTURES)}))
    return "\n".join(s)


def key_from_conf(path):
    return conf_value(path, "composition_db_password")


def write_course(out, key, course_id=1, video_url="", clip=False, picture_url=DEFAULT_PICTURE_URL):
    """Writes the keyed course database to out (replaced); RuntimeError when
    sqlcipher fails, and then no file is left. With `clip`, the videos are
    as long as the players' short test clip (CLIP_SECONDS) and the anchors
    fall inside it (1 s and 2 s), for the lesson-video screen."""
    write_keyed(out, key, course_sql(course_id, video_url, clip, picture_url))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the database file to write (replaced)")
    keys = parser.add_mutually_exclusive_group(required=True)
    keys.add_argument("--key", help="the course database password")
    keys.add_argument("--conf", help="a quillmar.conf whose composition_db_password keys the file")
    parser.add_argument("--course-id", type=int, default=1)
    parser.add_argument("--video-url", default="", help="the address every lesson video names")
    parser.add_argument("--clip", action="store_true", help="videos as long as the short test clip, anchors inside it")
    parser.add_argument("--picture-url", default=DEFAULT_PICTURE_URL, help="where the task pictures are (a folder address)")
    args = parser.parse_args()
    key = args.key if args.key is not None else key_from_conf(args.conf)
    try:
        write_course(args.out, key, args.course_id, args.video_url, args.clip, args.picture_url)
    except RuntimeError as e:
        sys.exit(str(e))


if __name__ == "__main__":
    main()
