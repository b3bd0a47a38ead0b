// Learning records (made by LearnRecords) on their way to the message
// queue. The queue itself is native (the "RecordQueue" object): the page
// hands each record over once, and the native side converts it to
// "mqComsumerV1.Record" bytes, keeps it in the account folder's
// "unsync_msg.data" until the queue has taken it, and sends one record at
// a time on a thread of its own.
//
// The pupil's work lives in these records, so none may be lost or doubled:
// - the file is replaced (atomically, through a temporary file) when a
//   record is queued, and records the queue took are noted beside it at
//   once, so a crash or a killed process loses nothing;
// - records are kept as Base64 of their bytes, which reads back exactly;
// - a record that does not convert (no bytes) is refused, never queued;
// - a record whose send failed waits a growing pause (1 s doubling up to a
//   minute) while the records behind it go on; it is never dropped: it
//   stays queued, saved, and is retried for as long as it fails;
// - a send whose outcome is unknown (time-out, transfer error) may have
//   reached the queue, which has no idempotent send: the time-out doubles
//   (up to a minute) for that record and the ones after it, so a slow but
//   working queue stops getting copies. A copy arrives only when the client
//   dies or the network fails in the middle of a send;
// - leaving (logout, exit) waits for a record in flight to settle before
//   the queue is saved, so it is neither sent twice nor lost;
// - a damaged queue file is kept aside under a new name, the records still
//   readable in it go on, and the pupil is told once.
import { expose } from "../../runtime/modules.js";
import { Log } from "../../library/log.js";
import { CHeader } from "../components/header/header.js";
import { CTip } from "../components/tip/tip.js";
import { Session } from "../../shell/session.js";
import { DataNotation } from "../../runtime/notation.js";
import { CONFIG, ENV, QMRDATA_CACHE, QMRDATA_USER } from "../../config/config.js";
import { Net } from "../../library/net.js";
import { File } from "../../library/file.js";

