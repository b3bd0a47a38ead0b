// `CTestResultDetails`: one test result question by question, with its
// export to the desktop as a result sheet.
import { expose } from "../../../runtime/modules.js";
import { CTip } from "../tip/tip.js";
import { Integer } from "../../../runtime/integer.js";
import { Doc } from "../../../library/doc.js";
import { Session } from "../../../shell/session.js";
import { QMRDATA_CACHE } from "../../../config/config.js";

const TYPE_TEXT = { 1: "词汇量测试", 2: "课时学前测试", 3: "课时学后测试", 4: "学前总测试", 5: "学后总测试", 6: "备忘本测试", 7: "知识点测试", 8: "课程测试" };
const TEMPLATES = "data/static/template/testResult/";
let current = null;

const $in = (sel) => document.querySelector("#component-testResultDetails " + sel);
const letter = (k) => String.fromCharCode(65 + k);
const parse = (text, fallback) => {
  if (typeof text !== "string") return text === undefined || text === null ? fallback : text;
  try { return JSON.parse(text); } catch (e) { return fallback; }
};

// "m分s秒" of whole minutes and seconds of a duration in ms.
const durationText = (ms) => {
  const seconds = Integer.div(Math.max(0, Math.trunc(Number(ms) || 0)), 1000);
  return Integer.div(seconds, 60) + "分" + (seconds % 60) + "秒";
};
// A page that prepared its own text of the time (`durationText`) has it
// shown as it stands, in the view and on the sheet alike.
const shownDuration = (exam) => (typeof exam.durationText === "string" ? exam.durationText : durationText(exam.duration));

// The stored form made readable: `ext` and each question parsed, the
// letter of each correct option in `correct_answer`.
function prepare(exam) {
  const e = Object.assign({}, exam);
  e.ext = parse(e.ext, {});
  e.record = (e.record || []).map((r) => {
    const q = Object.assign({}, r);
    q.question = parse(q.question, { question_describe: "", sequence: [] });
    const sequence = Array.isArray(q.question.sequence) ? q.question.sequence : [];
    const k = sequence.findIndex((o) => o && o.isCorrect);
    q.correct_answer = k < 0 ? "" : letter(k);
    return q;
  });
  return e;
}

const typeText = (type) => TYPE_TEXT[Number(type)] || "";
const isSpelling = (exam) => Number(exam.ext && exam.ext.courseType) === 3;
const titleParts = (title) => String(title || "").split("@@");
const escape = (text) => Doc.escape(text);

function render(exam) {
  const user = (Session.user && Session.user.basic) || {};
  $in(".details-title").textContent = typeText(exam.type);
  $in(".details-name").textContent = user.nickname || user.name || "";
  const parts = titleParts(exam.title);
  $in(".details-course").textContent = parts[0] + (parts.length > 1 ? "（" + parts[1] + "）" : "");
  $in(".details-summary").textContent = "成绩 " + Math.trunc(Number(exam.score) || 0) + "  正确 " + exam.correct_num + "  错误 "
    + exam.error_num + "  用时 " + shownDuration(exam) + "  " + (exam.created || "");
  const list = $in(".details-list");
  list.textContent = "";
  exam.record.forEach((r, n) => {
    const row = document.createElement("div");
    row.className = "details-question " + (r.answer_status === 1 ? "right" : r.answer_status === 0 ? "none" : "wrong");
    const head = document.createElement("p");
    head.textContent = n + 1 + ". " + (r.question.question_describe || "");
    row.appendChild(head);
    if (!isSpelling(exam)) {
      const options = document.createElement("p");
      options.className = "details-options";
      options.textContent = r.question.sequence.map((o, k) => letter(k) + "." + o.text).join("   ");
      row.appendChild(options);
    }
    const answer = document.createElement("p");
    answer.className = "details-answer";
    answer.textContent = "你的答案：" + (r.user_answer || "未作答") + "   正确答案：" + (isSpelling(exam) ? (r.question.sequence[0] || {}).text || "" : r.correct_answer);
    row.appendChild(answer);
    list.appendChild(row);
  });
}

// The result sheet on the desktop; answers the path, or null.
function exportSheet(exam) {
  const user = (Session.user && Session.user.basic) || {};
  const title = typeText(exam.type);
  const record = exam.record.map((r) => ({
    question_id: r.question_id, user_answer: escape(r.user_answer), answer_status: r.answer_status, correct_answer: r.correct_answer,
    question: {
      question_describe: escape(r.question.question_describe),
      sequence: r.question.sequence.map((o, k) => ({ text: letter(k) + "." + escape(o.text), isCorrect: !!o.isCorrect })),
    },
  }));
  const parts = titleParts(exam.title);
  const model = {
    export_logo: QMRDATA_CACHE + "export_logo.png", title: escape(title), chapter: escape(parts[0] + (parts.length > 1 ? "（" + parts[1] + "）" : "")),
    name: escape(user.nickname || user.name || ""), created: escape(exam.created), duration: shownDuration(exam),
    total_num: exam.total_num, correct_num: exam.correct_num, error_num: exam.error_num, score: Math.trunc(Number(exam.score) || 0), record,
  };
  return Doc.toDesktop(TEMPLATES + (isSpelling(exam) ? "spell.doc" : "recognize.doc"), model, title + "测试成绩");
}

export function CTestResultDetails(exam, options = {}) {
  current = exam;
  render(exam);
  $in(".details-close").addEventListener("click", () => { if (typeof options.close === "function") options.close(); });
  $in(".details-export").addEventListener("click", () => {
    const path = exportSheet(current);
    CTip.showFlash({ title: path ? "已下载成绩单至 " + path : "下载成绩单失败" });
  });
}
CTestResultDetails.prepare = prepare;
CTestResultDetails.durationText = durationText;
CTestResultDetails.typeText = typeText;
CTestResultDetails.exportSheet = exportSheet;
expose({ CTestResultDetails });
