// Extracurricular practice (`Composition.ExtracurricularPractice`), a lesson
// page of the composition course page: writing tasks with their
// requirements and pictures, and a viewer that steps through a task's
// pictures. Opening a task records it; leaving sends the visit's record
// through the course page.
import { Composition } from "../index/model.js";
import { Net } from "../../../library/net.js";
import { Markup } from "../../../widgets/markup.js";
import { Session } from "../../../shell/session.js";
import { Log } from "../../../library/log.js";

Composition.ExtracurricularPractice = (function () {
  const P = {};
  let s = null; // the page's state while it shows

  const part = (selector) => (s && s.root ? s.root.querySelector(selector) : null);

  // Pages show "this:", "data:" and "blob:" pictures only: the network
  // library fetches a task picture of the content service and shows it.
  function picture(img, src) {
    img.dataset.src = String(src || "");
    Net.showPicture(img, img.dataset.src);
  }

  function renderList() {
    const list = part(".practice-list");
    list.replaceChildren();
    s.items.forEach((item, index) => {
      const entry = document.createElement("li");
      entry.className = "practice-tab" + (index === s.index ? " current" : "");
      entry.textContent = "练习" + (index + 1) + ":" + item.title;
      entry.addEventListener("click", () => P.check(index, item));
      list.append(entry);
    });
  }

  function renderTask() {
    const task = s.shown;
    part(".task-title").textContent = task.title || "";
    part(".task-introduce").innerHTML = Markup.sanitize(task.introduce === null || task.introduce === undefined ? "" : task.introduce);
    const pictures = part(".task-pictures");
    pictures.replaceChildren();
    (task.photo || []).forEach((src, index) => {
      const img = document.createElement("img");
      img.className = "task-thumb";
      picture(img, src);
      img.addEventListener("click", () => P.showImg(index));
      pictures.append(img);
    });
  }

  P.check = function (index, item) {
    if (!s || index === s.index) return;
    s.index = index;
    s.shown = Object.assign({}, item, { photo: (item.photo || []).slice() });
    s.lesson.lastLearnIndex = index;
    s.record = s.course.exerciseRecord(s.lesson, item.task_id);
    P.hideImg();
    renderList();
    renderTask();
  };

  // ---- the picture viewer ----

  function renderViewer() {
    const photos = s.shown.photo;
    const at = s.viewer.currentIndex;
    picture(part(".viewer-picture"), s.viewer.currentImg);
    part(".viewer-count").textContent = at + 1 + " / " + photos.length;
    part(".viewer-left").classList.toggle("hide", at <= 0);
    part(".viewer-right").classList.toggle("hide", at >= photos.length - 1);
  }

  P.showImg = function (index) {
    if (!s || !s.shown || !(index >= 0 && index < s.shown.photo.length)) return;
    s.viewer = { currentIndex: index, currentImg: s.shown.photo[index] };
    part(".task-viewer").classList.remove("hide");
    renderViewer();
  };

  // 1 steps left, 2 right, within the task's pictures.
  P.changeImg = function (direction) {
    if (!s || !s.viewer) return;
    const to = s.viewer.currentIndex + (direction === 1 ? -1 : direction === 2 ? 1 : 0);
    if (to < 0 || to >= s.shown.photo.length) return;
    s.viewer = { currentIndex: to, currentImg: s.shown.photo[to] };
    renderViewer();
  };

  P.hideImg = function () {
    if (!s) return;
    s.viewer = null;
    part(".task-viewer").classList.add("hide");
  };

  // ---- life ----

  function bind() {
    part(".viewer-left").addEventListener("click", () => P.changeImg(1));
    part(".viewer-right").addEventListener("click", () => P.changeImg(2));
    part(".viewer-picture").addEventListener("click", () => P.hideImg());
  }

  P.init = function (course, lesson) {
    const data = Session["COURSE_DATA"] || {};
    course = course || data.courseObject;
    lesson = lesson || data.currentLesson;
    const root = document.getElementById("extracurricular-practice");
    if (!course || !lesson || !root) {
      Log.error("extracurricular practice without its course or lesson");
      return;
    }
    if (s) P.destroy();
    s = { root, course, lesson, items: lesson.questions || [], index: -1, shown: null, record: null, viewer: null };
    Session["COMPOSITION_ACTIVE_LESSON"] = P;
    bind();
    if (lesson.lastLearnIndex === -1) lesson.lastLearnIndex = 0;
    const at = lesson.lastLearnIndex >= 0 && lesson.lastLearnIndex < s.items.length ? lesson.lastLearnIndex : 0;
    if (s.items.length) P.check(at, s.items[at]);
  };

  function forget() {
    s = null;
  }

  // Leaving: the visit's record goes out through the course page.
  P.close = function () {
    if (!s) return;
    const mine = s;
    forget();
    mine.course.syncLearnRecord({ entity: mine.record ? [mine.record] : [] });
  };

  P.destroy = function () {
    if (s) forget();
  };

  return P;
})();

export { Composition };
