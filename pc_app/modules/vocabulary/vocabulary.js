// The vocabulary test ("词汇量测试"): 100 random questions of a level from the
// downloaded vocabulary database run in the test runner; the number of
// right answers becomes a vocabulary size, a coverage and stars, which go
// to the learning records, to the service for sharing and into the result
// popup with the share code.
import { expose } from "../../runtime/modules.js";
import { APP } from "../../shell/containers.js";
import { vocabularySize, coverage, stars, durationText } from "./scoring.js";
import { Session } from "../../shell/session.js";
import { DataNotation } from "../../runtime/notation.js";
import { QMRDATA_SYS, QMRDATA_USER } from "../../config/config.js";
import { CTip } from "../components/tip/tip.js";
import { Net } from "../../library/net.js";
import { SQLite } from "../../library/sqlite.js";
import { Log } from "../../library/log.js";
import { Testing } from "../components/test/test.js";
import { Framework } from "../../framework/framework.js";
import { Utils } from "../../library/utils.js";
import { LearnRecords } from "../common/learnrecords.js";
import { File } from "../../library/file.js";

export const Vocabulary = function () {
  Vocabulary.root = document.getElementById("module-Vocabulary");
};

(function (V) {
  "use strict";
  const QUESTIONS = 100;
  const VERSION_FILE = "vocabulary.version";
  const PICTURES = "this://db/data/static/vocabulary/img/";
  const SHARE_PATH = "/#/lea_app/tests?";
  const QR_FILE = "vtrq.png";

  V.LEVELS = [
    { title: "综合测试", english: "Comprehensive test", stage: 0, count: 13000 },
    { title: "小学", english: "Primary school", stage: 2, count: 1000 },
    { title: "初中", english: "Middle school", stage: 3, count: 2100 },
    { title: "高中", english: "High school", stage: 4, count: 3500 },
    { title: "大学四级", english: "CET 4", stage: 5, count: 4200 },
    { title: "大学六级", english: "CET 6", stage: 6, count: 6000 },
    { title: "雅思", english: "IELTS", stage: 7, count: 7500 },
    { title: "托福", english: "TOEFL", stage: 8, count: 5000 },
  ];

  const part = (selector) => V.root.querySelector(selector);

  V.vocabulary = vocabularySize;
  V.coverage = coverage;
  V.stars = stars;
  V.durationText = durationText;

  // ---- the database ----

  V.settings = function () {
    const raw = Session.onlineConfig ? Session.onlineConfig.VOCABULARY : undefined;
    let value = raw;
    if (typeof raw === "string") {
      try {
        value = DataNotation.parse(raw);
      } catch (e) {
        value = null;
      }
    }
    if (!value || typeof value !== "object" || typeof value.url !== "string") return null;
    const name = value.url.split("?")[0].split("/").pop();
    if (!name || name === "." || name === ".." || /[\\/\x00-\x1f]/.test(name)) return null;
    return { url: value.url, version: value.version, password: typeof value.password === "string" ? value.password : "",
      path: QMRDATA_SYS + name };
  };

  // The version file keeps only what the check compares: the password
  // stays in the online configuration, never on disk in the clear.
  V.isCurrent = function (settings) {
    const local = File.readJson(QMRDATA_SYS + VERSION_FILE);
    return File.isExists(settings.path) && !!local && typeof local === "object" && local.version === settings.version;
  };

  V.download = function (settings, done) {
    V.downloading = true;
    V.renderLevels();
    CTip.showLoading();
    // Into a side file first: a failed transfer leaves the last good
    // database in place.
    const partial = settings.path + ".part";
    Net.G({
      url: settings.url,
      toFile: partial,
      success() {
        // the old file's connection goes first: it must not outlive its file
        const old = File.isExists(settings.path) ? SQLite.open(settings.path, settings.password) : null;
        if (old) SQLite.close(old);
        if (File.copy(partial, settings.path)) File.write(QMRDATA_SYS + VERSION_FILE, JSON.stringify({ version: settings.version }));
        else Log.error("vocabulary: cannot replace %s", settings.path);
      },
      error(result) {
        Log.error("download vocabulary failed: %s", String(result));
      },
      complete() {
        File.unlink(partial);
        CTip.hiddenLoading();
        V.downloading = false;
        V.renderLevels();
        if (done) done();
      },
    });
  };

  V.init = function () {
    V.downloading = false;
    V.level = null;
    V.renderLevels();
    const settings = V.settings();
    if (!settings) {
      Log.error("vocabulary: no usable VOCABULARY settings");
      part(".vocabulary-unavailable").classList.remove("hide");
      return;
    }
    if (!V.isCurrent(settings)) V.download(settings);
  };

  V.destroy = function () {
    if (Testing.stop) Testing.stop();
  };

  V.renderLevels = function () {
    const box = part(".vocabulary-levels");
    box.replaceChildren(...V.LEVELS.map((level, i) => {
      const button = document.createElement("button");
      button.className = "vocabulary-level";
      button.dataset.stage = String(level.stage);
      button.disabled = !!V.downloading;
      const img = document.createElement("img");
      img.src = PICTURES + "level" + i + ".png";
      img.alt = "";
      const texts = [["level-title", level.title], ["level-english", level.english], ["level-count", level.count + "词"]];
      button.append(img, ...texts.map(([className, text]) => {
        const span = document.createElement("span");
        span.className = className;
        span.textContent = text;
        return span;
      }));
      button.addEventListener("click", () => V.start(level));
      return button;
    }));
  };

  // ---- a test ----

  V.questions = function (settings, level) {
    const db = SQLite.open(settings.path, settings.password);
    if (!db) return null;
    const where = level.stage === 0 ? "" : ["stage = ?", level.stage];
    const rows = db.select("exam", "*", where, "ORDER BY RANDOM() LIMIT " + QUESTIONS).asObject() || [];
    rows.sort((a, b) => Number(a.difficulty) - Number(b.difficulty));
    return rows.map((row) => Object.assign(row, { describe: row.word, lesson_id: -1, chapter_id: -1 }));
  };

  V.start = function (level) {
    const settings = V.settings();
    if (!settings || V.downloading) return;
    if (!V.isCurrent(settings)) return V.download(settings);
    const questions = V.questions(settings, level);
    if (!questions || !questions.length) {
      Log.error("vocabulary: no questions for stage %d", level.stage);
      CTip.showFlash({ title: "词汇量测试数据加载失败" });
      return;
    }
    V.level = level;
    const box = part(".vocabulary-test");
    box.classList.remove("hide");
    Framework.component(box, "test");
    Testing.init({
      subjectId: 3, packId: 0, courseId: 0, chapterId: 0, lessonId: 0, questions,
      estimatedTestTime: Utils.calcEstimatedTestTime(questions.length), courseType: 1,
      title: "词汇量测试 " + level.title, testType: 1, testRange: "", stage: level.stage,
    }, (record) => V.finished(record, level), () => V.reload());
    Testing.start();
  };

  V.reload = function () {
    Framework.module(APP, "Vocabulary");
  };

  // The result: a learning record, the share record and its code, the popup.
  V.finished = function (record, level) {
    const words = V.vocabulary(level.count, record.correct_num);
    const coverage = V.coverage(level.count, words);
    record.score = words;
    record.cover_rate = coverage;
    record.stage = level.title;
    LearnRecords.send({ exam: [record] });
    const result = { level, words, coverage, stars: V.stars(coverage), created: record.created, duration: record.duration, code: "" };
    // The pupil sees the result whatever happens to the share calls; only
    // the share code needs them.
    const show = () => V.showResult(result);
    Net.GRPC({
      method: "/appApi.Engine/SaveExamInfoForShare",
      requestName: "appApi.SaveExamInfoForShareRequest",
      responseName: "appApi.SaveExamInfoForShareResponse",
      request: {
        title: record.title, type: record.type, created: record.created, total_num: record.total_num,
        correct_num: record.correct_num, error_num: record.error_num, unanswer_num: record.unanswer_num,
        duration: record.duration, score: words, type_id: record.type_id, grade: level.title, cover_rate: coverage,
      },
      success(reply) {
        const url = String((Session.onlineConfig && Session.onlineConfig.SHARE_HOST) || "") + SHARE_PATH + "id=" + reply.id + "&styleType=" + 1;
        V.shareCode(url, (path) => { result.code = path; show(); }, show);
      },
      error: show,
    });
  };

  // The share code's picture, saved as "vtrq.png" in the account's folder;
  // done(url of the picture) or failed().
  V.shareCode = function (url, done, failed) {
    Net.GRPC({
      method: "/appApi.Engine/GenerateQRCode",
      requestName: "appApi.GenerateQRCodeRequest",
      responseName: "appApi.GenerateQRCodeResponse",
      request: { url },
      success(reply) {
        const account = Session.user && Session.user.basic ? Session.user.basic.account : "";
        const bytes = reply && reply.data ? new Uint8Array(reply.data) : null;
        if (!account || !bytes || !bytes.length || !File.write(QMRDATA_USER + account + "/" + QR_FILE, bytes)) {
          Log.error("vocabulary: share code not saved");
          return failed();
        }
        done("this://data/user_data/" + encodeURIComponent(account) + "/" + QR_FILE);
      },
      error: failed,
    });
  };

  V.showResult = function (result) {
    const basic = (Session.user && Session.user.basic) || {};
    CTip.showTip("vocabulary", {
      name: basic.nickname || "", avatar: basic.avatar || "", stage: result.level.title, type: 0,
      vocabulary: result.words, coverage: result.coverage, stars: result.stars, QRcode: result.code,
      created: result.created, duration: V.durationText(Number(result.duration) || 0),
      buttons: [
        { text: "再测一遍", func: () => { CTip.hiddenTip(); V.start(result.level); } },
        { text: "完成", func: () => { CTip.hiddenTip(); V.reload(); } },
      ],
    });
  };
})(Vocabulary);

expose({ Vocabulary });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  Vocabulary();
  Vocabulary.init();
}
export function destroy() {
  Vocabulary.destroy();
}
