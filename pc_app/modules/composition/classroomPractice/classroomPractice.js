// Classroom practice (`Composition.ClassroomPractice`), a lesson page of the
// composition course page: reading exercises with their question and a
// model answer revealed in five hints; an exercise can be kept as a note.
// Seeing a whole answer records the exercise; leaving sends that record
// with the lesson's schedule through the course page.
import { Composition } from "../index/model.js";
import { Session } from "../../../shell/session.js";
import { Markup } from "../../../widgets/markup.js";
import { Log } from "../../../library/log.js";
import { CTip } from "../../components/tip/tip.js";
import { Hints } from "../../common/hints.js";
import { Learn } from "../../learn/learn.js";

Composition.ClassroomPractice = (function () {
  const NOTE_TYPE = 2; // a kept classroom exercise, for the note service
  const OK_IMG = "this://db/data/static/components/tip/img/ok.png";
  const FOCUS_DELAY_MS = 500;

  const P = {};
  let s = null; // the page's state while it shows

  const part = (selector) => (s && s.root ? s.root.querySelector(selector) : null);
  const userId = () => (Session.user && Session.user.basic ? Session.user.basic.id : 0) || 0;
  const markup = (el, text) => { el.innerHTML = Markup.sanitize(text === null || text === undefined ? "" : text); };

  const call = (...args) => s.course.call(...args);

  // ---- the list and the shown exercise ----

  function renderList() {
    const list = part(".practice-list");
    list.replaceChildren();
    s.items.forEach((item, index) => {
      const entry = document.createElement("li");
      entry.className = "practice-tab" + (index === s.index ? " current" : "");
      entry.textContent = "练习" + (index + 1) + ":" + item.title;
      entry.addEventListener("click", () => P.switchTab(index, item));
      list.append(entry);
    });
  }

  function renderCollect() {
    const button = part(".practice-collect");
    const kept = !!(s.shown && s.shown.collect);
    button.textContent = kept ? "移除笔记" : "加入笔记";
    button.classList.toggle("kept", kept);
    button.disabled = !s.shown || !!s.noting;
  }

  P.switchTab = function (index, item) {
    if (!s || index === s.index) return;
    s.index = index;
    s.shown = Object.assign({}, item);
    part(".practice-title").textContent = item.title || "";
    markup(part(".practice-content"), item.content);
    markup(part(".practice-question"), item.question);
    P.setAnswer(item);
    s.lesson.currentLearnIndex = index;
    renderList();
    renderCollect();
  };

  P.setAnswer = (item) => s.hints.setAnswer(item.answer);
  P.showAnswer = () => s.hints.showAnswer();
  P.showAllAnswer = () => s.hints.showAllAnswer();
  P.hiddenAllAnswer = () => s.hints.hiddenAllAnswer();

  // A whole answer seen: this visit's record is now this exercise.
  function record() {
    if (!s || !s.shown) return;
    s.record = s.course.exerciseRecord(s.lesson, s.shown.reading_id);
    s.lesson.lastLearnIndex = s.lesson.currentLearnIndex;
    s.course.calculateLearnProgress();
  }

  // ---- notes ----

  function readNotes() {
    const mine = s;
    call("CompCollectionLists", { userId: userId(), productId: s.course.ref().course_id, type: NOTE_TYPE, columnId: s.lesson.chapter_id },
      (reply) => {
        if (s !== mine) return;
        const kept = new Map(((reply && reply.lists) || []).map((n) => [Number(n.targetId), n.collectId]));
        for (const item of s.items) {
          if (!kept.has(Number(item.reading_id))) continue;
          item.collect = true;
          item.collectId = kept.get(Number(item.reading_id));
        }
        if (s.shown) Object.assign(s.shown, { collect: s.items[s.index].collect, collectId: s.items[s.index].collectId });
        renderCollect();
      }, () => Log.error("CompCollectionLists failed for chapter %d", s ? s.lesson.chapter_id : 0));
  }

  // The exercise's kept mark, on the lesson's item and on the shown copy.
  function setKept(item, on, collectId) {
    item.collect = on;
    item.collectId = collectId;
    if (!s) return;
    if (s.items[s.index] === item) Object.assign(s.shown, { collect: on, collectId });
    renderCollect();
  }

  // One note call at a time: the button waits for the answer, and a
  // refused call puts the mark back.
  P.addCollect = function () {
    if (!s || !s.shown || s.shown.collect || s.noting) return;
    const mine = s, item = s.items[s.index];
    s.noting = true;
    setKept(item, true, 0);
    call("CompCollect", { userId: userId(), productId: s.course.ref().course_id, type: NOTE_TYPE, columnId: s.lesson.chapter_id,
                          targetId: [item.reading_id] }, (reply) => {
      mine.noting = false;
      const id = Number(((reply && reply.collected) || {})[String(item.reading_id)]);
      if (!(id > 0)) {
        Log.error("CompCollect answered no note for %d", item.reading_id);
        setKept(item, false, 0);
        return;
      }
      setKept(item, true, id);
      CTip.showFlash({ img: OK_IMG, title: "加入笔记成功！", content: "请在“我的笔记”查看你标记的作文素材" });
    }, () => {
      mine.noting = false;
      setKept(item, false, 0);
    });
  };

  P.removeCollect = function () {
    if (!s || !s.shown || !s.shown.collect || s.noting) return;
    const mine = s, item = s.items[s.index], collectId = item.collectId;
    s.noting = true;
    setKept(item, false, 0);
    call("CompRemoveCollect", { userId: userId(), collectId: [collectId] }, () => {
      mine.noting = false;
      if (s === mine) renderCollect();
      CTip.showFlash({ title: "笔记已移除" });
    }, () => {
      mine.noting = false;
      setKept(item, true, collectId);
    });
  };

  // ---- life ----

  function onKey(e) {
    if (s) s.hints.handleKey(e.keyCode);
  }

  P.afterLoadHtml = function () {
    document.addEventListener("keyup", onKey);
    const mine = s;
    s.focusTimer = setTimeout(() => {
      if (s === mine && part(".practice-answer")) part(".practice-answer").focus();
    }, FOCUS_DELAY_MS);
    part(".practice-collect").addEventListener("click", () => (s.shown && s.shown.collect ? P.removeCollect() : P.addCollect()));
    readNotes();
    // the exercise opens at once; the notes' marks follow when they come
    if (s.lesson.lastLearnIndex < s.items.length) {
      const at = Math.max(0, s.lesson.lastLearnIndex);
      P.switchTab(at, s.items[at]);
    } else {
      renderList();
      renderCollect();
    }
  };

  P.init = function (course, lesson) {
    const data = Session["COURSE_DATA"] || {};
    course = course || data.courseObject;
    lesson = lesson || data.currentLesson;
    const root = document.getElementById("classroom-practice");
    if (!course || !lesson || !root) {
      Log.error("classroom practice without its course or lesson");
      return;
    }
    if (s) P.destroy();
    s = { root, course, lesson, items: lesson.questions || [], index: -1, shown: null, record: null, focusTimer: null,
          noting: false };
    s.hints = Hints.create(part(".practice-answer"), { onAllShown: record });
    Session["COMPOSITION_ACTIVE_LESSON"] = P;
    P.afterLoadHtml();
  };

  function stop() {
    document.removeEventListener("keyup", onKey);
    clearTimeout(s.focusTimer);
    s.hints.destroy();
  }

  // Leaving: the visit's record and the lesson's schedule go out in one
  // envelope through the course page, which adds its own records.
  P.close = function () {
    if (!s) return;
    stop();
    const mine = s;
    s = null;
    const items = mine.items.length;
    const schedule = mine.course.ref({
      schedule: Learn.learnProgress.totalProgress, total_schedule: mine.course.calcTotalSchedule(),
      exercise_schedule: items ? (100 * (mine.lesson.lastLearnIndex + 1)) / items : 0, lesson_id: mine.lesson.lesson_id,
    });
    mine.course.syncLearnRecord({ entity: mine.record ? [mine.record] : [], schedule: [schedule] });
  };

  // Taken off the page without leaving the lesson (nothing is sent).
  P.destroy = function () {
    if (!s) return;
    stop();
    s = null;
  };

  return P;
})();

export { Composition };
