// The English course centre: the packages bound to the pupil with their
// state (to download, to update, to study, downloading), expiry, the
// pupil's vocabulary, rank and due reviews, the downloads of a package's
// courses, and the way into a course through its entry dialog.
// The package rules and downloads are the centres' shared CoursePackages.
import { English } from "./model.js";
import { CoursePackages } from "../../common/coursepackages.js";
import { Session } from "../../../shell/session.js";
import { DemC } from "../../common/demc.js";
import { Log } from "../../../library/log.js";
import { Net } from "../../../library/net.js";
import { button, el } from "../../components/dom.js";
import { CTip } from "../../components/tip/tip.js";
import { format } from "../../../library/format.js";
import { CourseStart } from "../../common/coursestart.js";
import { Framework } from "../../../framework/framework.js";
import { APP } from "../../../shell/containers.js";
import { Analysis } from "../../common/analysis.js";
import { Init } from "../../common/init.js";

(function (E) {
  const SUBJECT = 3;
  const METHOD = "/appApi.Engine/";
  const ALWAYS_OPEN_TYPES = [1, 6, 7];
  const P = CoursePackages;
  const EXPIRE_TEXT = { AboutToExpire: "即将过期", Expired: "已过期" };

  // Package states live here, not in the page: a download goes on (and
  // finishes its package) after the pupil has left the centre.
  const centre = {
    packages: [],
    search: "",
    listShown: false,
    userSummary: { vocabulary: 0, rankOfWhole: 0, reviewWordNumber: 0 },
    root: null,
  };
  E.centre = centre;

  const root = () => (centre.root && centre.root.isConnected ? centre.root : null);
  const learnCache = () => (Session.userCache && Session.userCache.learn ? Session.userCache.learn.english : null);

  // The package rules, also for the pages that offer packages (the notebook).
  Object.assign(E, {
    isFolderName: P.isFolderName, packageFolder: P.packageFolder, courseFolder: P.courseFolder, packageStatus: P.packageStatus,
    expireStatus: P.expireStatus, parseWrongWords: P.parseWrongWords, meanProgress: P.meanProgress,
  });
  const serverNow = P.serverNow;

  function courseLocked(course) {
    if (ALWAYS_OPEN_TYPES.includes(Number(course.typeId))) return false;
    return !(course.detail && course.detail.course_is_unlock === true);
  }

  function dueReviews(course) {
    try {
      return new DemC(course.typeId).review(course.learnedWords.wrong);
    } catch (e) {
      Log.error("review of course %s: %s", String(course.id), String(e && e.message ? e.message : e));
      return [];
    }
  }

  function countReviews() {
    let n = 0;
    for (const pkg of centre.packages) for (const c of pkg.courseLists) n += c.learnedWords.review.length;
    centre.userSummary.reviewWordNumber = n;
  }

  function ref(pkg, course) {
    return { project_id: pkg.subjectId, pack_id: pkg.id, course_id: course.id };
  }

  function takeDetail(course, detail) {
    const d = Object.assign({ s: 0 }, detail || {});
    d.s = Math.floor(Number(d.s || 0) * 100) / 100;
    course.detail = d;
    course.lock = courseLocked(course);
  }

  const detailCall = (pkg, course, then) => ({
    method: METHOD + "CourseDetail", requestName: "appApi.CourseDetailRequest", responseName: "appApi.CourseDetailResponse",
    request: ref(pkg, course),
    success(res) {
      takeDetail(course, res && res.detail);
      if (then) then();
      render();
    },
  });

  const wordListCall = (pkg, course, then) => ({
    method: METHOD + "GetWordList", requestName: "appApi.GetWordListRequest", responseName: "appApi.GetWordListResponse",
    request: Object.assign(ref(pkg, course), { category: 3 }),
    success(res) {
      course.learnedWords.wrong = E.parseWrongWords(res && res.wrong);
      course.learnedWords.review = dueReviews(course);
      course.needReview = course.learnedWords.review.length > 0;
      countReviews();
      if (then) then();
      render();
    },
  });

  // ---- loading ----

  function preparePackage(raw) {
    const pkg = P.prepare(raw);
    if (pkg.status === "Loading") return pkg;
    pkg.courseLists.sort((a, b) => Number(a.sort) - Number(b.sort));
    const cached = learnCache() ? learnCache().coursesData : {};
    for (const c of pkg.courseLists) {
      c.template = E.SECTION_TEMPLATE[c.typeId] || E.SECTION_TEMPLATE[1];
      c.needReview = false;
      c.learnedWords = { wrong: {}, review: [] };
      takeDetail(c, cached[c.id] ? cached[c.id].detail : null);
      c.lock = true;
    }
    return pkg;
  }

  function loadCourse() {
    centre.userSummary = { vocabulary: 0, rankOfWhole: 0, reviewWordNumber: 0 };
    centre.packages = [];
    centre.listShown = false;
    render();
    Net.GRPC({
      method: METHOD + "UserBindCourseLists", requestName: "appApi.UserBindCourseListsRequest",
      responseName: "appApi.UserBindCourseListsResponse", showLoading: true,
      request: { userId: Session.user && Session.user.basic ? Session.user.basic.id : 0, subjectId: SUBJECT },
      success(res) {
        const lists = (res && Array.isArray(res.lists) ? res.lists : []).slice();
        lists.sort((a, b) => String(b.bindDate || "").localeCompare(String(a.bindDate || "")));
        centre.packages = lists.map(preparePackage);
        const calls = [];
        const cached = learnCache() ? learnCache().coursesData : {};
        for (const pkg of centre.packages) {
          for (const c of pkg.courseLists) {
            if (cached[c.id]) c.lock = courseLocked(c);
            else calls.push(detailCall(pkg, c));
            calls.push(wordListCall(pkg, c));
          }
        }
        Net.GRPCSome(calls, render);
        setTimeout(() => {
          centre.listShown = true;
          render();
        }, 200);
        loadRank();
      },
      error() {
        centre.listShown = true;
        render();
      },
    });
  }

  function loadRank() {
    Net.GRPC({
      method: METHOD + "GetEntityRank", requestName: "appApi.GetEntityRankRequest", responseName: "appApi.GetEntityRankResponse",
      request: { project_id: SUBJECT },
      success(res) {
        centre.userSummary.vocabulary = Number(res && res.cvt) || 0;
        centre.userSummary.rankOfWhole = Math.floor(Number(res && res.rank) || 0);
        render();
      },
    });
  }

  // ---- the page ----

  function courseTile(pkg, course) {
    const tile = el("div", "course");
    tile.dataset.course = course.id;
    const img = el("img");
    img.src = course.template.picture;
    img.alt = "";
    tile.append(img, el("div", "course-type", course.template.typeName), el("div", "course-title", course.title),
                el("button", "course-start", "开始学习"));
    const bar = el("div", "course-progress");
    const fill = el("div");
    fill.style.width = Math.min(100, Number(course.detail.s) || 0) + "%";
    bar.append(fill);
    tile.append(bar);
    if (course.needReview) tile.append(el("span", "course-review"));
    if (course.lock) tile.append(el("div", "course-lock", course.template.lockTip || "未解锁"));
    tile.addEventListener("click", () => intoCourse(pkg, course));
    return tile;
  }

  function packageBox(pkg) {
    const box = el("div", "package");
    box.dataset.package = pkg.id;
    box.dataset.status = pkg.status;
    const cover = el("div", "package-cover");
    cover.append(el("span", "package-expiry", EXPIRE_TEXT[pkg.expireStatus] || ""), el("span", "", pkg.title));
    cover.append(button("简介", "package-intro", () => showIntroduction(pkg)));
    const body = el("div", "package-body");
    body.append(el("h3", "package-title", pkg.title));
    if (pkg.status === "DownLoad" || pkg.status === "Update") {
      const row = el("div", "package-download");
      const text = pkg.status === "Update" ? "立即更新" : pkg.downloadText || "下载课程";
      row.append(button(text, "package-get", () => showIntroduction(pkg)), el("span", "", "共" + pkg.sizeText));
      body.append(row);
    } else if (pkg.status === "Loading") {
      const row = el("div", "package-loading");
      const bar = el("div", "progress");
      const fill = el("div");
      fill.style.width = pkg.downloadProgress + "%";
      bar.append(fill);
      row.append(bar, el("span", "package-percent", "已下载" + pkg.downloadProgress + "%"),
                 button("取消", "package-cancel", () => cancelDownload(pkg)));
      body.append(row);
    } else {
      const courses = el("div", "courses");
      for (const c of pkg.courseLists) courses.append(courseTile(pkg, c));
      body.append(courses);
    }
    box.append(cover, body);
    return box;
  }

  function render() {
    const r = root();
    if (!r) return;
    r.querySelector(".summary-vocabulary").textContent = centre.userSummary.vocabulary;
    r.querySelector(".summary-rank").textContent = centre.userSummary.rankOfWhole;
    r.querySelector(".summary-review").textContent = centre.userSummary.reviewWordNumber;
    const list = r.querySelector(".centre-list");
    list.classList.toggle("hide", !centre.listShown);
    const shown = centre.packages.filter((p) => !centre.search || String(p.title).includes(centre.search));
    list.replaceChildren(...shown.map(packageBox));
    const empty = r.querySelector(".centre-empty");
    empty.textContent = centre.search ? "没有搜到任何内容" : "没有任何内容";
    empty.classList.toggle("hide", shown.length > 0 || !centre.listShown);
  }

  function searchCoursePackage(text) {
    centre.search = String(text || "").trim();
    render();
  }

  // ---- downloads ----

  function showIntroduction(pkg, page) {
    const update = pkg.status === "Update";
    const get = pkg.status === "DownLoad" || update;
    CTip.showTip("introduce", {
      id: pkg.id, title: pkg.title, cover: pkg.cover, status: pkg.status, size: pkg.size, sizeText: pkg.sizeText,
      expiryTime: String(pkg.expiryTime || "").slice(0, 10), summary: pkg.introduction || "",
      download_progress: pkg.downloadProgress, funcA: CTip.hiddenTip,
      buttons: get ? [{ text: update ? "立即更新" : format("下载 (%s)", pkg.sizeText), func: () => downloadResource(pkg, page) }] : [],
    });
  }

  // The page that shows a download: the centre, or another page that
  // offers packages (the notebook) with its own render.
  const centrePage = { render: () => render() };

  function downloadResource(pkg, page = centrePage) {
    P.download(pkg, () => page.render(), (done, ok) => {
      if (!ok) return;
      done.downloadText = "";
      for (const c of done.courseLists) c.lock = courseLocked(c);
    });
  }

  function cancelDownload(pkg, page = centrePage) {
    P.cancel(pkg, () => page.render());
  }

  // ---- into a course ----

  function showExpiredTip() {
    CTip.showTip("normal", { title: "这个课程过期了哦", tip: "请联系您的老师", buttons: [{ text: "我知道了", func: CTip.hiddenTip }] });
  }

  // An entry dialog over the opened course database: dismissing it (its
  // close button) closes the database, which only entering hands on.
  const studyDialog = (result, tip, buttons, tipOther = "", db = null) => CTip.studyDialog(result, tip, buttons, tipOther, () => dismiss(db));

  function dismiss(db) {
    CTip.hiddenTip();
    CourseStart.end(db);
  }

  const testLine = (n) => format("共%d题，预计%d分钟", n, E.testMinutes(n));

  // The project the course is entered from: the Chinese centre enters its
  // pinyin and literacy courses here too, as its own subject.
  let entryProject = "English";

  function intoCourse(pkg, course, project = "English") {
    // while another course starts, not even the project changes
    if (pkg.status !== "StartStudy" || CourseStart.busy()) return;
    entryProject = project;
    if (pkg.expireStatus === "Expired") {
      showExpiredTip();
      return;
    }
    if (course.lock) return;
    const db = E.openCourseDB(E.courseFolder(pkg, course));
    if (!db) {
      CTip.showFlash({ title: "课程包错误，请重新下载课程" });
      pkg.status = "DownLoad";
      pkg.downloadText = "立即下载";
      render();
      return;
    }
    CourseStart.begin(db);
    const failed = () => CourseStart.failed(db);
    Net.GRPCSome([Object.assign(detailCall(pkg, course), { error: failed }), Object.assign(wordListCall(pkg, course), { error: failed })],
                 () => chooseEntry(pkg, course, db));
  }

  function chooseEntry(pkg, course, db) {
    const detail = course.detail;
    const cache = learnCache();
    const cached = cache && cache.coursesData[course.id];
    const relearned = Number(detail.rl) > 0;
    const before = relearned ? detail.strl_before : detail.st_before;
    const after = relearned ? detail.strl_after : detail.st_after;
    const n = E.learnTestDataNumber(db);
    const enter = (how) => () => {
      CTip.hiddenTip();
      enterCourse(pkg, course, db, how);
    };
    if (course.needReview) {
      const count = course.learnedWords.review.length;
      studyDialog("你将进行智能复习！", format("本次智能复习数%d，预计%d分钟", count, E.testMinutes(count)),
                  [{ text: "开始复习", func: enter({ review: true }) }], "", db);
    } else if (E.onlyNeedLeanredCourseTest(E.makeCourseData(db, detail, course.typeId), detail)) {
      studyDialog("恭喜你,本课程全部学习完成！", "我的学习效果是？快去学后总测试吧！",
                  [{ text: "开始测试", func: enter({ courseTest: "after" }) }], testLine(n), db);
    } else if (after !== undefined && after !== -1) {
      courseResult(pkg, course, db, n, enter);
    } else if (before === -1 && !cached) {
      studyDialog("我当前掌握的知识量是？去学前总测试一次吧！", testLine(n),
                  [{ text: "开始测试", func: enter({ courseTest: "before" }) }], "", db);
    } else {
      enterCourse(pkg, course, db, {});
    }
  }

  function courseResult(pkg, course, db, n, enter) {
    Net.GRPC({
      method: METHOD + "GetExamDetailByRelationID", requestName: "appApi.GetExamDetailByRelationIDRequest",
      responseName: "appApi.GetExamDetailByRelationIDResponse", request: ref(pkg, course),
      success(res) {
        if (!res || !res.exists) {
          CourseStart.end(db);
          CTip.showFlash({ title: "查无次课程学习记录！" });
          return;
        }
        const score = (res.exam && res.exam.score) || 0;
        if (course.detail.course_is_finished) {
          studyDialog("恭喜你，本课程已学习完毕！", "你已通过学后总测试，Quillmar将为你智能安排复习", [
            { text: "再测一次", func: enter({ courseTest: "after" }) },
            { text: "进入课程", func: enter({}) },
            { text: "清空学习记录", func: () => relearnCourse(pkg, course, db) },
          ], format("%d分", score), db);
        } else {
          studyDialog("很遗憾，你未能通过学后总测试！", Number(course.typeId) === 1 ? "测试通过后才可解锁辩音和拼写课程" : "", [
            { text: "重新学习", func: () => relearnCourse(pkg, course, db) },
            { text: "再测一次", func: enter({ courseTest: "after" }) },
          ], format("%d分", score), db);
        }
      },
      error: () => CourseStart.failed(db),
    });
  }

  function relearnCourse(pkg, course, db) {
    CTip.hiddenTip();
    CTip.showTip("normal", {
      title: "提示", tip: "你确认要清空本课程的学习记录吗？",
      tipDetails: "清空后你的学习记录不可回复，所有课时将重新锁定，请谨慎操作",
      // answered by its buttons only: a close would leave the start on its way
      close: false,
      buttons: [
        { text: "确认清空", func: () => {
          CTip.hiddenTip();
          Net.GRPC({
            method: METHOD + "Relearn", requestName: "appApi.RelearnRequest", responseName: "appApi.Empty", request: ref(pkg, course),
            success() {
              const cache = learnCache();
              if (cache) {
                delete cache.coursesData[course.id];
                delete cache.learnProgress[course.id];
              }
              Net.GRPC(Object.assign(detailCall(pkg, course, () => {
                studyDialog("我当前掌握的知识量是？去学前总测试一次吧！", testLine(E.learnTestDataNumber(db)), [{
                  text: "开始测试", func: () => {
                    CTip.hiddenTip();
                    enterCourse(pkg, course, db, { courseTest: "before" });
                  },
                }], "", db);
              }), { error: () => CourseStart.failed(db) }));
            },
            error: () => CourseStart.failed(db),
          });
        } },
        { text: "取消", func: () => dismiss(db) },
      ],
    });
  }

  function enterCourse(pkg, course, db, how) {
    CTip.showLoading();
    setTimeout(() => {
      const cache = learnCache();
      let data = cache && cache.coursesData[course.id];
      if (!data) {
        data = E.makeCourseData(db, course.detail, course.typeId, {
          packList: centre.packages, coursePack: pkg, courseBasic: course, userSummary: centre.userSummary,
        });
        if (cache) cache.coursesData[course.id] = data;
      }
      data.db = db;
      Init.setUserSetting("currentProject", entryProject);
      if (Session.userCache) Session.userCache.currentProject = "English";
      CTip.hiddenLoading();
      // The start lasts until the course page is shown (its module may still
      // be on its way) or failed to show.
      CourseStart.enter(Framework.module(APP, "Learn", { project: "English", from: "centre", courseData: data, entry: how,
                                                         review: course.learnedWords.review }));
    }, 500);
  }

  // ---- the shell's entries ----

  function toMemo() {
    Framework.module(APP, "Memo", { courseType: 3 });
  }

  // The English analysis comes back here through Session.backIndex.
  function toAnalysis() {
    Analysis.open("modules/english/analysis/analysis.html", "English");
  }

  E.init = function () {
    centre.root = document.getElementById("module-English");
    centre.search = "";
    CourseStart.reset();
    const r = centre.root;
    const search = r.querySelector(".centre-search");
    search.addEventListener("input", () => searchCoursePackage(search.value));
    r.querySelector('[data-action="memo"]').addEventListener("click", toMemo);
    r.querySelector('[data-action="analysis"]').addEventListener("click", toAnalysis);
    loadCourse();
  };
  E.destroy = function () {
    centre.root = null;
    centre.packages = [];
  };
  Object.assign(E, {
    loadCourse, refresh: loadCourse, searchCoursePackage, showIntroduction, downloadResource, cancelDownload, intoCourse,
    toMemo, toAnalysis, showExpiredTip, relearnCourse, serverNow,
  });
})(English);

export { English };

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  English();
  English.init();
}
export function destroy() {
  English.destroy();
}
