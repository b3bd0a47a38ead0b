"""Composition course data (`Composition` of modules/composition/index/
model.js) in the real client under Xvfb, over the keyed sample course of
tools/composition-course: chapters (order, locks, an unknown type ending a
chapter, empty lessons left out), items per lesson type, anchors on their
blackboard lines, the detail's progress, review and notebook data, course
tests, and ids that try to change the SQL."""

import os
import subprocess
import sys
import unittest

from quillmar_gui import Session
from test_pages import BOOTED

HERE = os.path.dirname(os.path.abspath(__file__))
MAKER = os.path.join(HERE, "..", "..", "tools", "composition-course", "make_composition_course.py")
sys.path.insert(0, os.path.dirname(MAKER))
import make_composition_course as composition  # noqa: E402


def make_course(session, folder):
    """The sample course database in data/app_data/<folder>/ of the session,
    with the anchor of video 3 damaged ("1:30", no hours)."""
    target = os.path.join(session.workdir, "data", "app_data", folder)
    os.makedirs(target, exist_ok=True)
    db = os.path.join(target, "composition_course_data.db")
    conf = os.path.join(session.workdir, "quillmar.conf")
    subprocess.run(["/usr/bin/python3", MAKER, db, "--course-id", "51", "--conf", conf,
                    "--video-url", "http://127.0.0.1:1/v.mp4"], check=True)
    key = composition.key_from_conf(conf)
    subprocess.run(["sqlcipher", "-bail", db], check=True, text=True,
                   input="PRAGMA key=%s;\nUPDATE video_anchor SET time_point = '1:30' WHERE video_id = 3;\n" % composition.sql_text(key))


