"""English course data (`English` of modules/english/index/model.js) in
the real client under Xvfb, over keyed sample course databases made by
tools/english-course: chapters and lessons with their locks and scores, the
relearn switch, the course, lesson and notebook tests, review rows, the
word games with their weights and sizes, phrase blanking, and ids that try
to change the SQL."""

import os
import subprocess
import sys
import unittest

from quillmar_gui import Session
from test_pages import BOOTED

HERE = os.path.dirname(os.path.abspath(__file__))
MAKER = os.path.join(HERE, "..", "..", "tools", "english-course", "make_english_course.py")
sys.path.insert(0, os.path.dirname(MAKER))
import make_english_course as english  # noqa: E402


def make_course(session, folder, course_type, *sizes, change=None):
    """A keyed course database in data/app_data/<folder>/ of the session;
    `change`: SQL run on it after."""
    target = os.path.join(session.workdir, "data", "app_data", folder)
    os.makedirs(target, exist_ok=True)
    conf = os.path.join(session.workdir, "quillmar.conf")
    db = os.path.join(target, "course_data.db")
    subprocess.run(["/usr/bin/python3", MAKER, db, "--type", str(course_type), "--conf", conf, *sizes], check=True)
    if change:
        subprocess.run(["sqlcipher", "-bail", db], check=True, text=True,
                       input="PRAGMA key=%s;\n%s;\n" % (english.sql_text(english.key_from_conf(conf)), change))


OPEN = """
const E = w.English, app = w.HOME + 'data/app_data/';
const big = E.openCourseDB(app + 'big/'), spell = E.openCourseDB(app + 'spell/');
if (!big || !spell) throw new Error('the sample courses do not open');
const lockState = c => c.chapters.map(ch => [ch.chapter_id, ch.lock, ch.lessons.map(l => [l.lesson_id, l.lock])]);
"""

# Detail of a course in its first round, keys as the service writes them
# (a leading zero is the same chapter).
DETAIL = """{
  rl: 0, st_before: -1, st_after: -1, strl_before: 70, strl_after: -1, lp: '10_1002_1039',
  lesson_unlock: {'010_1002': true}, before: {'20_2001': 85}, rl_before: {'20_2002': 90},
  after: {'10_1001': 80, '10_1002': 79}, rl_after: {}, chapter_lp: {'10_1001': 1003}, right: {'10_1001': 12},
  wrong: {'10_1001': 3}, lesson_game: {'10_1001': 1}, temporary_words: ['10_1001_1002', '20_2001_1061', '10_1002'],
  exam_w_r_list: {'10_1001_1001': false, '10_1001_1002': true, 'x_1005': false}, valid: {a: 1500, b: 2600}, review: [900]
}"""


