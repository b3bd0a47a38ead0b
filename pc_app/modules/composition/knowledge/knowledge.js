// Knowledge points (`Composition.Knowledge`), a lesson page of the
// composition course page: the pupil sees a point's title, asks for the
// answer and says whether they knew it, in the order of the memory-curve
// queue (points not known come back later). The same page runs the review
// chapter's lesson. The records of the visit go out when the page closes.
import { Composition } from "../index/model.js";
import { CONFIG, KEY_ANSWER, KEY_CORRENT, KEY_NEXT, KEY_WRONG } from "../../../config/config.js";
import { Session } from "../../../shell/session.js";
import { CTip } from "../../components/tip/tip.js";
import { Learn } from "../../learn/learn.js";
import { Log } from "../../../library/log.js";
import { Markup } from "../../../widgets/markup.js";
import { CHeader } from "../../components/header/header.js";
import { LearnRecords } from "../../common/learnrecords.js";
import { DemC } from "../../common/demc.js";

Composition.Knowledge = (function () {
  const FROM = () => Composition.LEARNED_FROM;
  const TIP_IMG = "this://db/data/static/components/tip/img/";
  const FOCUS_MS = 500;
  const PLACE_MS = 500;
  const BUTTON_KEYS = () => [["correct", KEY_CORRENT], ["wrong", KEY_WRONG], ["next", KEY_NEXT], ["answer", KEY_ANSWER]];

  const K = {};
  let v = null; // the page's state while it shows

  const Course = () => Composition.Course;
  const part = (selector) => (v && v.root ? v.root.querySelector(selector) : null);
  const themePicture = (name) => (Session.theme && Array.isArray(Session.theme[name]) ? Session.theme[name][0] : TIP_IMG + name + ".png");

  // ---- buttons and keys ----

  function showButtons(names) {
    for (const b of v.root.querySelectorAll(".kn-btn")) b.classList.toggle("hide", !names.includes(b.dataset.button));
  }
  const buttonShown = (name) => {
    const b = part('.kn-btn[data-button="' + name + '"]');
    return !!b && !b.classList.contains("hide");
  };

  function act(name) {
    if (name === "answer") K.showAnswer();
    else if (name === "correct") K.verifyAnswer(true);
    else if (name === "wrong") K.verifyAnswer(false);
    else if (name === "next" && !K.nextQuestion()) finished();
  }

  // Keys count on release and only for a button that shows (the answer
  // and next keys are the known key).
  function onKey(e) {
    if (!v || CTip.showing()) return;
    for (const [name, codes] of BUTTON_KEYS()) {
      if (!codes.includes(e.keyCode) || !buttonShown(name)) continue;
      if (Learn.noteActivity) Learn.noteActivity(Date.now());
      act(name);
      return;
    }
  }

  // ---- the travel list ----

  function renderTrack() {
    const track = part(".kn-track");
    if (!track) return;
    track.replaceChildren();
    for (const t of v.travels) {
      const item = document.createElement("div");
      item.className = "kn-travel" + (t.travelIndex === v.currentTravelIndex ? " current" : "") + (t.studied ? "" : " open");
      item.dataset.point = String(t.wordId);
      item.textContent = t.title;
      item.style.color = t.fontColor || "";
      item.addEventListener("click", () => {
        if (!v.dragged) K.switchTab(t.travelIndex);
      });
      track.append(item);
    }
  }

  // The list scrolls by dragging it as well as by the wheel.
  function dragScroll(track) {
    let from = null;
    track.addEventListener("mousedown", (e) => {
      from = { y: e.clientY, top: track.scrollTop };
      v.dragged = false;
    });
    document.addEventListener("mousemove", v.onDrag = (e) => {
      if (!from || !(e.buttons & 1)) return;
      const dy = e.clientY - from.y;
      if (Math.abs(dy) > 3) {
        v.dragged = true;
        track.classList.add("dragging");
      }
      track.scrollTop = from.top - dy;
    });
    document.addEventListener("mouseup", v.onDrop = () => {
      from = null;
      track.classList.remove("dragging");
      setTimeout(() => v && (v.dragged = false), 0);
    });
  }

  const travel = (index) => v.travels.find((t) => t.travelIndex === index) || null;

  // ---- showing a point ----

  function findPoint(id) {
    const key = String(id).split("-")[0];
    return v.lesson.questions.find((q) => String(q.knowledge_id) === key) || null;
  }

  function showTitle(q, color) {
    const title = part(".kn-title");
    title.textContent = q.title || "";
    title.style.color = color || "";
  }

  function hideAnswer() {
    part(".kn-answer").classList.add("hide");
    showButtons(["answer"]);
  }

  // Entries of the list are numbered oldest first, newest on top.
  function pushTravel(q, color) {
    v.travels.unshift(Object.assign({}, q, { wordId: q.knowledge_id, fontColor: color, studied: false }));
    v.travels.forEach((t, k) => (t.travelIndex = v.travels.length - 1 - k));
    v.currentTravelIndex = v.travels[0].travelIndex;
  }

  // Answers false when nothing is left to learn.
  K.nextQuestion = function () {
    if (!v) return false;
    const open = v.travels.find((t) => !t.studied);
    if (open) {
      K.switchTab(open.travelIndex);
      return true;
    }
    if (!v.queue || !v.queue.haveNext()) {
      showButtons([]);
      return false;
    }
    hideAnswer();
    const { entry, color } = v.queue.next();
    const point = findPoint(entry);
    if (!point) {
      Log.error("no knowledge point %s in the lesson", String(entry));
      return K.nextQuestion();
    }
    showTitle(point, color);
    const q = (v.currentQuestion = Object.assign({}, point, { wordId: point.knowledge_id, color, wrong: null }));
    // the new point's explanation is in place (still hidden) a moment later
    setTimeout(() => v && v.currentQuestion === q && (part(".kn-explaination").textContent = String(q.explaination || "")), 50);
    pushTravel(point, color);
    renderTrack();
    const track = part(".kn-track");
    const first = track && track.firstElementChild;
    if (first && first.scrollIntoView) first.scrollIntoView({ block: "nearest" });
    return true;
  };

  // The first line break of the example and of the reference becomes a
  // break; their markup is sanitised, the explanation is text.
  K.showAnswer = function () {
    if (!v || !v.currentQuestion) return;
    const q = v.currentQuestion;
    const firstBreak = (text) => String(text === null || text === undefined ? "" : text).replace("\n", "<br />");
    part(".kn-explaination").textContent = String(q.explaination || "");
    part(".kn-example").innerHTML = Markup.sanitize(firstBreak(q.example));
    part(".kn-reference").innerHTML = Markup.sanitize(firstBreak(q.reference));
    part(".kn-answer").classList.remove("hide");
    v.isShowAnswer = true;
    showButtons(["correct", "wrong"]);
  };

  // Another entry of the list becomes the shown point; an answered one's
  // learned entry now comes from the track.
  K.switchTab = function (index) {
    if (!v) return;
    const t = travel(index);
    if (!t) return;
    v.currentTravelIndex = index;
    const point = findPoint(t.wordId) || t;
    showTitle(point, t.fontColor);
    v.currentQuestion = Object.assign({}, point, { wordId: t.wordId, color: t.fontColor, wrong: null });
    v.isShowAnswer = false;
    hideAnswer();
    const entry = v.lesson.learned[String(t.wordId)];
    if (t.studied && entry) entry.from = FROM().TRACK;
    renderTrack();
  };

  // ---- judging ----

  // The counts of the lesson (outside review never beyond its points).
  function count(field, by) {
    const l = v.lesson;
    if (!l.isReview && by > 0 && l.correct + l.wrong >= l.questions.length) {
      Log.error("bug: correct + wrong must less than question nums");
      return false;
    }
    l[field] += by;
    return true;
  }

  K.verifyAnswer = function (known) {
    if (!v || !v.currentQuestion) return;
    const l = v.lesson;
    const q = v.currentQuestion;
    const id = String(q.wordId);
    const t = travel(v.currentTravelIndex);
    if (t) t.studied = true;
    const entry = l.learned[id];
    let counted = null;
    if (!entry) {
      counted = known ? "correct" : "wrong";
      if (!count(counted, 1)) counted = null;
    } else if (!known && entry.from === FROM().TRACK && !entry.wrong && entry.counted === "correct") {
      // a known answer changed from the track: its count moves
      l.wrong += 1;
      l.correct = Math.max(0, l.correct - 1);
      entry.counted = "wrong";
    }
    if (!known) v.queue.error(id);
    q.wrong = !known;
    showButtons(["next"]);
    const index = l.questions.findIndex((p) => String(p.knowledge_id) === id);
    if (!l.isReview) {
      l.lastLearnIndex = Math.max(l.lastLearnIndex, index);
      Course().calculateLearnProgress();
    }
    genLearnRecord(q, !known, entry);
    // the entry keeps the last answer and which count holds the point
    if (!entry) l.learned[id] = { wrong: !known, from: FROM().LEARN, counted };
    else entry.wrong = !known;
    Course().renderMenu();
    renderTrack();
    if (known && !K.nextQuestion()) finished();
  };

  // The entity record of an answer; `entry` is the point's learned entry
  // before this answer.
  function genLearnRecord(q, isError, entry) {
    const l = v.lesson;
    const review = !!l.isReview;
    const fromTrack = !!entry && entry.from === FROM().TRACK;
    const when = CHeader && CHeader.getDatetimeText ? CHeader.getDatetimeText() : "";
    const r = Course().ref();
    const record = {
      project_id: r.project_id, pack_id: r.pack_id, course_id: r.course_id, chapter_id: q.chapter_id, entity_id: q.knowledge_id,
      is_error: !!isError, review_num: review ? (Number(q.reviewNum) || 0) + 1 : fromTrack ? 1 : 0, last_review_date: when, ext: "",
      tag: CONFIG.ALIMQ ? CONFIG.ALIMQ.tag || "" : "", created: when,
      is_from_track: !review && fromTrack, last_is_error: fromTrack ? !!entry.wrong : !!isError, is_comp_exercise: false,
      lesson_id: q.lesson_id, is_from_exam: false, is_only_save_point: !review && ((!!entry && !!entry.wrong) || fromTrack),
    };
    if (review) return LearnRecords.keepOnePerPoint(l.learnedRecords, v.reviewRecords, q.knowledge_id, record);
    l.learnedRecords.push(record);
    v.recordsMade = true;
    return record;
  }

  // ---- the end ----

  function studyPopup(result, tip, buttons) {
    CTip.showTip("study", { img: themePicture("chapter_end"), bg: TIP_IMG + "chapter_end_bg.png", close: false, result, tip, buttons });
  }

  function finished() {
    if (!v) return;
    showButtons([]);
    const l = v.lesson;
    if (l.isReview) {
      const memo = !!(Course().courseData() && Course().courseData().from === "memo");
      studyPopup("<p>恭喜你，智能复习已完毕！</p>", "<p>我的复习了<span class='good'>" + Object.keys(l.learned).length + "</span>个知识点</p>",
        [memo ? { text: "完成", func: () => { CTip.hiddenTip(); Course().closeCourse(); } }
              : { text: "开始学习", func: () => { CTip.hiddenTip(); Course().nextLesson(); } }]);
      return;
    }
    const madeHere = v.recordsMade;
    const before = Course().lastLearn();
    const nothingBefore = !before || Number(before.chapter) === -1;
    studyPopup("<p class='testResultTip'>恭喜你，本课时学习完毕！</p><div class='testResult'><span>正确</span><span>错误</span><span>"
               + Number(l.correct) + "</span><span>" + Number(l.wrong) + "</span></div>", "<p>你可以重新学习本课时，重新学习将清除学习记录</p>", [
      { text: "重新学习", func: () => { CTip.hiddenTip(); K.restartLearn(); } },
      { text: "完成", func: () => {
        CTip.hiddenTip();
        if (madeHere || nothingBefore) Course().nextLesson();
        else Course().backLastLesson();
      } },
    ]);
  }
  K.done = finished;

  // ---- learning ----

  function startLearn() {
    const l = v.lesson;
    const error = DemC.configurationError();
    if (error) {
      CTip.showFlash({ title: error.message });
      return;
    }
    v.travels = [];
    v.currentTravelIndex = -1;
    v.queue = new DemC(l.courseType);
    v.queue.set(l.questions.slice(l.lastLearnIndex + 1).map((q) => String(q.knowledge_id)));
    l.currentLearnIndex = l.lastLearnIndex;
    if (!K.nextQuestion()) finished();
    renderTrack();
  }

  // The service forgets the lesson's learning, then it starts over.
  K.restartLearn = function () {
    if (!v) return;
    const mine = v;
    const l = v.lesson;
    Course().call("Relearn", Course().ref({ chapter_id: l.chapter_id, lesson_id: l.lesson_id }), () => {
      if (v !== mine) return;
      l.correct = 0;
      l.wrong = 0;
      l.lastLearnIndex = -1;
      l.learnedRecords = [];
      l.learned = {};
      v.reviewRecords = {};
      v.recordsMade = false;
      startLearn();
      Course().calculateLearnProgress();
      Course().renderMenu();
    }, () => {
      Log.error("Relearn failed for %d %d", l.chapter_id, l.lesson_id);
      CTip.showFlash({ title: "重新学习失败，请检查你的网络" });
    });
  };

  // ---- life ----

  // With a theme other than the default the page's parts follow the
  // chapter menu's folding, placed a moment after each size change.
  function placeForTheme() {
    const style = Session.theme && Session.theme.Learn ? Session.theme.Learn.style : "Default";
    const other = style !== "Default";
    v.root.classList.toggle("Default", !other);
    v.root.classList.toggle("Other", other);
    if (!other || typeof ResizeObserver === "undefined") return;
    const place = () => {
      clearTimeout(v.placeTimer);
      v.placeTimer = setTimeout(() => {
        const menu = Learn.menuBox ? Learn.menuBox() : null;
        if (v) v.root.classList.toggle("menu-collapsed", !menu || menu.style.display === "none");
      }, PLACE_MS);
    };
    v.resize = new ResizeObserver(place);
    v.resize.observe(v.root);
  }

  K.init = function () {
    const shared = Session["COURSE_DATA"] || {};
    const lesson = shared.currentLesson;
    v = { root: document.getElementById("composition-knowledge"), lesson, travels: [], currentTravelIndex: -1, currentQuestion: null,
          isShowAnswer: false, queue: null, reviewRecords: {}, recordsMade: false, dragged: false, closed: false };
    if (!lesson) {
      Log.error("the knowledge page has no lesson");
      return;
    }
    lesson.learned = lesson.learned || {};
    lesson.learnedRecords = lesson.learnedRecords || [];
    lesson.correct = Number(lesson.correct) || 0;
    lesson.wrong = Number(lesson.wrong) || 0;
    for (const b of v.root.querySelectorAll(".kn-btn")) b.addEventListener("click", () => act(b.dataset.button));
    placeForTheme();
    Session["COMPOSITION_ACTIVE_LESSON"] = K;
    K.afterLoadHtml();
  };

  K.afterLoadHtml = function () {
    const l = v.lesson;
    const track = part(".kn-track");
    dragScroll(track);
    document.addEventListener("keyup", onKey);
    v.focusTimer = setInterval(() => {
      if (v && !CTip.showing() && document.activeElement !== track) track.focus({ preventScroll: true });
    }, FOCUS_MS);
    if (l.isReview) {
      l.lastLearnIndex = -1;
      return startLearn();
    }
    const last = l.questions.length - 1;
    if (last >= 0 && l.lastLearnIndex >= last) {
      const point = l.questions[last];
      showTitle(point, "");
      v.currentQuestion = Object.assign({}, point, { wordId: point.knowledge_id, color: "", wrong: null });
      return finished();
    }
    startLearn();
  };

  // Stops the keys, then the visit's records go out in the order of their
  // points through the course page.
  K.close = function () {
    if (!v || v.closed) return;
    v.closed = true;
    K.destroy();
    const l = v.lesson;
    if (!l) return;
    const position = (id) => l.questions.findIndex((q) => String(q.knowledge_id) === id);
    const records = LearnRecords.sortByPosition(l.learnedRecords.splice(0), position);
    Course().syncLearnRecord({ entity: records });
  };

  K.destroy = function () {
    if (!v) return;
    document.removeEventListener("keyup", onKey);
    if (v.onDrag) document.removeEventListener("mousemove", v.onDrag);
    if (v.onDrop) document.removeEventListener("mouseup", v.onDrop);
    clearInterval(v.focusTimer);
    clearTimeout(v.placeTimer);
    if (v.resize) v.resize.disconnect();
  };

  K.state = () => (v ? { currentQuestion: v.currentQuestion, travels: v.travels, currentTravelIndex: v.currentTravelIndex,
                         queue: v.queue ? v.queue.queue.slice() : [], isShowAnswer: v.isShowAnswer } : null);
  return K;
})();

export { Composition };
