// The learning container ("Learn"): hosts a course, measures the time the
// pupil has it open and the time spent actually learning (activity in the
// last 18 seconds), shows the course's progress, and leaves for the course
// centre when the pupil closes it.
import { expose } from "../../runtime/modules.js";
import { APP } from "../../shell/containers.js";
import { timeText, validTimeText } from "./time-text.js";
import { Integer } from "../../runtime/integer.js";
import { CTip } from "../components/tip/tip.js";
import { Composition } from "../composition/index/model.js";
import { Log } from "../../library/log.js";
import { Session } from "../../shell/session.js";
import { SQLite } from "../../library/sqlite.js";
import { Framework } from "../../framework/framework.js";
import { Behaviour } from "../../runtime/behaviour.js";
import { English } from "../english/index/model.js";
import { RecordEnvelope } from "../../library/record-envelope.js";

export const Learn = function () {};
(function (L) {
  const TICK_MS = 1000;
  const IDLE_MS = 18000;
  const MOVE_PX = 5;
  const REVIEW_CHAPTER = -1;

  const state = { host: null, timer: null, lastTick: 0, lastActivity: 0, mouse: null, since: { open: 0, learn: 0 }, params: null, root: null,
                  opener: null };

  L.timeText = timeText;
  L.validTimeText = validTimeText;

  // The duration record's time frame by the hour: 1 morning (6 to 12),
  // 2 afternoon (12 to 18), 3 evening (18 to 24), 4 night.
  L.timeFrame = RecordEnvelope.timeFrame;

  function freshProgress(totalValidTime) {
    return {
      totalProgress: 0, currentProgress: 0, totalValidTime: totalValidTime || 0, currentOpenTime: 0, currentLearnTime: 0,
      totalValidTimeText: L.validTimeText(totalValidTime || 0), currentOpenTimeText: L.timeText(0), currentLearnTimeText: L.timeText(0),
    };
  }
  L.learnProgress = freshProgress(0);

  // One tick of the timer: the open time always grows; the learning time
  // (and the course's valid time) only while the pupil was active in the
  // last 18 seconds.
  L.tick = function (now) {
    const seconds = Math.max(1, Integer.div(Math.max(0, now - state.lastTick), 1000));
    state.lastTick = now;
    const p = L.learnProgress;
    p.currentOpenTime += seconds;
    state.since.open += seconds;
    if (now - state.lastActivity <= IDLE_MS) {
      p.currentLearnTime += seconds;
      p.totalValidTime += seconds;
      state.since.learn += seconds;
    }
    p.currentOpenTimeText = L.timeText(p.currentOpenTime);
    p.currentLearnTimeText = L.timeText(p.currentLearnTime);
    p.totalValidTimeText = L.validTimeText(p.totalValidTime);
    render();
  };

  L.noteActivity = function (now) {
    state.lastActivity = now;
  };

  // A mouse move counts when it went more than 5 pixels in both directions
  // from the last counted place.
  L.mouseMoved = function (x, y, now) {
    if (!state.mouse) {
      state.mouse = { x, y };
      return false;
    }
    if (Math.abs(x - state.mouse.x) > MOVE_PX && Math.abs(y - state.mouse.y) > MOVE_PX) {
      state.mouse = { x, y };
      L.noteActivity(now);
      return true;
    }
    return false;
  };

  // The times of a duration record since the previous one (ms), which
  // restarts both.
  L.takeDurations = function () {
    const out = { duration: state.since.learn * 1000, total_duration: state.since.open * 1000 };
    state.since = { open: 0, learn: 0 };
    return out;
  };

  // The course's progress over its lessons (the review chapter left out):
  // this visit's part and the whole, in percent with one decimal.
  L.calculateLearnProgress = function (course) {
    let current = 0, learned = 0, total = 0;
    for (const chapter of (course && course.chapters) || []) {
      if (chapter.chapter_id === REVIEW_CHAPTER) continue;
      for (const lesson of chapter.lessons) {
        current += lesson.lastLearnIndex - lesson.currentLearnIndex;
        learned += lesson.lastLearnIndex + 1;
        total += lesson.total;
      }
    }
    const percent = (n) => (total > 0 ? Math.min(100, Math.max(0, Math.floor((1000 * n) / total) / 10)) : 0);
    const p = L.learnProgress;
    p.totalProgress = percent(learned);
    p.currentProgress = Math.min(percent(current), p.totalProgress);
    if (course && course.courseBasic && course.courseBasic.detail) course.courseBasic.detail.s = p.totalProgress;
    return p;
  };

  // ---- the page ----

  function render() {
    const r = state.root && state.root.isConnected ? state.root : null;
    if (!r) return;
    const p = L.learnProgress;
    r.querySelector(".learn-open").textContent = p.currentOpenTimeText;
    r.querySelector(".learn-active").textContent = p.currentLearnTimeText;
    r.querySelector(".learn-valid").textContent = p.totalValidTimeText;
    r.querySelector(".learn-progress > div").style.width = p.totalProgress + "%";
    r.querySelector(".learn-percent").textContent = p.totalProgress + "%";
  }

  function menu(course) {
    const list = state.root.querySelector(".learn-menu");
    list.replaceChildren();
    for (const chapter of course.chapters || []) {
      const head = document.createElement("h4");
      head.textContent = chapter.chapter_title;
      list.append(head);
      for (const lesson of chapter.lessons) {
        const item = document.createElement("div");
        item.className = "learn-lesson" + (lesson.lock ? " locked" : "");
        item.dataset.lesson = chapter.chapter_id + "_" + lesson.lesson_id;
        item.textContent = lesson.lesson_title;
        list.append(item);
      }
    }
  }

  const activity = () => L.noteActivity(Date.now());
  const moved = (e) => L.mouseMoved(e.screenX, e.screenY, Date.now());

  function startTimer() {
    stopTimer();
    state.lastTick = Date.now();
    state.timer = setInterval(() => L.tick(Date.now()), TICK_MS);
  }

  function stopTimer() {
    if (state.timer !== null) clearInterval(state.timer);
    state.timer = null;
  }
  L.stopTimer = stopTimer;

  function close() {
    CTip.showTip("normal", {
      title: "提示", tip: "你确认要退出本课程的学习吗？", tipDetails: "退出后系统将保存你的学习进度",
      buttons: [
        { text: "退出", func: () => {
          CTip.hiddenTip();
          leave();
        } },
        { text: "取消", func: CTip.hiddenTip },
      ],
    });
  }

  // The course pages this container hosts, by learning project: where the
  // page is, its namespace, the module to return to when the module that
  // opened the course is not known, and whether the
  // container keeps the course's time figures in that project's learning
  // cache (the composition page keeps its own place map there instead);
  // `ownMenu`: the page alone draws the menu and the progress.
  const COURSE_PAGES = {
    English: { page: "modules/english/course/course.html", pageOf: () => English.Course,
               back: "English", timeCache: "english", ownMenu: false },
    Composition: { page: "modules/composition/course/course.html",
                   pageOf: () => Composition.Course, back: "Composition", timeCache: null,
                   ownMenu: true },
  };
  const hostOf = (params) => (params && Object.prototype.hasOwnProperty.call(COURSE_PAGES, params.project) ? COURSE_PAGES[params.project] : null);

  // The hosted course page closes first: it sends its records and saves
  // the pupil's place; it answers the module to return to when it knows
  // better than the opener (the notebook's review).
  function closeCourse() {
    const page = hostedPage();
    if (!page) return null;
    state.host = null;
    try {
      return page.close();
    } catch (e) {
      Log.error("closing the course page: %s", e && e.message ? e.message : e);
      return null;
    }
  }

  // Ends the learning: the course page sends its records and saves the
  // place, the time goes to the cache, the course database closes. Safe to
  // run twice (the close button, then the page going away).
  function finish() {
    stopTimer();
    const host = hostOf(state.params);
    const back = closeCourse() || state.opener || (host ? host.back : null);
    const data = state.params && state.params.courseData;
    const learn = Session.userCache && Session.userCache.learn ? Session.userCache.learn : null;
    const cache = learn && host && host.timeCache ? learn[host.timeCache] : null;
    if (cache && data && data.courseBasic) cache.learnProgress[data.courseBasic.id] = Object.assign({}, L.learnProgress);
    if (data && data.db) {
      SQLite.close(data.db);
      data.db = null;
    }
    return back;
  }

  function leave() {
    Framework.module(APP, finish() || "English");
  }
  L.leave = leave;

  // The hosted page's object is looked up when needed: a page's module
  // start runs after the page is shown, not while it is shown.
  function hostedPage() {
    const page = state.host ? state.host.pageOf() : null;
    return page && typeof page.close === "function" ? page : null;
  }

  // The parts of the container the course page works in.
  L.part = (selector) => (state.root ? state.root.querySelector(selector) : null);
  L.menuBox = () => L.part(".learn-menu");
  L.contentBox = () => L.part(".learn-content");
  L.testBox = () => L.part(".learn-test");
  L.audio = () => L.part(".learn-audio");
  L.showTestBox = (shown) => {
    const box = L.testBox();
    if (!box) return;
    box.classList.toggle("hide", !shown);
    if (!shown) box.replaceChildren();
  };
  L.render = () => render();

  // The project's course page is loaded into the content box; it takes
  // over the menu and the progress.
  function hostCourse(params) {
    const host = hostOf(params);
    if (!host) return false;
    Framework.page(L.contentBox(), host.page);
    state.host = host;
    return true;
  }

  L.init = function () {
    state.root = document.getElementById("module-Learn");
    state.params = Framework.params.Learn || null;
    // the module the course was opened from (a pinyin course of the Chinese
    // centre goes back there, a notebook's course to the notebook)
    state.opener = Framework.lastModule && Framework.lastModule !== "Learn" ? Framework.lastModule : null;
    const data = state.params && state.params.courseData;
    L.learnProgress = freshProgress(data ? data.totalValidTime : 0);
    state.since = { open: 0, learn: 0 };
    state.mouse = null;
    state.lastActivity = Date.now();
    state.root.querySelector(".learn-title").textContent = data && data.courseBasic ? data.courseBasic.title : "";
    state.root.querySelector(".learn-close").addEventListener("click", close);
    // a hosted page draws its own menu and progress (a composition lesson
    // has no word total to count)
    if (data && !(hostOf(state.params) || {}).ownMenu) {
      menu(data);
      L.calculateLearnProgress(data);
    }
    state.host = null;
    document.addEventListener("keyup", activity);
    document.addEventListener("click", activity);
    document.addEventListener("mousemove", moved);
    render();
    startTimer();
    hostCourse(state.params);
  };

  L.destroy = function () {
    finish();
    document.removeEventListener("keyup", activity);
    document.removeEventListener("click", activity);
    document.removeEventListener("mousemove", moved);
    state.root = null;
  };
  L.close = close;

  // Leaving by another road (the footer, a popup's link) replaces the
  // container without the close button: the learning ends all the same, so
  // no record is lost.
  Behaviour.attach("#module-Learn", {
    detached(el) {
      if (state.root === el) L.destroy();
    },
  });
})(Learn);

expose({ Learn });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  Learn();
  Learn.init();
}
export function destroy() {
  Learn.destroy();
}
