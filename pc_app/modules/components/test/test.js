// `Testing`: the runner of every timed test (vocabulary, lesson, course,
// notebook and knowledge tests). One question at a time under a countdown;
// answers are checked, counted and scored here and the result record goes
// to the caller.
//
// Everything that takes time is counted in ticks of the test timer, so a
// test can drive the runner with a clock of its own (`Testing.useClock`).
import { expose } from "../../../runtime/modules.js";
import "../../../widgets/audioelement.js";
import { CHeader } from "../header/header.js";
import { CTip } from "../tip/tip.js";
import { Log } from "../../../library/log.js";
import { Integer } from "../../../runtime/integer.js";
import { WordSound } from "../../../library/wordsound.js";
import { CONFIG, KEY_SELECT_BACK, KEY_SELECT_CLEAR, KEY_SELECT_DOWN, KEY_SELECT_UP } from "../../../config/config.js";
import { Utils } from "../../../library/utils.js";
import { Session } from "../../../shell/session.js";
import { Theme, showLearnBackground, showScreenBackground } from "../../../config/theme.js";
import { Algorithm } from "../../../library/algorithm.js";

const TICK = 100;
const QUESTION_TIME = 6000;
const LETTER_TIME = 1600;
const PAUSE = { correct: 500, wrong: 2000, spellCorrect: 0, spellWrong: 1500 };
const REPLAY_AFTER = 1000;
const STATUS = { STOPPED: 0, RUNNING: 1, PAUSED: 2 };
const COURSE = { RECOGNIZE: 1, DEFENSIVE: 2, SPELL: 3, COMPOSITION: 4, LITERACY: 5, PHONETIC: 6, PINYIN: 7 };
const TYPE_TEXT = {
  1: "词汇量测试", 2: "课时学前测试", 3: "课时学后测试", 4: "学前总测试", 5: "学后总测试", 6: "备忘本测试", 7: "作文知识点测试", 8: "课程测试",
};
const LEARNING_TESTS = [2, 4];
const COURSE_SOUND_TESTS = [2, 3, 4, 5, 6, 8];
const VOWELS = "aeiou";
const CONSONANTS = "bcdfghjklmnpqrstvwxyz";
const PASS_SCORE = 80;
const FINAL_TEST = 5;

const log = (level, ...a) => (Log && Log[level] ? Log[level](...a) : console.log(...a));
const pick = (text) => text[Math.floor(Math.random() * text.length)];

// The real clock; tests put in one they tick themselves.
const realClock = { every: (ms, fn) => setInterval(fn, ms), cancel: (handle) => clearInterval(handle) };
let clock = realClock;
// Plays a question's word and calls `ended` once the sound is over (or
// could not be played). Tests may put in one that notes what it plays.
let player = null;

let s = null; // the running test
let root = null;

// ---- scores ----

// Whole-number scores in integer arithmetic: the choice formula
// 100 * ((c + u / 4) - n / 4) / (0.75 n) is 100 * (4c + u - n) / 3n, and a
// floating evaluation can land a true 80 just below it.
function score(courseType, n, correct, unanswered) {
  if (!(n > 0)) return 0;
  const value = Number(courseType) === COURSE.SPELL
    ? Integer.div(100 * correct, n)
    : Integer.div(100 * (4 * correct + unanswered - n), 3 * n);
  return Math.min(100, Math.max(0, value));
}
function scoreTip(value) {
  if (value >= 90) return "你真是太棒了！";
  if (value >= 80) return "继续加油吧！";
  return "测试成绩不理想？别灰心，Quillmar让你快速提分！";
}

function questionTime(courseType, q) {
  const type = Number(courseType);
  if (type === COURSE.SPELL) return LETTER_TIME * String(q.word || "").length;
  if (type === COURSE.COMPOSITION) {
    const options = [q.correct, q.error1, q.error2, q.error3].reduce((sum, t) => sum + String(t || "").length, 0);
    const length = 2 * String(q.describe || "").length + options;
    return Math.max(QUESTION_TIME, 1000 * Math.floor((1.6 * length) / 10));
  }
  return QUESTION_TIME;
}

// ---- spelling rows ----

