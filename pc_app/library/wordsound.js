// Word pronunciations (British and American MP3s) kept in a keyed local
// database, so that each word crosses the network once. A word the server
// does not have is asked for once per run (until logout).
//
// Word texts come from course data and typing: they reach SQL only as bound
// parameters and URLs only percent-encoded; table and column names come from
// the tables below.
import { expose } from "../runtime/modules.js";
import { HOME, CONFIG } from "../config/config.js";
import { Crontab } from "./crontab.js";
import { File } from "./file.js";
import { Log } from "./log.js";
import { Net } from "./net.js";
import { SQLite } from "./sqlite.js";
import { Session } from "../shell/session.js";

export const WordSound = (function () {
  const PronunciationUK = 1;
  const PronunciationUS = 2;
  const KINDS = {
    [PronunciationUK]: { path: "uk", table: "sound_uk", audio: "audio_uk" },
    [PronunciationUS]: { path: "us", table: "sound_us", audio: "audio_us" },
  };
  const DIR = HOME + "data/system/";
  const FILE = DIR + "word_sound.db";
  const COLUMNS = "word\tTEXT NOT NULL UNIQUE," + "sound\tBLOB," + "create_at\tINTEGER," + "PRIMARY KEY(word));";
  const CREATE_SQL = "CREATE TABLE sound_uk (" + COLUMNS + "CREATE TABLE sound_us (" + COLUMNS;
  // Course types whose words are spoken British only, whatever the
  // pupil chose: literacy, phonetic symbols and pinyin.
  const BRITISH_ONLY_TYPES = [5, 6, 7];
  const PREFETCH_INTERVAL_MS = 800;
  const LETTERS = "abcdefghijklmnopqrstuvwxyz".split("");

  let db = null;
  const missing = new Set(); // "kind:name" the server answered it does not have
  const fetching = new Map(); // "kind:name" -> callers waiting for that transfer
  const prefetchQueue = []; // {name, kind} not started yet
  let prefetchTimer = -1;

  const log = (level, ...args) => Log[level](...args);
  const call = (f, ...args) => {
    if (typeof f !== "function") return;
    try {
      f(...args);
    } catch (e) {
      log("error", "word sound callback failed: %s", e && e.message ? e.message : e);
    }
  };
  const kindOf = (kind) => KINDS[kind] || KINDS[PronunciationUK];
  const keyOf = (name, kind) => kindOf(kind).path + ":" + name;
  const nowSeconds = () => Math.floor(Date.now() / 1000);
  // Bytes arrive as an ArrayBuffer or a typed array.
  const hasBytes = (data) => data != null && (data.byteLength > 0 || data.length > 0);

  function userPronunciation() {
    const control = Session.user && Session.user.playControl;
    return control && Number(control.pronunciationType) === PronunciationUS ? PronunciationUS : PronunciationUK;
  }

  function britishOnly(courseType, subjectId) {
    return Number(subjectId) === CONFIG.COURSE.composition.subject || BRITISH_ONLY_TYPES.includes(Number(courseType));
  }

  function normalise(word) {
    return (word.includes(".mp3") ? word : word + ".mp3").toLowerCase();
  }

  // The content host from the online configuration when it names one.
  function host() {
    const online = Session.onlineConfig && Session.onlineConfig.WORD_SOUND_URL;
    const base = typeof online === "string" && online !== "" ? online : CONFIG.WORD_SOUND_URL;
    return base.endsWith("/") ? base : base + "/";
  }

  function soundUrl(name, kind, letter) {
    return host() + kindOf(kind).path + "/" + encodeURIComponent(letter) + "/" + encodeURIComponent(name);
  }

  function stored(name, kind) {
    if (!db) return null;
    const row = db.select(kindOf(kind).table, "*", ["word = ?", name]).rowAsObject();
    return row && hasBytes(row.sound) ? row.sound : null;
  }

  function store(name, kind, data) {
    if (!hasBytes(data)) {
      log("error", "save word sound failed, data is empty.");
      return;
    }
    if (!db) return;
    // A name stored meanwhile keeps its first sound.
    db.exec("INSERT OR IGNORE INTO " + kindOf(kind).table + "(word,sound,create_at) VALUES(?,?,?);",
            [name, data, nowSeconds()]);
  }

  // One transfer per name at a time: later callers wait for the same answer.
  function fetch(name, kind, letter, waiter, fromPrefetch) {
    const key = keyOf(name, kind);
    if (fetching.has(key)) {
      if (waiter) fetching.get(key).push(waiter);
      return;
    }
    fetching.set(key, waiter ? [waiter] : []);
    const finish = (ok, data) => {
      const waiters = fetching.get(key) || [];
      fetching.delete(key);
      for (const w of waiters) ok ? call(w.success, data) : call(w.error);
    };
    const id = Net.G({
      url: soundUrl(name, kind, letter),
      output: Symbol.for("bytes"),
      success(data) {
        store(name, kind, data);
        if (hasBytes(data)) return finish(true, data);
        finish(false);
      },
      error(text, status) {
        log("error", "server have no sound: %s", name);
        // Only an answer of the server says it lacks the word; a network
        // that is down does not make the word missing for the whole run.
        if (!fromPrefetch && status >= 400) missing.add(key);
        finish(false);
      },
    });
    if (id === undefined) finish(false);
  }

  function startNextPrefetch() {
    const next = prefetchQueue.shift();
    if (next) fetch(next.name, next.kind, next.name.charAt(0), null, true);
    if (prefetchQueue.length === 0) {
      log("info", "cache sound done.");
      prefetchTimer = Crontab.remove(prefetchTimer);
    }
  }

  const self = {
    PronunciationUK,
    PronunciationUS,

    init() {
      if (db) return true;
      File.mkdir(DIR);
      const password = CONFIG.WORD_SOUND_PASSWORD;
      if (File.isExists(FILE)) {
        db = SQLite.open(FILE, password, true);
        if (!db) log("error", "word sound database cannot be opened, made again: %s", FILE);
      }
      // Only a cache: a file that cannot be opened is made again.
      if (!db) db = SQLite.create(FILE, CREATE_SQL, password, true);
      if (!db) log("error", "word sound database cannot be created: %s", FILE);
      return db !== null;
    },

    cacheAllLetters() {
      self.cacheSound(LETTERS, PronunciationUK);
      self.cacheSound(LETTERS, PronunciationUS);
    },

    cacheSound(words, kind) {
      if (!Array.isArray(words)) return;
      for (const word of words) {
        if (typeof word !== "string" || word === "") continue;
        const name = normalise(word);
        const key = keyOf(name, kind);
        if (fetching.has(key) || prefetchQueue.some((p) => keyOf(p.name, p.kind) === key)) continue;
        if (stored(name, kind)) continue;
        prefetchQueue.push({ name, kind });
      }
      // A logout during the pre-fetch removed its timer: it starts again.
      if (prefetchQueue.length > 0 && !Crontab.running(prefetchTimer))
        prefetchTimer = Crontab.push(PREFETCH_INTERVAL_MS, startNextPrefetch);
    },

    // The sound always comes through `success`; a fetch never holds the
    // page, so `async` false is answered later as well.
    sound(word, kind, success, error, async = false) {
      if (typeof word !== "string") {
        log("error", "get sound error, word not is string.");
        return call(error);
      }
      if (word === "") {
        log("error", "get sound error, word is empty.");
        return call(error);
      }
      const name = normalise(word);
      if (missing.has(keyOf(name, kind))) {
        log("error", "get sound error, %s in not exists queue.", name);
        return call(error);
      }
      const data = stored(name, kind);
      if (data) return call(success, data);
      const letter = (name.match(/[a-z]/) || [name.charAt(0)])[0];
      fetch(name, kind, letter, { success, error }, false);
    },

    soundLocal(wordId, word, kind, courseDb, success, error, async = false) {
      if (!Number.isInteger(wordId)) {
        log("error", "get sound error, word id not is integer.");
        return call(error);
      }
      const row = courseDb ? courseDb.select("res", kindOf(kind).audio, ["word_id = ?", wordId]).rowAsObject() : null;
      const data = row ? row[kindOf(kind).audio] : null;
      if (hasBytes(data)) return call(success, data);
      log("info", "table res not exists audio, request remote");
      self.sound(word, kind, success, error, async);
    },

    soundExamLocal(wordId, word, kind, courseDb, success) {
      if (!courseDb) return false;
      const column = kindOf(kind).audio;
      const row = courseDb.select("exam", column, ["type = 1 AND word_id = ?", wordId], "GROUP BY word_id").rowAsObject();
      if (!row) return false;
      call(success, row[column]);
      return true;
    },

    // The pupil's pronunciation, a setting of the account (the course
    // page's switch changes it); British without one.
    userPronunciation,

    // Whether a course is spoken British only: the Chinese subject's
    // courses and the British-only course types. Such a course offers no
    // choice.
    britishOnly,

    // The pronunciation a course's words are played in.
    coursePronunciation(courseType, subjectId) {
      return britishOnly(courseType, subjectId) ? PronunciationUK : userPronunciation();
    },

    clearnNotExistsQueue() {
      missing.clear();
    },

    uninit() {
      prefetchTimer = Crontab.remove(prefetchTimer);
      prefetchQueue.length = 0;
      if (db) SQLite.close(db);
      db = null;
    },
  };
  return Object.freeze(self);
})();

expose({ WordSound });
