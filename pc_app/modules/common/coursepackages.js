// What the course centres of every subject share about course packages:
// their state on disk (to download, to update, to study), expiry, the
// wrong-word texts of GetWordList, and the download of a package's
// courses with its progress, unpacking and cancelling. A centre keeps its
// own list and page; a download goes on (and finishes its package) after
// the pupil has left the centre, its state in Session.userCache.downloadQueue.
import { expose } from "../../runtime/modules.js";
import { QMRDATA_APP, QMRDATA_CACHE } from "../../config/config.js";
import { Log } from "../../library/log.js";
import { CHeader } from "../components/header/header.js";
import { Session } from "../../shell/session.js";
import { Utils } from "../../library/utils.js";
import { Net } from "../../library/net.js";
import { Compress } from "../../library/compress.js";
import { CTip } from "../components/tip/tip.js";
import { File } from "../../library/file.js";

export const CoursePackages = (function () {
  const DAY_MS = 86400000;
  const ABOUT_TO_EXPIRE_DAYS = 30;

  // An identity from the service names a folder: one plain name only.
  const isFolderName = (name) => typeof name === "string" && name !== "" && name !== "." && name !== ".." &&
    !/[\\/\x00-\x1f:]/.test(name) && name.length <= 200;

  const packageFolder = (pkg) => QMRDATA_APP + pkg.identity + "/";
  const courseFolder = (pkg, course) => packageFolder(pkg) + course.identity + "/";

  // "DownLoad" without the package's version.json, "Update" when it holds
  // another version, else "StartStudy".
  function packageStatus(pkg, installed) {
    if (!installed || typeof installed !== "object") return "DownLoad";
    return String(installed.version) !== String(pkg.version) ? "Update" : "StartStudy";
  }

  // Judged on local calendar days: a package is usable through its last day.
  function expireStatus(expiryTime, now) {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(expiryTime || ""));
    if (!m) return "";
    const last = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime();
    const today = new Date(now);
    const days = Math.round((last - new Date(today.getFullYear(), today.getMonth(), today.getDate()).getTime()) / DAY_MS);
    if (days < 0) return "Expired";
    return days <= ABOUT_TO_EXPIRE_DAYS ? "AboutToExpire" : "";
  }

  // The wrong-word texts of GetWordList: nine parts joined by "_".
  function parseWrongWords(texts) {
    const wrong = {};
    for (const text of Array.isArray(texts) ? texts : []) {
      const f = String(text).split("_");
      if (f.length !== 9) {
        Log.error("GetWordListResponse wrong key error");
        continue;
      }
      wrong[f[3] + "_" + f[4] + "_" + f[5]] = {
        chapterId: Number(f[3]), lessonId: Number(f[4]), wordId: Number(f[5]), reviewNum: Number(f[6]),
        lastReviewDate: f[7], createdDate: f[8],
      };
    }
    return wrong;
  }

  // The package's progress: the whole part of its courses' mean; a course
  // whose answer has no length yet counts 0.
  function meanProgress(parts) {
    if (!parts.length) return 0;
    const each = parts.map((p) => (p.total > 0 ? Math.min(100, (100 * p.received) / p.total) : 0));
    return Math.floor(each.reduce((a, b) => a + b, 0) / parts.length);
  }

  function serverNow() {
    if (CHeader && typeof CHeader.getTimestampMS === "function") {
      const seconds = CHeader.getTimestampMS();
      if (seconds > 0) return seconds * 1000;
    }
    return Date.now();
  }

  const downloads = () => (Session.userCache ? (Session.userCache.downloadQueue = Session.userCache.downloadQueue || {}) : {});

  // A package as the page keeps it: a copy with `basic` (as received), its
  // size, state and expiry; the package of a running download is that
  // download's own object.
  function prepare(raw) {
    const running = downloads()[raw.id];
    if (running) return running.pkg;
    const pkg = JSON.parse(JSON.stringify(raw));
    pkg.basic = JSON.parse(JSON.stringify(raw));
    pkg.courseLists = Array.isArray(pkg.courseLists) ? pkg.courseLists : [];
    pkg.size = pkg.courseLists.reduce((n, c) => n + Number(c.fileSize || 0), 0);
    pkg.sizeText = Utils.formatFileSize(pkg.size * 1024);
    pkg.valid = isFolderName(pkg.identity) && pkg.courseLists.every((c) => isFolderName(c.identity));
    if (!pkg.valid) Log.error("package %s names a folder that is not a plain name", String(pkg.id));
    pkg.status = pkg.valid ? packageStatus(pkg, File.readJson(packageFolder(pkg) + "version.json")) : "DownLoad";
    pkg.expireStatus = expireStatus(pkg.expiryTime, serverNow());
    pkg.downloadProgress = 0;
    pkg.requestList = [];
    return pkg;
  }

  // Downloads every course of the package at once into the cache folder;
  // once all are there the package is installed whole (Compress.
  // installPackage: unpacked beside the package folder, version.json
  // holding the package as received written last, then swapped in), and the
  // zips are deleted. A failed download, or a zip that does not unpack
  // (damaged, or with entries that climb out of the folder), leaves the
  // package folder exactly as it was: the message and the state its folder
  // gives ("DownLoad", or "Update" for an older version kept); all done:
  // "StartStudy". changed() follows every step; finished(pkg, ok) comes
  // once at the end.
  function download(pkg, changed, finished) {
    if (pkg.status === "Loading") return;
    pkg.status = "Loading";
    pkg.downloadProgress = 0;
    pkg.requestList = [];
    const run = { pkg, cancelled: false, parts: pkg.courseLists.map(() => ({ received: 0, total: 0 })), ok: 0, failed: 0, changed, finished };
    downloads()[pkg.id] = run;
    if (!pkg.valid) {
      run.failed = pkg.courseLists.length || 1;
      finish(run);
      return;
    }
    File.mkdir(QMRDATA_CACHE);
    pkg.courseLists.forEach((course, i) => {
      const zip = zipOf(course);
      const id = Net.G({
        url: course.downloadUrl,
        toFile: zip,
        progress(received, total) {
          if (run.cancelled) return;
          run.parts[i] = { received, total };
          pkg.downloadProgress = meanProgress(run.parts);
          changed();
        },
        success() {
          if (run.cancelled) return;
          run.parts[i] = { received: 1, total: 1 };
          run.ok += 1;
          finish(run);
        },
        error(message, status) {
          if (run.cancelled) return;
          Log.error("download %s failed: %s, %d", course.identity, String(message), status);
          run.failed += 1;
          finish(run);
        },
      });
      pkg.requestList.push(id);
    });
    changed();
  }

  const zipOf = (course) => QMRDATA_CACHE + course.identity + ".zip";

  function finish(run) {
    const pkg = run.pkg;
    if (run.ok + run.failed < pkg.courseLists.length && pkg.courseLists.length > 0) return;
    if (run.failed > 0 || !pkg.valid) return settle(run, false);
    Compress.installPackage({
      parts: pkg.courseLists.map((course) => ({ inPath: zipOf(course), folder: course.identity })),
      outPath: QMRDATA_APP + pkg.identity,
      versionFile: "version.json",
      version: JSON.stringify(pkg.basic),
    }, (ok, message) => {
      if (!ok) Log.error("unzip file failed: %s: %s", pkg.identity, message);
      settle(run, ok);
    });
  }

  function settle(run, ok) {
    const pkg = run.pkg;
    if (pkg.valid) for (const course of pkg.courseLists) File.unlink(zipOf(course));
    // a download the pupil cancelled meanwhile has already said so
    if (run.cancelled) return;
    delete downloads()[pkg.id];
    pkg.requestList = [];
    // the introduction popup of this package gives way to the outcome
    if (CTip.showing() === "introduce") CTip.hiddenTip();
    if (!ok) {
      pkg.status = pkg.valid ? packageStatus(pkg, File.readJson(packageFolder(pkg) + "version.json")) : "DownLoad";
      CTip.showTip("normal", { title: "提示", tip: "下载课程失败，请检查你的网络", buttons: [{ text: "确定", func: CTip.hiddenTip }] });
    } else {
      Log.info("download success");
      pkg.status = "StartStudy";
    }
    if (run.finished) run.finished(pkg, ok);
    run.changed();
  }

  // Asks first; cancelling stops every course's transfer. after() comes
  // after either answer.
  function cancel(pkg, changed, after) {
    const then = () => {
      CTip.hiddenTip();
      if (after) after();
    };
    CTip.showTip("normal", {
      title: "提示", tip: "你确认要取消下载课程「" + pkg.title + "」吗？",
      buttons: [
        { text: "继续下载", func: then },
        { text: "取消下载", func: () => {
          const run = downloads()[pkg.id];
          if (run) run.cancelled = true;
          for (const id of pkg.requestList) Net.C(id);
          if (pkg.valid) for (const course of pkg.courseLists) File.unlink(zipOf(course));
          delete downloads()[pkg.id];
          pkg.requestList = [];
          pkg.status = "DownLoad";
          changed();
          then();
        } },
      ],
    });
  }

  return {
    isFolderName, packageFolder, courseFolder, packageStatus, expireStatus, parseWrongWords, meanProgress, serverNow, prepare,
    download, cancel,
  };
})();

expose({ CoursePackages });