SCRIPT = BOOTED + """
// the composition course data is a module the boot loads
const C = w.Composition;
const db = C.openCourseDB(w.HOME + 'data/app_data/comp/');
if (!db) throw new Error('the sample course does not open');
const pkg = {id: 5, subjectId: 1, identity: 'comp'};
const detail = {
  lp: '10_102_1', chapter_lp: {'10_102': 1, '010_106': 999}, vp: {'101': '33'}, right: {'10_102': 4}, wrong: {'10_102': 2},
  rl_after: {'10_103': 80}, valid: {'1': 1500, '2': 2600}, review: {'3': 900},
};
const course = {id: 51, title: '写人记事', typeId: 4, detail};
const out = {};
const c = C.makeCourse(['list'], pkg, course, db);
const lessonOf = id => [].concat(...c.chapters.map(ch => ch.lessons)).find(l => l.lesson_id === id);
out.course = [c.from, c.packList, c.totalValidTime, c.lastLearnedChapterId, c.lastLearnedLessonId, c.lastLearnChapter,
              !!w.Session.learnedRecord];
out.menu = c.chapters.map(ch => [ch.chapter_id, ch.chapter_title, ch.lock, ch.lessons.map(l => [l.lesson_id, l.type, l.questions.length])]);
out.isLast = [].concat(...c.chapters.map(ch => ch.lessons)).filter(l => l.isLast).map(l => l.lesson_id);
const video = lessonOf(101);
const v = video.questions[0];
out.video = [video.module, video.page, video.picture, video.table, video.key, video.title, video.currentLearnIndex,
             v.lastPlayPosition, v.maxPlayPosition, v.activeQuality, v.index, v.chapter_title, v.lesson_id, v.course_id,
             v.blackboards.map(b => [b.video_blackboard_id, b.content, b.time_point, b.collect]),
             v.anchors.map(a => [a.time_point, a.bbw_id])];
out.badAnchor = [lessonOf(304).questions[0].anchors, lessonOf(304).questions[0].blackboards.map(b => b.time_point)];
const k = lessonOf(102);
out.knowledge = [k.questions.map(q => [q.knowledge_id, q.index]), k.total, k.correct, k.wrong, k.currentLearnCorrect,
                 k.currentLearnIndex, k.lastLearnIndex, lessonOf(106).currentLearnIndex, lessonOf(201).correct];
const t = lessonOf(103);
out.test = [t.questions.map(q => [q.exam_id, q.word_id, q.describe === q.title]), t.lastScore, t.testType, t.testRange, t.title,
            t.subjectId, t.packId, t.courseId, t.chapterId, t.lessonId, lessonOf(303).lastScore, lessonOf(303).questions.length];
out.practice = [lessonOf(104).questions.map(q => q.collect), lessonOf(105).questions[0].photo, lessonOf(302).questions[0].title];
// a two-part last point keeps the first lesson; no database, no chapters
out.twoParts = (() => { const x = C.makeCourse([], pkg, Object.assign({}, course, {detail: {lp: '10_102'}}), db);
                        return [x.lastLearnedChapterId, x.lastLearnedLessonId, x.totalValidTime]; })();
out.noDb = C.makeCourse([], pkg, course, null).chapters;
out.rules = {
  seconds: ['0:1:30', '01:00:00', '00:00:05', '1:30', 'a:1:30', '', null, '1:2:3:4'].map(C.timeToSeconds),
  ids: ['3,1, 2', '', null, '1 OR 1=1,4', '5,,6', '-2,7x'].map(C.relationIds),
  map: [[{'10_102': 7}, 10, 102], [{'010_0102': 7}, 10, 102], [{'10_102_1': 7}, 10, 102], [{'1_2': 0}, 1, 2], [null, 1, 2],
        [{'10_103': 7}, 10, 102]].map(([m, a, b]) => C.findMapValue(m, a, b)),
};
// review: each point with its own lesson, also in a chapter of two knowledge lessons
const review = {learnedWords: {review: [
  {chapterId: 10, lessonId: 106, wordId: 4, reviewNum: 2}, {chapterId: 10, lessonId: 102, wordId: 1, reviewNum: 1},
  {chapterId: 10, lessonId: 106, wordId: 99, reviewNum: 1}]}};
const r = C.makeReviewData({}, review, db);
out.review = [r.needReview, r.todayReviewQuestions.map(q => [q.knowledge_id, q.lesson_id, q.reviewNum, q.index, q.lesson])];
out.noReview = C.makeReviewData({}, {learnedWords: {review: []}}, db).needReview;
// the notebook, with the curve of the online configuration
w.Session.onlineConfig = {REPEAT_ALGORITHM: "{learn_repeat: {sequence: {general: [1, 2], spell: [1, 2]}}, review_repeat: {sequence: [0, 1, 2], unit: 'day'}}"};
const NOW = new Date(2026, 5, 15, 12, 0, 0).getTime();
const wrongs = {
  a: {chapterId: 10, lessonId: 106, wordId: 5, reviewNum: 1, lastReviewDate: '2026-06-10 08:00:00', createdDate: '2026-06-01 09:00:00'},
  b: {chapterId: 10, lessonId: 102, wordId: 3, reviewNum: 1, lastReviewDate: '2026-06-01 08:00:00', createdDate: '2025-12-31 23:00:00'},
  c: {chapterId: 20, lessonId: 201, wordId: 6, reviewNum: 2, lastReviewDate: '2026-06-14 08:00:00', createdDate: '2026-06-01 10:00:00'},
  d: {chapterId: 10, lessonId: 102, wordId: 77, reviewNum: 1, lastReviewDate: '2026-06-01', createdDate: '2026-06-01'},
};
const memo = C.makeMemoData(pkg, course, wrongs, db, NOW);
const ids = list => list.map(q => q.knowledge_id);
out.memo = [memo.from, ids(memo.all), memo.all.map(q => q.index), memo.all.map(q => q.lesson_id), Object.keys(memo.dataByDate),
            ids(memo.dataByDate[2026][6][1]), ids(memo.dataByDate[2025][12][31]), ids(memo.todayReviewQuestions), memo.needReview,
            memo.chapters.length, memo.totalValidTime, memo.coursePack === pkg, memo.courseBasic === course];
const errorOf = f => { try { f(); return 'no error'; } catch (e) { return e.message; } };
out.memoErrors = [errorOf(() => C.makeMemoData(null, course, wrongs, db)), errorOf(() => C.makeMemoData(pkg, null, wrongs, db)),
                  errorOf(() => C.makeMemoData(pkg, course, wrongs, null))];
// course and notebook tests, and the lessons a range is chosen from
const lessons = C.getCourseLesson(course, db);
out.lessons = [lessons.title, lessons.lessons.map(l => l.lesson_id)];
const whole = C.mekeCourseTestData(db, [], null, 0, 4);
out.whole = [whole.testType, whole.questions.map(q => q.exam_id).sort(), whole.range, whole.minutes, whole.courseType];
const range = C.mekeCourseTestData(db, [[10, 106]], null, 1, 4);
out.range = [range.questions.length, [4, 7].includes(range.questions[0].exam_id), range.range, range.chapterId, range.lessonId,
             range.questions[0].describe === range.questions[0].title];
const notebook = C.mekeCourseTestData(db, null, [{word_id: 5, chapter_id: 10, lesson_id: 106}, {word_id: 5, chapter_id: 10, lesson_id: 106}], 10, 4);
out.notebook = [notebook.testType, notebook.questions.map(q => q.exam_id), notebook.range];
out.none = C.mekeCourseTestData(db, [[99, 1]], null, 5, 4);
// ids that try to change the SQL match nothing and change nothing
const count = t => db.select(t, 'count(*) AS n').rowAsObject().n;
out.hostile = [
  C.makeReviewData({}, {learnedWords: {review: [{chapterId: '10 OR 1=1', lessonId: 102, wordId: '1; DROP TABLE knowledge'}]}}, db).needReview,
  C.mekeCourseTestData(db, [['10) OR (1=1', '106']], null, 5, 4),
  C.makeLesson(db, {chapter_id: "10' OR '1'='1", relation_id: '1,2'}, C.SECTION_TEMPLATE[2]).length,
  C.makeLesson(db, {chapter_id: 10, relation_id: '1) OR (1=1'}, C.SECTION_TEMPLATE[2]).length,
  count('knowledge'), count('exam'), count('chapter')];
return out;
"""


