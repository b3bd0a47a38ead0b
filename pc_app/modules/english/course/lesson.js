// The lesson cycle every lesson screen runs (recognition, sound
// discrimination, spelling): the pre-learning lesson test, learning with
// the memory-curve queue, the end of learning, the post-learning lesson
// test with unlocking, the result dialogs, relearning, and the word
// records sent when the screen closes.
//
// A screen makes its cycle with `English.Lesson.create(screen)`, where
// `screen.learn(cycle)` starts showing words (`cycle.queue` holds them),
// `screen.stop()` ends its keys and timers, and optionally
// `screen.autoPlay(play)` / `screen.stopAutoPlay()` / `screen.playFrom()`.
import { CONFIG } from "../../../config/config.js";
import { format } from "../../../library/format.js";
import { Log } from "../../../library/log.js";
import { Session } from "../../../shell/session.js";
import { CTip } from "../../components/tip/tip.js";
import { DemC } from "../../common/demc.js";
import { LearnRecords } from "../../common/learnrecords.js";
import { DictView } from "../../common/dictview.js";
import { Markup } from "../../../widgets/markup.js";
import { English } from "../index/model.js";

export const Lesson = (function () {
  const Course = () => English.Course;
  const PASS = () => CONFIG.PASS_SCORE;
  const TEST = () => English.TEST_TYPE;

  const testLine = (n) => format("共%d题，预计%d分钟", n, English.testMinutes(n));

  // The full rows of a lesson's words, in word order, loaded once.
  function loadRows(course, lesson) {
    if (lesson.rows) return lesson.rows;
    const list = course.db ? course.db.select("chapter", "*", ["chapter_id = ? AND lesson_id = ?", lesson.chapter_id, lesson.lesson_id],
                                              "ORDER BY word_sort").asObject() : null;
    if (!list) Log.error("query chapter failed... %s_%s", lesson.chapter_id, lesson.lesson_id);
    lesson.rows = (list || []).map((row) => English.makePhraseExample(row));
    lesson.loadedQuestion = true;
    return lesson.rows;
  }

  function create(screen) {
    const shared = Session["COURSE_DATA"] || {};
    const course = shared.courseData;
    const lesson = shared.currentLesson;
    const obj = shared.obj || {};
    const review = !!(lesson && lesson.isReview);
    const cycle = { course, lesson, obj, review, screen, queue: null, closed: false, seen: {}, reviewRecords: {} };

    cycle.rows = () => (review ? lesson.rows : loadRows(course, lesson));
    cycle.question = (id) => cycle.rows().find((r) => String(r.word_id) === String(id)) || null;
    cycle.indexOf = (id) => cycle.rows().findIndex((r) => String(r.word_id) === String(id));
    cycle.testWrong = (id) => !review && !!(course.examRecords[id] && course.examRecords[id].wrong);

    function lessonKey(after) {
      const relearned = course.courseBasic && course.courseBasic.detail && Number(course.courseBasic.detail.rl) > 0;
      return (relearned ? "rl_" : "") + (after ? "after" : "before");
    }
    function recordScore(after, score) {
      const detail = course.courseBasic && course.courseBasic.detail;
      if (!detail) return;
      const key = lessonKey(after);
      detail[key] = detail[key] && typeof detail[key] === "object" ? detail[key] : {};
      detail[key][lesson.chapter_id + "_" + lesson.lesson_id] = score;
    }

    // ---- 1. what the lesson starts with ----

    cycle.begin = function () {
      Session["ENGLISH_ACTIVE_LESSON"] = cycle;
      const play = Course().playState();
      if (play && obj.autoPlay && screen.autoPlay) return screen.autoPlay(play);
      if (!review && lesson.needPrelearningLessonTest) return offerPrelearnTest();
      if (review) return cycle.learn();
      if (obj.relearn) return cycle.relearn();
      if (obj.afterCourseTest) return Course().runCourseTest(TEST().COURSE_AFTER);
      if (obj.afterLessonTest) return runAfterTest();
      if (lesson.total > 0 && lesson.lastLearnIndex >= lesson.total - 1) return cycle.lessonResult();
      cycle.learn();
    };

    function offerPrelearnTest() {
      const n = English.lessonTestDataNumber(course.db, lesson);
      if (n === 0) {
        lesson.needPrelearningLessonTest = false;
        return cycle.learn();
      }
      const title = lesson.lesson_title || lesson.chapter_title;
      const span = document.createElement("span");
      span.textContent = title;
      Course().studyDialog("<p><span class='good'>「" + span.innerHTML + "」</span>的课时学前测试</p>",
        "在学习本课时之前，我们将进行一次简短的测试<br>以便Quillmar更精准的掌握你的学习情况",
        [{ text: "开始测试", func: () => { CTip.hiddenTip(); runBeforeTest(); } }], testLine(n));
    }

    function lessonTest(type) {
      return English.makeLessonTestData(course, lesson, type, course.courseBasic ? course.courseBasic.title : "");
    }

    // ---- 2. the pre-learning lesson test ----

    // Abandoned, the lesson is learned all the same (nothing else would show
    // on the screen); the test stays due and is offered on the next opening.

    function runBeforeTest() {
      Course().runTest(lessonTest(TEST().LESSON_BEFORE), (record) => {
        const wrong = Course().handlePrelearnTestWrong(record, English.LEARNED_FROM.SECTION_TEST);
        delete record.wrong_record;
        lesson.learnedRecords.push(...wrong);
        Course().syncLearnRecord([], [record]);
        lesson.needPrelearningLessonTest = false;
        lesson.prelearningTestScore = record.score;
        recordScore(false, record.score);
        Course().scoreDialog("恭喜你，完成了课时学前测试！", "", [{ text: "开始学习", func: () => { CTip.hiddenTip(); cycle.learn(); } }],
                             record.score);
      }, () => cycle.learn());
    }

    // ---- 3. learning ----

    cycle.learn = function () {
      if (cycle.closed) return;
      const error = DemC.configurationError();
      if (error) {
        CTip.showFlash({ title: error.message });
        return;
      }
      const rows = cycle.rows();
      if (rows.length === 0) return unreadable();
      cycle.queue = new DemC(course.courseType);
      const from = review ? 0 : lesson.lastLearnIndex + 1;
      cycle.queue.set(rows.slice(from).map((r) => r.word_id));
      screen.learn(cycle);
    };

    // The word record of an answer (`opts`: {fromTrack, lastIsError}).
    cycle.genLearnRecord = function (q, isError, opts = {}) {
      const id = String(q.word_id);
      const when = Course().dateText();
      const wrongBefore = !review && (cycle.testWrong(id) || !!opts.wrongBefore);
      let reviewNum = 0;
      if (review) reviewNum = (Number(q.reviewNum) || 0) + 1;
      else if (opts.fromTrack && cycle.testWrong(id)) reviewNum = 1;
      const r = Course().ref();
      const record = {
        project_id: r.project_id, pack_id: r.pack_id, course_id: r.course_id, chapter_id: q.chapter_id, entity_id: q.word_id,
        is_error: !!isError, review_num: reviewNum, last_review_date: when, ext: "", tag: Course().tag(), created: when,
        is_from_track: !review && !!opts.fromTrack, last_is_error: opts.fromTrack && opts.lastIsError !== undefined ? !!opts.lastIsError : !!isError,
        is_comp_exercise: false, lesson_id: q.lesson_id, is_from_exam: false, is_only_save_point: wrongBefore,
      };
      if (review) return LearnRecords.keepOnePerPoint(lesson.learnedRecords, cycle.reviewRecords, id, record);
      lesson.learnedRecords.push(record);
      return record;
    };

    // A word missed in a test goes into the repetition schedule the first
    // time it comes up in this lesson.
    cycle.meet = function (id) {
      if (cycle.testWrong(id) && !cycle.seen[id]) {
        cycle.queue.error(id);
        try {
          cycle.queue.adjustTestError(id);
        } catch (e) {
          Log.error("adjustTestError: %s", e.message);
        }
      }
      cycle.seen[id] = true;
    };

    // One answer of a lesson screen (`q` the shown word with `fromTrack`):
    // the lesson's counts (first answers only; a right answer turned wrong
    // from the track moves one count), the schedule, the word record, the
    // last learned index and the progress.
    cycle.judge = function (q, correct) {
      const id = String(q.word_id);
      const prior = lesson.learned[id];
      const earlierError = prior ? !prior.correct : undefined;
      const wrongBefore = !!lesson.wrongs[id];
      if (cycle.testWrong(id)) {
        if (!correct) lesson.wrongs[id] = true;
      } else if (!prior) {
        if (lesson.correct + lesson.wrong >= lesson.total) Log.error("bug: correct + wrong must less than question nums");
        else if (correct) lesson.correct++;
        else {
          lesson.wrong++;
          lesson.wrongs[id] = true;
        }
      } else if (q.fromTrack && prior.correct && !correct) {
        lesson.correct = Math.max(0, lesson.correct - 1);
        lesson.wrong++;
        lesson.wrongs[id] = true;
        prior.correct = false;
      }
      if (!correct) cycle.queue.error(id);
      cycle.genLearnRecord(q, !correct, { fromTrack: q.fromTrack, lastIsError: earlierError, wrongBefore });
      if (!prior) lesson.learned[id] = { correct, from: q.fromTrack ? English.LEARNED_FROM.TRACK : English.LEARNED_FROM.LEARN };
      if (!review) {
        lesson.lastLearnIndex = Math.max(lesson.lastLearnIndex, cycle.indexOf(id));
        Course().calculateLearnProgress();
      }
    };

    // The answer's texts into `parts` ({basic, phrase, example, extension}
    // elements): Latin words of the phrases, example and extension become
    // hover words (not for subject 1), line breaks become breaks.
    cycle.fillAnswer = function (parts, q) {
      const subject = course.coursePack ? Number(course.coursePack.subjectId) : 3;
      const section = (el, text) => {
        el.replaceChildren();
        if (!text) return;
        const value = String(text).split("\n").join("<br>");
        if (subject !== 1) el.append(DictView.hoverText(value, false));
        else el.append(Markup.fragment(value));
      };
      parts.basic.textContent = String(q.basic_explaination || "");
      section(parts.phrase, (q.phrase || []).map((p) => p.text).join("\n"));
      section(parts.example, q.example);
      section(parts.extension, q.all_explaination);
    };

    // ---- 4. the end of learning ----

    // A lesson without words, or without a word its test can ask, is a
    // damaged course: said at once, never a lesson learned with a test of
    // no question, which came back on every opening.
    function unreadable() {
      Log.error("lesson %s_%s has nothing to learn or test", lesson.chapter_id, lesson.lesson_id);
      CTip.showFlash({ title: "课程包错误，请重新下载课程" });
    }

    cycle.endOfLearning = function () {
      if (cycle.closed) return;
      if (review) return Course().toNextLesson(lesson);
      const n = English.lessonTestDataNumber(course.db, lesson);
      if (n === 0) return unreadable();
      // the test's unlocking is promised only while the next step is locked
      const unlocks = Course().nextUnlocked(lesson) ? "" : "<p>测试通过后才可解锁下一课时</p>";
      Course().studyDialog("本课时学习完毕！",
        format("<div class='testResult'><span>正确</span><span>错误</span><span>%d</span><span>%d</span></div>", lesson.correct, lesson.wrong)
          + "<p>我的学习效果是？快去课时学后测试吧！</p>" + unlocks,
        [{ text: "开始测试", func: () => { CTip.hiddenTip(); runAfterTest(); } }], testLine(n));
    };

    // ---- 5. the post-learning lesson test ----

    function runAfterTest() {
      const passedBefore = lesson.learnEndTestFinished;
      Course().runTest(lessonTest(TEST().LESSON_AFTER), (record) => {
        const wrong = Course().handlePrelearnTestWrong(record, English.LEARNED_FROM.SECTION_TEST);
        delete record.wrong_record;
        lesson.learnedRecords.push(...wrong);
        Course().syncLearnRecord([], [record]);
        lesson.afterTestScore = record.score;
        lesson.afterTestRecord = true;
        lesson.needAfterLearnedLessonTest = false;
        recordScore(true, record.score);
        const passed = record.score >= PASS();
        // a pass asks for the unlock the first time, and again while an
        // earlier one failed
        if (passed && (!passedBefore || !Course().nextUnlocked(lesson))) {
          lesson.learnEndTestFinished = true;
          Course().unlockLesson(lesson, () => cycle.showResult(record.score, true));
        } else cycle.showResult(record.score, passed || passedBefore);
      });
    }
    cycle.runAfterTest = runAfterTest;

    // ---- 6. the result dialog ----

    // With the next step still locked: a pass whose unlock failed asks
    // again ("重新解锁"), a failed score has only "重新学习"; else the way on.
    cycle.showResult = function (score, passed) {
      const words = Course().lessonResultWords(lesson, score, passed);
      if (words.unlockFailed) {
        const buttons = [Course().unlockAgain(lesson, () => cycle.showResult(score, passed))];
        if (score < 100) buttons.push({ text: "再测一次", func: () => { CTip.hiddenTip(); runAfterTest(); } });
        Course().scoreDialog(words.result, words.tip, buttons, score);
        return;
      }
      if (words.locked) {
        Course().scoreDialog(words.result, words.tip, [{ text: "重新学习", func: () => { CTip.hiddenTip(); cycle.relearn(); } }], score);
        return;
      }
      const next = Course().nextLesson(lesson);
      const testAgain = { text: "再测一次", func: () => { CTip.hiddenTip(); runAfterTest(); } };
      const onward = next ? { text: "学习下一课时", func: () => { CTip.hiddenTip(); Course().toNextLesson(lesson); } }
                          : { text: "学后总测试", func: () => { CTip.hiddenTip(); Course().leanredCourseTest(); } };
      const buttons = [];
      if (!lesson.learnFinished) buttons.push({ text: "小游戏练习", func: () => { CTip.hiddenTip(); Course().toGame(lesson); } });
      buttons.push(onward);
      if (score < 100) buttons.push(testAgain);
      Course().scoreDialog(words.result, words.tip, buttons, score);
    };

    // Every word learned: the result if the test was taken, else the test.
    cycle.lessonResult = function () {
      if (lesson.afterTestRecord) cycle.showResult(lesson.afterTestScore, lesson.learnEndTestFinished);
      else cycle.endOfLearning();
    };

    // ---- 7. relearning ----

    cycle.relearn = function () {
      const r = Course().ref({ chapter_id: lesson.chapter_id, lesson_id: lesson.lesson_id });
      Course().call("Relearn", r, () => {
        Course().call("CourseDetail", Course().ref(), (res) => {
          if (res && res.detail && course.courseBasic) course.courseBasic.detail = Object.assign(course.courseBasic.detail || {}, res.detail);
        });
        lesson.lastLearnIndex = -1;
        lesson.currentLearnIndex = -1;
        lesson.correct = 0;
        lesson.wrong = 0;
        lesson.learned = {};
        lesson.learnedRecords = [];
        lesson.afterTestScore = -1;
        lesson.afterTestRecord = false;
        lesson.needAfterLearnedLessonTest = true;
        for (const id of Object.keys(lesson.wrongs)) delete course.examRecords[id];
        for (const row of cycle.rows()) delete course.examRecords[String(row.word_id)];
        lesson.wrongs = {};
        cycle.seen = {};
        Course().calculateLearnProgress();
        cycle.learn();
      });
    };

    // ---- closing: the records, in word order ----

    cycle.close = function () {
      if (cycle.closed) return;
      cycle.closed = true;
      screen.stop();
      if (Course().playState() && obj.autoPlay) return;
      const order = {};
      cycle.rows().forEach((r, i) => (order[String(r.word_id)] = Number(r.word_sort) || i));
      const records = LearnRecords.sortByPosition(lesson.learnedRecords.splice(0), (id) => order[id]);
      if (records.length || !review) Course().syncLearnRecord(records);
    };

    return cycle;
  }

  return { create, loadRows };
})();
