// The English course analysis (component "analyseEnglish", "英语统计课程详情样式"):
// a course's time by part of the day, learning efficiency, course test
// scores, learned lessons and words, and its learned lessons by chapter.
// Replies for a course that is no longer shown are dropped.
import { expose } from "../../../runtime/modules.js";
import { Analysis } from "../../common/analysis.js";
import { Utils } from "../../../library/utils.js";
import { Log } from "../../../library/log.js";

const PROJECT = 3;
// lesson types that count: recognition, literacy, phonetic symbols, pinyin
const COUNTED = [1, 5, 6, 7];
let shown = null;

// The course's lessons from the bulletin and the pupil's detail: totals
// of the counted lessons and their words, the learned lessons (a last
// learning point) by chapter in `sort` order. A chapter counts its lessons
// and its learned ones as the course's ring does, so the table's counts
// add up to the ring's; every chapter with counted lessons is listed.
function lessons(list, detail) {
  const d = detail || {};
  const relearn = Analysis.number(d.rl) > 0;
  const map = (name) => d[name] || {};
  const chapters = new Map();
  const out = { totalCourse: 0, totalWord: 0, learnedCourse: 0, chapters: [] };
  const bySort = (a, b) => Analysis.number(a.sort) - Analysis.number(b.sort);
  for (const e of list || []) if (Analysis.number(e.pid) === 0) chapters.set(String(e.id), { title: e.title, sort: Analysis.number(e.sort), total: 0, learned: 0, lessons: [] });
  for (const e of (list || []).slice().sort(bySort)) {
    if (Analysis.number(e.pid) === 0 || COUNTED.indexOf(Analysis.number(e.type)) < 0) continue;
    const total = Analysis.number(e.quantity);
    out.totalCourse += 1;
    out.totalWord += total;
    const key = String(e.pid) + "_" + String(e.id);
    const chapter = chapters.get(String(e.pid));
    if (chapter) chapter.total += 1;
    if (!(key in map("chapter_lp"))) continue;
    out.learnedCourse += 1;
    if (!chapter) continue;
    chapter.learned += 1;
    const correct = Analysis.number(map("right")[key]), wrong = Analysis.number(map("wrong")[key]);
    chapter.lessons.push({
      title: e.title, total, correct, wrong,
      progress: total > 0 ? Math.min(100, Math.floor((100 * (correct + wrong)) / total)) : 0,
      before: Analysis.number(map(relearn ? "rl_before" : "before")[key]),
      after: Analysis.number(map(relearn ? "rl_after" : "after")[key]),
    });
  }
  out.chapters = [...chapters.values()].filter((c) => c.total > 0).sort(bySort);
  return out;
}

function showTimes(root, node, detail) {
  const t = Analysis.showTimes(root.querySelector(".analysis-time-card"), detail);
  Object.assign(node, { totalTime: t.total, validTime: t.valid, reviewTime: t.review, freeTime: t.free });
  node.totalTimeInc = Analysis.number(detail.current_week_total_durations);
  Analysis.fillChange(root.querySelector(".analysis-growth"), (node.totalTimeInc > 0 ? "+" : "") + Utils.formatTime(node.totalTimeInc),
               Analysis.changeStyle(node.totalTimeInc));
}

function showScores(root, node, detail) {
  const s = Analysis.courseScores(detail);
  node.prelearningCourseTestScore = s.before;
  node.leanredCourseTestScore = s.after;
  node.testScoreDiff = s.diff;
  root.querySelector(".ae-before").textContent = s.before >= 0 ? String(s.before) : "--";
  root.querySelector(".ae-after").textContent = s.after >= 0 ? String(s.after) : "--";
  Analysis.fillChange(root.querySelector(".ae-diff"), s.diff, s.style);
  Analysis.scorePicture(root.querySelector(".ae-score-picture"), s.before, s.after);
}

// Efficiency e / 100 and its change (e - last_e) / 100, as whole percents.
function showEfficiency(root, detail) {
  const e = Analysis.number(detail.e), change = e - Analysis.number(detail.last_e);
  Analysis.ring(root.querySelector(".ae-efficiency"), e / 100, Math.trunc(e) + "%");
  Analysis.fillChange(root.querySelector(".ae-efficiency-change"), (change > 0 ? "+" : "") + Math.trunc(change) + "%",
               Analysis.changeStyle(Math.trunc(change)));
}

function showLessons(root, node, result, detail) {
  Object.assign(node, { totalCourse: result.totalCourse, learnedCourse: result.learnedCourse, totalWord: result.totalWord,
                        learnedWord: Analysis.number(detail.ct), learnedCourseList: result.chapters });
  const ringText = (learned, total) => learned + "/" + total;
  Analysis.ring(root.querySelector(".ae-lessons"), Analysis.share(node.learnedCourse, node.totalCourse), ringText(node.learnedCourse, node.totalCourse));
  Analysis.ring(root.querySelector(".ae-words"), Analysis.share(node.learnedWord, node.totalWord), ringText(node.learnedWord, node.totalWord));
  const body = root.querySelector(".ae-chapters");
  body.replaceChildren();
  const row = (cls, cells) => {
    const tr = document.createElement("tr");
    tr.className = cls;
    for (const c of cells) {
      const td = document.createElement("td");
      td.textContent = c;
      tr.append(td);
    }
    body.append(tr);
  };
  for (const chapter of result.chapters) {
    row("chapter", [chapter.title, "已学" + chapter.learned + "/" + chapter.total + "课时", "", "", ""]);
    for (const l of chapter.lessons)
      row("lesson", [l.title, l.progress + "%", l.total + "-" + l.correct + " | " + l.wrong, String(l.before), String(l.after)]);
  }
}

function start(root, node) {
  if (!root || !node) return;
  shown = node;
  const mine = () => shown === node && root.isConnected;
  Analysis.buildTimeCard(root.querySelector(".analysis-time-card"));
  Analysis.buildRings(root.querySelector(".ae-efficiency-ring"), [["ae-efficiency", "综合学习效率"]]);
  Analysis.buildRings(root.querySelector(".ae-course-rings"), [["ae-lessons", "已学课时"], ["ae-words", "已学词汇量"]]);
  const course = { project_id: node.coursePack.subjectId || PROJECT, pack_id: node.coursePack.id, course_id: node.courseBasic.id };
  Analysis.call("CourseDetail", course, (reply) => {
    if (!mine()) return;
    const detail = reply.detail || {};
    node.course = detail;
    showTimes(root, node, detail);
    showScores(root, node, detail);
    showEfficiency(root, detail);
    Analysis.call("GetLessonBulletinByCourseID", { course_id: node.courseBasic.id }, (bulletin) => {
      if (!mine()) return;
      const list = bulletin.list || [];
      if (!list.length) Log.error("%s appApi.GetLessonBulletinByCourseIDRequest response is empty", node.title);
      showLessons(root, node, lessons(list, detail), detail);
      node.ready = true;
    });
  });
}

export const AnalyseEnglish = { start, lessons, COUNTED };
expose({ AnalyseEnglish });
