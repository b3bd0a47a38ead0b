// What the statistics page and the subjects' analysis pages share: the
// four periods and their figures (times as hours and minutes, percentages
// cut to one decimal, each change with its look), the way into an analysis
// page and back, the pupil's courses in the service's order, and the
// course components' time of day, scores and rings.
import { expose } from "../../runtime/modules.js";
import { APP, Footer } from "../../shell/containers.js";
import { Utils } from "../../library/utils.js";
import { hide, show } from "../../library/kit.js";
import { Session } from "../../shell/session.js";
import { Framework } from "../../framework/framework.js";
import { Log } from "../../library/log.js";
import { Integer } from "../../runtime/integer.js";
import { CChart } from "../components/chart/chart.js";
import { Behaviour } from "../../runtime/behaviour.js";
import { Net } from "../../library/net.js";
import { CONFIG } from "../../config/config.js";

export const Analysis = (function () {
  "use strict";
  const IMG = "this://db/data/static/statistic/img/";
  const A = {
    PERIODS: [["total", "全部时间"], ["today", "今日"], ["week", "本周"], ["month", "本月"]],
    IMG,
    // the parts of the day, in the order of the chart's columns
    DAY_PARTS: ["06:00-12:00", "12:00-18:00", "18:00-24:00", "00:00-06:00"],
    TIME_SERIES: [
      { key: "valid", title: "有效学习时长：", color: "#FF9F00" },
      { key: "review", title: "有效复习时长：", color: "#02A855" },
      { key: "free", title: "空闲时长：", color: "#3F87E0" },
    ],
  };

  // A change's look: 0 flat ("up"), above 0 up, below 0 down.
  A.changeStyle = function (v) {
    const n = Number(v) || 0;
    if (n === 0) return { cls: "up", img: IMG + "flat.png" };
    return n > 0 ? { cls: "up", img: IMG + "up.png" } : { cls: "down", img: IMG + "down.png" };
  };

  // Cut (not rounded) to one decimal.
  A.oneDecimal = (v) => Math.trunc((Number(v) || 0) * 10) / 10;

  A.preparePeriod = function (p) {
    p = p || {};
    const n = (k) => Number(p[k]) || 0;
    return {
      sd: Utils.formatTime(n("sd")), sd_incr: Utils.formatTime(n("sd_incr")), sd_style: A.changeStyle(n("sd_incr")),
      se: A.oneDecimal(n("se")), se_incr: A.oneDecimal(n("se_incr")), se_style: A.changeStyle(n("se_incr")),
      sc: n("sc"), sc_incr: n("sc_incr"), sc_style: A.changeStyle(n("sc_incr")),
      ts: A.oneDecimal(n("ts")), ts_incr: A.oneDecimal(n("ts_incr")), ts_style: A.changeStyle(n("ts_incr")),
    };
  };

  A.preparePeriods = function (reply) {
    const out = {};
    for (const [key] of A.PERIODS) out[key] = A.preparePeriod(reply && reply[key]);
    return out;
  };

  // One button per entry of list ([key, text]); the chosen one has the
  // class "selected".
  A.buttons = function (box, list, onClick) {
    box.replaceChildren();
    for (const [key, text] of list) {
      const b = document.createElement("button");
      b.dataset.key = key;
      b.textContent = text;
      b.addEventListener("click", () => onClick(key));
      box.append(b);
    }
  };

  A.select = function (box, key) {
    for (const b of box.querySelectorAll("button")) b.classList.toggle("selected", b.dataset.key === String(key));
  };

  // A figure box: [data-figure] with .st-value and .st-change (img, span).
  A.fillFigure = function (box, value, change, style) {
    box.querySelector(".st-value").textContent = value;
    A.fillChange(box.querySelector(".st-change"), change, style);
  };

  // A change element (img, span) with its look.
  A.fillChange = function (c, text, style) {
    c.classList.remove("up", "down");
    c.classList.add(style.cls);
    c.querySelector("img").src = style.img;
    c.querySelector("span").textContent = text;
  };

  // The figure boxes of a page: [name, title, hidden] each.
  A.FIGURES = [["sd", "有效学习时长"], ["se", "综合学习效率"], ["sc", "已学课程"], ["ts", "已学进度"]];
  A.buildFigures = function (box, hidden) {
    box.replaceChildren();
    for (const [name, title] of A.FIGURES) {
      const figure = document.createElement("div");
      figure.className = "st-figure" + ((hidden || []).indexOf(name) >= 0 ? " hide" : "");
      figure.dataset.figure = name;
      figure.innerHTML = '<h4></h4><div class="st-value"></div><div class="st-change"><img><span></span></div>';
      figure.querySelector("h4").textContent = title;
      box.append(figure);
    }
  };

  // Shows a period's four figures in root's [data-figure] boxes; courses is
  // the number after the slash of "sc".
  A.showFigures = function (root, p, courses) {
    const fill = (name, value, change, style) => {
      const box = root.querySelector('[data-figure="' + name + '"]');
      if (box) A.fillFigure(box, value, change, style);
    };
    fill("sd", p.sd, p.sd_incr, p.sd_style);
    fill("se", p.se + "%", p.se_incr + "%", p.se_style);
    fill("sc", p.sc + "/" + courses + "个", String(p.sc_incr), p.sc_style);
    fill("ts", p.ts + "%", p.ts_incr + "%", p.ts_style);
  };

  // An analysis page takes the application area without the footer and
  // comes back through Session.backIndex, which shows the footer and the
  // route; a page that cannot be shown leaves the pupil where they were.
  A.open = function (page, backRoute) {
    return Framework.page(APP, page).then((shown) => {
      if (!shown) return false;
      hide([Footer]);
      Session["backIndex"] = function () {
        show([Footer]);
        Framework.module(APP, backRoute);
      };
      return true;
    });
  };

  A.back = function () {
    if (typeof Session["backIndex"] === "function") Session["backIndex"]();
  };

  // The courses of `sorted` (CourseSorted's list, in its order) that are
  // bound to the pupil (`packages`, UserBindCourseLists' lists), each as
  // {coursePack, courseBasic, s}; courses the pupil is no longer bound to
  // are left out.
  A.boundInOrder = function (packages, sorted) {
    const bound = new Map();
    for (const pkg of packages || [])
      for (const course of pkg.courseLists || []) bound.set(String(pkg.id) + "/" + String(course.id), { pkg, course });
    const out = [];
    for (const entry of sorted || []) {
      const hit = bound.get(String(entry.pack_id) + "/" + String(entry.course_id));
      if (hit) out.push({ coursePack: hit.pkg, courseBasic: hit.course, s: Number(entry.s) || 0 });
    }
    return out;
  };

  A.courseCount = (packages) => (packages || []).reduce((n, p) => n + (p.courseLists || []).length, 0);

  // Pictures the pages may show: ours, data and blob ones.
  A.localPicture = (src) => typeof src === "string" && /^(this:|data:|blob:)/.test(src);

  // ---- course components ----

  const number = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
  A.number = number;
  A.sum = (map) => Object.values(map || {}).reduce((s, v) => s + number(v), 0);

  // Time frame n of the detail's maps goes to column (n + 3) mod 4: the
  // frames run from 06:00 on, and 00:00-06:00 is the last column.
  A.column = (frame) => Integer.mod(Number(frame) + 3, 4);

  // Minutes per part of the day of the detail's valid, review and free
  // time (free = total - valid - review, never below 0).
  A.dayParts = function (detail) {
    const ms = { total: [0, 0, 0, 0], valid: [0, 0, 0, 0], review: [0, 0, 0, 0] };
    for (const key of Object.keys(ms)) {
      for (const [frame, value] of Object.entries((detail && detail[key]) || {})) {
        const n = Number(frame);
        if (!Number.isInteger(n) || n < 0 || n > 4) continue;
        ms[key][A.column(n)] += number(value);
      }
    }
    const minutes = (v) => Math.floor(v / 60000);
    return {
      valid: ms.valid.map(minutes),
      review: ms.review.map(minutes),
      free: ms.total.map((t, i) => minutes(Math.max(0, t - ms.valid[i] - ms.review[i]))),
    };
  };

  // A course component's time card: "学习时长分析" with the four times
  // ([data-time]), the weekly change (.st-change) and the bar chart of the
  // parts of the day (.analysis-bar, the "chart" component).
  A.buildTimeCard = function (card) {
    card.innerHTML = '<h4>学习时长分析</h4><div class="analysis-times"></div><div class="analysis-bar"></div>';
    const times = card.querySelector(".analysis-times");
    for (const [key, title] of [["total", "总学习时长"], ["valid", "有效学习时长"], ["review", "有效复习时长"], ["free", "空闲时长"]]) {
      const item = document.createElement("div");
      item.textContent = title;
      const b = document.createElement("b");
      b.dataset.time = key;
      item.append(b);
      if (key === "total") {
        const change = document.createElement("span");
        change.className = "st-change analysis-growth";
        change.append(document.createElement("img"), document.createElement("span"));
        item.append(change);
      }
      times.append(item);
    }
    Framework.component(card.querySelector(".analysis-bar"), "chart");
  };

  // Fills the time card from a detail; answers the times.
  A.showTimes = function (card, detail) {
    const t = A.times(detail);
    for (const key of ["total", "valid", "review", "free"]) card.querySelector('[data-time="' + key + '"]').textContent = Utils.formatTime(t[key]);
    CChart(card.querySelector(".analysis-bar .chart.bar"), A.dayPartsChart(detail));
    return t;
  };

  // Rings with a title and "learned/total" under each: [class, title].
  A.buildRings = function (box, rings) {
    box.replaceChildren();
    for (const [cls, title] of rings) {
      const ring = document.createElement("div");
      ring.className = "analysis-ring";
      ring.innerHTML = '<pie-chart></pie-chart><div class="ring-title"></div><div class="ring-text"></div>';
      ring.querySelector("pie-chart").className = cls;
      ring.querySelector(".ring-title").textContent = title;
      box.append(ring);
    }
  };

  A.dayPartsChart = function (detail) {
    const parts = A.dayParts(detail);
    return {
      labels: A.DAY_PARTS.slice(),
      datasets: A.TIME_SERIES.map((s) => ({ title: s.title, unit: "分钟", color: s.color, values: parts[s.key] })),
    };
  };

  // Total, valid, review and free time of a detail (ms); free never below 0.
  A.times = function (detail) {
    const total = A.sum(detail && detail.total), valid = A.sum(detail && detail.valid), review = A.sum(detail && detail.review);
    return { total, valid, review, free: Math.max(0, total - valid - review) };
  };

  // The course tests' scores (the relearning round's when rl > 0) and their
  // difference: "--" when either test is missing (-1), as the missing score
  // itself shows; "+" before a rise.
  A.courseScores = function (detail) {
    const d = detail || {};
    const relearn = number(d.rl) > 0;
    const before = Math.trunc(number(relearn ? d.strl_before : d.st_before));
    const after = Math.trunc(number(relearn ? d.strl_after : d.st_after));
    if (before === -1 || after === -1) return { before, after, diff: "--", style: A.changeStyle(0), kind: A.scoreKind(before, after) };
    const diff = after - before;
    return { before, after, diff: (diff > 0 ? "+" : "") + diff, style: A.changeStyle(diff), kind: A.scoreKind(before, after) };
  };

  // The score comparison's picture: "untested" without a first score (or
  // 0), "start" with only the first, else "rise", "fall" or "flat".
  A.scoreKind = function (before, after) {
    if (!(before > 0)) return "untested";
    if (!(after >= 0)) return "start";
    return after > before ? "rise" : after < before ? "fall" : "flat";
  };

  // The picture itself: two points, before and after, on a 0-100 scale.
  A.scorePicture = function (box, before, after) {
    const kind = A.scoreKind(before, after);
    const NS = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(NS, "svg");
    svg.setAttribute("viewBox", "0 0 120 60");
    svg.setAttribute("class", "score-picture " + kind);
    svg.dataset.kind = kind;
    const y = (score) => 55 - Math.max(0, Math.min(100, score)) * 0.5;
    const add = (name, attrs) => {
      const el = document.createElementNS(NS, name);
      for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
      svg.append(el);
      return el;
    };
    add("line", { x1: 5, y1: 55, x2: 115, y2: 55, stroke: "#cfd8e3", "stroke-width": 1 });
    if (kind === "untested") {
      add("text", { x: 60, y: 35, "text-anchor": "middle", "font-size": 12, fill: "#9aa5b1" }).textContent = "未测试";
    } else if (kind === "start") {
      add("circle", { cx: 15, cy: y(before), r: 4, fill: "#3F87E0" });
    } else {
      const colour = kind === "rise" ? "#02A855" : kind === "fall" ? "#FF6767" : "#3F87E0";
      if (kind === "flat") add("line", { x1: 15, y1: y(before), x2: 105, y2: y(after), stroke: colour, "stroke-width": 3 });
      else add("polygon", { points: "15," + y(before) + " 105," + y(after) + " 105," + y(before), fill: colour, "fill-opacity": 0.5 });
      add("circle", { cx: 15, cy: y(before), r: 4, fill: colour });
      add("circle", { cx: 105, cy: y(after), r: 4, fill: colour });
    }
    box.replaceChildren(svg);
    return kind;
  };

  // A ring (pie-chart) with its value (0 to 1) and the text under it.
  A.ring = function (el, value, text) {
    const v = Math.max(0, Math.min(1, number(value)));
    el.setAttribute("value", String(v));
    Behaviour.upgrade(el.parentElement || el);
    el.value = v;
    const caption = el.parentElement && el.parentElement.querySelector(".ring-text");
    if (caption && text !== undefined) caption.textContent = text;
  };

  // learned / total, 0 when there is nothing to learn.
  A.share = (learned, total) => (total > 0 ? learned / total : 0);


  // A service call of appApi.Engine whose messages are named after it; a
  // failure is logged (and handed to `failed` when given).
  A.call = (method, request, success, failed) => Net.GRPC({
    method: "/appApi.Engine/" + method,
    requestName: "appApi." + method + "Request",
    request,
    responseName: "appApi." + method + "Response",
    success,
    error(message) {
      Log.error("%s failed: %s", method, String(message));
      if (failed) failed(message);
    },
  });

  // ---- a subject's analysis page ----

  // The course component of a course type: the English one for the types
  // the English screens learn (pinyin and literacy among them).
  A.componentOf = function (typeId) {
    const english = (CONFIG.COURSE && CONFIG.COURSE.english && CONFIG.COURSE.english.learn_model) || [];
    return english.indexOf(Number(typeId)) >= 0 ? "analyseEnglish" : "analyseComposition";
  };

  // A subject's page in root: the period tabs and figures, the courses of
  // CourseSorted that are bound to the pupil, the chosen one's component in
  // ".an-frame". o: {subject, node(entry) (a course node), emptyView (no
  // package: only the empty view), hiddenFigures}. Answers the page's state.
  A.subjectPage = function (root, o) {
    const page = { root, period: "total", periods: A.preparePeriods({}), packages: null, courses: [], selected: -1, count: 0 };
    const user = Session["user"] || {};
    const tabs = root.querySelector(".st-tabs");
    page.showPeriod = function (key) {
      page.period = key;
      A.select(tabs, key);
      A.showFigures(root, page.periods[key], page.count);
    };
    page.select = function (index) {
      const node = page.courses[index];
      if (!node) return;
      page.selected = index;
      root.querySelectorAll(".an-course").forEach((el, i) => el.classList.toggle("selected", i === index));
      Framework.component(root.querySelector(".an-frame"), A.componentOf(node.courseBasic.typeId), node);
    };
    const showCourses = function () {
      const list = root.querySelector(".an-course-list");
      list.replaceChildren();
      page.courses.forEach((node, i) => {
        const item = document.createElement("div");
        item.className = "an-course";
        const cover = document.createElement("div");
        cover.className = "an-cover";
        if (A.localPicture(node.cover)) {
          const img = document.createElement("img");
          img.src = node.cover;
          cover.append(img);
        } else cover.textContent = String(node.title || "").slice(0, 1);
        const text = document.createElement("div");
        text.className = "an-course-text";
        const title = document.createElement("div");
        title.className = "an-course-title";
        title.textContent = node.title;
        // packages often hold courses of the same names: each names its own
        const pack = document.createElement("div");
        pack.className = "an-course-package";
        pack.textContent = String((node.coursePack && node.coursePack.title) || "");
        const meter = document.createElement("meter");
        meter.min = 0;
        meter.max = 100;
        meter.value = Math.max(0, Math.min(100, node.percent));
        const percent = document.createElement("span");
        percent.className = "an-course-percent";
        percent.textContent = node.percent + "%";
        text.append(title, pack, meter, percent);
        item.append(cover, text);
        item.addEventListener("click", () => page.select(i));
        list.append(item);
      });
      if (page.courses.length) page.select(0);
    };
    const call = A.call;
    const loadRest = function () {
      call("StatisticsCenter", { project_id: o.subject, grade_id: (user.grade && user.grade.id) || 0 }, (reply) => {
        page.periods = A.preparePeriods(reply);
        page.showPeriod(page.period);
      });
      call("CourseSorted", { project_id: o.subject }, (reply) => {
        page.courses = A.boundInOrder(page.packages, reply.list).map(o.node);
        showCourses();
      });
    };
    A.buildFigures(root.querySelector(".st-figures"), o.hiddenFigures);
    A.buttons(tabs, A.PERIODS, (key) => page.showPeriod(key));
    root.querySelector('[data-action="back"]').addEventListener("click", A.back);
    page.showPeriod("total");
    call("UserBindCourseLists", { userId: (user.basic && user.basic.id) || 0, subjectId: o.subject }, (reply) => {
      page.packages = reply.lists || [];
      // "sc" counts courses, so the total after its slash does too
      page.count = A.courseCount(page.packages);
      page.showPeriod(page.period);
      const empty = page.packages.length === 0;
      root.querySelector(".an-empty").classList.toggle("hide", !empty);
      if (empty && o.emptyView) {
        root.querySelectorAll(".an-content").forEach((el) => el.classList.add("hide"));
        return;
      }
      loadRest();
    });
    return page;
  };

  return A;
})();

expose({ Analysis });
