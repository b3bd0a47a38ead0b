// `Dictionary`: the downloaded English-Chinese dictionaries of the online
// configuration's "DICT" list (keyed databases in the system folder), with
// prefix guesses while the pupil types, full entries and Chinese-to-English
// look-ups.
//
// Keywords come from typing and from dictionary texts: they reach SQL only
// as bound parameters, and a LIKE pattern escapes "%", "_" and the escape
// character itself, so "100%" finds the headword "100%" and nothing else.
import { expose } from "../../runtime/modules.js";
import { Init } from "./init.js";
import { Session } from "../../shell/session.js";
import { DataNotation } from "../../runtime/notation.js";
import { Log } from "../../library/log.js";
import { CTip } from "../components/tip/tip.js";
import { QMRDATA_SYS } from "../../config/config.js";
import { SQLite } from "../../library/sqlite.js";
import { File } from "../../library/file.js";

export const Dictionary = (function () {
  const ESCAPE = "\\";
  const FIELDS = "id,word,form,basic_explaination";
  const ONLINE_DICT_URL = "https://dict.cn/";
  // The longest text looked up, in characters. Headwords are words and
  // short phrases (the longest English words have 45 letters), so a longer
  // text begins or matches no headword and is answered without a query;
  // SQLite refuses a LIKE pattern past 50,000 bytes, which a pasted text
  // reached.
  const LONGEST_TEXT = 100;
  const lookable = (text) => typeof text === "string" && text !== "" && text.length <= LONGEST_TEXT;
  // SQLite's words for a dictionary file it cannot read.
  const FILE_FAILURE = /malformed|not a database|disk I\/O error/i;

  // The keyword as a literal inside a LIKE pattern.
  const escapeLike = (text) => text.replace(/[\\%_]/g, (c) => ESCAPE + c);

  // SQLite can use the word index only for a LIKE without ESCAPE, so every
  // look-up narrows with the keyword's literal lead (the part before any
  // wildcard character) and then checks the escaped pattern itself.
  // `prefix`: the keyword may be followed by anything.
  function wordCondition(keyword, prefix) {
    const lead = keyword.split(/[\\%_]/)[0];
    const narrowing = lead === keyword && !prefix ? lead : lead + "%";
    return { text: "word LIKE ? AND word LIKE ? ESCAPE '\\'", params: [narrowing, escapeLike(keyword) + (prefix ? "%" : "")] };
  }

  const wholeNumber = (value, fallback) => (Number.isInteger(value) && value >= 0 ? value : fallback);

  function fileName(url) {
    const name = typeof url === "string" ? url.split("?")[0].split("/").pop() : "";
    return name && name !== "." && name !== ".." && !/[\\/\x00-\x1f]/.test(name) ? name : "";
  }

  function configList() {
    const raw = Session.onlineConfig ? Session.onlineConfig.DICT : undefined;
    if (Array.isArray(raw)) return raw;
    if (typeof raw !== "string") return null;
    try {
      const list = DataNotation.parse(raw);
      return Array.isArray(list) ? list : null;
    } catch (e) {
      return null;
    }
  }

  class OpenError extends Error {}

  const DAMAGED_TEXT = "词典文件已损坏，正在重新下载";
  // The dictionary files found damaged in this run: the pupil hears of each
  // once, and the start's version check fetches it again.
  const damaged = new Set();

  function fetchAgain(path) {
    if (damaged.has(path)) return;
    damaged.add(path);
    Log.error("dictionary %s is damaged, fetching it again", path);
    CTip.showFlash({ title: DAMAGED_TEXT });
    Init.fetchDictAgain(path.split("/").pop());
  }

  // Whether a failed look-up was the file's fault: SQLite says the file is
  // damaged, or the file no longer answers a plain read of its table (not
  // a database, a wrong key, the table missing). Otherwise SQLite refused
  // the query's text (a pattern too complex, too many terms) and the file
  // is sound.
  function fileFailed(db) {
    if (FILE_FAILURE.test(db.error || "")) return true;
    const probe = db.exec("SELECT " + FIELDS + " FROM dict LIMIT 1");
    if (probe !== null && typeof probe === "object" && !Array.isArray(probe)) probe.close();
    return probe === null;
  }

  function openItem(item) {
    const name = item ? fileName(item.url) : "";
    const path = name ? QMRDATA_SYS + name : "";
    const db = path ? SQLite.open(path, typeof item.password === "string" ? item.password : "") : null;
    if (!db && path && File.isExists(path)) fetchAgain(path);
    return { db, path };
  }

  class Dictionary {
    constructor() {
      const list = configList();
      if (!list) throw new OpenError("parse online config failed");
      this.config = list;
      this.index = 0;
      this.dbs = {};
      list.forEach((item, i) => {
        const { db, path } = openItem(item);
        if (!db) {
          Log.error("SQLite open %s failed", path || String(item && item.url));
          this.destroy();
          throw new OpenError("SQLite open " + (path || "dictionary") + " failed");
        }
        this.dbs[i] = db;
      });
      if (!list.length) throw new OpenError("parse online config failed");
    }

    // The chosen dictionary's connection; one closed as damaged opens
    // again once its new copy has arrived.
    db() {
      const item = this.config[this.index];
      const fetching = Init.fetchingDict(fileName(item && item.url));
      if (!this.dbs[this.index] && !fetching) this.dbs[this.index] = openItem(item).db;
      return this.dbs[this.index] || null;
    }

    // A query that fails because of the file (not one without rows, nor one
    // SQLite refuses for its text) means a damaged file: its connection is
    // closed, so that the fresh copy is opened anew.
    rows(sql, params) {
      const db = this.db();
      if (!db) return [];
      const result = db.select("dict", sql.fields, [sql.where, ...params]).recordset;
      const rows = db.asObject();
      // no rows leave [code, changes]; a failed statement null; a failed
      // read of the rows a recordset and no rows
      if (Array.isArray(result) || (result !== null && rows !== null)) return rows || [];
      if (!fileFailed(db)) return [];
      SQLite.close(db);
      delete this.dbs[this.index];
      fetchAgain(db.path);
      return [];
    }

    // Entries whose word begins with the keyword (letter case aside).
    guess(keyword, limit = 50, offset = 0) {
      if (!lookable(keyword)) return [];
      const c = wordCondition(keyword, true);
      return this.rows({ fields: FIELDS, where: c.text + " LIMIT ? OFFSET ?" },
        [...c.params, wholeNumber(limit, 50), wholeNumber(offset, 0)]);
    }

    // The full entry of an English item; for a Chinese item the item itself
    // with `english_list`, the entries of the English words it lists.
    search(item) {
      if (!item || typeof item !== "object") return null;
      if (Number(item.form) === 2) {
        const parts = String(item.basic_explaination || "").split(";").map((p) => p.trim()).filter(lookable);
        if (!parts.length) return null;
        const conditions = parts.map((p) => wordCondition(p, false));
        const list = this.rows({ fields: "*", where: conditions.map((c) => "(" + c.text + ")").join(" OR ") },
          conditions.flatMap((c) => c.params));
        return Object.assign({}, item, { english_list: list });
      }
      const rows = this.rows({ fields: "*", where: "id = ? LIMIT 1" }, [Number(item.id)]);
      return rows.length ? rows[0] : null;
    }

    // The first entry whose word equals `word` apart from letter case.
    searchWord(word) {
      if (!lookable(word)) return null;
      const c = wordCondition(word, false);
      const rows = this.rows({ fields: "*", where: c.text + " LIMIT 1" }, c.params);
      return rows.length ? rows[0] : null;
    }

    selectDict(index) {
      if (Number.isInteger(index) && this.dbs[index]) this.index = index;
      return this.index;
    }

    getSelectDict() {
      return this.config[this.index];
    }

    getLocalDictList() {
      return this.config;
    }

    getOnlineDict() {
      return ONLINE_DICT_URL;
    }

    destroy() {
      for (const db of Object.values(this.dbs)) SQLite.close(db);
      this.dbs = {};
    }
  }

  Dictionary.OpenError = OpenError;
  Dictionary.escapeLike = escapeLike;
  return Dictionary;
})();

expose({ Dictionary });