// A random letter of the same kind (vowel or consonant) and case, never
// the letter itself; other characters stand in both rows.
function decoy(letter) {
  const lower = letter.toLowerCase();
  const pool = VOWELS.includes(lower) ? VOWELS : CONSONANTS.includes(lower) ? CONSONANTS : null;
  if (pool === null) return letter;
  let other = lower;
  while (other === lower) other = pick(pool);
  return letter === lower ? other : other.toUpperCase();
}
function spellRows(word) {
  return Array.from(String(word || "")).map((letter) => {
    const other = decoy(letter);
    const rightOnTop = Math.random() < 0.5;
    return { letter, top: rightOnTop ? letter : other, bottom: rightOnTop ? other : letter };
  });
}

// ---- the page ----

const $in = (sel) => (root ? root.querySelector(sel) : null);

function showTime() {
  const el = $in(".testing-time");
  if (!el) return;
  el.textContent = Integer.div(s.total, 60000) + "分 " + Integer.div(s.total % 60000, 1000) + "秒";
}
function showBar() {
  const fill = $in(".testing-bar-fill");
  if (fill && s.time > 0) fill.style.width = (100 * s.remaining) / s.time + "%";
}
function showPausePanel(visible) {
  const panel = $in(".testing-answer");
  if (!panel) return;
  panel.classList.toggle("hide", !visible);
  if (visible && s.question) panel.textContent = s.question.word + "  " + (s.question.correct || "");
}

function renderQuestion() {
  const q = s.question;
  $in(".testing-progress").textContent = s.index + 1 + " / " + s.questions.length;
  $in(".testing-describe").textContent = q.describe === undefined ? q.word : q.describe;
  const options = $in(".testing-options");
  const spell = $in(".testing-spell");
  options.textContent = "";
  spell.textContent = "";
  if (s.spelling) {
    options.classList.add("hide");
    spell.classList.remove("hide");
    for (const row of ["top", "bottom"]) {
      const line = document.createElement("div");
      line.className = "spell-row " + row;
      s.rows.forEach((r, position) => {
        const b = document.createElement("button");
        b.className = "spell-letter";
        b.textContent = r[row];
        b.dataset.position = position;
        b.addEventListener("click", () => chooseLetter(position, row));
        line.appendChild(b);
      });
      spell.appendChild(line);
    }
    markLetters();
  } else {
    spell.classList.add("hide");
    options.classList.remove("hide");
    s.sequence.forEach((option, k) => {
      const b = document.createElement("button");
      b.className = "testing-option";
      b.textContent = String.fromCharCode(65 + k) + ". " + option.text;
      b.addEventListener("click", () => verifyAnswer(option.text, b));
      options.appendChild(b);
    });
  }
}

// "check" on the position to choose, "checked"/"unchecked" on chosen ones.
function markLetters() {
  const spell = $in(".testing-spell");
  if (!spell) return;
  for (const b of spell.querySelectorAll(".spell-letter")) {
    const position = Number(b.dataset.position);
    const row = b.parentElement.classList.contains("top") ? "top" : "bottom";
    b.classList.remove("check", "checked", "unchecked");
    if (position < s.chosen.length) b.classList.add(s.chosen[position] === row ? "checked" : "unchecked");
    else if (position === s.chosen.length) b.classList.add("check");
  }
}

// ---- sound ----

function soundKind(data) {
  return WordSound.coursePronunciation(data.courseType, data.subjectId);
}

// The course database first for course tests, else the pronunciation cache.
function defaultPlay(q, ended) {
  const audio = $in(".audio-element");
  const kind = soundKind(s.data);
  let over = false;
  const done = () => {
    if (!over) { over = true; ended(); }
  };
  const play = (bytes) => {
    if (!audio || !audio.playAudio) return done();
    try { audio.playAudio(bytes, 1.0, done, q.word); } catch (e) { done(); }
  };
  const fail = () => done();
  const db = s.data.db;
  if (db && COURSE_SOUND_TESTS.includes(Number(s.data.testType))) {
    if (Number(s.data.courseType) === COURSE.PHONETIC && WordSound.soundExamLocal(q.word_id, q.word, kind, db, play)) return;
    WordSound.soundLocal(q.word_id, q.word, kind, db, play, fail);
  } else {
    WordSound.sound(q.word, kind, play, fail);
  }
}

