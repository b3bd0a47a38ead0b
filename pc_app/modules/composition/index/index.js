// The Chinese course centre ("学习中心：语文"): the subject's packages bound
// to the pupil with their state, expiry and progress, their downloads
// (CoursePackages, as in the English centre), the pupil's best score and
// note count, and the way into a package's first course: composition
// courses into the learning container with the composition course data,
// pinyin and literacy courses through the English centre's entry.
import { Composition } from "./model.js";
import { progressOf, isFinished } from "./values.js";
import { APP, Footer } from "../../../shell/containers.js";
import { Session } from "../../../shell/session.js";
import { CONFIG } from "../../../config/config.js";
import { CoursePackages } from "../../common/coursepackages.js";
import { DemC } from "../../common/demc.js";
import { Log } from "../../../library/log.js";
import { Net } from "../../../library/net.js";
import { button, el } from "../../components/dom.js";
import { format } from "../../../library/format.js";
import { CTip } from "../../components/tip/tip.js";
import { CourseStart } from "../../common/coursestart.js";
import { Framework } from "../../../framework/framework.js";
// the English namespace with the course centre's entry into a course
import { English } from "../../english/index/index.js";
import { Init } from "../../common/init.js";

(function (C) {
  const SUBJECT = 1;
  const METHOD = "/appApi.Engine/";
  const STATUS_TEXT = { DownLoad: "立即下载", Update: "更新", StartStudy: "开始学习", Studying: "开始学习", Loading: "下载中" };
  const EXPIRE_TEXT = { AboutToExpire: "即将过期", Expired: "已过期" };
  const TIP_IMG = "this://db/data/static/components/tip/img/";

  const freshSummary = () => ({ postedNumber: 0, maximumScore: 0, moreThanStudents: 0, remarkNumber: 0, reviewWordNumber: 0,
                                lastLearnDate: "" });
  const centre = { packages: [], search: "", listShown: false, userSummary: freshSummary(), root: null };
  C.centre = centre;

  const root = () => (centre.root && centre.root.isConnected ? centre.root : null);
  const learnCache = (subject) => (Session.userCache && Session.userCache.learn ? Session.userCache.learn[subject] : null);
  const userId = () => (Session.user && Session.user.basic ? Session.user.basic.id : 0);
  const isEnglishType = (course) => CONFIG.COURSE.english.learn_model.includes(Number(course.typeId));
  const themePicture = (name) => (Session.theme && Array.isArray(Session.theme[name]) ? Session.theme[name][0] : TIP_IMG + name + ".png");

  C.statusText = (status) => STATUS_TEXT[status] || "";

  C.isFinished = isFinished;

  function findPackage(id) {
    return centre.packages.find((p) => String(p.id) === String(id)) || null;
  }

  function ref(pkg, course) {
    return { project_id: pkg.subjectId, pack_id: pkg.id, course_id: course.id };
  }

  function takeDetail(course, detail, first) {
    const d = Object.assign({ s: 0 }, detail || {});
    d.s = Math.floor(Number(d.s || 0) * 100) / 100;
    course.detail = d;
    course.lock = first ? false : !(d.course_is_unlock === true);
  }

  const detailCall = (pkg, course, first, then) => ({
    method: METHOD + "CourseDetail", requestName: "appApi.CourseDetailRequest", responseName: "appApi.CourseDetailResponse",
    request: ref(pkg, course),
    success(res) {
      takeDetail(course, res && res.detail, first);
      if (then) then();
      render();
    },
  });

  function countReviews() {
    let n = 0;
    for (const pkg of centre.packages) for (const c of pkg.courseLists) n += c.learnedWords.review.length;
    centre.userSummary.reviewWordNumber = n;
  }

  const wordListCall = (pkg, course) => ({
    method: METHOD + "GetWordList", requestName: "appApi.GetWordListRequest", responseName: "appApi.GetWordListResponse",
    request: Object.assign(ref(pkg, course), { category: 3 }),
    success(res) {
      course.learnedWords.wrong = CoursePackages.parseWrongWords(res && res.wrong);
      try {
        course.learnedWords.review = new DemC(course.typeId).review(course.learnedWords.wrong);
      } catch (e) {
        Log.error("review of course %s: %s", String(course.id), String(e && e.message ? e.message : e));
        course.learnedWords.review = [];
      }
      course.needReview = course.learnedWords.review.length > 0;
      countReviews();
      render();
    },
  });

  // ---- loading ----

  function preparePackage(raw) {
    const pkg = CoursePackages.prepare(raw);
    if (pkg.status === "Loading") return pkg;
    pkg.courseLists.forEach((c, i) => {
      c.needReview = false;
      c.learnedWords = { wrong: {}, review: [] };
      const cached = (learnCache("composition") || { coursesData: {} }).coursesData[c.id] ||
                     (learnCache("english") || { coursesData: {} }).coursesData[c.id];
      takeDetail(c, cached ? cached.courseBasic && cached.courseBasic.detail || cached.detail : null, i === 0);
      c.cached = !!cached;
    });
    return pkg;
  }

  function loadCourse() {
    centre.packages = [];
    centre.listShown = false;
    render();
    Net.GRPC({
      method: METHOD + "UserBindCourseLists", requestName: "appApi.UserBindCourseListsRequest",
      responseName: "appApi.UserBindCourseListsResponse", showLoading: true,
      request: { userId: userId(), subjectId: SUBJECT },
      success(res) {
        const lists = (res && Array.isArray(res.lists) ? res.lists : []).slice();
        // newest binding first; a package without a date keeps its place
        lists.sort((a, b) => (a.bindDate && b.bindDate ? String(b.bindDate).localeCompare(String(a.bindDate)) : 0));
        centre.packages = lists.map(preparePackage);
        const calls = [];
        for (const pkg of centre.packages) {
          pkg.courseLists.forEach((c, i) => {
            if (!c.cached) calls.push(detailCall(pkg, c, i === 0));
            calls.push(wordListCall(pkg, c));
          });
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
      method: METHOD + "GetMaxScoreRank", requestName: "appApi.GetMaxScoreRankRequest", responseName: "appApi.GetMaxScoreRankResponse",
      request: { type_id: 3 },
      success(res) {
        centre.userSummary.maximumScore = Math.floor(Number(res && res.score) || 0);
        centre.userSummary.moreThanStudents = Math.floor(Number(res && res.rank) || 0);
        render();
      },
    });
  }

  function loadStatistics() {
    Net.GRPC({
      method: METHOD + "CompStatistics", requestName: "appApi.CompStatisticsRequest", responseName: "appApi.CompStatisticsResponse",
      request: { userId: userId() },
      success(res) {
        centre.userSummary.remarkNumber = Number(res && res.statistics && res.statistics.CollectedNumber) || 0;
        render();
      },
    });
  }

  // ---- the page ----

  function meter(percent) {
    const bar = el("div", "progress");
    const fill = el("div");
    fill.style.width = Math.max(0, Math.min(100, percent)) + "%";
    bar.append(fill);
    return bar;
  }

  function packageBox(pkg) {
    const box = el("div", "package");
    box.dataset.package = pkg.id;
    box.dataset.status = pkg.status;
    const cover = el("div", "package-cover");
    if (pkg.cover) {
      const img = el("img");
      Net.showPicture(img, pkg.cover);
      img.alt = "";
      cover.append(img);
    }
    cover.append(el("span", "package-expiry", EXPIRE_TEXT[pkg.expireStatus] || ""),
                 button("简介", "package-intro", () => showIntroduction(pkg.id)));
    const body = el("div", "package-body");
    body.append(el("h3", "package-title", pkg.title));
    const row = el("div", "package-state");
    if (pkg.status === "Loading") {
      row.append(meter(pkg.downloadProgress), el("span", "package-percent", "共" + pkg.sizeText + "，已下载" + pkg.downloadProgress + "%"),
                 button("取消", "package-cancel", () => cancelDownload(pkg.id)));
    } else if (pkg.status === "DownLoad") {
      row.append(el("span", "package-size", "共" + pkg.sizeText + ",课程未下载"));
    } else {
      const first = pkg.courseLists[0];
      const s = first ? progressOf(first.detail) : 0;
      row.append(meter(s), el("span", "package-learned", "已学：" + s + "%"));
    }
    body.append(row, button(C.statusText(pkg.status), "package-status", () => courseHandele(pkg.id)));
    if (pkg.courseLists.some((c) => c.needReview)) body.append(el("span", "package-review"));
    box.append(cover, body);
    return box;
  }

  function render() {
    const r = root();
    if (!r) return;
    const u = centre.userSummary;
    r.querySelector(".summary-posted").textContent = u.postedNumber;
    r.querySelector(".summary-score").textContent = u.maximumScore;
    r.querySelector(".summary-beaten").textContent = Math.max(1, u.moreThanStudents);
    r.querySelector(".summary-remarks").textContent = u.remarkNumber;
    const list = r.querySelector(".centre-list");
    list.classList.toggle("hide", !centre.listShown);
    const shown = centre.packages.filter((p) => !centre.search || String(p.title).includes(centre.search));
    list.replaceChildren(...shown.map(packageBox));
    const empty = r.querySelector(".centre-empty");
    empty.textContent = centre.search ? "没有搜到任何内容" : "没有任何内容";
    empty.classList.toggle("hide", shown.length > 0 || !centre.listShown);
  }

  function search(text) {
    centre.search = String(text || "").trim();
    render();
  }

  // ---- downloads ----

  function showIntroduction(id) {
    const pkg = findPackage(id);
    if (!pkg) return;
    const buttons = [];
    if (pkg.status === "DownLoad" || pkg.status === "Update") {
      buttons.push({ text: pkg.status === "Update" ? "立即更新" : format("下载 (%s)", pkg.sizeText),
                     func: () => downloadResource(pkg.id, CTip.hiddenTip) });
    }
    const first = pkg.courseLists[0];
    CTip.showTip("introduce", {
      id: pkg.id, title: pkg.title, cover: pkg.cover, status: pkg.status, size: pkg.size, sizeText: pkg.sizeText,
      expiryTime: String(pkg.expiryTime || "").slice(0, 10), summary: pkg.introduction || "",
      study_progress: first ? progressOf(first.detail) : 0, download_progress: pkg.downloadProgress,
      // its close only closes: a running download is cancelled from the tile
      funcA: CTip.hiddenTip, buttons,
    });
  }

  function downloadResource(id, finished) {
    const pkg = findPackage(id);
    if (!pkg) {
      CTip.showFlash({ title: "找不到课程。" });
      return;
    }
    CoursePackages.download(pkg, render, (done, ok) => {
      if (ok && typeof finished === "function") finished();
      if (ok) done.courseLists.forEach((c, i) => takeDetail(c, c.detail, i === 0));
    });
  }

  function cancelDownload(id, reopen) {
    const pkg = findPackage(id);
    if (!pkg) return;
    CoursePackages.cancel(pkg, render, reopen ? () => showIntroduction(id) : null);
  }

  // ---- into a course ----

  function courseHandele(id) {
    const pkg = findPackage(id);
    if (!pkg) {
      Log.error("invalid package, id %d", Number(id));
      return;
    }
    if (pkg.expireStatus === "Expired") {
      CTip.showTip("normal", { title: "提示", tip: "这个课程过期了哦", tipDetails: "请联系您的老师",
                               buttons: [{ text: "我知道了", func: CTip.hiddenTip }] });
      return;
    }
    if (pkg.status === "DownLoad" || pkg.status === "Update") showIntroduction(id);
    else if (pkg.status === "StartStudy" || pkg.status === "Studying") intoCourse(id);
    else Log.error("unknow package status: %s", String(pkg.status));
  }

  // One course start at a time (CourseStart), whichever road the course
  // takes.
  function intoCourse(id) {
    const pkg = findPackage(id);
    const course = pkg && pkg.courseLists[0];
    if (!course) return;
    if (isEnglishType(course)) {
      intoRecognizeCourse(pkg, course);
      return;
    }
    if (CourseStart.busy()) return;
    const db = C.openCourseDB(CoursePackages.courseFolder(pkg, course));
    if (!db) {
      CTip.showFlash({ title: "课程包错误，请重新下载课程" });
      pkg.status = "DownLoad";
      render();
      return;
    }
    CourseStart.begin(db);
    const enter = () => {
      CTip.hiddenTip();
      enterCourse(pkg, course, db);
    };
    // dismissing an entry popup ends the start and closes the database
    // only entering hands on
    const dismiss = () => {
      CTip.hiddenTip();
      CourseStart.end(db);
    };
    if (course.needReview) {
      const n = course.learnedWords.review.length;
      CTip.showTip("study", {
        img: themePicture("review"), bg: TIP_IMG + "review_bg.png", close: true, closeFunc: dismiss, result: "<p>你将进行智能复习！</p>",
        tip: format('<p class="good">本次智能复习数%d，预计%d分钟</p>', n, English.testMinutes(n)),
        buttons: [{ text: "开始复习", func: enter }],
      });
    } else if (C.isFinished(course.detail.s)) {
      CTip.showTip("study", {
        img: themePicture("good_passed"), bg: TIP_IMG + "good_passed_bg.png", close: true, closeFunc: dismiss, result: "恭喜你，本课程已学习完毕！",
        tip: "Quillmar将为你智能安排复习",
        buttons: [{ text: "进入课程", func: enter }, { text: "清空学习记录", func: () => relearnCourseBox(pkg, course, db) }],
      });
    } else {
      enterCourse(pkg, course, db);
    }
  }

  function relearnCourseBox(pkg, course, db) {
    CTip.hiddenTip();
    CTip.showTip("normal", {
      title: "提示", tip: "你确认要清空本课程的学习记录吗？", tipDetails: "清空后你的学习记录不可回复，所有课时节将重新锁定，请谨慎操作",
      // answered by its buttons only: a close would leave the start on its way
      close: false,
      buttons: [
        { text: "确认清空", func: () => {
          CTip.hiddenTip();
          Net.GRPC({
            method: METHOD + "Relearn", requestName: "appApi.RelearnRequest", responseName: "appApi.Empty", request: ref(pkg, course),
            success() {
              const cache = learnCache("composition");
              if (cache) {
                delete cache.coursesData[course.id];
                delete cache.learnProgress[course.id];
              }
              Net.GRPC(Object.assign(detailCall(pkg, course, pkg.courseLists[0] === course, () => enterCourse(pkg, course, db)),
                                     { error: () => CourseStart.failed(db) }));
            },
            error: () => CourseStart.failed(db),
          });
        } },
        { text: "取消", func: () => { CTip.hiddenTip(); CourseStart.end(db); } },
      ],
    });
  }

  // The course data is built (or taken from the learning cache) and handed
  // to the learning container, which owns the database from then on: it
  // is not closed here under the course page that reads it.
  function enterCourse(pkg, course, db) {
    CTip.showLoading();
    setTimeout(() => {
      const cache = learnCache("composition");
      let data = cache && cache.coursesData[course.id];
      if (!data) {
        data = C.makeCourse(centre.packages, pkg, course, db);
        if (cache) cache.coursesData[course.id] = data;
      }
      data.db = db;
      data.courseBasic.needReview = course.needReview;
      data.courseBasic.learnedWords = course.learnedWords;
      if (course.needReview) C.makeReviewData(data, course, db);
      CTip.hiddenLoading();
      Log.info("into composition course: %s", String(course.title));
      Init.setUserSetting("currentProject", "Composition");
      if (Session.userCache) Session.userCache.currentProject = "Composition";
      // the start lasts until the course page is shown or failed to show
      CourseStart.enter(Framework.module(APP, "Learn", { project: "Composition", from: "centre", courseData: data,
                                                         review: course.learnedWords.review }));
    }, 100);
  }

  // Pinyin and literacy courses: the English centre's entry, its course
  // database and dialogs, with this subject as the current project.
  function intoRecognizeCourse(pkg, course) {
    course.template = English.SECTION_TEMPLATE[course.typeId] || English.SECTION_TEMPLATE[1];
    English.intoCourse(pkg, course, "Composition");
  }

  // ---- the shell's entries ----

  // The notes and the analysis come into the application area in place of
  // the centre; a page that cannot be shown leaves the centre as it was.
  function openPage(path) {
    return Framework.page(APP, path).then((shown) => {
      if (shown) Footer.classList.add("hide");
      return shown;
    });
  }

  function intoCompositionRemark() {
    Session["compositionList"] = centre.packages;
    openPage("modules/composition/note/note.html");
  }

  function intoCompositionAnalysis() {
    Session["backIndex"] = () => {
      Footer.classList.remove("hide");
      Framework.module(APP, "Composition");
    };
    openPage("modules/composition/analysis/analysis.html");
  }

  C.init = function () {
    centre.root = document.getElementById("module-Composition");
    centre.search = "";
    centre.userSummary = freshSummary();
    CourseStart.reset();
    Footer.classList.remove("hide");
    const r = centre.root;
    const input = r.querySelector(".centre-search");
    input.addEventListener("input", () => search(input.value));
    r.querySelector('[data-action="remark"]').addEventListener("click", intoCompositionRemark);
    r.querySelector('[data-action="analysis"]').addEventListener("click", intoCompositionAnalysis);
    loadCourse();
    loadStatistics();
  };
  C.refresh = function () {
    loadCourse();
    loadStatistics();
  };
  C.destroy = function () {
    centre.root = null;
    centre.packages = [];
  };
  Object.assign(C, {
    loadCourse, search, showIntroduction, downloadResource, cancelDownload, courseHandele, intoCourse, intoCompositionRemark,
    intoCompositionAnalysis, relearnCourseBox,
  });
})(Composition);

export { Composition };

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  Composition();
  Composition.init();
}
export function destroy() {
  Composition.destroy();
}