class CompositionCourseTest(unittest.TestCase):
    def test_course_data(self):
        with Session(name="composition-course") as s:
            make_course(s, "comp")
            r, proc, out, err = s.run_client(SCRIPT, timeout=60)
        self.assertEqual(r["course"], ["learn", ["list"], 5, 10, 102, -1, True], err[-3000:])
        # chapters by chapter_sort; the unknown type ends chapter 20; lesson
        # 301's ids match nothing; the knowledge tests stay although `exam`
        # has no chapter_id; only the first chapter is open
        self.assertEqual(r["menu"], [
            [10, "第一课时 写人", False, [[101, 1, 1], [102, 2, 3], [103, 3, 4], [104, 4, 3], [105, 5, 1], [106, 2, 2]]],
            [20, "第二课时 记事", True, [[201, 2, 2]]],
            [30, "第三课时 写景", True, [[302, 4, 1], [303, 3, 2], [304, 1, 1]]]])
        self.assertIn("not found lesson setting: 9", err)
        self.assertIn("found question length is zero.", err)
        self.assertEqual(r["isLast"], [304])
        self.assertEqual(r["video"], [
            "Composition.Video", "modules/composition/video/video.html", "this://db/data/static/composition/img/video.svg", "video",
            "video_id", "视频：怎样写人", 33, 33, 0, 0, 0, "第一课时 写人", 101, 51,
            # by sort; the first "<br/>" gone; lines tied to anchors at their seconds
            [[2, "细节描写", 18, False], [1, "开头点题<br/>", 9, False], [3, "结尾照应", 0, False]],
            [[9, 1], [18, 2]]])
        self.assertEqual(r["badAnchor"], [[], [0]])
        # relation_id's order, the learned point at its position, counts of the detail
        self.assertEqual(r["knowledge"], [[[3, 0], [1, 1], [2, 2]], 3, 4, 2, 0, 1, 1, -1, 0])
        self.assertEqual(r["test"], [[[1, 1, True], [2, 2, True], [3, 3, True], [4, 4, True]], 80, 7, "",
                                     "写人记事 第一课时 写人 知识点测试：写人", 1, 5, 51, 10, 103, -1, 2])
        self.assertEqual(r["practice"], [[False, False, False], ["https://content.quillmar.example/task/1.png",
                                                   "https://content.quillmar.example/task/2.png"], "秋天的校园"])
        self.assertEqual(r["twoParts"], [0, 0, 0])
        self.assertEqual(r["noDb"], [])
        self.assertIn("invalid composition database.", err)
        self.assertEqual(r["rules"]["seconds"], [90, 3600, 5, None, None, None, None, None])
        self.assertEqual(r["rules"]["ids"], [[3, 1, 2], [], [], [4], [5, 6], [-2]])
        self.assertEqual(r["rules"]["map"], [7, 7, None, 0, None, None])
        # each point keyed by its own lesson: a number, never NaN
        self.assertEqual(r["review"], [True, [[4, 106, 2, 0, 6], [1, 102, 1, 1, 2]]])
        self.assertFalse(r["noReview"])
        self.assertIn("query review questions is empty.", err)
        self.assertEqual(r["memo"], ["memo", [3, 5, 6], [0, 1, 2], [102, 106, 201], ["2025", "2026"], [5, 6], [3], [3, 5], True,
                                     3, 5, True, True])
        self.assertIn("db not exists word id record: 77", err)
        self.assertEqual(r["memoErrors"], ["course error", "course error", "db is invalid"])
        self.assertEqual(r["lessons"], ["写人记事", [102, 106, 201, 301]])
        self.assertEqual(r["whole"], [8, [1, 2, 3, 4, 5, 6, 7], "全部", 1, 4])
        self.assertEqual(r["range"], [1, True, "第一课时 写人 知识点：语言描写", 10, 106, True])
        self.assertEqual(r["notebook"], [6, [7], ""])
        self.assertIsNone(r["none"])
        self.assertIn("query exam record failed, make momo test data.", err)
        self.assertEqual(r["hostile"], [False, None, 0, 0, 7, 7, 13])


if __name__ == "__main__":
    unittest.main()