class EnglishCourseTest(unittest.TestCase):
    def test_course_lessons_and_locks(self):
        script = BOOTED + OPEN + """
const detail = %s;
const out = {};
const c = E.makeCourseData(big, detail, 1, {packList: ['p'], userSummary: {n: 1}});
const first = c.chapters[0].lessons[0], second = c.chapters[0].lessons[1];
out.course = [c.from, c.packList, c.userSummary, c.needPrelearningCourseTest, c.prelearningCourseTestScore,
              c.lastLearnedChapterId, c.lastLearnedLessonId, c.totalValidTime, c.examRecords, c.needLearnedCourseTest, c.db === big];
out.locks = lockState(c);
out.first = [first.questions.length, first.questions.slice(0, 2), first.currentLearnIndex, first.lastLearnIndex, first.correct,
             first.wrong, first.afterTestScore, first.learnEndTestFinished, first.learnFinished, first.wrongs, first.template.class,
             first.chapter.word, first.needPrelearningLessonTest];
out.second = [second.afterTestScore, second.learnEndTestFinished, second.needAfterLearnedLessonTest, second.learnFinished,
              second.lastLearnIndex];
out.third = [c.chapters[1].lessons[0].prelearningTestScore, c.chapters[1].lessons[0].needPrelearningLessonTest,
             c.chapters[1].lessons[0].wrongs];
out.isLast = c.chapters.map(ch => ch.lessons.map(l => l.isLast));
// relearned: the rl scores count, the first round's do not
const again = E.makeCourseData(big, Object.assign({}, detail, {rl: 1}), 1);
out.relearned = [again.needPrelearningCourseTest, again.prelearningCourseTestScore, lockState(again),
                 again.chapters[0].lessons[0].afterTestScore, again.chapters[1].lessons[1].prelearningTestScore];
// only the course's final test is left once every successor is unlocked
const all = {'10_1002': 1, '20_2001': 1, '20_2002': 1, '-1_-1': 1};
const only = d => E.onlyNeedLeanredCourseTest(c, Object.assign({}, detail, d));
out.onlyFinal = [only({lesson_unlock: all}), only({lesson_unlock: Object.assign({}, all, {'-1_-1': undefined})}),
                 only({lesson_unlock: {'10_1002': 1, '20_2002': 1, '-1_-1': 1}}), only({lesson_unlock: all, st_after: 90}),
                 E.makeCourseData(big, Object.assign({}, detail, {lesson_unlock: all}), 1).needLearnedCourseTest];
// a type-3 course and a course without a database
const s = E.makeCourseData(spell, {}, 3);
out.spell = [lockState(s), s.chapters[0].lessons[0].template.typeName, s.totalValidTime, s.lastLearnedLessonId];
out.noDb = E.makeCourseData(null, detail, 1).chapters;
return out;
""" % DETAIL
        with Session(name="english-course") as s:
            make_course(s, "big", 1, "--words", "30")
            make_course(s, "spell", 3, "--chapters", "1", "--lessons", "1", "--words", "3")
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["course"], ["learn", ["p"], {"n": 1}, True, -1, 10, 1002, 5,
                                       {"1001": {"from": 1, "wrong": True}}, False, True], err)
        self.assertEqual(r["locks"], [[10, False, [[1001, False], [1002, False]]],
                                      [20, False, [[2001, False], [2002, True]]]])
        self.assertEqual(r["first"], [30, [{"id": 1, "chapter_id": 10, "lesson_id": 1001, "word_id": 1000},
                                           {"id": 2, "chapter_id": 10, "lesson_id": 1001, "word_id": 1001}],
                                      3, 3, 12, 3, 80, True, True, {"1002": True}, "Recognize", "ruler", True])
        self.assertEqual(r["second"], [79, False, False, False, -1])
        self.assertEqual(r["third"], [85, False, {"1061": True}])
        self.assertEqual(r["isLast"], [[False, False], [False, True]])
        self.assertEqual(r["relearned"], [False, 70, [[10, False, [[1001, False], [1002, False]]],
                                                      [20, False, [[2001, True], [2002, False]]]], -1, 90])
        self.assertEqual(r["onlyFinal"], [True, False, False, False, True])
        self.assertEqual(r["spell"], [[[10, False, [[1001, False]]]], "拼写", 0, -1])
        self.assertEqual(r["noDb"], [])
        self.assertIn("query lesson failed.", err)

    def test_tests_review_and_hostile_ids(self):
        script = BOOTED + OPEN + """
const out = {};
const errorOf = f => { try { f(); return 'no error'; } catch (e) { return e.message; } };
const c = E.makeCourseData(big, {}, 1), s = E.makeCourseData(spell, {}, 3);
const lesson = c.chapters[0].lessons[1];
const course = E.makeLearnTestData(c, E.TEST_TYPE.COURSE_BEFORE);
const ids = course.questions.map(q => q.word_id);
out.course = [course.testType, course.questions.length, new Set(ids).size, course.minutes, E.learnTestDataNumber(big),
              Object.keys(course.questions[0]).sort(), course.chapterId === course.questions[0].chapter_id];
const lessonTest = E.makeLessonTestData(c, lesson, E.TEST_TYPE.LESSON_BEFORE, 'Book');
out.lesson = [lessonTest.questions.length, lessonTest.questions.every(q => q.lesson_id === 1002), lessonTest.title,
              lessonTest.minutes, E.lessonTestDataNumber(big, lesson),
              lessonTest.questions.filter(q => q.correct === undefined).map(q => q.word_id)];
// the spelling course's lesson: three words, the last without exam rows
const sp = E.makeLessonTestData(s, s.chapters[0].lessons[0], E.TEST_TYPE.LESSON_AFTER, 'Spell');
out.spell = [sp.questions.map(q => [q.word_id, q.describe, q.correct]).sort(), E.lessonTestDataNumber(spell, s.chapters[0].lessons[0])];
const range = E.mekeCourseTestData(big, [[10, 1002], [20, 2001]], null, 5, 1);
out.range = [range.testType, range.questions.length, range.range, range.minutes,
             range.questions.every(q => (q.chapter_id === 10 && q.lesson_id === 1002) || (q.chapter_id === 20 && q.lesson_id === 2001))];
const whole = E.mekeCourseTestData(big, [], null, 200, 1);
out.whole = [whole.testType, whole.questions.length, whole.range];
const memo = E.mekeCourseTestData(big, null, [{word: 'ruler', chapter_id: 10, lesson_id: 1001}, {word: 'pencil', chapter_id: 20, lesson_id: 1001}], 10, 1);
out.memo = [memo.testType, memo.questions.map(q => q.word)];
out.none = E.mekeCourseTestData(big, [[99, 1]], null, 5, 1);
// review rows and the phrase preparation
const review = E.makeReviewData(big, [{word: 'ruler', chapter_id: 10, lesson_id: 1001, reviewNum: 2}, {word: 'nothing', chapter_id: 10, lesson_id: 1001}]);
const row = review.todayReviewQuestions[0];
out.review = [review.needReview, review.todayReviewQuestions.length, row.index, row.reviewNum, row.phrase, row.basic_explaination,
              row.all_explaination, row.photo];
out.noReview = E.makeReviewData(big, []);
// the mistakes notebook, with the curve of the online configuration
w.Session.onlineConfig = {REPEAT_ALGORITHM: "{learn_repeat: {sequence: {general: [1, 2], spell: [1, 2]}}, review_repeat: {sequence: [0, 1, 2], unit: 'day'}}"};
const NOW = new Date(2026, 5, 15, 12, 0, 0).getTime();
const wrongs = {
  a: {word: 'pencil', chapter_id: 10, lesson_id: 1001, reviewNum: 1, lastReviewDate: '2026-06-10 08:00:00', createdDate: '2026-06-01 09:00:00'},
  b: {word: 'ruler', chapter_id: 10, lesson_id: 1001, reviewNum: 1, lastReviewDate: '2026-06-01 08:00:00', createdDate: '2025-12-31 23:00:00'},
  c: {word: 'crayon', chapter_id: 10, lesson_id: 1001, reviewNum: 0, lastReviewDate: '2026-06-01 08:00:00', createdDate: '2026-06-01 10:00:00'},
  d: {word: 'gone', chapter_id: 10, lesson_id: 1001, reviewNum: 1, lastReviewDate: '2026-06-01', createdDate: '2026-06-01'},
};
const notebook = E.makeMemoData(big, {}, 1, wrongs, {coursePack: {}, courseBasic: {}, packList: ['p']}, NOW);
const words = list => list.map(r => r.word);
out.notebook = [notebook.from, words(notebook.allQuestions), notebook.allQuestions.map(r => r.index), Object.keys(notebook.groups),
                words(notebook.groups[2026][6][1]), words(notebook.groups[2025][12][31]), words(notebook.todayReviewQuestions),
                notebook.chapters.length, notebook.packList, notebook.allQuestions[0].photo];
out.notebookErrors = [errorOf(() => E.makeMemoData(big, {}, 1, wrongs, {courseBasic: {}})),
                      errorOf(() => E.makeMemoData(null, {}, 1, wrongs, {coursePack: {}, courseBasic: {}}))];
// ids that try to change the SQL match nothing, and change nothing
const count = () => big.select('chapter', 'count(*) AS n').rowAsObject().n;
out.hostile = [
  E.makeLessonTestData(c, {chapter_id: '10 OR 1=1', lesson_id: '1001'}, 2),
  E.lessonTestDataNumber(big, {chapter_id: "10'; DROP TABLE chapter; --", lesson_id: 1}),
  E.mekeCourseTestData(big, [['10) OR (1=1', '1001']], null, 5, 1),
  E.mekeCourseTestData(big, null, [{word: "x' OR '1'='1", chapter_id: 10, lesson_id: 1001}], 5, 1),
  E.makeReviewData(big, [{word: "ruler' --", chapter_id: '10 OR 1=1', lesson_id: 1001}]).todayReviewQuestions.length,
  E.makeGameData(big, {chapter_id: '1; DELETE FROM exam', lesson_id: 1001}, [], 1, -1, () => 0.1).questions.length,
  count(), big.select('exam', 'count(*) AS n').rowAsObject().n];
return out;
"""
        with Session(name="english-tests") as s:
            make_course(s, "big", 1, "--words", "30")
            make_course(s, "spell", 3, "--chapters", "1", "--lessons", "1", "--words", "3")
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["course"][:5], [4, 25, 25, 4, 25], err)
        self.assertEqual(r["course"][5], sorted(["word_id", "word", "correct", "error1", "error2", "error3", "audio", "chapter_id",
                                                 "lesson_id", "chapter_title", "lesson", "basic_explaination", "describe"]))
        self.assertTrue(r["course"][6])
        self.assertEqual(r["lesson"][:5], [20, True, "Book Unit 1 Lesson 2", 3, 20])
        # the lesson's last word has no exam rows: it is never asked
        self.assertEqual(r["lesson"][5], [])
        self.assertEqual(r["spell"], [[[1000, "n. 尺子", "尺子"], [1001, "n. 铅笔", "铅笔"]], 2])
        self.assertEqual(r["range"], [8, 5, "Unit 1 Lesson 2、Unit 2 Lesson 1", 1, True])
        self.assertEqual(r["whole"], [8, 116, "全部"])
        self.assertEqual(r["memo"], [6, ["ruler"]])
        self.assertIsNone(r["none"])
        self.assertIn("query exam record failed, make momo test data.", err)
        self.assertEqual(r["review"], [True, 1, 0, 2, [{"text": "a plastic ruler\t一把塑料尺子"},
                                                       {"text": "draw a line with a ruler\t用尺子画一条线"}],
                                       "n. 尺子", "n. 尺子(复数) rulers", "https://content.quillmar.example/english/picture/img/ruler.png"])
        self.assertEqual(r["noReview"], {"todayReviewQuestions": [], "needReview": False})
        self.assertEqual(r["notebook"], ["memo", ["ruler", "pencil", "crayon"], [0, 1, 2], ["2025", "2026"], ["pencil", "crayon"],
                                         ["ruler"], ["ruler", "pencil"], 2, ["p"],
                                         "https://content.quillmar.example/english/picture/img/ruler.png"])
        self.assertEqual(r["notebookErrors"], ["course error", "db is invalid"])
        self.assertIn("query chapter failed... gone", err)
        self.assertEqual(r["hostile"], [None, 0, None, None, 0, 0, 120, 348])

    def test_games(self):
        script = BOOTED + OPEN + """
const out = {};
const c = E.makeCourseData(big, {}, 1);
const lesson = c.chapters[0].lessons[0];        // words 1000 to 1029
const draws = list => { let i = 0; return () => list[i++]; };
// (wrong words, course type, previous game, draws) -> game
out.choose = %s.map(([w, type, previous, list]) => E.chooseGame(w, type, previous, draws(list)));
const wrong = n => Array.from({length: n}, (_, i) => 1000 + i);
const game = (n, r, type = 1, previous = 3) => E.makeGameData(big, lesson, wrong(n), type, previous, draws(r));
const fill = game(25, [0.1]), clear = game(25, [0.6], 1, 1), sort = game(25, [0.9], 1, 1);
out.sizes = [[fill.gameType, fill.questionType, fill.questions.length], [clear.gameType, clear.questionType, clear.questions.map(g => g.length)],
             [sort.gameType, sort.questionType, sort.questions.length]];
out.fillWords = fill.questions.map(q => q.word_id);
out.fillFirst = fill.questions[0];
out.fillNoPhrase = fill.questions.find(q => q.word_id === 1004);
out.sortFirst = sort.questions[0];
const small = game(3, [0.9], 1, 1);
out.small = [small.questions.length, small.questions.slice(0, 3).map(q => q.word_id)];
const pairs = game(3, [0.3, 0.9]);
out.pairs = [pairs.gameType, pairs.questionType, pairs.questions.length, pairs.questions[0].slice(0, 5)];
const character = game(3, [0.1], 5, -1), phonetic = game(3, [0.3], 6, -1);
out.character = [character.questionType, character.questions[0]];
out.phonetic = [phonetic.questionType, phonetic.questions[0][0]];
out.blank = [
  {word: 'apple', phrase: 'pineapple pie\\t菠萝派\\nan apple a day|\\t一天一苹果|'},
  {word: 'apple', phrase: 'the apple\\t。'},
  {word: 'c++', phrase: 'learn c++ now.\\t学习'},
  {word: 'go', phrase: 'go, go, go!\\t走'},
].map(E.blankPhrase);
return out;
""" % [
            [3, 1, -1, [0.9, 0.1]],      # before the first game: no sort
            [3, 1, -1, [0.25]],
            [3, 1, 1, [0.1, 0.6]],       # not the previous game again
            [7, 1, 2, [0.5, 0.75]],
            [7, 1, 3, [0.19]],
            [12, 1, 3, [0.29]],
            [12, 1, 3, [0.31]],
            [25, 1, 2, [0.49]],
            [25, 1, 2, [0.85]],
            [3, 6, 1, [0.95, 0.3]],      # character courses: no sort
            [3, 5, 2, [0.6, 0.7, 0.1]],
        ]
        with Session(name="english-games") as s:
            # a word without phrases: its explanation stands in
            make_course(s, "big", 1, "--words", "30", change="UPDATE chapter SET phrase = '' WHERE word_id = 1004")
            make_course(s, "spell", 3, "--chapters", "1", "--lessons", "1", "--words", "3")
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["choose"], [1, 2, 3, 3, 1, 1, 2, 1, 3, 2, 1], err)
        # 25 wrong words: fill asks each (but "ear", whose phrases hold
        # only "ears"), clear 4 groups of 6, sort 15
        self.assertEqual(r["sizes"], [[1, 2, 24], [2, 1, [6, 6, 6, 6]], [3, 2, 15]])
        self.assertEqual(r["fillWords"], [w for w in range(1000, 1025) if w != 1013])
        self.assertIn("not found phrases: 1013, ear", err)
        self.assertEqual(r["fillFirst"], {"word_id": 1000, "word": "ruler", "audio": "ruler.mp3",
                                          "options": ["ruler", "pencil", "eraser", "crayon"],
                                          "prompt": "a plastic _", "meaning": "一把塑料尺子", "answer": "a plastic ruler"})
        self.assertEqual(r["fillNoPhrase"]["prompt"], "n. 书包")
        self.assertEqual(r["sortFirst"]["prompt"], "我有一把新尺子。")
        self.assertEqual(r["sortFirst"]["answer"], ["I", "have", "a", "new", "ruler"])
        # 3 wrong words and a game of 10: the wrong ones first
        self.assertEqual(r["small"], [10, [1000, 1001, 1002]])
        self.assertEqual(r["pairs"][:3], [2, 2, 1])
        self.assertEqual(r["pairs"][3][0], {"word_id": 1000, "left": "draw a line with a ruler", "right": "用尺子画一条线"})
        self.assertEqual(r["character"], [1, {"word_id": 1000, "word": "ruler", "audio": "ruler.mp3",
                                              "options": ["尺子", "铅笔", "橡皮", "蜡笔"], "prompt": "ruler", "answer": "尺子"}])
        self.assertEqual(r["phonetic"], [3, {"word_id": 1000, "left": "ruler", "right": "尺子"}])
        self.assertEqual(r["blank"], [{"blank": "an _ a day", "meaning": "一天一苹果", "answer": "an apple a day"}, None,
                                      {"blank": "learn _ now", "meaning": "学习", "answer": "learn c++ now"},
                                      {"blank": "_, _, _!", "meaning": "走", "answer": "go, go, go!"}])


if __name__ == "__main__":
    unittest.main()