export const Cloud = (function () {
  "use strict";
  const RECORD_TYPE = "mqComsumerV1.Record";
  // How long leaving waits for a record in flight: its time-out (a minute
  // at most) and the client's retries of a busy service.
  const SETTLE_LIMIT = 60 * 1000 + 15000;
  const PICTURE = "this://db/data/static/service/img/list5.png";

  let queue = null; // the native queue, one for the page's life
  let opened = false; // an account is open in it
  let converter = null;
  let settled = []; // callbacks waiting for the record in flight

  const log = (level, ...args) => (Log[level] ? Log[level](...args) : console.log(args.join(" ")));
  const serverSeconds = () =>
    CHeader.getTimestampMS ? CHeader.getTimestampMS() : Math.floor(Date.now() / 1000);

  function learnRecordSettings() {
    const online = Session["onlineConfig"] && Session["onlineConfig"].ALIMQ;
    const alimq = typeof online === "string" ? DataNotation.parse(online) : online;
    if (!alimq || typeof alimq.learn_record !== "object" || alimq.learn_record === null) return null;
    return Object.assign({}, alimq.learn_record, CONFIG.ALIMQ);
  }

  // The message conversion of a Grpc object of our own (it never connects),
  // for the development copies.
  function messages() {
    if (!converter) converter = view.Grpc_create(Net.PROTOS);
    return converter;
  }

  function writeDebugCopy(bytes) {
    try {
      const d = new Date();
      const pad = (n) => String(n).padStart(2, "0");
      const name = `cloud_${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}.json`;
      const value = messages().msgToValue(bytes, RECORD_TYPE);
      File.write(QMRDATA_CACHE + name, JSON.stringify({ status: "ok", data: value }));
    } catch (e) {
      log("error", "Cloud: debug copy: %s", e && e.message ? e.message : e);
    }
  }

  // After each send of the open account.
  function onSettled(sent, detail) {
    if (!sent) log("error", "send front message failed, try again later (%s)", String(detail));
    else if (ENV === "development" && detail) writeDebugCopy(detail);
    const waiting = settled;
    settled = [];
    waiting.forEach((f) => f());
  }

  function onDamaged(found) {
    log("error", "%s is damaged: %d records recovered, %d unreadable pieces lost; %s", found.path, found.recovered, found.lost,
      found.aside ? "the damaged file is kept as " + found.aside : "the damaged file could not be kept");
    CTip.showFlash({ title: found.lost > 0 ? `学习记录文件已损坏，已找回${found.recovered}条，${found.lost}条无法找回` : `学习记录文件已损坏，已找回${found.recovered}条` });
  }

  function init() {
    const user = Session["user"];
    const account = user && user.basic && user.basic.account;
    if (!account) return log("error", "Cloud.init: no user");
    if (opened) destroy();
    let settings = null;
    try {
      settings = learnRecordSettings();
      if (!settings) log("error", "Cloud.init: the online configuration holds no learn_record settings");
    } catch (e) {
      log("error", "Cloud.init: %s", e && e.message ? e.message : e);
    }
    try {
      if (!queue) queue = view.RecordQueue_create(Net.PROTOS);
      queue.open({
        folder: QMRDATA_USER + account + "/",
        settings,
        debugCopies: ENV === "development",
        serverOffset: serverSeconds() - Date.now() / 1000,
        settled: onSettled,
        damaged: onDamaged,
        error: (text) => log("error", "Cloud: %s", String(text)),
      });
      opened = true;
    } catch (e) {
      log("error", "Cloud.init: %s", e && e.message ? e.message : e);
    }
  }

  function refuse(record, why) {
    log("error", "Cloud.send: %s", why);
    if (record && typeof record === "object")
      for (const list of ["entity", "duration", "exam", "schedule"]) console.log(list + ": " + String(record[list]));
    CTip.showFlash({ title: "数据格式错误！" });
    return false;
  }

  // Queues the record; false when it was refused (nothing queued).
  function send(record) {
    if (!opened) {
      log("error", "Cloud.send: no user logged in");
      return false;
    }
    if (!record || typeof record !== "object") return refuse(record, "the record is no object");
    record.version = serverSeconds();
    try {
      JSON.stringify(record);
    } catch (e) {
      return refuse(record, e.message);
    }
    let queued = false;
    try {
      queued = queue.push(record);
    } catch (e) {
      return refuse(record, e && e.message ? e.message : String(e));
    }
    return queued === true || refuse(record, "the record does not convert to a message");
  }

  // Records leave by themselves as soon as they are due; with force the
  // oldest record goes now, pause or not. Nothing while a record is in
  // flight. Answers whether a send started.
  function sendFrontMessage(force = false) {
    return opened && force === true && queue.sendFront() === true;
  }

  const pending = () => (opened ? queue.pending() : 0);
  const sending = () => opened && queue.sending() === true;

  // Calls next once no record is in flight (or after SETTLE_LIMIT), with
  // the loading popup meanwhile.
  function afterInFlight(next) {
    if (!sending()) return next();
    let called = false;
    const go = () => {
      if (called) return;
      called = true;
      CTip.hiddenLoading();
      next();
    };
    CTip.showLoading();
    settled.push(go);
    setTimeout(go, SETTLE_LIMIT);
  }

  function unsentPopup(buttons) {
    CTip.showTip("normal", {
      title: "操作提示",
      close: false,
      tip: `<img src="${PICTURE}" width="96" height="96" alt=""><p>你有新的学习记录还未进行云同步</p><p>大约需要2分钟</p>`,
      tipDetails: "未完成同步的学习记录只会保存在当前电脑，若你更换了登录设备，可能会丢失部分学习记录",
      buttons,
    });
  }

  // Without an argument: whether records wait. With a function (leaving):
  // asks about waiting records first ("取消" leaves, "一键同步" sends the
  // oldest record first), then calls it once nothing is in flight.
  function haveUnsyncMessage(next) {
    if (typeof next !== "function") return pending() > 0;
    if (pending() === 0) return afterInFlight(next);
    const leave = (sync) => () => {
      CTip.hiddenTip();
      if (sync) sendFrontMessage(true);
      afterInFlight(next);
    };
    unsentPopup([{ text: "取消", func: leave(false) }, { text: "一键同步", func: leave(true) }]);
  }

  // Saves the queue and closes the account; a record still in flight
  // settles natively (a record that arrived leaves the saved file).
  function destroy() {
    if (opened) queue.close();
    opened = false;
    settled = [];
  }

  return { init, send, sendFrontMessage, haveUnsyncMessage, destroy, pending, sending, unsentPopup, PICTURE };
})();

expose({ Cloud });
