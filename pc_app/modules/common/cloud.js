// Learning records (made by LearnRecords) on their way to the message
// queue. Each record is serialised when it is queued and kept, per
// account, in the account folder's "unsync_msg.data" until the queue has
// taken it; one record is in flight at a time, sent on a pool worker.
//
// The pupil's work lives in these records, so none may be lost or doubled:
// - the file is rewritten (atomically, through a temporary file) on every
//   change of the queue, so a crash or a killed process loses nothing;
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
import { Crontab } from "../../library/crontab.js";
import { Net } from "../../library/net.js";
import { File } from "../../library/file.js";

export const Cloud = (function () {
  "use strict";
  const TICK = 40;
  const RECORD_TYPE = "mqComsumerV1.Record";
  const FILE_NAME = "unsync_msg.data";
  const FIRST_PAUSE = 1000;
  const LONGEST_PAUSE = 60 * 1000;
  const LONGEST_TIMEOUT = 60 * 1000;
  // The object's own time-out when the settings give none.
  const DEFAULT_TIMEOUT = 10000;
  // How long leaving waits for a record in flight beyond its time-out: the
  // client's retries of a busy service fit in it.
  const SETTLE_MARGIN = 15000;
  // The texts of a send that failed without an answer: the queue may have
  // taken the record or not.
  const UNKNOWN_OUTCOME = /^MQExceptionBase: curl error/;
  const PICTURE = "this://db/data/static/service/img/list5.png";

  let folder = null; // the logged-in account's folder; null when logged out
  let mq = null;
  let converter = null;
  let timer = -1;
  // Entries {text: Base64 of the record's bytes, failures, notBefore (ms),
  // timeout (ms)}, oldest first.
  let queue = [];
  // The send time-out (ms) of records not yet sent: the settings' value,
  // raised by each send whose outcome stayed unknown.
  let sendTimeout = 0;
  let inFlight = null; // the entry being sent
  let settled = []; // callbacks waiting for the entry in flight

  const log = (level, ...args) => (Log[level] ? Log[level](...args) : console.log(args.join(" ")));
  const serverSeconds = () =>
    CHeader.getTimestampMS ? CHeader.getTimestampMS() : Math.floor(Date.now() / 1000);
  const serverDateText = () =>
    CHeader.getDatetimeText ? CHeader.getDatetimeText() : new Date().toISOString();

  function toBase64(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // A stored record: Base64 that decodes to at least one byte.
  function isRecordText(text) {
    if (typeof text !== "string" || text === "") return false;
    try {
      return atob(text).length > 0;
    } catch (e) {
      return false;
    }
  }

  function filePath(accountFolder = folder) {
    return accountFolder + FILE_NAME;
  }

  function writeQueue(accountFolder, texts) {
    const data = { message_list: texts, last_save_time: serverDateText() };
    if (!File.write(filePath(accountFolder), JSON.stringify(data))) log("error", "save %s failed", filePath(accountFolder));
  }

  function save() {
    if (folder) writeQueue(folder, queue.map((e) => e.text));
  }

  // The saved records of an account (none when the file is missing).
  function load(accountFolder) {
    return readQueueFile(filePath(accountFolder)).texts;
  }

  // {texts, damaged, lost}: the records of a queue file; in a damaged file
  // (cut short, overwritten, unusable entries) every complete quoted
  // record that decodes is still found, and lost counts the pieces that
  // are not.
  function readQueueFile(path) {
    const text = File.read(path);
    if (text === "") return { texts: [], damaged: false, lost: 0 };
    try {
      const data = JSON.parse(text);
      if (data && Array.isArray(data.message_list) && data.message_list.every(isRecordText))
        return { texts: data.message_list, damaged: false, lost: 0 };
    } catch (e) {
      // read what is left below
    }
    // Base64 holds no bracket: the list ends at the first "]", or where the
    // file was cut
    const open = text.indexOf("[");
    const list = open >= 0 ? text.slice(open + 1).split("]")[0] : "";
    const pieces = list.split(",").filter((p) => p.trim() !== "");
    const texts = [];
    for (const piece of pieces) {
      const m = /^\s*"([A-Za-z0-9+/=]*)"\s*$/.exec(piece);
      if (m && isRecordText(m[1])) texts.push(m[1]);
    }
    return { texts, damaged: true, lost: pieces.length - texts.length };
  }

  // Keeps a damaged queue file aside and says once what was lost; the
  // records found in it are saved again by the caller.
  function keepDamaged(path, found) {
    const aside = File.keepAside(path);
    log("error", "%s is damaged: %d records recovered, %d unreadable pieces lost; %s", path, found.texts.length, found.lost,
      aside ? "the damaged file is kept as " + aside : "the damaged file could not be kept");
    CTip.showFlash({ title: found.lost > 0 ? `学习记录文件已损坏，已找回${found.texts.length}条，${found.lost}条无法找回` : `学习记录文件已损坏，已找回${found.texts.length}条` });
  }

  function learnRecordSettings() {
    const online = Session["onlineConfig"] && Session["onlineConfig"].ALIMQ;
    const alimq = typeof online === "string" ? DataNotation.parse(online) : online;
    if (!alimq || typeof alimq.learn_record !== "object" || alimq.learn_record === null) return null;
    return Object.assign({}, alimq.learn_record, CONFIG.ALIMQ);
  }

  function init() {
    const user = Session["user"];
    const account = user && user.basic && user.basic.account;
    if (!account) return log("error", "Cloud.init: no user");
    if (folder) destroy();
    folder = QMRDATA_USER + account + "/";
    try {
      const settings = learnRecordSettings();
      const timeout = settings && settings.sendTimeout;
      sendTimeout = Number.isInteger(timeout) && timeout > 0 ? timeout : DEFAULT_TIMEOUT;
      if (settings) mq = view.MQ_create(settings);
      else log("error", "Cloud.init: the online configuration holds no learn_record settings");
    } catch (e) {
      log("error", "Cloud.init: %s", e && e.message ? e.message : e);
      mq = null;
    }
    const found = readQueueFile(filePath());
    queue = found.texts.map((text) => ({ text, failures: 0, notBefore: 0, timeout: 0 }));
    if (found.damaged) {
      keepDamaged(filePath(), found);
      save();
    }
    inFlight = null;
    timer = Crontab.push(TICK, () => sendFrontMessage());
  }

  function refuse(record, why) {
    log("error", "Cloud.send: %s", why);
    if (record && typeof record === "object")
      for (const list of ["entity", "duration", "exam", "schedule"]) console.log(list + ": " + String(record[list]));
    CTip.showFlash({ title: "数据格式错误！" });
    return false;
  }

  // The message conversion of a Grpc object of our own (it never connects).
  function messages() {
    if (!converter) converter = view.Grpc_create(Net.PROTOS);
    return converter;
  }

  // Queues the record; false when it was refused (nothing queued).
  function send(record) {
    if (!folder) {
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
    let bytes = null;
    try {
      bytes = messages().valueToMsg(record, RECORD_TYPE);
    } catch (e) {
      return refuse(record, e && e.message ? e.message : String(e));
    }
    if (!bytes || !bytes.length) return refuse(record, "the record does not convert to a message");
    queue.push({ text: toBase64(bytes), failures: 0, notBefore: 0, timeout: 0 });
    save();
    return true;
  }

  // Starts sending the first record whose pause is over (with force, the
  // oldest record, pause or not); nothing while a record is in flight.
  function sendFrontMessage(force = false) {
    if (inFlight || !mq || !folder) return false;
    const now = Date.now();
    const entry = force ? queue[0] : queue.find((e) => e.notBefore <= now);
    if (!entry) return false;
    inFlight = entry;
    const accountFolder = folder;
    const producer = mq;
    const done = (ok, text) => finished(entry, accountFolder, producer, ok, text);
    entry.timeout = Math.max(entry.timeout, sendTimeout);
    const options = { data: fromBase64(entry.text), success: () => done(true), error: (text) => done(false, text) };
    if (entry.timeout > 0) options.timeout = entry.timeout;
    try {
      view.threadTask(producer, "send", options);
    } catch (e) {
      done(false, e && e.message ? e.message : e);
    }
    return true;
  }

  function finished(entry, accountFolder, producer, ok, text) {
    if (inFlight === entry) inFlight = null;
    if (producer !== mq || accountFolder !== folder) lateOutcome(entry, accountFolder, ok);
    else if (ok) {
      const at = queue.indexOf(entry);
      if (at >= 0) queue.splice(at, 1);
      save();
      if (ENV === "development") writeDebugCopy(entry.text);
    } else {
      entry.failures++;
      entry.notBefore = Date.now() + Math.min(LONGEST_PAUSE, FIRST_PAUSE * 2 ** Math.min(entry.failures - 1, 16));
      if (UNKNOWN_OUTCOME.test(String(text)) && entry.timeout > 0) {
        entry.timeout = Math.min(LONGEST_TIMEOUT, entry.timeout * 2);
        sendTimeout = Math.max(sendTimeout, entry.timeout);
      }
      log("error", "send front message failed, try again later (%s)", String(text));
    }
    const waiting = settled;
    settled = [];
    waiting.forEach((f) => f());
    // the next record goes at once instead of a tick later
    if (ok && producer === mq) sendFrontMessage();
  }

  // An outcome after the account was closed (leaving did not wait long
  // enough): a record that did arrive leaves the saved file, and the queue
  // when the account is open again; one that did not stays.
  function lateOutcome(entry, accountFolder, ok) {
    if (!ok) return;
    if (accountFolder === folder) {
      const again = queue.findIndex((e) => e.text === entry.text && e !== inFlight);
      if (again >= 0) queue.splice(again, 1);
      return save();
    }
    const texts = load(accountFolder);
    const at = texts.indexOf(entry.text);
    if (at < 0) return;
    texts.splice(at, 1);
    writeQueue(accountFolder, texts);
  }

  function writeDebugCopy(text) {
    try {
      const d = new Date();
      const pad = (n) => String(n).padStart(2, "0");
      const name = `cloud_${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}.json`;
      const value = messages().msgToValue(fromBase64(text), RECORD_TYPE);
      File.write(QMRDATA_CACHE + name, JSON.stringify({ status: "ok", data: value }));
    } catch (e) {
      log("error", "Cloud: debug copy: %s", e && e.message ? e.message : e);
    }
  }

  const pending = () => queue.length;
  const sending = () => inFlight !== null;

  // Calls next once no record is in flight (or after its time-out and
  // SETTLE_MARGIN), with the loading popup meanwhile.
  function afterInFlight(next) {
    if (!inFlight) return next();
    let called = false;
    const go = () => {
      if (called) return;
      called = true;
      CTip.hiddenLoading();
      next();
    };
    CTip.showLoading();
    settled.push(go);
    setTimeout(go, Math.max(inFlight.timeout, 5000) + SETTLE_MARGIN);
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
    if (typeof next !== "function") return queue.length > 0;
    if (!folder || queue.length === 0) return afterInFlight(next);
    const leave = (sync) => () => {
      CTip.hiddenTip();
      if (sync) sendFrontMessage(true);
      afterInFlight(next);
    };
    unsentPopup([{ text: "取消", func: leave(false) }, { text: "一键同步", func: leave(true) }]);
  }

  // Stops sending and saves the queue; the account is closed afterwards.
  function destroy() {
    if (timer !== -1) Crontab.remove(timer);
    timer = -1;
    save();
    if (mq) mq.destroy();
    mq = null;
    folder = null;
    queue = [];
    inFlight = null;
    settled = [];
    sendTimeout = 0;
  }

  return { init, send, sendFrontMessage, haveUnsyncMessage, destroy, pending, sending, unsentPopup, PICTURE };
})();

expose({ Cloud });
