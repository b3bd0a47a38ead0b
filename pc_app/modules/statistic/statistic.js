// The statistics page ("学习统计"): study time, courses and progress for
// four periods, a chart of new and reviewed entries per day (a window of
// at most 30 days, opening on the latest, moved in steps of 5), and the
// subjects' analysis pages.
import { expose } from "../../runtime/modules.js";
import { DAY_NAMES, engineDay, dayName, dayLabel, chartData } from "./days.js";
import { Analysis } from "../common/analysis.js";
import { Framework } from "../../framework/framework.js";
import { Session } from "../../shell/session.js";
import { Net } from "../../library/net.js";
import { CChart } from "../components/chart/chart.js";

export const Statistic = function () {
  Statistic.root = document.getElementById("module-Statistic");
};

Statistic.DAY_NAMES = DAY_NAMES;
// The shared analysis script is loaded by the page after this module runs.
Object.defineProperty(Statistic, "PERIODS", { get: () => Analysis.PERIODS });
Statistic.SUBJECTS = [[0, "全部"], [3, "英语"], [1, "语文"]];
Statistic.ENTRIES = [
  { title: "英语科目学习统计", subject: 3, text: "精细化分析英语课程学习情况", page: "modules/english/analysis/analysis.html" },
  { title: "语文科目学习统计", subject: 1, text: "高度智能化分析语文学习情况", page: "modules/composition/analysis/analysis.html" },
];
Statistic.WINDOW = 30;
Statistic.STEP = 5;

Object.assign(Statistic, { engineDay, dayName, dayLabel, chartData });

Statistic.init = function () {
  const root = Statistic.root;
  Statistic.period = "total";
  Statistic.periods = {};
  Statistic.bound = 0;
  Statistic.counts = {};
  Statistic.subject = 0;
  Statistic.window = { start: 0, end: 0, labels: 0 };
  Analysis.buttons(root.querySelector(".st-tabs"), Statistic.PERIODS, (key) => Statistic.showPeriod(key));
  Analysis.buttons(root.querySelector(".st-subjects"), Statistic.SUBJECTS, (key) => Statistic.showSubject(Number(key)));
  root.querySelector('[data-action="left"]').addEventListener("click", () => Statistic.moveLeft());
  root.querySelector('[data-action="right"]').addEventListener("click", () => Statistic.moveRight());
  const entries = root.querySelector(".st-entries");
  for (const entry of Statistic.ENTRIES) {
    const card = document.createElement("div");
    card.className = "st-entry";
    const h = document.createElement("h4");
    h.textContent = entry.title;
    const p = document.createElement("p");
    p.textContent = entry.text;
    card.append(h, p);
    card.addEventListener("click", () => Statistic.toAnalysis(entry));
    entries.append(card);
  }
  Framework.component(root.querySelector(".st-chart"), "chart");
  Statistic.chart = root.querySelector(".st-chart .chart.lines");
  Statistic.showPeriod("total");
  Statistic.showSubject(0);
  Statistic.load();
};

Statistic.destroy = function () {};

Statistic.load = function () {
  const user = Session["user"] || {};
  const gradeId = (user.grade && user.grade.id) || 0;
  Net.GRPC({
    method: "/appApi.Engine/UserBindCourseLists",
    requestName: "appApi.UserBindCourseListsRequest",
    request: { userId: (user.basic && user.basic.id) || 0 },
    responseName: "appApi.UserBindCourseListsResponse",
    success(reply) {
      // English (3) and Chinese (1) courses of the packages bound to the pupil
      Statistic.bound = Analysis.courseCount((reply.lists || []).filter((p) => [3, 1].includes(Number(p.subjectId))));
      Statistic.showPeriod(Statistic.period);
    },
  });
  Net.GRPC({
    method: "/appApi.Engine/StatisticsCenter",
    requestName: "appApi.StatisticsCenterRequest",
    request: { project_id: 0, grade_id: gradeId },
    responseName: "appApi.StatisticsCenterResponse",
    success(reply) {
      Statistic.periods = Analysis.preparePeriods(reply);
      Statistic.showPeriod(Statistic.period);
    },
  });
  for (const [subject] of Statistic.SUBJECTS) {
    Net.GRPC({
      method: "/appApi.Engine/EntityCountList",
      requestName: "appApi.EntityCountListRequest",
      request: { project_id: subject, grade_id: gradeId },
      responseName: "appApi.EntityCountListResponse",
      success(reply) {
        Statistic.counts[subject] = Statistic.chartData(reply.entity_count_list || []);
        if (subject === Statistic.subject) Statistic.showSubject(subject);
      },
    });
  }
};

Statistic.showPeriod = function (key) {
  Statistic.period = key;
  Analysis.select(Statistic.root.querySelector(".st-tabs"), key);
  Analysis.showFigures(Statistic.root, Statistic.periods[key] || Analysis.preparePeriod({}), Statistic.bound);
};

// A subject opens on its latest 30 days (the days run oldest first, so
// the first 30 were the oldest of the history); "‹" goes back from there.
Statistic.showSubject = function (subject) {
  Statistic.subject = subject;
  Analysis.select(Statistic.root.querySelector(".st-subjects"), subject);
  const data = Statistic.counts[subject] || Statistic.chartData([]);
  const labels = data.labels.length;
  Statistic.window = { start: Math.max(labels - Statistic.WINDOW, 0), end: labels, labels };
  Statistic.showWindow();
};

Statistic.showWindow = function () {
  const data = Statistic.counts[Statistic.subject] || Statistic.chartData([]);
  const { start, end, labels } = Statistic.window;
  CChart(Statistic.chart, {
    labels: data.labels.slice(start, end),
    datasets: data.datasets.map((set) => Object.assign({}, set, { values: set.values.slice(start, end) })),
  });
  Statistic.root.querySelector('[data-action="left"]').classList.toggle("hidden", start <= 0);
  Statistic.root.querySelector('[data-action="right"]').classList.toggle("hidden", end >= labels);
};

Statistic.moveLeft = function () {
  const w = Statistic.window;
  w.start = Math.max(w.start - Statistic.STEP, 0);
  w.end = Math.min(w.start + Statistic.WINDOW - Statistic.STEP, w.labels);
  Statistic.showWindow();
};

Statistic.moveRight = function () {
  const w = Statistic.window;
  w.start = Math.max(w.end - (Statistic.WINDOW - Statistic.STEP), 0);
  w.end = Math.min(w.end + Statistic.STEP, w.labels);
  Statistic.showWindow();
};

// The analysis page comes back through Session.backIndex: the footer again and
// a fresh statistics page.
Statistic.toAnalysis = (entry) => Analysis.open(entry.page, "Statistic");

expose({ Statistic });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  Statistic();
  Statistic.init();
}
export function destroy() {
  Statistic.destroy();
}
