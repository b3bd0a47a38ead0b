// `CSetRange`: the range of a course test or test paper: all lessons or
// those holding a missed word, the lessons ticked and the number of
// questions. The test is built here with the subject's model and handed to
// `params.done(test, choice)`.
//
// params: {package, course, database, lessons ({title, lessons}), missed
// (map "chapter_lesson_word" -> record, or null), testType, setType,
// hideHeader, close(), done(test, choice)}
import { expose } from "../../../runtime/modules.js";
import { CTip } from "../tip/tip.js";
import { CONFIG } from "../../../config/config.js";
import { Composition } from "../../composition/index/model.js";
import { English } from "../../english/index/model.js";
import { format } from "../../../library/format.js";

const NUMBERS = [20, 50, 100];
let state = null;

const $in = (sel) => document.querySelector("#component-setRange " + sel);
const flash = (title) => CTip.showFlash({ title });
const lessonKey = (l) => l.chapter_id + "_" + l.lesson_id;
const lessonTitle = (l) => (l.lesson ? l.chapter_title + "." + l.lesson : l.chapter_title);

function missedLessons(missed) {
  const keys = new Set();
  for (const m of Object.values(missed || {})) keys.add(m.chapterId + "_" + m.lessonId);
  return keys;
}

function shownLessons() {
  const all = (state.lessons && state.lessons.lessons) || [];
  if (state.range !== "memo") return all;
  const keys = missedLessons(state.params.missed);
  return all.filter((l) => keys.has(lessonKey(l)));
}

function render() {
  const list = $in(".range-lessons");
  list.textContent = "";
  state.shown = shownLessons().map((l) => ({ chapter_id: l.chapter_id, lesson_id: l.lesson_id, check: false, title: lessonTitle(l) }));
  for (const lesson of state.shown) {
    const label = document.createElement("label");
    label.className = "range-lesson";
    const box = document.createElement("input");
    box.type = "checkbox";
    box.addEventListener("change", () => {
      lesson.check = box.checked;
      $in(".range-all").checked = state.shown.every((l) => l.check);
    });
    const text = document.createElement("span");
    text.textContent = lesson.title;
    label.append(box, text);
    list.appendChild(label);
  }
  $in(".range-all").checked = false;
  if (state.shown.length === 0) flash("暂无可测试的章节");
}

function setRange(range) {
  state.range = range;
  for (const b of document.querySelectorAll("#component-setRange .range-choice")) b.classList.toggle("selected", b.dataset.range === range);
  render();
}

// The missed words as the subject's model matches them: for English the
// word text, chapter and lesson; for composition the knowledge point's
// id (its "word"), chapter and lesson.
function missedWords(course, db, missed) {
  if (model(course) !== English) {
    return Object.values(missed || {}).map((m) => ({ word_id: Number(m.wordId), chapter_id: Number(m.chapterId), lesson_id: Number(m.lessonId) }));
  }
  const list = [];
  for (const m of Object.values(missed || {})) {
    const found = db ? db.select("chapter", "word", ["word_id = ? AND chapter_id = ? AND lesson_id = ?", Number(m.wordId),
                                                       Number(m.chapterId), Number(m.lessonId)], "LIMIT 1").asObject() : null;
    if (found) list.push({ word: found[0].word, chapter_id: m.chapterId, lesson_id: m.lessonId });
  }
  return list;
}

function model(course) {
  return CONFIG.COURSE.english.learn_model.includes(Number(course.typeId)) ? English : Composition;
}

// Builds the test of the current choice; null (said) when it cannot.
function buildTest() {
  const p = state.params;
  const memo = state.range === "memo" || Number(p.testType) === 6;
  const ticked = state.shown.filter((l) => l.check);
  if (ticked.length === 0) {
    flash("请选择测试课时");
    return null;
  }
  const ranges = ticked.length === state.shown.length ? [] : ticked.map((l) => [l.chapter_id, l.lesson_id]);
  const choice = { memo, number: state.number, ranges };
  const test = makeTest(p, choice);
  if (!test || !test.questions || test.questions.length === 0) {
    flash("课程包错误");
    return null;
  }
  return { test, choice };
}

// A range holding fewer questions than the number chosen gives them all;
// the pupil is told so before the test or paper is made of them.
function tellFewer(asked, go) {
  const paper = Number(state.params.setType) === 1;
  CTip.showTip("normal", {
    title: "提示", tip: format("所选课时只有%d题", asked), tipDetails: format(paper ? "本试卷共%d题" : "本次测试共%d题", asked),
    buttons: [
      { text: paper ? "生成试卷" : "开始测试", func: () => { CTip.hiddenTip(); go(); } },
      { text: "取消", func: CTip.hiddenTip },
    ],
  });
}

function makeTest(p, choice) {
  const subject = model(p.course);
  if (!subject || typeof subject.mekeCourseTestData !== "function") return null;
  const wrong = choice.memo ? missedWords(p.course, p.database, p.missed) : null;
  return subject.mekeCourseTestData(p.database, choice.ranges, wrong, choice.number, p.course.typeId);
}

export function CSetRange(params) {
  const root = document.getElementById("component-setRange");
  if (!root) return;
  state = { params, lessons: params.lessons, range: "all", number: 0, shown: [] };
  const memoOnly = Number(params.testType) === 6;
  if (memoOnly) state.range = "memo";
  $in(".range-title").textContent = (params.lessons && params.lessons.title) || (params.course && params.course.title) || "";
  $in(".range-next").textContent = Number(params.setType) === 1 ? "生成试卷" : "开始测试";
  $in(".range-choices").classList.toggle("hide", memoOnly);
  for (const b of root.querySelectorAll(".range-choice")) b.addEventListener("click", () => setRange(b.dataset.range));
  for (const b of root.querySelectorAll(".range-number")) {
    b.addEventListener("click", () => {
      state.number = Number(b.dataset.number);
      for (const o of root.querySelectorAll(".range-number")) o.classList.toggle("selected", o === b);
    });
  }
  $in(".range-all").addEventListener("change", (e) => {
    for (const l of state.shown) l.check = e.target.checked;
    for (const box of root.querySelectorAll(".range-lesson input")) box.checked = e.target.checked;
  });
  $in(".range-close").addEventListener("click", () => { if (typeof params.close === "function") params.close(); });
  $in(".range-next").addEventListener("click", () => {
    const built = buildTest();
    if (!built || typeof params.done !== "function") return;
    const go = () => params.done(built.test, built.choice);
    if (state.number > 0 && built.test.questions.length < state.number) tellFewer(built.test.questions.length, go);
    else go();
  });
  setRange(state.range);
}
// The same test again (another random draw of the same choice).
CSetRange.again = (params, choice) => makeTest(params, choice);
CSetRange.NUMBERS = NUMBERS;
expose({ CSetRange });
