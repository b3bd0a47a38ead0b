// English course data: a downloaded course database ("course_data.db")
// and the service's course detail turned into what the learning screens
// work on: chapters and lessons with their locks and test state, the
// question sets of the lesson and course tests, review data and the word
// games. Nothing here talks to the network.
//
// Ids from the service reach SQL only as bound parameters; the SQL texts
// are our own.
import { expose } from "../../../runtime/modules.js";
import { CONFIG } from "../../../config/config.js";
import { SQLite } from "../../../library/sqlite.js";
import { Integer } from "../../../runtime/integer.js";
import { Log } from "../../../library/log.js";
import { DemC } from "../../common/demc.js";
import { DataNotation } from "../../../runtime/notation.js";
import { Algorithm } from "../../../library/algorithm.js";

// The English namespace: the course data here, the course centre
// (index.js) and the learning screens hang on it.
export const English = function () {};
(function (E) {
  E.SECTION_TEMPLATE = (function () {
    const recognize = {
      module: "English.Recognize",
      page: "modules/english/recognize/recognize.html",
      picture: "this://db/data/static/english/img/Recognize.svg",
      class: "Recognize",
    };
    const afterRecognize = "在「认读课程」完成后解锁";
    return {
      1: Object.assign({}, recognize, { typeName: "认读", lockTip: "" }),
      2: { module: "English.Defensive", page: "modules/english/defensive/defensive.html",
           picture: "this://db/data/static/english/img/Defensive.svg", class: "Defensive", typeName: "辨音", lockTip: afterRecognize },
      3: { module: "English.Spell", page: "modules/english/spell/spell.html",
           picture: "this://db/data/static/english/img/Spell.svg", class: "Spell", typeName: "拼写", lockTip: afterRecognize },
      5: Object.assign({}, recognize, { typeName: "识字", lockTip: "" }),
      6: Object.assign({}, recognize, { typeName: "音标", lockTip: "" }),
      7: Object.assign({}, recognize, { typeName: "拼音", lockTip: "" }),
    };
  })();
  E.LEARNED_FROM = { SERVER: 1, PRELEARN_TEST: 2, SECTION_TEST: 3, TRACK: 4, LEARN: 5 };
  E.TEST_TYPE = { LESSON_BEFORE: 2, LESSON_AFTER: 3, COURSE_BEFORE: 4, COURSE_AFTER: 5, MEMO: 6, COURSE: 8 };
  E.GAME = { FILL: 1, CLEAR: 2, SORT: 3 };
  // Where the word pictures of the courses are served.
  E.PICTURE_URL = "https://content.quillmar.example/english/picture/";

  const COURSE_TEST_SIZE = 25;
  const LESSON_TEST_SIZE = 20;
  const CHARACTER_COURSES = [5, 6, 7];
  const isCharacterCourse = (type) => CHARACTER_COURSES.includes(Number(type));

  // The course database of a course folder, keyed with the installation's
  // password; null when it cannot be opened.
  E.openCourseDB = function (folder) {
    const course = CONFIG.COURSE.english;
    return SQLite.open(folder + course.DBName, course.DBPwd);
  };

  function rows(db, table, field, where, other) {
    if (!db) return null;
    return db.select(table, field, where, other).asObject();
  }

  // ---- the service's course detail ----

  const hasScore = (v) => typeof v === "number" && v >= 0;
  // A value of a detail map keyed "chapter_lesson"; both parts compared as
  // numbers, so "07_3" and 7, 3 meet.
  function keyedValue(map, chapterId, lessonId) {
    if (!map || typeof map !== "object") return undefined;
    for (const key of Object.keys(map)) {
      const [c, l] = key.split("_");
      if (Number(c) === Number(chapterId) && Number(l) === Number(lessonId)) return map[key];
    }
    return undefined;
  }
  const hasKey = (map, c, l) => keyedValue(map, c, l) !== undefined;
  // Whether the detail opens a lesson (chapter -1, lesson -1: the course's
  // final test after the last lesson).
  E.lessonUnlocked = (detail, chapterId, lessonId) => hasKey(detail && detail.lesson_unlock, chapterId, lessonId);
  const keysOf = (v) => (Array.isArray(v) ? v.map(String) : v && typeof v === "object" ? Object.keys(v) : []);
  function sum(v) {
    const values = Array.isArray(v) ? v : v && typeof v === "object" ? Object.values(v) : [];
    return values.reduce((total, x) => total + (Number(x) || 0), 0);
  }
  // The two course scores of this round: the relearned ones once rl > 0.
  function courseScores(detail) {
    const relearned = (Number(detail.rl) || 0) > 0;
    const pick = (v) => (hasScore(v) ? v : -1);
    return relearned ? { before: pick(detail.strl_before), after: pick(detail.strl_after) }
                     : { before: pick(detail.st_before), after: pick(detail.st_after) };
  }

  // ---- course and lessons ----

  // extra: members added as they are (packList, coursePack, courseBasic,
  // userSummary, ...).
  E.makeCourseData = function (db, detail, courseType, extra) {
    detail = detail || {};
    const scores = courseScores(detail);
    const lp = typeof detail.lp === "string" ? detail.lp.split("_") : [];
    const course = Object.assign({
      packList: null,
      coursePack: null,
      courseBasic: null,
      userSummary: null,
    }, extra || {}, {
      from: "learn",
      courseType: Number(courseType),
      chapters: [],
      needPrelearningCourseTest: !hasScore(scores.before),
      prelearningCourseTestScore: scores.before,
      needLearnedCourseTest: false,
      leanredCourseTestScore: scores.after,
      leanredCourseTestRecord: hasScore(scores.after),
      lastLearnedChapterId: lp.length === 3 ? Number(lp[0]) : -1,
      lastLearnedLessonId: lp.length === 3 ? Number(lp[1]) : -1,
      totalValidTime: Integer.div(sum(detail.valid) + sum(detail.review), 1000),
      examRecords: {},
      db,
    });
    const list = detail.exam_w_r_list && typeof detail.exam_w_r_list === "object" ? detail.exam_w_r_list : {};
    for (const [key, right] of Object.entries(list)) {
      const parts = key.split("_");
      if (parts.length === 3 && right === false) course.examRecords[parts[2]] = { from: E.LEARNED_FROM.SERVER, wrong: true };
    }

    const lessons = rows(db, "chapter", "chapter_id, chapter_title, lesson_id, lesson, MIN(chapter_sort) AS cs, MIN(id) AS first",
                         "", "GROUP BY chapter_id, lesson_id ORDER BY cs, chapter_id, first");
    if (lessons === null) {
      Log.error("query lesson failed.");
      return course;
    }
    for (const row of lessons) {
      let chapter = course.chapters[course.chapters.length - 1];
      if (!chapter || chapter.chapter_id !== row.chapter_id) {
        chapter = { chapter_id: row.chapter_id, chapter_title: row.chapter_title, lock: true, lessons: [] };
        course.chapters.push(chapter);
      }
      const lesson = makeLessonData(db, detail, courseType, row, course.chapters.length === 1 && chapter.lessons.length === 0);
      chapter.lessons.push(lesson);
      if (!lesson.lock) chapter.lock = false;
    }
    const lastChapter = course.chapters[course.chapters.length - 1];
    if (lastChapter) lastChapter.lessons[lastChapter.lessons.length - 1].isLast = true;
    course.needLearnedCourseTest = E.onlyNeedLeanredCourseTest(course, detail);
    return course;
  };

  function makeLessonData(db, detail, courseType, row, veryFirst) {
    const c = row.chapter_id, l = row.lesson_id;
    const relearned = (Number(detail.rl) || 0) > 0;
    const questions = rows(db, "chapter", "id, chapter_id, lesson_id, word_id", ["chapter_id = ? AND lesson_id = ?", c, l],
                           "ORDER BY word_sort") || [];
    const first = rows(db, "chapter", "*", ["chapter_id = ? AND lesson_id = ?", c, l], "ORDER BY word_sort LIMIT 1");
    if (first === null) Log.error("query chapter failed... %s_%s", c, l);
    const template = E.SECTION_TEMPLATE[courseType];
    if (!template) Log.error("not found lesson setting: %s", courseType);
    const lesson = {
      chapter_id: c,
      chapter_title: row.chapter_title,
      lesson_id: l,
      lesson_title: row.lesson,
      questions,
      loadedQuestion: false,
      lock: !(hasKey(detail.lesson_unlock, c, l) || veryFirst),
      total: questions.length,
      correct: Number(keyedValue(detail.right, c, l)) || 0,
      wrong: Number(keyedValue(detail.wrong, c, l)) || 0,
      currentLearnIndex: 0,
      lastLearnIndex: -1,
      needPrelearningLessonTest: true,
      prelearningTestScore: -1,
      needAfterLearnedLessonTest: true,
      afterTestScore: -1,
      afterTestRecord: false,
      learnEndTestFinished: false,
      learned: {},
      wrongs: {},
      learnedRecords: [],
      learnFinished: hasKey(detail.lesson_game, c, l) && !!keyedValue(detail.lesson_game, c, l),
      isLast: false,
      template: template || null,
      chapter: first && first.length ? first[0] : null,
    };
    const lastWord = keyedValue(detail.chapter_lp, c, l);
    if (lastWord !== undefined) {
      const index = questions.findIndex((q) => Number(q.word_id) === Number(lastWord));
      if (index >= 0) lesson.currentLearnIndex = lesson.lastLearnIndex = index;
    }
    const before = keyedValue(relearned ? detail.rl_before : detail.before, c, l);
    if (hasScore(before)) {
      lesson.needPrelearningLessonTest = false;
      lesson.prelearningTestScore = before;
      lesson.lock = false;
    }
    const after = keyedValue(relearned ? detail.rl_after : detail.after, c, l);
    if (hasScore(after)) {
      lesson.needAfterLearnedLessonTest = false;
      lesson.afterTestScore = after;
      lesson.afterTestRecord = true;
      lesson.learnEndTestFinished = after >= CONFIG.PASS_SCORE;
    }
    for (const key of keysOf(detail.temporary_words)) {
      const [kc, kl, w] = key.split("_");
      if (Number(kc) === Number(c) && Number(kl) === Number(l) && w !== undefined) lesson.wrongs[w] = true;
    }
    return lesson;
  }

  // Only the course's final test is left: every lesson's successor is
  // unlocked, the last one's being chapter -1, lesson -1.
  E.onlyNeedLeanredCourseTest = function (course, detail) {
    if (hasScore(courseScores(detail || {}).after)) return false;
    const lessons = [].concat(...course.chapters.map((ch) => ch.lessons));
    if (lessons.length === 0) return false;
    return lessons.every((lesson, i) => {
      const next = lessons[i + 1];
      return next ? hasKey(detail.lesson_unlock, next.chapter_id, next.lesson_id) : hasKey(detail.lesson_unlock, -1, -1);
    });
  };

  // ---- tests ----

  E.testMinutes = (questions) => Integer.div(questions * 8 + 59, 60);

  // The question text of a row: the word, or for spelling the explanation.
  E.makeDescribe = function (row, courseType) {
    if (Number(courseType) === 3) return String(row.basic_explaination || "").split("\\n").join("");
    return row.word;
  };

  const EXAM_JOIN_FIELDS = "exam.word_id AS word_id, exam.word AS word, exam.correct AS correct, exam.error1 AS error1, "
    + "exam.error2 AS error2, exam.error3 AS error3, chapter.audio AS audio, chapter.chapter_id AS chapter_id, "
    + "chapter.lesson_id AS lesson_id, chapter.chapter_title AS chapter_title, chapter.lesson AS lesson, "
    + "chapter.basic_explaination AS basic_explaination";
  const EXAM_JOIN = "exam JOIN chapter ON exam.word_id = chapter.word_id";

  // Only a word with a type-1 exam row can be asked: the announced counts
  // and the draws both read the words of that join.
  function askableWords(db, where) {
    const r = db ? db.select(EXAM_JOIN, "count(DISTINCT exam.word_id) AS n", where).rowAsObject() : null;
    return r ? r.n : 0;
  }

  E.learnTestDataNumber = (db) => Math.min(COURSE_TEST_SIZE, askableWords(db, "exam.type = 1"));

  // The course's pre- or post-learning test (test type 4 or 5).
  E.makeLearnTestData = function (course, testType) {
    const questions = rows(course.db, EXAM_JOIN, EXAM_JOIN_FIELDS, "exam.type = 1",
                           "GROUP BY exam.word_id ORDER BY RANDOM() LIMIT " + COURSE_TEST_SIZE);
    if (questions === null) {
      Log.error("query question failed... course test");
      return null;
    }
    for (const q of questions) q.describe = E.makeDescribe(q, course.courseType);
    return {
      testType,
      questions,
      chapterId: questions[0].chapter_id,
      lessonId: questions[0].lesson_id,
      minutes: E.testMinutes(questions.length),
    };
  };

  const lessonWords = (lesson) => ["exam.type = 1 AND chapter.chapter_id = ? AND chapter.lesson_id = ?", lesson.chapter_id, lesson.lesson_id];

  E.lessonTestDataNumber = (db, lesson) => Math.min(LESSON_TEST_SIZE, askableWords(db, lessonWords(lesson)));

  // The word as the lesson shows it, the options of its first type-1 row.
  const LESSON_TEST_FIELDS = "chapter.word_id AS word_id, chapter.word AS word, chapter.audio AS audio, "
    + "chapter.chapter_id AS chapter_id, chapter.lesson_id AS lesson_id, chapter.chapter_title AS chapter_title, "
    + "chapter.lesson AS lesson, chapter.basic_explaination AS basic_explaination, exam.correct AS correct, "
    + "exam.error1 AS error1, exam.error2 AS error2, exam.error3 AS error3";

  // A lesson's pre- or post-learning test (test type 2 or 3): up to 20 of
  // the lesson's words that have a type-1 exam row; a word without one
  // would be a question without options.
  E.makeLessonTestData = function (course, lesson, testType, courseTitle) {
    const words = rows(course.db, EXAM_JOIN, LESSON_TEST_FIELDS, lessonWords(lesson),
                       "GROUP BY chapter.word_id ORDER BY RANDOM() LIMIT " + LESSON_TEST_SIZE);
    if (words === null) {
      Log.error("query exam record failed.");
      return null;
    }
    for (const q of words) q.describe = E.makeDescribe(q, course.courseType);
    const questions = Algorithm.shuffle(words);
    const first = questions[0] || {};
    return {
      testType,
      questions,
      title: [courseTitle || "", first.chapter_title || "", first.lesson || ""].join(" "),
      chapterId: lesson.chapter_id,
      lessonId: lesson.lesson_id,
      minutes: E.testMinutes(questions.length),
    };
  };

  // The notebook's and range selection's test: ranges [[chapterId,
  // lessonId], ...] (none: the whole course), an optional wrong-word list
  // [{word, chapter_id, lesson_id}], `number` questions.
  E.mekeCourseTestData = function (db, ranges, wrongList, number, courseType) {
    ranges = Array.isArray(ranges) ? ranges : [];
    const where = ["exam.type = 1"];
    if (ranges.length) {
      where[0] += " AND (" + ranges.map(() => "(chapter.chapter_id = ? AND chapter.lesson_id = ?)").join(" OR ") + ")";
      for (const [c, l] of ranges) where.push(Number(c), Number(l));
    }
    let list = rows(db, EXAM_JOIN, EXAM_JOIN_FIELDS, where, "GROUP BY exam.word_id ORDER BY chapter.chapter_sort, chapter.id") || [];
    if (Array.isArray(wrongList)) {
      list = list.filter((q) => wrongList.some((w) => w && w.word === q.word && Number(w.chapter_id) === q.chapter_id
                                                 && Number(w.lesson_id) === q.lesson_id));
    }
    if (list.length === 0) {
      Log.error("query exam record failed, make momo test data.");
      return null;
    }
    // no number chosen (0): the whole range
    const wanted = Number(number) > 0 ? Number(number) : list.length;
    const questions = Algorithm.shuffle(list.slice()).slice(0, wanted);
    for (const q of questions) q.describe = E.makeDescribe(q, courseType);
    const names = [];
    for (const q of list) {
      const name = q.chapter_title + " " + q.lesson;
      if (ranges.length && !names.includes(name)) names.push(name);
    }
    return {
      testType: Array.isArray(wrongList) ? E.TEST_TYPE.MEMO : E.TEST_TYPE.COURSE,
      questions,
      range: ranges.length ? names.join("、") : "全部",
      minutes: E.testMinutes(questions.length),
    };
  };

  // The lessons of a course for choosing a test's range, in course order:
  // {title, lessons: [{chapter_id, lesson_id, chapter_title, lesson}]}, or
  // null (logged) when the database gives none.
  E.getCourseLesson = function (course, db) {
    const list = rows(db, "chapter", "chapter_id, lesson_id, chapter_title, lesson", "",
                      "GROUP BY chapter_id, lesson_id ORDER BY MIN(chapter_sort), MIN(id)");
    if (!list) {
      Log.error("query lesson failed.");
      return null;
    }
    return { title: course && course.title, lessons: list };
  };

  // ---- rows for the screens ----

  // Phrases as [{text}] by line, the first literal "\n" off the
  // explanations, the picture's address on the content host.
  E.makePhraseExample = function (row) {
    const phrase = typeof row.phrase === "string" ? row.phrase : "";
    row.phrase = phrase.split("\n").filter((line) => line !== "").map((text) => ({ text }));
    for (const field of ["basic_explaination", "all_explaination"]) {
      if (typeof row[field] === "string") row[field] = row[field].replace("\\n", "");
    }
    if (row.photo) row.photo = E.PICTURE_URL + String(row.photo).replace(/^\/+/, "");
    return row;
  };

  // The chapter rows of the due review words ({word, chapter_id,
  // lesson_id, reviewNum}).
  E.makeReviewData = function (db, dueWrongs) {
    const wanted = Array.isArray(dueWrongs) ? dueWrongs : [];
    const byKey = {};
    for (const w of wanted) byKey[w.chapter_id + "_" + w.lesson_id + "_" + w.word] = w;
    const found = [];
    for (const w of wanted) {
      const list = rows(db, "chapter", "*", ["word = ? AND chapter_id = ? AND lesson_id = ?", String(w.word), Number(w.chapter_id),
                                             Number(w.lesson_id)], "LIMIT 1");
      if (list) found.push(list[0]);
    }
    found.forEach((row, index) => {
      E.makePhraseExample(row);
      row.index = index;
      const key = row.chapter_id + "_" + row.lesson_id + "_" + row.word;
      if (byKey[key]) row.reviewNum = Number(byKey[key].reviewNum) || 0;
      else {
        Log.error("wrong wrod key[%s] error", key);
        row.reviewNum = 0;
      }
    });
    return { todayReviewQuestions: found, needReview: found.length > 0 };
  };

  // The mistakes notebook: the rows of the wrong words ({word, chapter_id,
  // lesson_id, reviewNum, lastReviewDate, createdDate}, or the service's
  // wrong-word records {chapterId, lessonId, wordId, ...}; an array or an
  // object's values) by creation date, grouped year -> month -> day, and
  // those due today (by the memory curve) by last review date.
  E.makeMemoData = function (db, detail, courseType, wrongRecords, extra, now = Date.now()) {
    if (!extra || !extra.coursePack || !extra.courseBasic) throw new Error("course error");
    if (!db) throw new Error("db is invalid");
    const records = Array.isArray(wrongRecords) ? wrongRecords : wrongRecords && typeof wrongRecords === "object" ? Object.values(wrongRecords) : [];
    const time = (text) => {
      const d = DemC.parseLocalDate(text);
      return d === null ? NaN : d.getTime();
    };
    const all = [];
    for (const w of records) {
      const list = w.wordId !== undefined
        ? rows(db, "chapter", "*", ["word_id = ? AND chapter_id = ? AND lesson_id = ?", Number(w.wordId), Number(w.chapterId),
                                    Number(w.lessonId)], "LIMIT 1")
        : rows(db, "chapter", "*", ["word = ? AND chapter_id = ? AND lesson_id = ?", String(w.word), Number(w.chapter_id),
                                    Number(w.lesson_id)], "LIMIT 1");
      if (!list) {
        Log.error("query chapter failed... %s", String(w.word !== undefined ? w.word : w.wordId));
        continue;
      }
      all.push(Object.assign(E.makePhraseExample(list[0]), {
        lastReviewDate: w.lastReviewDate,
        reviewNum: Number(w.reviewNum) || 0,
        createdDate: w.createdDate,
      }));
    }
    // rows whose date cannot be read go last
    const byDate = (field) => (a, b) => (time(a[field]) || Infinity) - (time(b[field]) || Infinity);
    all.sort(byDate("createdDate"));
    all.forEach((row, index) => (row.index = index));
    const groups = {};
    for (const row of all) {
      const d = DemC.parseLocalDate(row.createdDate);
      if (d === null) continue;
      const year = (groups[d.getFullYear()] = groups[d.getFullYear()] || {});
      const month = (year[d.getMonth() + 1] = year[d.getMonth() + 1] || {});
      (month[d.getDate()] = month[d.getDate()] || []).push(row);
    }
    const today = new DemC(courseType).review(all, now).sort(byDate("lastReviewDate"));
    const course = E.makeCourseData(db, detail, courseType);
    return Object.assign({}, extra, {
      from: "memo",
      allQuestions: all,
      groups,
      todayReviewQuestions: today,
      chapters: course.chapters,
      totalValidTime: course.totalValidTime,
      db,
    });
  };

  // ---- word games ----

  // By the number of wrong words: weights fill / clear / sort, fill
  // questions (0: one per wrong word), clear groups, sort questions.
  const GAME_TIERS = [
    { below: 5, weights: [0.2, 0.3, 0.5], fill: 10, clear: 1, sort: 10 },
    { below: 10, weights: [0.2, 0.5, 0.3], fill: 10, clear: 2, sort: 10 },
    { below: 20, weights: [0.3, 0.5, 0.2], fill: 0, clear: 3, sort: 10 },
    { below: Infinity, weights: [0.5, 0.3, 0.2], fill: 0, clear: 4, sort: 15 },
  ];
  const CLEAR_GROUP = 6;
  E.gameTier = (wrongCount) => GAME_TIERS.find((t) => wrongCount < t.below);

  // Draws by the tier's weights until the game differs from the previous
  // one; sort only once the lesson had a game and not for character courses.
  E.chooseGame = function (wrongCount, courseType, previousGame, random = Math.random) {
    const weights = E.gameTier(wrongCount).weights;
    const allowed = previousGame === -1 || isCharacterCourse(courseType) ? [E.GAME.FILL, E.GAME.CLEAR]
                                                                        : [E.GAME.FILL, E.GAME.CLEAR, E.GAME.SORT];
    for (let draw = 0; draw < 1000; draw++) {
      const r = random();
      const game = r < weights[0] ? E.GAME.FILL : r < weights[0] + weights[1] ? E.GAME.CLEAR : E.GAME.SORT;
      if (allowed.includes(game) && game !== previousGame) return game;
    }
    return allowed.find((g) => g !== previousGame);
  };

  // Wrong words first, then other words of the lesson in random order.
  function gameWords(db, lesson, wrongIds, count) {
    const all = rows(db, "chapter", "*", ["chapter_id = ? AND lesson_id = ?", lesson.chapter_id, lesson.lesson_id], "ORDER BY word_sort");
    if (all === null) {
      Log.error("query chapter failed... %s_%s", lesson.chapter_id, lesson.lesson_id);
      return [];
    }
    const wrong = new Set(wrongIds.map(Number));
    const first = all.filter((r) => wrong.has(Number(r.word_id)));
    const rest = Algorithm.shuffle(all.filter((r) => !wrong.has(Number(r.word_id))));
    return first.concat(rest).slice(0, count);
  }

  const trimEnd = (text, chars) => {
    let t = text;
    while (t.length && chars.includes(t[t.length - 1])) t = t.slice(0, -1);
    return t.trim();
  };
  const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  function phraseLines(row) {
    return String(row.phrase || "").split("\n").filter((l) => l.trim() !== "").map((line) => {
      const tab = line.indexOf("\t");
      return { en: trimEnd(tab < 0 ? line : line.slice(0, tab), ".|,"), zh: trimEnd(tab < 0 ? "" : line.slice(tab + 1), "。|，") };
    });
  }

  // The first phrase line whose English holds the word as a whole word:
  // {blank, meaning, answer}; null when no line serves.
  E.blankPhrase = function (row) {
    const whole = new RegExp("(^|[^A-Za-z0-9'])" + escapeRegExp(String(row.word)) + "(?![A-Za-z0-9'])", "g");
    for (const { en, zh } of phraseLines(row)) {
      const blank = en.replace(whole, "$1_");
      if (blank !== en && en !== "" && zh !== "") return { blank, meaning: zh, answer: en };
    }
    return null;
  };

  const explanation = (row) => String(row.basic_explaination || "").replace("\\n", "");
  function examRow(db, wordId, type) {
    const list = rows(db, "exam", "word, correct, error1, error2, error3", ["type = ? AND word_id = ?", type, Number(wordId)], "LIMIT 1");
    return list ? list[0] : null;
  }

  function fillQuestions(db, words, courseType) {
    const questionType = isCharacterCourse(courseType) ? 1 : 2;
    const questions = [];
    for (const row of words) {
      const exam = examRow(db, row.word_id, questionType);
      if (!exam) {
        Log.error("query question failed... %s", row.word_id);
        continue;
      }
      const q = { word_id: row.word_id, word: row.word, audio: row.audio, options: [exam.correct, exam.error1, exam.error2, exam.error3] };
      if (isCharacterCourse(courseType)) Object.assign(q, { prompt: exam.word, answer: exam.correct });
      else if (String(row.phrase || "").trim() !== "") {
        const blanked = E.blankPhrase(row);
        if (!blanked) {
          Log.error("not found phrases: %d, %s", row.word_id, row.word);
          continue;
        }
        Object.assign(q, { prompt: blanked.blank, meaning: blanked.meaning, answer: blanked.answer });
      } else Object.assign(q, { prompt: explanation(row), answer: exam.correct });
      questions.push(q);
    }
    return { questionType, questions };
  }

  function clearGroups(db, words, wrongCount, courseType, random) {
    let pairType = 2;
    if (Number(courseType) === 5) pairType = 1;
    else if ([6, 7].includes(Number(courseType))) pairType = 3;
    else if (wrongCount >= 20) pairType = 1;
    else if (wrongCount >= 10) pairType = random() < 0.5 ? 1 : 2;
    const pairs = [];
    for (const row of words) {
      if (pairType === 3) {
        const exam = examRow(db, row.word_id, 3);
        if (exam) pairs.push({ word_id: row.word_id, left: exam.word, right: exam.correct });
        else Log.error("query question failed... %s", row.word_id);
      } else if (pairType === 2 && String(row.phrase || "").trim() !== "") {
        const usable = phraseLines(row).filter((p) => p.en !== "" && p.zh !== "");
        if (usable.length === 0) {
          Log.error("not found phrases: %d, %s", row.word_id, row.word);
          continue;
        }
        const last = usable[usable.length - 1];
        pairs.push({ word_id: row.word_id, left: last.en, right: last.zh });
      } else pairs.push({ word_id: row.word_id, left: row.word, right: explanation(row) });
    }
    const groups = [];
    for (let i = 0; i < pairs.length; i += CLEAR_GROUP) groups.push(pairs.slice(i, i + CLEAR_GROUP));
    return { questionType: pairType, questions: groups.filter((g) => g.length > 0) };
  }

  function sortQuestions(db, words) {
    const parse = (text) => {
      try {
        const v = DataNotation.parse(String(text));
        return Array.isArray(v) ? v : [];
      } catch (e) {
        return [];
      }
    };
    const questions = [];
    for (const row of words) {
      const list = rows(db, "game_sort", "*", ["word_id = ?", Number(row.word_id)], "ORDER BY RANDOM() LIMIT 1");
      if (!list) continue;
      const s = list[0];
      questions.push({ word_id: row.word_id, word: row.word, prompt: s.example_explaination, example: s.example,
                       answer: parse(s.sequence_en), sequence_en: parse(s.sequence_en), sequence_zh: parse(s.sequence_zh) });
    }
    return { questionType: 2, questions };
  }

  // A lesson's next word game: {gameType, questionType, questions} (the
  // clear game's questions are groups of pairs).
  E.makeGameData = function (db, lesson, wrongIds, courseType, previousGame, random = Math.random) {
    wrongIds = Array.isArray(wrongIds) ? wrongIds : [];
    const w = wrongIds.length;
    const tier = E.gameTier(w);
    const gameType = E.chooseGame(w, courseType, previousGame, random);
    let set;
    if (gameType === E.GAME.FILL) set = fillQuestions(db, gameWords(db, lesson, wrongIds, tier.fill || w), courseType);
    else if (gameType === E.GAME.CLEAR) set = clearGroups(db, gameWords(db, lesson, wrongIds, tier.clear * CLEAR_GROUP), w, courseType, random);
    else set = sortQuestions(db, gameWords(db, lesson, wrongIds, tier.sort));
    return Object.assign({ gameType }, set);
  };

  // The component that plays each game type (modules/components/game/).
  // "换游戏玩" draws again with `makeGameData(..., previousGame)` = the game
  // just played, so the same type never comes twice in a row.
  E.GAME_COMPONENT = { [E.GAME.FILL]: "fillGame", [E.GAME.CLEAR]: "clearGame", [E.GAME.SORT]: "sortGame" };
})(English);

expose({ English });
