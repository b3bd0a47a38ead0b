// The English course page (`English.Course`), inside the learning
// container: the chapter menu, the header, where the pupil starts, the
// course tests, moving between lessons, unlocking, the word games, the
// learning records sent through the cloud queue, and saving the pupil's
// place on close. The lesson screens run their cycle through
// `English.Lesson` (lesson.js) and call back in here.
import { Lesson } from "./lesson.js";
import { CONFIG } from "../../../config/config.js";
import { format } from "../../../library/format.js";
import { Log } from "../../../library/log.js";
import { CHeader } from "../../components/header/header.js";
import { Net } from "../../../library/net.js";
import { WordSound } from "../../../library/wordsound.js";
import { Learn } from "../../learn/learn.js";
import { CTip } from "../../components/tip/tip.js";
import { Utils } from "../../../library/utils.js";
import { Session } from "../../../shell/session.js";
import { Framework } from "../../../framework/framework.js";
import { Testing } from "../../components/test/test.js";
import { LearnRecords } from "../../common/learnrecords.js";
import { DemC } from "../../common/demc.js";
import { English } from "../index/model.js";
import { Init } from "../../common/init.js";
import { showScreenBackground } from "../../../config/theme.js";

// still classic: the container's sound player, the English course model
// (whose global carries the course screens) and the record helpers

