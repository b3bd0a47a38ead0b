// The composition course analysis (component "analyseComposition",
// "作文统计课程详情样式"): a course's time by part of the day, its chapter,
// knowledge-point and classroom-practice progress, and its learned
// chapters. It starts 500 ms after the component is shown; replies for a
// course no longer shown are dropped.
import { expose } from "../../../runtime/modules.js";
import { Analysis } from "../../common/analysis.js";
import { Utils } from "../../../library/utils.js";
import { Log } from "../../../library/log.js";

const PROJECT = 1;
const TYPE = { video: 2, points: 3, test: 4, practice: 5, extracurricular: 6 };
let shown = null;

// The chapters and the course's counts from the bulletin and the detail.
// A chapter's progress is the mean over its lessons but extracurricular
// ones (`childs`): a finished video 1, else its position / length; a
// knowledge lesson its share answered; a taken test 1; classroom practice
// its percentage. Each part and the chapter stay within 0..1.
function chapters(list, detail) {
  const d = detail || {};
  const map = (name) => d[name] || {};
  const out = { totalCourse: 0, totalLearnPoint: 0, learnedLearnPoint: 0, totalClassroomPractice: 0,
                learnedClassroomPractice: 0, learnedCourse: 0, learnedCourseList: [] };
  const byId = new Map();
  for (const e of list || [])
    if (Analysis.number(e.pid) === 0)
      byId.set(String(e.id), { title: e.title, sort: Analysis.number(e.sort), totalLesson: 0, childs: 0, done: 0, learned: false, testScore: 0,
                               knowledgeLesson: { title: "", total: 0, correct: 0, wrong: 0, progress: 0 }, progress: 0 });
  const lessonsOf = (list || []).filter((e) => Analysis.number(e.pid) !== 0 && byId.has(String(e.pid)));
  for (const e of lessonsOf) if (Analysis.number(e.type) !== TYPE.extracurricular) byId.get(String(e.pid)).childs += 1;
  const part = (v) => Math.max(0, Math.min(1, v));
  for (const e of lessonsOf) {
    const chapter = byId.get(String(e.pid));
    const key = String(e.pid) + "_" + String(e.id), lessonId = String(e.id);
    const quantity = Analysis.number(e.quantity);
    if (key in map("chapter_lp")) chapter.learned = true;
    switch (Analysis.number(e.type)) {
      case TYPE.video: {
        if (map("lesson_unlock")[key]) chapter.done += 1;
        else if (quantity > 0) {
          const played = Analysis.number(parseFloat(map("vp")[lessonId])) / quantity;
          chapter.done += part(Math.abs(1 - played) <= 0.01 ? 1 : played);
        }
        break;
      }
      case TYPE.points: {
        const correct = Analysis.number(map("right")[key]), wrong = Analysis.number(map("wrong")[key]);
        const k = chapter.knowledgeLesson;
        k.title = e.title;
        k.total += quantity;
        k.correct += correct;
        k.wrong += wrong;
        k.progress = k.total > 0 ? part((k.correct + k.wrong) / k.total) : 0;
        chapter.done += quantity > 0 ? part((correct + wrong) / quantity) : 0;
        out.totalLearnPoint += quantity;
        out.learnedLearnPoint += correct + wrong;
        out.totalCourse += 1;
        chapter.totalLesson += 1;
        break;
      }
      case TYPE.test: {
        const scores = map("rl_after");
        if (key in scores && Number.isFinite(Number(scores[key]))) {
          chapter.done += 1;
          chapter.testScore = Math.max(0, Number(scores[key]));
        }
        break;
      }
      case TYPE.practice: {
        out.totalClassroomPractice += quantity;
        const schedule = map("exercise_schedule");
        if (lessonId in schedule) {
          const p = Math.max(0, Math.min(100, Analysis.number(schedule[lessonId])));
          chapter.done += p / 100;
          out.learnedClassroomPractice += Math.floor((p / 100) * quantity + 1e-9);
        }
        break;
      }
      default:
        break;
    }
  }
  for (const c of byId.values()) c.progress = c.childs > 0 ? part(c.done / c.childs) : 0;
  out.learnedCourseList = [...byId.values()].filter((c) => c.learned).sort((a, b) => a.sort - b.sort);
  out.learnedCourse = out.learnedCourseList.length;
  return out;
}