function playWord() {
  const test = s;
  test.soundPlaying = true;
  test.replayIn = null;
  const q = test.question;
  (player || defaultPlay)(q, () => {
    if (s !== test || test.question !== q) return;
    test.soundPlaying = false;
    if (Number(test.data.courseType) === COURSE.DEFENSIVE) test.replayIn = REPLAY_AFTER;
  });
}

// ---- the run ----

function next() {
  showPausePanel(false);
  if (s.index >= s.questions.length) return finish();
  const q = Object.assign({}, s.questions[s.index]);
  const type = Number(s.data.courseType);
  s.question = q;
  s.time = questionTime(type, q);
  s.remaining = s.time;
  s.answered = false;
  s.pauseLeft = 0;
  s.chosen = [];
  s.spelling = type === COURSE.SPELL;
  if (s.spelling) {
    s.rows = spellRows(q.word);
    s.sequence = [{ text: q.word, isCorrect: true }];
  } else {
    const clean = (t) => String(t === undefined || t === null ? "" : t).split("\\n").join("");
    s.sequence = Algorithm.shuffle([
      { text: clean(q.correct), isCorrect: true }, { text: clean(q.error1), isCorrect: false },
      { text: clean(q.error2), isCorrect: false }, { text: clean(q.error3), isCorrect: false },
    ]);
    q.correct = clean(q.correct);
  }
  renderQuestion();
  showBar();
  s.soundPlaying = false;
  s.replayIn = null;
  if ([COURSE.RECOGNIZE, COURSE.LITERACY, COURSE.PHONETIC, COURSE.PINYIN].includes(type)) playWord();
  // sound discrimination: the first playing comes like every replay
  else if (type === COURSE.DEFENSIVE) s.replayIn = REPLAY_AFTER;
}

function tick() {
  if (!s) return;
  s.total += TICK;
  if (s.status !== STATUS.RUNNING) return;
  showTime();
  if (s.answered) {
    // a spelling answer's pause counts from the end of the word's sound
    if (s.spelling && s.soundPlaying) return;
    s.pauseLeft -= TICK;
    if (s.pauseLeft <= 0) next();
    return;
  }
  if (s.replayIn !== null && !s.soundPlaying) {
    s.replayIn -= TICK;
    if (s.replayIn <= 0) playWord();
  }
  if (s.remaining > 0) {
    s.remaining = Math.max(0, s.remaining - TICK);
    showBar();
  }
  // sound discrimination waits for an answer
  if (s.remaining === 0 && Number(s.data.courseType) !== COURSE.DEFENSIVE) verifyAnswer("", null);
}

function spellingVerdict() {
  const marks = s.rows.map((r, k) => (k >= s.chosen.length ? "empty" : r[s.chosen[k]] === r.letter ? "correct" : "error"));
  const answer = s.chosen.map((row, k) => s.rows[k][row]).join("");
  if (marks.includes("empty")) return { status: 0, answer, marks };
  return { status: marks.includes("error") ? -1 : 1, answer, marks };
}

function serverTimeText() {
  const seconds = CHeader.getTimestampMS();
  const d = new Date(seconds * 1000);
  const p = (n) => String(n).padStart(2, "0");
  return d.getFullYear() + "-" + p(d.getMonth() + 1) + "-" + p(d.getDate()) + " " + p(d.getHours()) + ":" + p(d.getMinutes()) + ":" + p(d.getSeconds());
}

