// The composition notes ("作文笔记"): the blackboard lines of lesson videos
// and the classroom exercises a pupil kept, listed by kind, searched by
// name and removed in bulk; an entry opens in the note details page with
// its lines or exercise read from the downloaded course. It takes the
// course centre's place and goes back to it.
import { Composition } from "../index/model.js";
import { APP, Footer } from "../../../shell/containers.js";
import { Session } from "../../../shell/session.js";
import { el } from "../../components/dom.js";
import { Markup } from "../../../widgets/markup.js";
import { CoursePackages } from "../../common/coursepackages.js";
import { CONFIG } from "../../../config/config.js";
import { CTip } from "../../components/tip/tip.js";
import { Net } from "../../../library/net.js";
import { Log } from "../../../library/log.js";
import { SQLite } from "../../../library/sqlite.js";
import { Framework } from "../../../framework/framework.js";
import { File } from "../../../library/file.js";

Composition.Note = function () {
  Composition.Note.root = document.getElementById("module-CompositionNote");
};

(function (N) {
  const METHOD = "/appApi.Engine/";
  const KIND = { BLACKBOARD: 1, EXERCISE: 2 };
  const IMG = { 1: "this://db/data/static/composition/img/blackboard-1.png", 2: "this://db/data/static/composition/img/note-1.png" };
  const OK_IMG = "this://db/data/static/components/tip/img/ok.png";
  const DETAILS_PAGE = "modules/composition/noteDetails/noteDetails.html";

  const freshCurrent = () => ({ type: 0, key: "", checkAll: false, isDelete: false, checkNum: 0 });
  const state = { current: freshCurrent(), Lists: [], showLists: [], packages: [] };
  N.state = state;

  N.userId = () => (Session.user && Session.user.basic ? Session.user.basic.id : 0);
  const part = (s) => N.root.querySelector(s);

  function pad(n) {
    return String(n).padStart(2, "0");
  }

  // "YYYY-MM-DD HH:MM:SS" of the moment in local time (the ISO form with a
  // space for its "T").
  N.localTimeText = function (seconds) {
    const d = new Date(Number(seconds) * 1000);
    if (Number.isNaN(d.getTime())) return "";
    return String(d.getFullYear()).padStart(4, "0") + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " " +
      pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds());
  };

  function prepare(entry) {
    return Object.assign({}, entry, {
      type: Number(entry.type), check: false, img: IMG[Number(entry.type)] || IMG[KIND.EXERCISE], coursePath: "",
      created: N.localTimeText(entry.created),
    });
  }

  // ---- the page ----

  // Service and course texts are markup: shown only once sanitised.
  function markup(tag, cls, html) {
    const e = el(tag, cls);
    e.innerHTML = Markup.sanitize(html === undefined || html === null ? "" : html);
    return e;
  }
  N.el = el;
  N.markup = markup;

  function entryBox(entry, index) {
    const box = el("div", "note-entry" + (entry.check ? " checked" : ""));
    box.dataset.index = index;
    box.dataset.type = entry.type;
    const img = el("img", "note-img");
    img.src = entry.img;
    img.alt = "";
    const body = el("div", "note-body");
    if (entry.type === KIND.BLACKBOARD) {
      const head = el("div", "note-lesson", "课程章节：" + (entry.lessonTitle || ""));
      head.append(el("span", "note-count", "（共 " + entry.count + "条） "));
      body.append(head, markup("div", "note-title", entry.Title), el("span", "note-kind", "视频板书"));
    } else {
      body.append(markup("div", "note-title", entry.Title), markup("div", "note-description", entry.Description), el("span", "note-kind", "课堂练习"));
    }
    const foot = el("div", "note-foot");
    foot.append(el("span", "note-course", "《" + (entry.courseTitle || "") + "》"), el("span", "note-created", entry.created));
    body.append(foot);
    box.append(img, body);
    if (state.current.isDelete) box.append(el("span", "note-check"));
    box.addEventListener("click", () => N.checkNoteStatus(index));
    return box;
  }

  function render() {
    if (!N.root || !N.root.isConnected) return;
    const c = state.current;
    N.root.querySelectorAll(".note-tab").forEach((t) => t.classList.toggle("active", Number(t.dataset.type) === c.type));
    part(".note-batch").classList.toggle("hide", c.isDelete);
    part(".note-removing").classList.toggle("hide", !c.isDelete);
    part(".note-check-all").classList.toggle("checked", c.checkAll);
    part(".note-check-num").textContent = String(c.checkNum);
    part(".note-list").replaceChildren(...state.showLists.map(entryBox));
    const empty = part(".note-empty");
    empty.textContent = c.key ? "没有搜到任何内容" : "没有任何内容";
    empty.classList.toggle("hide", state.showLists.length > 0);
  }

  // ---- filtering and choosing ----

  N.filter = function (type, text) {
    const c = state.current;
    c.type = Number(type) || 0;
    c.key = String(text === undefined || text === null ? "" : text);
    state.showLists = state.Lists.filter((e) => (c.type === 0 || e.type === c.type) && (!c.key || String(e.Title).includes(c.key)));
    c.checkNum = state.showLists.filter((e) => e.check).length;
    c.checkAll = state.showLists.length > 0 && c.checkNum === state.showLists.length;
    render();
  };

  N.clear = function () {
    part(".note-search").value = "";
    N.filter(state.current.type, "");
  };

  N.checkNoteStatus = function (index) {
    const entry = state.showLists[index];
    if (!entry) return;
    const c = state.current;
    if (!c.isDelete) {
      openEntry(entry);
      return;
    }
    entry.check = !entry.check;
    if (entry.check) {
      c.checkNum += 1;
      c.checkAll = state.showLists.every((e) => e.check);
    } else {
      c.checkNum -= 1;
      c.checkAll = false;
    }
    render();
  };

  // ---- opening an entry ----

  // The course of a note on disk: its package and course from the centre's
  // list, and the database path; null when the list has no such course.
  function courseOf(entry) {
    for (const pkg of state.packages) {
      for (const course of pkg.courseLists || []) {
        if (String(course.id) !== String(entry.productId)) continue;
        if (!CoursePackages.isFolderName(pkg.identity) || !CoursePackages.isFolderName(course.identity)) return null;
        const folder = CoursePackages.courseFolder(pkg, course);
        return { pkg, course, folder, db: folder + CONFIG.COURSE.composition.DBName };
      }
    }
    return null;
  }

  // Kind 1: the lines per chapter, in order of first appearance; a
  // chapter's group answers to the note's collect id when the note names
  // its first line, else to that line's own.
  N.groupLines = function (entry, lines) {
    const noteIds = String(entry.targetIds || "").split(",").map((t) => t.trim());
    const groups = [];
    for (const line of lines) {
      let group = groups.find((g) => String(g.columnId) === String(line.columnId));
      if (!group) {
        group = {
          collectId: noteIds.includes(String(line.collectId)) ? entry.collectId : line.collectId, courseTitle: line.courseTitle,
          lessonTitle: line.lessonTitle, columnId: line.columnId, video_blackboard: [],
        };
        groups.push(group);
      }
      group.video_blackboard.push(line);
    }
    return groups;
  };

  // Each line or exercise takes its row of the course; bound parameters only.
  function fillContent(entry, list, db) {
    if (entry.type === KIND.BLACKBOARD) {
      for (const group of list) {
        for (const line of group.video_blackboard) {
          const rows = db.select("video_blackboard", "*", ["video_blackboard_id = ?", Number(line.targetId)]).asObject();
          line.content = rows ? rows[0] : null;
        }
      }
    } else {
      for (const item of list) {
        const rows = db.select("reading", "*", ["reading_id = ?", Number(item.targetId)]).asObject();
        item.content = rows ? rows[0] : null;
      }
    }
  }

  function openEntry(entry) {
    const where = courseOf(entry);
    if (!where || !File.isExists(where.db)) {
      CTip.showFlash({ title: "课程未下载", content: "请到学习中心下载该课程" });
      return;
    }
    Net.GRPC({
      method: METHOD + "CompCollectionDetailed", requestName: "appApi.CompCollectionDetailedRequest",
      responseName: "appApi.CompCollectionDetailedResponse", showLoading: true,
      request: { userId: N.userId(), productId: entry.productId, typeId: entry.type },
      success(res) {
        const lines = res && Array.isArray(res.lists) ? res.lists : [];
        const list = entry.type === KIND.BLACKBOARD ? N.groupLines(entry, lines) : lines.slice();
        const db = Composition.openCourseDB(where.folder);
        if (!db) {
          Log.error("open composition course database failed: %s", where.db);
          CTip.showFlash({ title: "课程包错误" });
          return;
        }
        try {
          fillContent(entry, list, db);
        } finally {
          SQLite.close(db);
        }
        entry.coursePath = where.folder;
        Session["NoteDetails_data"] = entry;
        Session["NoteDetails_list"] = list;
        Framework.page(APP, DETAILS_PAGE);
      },
    });
  }

  // ---- bulk removal ----

  N.batchDelete = function () {
    state.current.isDelete = true;
    render();
  };

  N.CheckAll = function () {
    const c = state.current;
    c.checkAll = !c.checkAll;
    state.showLists.forEach((e) => { e.check = c.checkAll; });
    c.checkNum = c.checkAll ? state.showLists.length : 0;
    render();
  };

  N.cancelDelete = function () {
    const c = state.current;
    c.isDelete = false;
    c.checkAll = false;
    c.checkNum = 0;
    state.Lists.forEach((e) => { e.check = false; });
    render();
  };

  // The collect ids of the entries shown and checked, from the last to the
  // first: a blackboard note's lines, an exercise's own.
  function checkedIds(checked) {
    const ids = [];
    for (let i = checked.length - 1; i >= 0; i--) {
      const e = checked[i];
      if (e.type === KIND.BLACKBOARD) {
        for (const t of String(e.targetIds || "").split(",")) if (/^\s*\d+\s*$/.test(t)) ids.push(parseInt(t, 10));
      } else {
        ids.push(e.collectId);
      }
    }
    return ids;
  }

  function removeChecked() {
    CTip.hiddenTip();
    const checked = state.showLists.filter((e) => e.check);
    const ids = checkedIds(checked);
    N.cancelDelete();
    if (ids.length === 0) {
      CTip.showFlash({ title: "未选中笔记" });
      return;
    }
    Net.GRPC({
      method: METHOD + "CompRemoveCollect", requestName: "appApi.CompRemoveCollectRequest", responseName: "appApi.Empty",
      request: { userId: N.userId(), collectId: ids },
      success() {
        CTip.showFlash({ img: OK_IMG, title: "删除笔记成功" });
        state.Lists = state.Lists.filter((e) => !checked.includes(e));
        N.filter(state.current.type, state.current.key);
      },
      error() {
        CTip.showFlash({ title: "删除笔记失败" });
      },
    });
  }

  N.confirmDelete = function () {
    CTip.showTip("normal", {
      title: "操作提示", tip: "你确定要移除已选中的笔记吗？", tipDetails: "移除的数据将不可恢复",
      buttons: [{ text: "取消", func: CTip.hiddenTip }, { text: "确认移除", func: removeChecked }],
    });
  };

  // ---- opening and leaving ----

  function load() {
    Net.GRPC({
      method: METHOD + "CompCollectionLists", requestName: "appApi.CompCollectionListsRequest",
      responseName: "appApi.CompCollectionListsResponse", showLoading: true,
      request: { userId: N.userId() },
      success(res) {
        state.Lists = (res && Array.isArray(res.lists) ? res.lists : []).map(prepare);
        N.filter(state.current.type, state.current.key);
      },
      error() {
        CTip.showFlash({ title: "获取作文收藏列表失败" });
      },
    });
  }

  N.backIndex = function () {
    Footer.classList.remove("hide");
    Framework.module(APP, "Composition");
  };

  N.init = function () {
    state.current = freshCurrent();
    state.Lists = [];
    state.showLists = [];
    state.packages = Array.isArray(Session["compositionList"]) ? Session["compositionList"] : [];
    const r = N.root;
    r.querySelectorAll(".note-tab").forEach((t) => t.addEventListener("click", () => N.filter(t.dataset.type, state.current.key)));
    const search = part(".note-search");
    search.addEventListener("input", () => N.filter(state.current.type, search.value.trim()));
    const on = (action, f) => part('[data-action="' + action + '"]').addEventListener("click", f);
    on("clear", N.clear);
    on("batch", N.batchDelete);
    on("checkAll", N.CheckAll);
    on("confirm", N.confirmDelete);
    on("cancel", N.cancelDelete);
    on("close", N.backIndex);
    render();
    load();
  };

  N.destroy = function () {
    state.Lists = [];
    state.showLists = [];
  };
})(Composition.Note);

export { Composition };

// The framework starts the page once its markup is shown.
export function show() {
  Composition.Note();
  Composition.Note.init();
}
