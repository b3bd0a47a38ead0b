// The composition course page (`Composition.Course`), inside the learning
// container: the chapter menu with its locks, the header, where the pupil
// starts (review first when due), one lesson page at a time in the lesson
// frame, moving on, the course progress and unlocking, the learning
// records, and saving the pupil's place when it closes.
import { Composition } from "../index/model.js";
import "../video/video.js";
import "../knowledge/knowledge.js";
import "../knowledgeTest/knowledgeTest.js";
import "../classroomPractice/classroomPractice.js";
import "../extracurricularPractice/extracurricularPractice.js";
import { Log } from "../../../library/log.js";
import { Net } from "../../../library/net.js";
import { Learn } from "../../learn/learn.js";
import { Session } from "../../../shell/session.js";
import { Init } from "../../common/init.js";
import { Framework } from "../../../framework/framework.js";
import { LearnRecords } from "../../common/learnrecords.js";
import { CHeader } from "../../components/header/header.js";
import { CONFIG } from "../../../config/config.js";
import { CTip } from "../../components/tip/tip.js";
import { showScreenBackground } from "../../../config/theme.js";

Composition.Course = (function () {
  const METHOD = "/appApi.Engine/";
  const REVIEW_ID = -1;
  const TYPE = Composition.LESSON_TYPE;
  const IMG = "this://db/data/static/composition/img/";
  const EMPTY_REPLY = ["Relearn", "ChangeLocker", "CalcEfficiency", "SetLearnedCourseID", "SetLearnPoint", "CompRemoveCollect"];

  const C = {};
  let s = null; // the page's state while it shows

  const part = (selector) => (s && s.root ? s.root.querySelector(selector) : null);
  const log = (...args) => Log.error(...args);
  const same = (a, b) => Number(a) === Number(b);
  const keyOf = (lesson) => lesson.chapter_id + "_" + lesson.lesson_id;

  function ref(extra) {
    const d = s.data;
    return Object.assign({ project_id: d.coursePack ? d.coursePack.subjectId : 1, pack_id: d.coursePack ? d.coursePack.id : 0,
                           course_id: d.courseBasic ? d.courseBasic.id : 0 }, extra || {});
  }
  C.ref = (extra) => ref(extra);

  // `reply`: the reply's message name, for lesson pages' calls this list
  // does not know
  function call(name, request, success, error, reply) {
    Net.GRPC({
      method: METHOD + name, requestName: "appApi." + name + "Request",
      responseName: reply || (EMPTY_REPLY.includes(name) ? "appApi.Empty" : "appApi." + name + "Response"),
      request, success: success || (() => {}), error: error || (() => {}),
    });
  }
  C.call = call;

  const detail = () => {
    const basic = s.data.courseBasic || (s.data.courseBasic = {});
    return basic.detail || (basic.detail = {});
  };
  const unlockedKeys = () => {
    const d = detail();
    if (!d.lesson_unlock || typeof d.lesson_unlock !== "object") d.lesson_unlock = {};
    return d.lesson_unlock;
  };
  const isFinished = (lesson) => Composition.findMapValue(unlockedKeys(), lesson.chapter_id, lesson.lesson_id) === true;

  // ---- lessons in order ----

  const courseChapters = () => s.data.chapters.filter((ch) => !same(ch.chapter_id, REVIEW_ID));
  const chapterOf = (lesson) => s.data.chapters.find((ch) => same(ch.chapter_id, lesson.chapter_id)) || null;

  function findLesson(chapterId, lessonId) {
    for (const ch of s.data.chapters)
      for (const l of ch.lessons) if (same(l.chapter_id, chapterId) && same(l.lesson_id, lessonId)) return l;
    return null;
  }
  C.findLesson = findLesson;

  C.courseData = () => (s ? s.data : null);
  C.lastLearn = () => (s ? s.lastLearn : null);
  C.currentLesson = () => (s ? s.current : null);
  C.isReview = () => !!(s && s.isReview);

  // ---- progress and unlocking ----

  // A lesson counts at most whole: an index past its items (a total that
  // shrank since) must not lift its chapter over a lesson not yet done.
  const share = (done, now, total) => ({ t: Math.min(1, done / total), c: Math.min(1, Math.max(0, now / total)) });

  // The total part of a lesson and the part learned in this visit, or
  // null for lessons that do not count (extracurricular practice).
  function lessonParts(lesson) {
    const type = Number(lesson.type);
    const items = lesson.questions || [];
    if (type === TYPE.VIDEO) {
      if (isFinished(lesson)) return { t: 1, c: 1 };
      const video = items[0] || {};
      // seconds, as a number or text
      const duration = Number(video.duration);
      if (!(duration > 0)) return { t: 0, c: 0 };
      const at = Number(video.lastPlayPosition) || 0;
      let t = at / duration;
      if (Math.abs(1 - t) <= 0.01) t = 1;
      const entry = Number(lesson.currentLearnIndex) > 0 ? Number(lesson.currentLearnIndex) : 0;
      return { t: Math.min(1, t), c: Math.max(0, (at - entry) / duration) };
    }
    if (type === TYPE.KNOWLEDGE) {
      const total = Number(lesson.total) || items.length;
      if (!(total > 0)) return { t: 0, c: 0 };
      return share(lesson.lastLearnIndex + 1, lesson.lastLearnIndex - lesson.currentLearnIndex, total);
    }
    if (type === TYPE.KNOWLEDGE_TEST) {
      const tested = !!lesson.lastExam;
      return { t: tested ? 1 : 0, c: tested && Number(lesson.lastScore) === -1 ? 1 : 0 };
    }
    if (type === TYPE.CLASSROOM) {
      if (!items.length) return { t: 0, c: 0 };
      return share(lesson.lastLearnIndex + 1, lesson.lastLearnIndex - lesson.currentLearnIndex, items.length);
    }
    return null;
  }

  // Percent with one decimal, rounded down, at most 100 (the small
  // allowance keeps 0.7 * 1000 from landing just below 700).
  const percent = (part) => Math.max(0, Math.min(100, Math.floor(part * 1000 + 1e-9) / 10));
  C.percent = percent;

  // Chapters without a counted lesson (only extracurricular practice) are
  // left out rather than divided by zero.
  C.calculateLearnProgress = function () {
    if (!s) return null;
    let total = 0, current = 0, chapters = 0;
    for (const chapter of courseChapters()) {
      let count = 0, sum = 0, now = 0;
      for (const lesson of chapter.lessons) {
        const parts = lessonParts(lesson);
        if (!parts) continue;
        if (parts.t === 1) C.unlockLesson(lesson);
        count += 1;
        sum += parts.t;
        now += parts.c;
      }
      if (!count) continue;
      chapters += 1;
      total += sum / count;
      current += now / count;
    }
    const p = Learn.learnProgress;
    p.totalProgress = chapters ? percent(total / chapters) : 0;
    p.currentProgress = chapters ? percent(current / chapters) : 0;
    detail().s = p.totalProgress;
    if (s.data.courseBasic) s.data.courseBasic.totalValidTime = p.totalValidTime;
    s.data.totalValidTime = p.totalValidTime;
    Learn.render();
    return p;
  };

  // Every lesson of the chapter but extracurricular practice finished:
  // the next chapter opens.
  function unlockNextChapter(lesson) {
    const chapters = courseChapters();
    const at = chapters.findIndex((ch) => same(ch.chapter_id, lesson.chapter_id));
    if (at < 0 || at + 1 >= chapters.length) return;
    const done = chapters[at].lessons.every((l) => Number(l.type) === TYPE.EXTRACURRICULAR || isFinished(l));
    if (done && chapters[at + 1].lock) {
      chapters[at + 1].lock = false;
      renderMenu();
    }
  }

  // A lesson is marked finished only once the service took the unlock: a
  // failed call leaves it as it was, to be tried again.
  C.unlockLesson = function (lesson) {
    if (!s || !lesson || same(lesson.chapter_id, REVIEW_ID)) return;
    if (isFinished(lesson)) {
      unlockNextChapter(lesson);
      return;
    }
    if (s.unlocking[keyOf(lesson)]) return;
    s.unlocking[keyOf(lesson)] = true;
    const mine = s;
    call("ChangeLocker", ref({ chapter_id: lesson.chapter_id, lesson_id: lesson.lesson_id, is_lock: false }), () => {
      delete mine.unlocking[keyOf(lesson)];
      if (s !== mine) return;
      Log.info("unlock %d %d", lesson.chapter_id, lesson.lesson_id);
      unlockedKeys()[keyOf(lesson)] = true;
      unlockNextChapter(lesson);
    }, () => {
      delete mine.unlocking[keyOf(lesson)];
      log("ChangeLocker failed for %d %d", lesson.chapter_id, lesson.lesson_id);
    });
  };

  // Unlocks sent and not answered yet.
  C.unlocksPending = () => (s ? Object.keys(s.unlocking).length : 0);

  // ---- menu ----

  function lessonItem(lesson) {
    const item = document.createElement("div");
    item.className = "learn-lesson" + (lesson === s.current ? " current" : "") + (same(lesson.chapter_id, REVIEW_ID) ? " reviewing" : "");
    item.dataset.lesson = keyOf(lesson);
    const picture = document.createElement("img");
    picture.className = "lesson-type";
    picture.src = lesson.picture || "";
    const title = document.createElement("span");
    title.className = "lesson-title";
    title.textContent = lesson.isReview ? lesson.name || "" : lesson.lesson_title;
    item.append(picture, title);
    if (Number(lesson.type) === TYPE.KNOWLEDGE) {
      const counts = document.createElement("span");
      counts.className = "lesson-counts";
      counts.textContent = "条目" + lesson.total + " - 正确" + lesson.correct + " | 错误" + lesson.wrong;
      item.append(counts);
    }
    item.addEventListener("click", () => C.checkChapter(chapterOf(lesson) ? chapterOf(lesson).lock : true, lesson.chapter_id, lesson));
    return item;
  }

  // While review is due only the review chapter shows; locked chapters
  // stay folded.
  function renderMenu() {
    const list = Learn.menuBox();
    if (!list || !s) return;
    list.replaceChildren();
    list.classList.toggle("collapsed", s.collapsed);
    list.style.display = s.collapsed ? "none" : "";
    const shown = s.isReview ? s.data.chapters.filter((ch) => same(ch.chapter_id, REVIEW_ID)) : s.data.chapters;
    for (const chapter of shown) {
      const head = document.createElement("h4");
      head.className = "learn-chapter" + (chapter.lock ? " locked" : "");
      head.dataset.chapter = String(chapter.chapter_id);
      const title = document.createElement("span");
      title.textContent = chapter.chapter_title;
      const lock = document.createElement("img");
      lock.className = "chapter-lock";
      lock.src = IMG + (chapter.lock ? "lock" : "unlock") + ".svg";
      head.append(title, lock);
      list.append(head);
      if (chapter.lock) continue;
      for (const lesson of chapter.lessons) list.append(lessonItem(lesson));
    }
  }
  C.renderMenu = () => renderMenu();

  // The menu button: folds or unfolds the menu and remembers the choice.
  C.setChapterList = function () {
    if (!s) return;
    s.collapsed = !s.collapsed;
    const learn = (Session.user && Session.user.learn) || {};
    Init.setUserSetting("learn", Object.assign({}, learn, { composition: Object.assign({}, learn.composition, { expendedMenu: !s.collapsed }) }));
    renderMenu();
    keepVideoBoxes();
  };

  // ---- the lesson video's boxes ----

  // Folding the menu resizes the video area: once the page has settled,
  // the open video page keeps its note and blackboard boxes inside it.
  function keepVideoBoxes() {
    const active = Session["COMPOSITION_ACTIVE_LESSON"];
    if (!s.current || Number(s.current.type) !== TYPE.VIDEO || !active || typeof active.keepBoxesInside !== "function") return;
    setTimeout(() => {
      if (Session["COMPOSITION_ACTIVE_LESSON"] === active) active.keepBoxesInside();
    }, 300);
  }

  // ---- lessons ----

  // The open lesson's page sends its records in its `close`; a lesson
  // whose page is not there still gets its duration record.
  function closeActiveLesson() {
    const active = Session["COMPOSITION_ACTIVE_LESSON"];
    Session["COMPOSITION_ACTIVE_LESSON"] = null;
    if (s.current) s.lastLearn = { chapter: s.current.chapter_id, lesson: s.current.lesson_id };
    if (s.root) s.root.style.backgroundImage = "";
    if (active && typeof active.close === "function") {
      try {
        active.close();
      } catch (e) {
        log("closing the lesson: %s", e && e.message ? e.message : e);
      }
    } else if (s.current) {
      C.syncLearnRecord();
    }
  }

  // The lesson pages are started here, as soon as their markup is in the
  // frame: the course reads a page's state right after showing it.
  function startLesson(lesson) {
    const type = Number(lesson.type);
    if (type === TYPE.VIDEO) {
      Composition.Video.init(C, lesson);
      Composition.Video.afterLoadHtml();
    } else if (type === TYPE.KNOWLEDGE) Composition.Knowledge.init();
    else if (type === TYPE.KNOWLEDGE_TEST) Composition.KnowledgeTest.init();
    else if (type === TYPE.CLASSROOM) Composition.ClassroomPractice.init();
    else if (type === TYPE.EXTRACURRICULAR) Composition.ExtracurricularPractice.init();
  }

  C.toModule = function (lesson) {
    if (!s || !lesson) return;
    s.current = lesson;
    if (!same(lesson.chapter_id, REVIEW_ID)) {
      s.data.lastLearnedChapterId = lesson.chapter_id;
      s.data.lastLearnedLessonId = lesson.lesson_id;
    }
    renderMenu();
    setTimeout(() => {
      const item = Learn.menuBox() && Learn.menuBox().querySelector(".learn-lesson.current");
      if (item && item.scrollIntoView) item.scrollIntoView({ block: "nearest" });
    }, 100);
    Session["COURSE_DATA"] = { courseObject: C, currentLesson: lesson };
    const frame = part(".course-lesson");
    frame.replaceChildren();
    try {
      Framework.show(frame, lesson.page);
      startLesson(lesson);
    } catch (e) {
      // a lesson type whose screen is not there: the lesson stays chosen
      // and the frame says what it is
      log("lesson page %s: %s", String(lesson.page), e && e.message ? e.message : e);
      const waiting = document.createElement("div");
      waiting.className = "lesson-waiting";
      waiting.dataset.type = String(lesson.type);
      waiting.textContent = (lesson.name || "") + " · " + (lesson.isReview ? "智能复习中" : lesson.lesson_title);
      frame.replaceChildren(waiting);
    }
    if (Number(lesson.type) === TYPE.KNOWLEDGE) showScreenBackground(s.root, Session.theme);
    C.calculateLearnProgress();
  };

  // A menu choice: locked chapters, the open lesson and review refuse it.
  C.checkChapter = function (lock, chapterId, lesson) {
    if (!s || !lesson) return;
    if (lock) {
      Log.info("lesson is locked.");
      return;
    }
    if (lesson === s.current) {
      Log.info("clieck current active lesson.");
      return;
    }
    if (s.isReview) {
      Log.info("reviewing.");
      return;
    }
    closeActiveLesson();
    C.toModule(lesson);
  };

  // The next lesson; after a chapter's last lesson the next chapter's
  // first, unless that chapter is locked (then the lesson before opens
  // again); false after the course's last lesson.
  C.nextLesson = function () {
    if (!s || !s.current) return false;
    closeActiveLesson();
    let from = s.current;
    if (same(from.chapter_id, REVIEW_ID)) {
      const review = s.data.chapters.find((ch) => same(ch.chapter_id, REVIEW_ID));
      const back = review ? findLesson(review.nextChapterId, review.nextLessonId) : null;
      removeReview();
      renderMenu();
      C.toModule(back || firstLesson());
      return true;
    }
    const chapters = courseChapters();
    const at = chapters.findIndex((ch) => same(ch.chapter_id, from.chapter_id));
    const chapter = chapters[at];
    const index = chapter ? chapter.lessons.indexOf(from) : -1;
    if (chapter && index >= 0 && index + 1 < chapter.lessons.length) {
      C.toModule(chapter.lessons[index + 1]);
      return true;
    }
    const next = chapters[at + 1];
    if (!next || !next.lessons.length) return false;
    if (next.lock) {
      const before = findLesson(s.lastLearn.chapter, s.lastLearn.lesson) || from;
      C.toModule(before);
      return true;
    }
    C.toModule(next.lessons[0]);
    return true;
  };

  C.backLastLesson = function () {
    if (!s) return;
    const before = findLesson(s.lastLearn.chapter, s.lastLearn.lesson);
    if (!before) return;
    closeActiveLesson();
    C.toModule(before);
  };

  // ---- where the pupil starts ----

  function firstLesson() {
    const chapter = courseChapters()[0];
    return chapter && chapter.lessons.length ? chapter.lessons[0] : null;
  }

  function removeReview() {
    s.data.chapters = s.data.chapters.filter((ch) => !same(ch.chapter_id, REVIEW_ID));
    s.data.needReview = false;
    if (s.data.courseBasic) s.data.courseBasic.needReview = false;
    s.isReview = false;
  }

  function reviewChapter(questions, next) {
    const template = Composition.SECTION_TEMPLATE[TYPE.KNOWLEDGE];
    const lesson = Object.assign({}, template, {
      isReview: true, type: TYPE.KNOWLEDGE, chapter_id: REVIEW_ID, lesson_id: REVIEW_ID, lesson: "", lock: false, lastLearnIndex: -1,
      currentLearnIndex: -1, correct: 0, wrong: 0, total: questions.length, questions, learnedRecords: [], reviewLearned: [], learned: {},
    });
    return { chapter_id: REVIEW_ID, chapter_title: "智能复习中", lock: false, nextChapterId: next ? next.chapter_id : -1,
             nextLessonId: next ? next.lesson_id : -1, lessons: [lesson] };
  }

  C.toCourse = function () {
    const last = findLesson(s.data.lastLearnedChapterId, s.data.lastLearnedLessonId);
    if (s.data.needReview && (s.data.todayReviewQuestions || []).length) {
      const review = reviewChapter(s.data.todayReviewQuestions, last || firstLesson());
      s.data.chapters.unshift(review);
      s.isReview = true;
      s.data.lastLearnedChapterId = -1;
      s.data.lastLearnedLessonId = -1;
      C.toModule(review.lessons[0]);
      return;
    }
    if (last) {
      C.toModule(last);
      return;
    }
    Log.error("not found last learned lesson %d, %d", Number(s.data.lastLearnedChapterId), Number(s.data.lastLearnedLessonId));
    C.toModule(firstLesson());
  };

  // ---- records ----

  function totalSchedule() {
    const parts = [];
    for (const pkg of s.data.packList || []) for (const c of pkg.courseLists || []) parts.push(Number(c.detail && c.detail.s) || 0);
    return parts.length ? Math.floor((100 * parts.reduce((a, b) => a + b, 0)) / parts.length) / 100 : 0;
  }
  C.calcTotalSchedule = () => (s ? totalSchedule() : 0);

  // What a lesson hands over ({entity, exam, schedule}, each may be
  // missing) goes out with a duration record and, for a course from the
  // course centre, a schedule record; the record starts move on.
  C.syncLearnRecord = function (parts) {
    if (!s) return false;
    const r = ref();
    const given = parts || {};
    const schedule = (given.schedule || []).slice();
    if (s.data.from === "learn") schedule.push(Object.assign({}, r, { schedule: Learn.learnProgress.totalProgress, total_schedule: totalSchedule() }));
    const times = Learn.takeDurations();
    const duration = Object.assign({}, r, {
      is_review: !!s.isReview, duration: Math.max(0, times.duration), total_duration: Math.max(0, times.total_duration),
      category_id: s.data.coursePack ? Number(s.data.coursePack.categoryId) || 0 : 0,
    });
    return LearnRecords.send({ entity: given.entity, exam: given.exam, schedule, duration: [duration] });
  };

  // ---- practice lessons ----

  // The record of the exercise or task a pupil reached in a practice
  // lesson (one per visit: the lesson page keeps the last).
  C.exerciseRecord = function (lesson, entityId) {
    if (!s) return null;
    const header = CHeader ? CHeader : null;
    const when = header && header.getDatetimeText ? header.getDatetimeText() : "";
    return ref({
      chapter_id: lesson.chapter_id, entity_id: entityId, is_error: true, review_num: 0, last_review_date: when, ext: "",
      tag: CONFIG.ALIMQ ? CONFIG.ALIMQ.tag || "" : "", created: when, is_from_track: false,
      last_is_error: false, is_comp_exercise: true, lesson_id: lesson.lesson_id, is_from_exam: false, is_only_save_point: false,
    });
  };

  // ---- the pupil's place ----

  function placeCache() {
    const learn = Session.userCache && Session.userCache.learn ? Session.userCache.learn : null;
    if (!learn) return null;
    const cache = learn.composition || (learn.composition = {});
    cache.coursesData = cache.coursesData || {};
    cache.learnProgress = cache.learnProgress || {};
    return cache;
  }

  function loadPlace() {
    const cache = placeCache();
    const place = cache && s.data.courseBasic ? cache.learnProgress[s.data.courseBasic.id] : null;
    if (!place) return;
    s.data.lastLearnedChapterId = place.lastLearnedChapterId;
    s.data.lastLearnedLessonId = place.lastLearnedLessonId;
    for (const chapter of courseChapters()) {
      for (const lesson of chapter.lessons) {
        const saved = place.chapters && place.chapters[chapter.chapter_id] ? place.chapters[chapter.chapter_id][lesson.lesson_id] : null;
        if (saved && typeof saved.lastLearnIndex === "number") lesson.lastLearnIndex = lesson.currentLearnIndex = saved.lastLearnIndex;
      }
    }
  }

  function savePlace() {
    const cache = placeCache();
    if (!cache || !s.data.courseBasic) return;
    const chapters = {};
    for (const chapter of courseChapters()) {
      chapters[chapter.chapter_id] = {};
      for (const lesson of chapter.lessons) chapters[chapter.chapter_id][lesson.lesson_id] = { lastLearnIndex: lesson.lastLearnIndex };
    }
    cache.coursesData[s.data.courseBasic.id] = s.data;
    cache.learnProgress[s.data.courseBasic.id] = { lastLearnedChapterId: s.data.lastLearnedChapterId,
                                                   lastLearnedLessonId: s.data.lastLearnedLessonId, chapters };
  }

  // ---- clearing the course's learning record ----

  C.restartLearneBox = function () {
    if (!s || s.isReview) return;
    part(".course-more-menu").classList.add("hide");
    CTip.showTip("normal", {
      title: "操作提示", tip: "重新学习将清空课程的学习记录", tipDetails: "但不会清空测试与备忘本数据，也不会影响课时解锁进度",
      buttons: [
        { text: "重新学习", func: () => { CTip.hiddenTip(); relearnCourse(); } },
        { text: "取消", func: CTip.hiddenTip },
      ],
    });
  };

  // The service forgets the course's learning, the page starts again on a
  // course built afresh from the database with the new detail.
  function relearnCourse() {
    const mine = s;
    if (s.current) Object.assign(s.current, { learnedRecords: [], learned: {}, reviewLearned: [] });
    call("Relearn", ref(), () => {
      call("CourseDetail", ref(), (res) => {
        if (s !== mine) return;
        const basic = s.data.courseBasic;
        basic.detail = (res && res.detail) || {};
        CTip.showLoading();
        setTimeout(() => {
          CTip.hiddenLoading();
          if (s !== mine) return;
          const cache = placeCache();
          if (cache) {
            delete cache.coursesData[basic.id];
            delete cache.learnProgress[basic.id];
          }
          closeActiveLesson();
          const fresh = Composition.makeCourse(s.data.packList, s.data.coursePack, basic, s.data.db);
          fresh.db = s.data.db;
          s.params.courseData = fresh;
          C.init();
        }, 500);
      }, () => log("CourseDetail failed after relearning"));
    }, () => log("Relearn failed"));
  }

  // ---- life ----

  // The header's buttons are bound once per page, also when the page
  // starts again after clearing.
  function bindHeader() {
    part(".course-title").textContent = s.data.courseBasic ? s.data.courseBasic.title || "" : "";
    if (s.root.dataset.bound) return;
    s.root.dataset.bound = "1";
    part(".course-clear").addEventListener("click", () => {
      part(".course-more-menu").classList.add("hide");
      C.restartLearneBox();
    });
    part(".course-close").addEventListener("click", () => Learn.close());
    part(".course-menu-toggle").addEventListener("click", () => C.setChapterList());
    part(".course-more").addEventListener("click", () => {
      part(".course-clear").classList.toggle("hide", s.isReview);
      // with every entry unavailable (while reviewing) no empty box opens
      const menu = part(".course-more-menu");
      const empty = [...menu.children].every((entry) => entry.classList.contains("hide"));
      menu.classList.toggle("hide", empty || !menu.classList.contains("hide"));
    });
  }

  C.init = function () {
    const params = Framework.params.Learn || {};
    const data = params.courseData;
    s = { root: document.getElementById("composition-course"), data, params, current: null, lastLearn: { chapter: -1, lesson: -1 },
          isReview: false, closed: false, unlocking: {}, collapsed: true };
    if (!data) {
      log("the course page has no course");
      return;
    }
    data.chapters = (data.chapters || []).filter((ch) => !same(ch.chapter_id, REVIEW_ID));
    for (const chapter of courseChapters()) for (const l of chapter.lessons) if (Number(l.type) !== TYPE.VIDEO) l.currentLearnIndex = l.lastLearnIndex;
    loadPlace();
    const remembered = Session.user && Session.user.learn && Session.user.learn.composition ? Session.user.learn.composition.expendedMenu : false;
    s.collapsed = remembered !== true;
    bindHeader();
    C.toCourse();
  };

  // Sends what is due and saves the place (not while reviewing); answers
  // the notebook for its review, else nothing: the learning container goes
  // back to the module the course was opened from. Runs once.
  C.close = function () {
    if (!s || s.closed) return null;
    const r = ref();
    call("CalcEfficiency", r);
    call("SetLearnedCourseID", r);
    const reviewing = s.current && same(s.current.chapter_id, REVIEW_ID);
    const fromNotebook = s.data.from === "memo" || s.params.from === "memo";
    closeActiveLesson();
    if (!reviewing) savePlace();
    // the review chapter is built anew on each entry while review is due
    s.data.chapters = courseChapters();
    s.closed = true;
    const menu = Learn.menuBox();
    if (menu) menu.style.display = "";
    s = null;
    return fromNotebook ? "Memo" : null;
  };
  C.closeCourse = () => Learn.close();
  C.destroy = () => C.close();

  C.REVIEW_ID = REVIEW_ID;
  return C;
})();

export { Composition };

// The framework starts the page once its markup is shown.
export function show() {
  Composition.Course.init();
}
