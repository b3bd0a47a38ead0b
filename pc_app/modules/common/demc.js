// The memory-curve queue behind every learning screen: the order of a
// lesson's words, the repetitions of a word answered wrongly at growing
// distances, the colour of each repetition, and the wrong words due for
// review. The distances come from the online configuration
// ("REPEAT_ALGORITHM"), so the service tunes the curve without a new client.
//
// Entries are texts: "id" (a word shown for the first time) or "id-n" (its
// repetition at stage n).
import { expose } from "../../runtime/modules.js";
import { Session } from "../../shell/session.js";
import { DataNotation } from "../../runtime/notation.js";

export const DemC = (function () {
  const DEFAULT_COLORS = ["#FF0000", "#ff4600", "#946e02", "#008b2d", "#0076aa", "#660066", "#081189", "#000000"];
  const UNIT_SECONDS = { minute: 60, hour: 3600, day: 86400 };
  const SPELL_COURSE = 3;

  // The parsed configuration, shared by every queue of this page; read at
  // the first queue made once the configuration is there. A failed read is
  // not kept, so a later queue reads the configuration that came meanwhile.
  let repeatAlgorithm = null;

  // Where the queue's errors are logged: the shell hands the log in at
  // boot (`useLog`), so the queue imports no part of the page and runs
  // under node as it stands.
  let log = { error() {} };

  // The error a screen shows when the curve cannot be read; its message is
  // meant for the pupil, its detail for the log.
  class ConfigError extends Error {
    constructor(detail) {
      super("学习曲线配置无效，请检查网络后重新进入课程。");
      this.name = "DemCConfigError";
      this.detail = detail;
    }
  }

  function assert(condition, text) {
    if (!condition) throw new Error("DemC assertion failed: " + text);
  }

  const isCount = (v) => Number.isInteger(v) && v >= 0;
  function sequenceAt(tree, path) {
    let v = tree;
    for (const key of path) v = v !== null && typeof v === "object" ? v[key] : undefined;
    if (!Array.isArray(v) || !v.every(isCount)) throw new ConfigError(path.join(".") + " is not a list of whole numbers");
    return v;
  }

  function readConfiguration() {
    const online = Session.onlineConfig;
    const text = online ? online["REPEAT_ALGORITHM"] : undefined;
    if (text === undefined || text === null || text === "") throw new ConfigError("the online configuration holds no REPEAT_ALGORITHM");
    let tree;
    try {
      tree = typeof text === "string" ? DataNotation.parse(text) : text;
    } catch (e) {
      throw new ConfigError("REPEAT_ALGORITHM does not parse: " + e.message);
    }
    const unit = tree && tree.review_repeat ? tree.review_repeat.unit : undefined;
    if (!Object.prototype.hasOwnProperty.call(UNIT_SECONDS, unit)) throw new ConfigError("review_repeat.unit is not minute, hour or day: " + unit);
    return {
      general: sequenceAt(tree, ["learn_repeat", "sequence", "general"]),
      spell: sequenceAt(tree, ["learn_repeat", "sequence", "spell"]),
      review: sequenceAt(tree, ["review_repeat", "sequence"]),
      unit,
    };
  }

  function algorithm() {
    if (repeatAlgorithm === null) {
      try {
        repeatAlgorithm = readConfiguration();
      } catch (e) {
        log.error("DemC: %s", e.detail || e.message);
        throw e;
      }
    }
    return repeatAlgorithm;
  }

  // {id, stage}: stage null for a plain entry.
  function parseEntry(entry) {
    const text = String(entry);
    const hyphen = text.indexOf("-");
    if (hyphen < 0) return { id: text, stage: null };
    return { id: text.slice(0, hyphen), stage: parseInt(text.slice(hyphen + 1), 10) };
  }
  const entryOf = (id, stage) => id + "-" + stage;

  // "YYYY-MM-DD", optionally with " HH:MM" or " HH:MM:SS" ("/" and "T"
  // accepted as separators), read as local time; anything else is null.
  const DATE = /^\s*(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$/;
  function parseLocalDate(text) {
    const m = typeof text === "string" ? DATE.exec(text) : null;
    if (!m) return null;
    const [year, month, day, hour, minute, second] = m.slice(1).map((v) => (v === undefined ? 0 : Number(v)));
    const date = new Date(year, month - 1, day, hour, minute, second);
    // 2024-02-30 or 25:00 would roll over into another day: not a date
    if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day || date.getHours() !== hour
        || date.getMinutes() !== minute || date.getSeconds() !== second) return null;
    return date;
  }

  // Stages below this have their "-n" and each word's texts kept: a curve
  // is a few stages long.
  const KEPT_STAGES = 64;
  const kept = (stage) => stage >= 0 && stage < KEPT_STAGES;
  const SUFFIXES = [];
  function repetitionText(id, stage) {
    if (!kept(stage)) return entryOf(id, stage);
    return id + (SUFFIXES[stage] || (SUFFIXES[stage] = "-" + stage));
  }

  // One word's repetitions as a queue knows them: its id and the texts of
  // its stages, kept for the queue's life so that a rebuild neither cuts
  // the id out of an entry again nor writes a stage's text again. `pass`
  // marks the rebuild that took the word's first repetition.
  class Chain {
    constructor(id) {
      this.id = id;
      this.texts = [];
      this.pass = 0;
    }
    text(stage) {
      if (!kept(stage)) return repetitionText(this.id, stage);
      return this.texts[stage] || (this.texts[stage] = repetitionText(this.id, stage));
    }
    // An entry already written as this stage's text stands for it.
    keep(stage, entry) {
      if (!kept(stage)) return entry;
      return this.texts[stage] || (this.texts[stage] = entry);
    }
  }

  // The stage of the repetition entry `text` (its first hyphen at
  // `hyphen`) when written as plain decimal digits, as it always is once
  // the queue has been rebuilt; else -1 (parseInt's reading then, and the
  // text rewritten: "5-01" as 5-1, "5-2x" as 5-2).
  function plainStage(text, hyphen) {
    const digits = text.length - hyphen - 1;
    if (digits < 1 || digits > 9 || (digits > 1 && text.charCodeAt(hyphen + 1) === 48)) return -1;
    let stage = 0;
    for (let k = hyphen + 1; k < text.length; k++) {
      const d = text.charCodeAt(k) - 48;
      if (d < 0 || d > 9) return -1;
      stage = stage * 10 + d;
    }
    return stage;
  }

  // The key of the id ending at `end` in `text`, telling ids apart without
  // cutting them out: the number of a plain decimal id (what the lessons
  // use), else the id text.
  function idKey(text, end) {
    if (end < 1 || end > 15 || (end > 1 && text.charCodeAt(0) === 48)) return text.slice(0, end);
    let key = 0;
    for (let k = 0; k < end; k++) {
      const d = text.charCodeAt(k) - 48;
      if (d < 0 || d > 9) return text.slice(0, end);
      key = key * 10 + d;
    }
    return key;
  }

  // Entries as parallel lists rather than an object each: text, stage and
  // chain (null for a first-time entry), and for the split's records the
  // position. A rebuilt queue holds tens of thousands of entries; the lists
  // belong to their queue and are written over by each rebuild, so that a
  // rebuild makes no garbage but the new queue itself.
  class Entries {
    constructor() {
      this.texts = [];
      this.stages = [];
      this.chains = [];
      this.positions = [];
      this.length = 0;
    }
    push(text, stage, chain) {
      const k = this.length++;
      this.texts[k] = text;
      this.stages[k] = stage;
      this.chains[k] = chain;
    }
    pushFrom(other, k) {
      this.push(other.texts[k], other.stages[k], other.chains[k]);
    }
    insertAt(k, text, stage, chain, position) {
      for (let j = this.length; j > k; j--) {
        this.texts[j] = this.texts[j - 1];
        this.stages[j] = this.stages[j - 1];
        this.chains[j] = this.chains[j - 1];
        this.positions[j] = this.positions[j - 1];
      }
      this.length++;
      this.texts[k] = text;
      this.stages[k] = stage;
      this.chains[k] = chain;
      this.positions[k] = position;
    }
  }

  // The records put into the plain entries (the first `plainCount` of
  // `plain`) in sorted order, into `out`: each just before the first plain
  // entry at or after its position, or at the end when its position is past
  // the end (always with at most one plain entry). Records come by
  // ascending position, and the entries between a record's position and
  // the last one placed are all repetitions, so one merge walk finds every
  // place.
  function place(plain, plainCount, records, out) {
    const positions = records.positions;
    out.length = 0;
    let next = 0;
    let r = 0;
    for (; r < records.length; r++) {
      if (plainCount <= 1 || positions[r] >= out.length + plainCount - next) break;
      while (out.length < positions[r]) out.push(plain[next++], null, null);
      out.pushFrom(records, r);
    }
    while (next < plainCount) out.push(plain[next++], null, null);
    for (; r < records.length; r++) out.pushFrom(records, r);
  }

  class Queue {
    constructor(courseType, colors) {
      const config = algorithm();
      this.queue = [];
      this.learnRepeat = Number(courseType) === SPELL_COURSE ? config.spell.slice() : config.general.slice();
      this.reviewRepeat = config.review.slice();
      this.color = Array.isArray(colors) ? colors : DEFAULT_COLORS.slice();
      this.chains = new Map();
      this.pass = 0;
      this.scratch = null;
    }

    set(entries) {
      this.queue = entries.map(String);
    }
    pushFront(entry) {
      this.queue.unshift(String(entry));
    }
    popFront() {
      return this.queue.shift();
    }
    pushBack(entry) {
      this.queue.push(String(entry));
    }
    haveNext() {
      return this.queue.length > 0;
    }
    haveWord(id) {
      const wanted = String(id);
      return this.queue.some((entry) => parseEntry(entry).id === wanted);
    }

    // {entry, color}: the front entry (null on an empty queue) and the
    // colour of its stage (undefined beyond the colour list).
    next() {
      if (this.queue.length === 0) return { entry: null, color: this.color[0] };
      const entry = this.queue.shift();
      const stage = parseEntry(entry).stage;
      return { entry, color: this.color[stage === null ? 0 : stage] };
    }

    // Rebuilds the queue after the word `wrongId` was answered wrongly: its
    // chain restarts at stage 1 right after the next word, and every chain
    // is spaced again from its first remaining repetition.
    error(wrongId) {
      const E = String(wrongId);
      const queue = this.queue;
      const pass = ++this.pass;
      if (this.scratch === null) this.scratch = { plain: [], records: new Entries(), walk: new Entries() };
      const { plain, records, walk } = this.scratch;
      // Split: the plain entries in order; of the repetitions, the first
      // one of each word but the wrong one, with its position.
      let plainCount = 0;
      records.length = 0;
      for (let i = 0; i < queue.length; i++) {
        const entry = String(queue[i]);
        const hyphen = entry.indexOf("-");
        if (hyphen < 0) {
          plain[plainCount++] = entry;
          continue;
        }
        if (hyphen === E.length && entry.startsWith(E)) continue;
        const chain = this.chainOf(entry, hyphen);
        if (chain.pass === pass) continue;
        chain.pass = pass;
        let stage = plainStage(entry, hyphen);
        let text;
        if (stage >= 0) text = chain.keep(stage, entry);
        else {
          stage = parseInt(entry.slice(hyphen + 1), 10);
          text = chain.text(stage);
        }
        records.push(text, stage, chain);
        records.positions[records.length - 1] = i;
      }
      // The split leaves the records by ascending position; the wrong word's
      // goes after those before it or at its place with a stage not lower.
      const position = queue.length > 0 ? 1 : 0;
      const positions = records.positions;
      let at = 0;
      while (at < records.length && (positions[at] < position || (positions[at] === position && !(records.stages[at] < 1)))) at++;
      const wrong = this.chainOf(E, E.length);
      records.insertAt(at, wrong.text(1), 1, wrong, position);
      place(plain, plainCount, records, walk);
      this.queue = this.spaced(walk);
    }
    // The chain of the id ending at `end` in `text`.
    chainOf(text, end) {
      const key = idKey(text, end);
      let chain = this.chains.get(key);
      if (chain === undefined) {
        chain = new Chain(text.slice(0, end));
        this.chains.set(key, chain);
      }
      return chain;
    }
    // Spacing pass: walking from the front (over what it inserts as well),
    // each repetition id-n puts id-(n+1) element n of the curve + 1 places
    // behind it, or at the end; the pass ends at a repetition whose word
    // already holds the last place. The entries ahead of the walk start at
    // `head`; an entry put a few places ahead moves those few one place
    // back, into the slot just walked.
    spaced(entries) {
      const curve = this.learnRepeat;
      const { texts, stages, chains } = entries;
      const done = [];
      let head = 0;
      while (head < entries.length) {
        const stage = stages[head];
        const chain = chains[head];
        done.push(texts[head++]);
        // first-time entries, the curve's last stage and unreadable stages
        // are passed over
        if (stage === null || !(stage + 1 <= curve.length)) continue;
        // with nothing ahead, the last entry is this one
        const last = entries.length - 1;
        if (chains[last] === chain || (chains[last] === null && texts[last] === chain.id)) {
          while (head < entries.length) done.push(texts[head++]);
          break;
        }
        // a negative stage ("5--1") has no distance: its next one comes next
        const offset = stage >= 0 ? curve[stage] : 0;
        const text = chain.text(stage + 1);
        if (offset >= entries.length - head) {
          entries.push(text, stage + 1, chain);
          continue;
        }
        head--;
        for (let k = head; k < head + offset; k++) {
          texts[k] = texts[k + 1];
          stages[k] = stages[k + 1];
          chains[k] = chains[k + 1];
        }
        texts[head + offset] = text;
        stages[head + offset] = stage + 1;
        chains[head + offset] = chain;
      }
      return done;
    }

    // A word answered wrongly in a test moves every repetition of it one
    // stage on; a first-time entry of it cannot be in a test.
    adjustTestError(id) {
      const wanted = String(id);
      this.queue = this.queue.map((entry) => {
        const e = parseEntry(entry);
        if (e.id !== wanted) return entry;
        assert(e.stage !== null, "adjustTestError on the plain entry " + entry);
        return entryOf(e.id, e.stage + 1);
      });
    }

    // The wrong-word records (an array, or an object's values) due for
    // review at `now` (ms, for the screens the present), in input order.
    review(questions, now = Date.now()) {
      let list;
      if (Array.isArray(questions)) list = questions;
      else if (questions !== null && typeof questions === "object") list = Object.values(questions);
      else {
        log.error("review questions type %s is not type of (array, object)", questions === null ? "null" : typeof questions);
        return [];
      }
      const unit = UNIT_SECONDS[algorithm().unit];
      assert(unit !== undefined, "review unit");
      const due = [];
      for (const record of list) {
        if (record === null || typeof record !== "object") continue;
        const reviewNum = Number(record.reviewNum);
        if (!Number.isInteger(reviewNum) || reviewNum < 0 || reviewNum > this.reviewRepeat.length) continue;
        const interval = this.reviewRepeat[reviewNum];
        if (!(interval > 0)) continue;
        const last = parseLocalDate(record.lastReviewDate);
        if (last === null) {
          log.error("Date parse error: %s", String(record.lastReviewDate));
          continue;
        }
        // A last review in the future (a clock set back) is not due yet.
        if ((now - last.getTime()) / 1000 > interval * unit) due.push(record);
      }
      return due;
    }
  }

  Queue.ConfigError = ConfigError;
  Queue.DEFAULT_COLORS = DEFAULT_COLORS;
  Queue.parseLocalDate = parseLocalDate;
  Queue.useLog = function (target) {
    log = target;
  };
  // Whether a queue can be made now: null, or the error a screen shows.
  Queue.configurationError = function () {
    try {
      algorithm();
      return null;
    } catch (e) {
      return e;
    }
  };
  return Queue;
})();

expose({ DemC });
