// A course's notebook (`Memo.CourseDetails`): its entries by creation date
// (a date tree and a calendar), search, export to a document on the
// desktop, the review of today's due entries in the learning container and
// the notebook test over chosen lessons.
import { APP } from "../../../shell/containers.js";
import { Memo } from "../memo.js";
// the test road brings the composition model too
import { Test } from "../../test/test.js";
import { CTip } from "../../components/tip/tip.js";
import { DemC } from "../../common/demc.js";
import { Doc } from "../../../library/doc.js";
import { Composition } from "../../composition/index/model.js";
import { Log } from "../../../library/log.js";
import { CCalendar } from "../../components/calendar/calendar.js";
import { Framework } from "../../../framework/framework.js";
import { Session } from "../../../shell/session.js";
import { QMRDATA_CACHE } from "../../../config/config.js";
import { CSetRange } from "../../components/setRange/setRange.js";
import { DictView } from "../../common/dictview.js";
import { SQLite } from "../../../library/sqlite.js";
// the English namespace with the course centre's clock
import { English } from "../../english/index/index.js";
import { Init } from "../../common/init.js";


export const CourseDetails = (function () {
  "use strict";
  const TEMPLATES = "data/static/template/memo/";
  const EXPORT_TYPES = {
    1: { template: "word.doc", suffix: "(导出词句)" },
    2: { template: "explaintion.doc", suffix: "(导出词句+释义)" },
    3: { template: "example.doc", suffix: "(导出词句+释义+例句)" },
  };
  const RANGE_TITLES = { 1: "所有备忘录内容", 2: "今日备忘录内容", 3: "近两日备忘录内容", 4: "本周备忘录内容", 5: "本月备忘录内容" };
  const RANGE_TEXTS = { 1: "所有", 2: "今天", 3: "近两天", 4: "本周", 5: "本月" };
  const COMPOSITION = 1;

  let state = null;
  // The clock of the page; a test puts in a fixed one.
  let clock = () => English.serverNow();

  const $in = (sel) => (state && state.root && state.root.isConnected ? state.root.querySelector(sel) : null);
  const flash = (title) => CTip.showFlash({ title });
  const isComposition = (pkg, course) => !Memo.isEnglishCourse(course) && Number(pkg.subjectId) === COMPOSITION;
  const startOfDay = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
  const createdDay = (entry) => {
    const d = DemC.parseLocalDate(entry.createdDate);
    return d === null ? null : startOfDay(d);
  };

  // ---- rules (pure, over a given "now") ----

  // The entries of the five export ranges: all; today; today and
  // yesterday; this week from Monday; this month from the 1st (the last
  // three up to today). Yesterday and the week's Monday may lie in the
  // month before: the ranges are not cut at the month's start.
  function exportRanges(entries, now) {
    const today = startOfDay(new Date(now));
    const from = (start) => entries.filter((e) => {
      const day = createdDay(e);
      return day !== null && day >= start && day <= today;
    });
    const y = today.getFullYear(), m = today.getMonth(), d = today.getDate();
    return {
      1: entries.slice(),
      2: from(today),
      3: from(new Date(y, m, d - 1)),
      4: from(new Date(y, m, d - ((today.getDay() + 6) % 7))),
      5: from(new Date(y, m, 1)),
    };
  }

  // Entries whose English word, or composition title, holds the text.
  const search = (entries, text) => (text ? entries.filter((e) => String(e.word).includes(text)) : entries.slice());

  const lines = (text) => String(text || "").split(/\\n|\n/).filter((l) => l.trim() !== "");

  // A notebook row as the page shows it.
  function toEntry(row, course, composition) {
    const template = Memo.SECTION_TEMPLATE[course.typeId] || Memo.SECTION_TEMPLATE[1];
    const explanation = composition ? row.explaination : row.basic_explaination;
    return {
      row,
      word: composition ? row.title : row.word,
      phonetic: composition ? "" : row.phonetic_uk || "",
      explanation: String(explanation || "").split("\\n").join(""),
      example: lines(composition ? row.explaination : row.example),
      extension: composition ? [] : lines(row.all_explaination),
      class: template.class,
      picture: template.picture,
      createdDate: row.createdDate,
      composition,
    };
  }

  // Year -> month -> day -> entries, with counts.
  function dateTree(entries) {
    const tree = {};
    for (const e of entries) {
      const d = createdDay(e);
      if (d === null) continue;
      const year = (tree[d.getFullYear()] = tree[d.getFullYear()] || {});
      const month = (year[d.getMonth() + 1] = year[d.getMonth() + 1] || {});
      (month[d.getDate()] = month[d.getDate()] || []).push(e);
    }
    return tree;
  }

  // The document's records for an export type.
  function records(entries, exportType) {
    const text = (v) => Doc.escape(v);
    return entries.map((e) => {
      const r = { word: text(e.word) };
      if (exportType >= 2) {
        r.phonetic_uk = text(e.phonetic);
        r.basic_explaination = text(e.composition ? e.explanation : "【中】" + e.explanation);
      }
      if (exportType >= 3) {
        const source = e.composition ? e.row.explaination : e.row.example;
        r.example = text(String(source || "").replace(/\t/g, " ")).replace(/\\n|\r?\n/g, "<br />");
      }
      return r;
    });
  }

  // ---- the page ----

  // The notebook data of the course's subject; `entries` are its rows.
  function loadData(pkg, course, extra) {
    if (isComposition(pkg, course)) {
      const db = Composition.openCourseDB(English.courseFolder(pkg, course));
      const data = db ? Object.assign(Composition.makeMemoData(pkg, course, course.learnedWords.wrong, db, clock()), { packList: extra.packList })
                      : null;
      return { db, data, entries: data ? data.all : [] };
    }
    const db = English.openCourseDB(English.courseFolder(pkg, course));
    const data = db ? English.makeMemoData(db, course.detail, course.typeId, course.learnedWords.wrong, extra, clock()) : null;
    return { db, data, entries: data ? data.allQuestions : [] };
  }

  // Opens the course's notebook; false (said) when the course cannot be read.
  function init(pkg, course, options) {
    const root = document.getElementById("memo-details");
    state = { root, pkg, course, options, db: null, data: null, entries: [], shown: [], chosen: null, searchText: "",
              calendar: null, ranges: null, now: clock() };
    let loaded = { db: null, data: null, entries: [] };
    try {
      loaded = loadData(pkg, course, { packList: options.packList, coursePack: pkg, courseBasic: course });
    } catch (e) {
      Log.error("notebook of course %s: %s", String(course.id), String(e && e.message ? e.message : e));
    }
    state.db = loaded.db;
    if (!loaded.data) {
      flash("课程包错误，请重新下载课程");
      close();
      return false;
    }
    state.data = loaded.data;
    const composition = isComposition(pkg, course);
    state.entries = loaded.entries.map((row) => toEntry(row, course, composition));
    state.ranges = exportRanges(state.entries, state.now);
    const today = new Date(state.now);
    state.calendar = { year: today.getFullYear(), month: today.getMonth() + 1 };
    $in(".details-title").textContent = course.title;
    $in(".details-due").textContent = "今日需复习 " + state.data.todayReviewQuestions.length + " 条";
    $in(".details-close").addEventListener("click", close);
    $in(".details-calendar-toggle").addEventListener("click", showCalendar);
    $in(".details-all").addEventListener("click", () => checkDate(null));
    const input = $in(".details-search");
    input.addEventListener("input", () => searchMemo(input.value));
    $in(".details-export").addEventListener("click", exportMemo);
    $in(".details-test").addEventListener("click", toTest);
    $in(".details-review").addEventListener("click", startReview);
    renderTree();
    showEntries();
    return true;
  }

  function renderTree() {
    const tree = dateTree(state.entries);
    const box = $in(".details-tree");
    box.replaceChildren();
    const years = Object.keys(tree).map(Number).sort((a, b) => b - a);
    for (const y of years) {
      const months = Object.keys(tree[y]).map(Number).sort((a, b) => b - a);
      const yearCount = months.reduce((n, m) => n + Object.values(tree[y][m]).reduce((k, l) => k + l.length, 0), 0);
      box.append(node("details-year", y + "年（" + yearCount + "）"));
      for (const m of months) {
        const days = Object.keys(tree[y][m]).map(Number).sort((a, b) => b - a);
        box.append(node("details-month", m + "月（" + days.reduce((k, d) => k + tree[y][m][d].length, 0) + "）"));
        for (const d of days) {
          const item = node("details-day", d + "日（" + tree[y][m][d].length + "）");
          item.dataset.date = y + "-" + m + "-" + d;
          item.addEventListener("click", () => checkDate(new Date(y, m - 1, d)));
          box.append(item);
        }
      }
    }
  }

  function node(cls, text) {
    const e = document.createElement("div");
    e.className = cls;
    e.textContent = text;
    return e;
  }

  // The entries of the chosen day (all when none), narrowed by the search.
  function showEntries() {
    const key = state.chosen ? CCalendar.dayKey(state.chosen) : null;
    const base = key ? state.entries.filter((e) => {
      const d = createdDay(e);
      return d !== null && CCalendar.dayKey(d) === key;
    }) : state.entries;
    state.shown = search(base, state.searchText);
    $in(".details-day-title").textContent = state.chosen
      ? state.chosen.getFullYear() + "年" + (state.chosen.getMonth() + 1) + "月" + state.chosen.getDate() + "日 " + CCalendar.weekdayName(state.chosen)
      : "全部词条";
    $in(".details-count").textContent = "共" + state.shown.length + "条";
    for (const item of state.root.querySelectorAll(".details-day")) item.classList.toggle("selected", item.dataset.date === key);
    $in(".details-entries").replaceChildren(...state.shown.map(entryBox));
  }

  function entryBox(e) {
    const box = node("details-entry " + e.class, "");
    const head = document.createElement("div");
    head.className = "entry-head";
    const img = document.createElement("img");
    img.src = e.picture;
    img.alt = "";
    head.append(img, node("entry-word", e.word));
    if (e.phonetic) head.append(node("entry-phonetic", "[" + e.phonetic + "]"));
    if (!e.composition) {
      const play = document.createElement("button");
      play.className = "entry-play";
      play.textContent = "🔊";
      play.addEventListener("click", () => playAudio(e));
      head.append(play);
    }
    box.append(head, node("entry-explanation", e.explanation));
    const withBreaks = (cls, list) => {
      const part = node(cls, "");
      list.forEach((line, i) => {
        if (i) part.append(document.createElement("br"));
        part.append(document.createTextNode(line));
      });
      return part;
    };
    if (e.example.length) box.append(withBreaks("entry-example", e.example));
    if (e.extension.length) box.append(withBreaks("entry-extension", e.extension));
    box.append(node("entry-date", String(e.createdDate || "")));
    return box;
  }

  // ---- page functions ----

  function showCalendar() {
    const box = $in(".details-calendar");
    const opening = box.classList.contains("hide");
    box.classList.toggle("hide", !opening);
    if (!opening) return;
    if (!box.querySelector("#component-calendar")) Framework.component(box, "calendar");
    renderCalendar();
  }

  function renderCalendar() {
    const counts = {};
    for (const e of state.entries) {
      const d = createdDay(e);
      if (d !== null) counts[CCalendar.dayKey(d)] = (counts[CCalendar.dayKey(d)] || 0) + 1;
    }
    CCalendar.render($in("#component-calendar"), {
      year: state.calendar.year, month: state.calendar.month, today: new Date(state.now), chosen: state.chosen, counts,
      choose: (date) => checkDate(date),
      turn: (year, month) => {
        state.calendar = { year, month };
        renderCalendar();
      },
    });
  }

  function checkDate(date) {
    state.chosen = date ? startOfDay(date) : null;
    if (date) state.calendar = { year: date.getFullYear(), month: date.getMonth() + 1 };
    showEntries();
    if ($in("#component-calendar")) renderCalendar();
  }

  function searchMemo(text) {
    state.searchText = String(text || "").trim();
    showEntries();
  }

  function exportMemo() {
    CTip.showTip("export", {
      ranges: [1, 2, 3, 4, 5].map((type) => ({ text: RANGE_TEXTS[type], type, count: state.ranges[type].length })),
      buttons: [{ text: "导出", func: Export }],
    });
  }

  function Export() {
    const m = CTip.model("export");
    const range = Number(m && m.currentType), type = Number(m && m.exportType);
    if (!RANGE_TITLES[range] || !EXPORT_TYPES[type]) {
      flash("没有选中日期或导出类型");
      return;
    }
    const entries = state.ranges[range];
    if (entries.length === 0) {
      flash("没有可导出的备忘本数据");
      return;
    }
    const now = new Date(state.now);
    const user = (Session.user && Session.user.basic) || {};
    const title = RANGE_TITLES[range] + EXPORT_TYPES[type].suffix;
    const model = {
      export_logo: QMRDATA_CACHE + "export_logo.png",
      created: now.getFullYear() + "-" + (now.getMonth() + 1) + "-" + now.getDate(),
      name: Doc.escape(user.nickname || ""),
      title: Doc.escape(title),
      total_num: entries.length,
      record: records(entries, type),
    };
    for (let i = 1; i <= 5; i++) model["wordout" + i] = QMRDATA_CACHE + "wordout" + i + ".png";
    const path = Doc.toDesktop(TEMPLATES + EXPORT_TYPES[type].template, model, String(state.course.title) + title);
    CTip.hiddenTip();
    flash(path ? "已导出备忘本至 " + path : "导出备忘本数据失败");
    return path;
  }

  // The notebook test: the lessons holding wrong words, through the range
  // chooser; its close comes back here.
  function toTest() {
    const { pkg, course, db } = state;
    const subject = isComposition(pkg, course) ? Composition : English;
    const lessons = typeof subject.getCourseLesson === "function" ? subject.getCourseLesson(course, db) : null;
    if (!lessons) {
      flash("课程包错误");
      return;
    }
    const container = state.root;
    const back = () => reopen(pkg, course, state.options);
    const context = { pack: pkg, course, db, lessons, missed: course.learnedWords.wrong, setType: 0, container, back };
    Framework.component(container, "setRange");
    CSetRange({
      package: pkg, course, database: db, lessons, missed: course.learnedWords.wrong, testType: English.TEST_TYPE.MEMO,
      setType: 0, hideHeader: true, close: back, done: (test, choice) => Test.run(test, choice, context),
    });
  }

  function reopen(pkg, course, options) {
    const box = state.root.parentElement;
    Framework.show(box, "modules/memo/details/details.html");
    init(pkg, course, options);
  }

  function startReview() {
    const due = state.data.todayReviewQuestions;
    if (!due || due.length === 0) {
      flash("今日无复习内容");
      return;
    }
    const project = isComposition(state.pkg, state.course) ? "Composition" : "English";
    Init.setUserSetting("currentProject", project);
    const data = state.data;
    data.from = "memo";
    // the course page owns the database from here and closes it
    state.db = null;
    Framework.module(APP, "Learn", { project, from: "memo", courseData: data, entry: { review: true }, review: due });
  }

  function playAudio(entry) {
    DictView.play($in(".details-audio"), entry.word);
  }

  function release() {
    if (state && state.db) SQLite.close(state.db);
    if (state) state.db = null;
  }

  function close() {
    release();
    const back = state && state.options && state.options.back;
    state = null;
    if (typeof back === "function") back();
  }

  return {
    init, showCalendar, checkDate, searchMemo, exportMemo, Export, toTest, startReview, playAudio, close, release,
    isOpen: () => !!(state && state.db),
    // rules, for the page and its tests
    exportRanges, search, dateTree, records, toEntry,
    state: () => state,
    useClock: (f) => { clock = typeof f === "function" ? f : () => English.serverNow(); },
  };
})();