function verifyAnswer(text, option) {
  if (!s || s.status !== STATUS.RUNNING || s.answered) return;
  const q = s.question;
  s.answered = true;
  let status, answer;
  if (s.spelling) {
    const verdict = spellingVerdict();
    status = verdict.status;
    answer = verdict.answer;
    const spell = $in(".testing-spell");
    if (spell) spell.dataset.marks = verdict.marks.join(" ");
  } else {
    answer = text === undefined || text === null ? "" : String(text);
    status = answer === "" ? 0 : answer === q.correct ? 1 : -1;
    const options = root ? Array.from(root.querySelectorAll(".testing-option")) : [];
    options.forEach((b, k) => { if (s.sequence[k].isCorrect) b.classList.add("correct"); });
    if (option && status === -1) option.classList.add("error");
  }
  if (status === 1) s.correct++;
  else if (status === -1) s.wrong++;
  else { s.unanswered++; s.wrong++; }
  s.pauseLeft = s.spelling ? (status === 1 ? PAUSE.spellCorrect : PAUSE.spellWrong) : status === 1 ? PAUSE.correct : PAUSE.wrong;
  if (status !== 1) showPausePanel(true);
  s.replayIn = null;
  if (s.spelling) playWord();
  s.records.push({
    question_id: q.word_id, question_type: 1,
    question: JSON.stringify({ question_describe: q.describe === undefined ? q.word : q.describe, sequence: s.sequence }),
    user_answer: answer, answer_status: status, duration: s.time - s.remaining,
  });
  if (status !== 1 && LEARNING_TESTS.includes(Number(s.data.testType))) {
    const when = serverTimeText();
    s.missed[q.word_id] = {
      project_id: s.data.subjectId, pack_id: s.data.packId, course_id: s.data.courseId, chapter_id: q.chapter_id,
      entity_id: q.word_id, is_error: true, review_num: 0, last_review_date: when, created: when, ext: "", tag: versionTag(),
      is_from_track: false, last_is_error: false, lesson_id: q.lesson_id, is_from_exam: true, is_only_save_point: false,
    };
  }
  s.last = q;
  s.index++;
}

function versionTag() {
  return CONFIG.ALIMQ ? CONFIG.ALIMQ.tag : "";
}

function title(data) {
  const type = Number(data.testType);
  const text = String(data.title === undefined ? "" : data.title);
  if (type === 6 || type === 8) return text + "@@" + String(data.testRange || "");
  if (type === 1) {
    const words = text.split(" ").filter((w) => w !== "");
    if (words.length === 2) return words[0] + " : " + words[1];
  }
  return text;
}

function result() {
  const n = s.questions.length;
  const type = Number(s.data.testType);
  const value = score(s.data.courseType, n, s.correct, s.unanswered);
  const last = s.last || {};
  const record = {
    project_id: s.data.subjectId, pack_id: s.data.packId, course_id: s.data.courseId,
    chapter_id: last.chapter_id, lesson_id: last.lesson_id, title: title(s.data), type, score: value,
    scoreType: Utils.calcScoreType(value), scoreTip: scoreTip(value), total_num: n, correct_num: s.correct,
    error_num: s.wrong, unanswer_num: s.unanswered, duration: s.total, tag: versionTag(),
    ext: JSON.stringify({ courseType: Number(s.data.courseType) }), created: serverTimeText(), record: s.records,
    type_id: 1, is_finished: type === FINAL_TEST && value >= PASS_SCORE,
  };
  if (LEARNING_TESTS.includes(type)) record.wrong_record = s.missed;
  return record;
}

function stop() {
  if (!s) return;
  if (s.timer !== null) clock.cancel(s.timer);
  s.timer = null;
  s.status = STATUS.STOPPED;
  document.removeEventListener("keyup", onKey, true);
  const audio = $in(".audio-element");
  if (audio && audio.stopPlayAudio) try { audio.stopPlayAudio(); } catch (e) { /* nothing playing */ }
}

function finish() {
  stop();
  const record = result();
  const done = s.finished;
  s.done = true;
  if (typeof done === "function") done(record);
}

// ---- spelling input ----

function chooseLetter(position, row) {
  if (!s || s.status !== STATUS.RUNNING || s.answered || !s.spelling) return;
  if (position > s.chosen.length) {
    mistake();
    return;
  }
  s.chosen[position] = row;
  markLetters();
  if (position === s.rows.length - 1 && s.chosen.length === s.rows.length) verifyAnswer(null, null);
}
// A candidate that cannot be chosen yet.
let mistakeSound = null;
function mistake() {
  const audio = $in(".audio-element");
  const play = (bytes) => { if (audio && audio.playAudio) try { audio.playAudio(bytes, 1.0, null, "mistake.mp3"); } catch (e) { /* no sound */ } };
  if (mistakeSound) return play(mistakeSound);
  fetch("this://db/data/static/common/audio/mistake.mp3").then((r) => (r.ok ? r.arrayBuffer() : null)).then((b) => {
    if (!b) return;
    mistakeSound = new Uint8Array(b);
    play(mistakeSound);
  }).catch(() => {});
}

