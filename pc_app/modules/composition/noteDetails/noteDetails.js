// A composition note in full: the kept blackboard lines of a course
// chapter's video (removed one by one or all at once), or a kept classroom
// exercise with its model answer in five hints. The note list hands over
// the note and its entries (Session.NoteDetails_data, Session.NoteDetails_list, the
// lines and exercises already read from the course); the page goes back to
// the list.
import { Composition } from "../index/model.js";
import "../note/note.js";
import { APP } from "../../../shell/containers.js";
import { Markup } from "../../../widgets/markup.js";
import { Net } from "../../../library/net.js";
import { CTip } from "../../components/tip/tip.js";
import { Framework } from "../../../framework/framework.js";
import { Session } from "../../../shell/session.js";
import { Hints } from "../../common/hints.js";

Composition.NoteDetails = function () {
  Composition.NoteDetails.root = document.getElementById("module-CompositionNoteDetails");
};

(function (D) {
  const METHOD = "/appApi.Engine/";
  const KIND = { BLACKBOARD: 1, EXERCISE: 2 };
  const OK_IMG = "this://db/data/static/components/tip/img/ok.png";
  const NOTE_PAGE = "modules/composition/note/note.html";

  const state = { data: null, list: [], current: null, isDelete: false, hints: null };
  D.state = state;

  const part = (s) => D.root.querySelector(s);
  const kind = () => Number(state.data && state.data.type);
  const contentOf = (item, key) => (item && item.content && item.content[key] !== undefined && item.content[key] !== null
    ? String(item.content[key]) : "");

  const el = (...a) => Composition.Note.el(...a);
  const markup = (...a) => Composition.Note.markup(...a);

  // The entry's name in the left list: a chapter's lesson title, an
  // exercise's title.
  const nameOf = (item) => (kind() === KIND.BLACKBOARD ? item.lessonTitle || "" : contentOf(item, "title"));

  function renderMenu() {
    const menu = part(".nd-menu");
    menu.replaceChildren(...state.list.map((item, i) => {
      const li = el("li", "nd-entry" + (item === state.current ? " active" : ""));
      li.append(el("span", "nd-entry-num", (i + 1) + "."), el("span", "nd-entry-name", nameOf(item)));
      li.addEventListener("click", () => D.checkContent(item.collectId));
      return li;
    }));
  }

  function renderLines() {
    const item = state.current;
    const lines = part(".nd-lines");
    lines.replaceChildren(...item.video_blackboard.map((line, i) => {
      const li = el("li", "nd-line");
      li.dataset.collectId = line.collectId;
      li.append(el("span", "nd-line-num", (i + 1) + "."), markup("span", "nd-line-text", contentOf(line, "content")));
      if (state.isDelete) {
        const mark = el("button", "nd-line-remove", "×");
        mark.addEventListener("click", () => D.removeBlackboardCollect(line.collectId));
        li.append(mark);
      }
      return li;
    }));
    part(".nd-remove-mode").classList.toggle("hide", state.isDelete);
    part(".nd-removing").classList.toggle("hide", !state.isDelete);
  }

  function render() {
    if (!D.root || !D.root.isConnected || !state.current) return;
    const item = state.current;
    const blackboard = kind() === KIND.BLACKBOARD;
    part(".nd-header").textContent = blackboard ? "视频板书：" + (item.courseTitle || "")
      : "课堂练习：" + (item.courseTitle || "") + " " + (item.lessonTitle || "");
    part(".nd-lines-view").classList.toggle("hide", !blackboard);
    part(".nd-exercise-view").classList.toggle("hide", blackboard);
    renderMenu();
    if (blackboard) {
      part(".nd-lines-view .nd-title").textContent = item.lessonTitle || "";
      part(".nd-lines-view .nd-sub").textContent = "视频板书 《" + (item.courseTitle || "") + "》";
      renderLines();
    } else {
      part(".nd-exercise-view .nd-title").textContent = contentOf(item, "title");
      part(".nd-exercise-view .nd-sub").textContent = "课堂练习 《" + (item.courseTitle || "") + "》";
      part(".nd-read-content").innerHTML = Markup.sanitize(contentOf(item, "content"));
      part(".nd-question").innerHTML = Markup.sanitize(contentOf(item, "question"));
    }
  }

  // ---- choosing an entry and the hints ----

  D.checkContent = function (collectId) {
    const item = state.list.find((e) => String(e.collectId) === String(collectId)) || state.list[0];
    if (!item) return;
    state.current = item;
    state.isDelete = false;
    if (kind() === KIND.EXERCISE && state.hints) state.hints.setAnswer(contentOf(item, "answer"));
    render();
  };

  D.showAnswer = () => state.hints && state.hints.showAnswer();
  D.showAllAnswer = () => state.hints && state.hints.showAllAnswer();
  D.hiddenAllAnswer = () => state.hints && state.hints.hiddenAllAnswer();

  // The key of the next hint, for exercises only, while this page is shown.
  function onKey(e) {
    if (!D.root || !D.root.isConnected) {
      D.destroy();
      return;
    }
    if (kind() === KIND.EXERCISE && state.hints) state.hints.handleKey(e.keyCode);
  }

  // ---- removing ----

  function remove(ids, done) {
    Net.GRPC({
      method: METHOD + "CompRemoveCollect", requestName: "appApi.CompRemoveCollectRequest", responseName: "appApi.Empty",
      request: { userId: Composition.Note.userId(), collectId: ids },
      success: done,
      error() {
        CTip.showFlash({ title: "删除笔记失败" });
      },
    });
  }

  // The entry has no kept lines or exercise left: it leaves the list, and
  // the first one left shows, or the note list when none is.
  function entryGone(item) {
    CTip.showFlash({ img: OK_IMG, title: "删除笔记成功" });
    state.list = state.list.filter((e) => e !== item);
    if (state.list.length === 0) {
      D.backNote();
      return;
    }
    D.checkContent(state.list[0].collectId);
  }

  function ask(tip, onConfirm) {
    CTip.showTip("normal", {
      title: "操作提示", tip, tipDetails: "移除的数据将不可恢复",
      buttons: [{ text: "取消", func: CTip.hiddenTip }, { text: "确认移除", func: () => {
        CTip.hiddenTip();
        onConfirm();
      } }],
    });
  }

  D.removeMode = function (on) {
    state.isDelete = !!on;
    render();
  };

  D.removeBlackboardCollect = function (collectId) {
    const item = state.current;
    if (!item || kind() !== KIND.BLACKBOARD) return;
    remove([collectId], () => {
      item.video_blackboard = item.video_blackboard.filter((l) => String(l.collectId) !== String(collectId));
      if (item.video_blackboard.length === 0) entryGone(item);
      else render();
    });
  };

  D.removeAllBlackboardCollect = function () {
    const item = state.current;
    if (!item || kind() !== KIND.BLACKBOARD) return;
    ask("你确定要将本视频板书全部移除吗？", () => remove(item.video_blackboard.map((l) => l.collectId), () => entryGone(item)));
  };

  D.removeReadCollect = function () {
    const item = state.current;
    if (!item || kind() !== KIND.EXERCISE) return;
    ask("你确定要移除本篇课堂练习吗？", () => remove([item.collectId], () => entryGone(item)));
  };

  // ---- opening and leaving ----

  D.backNote = function () {
    D.destroy();
    Framework.page(APP, NOTE_PAGE);
  };

  D.init = function (data, list) {
    D.destroy();
    state.data = data || Session["NoteDetails_data"] || {};
    state.list = Array.isArray(list) ? list : Array.isArray(Session["NoteDetails_list"]) ? Session["NoteDetails_list"] : [];
    state.current = null;
    state.isDelete = false;
    state.hints = kind() === KIND.EXERCISE ? Hints.create(part(".nd-hints"), {}) : null;
    const on = (action, f) => part('[data-action="' + action + '"]').addEventListener("click", f);
    on("back", D.backNote);
    on("removeMode", () => D.removeMode(true));
    on("cancelRemove", () => D.removeMode(false));
    on("removeAll", D.removeAllBlackboardCollect);
    on("removeRead", D.removeReadCollect);
    document.addEventListener("keyup", onKey);
    D.checkContent(state.data.collectId);
  };

  D.destroy = function () {
    document.removeEventListener("keyup", onKey);
    if (state.hints) state.hints.destroy();
    state.hints = null;
  };
})(Composition.NoteDetails);

export { Composition };

// The framework starts the page once its markup is shown.
export function show() {
  Composition.NoteDetails();
  Composition.NoteDetails.init();
}
