// The client's log: records go to the console and to the keyed log
// database "app.db" in the log folder (CONFIG.LOG). The log never throws.
// Records made before the first init wait in memory and go into the
// database when init opens it (the boot opens it once the first screen
// shows: opening a keyed database takes a while); without its database
// (after uninit, or when the file cannot be made) records reach the
// console only.
import { expose } from "../runtime/modules.js";
import { CONFIG } from "../config/config.js";
import { File } from "./file.js";
import { SQLite } from "./sqlite.js";
import { Integer } from "../runtime/integer.js";
import { Session } from "../shell/session.js";
import { DataNotation } from "../runtime/notation.js";

export const Log = (function () {
  const LEVELS = { ALWAYS: 0, ERROR: 1, ACTION: 2, WARNING: 3, INFO: 4 };
  const RETENTION_SECONDS = 30 * 24 * 60 * 60;
  const TABLE_SQL =
    "CREATE TABLE logs (id INTEGER NOT NULL DEFAULT 1 PRIMARY KEY AUTOINCREMENT,version TEXT,level TEXT,msg TEXT,created_at INTEGER);";
  // printf conversions: flags, width, precision, type.
  const PLACEHOLDERS = /%([-+ 0#]*)(\d*)(?:\.(\d+))?([sdiufxXcv%])/g;

  let db = null;
  // Records made before the first init; null once it ran.
  let early = [];
  const self = { mq: null };

  const now = () => Integer.div(Date.now(), 1000);

  // An unknown level name, or one whose number is 0, keeps ERROR and above.
  function configuredLevel() {
    const n = LEVELS[CONFIG.LOG.LEVEL];
    return n ? n : LEVELS.ERROR;
  }

  function textOf(v) {
    if (typeof v === "string") return v;
    if (typeof v === "symbol") return v.description;
    if (v !== null && typeof v === "object") {
      try {
        return JSON.stringify(v);
      } catch (e) {
        return String(v);
      }
    }
    return String(v);
  }

  function convert(v, flags, width, precision, type) {
    let out;
    switch (type) {
      case "d": case "i": case "u": out = String(Math.trunc(Number(v)) || 0); break;
      case "f": out = (Number(v) || 0).toFixed(precision === undefined ? 6 : Number(precision)); break;
      case "x": out = (Math.trunc(Number(v)) || 0).toString(16); break;
      case "X": out = (Math.trunc(Number(v)) || 0).toString(16).toUpperCase(); break;
      case "c": out = typeof v === "number" ? String.fromCharCode(v) : textOf(v).charAt(0); break;
      default: out = textOf(v); if (precision !== undefined) out = out.slice(0, Number(precision));
    }
    const w = Number(width) || 0;
    if (out.length >= w) return out;
    if (flags.includes("-")) return out.padEnd(w);
    return out.padStart(w, flags.includes("0") && "dixXuf".includes(type) ? "0" : " ");
  }

  // Formats with one value the way printf would with one argument: the
  // first placeholder takes the value, "%%" becomes "%", later placeholders
  // stay for the next value.
  function formatOnce(text, value) {
    let filled = false;
    return text.replace(PLACEHOLDERS, (all, flags, width, precision, type) => {
      if (type === "%") return "%";
      if (filled) return all;
      filled = true;
      return convert(value, flags, width, precision, type);
    });
  }

  // Each value in turn fills the first placeholder still open; a text
  // without values is left as it is.
  function format(args) {
    let text = textOf(args[0]);
    for (let k = 1; k < args.length; k++) text = formatOnce(text, args[k]);
    return text;
  }

  function write(level, args) {
    try {
      const text = "[TIS][" + level + "]: " + format(args);
      if (LEVELS[level] > configuredLevel()) return;
      if (CONFIG.LOG.PRINT_CONSOLE) console.log(text);
      const record = { version: CONFIG.VERSION, created_at: now(), level: level, msg: text };
      if (db) db.insert("logs", record);
      else if (early) early.push(record);
    } catch (e) {
      console.log("Log: " + (e && e.message ? e.message : e));
    }
  }

  // Records are many and small and written on the script thread: with the
  // write-ahead journal a record costs no wait for the disk (a crash of the
  // program loses none; a power cut may lose the last ones).
  function writeAhead(connection) {
    const mode = connection.exec("PRAGMA journal_mode=WAL");
    if (mode !== null && typeof mode === "object" && !Array.isArray(mode)) mode.close();
    connection.exec("PRAGMA synchronous=NORMAL");
  }

  self.always = (...args) => write("ALWAYS", args);
  self.error = (...args) => write("ERROR", args);
  self.action = (...args) => write("ACTION", args);
  self.warning = (...args) => write("WARNING", args);
  self.info = (...args) => write("INFO", args);
  self.format = (...args) => format(args);

  // Opens the log database, or makes a new one when the file is missing or
  // cannot be opened with the password (another key, damage), then drops
  // the old records. The log closes it itself (freeBySelf): closing every
  // pooled database at logout leaves it open.
  self.init = function () {
    try {
      const dir = CONFIG.LOG.DIR;
      if (!File.isExists(dir)) File.mkdir(dir);
      self.always("log dir %s", dir);
      const path = dir + CONFIG.LOG.FILE;
      const password = CONFIG.LOG.PASSWORD;
      // Without its password the log would be written in the clear.
      if (!password) {
        console.log("Log.init: no log password is set; the log stays on the console");
        return;
      }
      // A first run has no log file yet: that is no failure.
      const existed = File.isExists(path);
      db = existed ? SQLite.open(path, password, true) : null;
      if (!db) {
        if (existed) self.error("open log file failed: ");
        else self.info("no log file yet (a first run): %s", path);
        self.info("create log file...");
        db = SQLite.create(path, TABLE_SQL, password, true);
      }
      if (db) {
        writeAhead(db);
        if (early) for (const record of early) db.insert("logs", record);
      }
      self.removePastedLog();
    } catch (e) {
      db = null;
      console.log("Log.init: " + (e && e.message ? e.message : e));
    } finally {
      early = null;
    }
  };

  self.removePastedLog = function () {
    if (!db) return;
    try {
      db.remove("logs", ["created_at < ?", now() - RETENTION_SECONDS]);
    } catch (e) {
      console.log("Log.removePastedLog: " + e.message);
    }
  };

  // The message-queue producer for error logs, from the online
  // configuration's "ALIMQ" "error_log" settings with the client's tag and
  // time-out; null when they are missing. Records are not sent through it.
  self.initMQ = function () {
    try {
      const online = Session.onlineConfig && Session.onlineConfig.ALIMQ;
      const alimq = typeof online === "string" ? DataNotation.parse(online) : online;
      if (!alimq || typeof alimq.error_log !== "object" || alimq.error_log === null) {
        self.error("Log.initMQ: the online configuration holds no error_log settings");
        return (self.mq = null);
      }
      const settings = Object.assign({}, alimq.error_log, { tag: CONFIG.ALIMQ.tag, sendTimeout: CONFIG.ALIMQ.sendTimeout });
      self.mq = view.MQ_create(settings);
    } catch (e) {
      self.error("Log.initMQ: %s", e && e.message ? e.message : e);
      self.mq = null;
    }
    return self.mq;
  };

  self.uninit = function () {
    if (!db) return;
    try {
      SQLite.close(db);
    } catch (e) {
      console.log("Log.uninit: " + e.message);
    }
    db = null;
  };

  return self;
})();

expose({ Log });