function onKey(event) {
  if (!s || s.status !== STATUS.RUNNING || s.answered || !s.spelling) return;
  const code = event.keyCode;
  if (KEY_SELECT_UP.includes(code)) chooseLetter(s.chosen.length, "top");
  else if (KEY_SELECT_DOWN.includes(code)) chooseLetter(s.chosen.length, "bottom");
  else if (KEY_SELECT_BACK.includes(code)) { s.chosen.pop(); markLetters(); }
  else if (KEY_SELECT_CLEAR.includes(code)) { s.chosen = []; markLetters(); }
  else return;
  event.preventDefault();
}

// ---- public ----

function applyTheme() {
  const theme = Session.theme && Session.theme.Learn ? Session.theme : Theme.Default;
  const box = $in(".testing");
  if (!box) return;
  box.classList.add("theme-" + theme.Learn.style);
  // in a screen that wears the theme the picture is the screen's, over the
  // whole application area; elsewhere the panel's own
  const screen = box.closest(".theme-area");
  if (screen) showScreenBackground(screen, theme);
  else showLearnBackground(box, theme);
}

const api = {
  STATUS, COURSE, TYPE_TEXT, TICK,
  score, scoreTip, questionTime, decoy, spellRows,

  // init(data, finished, quit): data {title, courseType, testType,
  // testRange, questions, subjectId, packId, courseId, db, stage}
  init(data, finished, quit) {
    if (s) stop();
    root = document.getElementById("component-test");
    s = {
      data: data || {}, finished, quit, questions: Array.isArray(data && data.questions) ? data.questions : [],
      status: STATUS.STOPPED, index: 0, total: 0, correct: 0, wrong: 0, unanswered: 0, records: [], missed: {},
      timer: null, question: null, time: 0, remaining: 0, answered: false, pauseLeft: 0, chosen: [], rows: [],
      sequence: [], spelling: false, soundPlaying: false, replayIn: null, last: null, done: false,
    };
    showTime();
    const head = $in(".testing-title");
    if (head) head.textContent = TYPE_TEXT[Number(s.data.testType)] || String(s.data.title || "");
    const pauseButton = $in(".testing-pause");
    if (pauseButton) pauseButton.onclick = () => api.pause();
    const closeButton = $in(".testing-close");
    if (closeButton) closeButton.onclick = () => api.close();
  },

  start() {
    if (!s) return;
    applyTheme();
    s.status = STATUS.RUNNING;
    document.addEventListener("keyup", onKey, true);
    next();
    if (!s.done) s.timer = clock.every(TICK, tick);
  },

  // Toggles pausing; a resumed question's countdown goes on from what
  // was left.
  pause() {
    if (!s || s.status === STATUS.STOPPED) return;
    s.status = s.status === STATUS.RUNNING ? STATUS.PAUSED : STATUS.RUNNING;
    const b = $in(".testing-pause");
    if (b) b.textContent = s.status === STATUS.PAUSED ? "继续" : "暂停";
  },

  close() {
    if (!s || s.status === STATUS.STOPPED) return;
    if (s.status === STATUS.RUNNING) api.pause();
    const resume = () => { CTip.hiddenTip(); if (s && s.status === STATUS.PAUSED) api.pause(); };
    const leave = () => {
      CTip.hiddenTip();
      stop();
      if (typeof s.quit === "function") s.quit();
    };
    CTip.showTip("normal", {
      tip: "测试还未结束你确定要退出吗？", tipDetails: "退出后系统将清空测试进度",
      buttons: [{ text: "退出", func: leave }, { text: "取消", func: resume }],
    });
  },

  verifyAnswer,
  chooseLetter,
  keyUp: onKey,
  tick,
  stop,
  destroy: stop,

  // What a test (or a screen) may read of the run.
  state() {
    if (!s) return null;
    return {
      status: s.status, index: s.index, total: s.total, time: s.time, remaining: s.remaining, answered: s.answered,
      correct: s.correct, wrong: s.wrong, unanswered: s.unanswered, question: s.question, sequence: s.sequence,
      rows: s.rows, chosen: s.chosen.slice(), soundPlaying: s.soundPlaying, done: s.done,
    };
  },

  // A clock {every(ms, fn) -> handle, cancel(handle)}; none: the real one.
  useClock(c) { clock = c || realClock; },
  // A player (question, ended); none: the pronunciations of the course or cache.
  usePlayer(p) { player = p || null; },
};
export const Testing = api;
expose({ Testing });