export const Course = (function () {
  const METHOD = "/appApi.Engine/";
  const REVIEW_ID = -1;
  const PASS = () => CONFIG.PASS_SCORE;
  const ENGLISH_COURSE_TYPES = [1, 2, 3];
  const TICK_MS = 1000;
  const PLAY_GAP_MS = 2000;

  const C = {};
  C.format = format;
  let s = null; // the page's state while it shows

  const part = (selector) => (s && s.root ? s.root.querySelector(selector) : null);
  const log = (...args) => Log.error(...args);

  // ---- time and references ----

  C.serverDate = function () {
    if (CHeader && typeof CHeader.getTimestampMS === "function") {
      const seconds = CHeader.getTimestampMS();
      if (seconds > 0) return new Date(seconds * 1000);
    }
    return new Date();
  };
  C.dateText = function () {
    const d = C.serverDate();
    const p = (n) => String(n).padStart(2, "0");
    return d.getFullYear() + "-" + p(d.getMonth() + 1) + "-" + p(d.getDate()) + " " + p(d.getHours()) + ":" + p(d.getMinutes()) + ":"
      + p(d.getSeconds());
  };
  C.tag = () => (CONFIG.ALIMQ ? CONFIG.ALIMQ.tag || "" : "");

  function ref(extra) {
    const d = s.data;
    return Object.assign({ project_id: d.coursePack ? d.coursePack.subjectId : 3, pack_id: d.coursePack ? d.coursePack.id : 0,
                           course_id: d.courseBasic ? d.courseBasic.id : 0 }, extra || {});
  }
  C.ref = (extra) => ref(extra);

  function callMap(name, request, success, error) {
    return {
      method: METHOD + name, requestName: "appApi." + name + "Request",
      responseName: ["Relearn", "ChangeLocker", "SetGameFinished", "CalcEfficiency", "SetLearnedCourseID"].includes(name)
        ? "appApi.Empty" : "appApi." + name + "Response",
      request, success: success || (() => {}), error: error || (() => {}),
    };
  }
  function call(name, request, success, error) {
    Net.GRPC(callMap(name, request, success, error));
  }
  C.call = call;

  const subjectOf = () => (s && s.data.coursePack ? s.data.coursePack.subjectId : undefined);
  C.pronunciationType = function () {
    return WordSound.coursePronunciation(s && s.data.courseType, subjectOf());
  };

  // ---- the lessons in order ----

  const allLessons = () => [].concat(...s.data.chapters.filter((ch) => ch.chapter_id !== REVIEW_ID).map((ch) => ch.lessons));

  function findLesson(chapterId, lessonId) {
    for (const ch of s.data.chapters)
      for (const l of ch.lessons) if (Number(l.chapter_id) === Number(chapterId) && Number(l.lesson_id) === Number(lessonId)) return l;
    return null;
  }
  C.findLesson = findLesson;

  // The next lesson of the chapter, else the first of the next chapter.
  C.nextLesson = function (lesson) {
    const list = allLessons();
    const at = list.indexOf(lesson);
    return at >= 0 && at + 1 < list.length ? list[at + 1] : null;
  };
  C.getFirstLesson = () => allLessons()[0] || null;

  // Whether the step after a lesson is open, whatever opened it (a passed
  // test, or the service): the next lesson, or after the last one the
  // course's final test.
  C.nextUnlocked = function (lesson) {
    const next = C.nextLesson(lesson);
    if (next) return !next.lock;
    return English.lessonUnlocked(s.data.courseBasic && s.data.courseBasic.detail, -1, -1);
  };

  // The title and tip of a lesson's post-learning test result. A failed
  // score is told what it does: nothing when the next step is open all
  // the same, else that passing opens it. A passed one says the next step
  // is open only once the service has opened it: an unlock that failed is
  // told as such (`unlockFailed`), with the way to ask again. So the result
  // right after the test, on coming back to the lesson and from the menu
  // say the same, and what the menu shows.
  C.lessonResultWords = function (lesson, score, passed) {
    const next = C.nextLesson(lesson);
    const failed = "很遗憾，你未通过课时学后测试！";
    if (passed && !C.nextUnlocked(lesson)) {
      return { locked: true, unlockFailed: true, result: "恭喜你,完成了课时学后测试！",
               tip: (next ? "下一课时" : "学后总测试") + "未能解锁，请检查网络后点击「重新解锁」" };
    }
    if (passed) {
      return { locked: false, result: "恭喜你,完成了课时学后测试！", tip: next ? "下一课时已解锁，快去学习吧~" : "我的学习效果是？快去学后总测试吧！" };
    }
    if (C.nextUnlocked(lesson)) return { locked: false, result: failed, tip: "本次测试成绩不会影响你的课时解锁进度" };
    return { locked: true, result: failed, tip: next ? "通过测试后，才可以解锁下一课时" : "通过测试后才可进行下一步" };
  };

  // "重新解锁" of a passed lesson whose unlock failed: asks the service
  // again, then `showAgain()` tells what it answered.
  C.unlockAgain = (lesson, showAgain) => ({ text: "重新解锁", func: () => { CTip.hiddenTip(); C.unlockLesson(lesson, showAgain); } });
  C.isReviewing = () => !!(s && s.reviewing);
  C.data = () => (s ? s.data : null);
  C.currentLesson = () => (s ? s.current : null);
  C.from = () => (s ? s.from : "centre");

  C.calculateLearnProgress = function () {
    if (!s) return null;
    const p = Learn.calculateLearnProgress(s.data);
    const basic = s.data.courseBasic;
    if (basic) basic.totalValidTime = Learn.learnProgress.totalValidTime;
    s.data.totalValidTime = Learn.learnProgress.totalValidTime;
    Learn.render();
    return p;
  };

  // ---- menu ----

  function renderMenu() {
    const list = Learn.menuBox();
    if (!list) return;
    list.replaceChildren();
    for (const chapter of s.data.chapters) {
      const head = document.createElement("h4");
      head.textContent = chapter.chapter_title;
      list.append(head);
      for (const lesson of chapter.lessons) {
        const item = document.createElement("div");
        item.className = "learn-lesson" + (lesson.lock ? " locked" : "") + (lesson === s.current ? " current" : "")
          + (chapter.chapter_id === REVIEW_ID ? " reviewing" : "");
        item.dataset.lesson = chapter.chapter_id + "_" + lesson.lesson_id;
        item.textContent = lesson.lesson_title;
        if (s.play && s.play.lesson === lesson) {
          const mark = document.createElement("span");
          mark.className = "lesson-playing";
          mark.textContent = "自动播放中...";
          item.append(mark);
        }
        item.addEventListener("click", () => C.checkChapter(lesson));
        list.append(item);
      }
    }
  }
  C.renderMenu = () => renderMenu();

  // A menu click: locked, current, review and playback ignore it; a lesson
  // with a post-learning score shows its result first.
  C.checkChapter = function (lesson) {
    if (!s || lesson.lock || lesson === s.current || s.reviewing || s.play) return;
    if (!lesson.afterTestRecord) {
      C.toModule(lesson, {});
      return;
    }
    call("GetExamDetailByRelationID", ref({ chapter_id: lesson.chapter_id, lesson_id: lesson.lesson_id }), (res) => {
      if (!res || !res.exists) {
        CTip.showFlash({ title: "查无次课程学习记录！", buttons: [{ text: "确定" }] });
        return;
      }
      const score = (res.exam && res.exam.score) || lesson.afterTestScore;
      const show = () => {
        const words = C.lessonResultWords(lesson, score, lesson.learnEndTestFinished || score >= PASS());
        scoreDialog(words.result, words.tip, [
          ...(words.unlockFailed ? [C.unlockAgain(lesson, show)] : []),
          { text: "重新学习", func: () => confirmRelearn("重新学习将清空本课时的学习记录", () => C.toModule(lesson, { relearn: true })) },
          { text: "再测一次", func: () => { CTip.hiddenTip(); C.toModule(lesson, { afterLessonTest: true }); } },
        ], score);
      };
      show();
    });
  };

  function confirmRelearn(tip, then) {
    CTip.hiddenTip();
    CTip.showTip("normal", {
      title: "提示", tip, tipDetails: "但不会清空测试与备忘本数据，也不会影响课时解锁进度",
      buttons: [
        { text: "重新学习", func: () => { CTip.hiddenTip(); then(); } },
        { text: "取消", func: CTip.hiddenTip },
      ],
    });
  }

  const studyDialog = CTip.studyDialog;
  C.studyDialog = studyDialog;

  // A test's result: the score under the theme's picture and background
  // of its class (good, normal, bad).
  function scoreDialog(result, tip, buttons, score) {
    CTip.showTip("study", Object.assign(CTip.scorePictures(Utils.calcScoreType(Number(score))),
                                        { close: false, result, tip, tipOther: format("%d分", score), buttons }));
  }
  C.scoreDialog = scoreDialog;

  // ---- opening lessons ----

  function closeActiveLesson() {
    const active = Session["ENGLISH_ACTIVE_LESSON"];
    Session["ENGLISH_ACTIVE_LESSON"] = null;
    if (active && typeof active.close === "function") {
      try {
        active.close();
      } catch (e) {
        log("closing the lesson: %s", e && e.message ? e.message : e);
      }
    }
  }

  // Opens a lesson in the content box with what it is asked to do first
  // (`obj`: {relearn, afterLessonTest, afterCourseTest, autoPlay}).
  C.toModule = function (lesson, obj) {
    if (!s || !lesson) return;
    if (s.play && !(obj && obj.autoPlay)) C.stopPlay();
    closeActiveLesson();
    s.current = lesson;
    if (lesson.chapter_id !== REVIEW_ID) {
      s.data.lastLearnedChapterId = lesson.chapter_id;
      s.data.lastLearnedLessonId = lesson.lesson_id;
    }
    const template = lesson.template || English.SECTION_TEMPLATE[s.data.courseType];
    Session["COURSE_DATA"] = { courseData: s.data, currentLesson: lesson, obj: obj || {} };
    Framework.page(part(".course-lesson"), template.page);
    renderMenu();
    setTimeout(() => {
      const item = Learn.menuBox() && Learn.menuBox().querySelector(".learn-lesson.current");
      if (item && item.scrollIntoView) item.scrollIntoView({ block: "nearest" });
    }, 100);
    C.calculateLearnProgress();
  };

  // ---- where the pupil starts ----

  function reviewRows(due) {
    const rows = [];
    for (const w of due || []) {
      const found = s.data.db ? s.data.db.select("chapter", "*", ["word_id = ? AND chapter_id = ? AND lesson_id = ?", Number(w.wordId),
                                                                  Number(w.chapterId), Number(w.lessonId)], "LIMIT 1").asObject() : null;
      if (!found) {
        log("review word %s not in the course", String(w.wordId));
        continue;
      }
      rows.push(Object.assign(English.makePhraseExample(found[0]), { reviewNum: Number(w.reviewNum) || 0 }));
    }
    return rows;
  }

  // The review chapter: chapter -1 with one lesson -1 of the due words.
  function addReviewChapter(rows, returnTo) {
    const lesson = {
      chapter_id: REVIEW_ID, lesson_id: REVIEW_ID, chapter_title: "智能复习中", lesson_title: "智能复习中", isReview: true,
      questions: rows, rows, loadedQuestion: true, lock: false, total: rows.length, correct: 0, wrong: 0, currentLearnIndex: -1,
      lastLearnIndex: -1, needPrelearningLessonTest: false, needAfterLearnedLessonTest: false, afterTestScore: -1,
      afterTestRecord: false, learnEndTestFinished: false, learned: {}, wrongs: {}, learnedRecords: [], learnFinished: true,
      template: English.SECTION_TEMPLATE[s.data.courseType], returnTo,
    };
    s.data.chapters.unshift({ chapter_id: REVIEW_ID, chapter_title: "智能复习中", lock: false, lessons: [lesson] });
    s.reviewing = true;
    return lesson;
  }

  function removeReviewChapter() {
    s.data.chapters = s.data.chapters.filter((ch) => ch.chapter_id !== REVIEW_ID);
    s.reviewing = false;
  }

  // The lesson the pupil was at; once its test is passed the next one, as
  // long as it is open (its unlock may have failed: the lesson then says so).
  function lastLesson() {
    let lesson = findLesson(s.data.lastLearnedChapterId, s.data.lastLearnedLessonId);
    if (!lesson) lesson = C.getFirstLesson();
    const next = lesson && C.nextLesson(lesson);
    if (lesson && lesson.learnEndTestFinished && next && !next.lock) lesson = next;
    return lesson;
  }

  C.toCourse = function () {
    const entry = s.entry || {};
    const due = s.from === "memo" ? null : entry.review ? s.params.review : null;
    const memoRows = s.from === "memo" ? (s.data.todayReviewQuestions || []) : null;
    const rows = memoRows || (due && due.length ? reviewRows(due) : []);
    if (rows.length) {
      const review = addReviewChapter(rows, s.from === "memo" ? null : lastLesson());
      renderMenu();
      C.toModule(review, {});
      return;
    }
    if (s.from === "memo") {
      CTip.showFlash({ title: "今天没有需要复习的单词" });
      return;
    }
    const lesson = lastLesson();
    if (!lesson) {
      log("course %s has no lessons", String(ref().course_id));
      return;
    }
    if (entry.courseTest === "before" || (s.data.needPrelearningCourseTest && !entry.courseTest && allLessons().every((l) => l.lock))) {
      runCourseTest(English.TEST_TYPE.COURSE_BEFORE);
    } else if (entry.courseTest === "after") {
      runCourseTest(English.TEST_TYPE.COURSE_AFTER);
    } else if (entry.courseResult) {
      C.showCourseResult(false);
    } else {
      C.toModule(lesson, {});
    }
  };

  // After the review chapter: back to the remembered lesson with the
  // vocabulary's growth; from the notebook or a finished course "完成".
  C.toNextLesson = function (lesson) {
    if (!s) return;
    const current = lesson || s.current;
    if (current && current.isReview) {
      const reviewed = Object.keys(current.learned).length;
      const returnTo = current.returnTo;
      const before = s.data.userSummary ? Number(s.data.userSummary.vocabulary) || 0 : 0;
      const show = (cvt) => {
        let text = "<p>我的复习了<span class='good'>" + reviewed + "</span>个词条";
        const grown = cvt - before;
        if (s.from !== "memo" && Number(ref().project_id) !== 1 && grown > 0) text += format("，词汇量增加了<span class='good'>%d</span>个", grown);
        text += "</p>";
        if (s.data.userSummary && cvt > 0) s.data.userSummary.vocabulary = cvt;
        const finished = s.from === "memo" || !returnTo || !!(s.data.courseBasic && s.data.courseBasic.detail
                                                            && s.data.courseBasic.detail.course_is_finished);
        studyDialog("恭喜你，智能复习已完毕！", text, [finished
          ? { text: "完成", func: () => { CTip.hiddenTip(); Learn.leave(); } }
          : { text: "开始学习", func: () => {
            CTip.hiddenTip();
            closeActiveLesson();
            removeReviewChapter();
            s.entry = {};
            C.toModule(returnTo, {});
          } }]);
      };
      call("CalcCurrentVocabulary", { project_id: ref().project_id }, (res) => show(Number(res && res.cvt) || 0), () => show(0));
      return;
    }
    const next = C.nextLesson(current);
    if (next) C.toModule(next, {});
    else C.leanredCourseTest();
  };

  // ---- unlocking ----

  // The service records the unlock; only then does the pupil see it.
  C.unlockLesson = function (lesson, then) {
    const next = C.nextLesson(lesson);
    const key = next ? { chapter_id: next.chapter_id, lesson_id: next.lesson_id } : { chapter_id: -1, lesson_id: -1 };
    call("ChangeLocker", ref(Object.assign({ is_lock: false }, key)), () => {
      if (next) {
        next.lock = false;
        const chapter = s.data.chapters.find((ch) => ch.chapter_id === next.chapter_id);
        if (chapter) chapter.lock = false;
      } else {
        s.data.needLearnedCourseTest = true;
      }
      const detail = s.data.courseBasic && s.data.courseBasic.detail;
      if (detail) {
        detail.lesson_unlock = detail.lesson_unlock || {};
        detail.lesson_unlock[key.chapter_id + "_" + key.lesson_id] = true;
      }
      renderMenu();
      if (then) then(true);
    }, () => {
      log("unlock of %s_%s failed", key.chapter_id, key.lesson_id);
      if (then) then(false);
    });
  };

  // ---- tests in the container's test box ----

  // Runs a test; `done(record)` after the runner finished (the box closed).
  // `quit()` follows the pupil abandoning the test, once its box is gone;
  // by default a course test left before any lesson was open opens the
  // pupil's lesson, so the page is never left empty.
  C.runTest = function (test, done, quit) {
    if (!test || !test.questions || test.questions.length === 0) {
      CTip.showFlash({ title: "课程包错误" });
      return false;
    }
    const box = Learn.testBox();
    Learn.showTestBox(true);
    Framework.component(box, "test");
    const user = (Session.user && Session.user.basic) || {};
    const r = ref();
    Testing.init({
      title: test.title || (s.data.courseBasic ? s.data.courseBasic.title : ""), courseType: s.data.courseType, testType: test.testType,
      testRange: test.range, questions: test.questions, subjectId: r.project_id, packId: r.pack_id, courseId: r.course_id,
      db: s.data.db, stage: user.stage,
    }, (record) => {
      Learn.showTestBox(false);
      done(record);
    }, () => {
      Learn.showTestBox(false);
      if (typeof quit === "function") quit();
      else if (s && !s.current) C.toModule(lastLesson(), {});
    });
    Testing.start();
    return true;
  };

  // The wrong answers of a test become word records. A word not yet known
  // as wrong: one more wrong in its lesson, its record, the test's mark; a
  // known one missed again in a lesson pre-learning test, and every miss of
  // a post-learning test: its record with review count 1.
  C.handlePrelearnTestWrong = function (record, origin) {
    const out = [];
    const missed = record.wrong_record || {};
    const postTest = [English.TEST_TYPE.LESSON_AFTER, English.TEST_TYPE.COURSE_AFTER].includes(Number(record.type));
    for (const answer of record.record || []) {
      if (answer.answer_status !== 0 && answer.answer_status !== -1) continue;
      const id = String(answer.question_id);
      const entity = missed[id] || missed[answer.question_id];
      if (!entity) continue;
      const lesson = findLesson(entity.chapter_id, entity.lesson_id);
      const known = s.data.examRecords[id] && s.data.examRecords[id].wrong;
      if (postTest) {
        out.push(Object.assign({}, entity, { review_num: 1 }));
      } else if (!known) {
        if (lesson) lesson.wrong++;
        out.push(entity);
        s.data.examRecords[id] = { from: origin, wrong: true };
      } else if (Number(record.type) === English.TEST_TYPE.LESSON_BEFORE) {
        out.push(Object.assign({}, entity, { review_num: 1 }));
      }
    }
    return out;
  };

  // ---- sending records ----

  function totalSchedule() {
    const parts = [];
    for (const pkg of s.data.packList || []) for (const c of pkg.courseLists || []) parts.push(Number(c.detail && c.detail.s) || 0);
    return parts.length ? Math.floor((100 * parts.reduce((a, b) => a + b, 0)) / parts.length) / 100 : 0;
  }

  // The word records with a schedule record (course-centre entry only) and
  // a duration record go out as one record.
  C.syncLearnRecord = function (entities, exams) {
    if (!s) return false;
    const r = ref();
    const schedule = s.from !== "memo" ? [Object.assign({}, r, { schedule: Learn.learnProgress.totalProgress, total_schedule: totalSchedule() })] : [];
    const times = Learn.takeDurations();
    const duration = Object.assign({}, r, {
      is_review: !!s.reviewing, duration: Math.max(0, times.duration), total_duration: Math.max(0, times.total_duration),
      category_id: s.data.coursePack ? Number(s.data.coursePack.categoryId) || 0 : 0,
    });
    return LearnRecords.send({ entity: entities, exam: exams, schedule, duration: [duration] });
  };

  // ---- course tests ----

  function courseScoreKey(after) {
    const relearned = s.data.courseBasic && s.data.courseBasic.detail && Number(s.data.courseBasic.detail.rl) > 0;
    return (relearned ? "strl_" : "st_") + (after ? "after" : "before");
  }

  function runCourseTest(type) {
    const test = English.makeLearnTestData(s.data, type);
    if (test) test.title = s.data.courseBasic ? s.data.courseBasic.title : "";
    const ok = C.runTest(test, (record) => (type === English.TEST_TYPE.COURSE_BEFORE ? beforeCourseDone(record) : afterCourseDone(record)));
    if (!ok) C.toModule(lastLesson(), {});
  }
  C.runCourseTest = runCourseTest;

  function beforeCourseDone(record) {
    const first = C.getFirstLesson();
    const detail = (s.data.courseBasic && s.data.courseBasic.detail) || {};
    detail[courseScoreKey(false)] = record.score;
    s.data.needPrelearningCourseTest = false;
    s.data.prelearningCourseTestScore = record.score;
    const wrong = C.handlePrelearnTestWrong(record, English.LEARNED_FROM.PRELEARN_TEST);
    delete record.wrong_record;
    C.syncLearnRecord(wrong, [record]);
    const show = () => scoreDialog("恭喜你，完成了学前总测试！", "Quillmar已为你智能生成了个性化学习计划",
                                   [{ text: "开始学习", func: () => { CTip.hiddenTip(); C.toModule(lastLesson(), {}); } }],
                                   record.score);
    if (first && first.lock) {
      call("ChangeLocker", ref({ chapter_id: first.chapter_id, lesson_id: first.lesson_id, is_lock: false }), () => {
        first.lock = false;
        renderMenu();
        show();
      }, show);
    } else show();
  }

  // Offered when every lesson is done.
  C.leanredCourseTest = function () {
    const n = English.learnTestDataNumber(s.data.db);
    studyDialog("恭喜你,本课程全部学习完成！", "我的学习效果是？快去学后总测试吧！",
                [{ text: "开始测试", func: () => { CTip.hiddenTip(); runCourseTest(English.TEST_TYPE.COURSE_AFTER); } }],
                format("共%d题，预计%d分钟", n, English.testMinutes(n)));
  };

  function afterCourseDone(record) {
    const detail = (s.data.courseBasic && s.data.courseBasic.detail) || {};
    const retest = s.data.leanredCourseTestRecord;
    detail[courseScoreKey(true)] = record.score;
    s.data.leanredCourseTestScore = record.score;
    s.data.leanredCourseTestRecord = true;
    s.data.needLearnedCourseTest = false;
    const wrong = C.handlePrelearnTestWrong(record, English.LEARNED_FROM.PRELEARN_TEST);
    delete record.wrong_record;
    C.syncLearnRecord(wrong, [record]);
    const passed = record.score >= PASS();
    s.lastCourseScore = record.score;
    if (passed) detail.course_is_finished = true;
    // the result once the service has answered the unlocks it tells of
    if (passed && ENGLISH_COURSE_TYPES.includes(Number(s.data.courseType)) && s.data.coursePack) {
      unlockPackage(() => C.showCourseResult(retest, passed, record.score));
    } else C.showCourseResult(retest, passed, record.score);
  }

  // Every course of the package opened by the service, as one batch (one
  // question when the network fails); `then()` once every call has ended
  // (a course whose call failed or was given up stays locked).
  function unlockPackage(then) {
    const courses = s.data.coursePack.courseLists || [];
    let left = courses.length;
    if (left === 0) return then();
    const answered = () => {
      left -= 1;
      if (left === 0) then();
    };
    Net.GRPCSome(courses.map((c) => callMap("ChangeLocker", { project_id: ref().project_id, pack_id: ref().pack_id, course_id: c.id,
                                                              is_lock: false }, () => {
      if (c.detail) c.detail.course_is_unlock = true;
      c.lock = false;
      answered();
    }, () => {
      log("unlock of course %s failed", c.id);
      answered();
    })));
  }
  // The package's courses still locked, by the names the result gives them.
  const LOCKED_NAMES = { 2: "辩音", 3: "拼写" };
  const stillLocked = () => (s.data.coursePack ? s.data.coursePack.courseLists || [] : []).filter((c) => c.lock);

  // The post-learning course test's result dialog.
  C.showCourseResult = function (retest, passed, score) {
    const show = (value, ok, again) => {
      const type1 = Number(s.data.courseType) === 1;
      const testAgain = { text: "再测一次", func: () => { CTip.hiddenTip(); runCourseTest(English.TEST_TYPE.COURSE_AFTER); } };
      const done = { text: "完成", func: () => { CTip.hiddenTip(); Learn.leave(); } };
      const locked = stillLocked();
      if (ok && type1 && locked.length > 0) {
        // the unlocks that failed are told, with the way to ask again
        const unlockAgain = { text: "重新解锁", func: () => { CTip.hiddenTip(); unlockPackage(() => show(value, ok, again)); } };
        const names = locked.map((c) => LOCKED_NAMES[Number(c.typeId)] || String(c.title)).join("和");
        scoreDialog("恭喜你，通过了学后总测试！", names + "课程未能解锁，请检查网络后点击「重新解锁」", [unlockAgain, testAgain, done], value);
      } else if (ok) {
        scoreDialog("恭喜你，通过了学后总测试！", type1 ? "辩音和拼写课程已解锁，快去学习吧！" : "", [testAgain, done], value);
      } else if (again) {
        scoreDialog("很遗憾，你未能通过学后总测试！", "本次测试成绩不会影响你的课程解锁进度！", [testAgain, done], value);
      } else {
        scoreDialog("很遗憾，你未能通过学后总测试！", type1 ? "测试通过后才可解锁辩音和拼写课程" : "", [
          { text: "重学本课程", func: () => { CTip.hiddenTip(); C.clearCourse(true); } }, testAgain,
        ], value);
      }
    };
    if (score !== undefined) return show(score, passed, retest);
    if (s.lastCourseScore !== undefined) return show(s.lastCourseScore, s.lastCourseScore >= PASS(), true);
    call("GetExamDetailByRelationID", ref(), (res) => {
      if (!res || !res.exists) {
        CTip.showFlash({ title: "查询学后总测成绩失败" });
        return;
      }
      const value = (res.exam && res.exam.score) || 0;
      show(value, value >= PASS(), true);
    }, () => CTip.showFlash({ title: "查询学后总测成绩失败" }));
  };

  // ---- word games ----

  // Only a game played to its end ("完成", or "换游戏玩" for another one)
  // counts as the lesson's game finished; leaving during play does not.
  function gameFinished(lesson) {
    call("SetGameFinished", ref({ chapter_id: lesson.chapter_id, lesson_id: lesson.lesson_id }));
    lesson.learnFinished = true;
    const detail = s.data.courseBasic && s.data.courseBasic.detail;
    if (detail) {
      detail.lesson_game = detail.lesson_game || {};
      detail.lesson_game[lesson.chapter_id + "_" + lesson.lesson_id] = 1;
    }
  }

  C.toGame = function (lesson, previousGame = -1) {
    const wrongIds = Object.keys(lesson.wrongs || {}).map(Number);
    const game = English.makeGameData(s.data.db, lesson, wrongIds, s.data.courseType, previousGame);
    const box = Learn.testBox();
    Learn.showTestBox(true);
    const hide = () => Learn.showTestBox(false);
    Framework.component(box, English.GAME_COMPONENT[game.gameType], {
      questions: game.questions, questionType: game.questionType,
      lessonTitle: [lesson.chapter_title, lesson.lesson_title].join(" "),
      close: (finished) => {
        if (finished === true) gameFinished(lesson);
        hide();
      },
      restart: () => {
        gameFinished(lesson);
        hide();
        C.toGame(lesson, game.gameType);
      },
    });
    return game;
  };

  // ---- automatic playback ----

  // Plays the word's sound `times` times, 2 s apart at least.
  C.playWithAutoEnd = function (bytes, word, times, finished) {
    const audio = Learn.audio();
    let left = Math.max(1, times);
    const once = () => {
      const started = Date.now();
      const next = () => {
        left--;
        if (!s || !s.play) return;
        if (left <= 0) return finished && finished();
        setTimeout(once, Math.max(0, PLAY_GAP_MS - (Date.now() - started)));
      };
      if (!audio || !audio.playAudio || !bytes) return setTimeout(next, PLAY_GAP_MS);
      try {
        audio.playAudio(bytes, 1.0, () => setTimeout(next, Math.max(0, PLAY_GAP_MS - (Date.now() - started))), word);
      } catch (e) {
        setTimeout(next, PLAY_GAP_MS);
      }
    };
    once();
  };

  // The lessons played: from the starting lesson's current word, then the
  // other unlocked lessons once, then back to where it started.
  C.startPlay = function () {
    if (!s || s.reviewing || s.play || !s.current || Number(s.data.courseType) === 3) return;
    const active = Session["ENGLISH_ACTIVE_LESSON"];
    const start = s.current;
    s.play = { lesson: start, start, startIndex: active && active.playFrom ? active.playFrom() : 0, played: new Set(),
               repeatTimes: Number(part(".course-repeat").value) || 1 };
    part(".course-autoplay").classList.add("on");
    part(".course-autoplay").textContent = "停止播放";
    if (active && active.autoPlay) active.autoPlay(s.play);
    renderMenu();
  };

  // The active screen finished the words of its lesson.
  C.playNextLesson = function () {
    if (!s || !s.play) return;
    s.play.played.add(s.play.lesson);
    const unlocked = allLessons().filter((l) => !l.lock);
    let next = C.nextLesson(s.play.lesson);
    while (next && next.lock) next = C.nextLesson(next);
    if (!next) next = unlocked[0];
    if (!next || s.play.played.has(next)) return C.stopPlay();
    s.play.lesson = next;
    s.play.startIndex = 0;
    C.toModule(next, { autoPlay: true });
  };

  C.playState = () => (s ? s.play : null);

  C.stopPlay = function () {
    if (!s || !s.play) return;
    const start = s.play.start;
    const returnToStart = s.play.lesson !== start;
    s.play = null;
    const button = part(".course-autoplay");
    if (button) {
      button.classList.remove("on");
      button.textContent = "自动播放";
    }
    if (returnToStart) C.toModule(start, {});
    else {
      const active = Session["ENGLISH_ACTIVE_LESSON"];
      if (active && active.stopAutoPlay) active.stopAutoPlay();
      renderMenu();
    }
  };

  // ---- clearing the course's record ----

  C.clearCourse = function (confirmed) {
    if (!s || s.reviewing) return;
    const clear = () => {
      call("Relearn", ref(), () => {
        call("CourseDetail", ref(), (res) => {
          const detail = (res && res.detail) || {};
          const basic = s.data.courseBasic;
          if (basic) basic.detail = detail;
          const cache = Session.userCache && Session.userCache.learn ? Session.userCache.learn.english : null;
          if (cache && basic) {
            delete cache.coursesData[basic.id];
            delete cache.learnProgress[basic.id];
          }
          closeActiveLesson();
          const rebuilt = English.makeCourseData(s.data.db, detail, s.data.courseType, {
            packList: s.data.packList, coursePack: s.data.coursePack, courseBasic: basic, userSummary: s.data.userSummary,
          });
          rebuilt.db = s.data.db;
          s.data = rebuilt;
          Learn.learnProgress.totalValidTime = rebuilt.totalValidTime;
          if (cache && basic) cache.coursesData[basic.id] = rebuilt;
          s.current = null;
          renderMenu();
          const n = English.learnTestDataNumber(s.data.db);
          studyDialog("我当前掌握的知识量是？去学前总测试一次吧！", format("共%d题，预计%d分钟", n, English.testMinutes(n)),
                      [{ text: "开始测试", func: () => { CTip.hiddenTip(); runCourseTest(English.TEST_TYPE.COURSE_BEFORE); } }]);
        });
      });
    };
    if (confirmed) return clear();
    CTip.showTip("normal", {
      title: "提示", tip: "重新学习将清空本课程的学习记录", tipDetails: "但不会清空测试与备忘本数据，也不会影响课时解锁进度",
      buttons: [
        { text: "重新学习", func: () => { CTip.hiddenTip(); clear(); } },
        { text: "取消", func: CTip.hiddenTip },
      ],
    });
  };

  // ---- header ----

  function openSearch() {
    const box = part(".course-dict");
    if (!box.classList.contains("hide")) return;
    box.classList.remove("hide");
    Framework.component(box, "search", { searchBox: part(".course-search"), audio: Learn.audio() });
  }

  function bindHeader() {
    part(".course-title").textContent = s.data.courseBasic ? s.data.courseBasic.title : "";
    part(".course-search").addEventListener("focus", openSearch);
    part(".course-search").addEventListener("keyup", (e) => {
      if (e.key === "Escape") part(".course-dict").classList.add("hide");
    });
    part(".course-extend").addEventListener("click", () => {
      s.extend = !s.extend;
      part(".course-extend").classList.toggle("on", s.extend);
      s.root.classList.toggle("extended", s.extend);
    });
    // The choice is the account's: kept at once, for every course.
    const voice = part(".course-voice");
    voice.value = String(C.pronunciationType());
    voice.classList.toggle("hide", WordSound.britishOnly(s.data.courseType, subjectOf()));
    voice.addEventListener("change", () => {
      const control = Object.assign({}, Session.user && Session.user.playControl, { pronunciationType: Number(voice.value) });
      Init.setUserSetting("playControl", control);
    });
    part(".course-play").classList.toggle("hide", Number(s.data.courseType) === 3);
    part(".course-autoplay").addEventListener("click", () => (s.play ? C.stopPlay() : C.startPlay()));
    part(".course-clear").addEventListener("click", () => C.clearCourse(false));
  }

  // A click outside the dictionary closes it.
  function outsideClick(e) {
    const box = part(".course-dict");
    if (box && !box.contains(e.target) && e.target !== part(".course-search")) box.classList.add("hide");
  }

  C.searchHasFocus = () => !!(s && document.activeElement && (document.activeElement === part(".course-search")
                                                              || (part(".course-dict") && part(".course-dict").contains(document.activeElement))));

  // ---- life ----

  C.init = function () {
    const params = Framework.params.Learn || {};
    s = {
      root: document.getElementById("english-course"), params, data: params.courseData, entry: params.entry || {},
      from: params.from === "memo" ? "memo" : "centre", current: null, reviewing: false, play: null, extend: false,
    };
    if (!s.data) {
      log("the course page has no course");
      return;
    }
    // notebook data carries no test marks or course type of its own
    s.data.examRecords = s.data.examRecords || {};
    s.data.courseType = Number(s.data.courseType || params.courseType || (s.data.courseBasic && s.data.courseBasic.typeId) || 1);
    for (const l of allLessons()) l.currentLearnIndex = l.lastLearnIndex;
    // one picture for the whole visit, behind every lesson
    showScreenBackground(s.root, Session.theme);
    bindHeader();
    document.addEventListener("click", outsideClick);
    renderMenu();
    const error = DemC.configurationError();
    if (error) {
      CTip.showFlash({ title: error.message });
      return;
    }
    C.toCourse();
  };

  // Sends what is due, saves the place and answers the module to go back
  // to, when it is not the one the course was opened from.
  C.close = function () {
    if (!s) return null;
    const r = ref();
    call("CalcEfficiency", r);
    call("SetLearnedCourseID", r);
    if (s.play) s.play = null;
    closeActiveLesson();
    document.removeEventListener("click", outsideClick);
    if (s.reviewing) removeReviewChapter();
    const cache = Session.userCache && Session.userCache.learn ? Session.userCache.learn.english : null;
    if (cache && s.from !== "memo" && s.data.courseBasic) {
      cache.coursesData[s.data.courseBasic.id] = s.data;
    }
    const summary = s.data.userSummary;
    call("CalcCurrentVocabulary", { project_id: r.project_id }, (res) => {
      if (summary && res && Number(res.cvt) > 0) summary.vocabulary = Number(res.cvt);
    });
    // the notebook's review goes back to the notebook; a centre's course
    // to the module it was opened from (the learning container knows it)
    const back = s.from === "memo" ? "Memo" : null;
    s = null;
    return back;
  };

  C.REVIEW_ID = REVIEW_ID;
  C.TICK_MS = TICK_MS;
  return C;
})();

English.Course = Course;
English.Lesson = Lesson;

// The framework starts the page once its markup is shown.
export function show() {
  Course.init();
}
