// The mistakes notebook ("备忘本"): the packages whose courses hold wrong
// words or knowledge points, how many entries are due for review today,
// a filter by subject and keyword, and from a course its details
// (details/details.js), its review or the package's download.
import { expose } from "../../runtime/modules.js";
import { FilePrefix } from "../../shell/containers.js";
import { CourseDetails } from "./details/details.js";
import { include } from "../../runtime/include.js";
import { CONFIG } from "../../config/config.js";
import { Session } from "../../shell/session.js";
import { Utils } from "../../library/utils.js";
import { DemC } from "../common/demc.js";
import { Log } from "../../library/log.js";
import { Net } from "../../library/net.js";
import { button, el } from "../components/dom.js";
import { Framework } from "../../framework/framework.js";
import { File } from "../../library/file.js";
// the English namespace with the course centre's package rules
import { English } from "../english/index/index.js";

export const Memo = function () {};
(function (M) {
  "use strict";
  const METHOD = "/appApi.Engine/";
  const E = English;

  // Course types of the notebook: name, class and picture.
  M.SECTION_TEMPLATE = {
    1: { typeName: "认读", class: "Recognize", picture: "this://db/data/static/english/img/Recognize.svg" },
    2: { typeName: "辨音", class: "Defensive", picture: "this://db/data/static/english/img/Defensive.svg" },
    3: { typeName: "拼写", class: "Spell", picture: "this://db/data/static/english/img/Spell.svg" },
    4: { typeName: "速记", class: "Knowledge", picture: "this://db/data/static/memo/img/Knowledge.svg" },
    5: { typeName: "识字", class: "Literate", picture: "this://db/data/static/memo/img/Literacy.svg" },
    6: { typeName: "音标", class: "PhoneticSymbols", picture: "this://db/data/static/memo/img/Phonogram.svg" },
    7: { typeName: "拼音", class: "PinYin", picture: "this://db/data/static/memo/img/PinYin.svg" },
  };
  const SUBJECTS = [{ id: 0, text: "全部" }, { id: 3, text: "英语" }, { id: 1, text: "语文" }];

  const list = { packages: [], subject: 0, keyword: "", reviewCourseNum: 0, loaded: false, root: null };
  M.list = list;

  const root = () => (list.root && list.root.isConnected ? list.root : null);
  // The download road of the course centre, showing on this page.
  const page = { render: () => render() };

  // English course types open "course_data.db"; others are composition.
  M.isEnglishCourse = (course) => CONFIG.COURSE.english.learn_model.includes(Number(course.typeId));

  // A package's state as the centre judges it, and "Expired" once its
  // last day has passed.
  function preparePackage(raw, now) {
    const running = Session.userCache && Session.userCache.downloadQueue ? Session.userCache.downloadQueue[raw.id] : null;
    const pkg = JSON.parse(JSON.stringify(raw));
    pkg.basic = JSON.parse(JSON.stringify(raw));
    pkg.courseLists = (pkg.courseLists || []).slice().sort((a, b) => Number(a.sort) - Number(b.sort));
    pkg.size = pkg.courseLists.reduce((n, c) => n + Number(c.fileSize || 0), 0);
    pkg.sizeText = Utils.formatFileSize(pkg.size * 1024);
    pkg.valid = E.isFolderName(pkg.identity) && pkg.courseLists.every((c) => E.isFolderName(c.identity));
    pkg.status = running ? "Loading" : pkg.valid ? E.packageStatus(pkg, File.readJson(E.packageFolder(pkg) + "version.json")) : "DownLoad";
    pkg.expireStatus = E.expireStatus(pkg.expiryTime, now);
    if (pkg.expireStatus === "Expired") pkg.status = "Expired";
    pkg.downloadProgress = running ? running.pkg.downloadProgress : 0;
    pkg.requestList = [];
    for (const c of pkg.courseLists) {
      c.template = M.SECTION_TEMPLATE[c.typeId] || M.SECTION_TEMPLATE[1];
      c.learnedWords = { wrong: {}, review: [] };
      c.reviewWordNum = 0;
      c.detail = { s: 0 };
    }
    return pkg;
  }

  function dueCount(course) {
    try {
      return new DemC(course.typeId).review(course.learnedWords.wrong).length;
    } catch (e) {
      Log.error("review of course %s: %s", String(course.id), String(e && e.message ? e.message : e));
      return 0;
    }
  }

  const ref = (pkg, course) => ({ project_id: pkg.subjectId, pack_id: pkg.id, course_id: course.id });

  function courseCalls(pkg, course) {
    return [{
      method: METHOD + "CourseDetail", requestName: "appApi.CourseDetailRequest", responseName: "appApi.CourseDetailResponse",
      request: ref(pkg, course),
      success(res) { course.detail = Object.assign({ s: 0 }, (res && res.detail) || {}); },
    }, {
      method: METHOD + "GetWordList", requestName: "appApi.GetWordListRequest", responseName: "appApi.GetWordListResponse",
      request: Object.assign(ref(pkg, course), { category: 2 }),
      success(res) {
        course.learnedWords.wrong = E.parseWrongWords(res && res.wrong);
        course.reviewWordNum = dueCount(course);
      },
    }];
  }

  // Courses without entries are not shown (`entryCourses`); packages
  // without such courses leave the list. `courseLists` stays whole: a
  // download from here fetches the whole package, as the centres do.
  M.keepWithEntries = function (packages) {
    const kept = [];
    for (const pkg of packages) {
      pkg.entryCourses = pkg.courseLists.filter((c) => Object.keys(c.learnedWords.wrong).length > 0);
      if (pkg.entryCourses.length > 0) kept.push(pkg);
    }
    return kept;
  };

  function loadList() {
    list.loaded = false;
    list.packages = [];
    render();
    Net.GRPC({
      method: METHOD + "UserBindCourseLists", requestName: "appApi.UserBindCourseListsRequest",
      responseName: "appApi.UserBindCourseListsResponse", showLoading: true,
      request: { userId: Session.user && Session.user.basic ? Session.user.basic.id : 0 },
      success(res) {
        const raw = (res && Array.isArray(res.lists) ? res.lists : []).slice();
        raw.sort((a, b) => String(b.bindDate || "").localeCompare(String(a.bindDate || "")));
        const now = E.serverNow();
        const packages = raw.map((p) => preparePackage(p, now));
        const calls = [];
        for (const pkg of packages) for (const c of pkg.courseLists) calls.push(...courseCalls(pkg, c));
        const show = () => {
          list.packages = M.keepWithEntries(packages);
          list.reviewCourseNum = list.packages.reduce((n, p) => n + p.entryCourses.length, 0);
          list.loaded = true;
          render();
        };
        if (calls.length === 0) show();
        else Net.GRPCSome(calls, show);
      },
      error() {
        list.loaded = true;
        render();
      },
    });
  }

  // ---- filter ----

  M.matches = (pkg, course, subject, keyword) => (Number(subject) === 0 || Number(pkg.subjectId) === Number(subject)) &&
    (!keyword || String(course.title).includes(keyword) || String(pkg.title).includes(keyword));

  function filterCourse(subject, keyword) {
    if (subject !== undefined && subject !== null) list.subject = Number(subject);
    if (keyword !== undefined && keyword !== null) list.keyword = String(keyword).trim();
    render();
  }

  function clearSearchText() {
    const r = root();
    if (r) r.querySelector(".memo-search").value = "";
    filterCourse(null, "");
  }

  // ---- the page ----

  // The actions shown while the pointer is over a course tile.
  function actions(pkg, course) {
    const box = el("div", "memo-actions");
    if (pkg.status === "DownLoad" || pkg.status === "Update") {
      box.append(button(pkg.status === "Update" ? "立即更新" : "下载课程", "memo-download", () => downloadCourse(pkg)));
    } else if (pkg.status === "Loading") {
      box.append(el("span", "memo-percent", "已下载" + pkg.downloadProgress + "%"));
    } else {
      box.append(button("查看备忘本", "memo-open", () => toDetails(pkg, course)),
                 button("开始复习", "memo-review", () => toReview(pkg, course)));
    }
    return box;
  }

  function courseTile(pkg, course) {
    const tile = el("div", "memo-course");
    tile.dataset.course = course.id;
    const img = el("img");
    img.src = course.template.picture;
    img.alt = "";
    tile.append(img, el("div", "memo-course-type", course.template.typeName), el("div", "memo-course-title", course.title),
                el("div", "memo-course-count", "备忘词条：" + Object.keys(course.learnedWords.wrong).length),
                el("div", "memo-course-due", "今日需复习：" + course.reviewWordNum), actions(pkg, course));
    tile.addEventListener("mouseenter", () => tile.classList.add("hover"));
    tile.addEventListener("mouseleave", () => tile.classList.remove("hover"));
    return tile;
  }

  function packageBox(pkg, courses) {
    const box = el("div", "memo-package");
    box.dataset.package = pkg.id;
    box.dataset.status = pkg.status;
    const head = el("div", "memo-package-head");
    head.append(el("h3", "memo-package-title", pkg.title), el("span", "memo-package-expiry",
                pkg.expireStatus === "Expired" ? "已过期" : pkg.expireStatus === "AboutToExpire" ? "即将过期" : ""));
    const row = el("div", "memo-courses");
    row.append(...courses.map((c) => courseTile(pkg, c)));
    box.append(head, row);
    return box;
  }

  function render() {
    const r = root();
    if (!r) return;
    r.querySelector(".memo-course-num").textContent = list.reviewCourseNum;
    for (const b of r.querySelectorAll(".memo-subject")) b.classList.toggle("selected", Number(b.dataset.subject) === list.subject);
    const boxes = [];
    for (const pkg of list.packages) {
      const courses = pkg.entryCourses.filter((c) => M.matches(pkg, c, list.subject, list.keyword));
      if (courses.length) boxes.push(packageBox(pkg, courses));
    }
    r.querySelector(".memo-packages").replaceChildren(...boxes);
    const empty = r.querySelector(".memo-empty");
    empty.textContent = list.keyword ? "没有搜到任何内容" : "没有任何内容";
    empty.classList.toggle("hide", boxes.length > 0 || !list.loaded);
  }

  // ---- actions ----

  function usable(pkg) {
    if (pkg.status === "Expired") {
      E.showExpiredTip();
      return false;
    }
    return pkg.status === "StartStudy";
  }

  function toDetails(pkg, course, then) {
    if (!usable(pkg)) return;
    const r = root();
    r.querySelector(".memo-list").classList.add("hide");
    const box = r.querySelector(".memo-details");
    box.classList.remove("hide");
    Framework.show(box, "modules/memo/details/details.html");
    const opened = Memo.CourseDetails.init(pkg, course, { packList: list.packages, back: closeDetails });
    if (opened && then) then();
  }

  function toReview(pkg, course) {
    toDetails(pkg, course, () => Memo.CourseDetails.startReview());
  }

  function closeDetails() {
    const r = root();
    if (!r) return;
    r.querySelector(".memo-details").replaceChildren();
    r.querySelector(".memo-details").classList.add("hide");
    r.querySelector(".memo-list").classList.remove("hide");
    loadList();
  }

  function downloadCourse(pkg) {
    E.showIntroduction(pkg, page);
  }

  M.init = function () {
    list.root = document.getElementById("module-Memo");
    const r = list.root;
    list.subject = 0;
    list.keyword = "";
    const subjects = r.querySelector(".memo-subjects");
    subjects.replaceChildren(...SUBJECTS.map((s) => {
      const b = button(s.text, "memo-subject", () => filterCourse(s.id, null));
      b.dataset.subject = s.id;
      return b;
    }));
    const search = r.querySelector(".memo-search");
    search.addEventListener("input", () => filterCourse(null, search.value));
    r.querySelector(".memo-search-clear").addEventListener("click", clearSearchText);
    loadList();
  };
  M.destroy = function () {
    if (Memo.CourseDetails && Memo.CourseDetails.isOpen()) Memo.CourseDetails.release();
    list.root = null;
    list.packages = [];
  };
  Object.assign(M, { loadList, filterCourse, clearSearchText, toDetails, toReview, downloadCourse, closeDetails });
})(Memo);
Memo.CourseDetails = CourseDetails;

expose({ Memo });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  Memo();
  Memo.init();
}
export function destroy() {
  Memo.destroy();
}