// A progress (0..1) as a whole percentage, never above 100.
const percent = (v) => Math.min(100, Math.floor(v * 100 + 1e-9));

// The weekly growth shows from a minute on, always as a rise.
function showTimes(root, node, detail) {
  const t = Analysis.showTimes(root.querySelector(".analysis-time-card"), detail);
  Object.assign(node, { totalTime: t.total, validTime: t.valid, reviewTime: t.review, freeTime: t.free,
                        totalTimeInc: Analysis.number(detail.current_week_total_durations) });
  const growth = root.querySelector(".analysis-growth");
  Analysis.fillChange(growth, "+" + Utils.formatTime(node.totalTimeInc) + "（近7日）", Analysis.changeStyle(1));
  growth.classList.toggle("hide", !(node.totalTimeInc >= 60000));
}

function showChapters(root, node, result) {
  Object.assign(node, result);
  const ring = (cls, learned, total) => Analysis.ring(root.querySelector(cls), Analysis.share(learned, total), learned + "/" + total);
  ring(".ac-chapters", result.learnedCourse, result.totalCourse);
  ring(".ac-points", result.learnedLearnPoint, result.totalLearnPoint);
  ring(".ac-practice", result.learnedClassroomPractice, result.totalClassroomPractice);
  const body = root.querySelector(".ac-chapters-table");
  body.replaceChildren();
  for (const c of result.learnedCourseList) {
    const tr = document.createElement("tr");
    const cell = (text) => {
      const td = document.createElement("td");
      td.textContent = text;
      tr.append(td);
      return td;
    };
    cell(c.title);
    cell(percent(c.progress) + "%").className = "ac-progress";
    const k = c.knowledgeLesson;
    cell(k.total + "-" + k.correct + " | " + k.wrong).className = "ac-points-cell";
    const test = cell("");
    test.className = "ac-test";
    const meter = document.createElement("meter");
    meter.min = 0;
    meter.max = 100;
    meter.value = c.testScore;
    const value = document.createElement("span");
    value.textContent = String(c.testScore);
    test.append(meter, value);
    body.append(tr);
  }
}

function start(root, node) {
  if (!root || !node) return;
  shown = node;
  const mine = () => shown === node && root.isConnected;
  Analysis.buildTimeCard(root.querySelector(".analysis-time-card"));
  Analysis.buildRings(root.querySelector(".ac-rings"), [["ac-chapters", "已学章节"], ["ac-points", "已学知识点"], ["ac-practice", "已学课堂练习"]]);
  setTimeout(() => {
    if (!mine()) return;
    const course = { project_id: node.coursePack.subjectId || PROJECT, pack_id: node.coursePack.id, course_id: node.courseBasic.id };
    Analysis.call("CourseDetail", course, (reply) => {
      if (!mine()) return;
      const detail = reply.detail || {};
      if (!detail.review) detail.review = {};
      node.course = detail;
      showTimes(root, node, detail);
      Analysis.call("GetLessonBulletinByCourseID", { course_id: node.courseBasic.id }, (bulletin) => {
        if (!mine()) return;
        const list = bulletin.list || [];
        if (!list.length) Log.error("%s appApi.GetLessonBulletinByCourseIDRequest response is empty", node.title);
        showChapters(root, node, chapters(list, detail));
        node.ready = true;
      });
    });
  }, 500);
}

export const AnalyseComposition = { start, chapters, percent };
expose({ AnalyseComposition });
