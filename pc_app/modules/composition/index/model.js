// Composition course data: a downloaded course database
// ("composition_course_data.db") and the service's course detail turned
// into what the composition screens work on: chapters of lessons, each
// lesson with its items (videos with blackboard lines and anchors,
// knowledge points, test questions, readings, writing tasks) and the
// pupil's progress, plus the review, notebook and course-test sets.
// It keeps no state of its own; the English course data (for the test
// time estimate) is included beside it.
//
// Ids from the service or the database reach SQL only as bound
// parameters; table and column names come from SECTION_TEMPLATE.
import { expose } from "../../../runtime/modules.js";
import { relationIds, timeToSeconds, findMapValue } from "./values.js";
import { CONFIG } from "../../../config/config.js";
import { SQLite } from "../../../library/sqlite.js";
import { Integer } from "../../../runtime/integer.js";
import { Log } from "../../../library/log.js";
import { Session } from "../../../shell/session.js";
import { LearnRecords } from "../../common/learnrecords.js";
import { Net } from "../../../library/net.js";
import { DemC } from "../../common/demc.js";
import { English } from "../../english/index/model.js";
import { Algorithm } from "../../../library/algorithm.js";

// The subject's namespace: the course data below, each screen adds its part.
export const Composition = function () {};
(function (C) {
  const IMG = "this://db/data/static/composition/img/";
  const section = (name, picture, folder, module, table, key) => ({
    name, picture: IMG + picture + ".svg", page: "modules/composition/" + folder + "/" + folder + ".html",
    module: "Composition." + module, table, key,
  });
  C.LESSON_TYPE = { VIDEO: 1, KNOWLEDGE: 2, KNOWLEDGE_TEST: 3, CLASSROOM: 4, EXTRACURRICULAR: 5 };
  C.SECTION_TEMPLATE = {
    1: section("视频学习", "video", "video", "Video", "video", "video_id"),
    2: section("知识点学习", "knowledge", "knowledge", "Knowledge", "knowledge", "knowledge_id"),
    3: section("知识点测试", "knowledgeTest", "knowledgeTest", "KnowledgeTest", "exam", "exam_id"),
    4: section("课堂练习", "classroomPractice", "classroomPractice", "ClassroomPractice", "reading", "reading_id"),
    5: section("课外练习", "extracurricularPractice", "extracurricularPractice", "ExtracurricularPractice", "task", "task_id"),
  };
  C.LEARNED_FROM = { TRACK: 4, LEARN: 5 };
  C.TEST_TYPE = { MEMO: 6, KNOWLEDGE_TEST: 7, COURSE: 8 };
  // Tables whose rows carry their chapter: an item is looked up within the
  // lesson's chapter there; videos and test questions are found by id alone
  // (a question row names its knowledge point, not its chapter).
  const BY_CHAPTER = ["knowledge", "reading", "task"];

  C.openCourseDB = function (folder) {
    const course = CONFIG.COURSE.composition;
    return SQLite.open(folder + course.DBName, course.DBPwd);
  };

  function rows(db, table, field, where, other) {
    if (!db) return null;
    return db.select(table, field, where, other).asObject();
  }

  Object.assign(C, { relationIds, timeToSeconds, findMapValue });

  const sumOf = (v) => (v && typeof v === "object" ? Object.values(v) : []).reduce((t, x) => t + (Number(x) || 0), 0);
  // Effective learning and review time of the detail (ms by time frame), in seconds.
  const validSeconds = (detail) => Integer.div(sumOf(detail.valid) + sumOf(detail.review), 1000);

  // ---- one lesson's items ----

  function lessonFields(row) {
    return { course_id: row.course_id, chapter_id: row.chapter_id, chapter_title: row.chapter_title, lesson: row.lesson,
             lesson_id: row.lesson_id };
  }

  C.assignQuestion = function (items, row) {
    items.forEach((item, index) => Object.assign(item, lessonFields(row), { index }));
    return items;
  };

  function videoParts(db, video) {
    const boards = rows(db, "video_blackboard", "*", ["video_id = ?", video.video_id], "ORDER BY sort") || [];
    const anchors = rows(db, "video_anchor", "*", ["video_id = ?", video.video_id]) || [];
    video.blackboards = boards.map((b) => Object.assign(b, {
      collect: false, time_point: 0, content: String(b.content === null || b.content === undefined ? "" : b.content).replace("<br/>", ""),
    }));
    const seconds = anchors.map((a) => C.timeToSeconds(a.time_point));
    if (seconds.includes(null)) {
      Log.error("video %s has a malformed anchor time", String(video.video_id));
      video.anchors = [];
    } else {
      video.anchors = anchors.map((a, i) => Object.assign(a, { time_point: seconds[i] }));
    }
    for (const a of video.anchors) {
      for (const b of video.blackboards) if (Number(b.video_blackboard_id) === Number(a.bbw_id)) b.time_point = a.time_point;
    }
  }

  // The items of a chapter row: the rows of its type's table whose key is
  // one of relation_id's ids.
  C.makeLesson = function (db, row, template) {
    const ids = C.relationIds(row.relation_id);
    if (ids.length === 0 || !template) return [];
    let where = "(" + ids.map(() => template.key + " = ?").join(" OR ") + ")";
    const values = ids.slice();
    if (BY_CHAPTER.includes(template.table)) {
      where = "chapter_id = ? AND " + where;
      values.unshift(row.chapter_id);
    }
    let items = rows(db, template.table, "*", [where].concat(values)) || [];
    if (template.table === "knowledge") {
      const at = (item) => ids.indexOf(Number(item.knowledge_id));
      items = items.slice().sort((a, b) => at(a) - at(b));
    }
    C.assignQuestion(items, row);
    if (template.table === "video") for (const v of items) videoParts(db, v);
    return items;
  };

  // ---- chapters ----

  function examTitle(course, row) {
    return [course && course.title, row.chapter_title, row.lesson_title].map((t) => (t === undefined || t === null ? "" : String(t))).join(" ");
  }

  function fillLesson(lesson, type, pkg, course, detail) {
    const items = lesson.questions;
    const c = lesson.chapter_id, l = lesson.lesson_id;
    if (type === C.LESSON_TYPE.VIDEO) {
      for (const v of items) {
        const at = detail.vp && typeof detail.vp === "object" ? detail.vp[String(v.lesson_id)] : undefined;
        Object.assign(v, { lastPlayPosition: Number(at) || 0, maxPlayPosition: 0, activeQuality: 0 });
      }
      if (items.length) lesson.currentLearnIndex = items[0].lastPlayPosition;
    } else if (type === C.LESSON_TYPE.KNOWLEDGE) {
      Object.assign(lesson, { total: items.length, correct: Number(C.findMapValue(detail.right, c, l)) || 0,
                              wrong: Number(C.findMapValue(detail.wrong, c, l)) || 0, currentLearnCorrect: 0, currentLearnWrong: 0 });
    } else if (type === C.LESSON_TYPE.KNOWLEDGE_TEST) {
      const score = C.findMapValue(detail.rl_after, c, l);
      Object.assign(lesson, {
        lastExam: null, lastScore: typeof score === "number" ? score : -1, subjectId: pkg && pkg.subjectId, packId: pkg && pkg.id,
        courseId: course && course.id, chapterId: c, lessonId: l, title: examTitle(course, lesson),
        testType: C.TEST_TYPE.KNOWLEDGE_TEST, testRange: "",
      });
      for (const q of items) Object.assign(q, { describe: q.title, word_id: q.exam_id });
      if (lesson.lastScore !== -1) C.getExam(pkg, course, lesson);
    } else if (type === C.LESSON_TYPE.CLASSROOM) {
      for (const item of items) item.collect = false;
    } else if (type === C.LESSON_TYPE.EXTRACURRICULAR) {
      for (const item of items) {
        item.photo = String(item.photo === null || item.photo === undefined ? "" : item.photo).split(",").map((p) => p.trim()).filter((p) => p);
      }
    }
  }

  // One chapter from its rows (in table order); position counts from 0.
  C.makeChapter = function (pkg, course, db, chapterRows, position) {
    const detail = (course && course.detail) || {};
    const first = chapterRows[0] || {};
    const chapter = Object.assign({}, first, { lock: position !== 0, lessons: [] });
    for (const row of chapterRows) {
      const type = Number(row.type);
      const template = C.SECTION_TEMPLATE[type];
      if (!template) {
        Log.error("not found lesson setting: %s", String(row.type));
        break;
      }
      const items = C.makeLesson(db, row, template);
      if (items.length === 0) {
        Log.error("found question length is zero.");
        continue;
      }
      const lesson = Object.assign({}, row, template, {
        questions: items, courseType: course ? course.typeId : undefined, title: row.lesson_title,
        currentLearnIndex: -1, lastLearnIndex: -1, learned: {}, learnFinished: false, isLast: false,
      });
      const learned = C.findMapValue(detail.chapter_lp, row.chapter_id, row.lesson_id);
      if (learned !== null) {
        const index = items.findIndex((item) => Number(item[template.key]) === Number(learned));
        if (index >= 0) lesson.currentLearnIndex = lesson.lastLearnIndex = index;
      }
      fillLesson(lesson, type, pkg, course, detail);
      chapter.lessons.push(lesson);
    }
    return chapter;
  };

  C.makeCourseMenu = function (pkg, course, db) {
    const ids = rows(db, "chapter", "chapter_id, MIN(chapter_sort) AS cs, MIN(rowid) AS first", "",
                     "GROUP BY chapter_id ORDER BY cs, first");
    if (ids === null) {
      Log.error("query lesson failed.");
      return [];
    }
    return ids.map((c, position) => C.makeChapter(pkg, course, db, rows(db, "chapter", "*", ["chapter_id = ?", c.chapter_id],
                                                                        "ORDER BY rowid") || [], position));
  };

  C.makeCourse = function (packList, pkg, course, db) {
    const detail = (course && course.detail) || {};
    const record = {
      packList, coursePack: pkg, courseBasic: course, from: "learn", lastLearnDate: "", lastLearnChapter: -1, chapters: [],
      lastLearnedChapterId: 0, lastLearnedLessonId: 0,
      totalValidTime: validSeconds(detail), db: null,
    };
    if (!db) {
      Log.error("invalid composition database.");
      return record;
    }
    record.chapters = C.makeCourseMenu(pkg, course, db);
    const last = record.chapters[record.chapters.length - 1];
    if (last && last.lessons.length) last.lessons[last.lessons.length - 1].isLast = true;
    const lp = typeof detail.lp === "string" ? detail.lp.split("_") : [];
    if (lp.length === 3) {
      record.lastLearnedChapterId = Number(lp[0]) || 0;
      record.lastLearnedLessonId = Number(lp[1]) || 0;
    }
    Session["learnedRecord"] = LearnRecords.create();
    return record;
  };

  // The lesson's last test, when the service has one; asked without
  // holding the page (the lesson keeps no exam while it is on its way, or
  // when the call fails).
  C.getExam = function (pkg, course, lesson) {
    if (!Net.GRPC) return;
    Net.GRPC({
      method: "/appApi.Engine/GetExamDetailByRelationID", requestName: "appApi.GetExamDetailByRelationIDRequest",
      responseName: "appApi.GetExamDetailByRelationIDResponse",
      request: { project_id: pkg && pkg.subjectId, pack_id: pkg && pkg.id, course_id: course && course.id,
                 chapter_id: lesson.chapter_id, lesson_id: lesson.lesson_id },
      success(res) {
        if (res && res.exists) lesson.lastExam = res.exam;
      },
      error() {},
    });
  };

  // ---- review, notebook and tests ----

  // The knowledge-point lessons of the course: {title, lessons} by
  // chapter_sort, or null.
  C.getCourseLesson = function (course, db) {
    const list = rows(db, "chapter", "*", ["type = ?", C.LESSON_TYPE.KNOWLEDGE], "ORDER BY chapter_sort, rowid");
    if (!list) {
      Log.error("query lesson failed.");
      return null;
    }
    return { title: course && course.title, lessons: list };
  };

  // The knowledge row of a wrong-word record ({chapterId, lessonId, wordId})
  // with the fields of the knowledge lesson that holds it: the record's own
  // lesson when it lists the point, else the chapter's first that does.
  function knowledgeOf(db, record) {
    const found = rows(db, "knowledge", "*", ["knowledge_id = ? AND chapter_id = ?", Number(record.wordId), Number(record.chapterId)],
                       "LIMIT 1");
    if (!found) return null;
    const lessons = rows(db, "chapter", "*", ["type = ? AND chapter_id = ?", C.LESSON_TYPE.KNOWLEDGE, Number(record.chapterId)],
                         "ORDER BY rowid") || [];
    const holding = lessons.filter((l) => C.relationIds(l.relation_id).includes(Number(record.wordId)));
    const lesson = holding.find((l) => Number(l.lesson_id) === Number(record.lessonId)) || holding[0] || lessons[0];
    const row = found[0];
    if (lesson) Object.assign(row, lessonFields(lesson));
    return row;
  }

  const recordsOf = (map) => (Array.isArray(map) ? map : map && typeof map === "object" ? Object.values(map) : []);

  // Today's review questions of the course's due wrong-word records.
  C.makeReviewData = function (record, course, db) {
    const due = recordsOf(course && course.learnedWords ? course.learnedWords.review : []);
    const found = [];
    for (const w of due) {
      const row = knowledgeOf(db, w);
      if (!row) continue;
      row.reviewNum = Number(w.reviewNum) || 0;
      row.index = found.length;
      found.push(row);
    }
    record.todayReviewQuestions = found;
    record.needReview = found.length > 0;
    if (!found.length) Log.error("query review questions is empty.");
    return record;
  };

  // The notebook's data of a course: every wrong-word record's knowledge
  // point by creation date (grouped year -> month -> day) and those due
  // today by last review date.
  C.makeMemoData = function (pkg, course, wrongMap, db, now = Date.now()) {
    if (!pkg || !course) throw new Error("course error");
    if (!db) throw new Error("db is invalid");
    const time = (text) => {
      const d = DemC.parseLocalDate(text);
      return d === null ? Infinity : d.getTime();
    };
    const all = [];
    for (const w of recordsOf(wrongMap)) {
      const row = knowledgeOf(db, w);
      if (!row) {
        Log.error("db not exists word id record: " + String(w.wordId));
        continue;
      }
      all.push(Object.assign(row, { lastReviewDate: w.lastReviewDate, reviewNum: Number(w.reviewNum) || 0, createdDate: w.createdDate,
                                    wordId: Number(w.wordId) }));
    }
    const byDate = (field) => (a, b) => time(a[field]) - time(b[field]);
    all.sort(byDate("createdDate"));
    all.forEach((row, index) => (row.index = index));
    const dataByDate = {};
    for (const row of all) {
      const d = DemC.parseLocalDate(row.createdDate);
      if (d === null) continue;
      const year = (dataByDate[d.getFullYear()] = dataByDate[d.getFullYear()] || {});
      const month = (year[d.getMonth() + 1] = year[d.getMonth() + 1] || {});
      (month[d.getDate()] = month[d.getDate()] || []).push(row);
    }
    const today = new DemC(course.typeId).review(all, now).sort(byDate("lastReviewDate"));
    return { from: "memo", coursePack: pkg, courseBasic: course, chapters: C.makeCourseMenu(pkg, course, db), dataByDate, all,
             todayReviewQuestions: today, totalValidTime: validSeconds(course.detail || {}),
             needReview: today.length > 0, db };
  };

  // A course test (ranges [[chapter id, lesson id], ...] of knowledge
  // lessons, none: all) or a notebook test (wrongList [{word_id,
  // chapter_id, lesson_id}]): `number` questions drawn at random (0: all),
  // or null when there are none. Same arguments as the English model's, so
  // the range chooser calls either alike.
  C.mekeCourseTestData = function (db, ranges, wrongList, number, courseType, extra) {
    ranges = Array.isArray(ranges) ? ranges : [];
    const where = ["type = ?", C.LESSON_TYPE.KNOWLEDGE];
    if (ranges.length) {
      where[0] += " AND (" + ranges.map(() => "(chapter_id = ? AND lesson_id = ?)").join(" OR ") + ")";
      for (const [c, l] of ranges) where.push(Number(c), Number(l));
    }
    const lessons = rows(db, "chapter", "*", where, "ORDER BY chapter_sort, rowid");
    if (!lessons) {
      Log.error("query exam record failed, make momo test data.");
      return null;
    }
    let list = [];
    const names = [];
    for (const lesson of lessons) {
      const ids = C.relationIds(lesson.relation_id);
      if (ids.length === 0) continue;
      const exams = rows(db, "exam", "*", ["(" + ids.map(() => "knowledge_id = ?").join(" OR ") + ")"].concat(ids), "ORDER BY exam_id") || [];
      for (const q of exams) list.push(Object.assign(q, lessonFields(lesson), { describe: q.title, word_id: q.exam_id }));
      const name = lesson.chapter_title + " " + lesson.lesson_title;
      if (!names.includes(name)) names.push(name);
    }
    const memo = Array.isArray(wrongList);
    if (memo) {
      const kept = [];
      for (const w of wrongList) {
        const q = list.find((q) => Number(q.knowledge_id) === Number(w.word_id) && Number(q.chapter_id) === Number(w.chapter_id) &&
                                   Number(q.lesson_id) === Number(w.lesson_id));
        if (q && !kept.includes(q)) kept.push(q);
      }
      list = kept;
    }
    if (list.length === 0) {
      Log.error("query exam record failed, make momo test data.");
      return null;
    }
    const wanted = Number(number) > 0 ? Number(number) : list.length;
    const questions = Algorithm.shuffle(Algorithm.randSelect(list.slice(), wanted));
    return Object.assign({}, extra || {}, {
      questions, chapterId: questions[0].chapter_id, lessonId: questions[0].lesson_id, courseType: Number(courseType),
      testType: memo ? C.TEST_TYPE.MEMO : C.TEST_TYPE.COURSE,
      range: memo ? "" : ranges.length ? names.join("、") : "全部",
      minutes: English.testMinutes(questions.length),
    });
  };
})(Composition);

expose({ Composition });
