// Word recognition (`English.Recognize`, course types 1, 5, 6, 7): the
// word is shown and pronounced, the pupil asks for the answer and says
// whether they knew it. `English.Defensive` (sound discrimination) is the
// same screen with the word hidden until it is answered (`hidden`).
import { FilePrefix } from "../../../shell/containers.js";
import { Learn } from "../../learn/learn.js";
import { Lesson } from "../course/lesson.js";
import { include } from "../../../runtime/include.js";
import { KEY_ANSWER, KEY_CORRENT, KEY_NEXT, KEY_REPEAT, KEY_WRONG } from "../../../config/config.js";
import { WordSound } from "../../../library/wordsound.js";
import { Log } from "../../../library/log.js";
import { CSearch } from "../../components/search/search.js";
import { Dictionary } from "../../common/dictionary.js";
import { DictView } from "../../common/dictview.js";
import { English } from "../index/model.js";

// still classic: the dictionaries of the search box, and the English
// course model whose global carries the course screens

export const makeRecognizeScreen = function (rootId, hidden) {
  const FONT_SIZE = 96;
  const SMALL_FONT_SIZE = 48;
  const SIGNAL_SOUND = "this://db/data/static/common/di.mp3";
  const VOICE_PLAYING = "this://db/data/static/common/img/voice.aep";
  const VOICE_IDLE = "this://db/data/static/common/img/voice.png";
  const WORD_SOUND_TYPES = [1, 2];
  const HIDDEN_WORD = "--";
  const BUTTON_KEYS = () => [["correct", KEY_CORRENT], ["wrong", KEY_WRONG], ["next", KEY_NEXT], ["answer", KEY_ANSWER],
                             ["repeat", KEY_REPEAT]];

  const S = {};
  let v = null; // the screen's state while it shows
  let signal = null;

  const Course = () => English.Course;
  const part = (selector) => (v && v.root ? v.root.querySelector(selector) : null);

  function showButtons(names) {
    for (const b of v.root.querySelectorAll(".rec-btn")) b.classList.toggle("hide", !names.includes(b.dataset.button));
  }
  const buttonShown = (name) => {
    const b = part('.rec-btn[data-button="' + name + '"]');
    return !!b && !b.classList.contains("hide");
  };

  // ---- sound ----

  function playBytes(bytes, word, finished) {
    const audio = Learn.audio();
    if (hidden && part(".rec-voice")) part(".rec-voice").src = VOICE_PLAYING;
    const ended = () => {
      if (hidden && part(".rec-voice")) part(".rec-voice").src = VOICE_IDLE;
      if (finished) finished();
    };
    if (!audio || !audio.playAudio || !bytes) return ended();
    try {
      audio.playAudio(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), 1.0, ended, word);
    } catch (e) {
      ended();
    }
  }

  // The word's pronunciation from the course database or the cache.
  function wordSound(q, then) {
    const db = v.cycle.course.db;
    WordSound.soundLocal(Number(q.word_id), String(q.word), Course().pronunciationType(), db, then, () => then(null), true);
  }

  S.playAudio = function (q = v.current, finished) {
    if (!v || !q) return;
    const type = Number(v.cycle.course.courseType);
    if (!WORD_SOUND_TYPES.includes(type) && !v.answered) {
      if (signal) return playBytes(signal, "di", finished);
      fetch(SIGNAL_SOUND).then((r) => (r.ok ? r.arrayBuffer() : null)).then((b) => {
        signal = b ? new Uint8Array(b) : null;
        if (v) playBytes(signal, "di", finished);
      }).catch(() => finished && finished());
      return;
    }
    wordSound(q, (bytes) => v && playBytes(bytes, q.word, finished));
  };

  // ---- showing a word ----

  function fitWord() {
    const word = part(".rec-word");
    if (!word) return;
    word.style.fontSize = FONT_SIZE + "px";
    const box = part(".rec-word-box");
    if (word.scrollHeight > box.clientHeight || word.scrollWidth > box.clientWidth) word.style.fontSize = SMALL_FONT_SIZE + "px";
  }

  function showWord(q, reveal) {
    const word = part(".rec-word");
    word.textContent = hidden && !reveal ? "" : q.word;
    word.style.color = q.fontColor || "";
    word.classList.toggle("hide", hidden && !reveal);
    part(".rec-voice").classList.toggle("hide", !(hidden && !reveal));
    const phonetic = Course().pronunciationType() === 2 ? q.phonetic_us || q.phonetic_uk : q.phonetic_uk || q.phonetic_us;
    part(".rec-phonetic").textContent = hidden && !reveal ? "" : phonetic || "";
    part(".rec-answer").classList.add("hide");
  }

  function present(q) {
    v.answered = false;
    showWord(q, false);
    showButtons(["answer", "repeat"]);
    renderTrack();
    setTimeout(() => {
      if (!v || v.current !== q) return;
      fitWord();
      if (!v.playing) S.playAudio(q);
    }, 10);
  }

  S.nextQuestion = function () {
    if (!v || v.cycle.closed) return;
    const { entry, color } = v.cycle.queue.next();
    if (entry === null) return learned();
    const id = String(entry).split("-")[0];
    const row = v.cycle.question(id);
    if (!row) {
      Log.error("no word %s in the lesson", id);
      return S.nextQuestion();
    }
    v.cycle.meet(id);
    const q = Object.assign({}, row, { wrong: null, fontColor: color, fromTrack: false });
    v.current = q;
    v.travels.unshift(Object.assign({}, q, { travelIndex: v.travels.length, studied: false }));
    v.currentTravel = v.travels[0];
    present(q);
    const track = part(".rec-track");
    if (track) track.scrollTop = 0;
  };

  function learned() {
    if (v.travels.some((t) => !t.studied)) return reopen(v.travels.find((t) => !t.studied));
    v.current = null;
    v.cycle.endOfLearning();
  }

  // ---- the answer ----

  S.showAnswer = function () {
    if (!v || !v.current) return;
    const q = v.current;
    v.answered = true;
    v.cycle.fillAnswer({ basic: part(".rec-basic"), phrase: part(".rec-phrase"), example: part(".rec-example"),
                         extension: part(".rec-extension") }, q);
    part(".rec-answer").classList.remove("hide");
    if (hidden) {
      showWord(q, true);
      part(".rec-answer").classList.remove("hide");
      v.currentTravel.revealed = true;
      renderTrack();
      setTimeout(fitWord, 10);
    }
    S.playAudio(q);
    showButtons(["correct", "wrong", "repeat"]);
  };

  // ---- judging ----

  S.verifyAnswer = function (correct) {
    if (!v || !v.current) return;
    const q = v.current;
    if (!correct) S.playAudio(q);
    v.currentTravel.studied = true;
    v.currentTravel.revealed = true;
    showButtons(correct ? ["repeat"] : ["next", "repeat"]);
    v.cycle.judge(q, correct);
    renderTrack();
    if (correct) S.next();
  };

  // The first track entry not yet studied, else the next word.
  S.next = function () {
    if (!v) return;
    const open = v.travels.find((t) => !t.studied);
    if (open) reopen(open);
    else S.nextQuestion();
  };

  // ---- the track ----

  function renderTrack() {
    const track = part(".rec-track");
    if (!track) return;
    track.replaceChildren();
    for (const t of v.travels) {
      const item = document.createElement("div");
      item.className = "rec-travel" + (t === v.currentTravel ? " current" : "");
      item.dataset.word = t.word_id;
      item.textContent = hidden && !t.revealed ? HIDDEN_WORD : t.word;
      item.style.color = t.fontColor || "";
      item.addEventListener("click", () => S.switchTab(t));
      track.append(item);
    }
  }

  function reopen(t) {
    v.currentTravel = t;
    v.current = Object.assign({}, t, { fromTrack: true });
    present(v.current);
  }

  S.switchTab = function (t) {
    if (!v || v.playing || !t) return;
    t.studied = false;
    reopen(t);
  };

  // ---- keys ----

  function onKey(e) {
    if (!v || v.playing || Course().searchHasFocus()) return;
    for (const [name, codes] of BUTTON_KEYS()) {
      if (!codes.includes(e.keyCode) || !buttonShown(name)) continue;
      act(name);
      return;
    }
  }

  function act(name) {
    if (name === "answer") S.showAnswer();
    else if (name === "correct") S.verifyAnswer(true);
    else if (name === "wrong") S.verifyAnswer(false);
    else if (name === "next") S.next();
    else if (name === "repeat") S.playAudio(v.current);
  }

  // ---- automatic playback ----

  // Words of the lesson played without answering: from the current word to
  // the last learned one in the starting lesson, else from the start.
  function autoPlay(play) {
    v.playing = true;
    v.interrupted = { current: v.current, buttons: [...v.root.querySelectorAll(".rec-btn")].filter((b) => !b.classList.contains("hide"))
      .map((b) => b.dataset.button), answered: v.answered };
    showButtons([]);
    const rows = v.cycle.rows();
    let index = play.lesson === play.start ? Math.max(0, play.startIndex) : 0;
    const end = play.lesson === play.start ? Math.max(index, v.cycle.lesson.lastLearnIndex) : rows.length - 1;
    const step = () => {
      if (!v || !v.playing || !Course().playState()) return;
      if (index > end || index >= rows.length) return Course().playNextLesson();
      const q = Object.assign({}, rows[index], { fontColor: "" });
      v.current = q;
      showWord(q, true);
      setTimeout(fitWord, 10);
      index++;
      wordSound(q, (bytes) => {
        if (!v || !v.playing) return;
        Course().playWithAutoEnd(bytes, q.word, play.repeatTimes, () => v && v.playing && setTimeout(step, 0));
      });
    };
    step();
  }

  // ---- life ----

  S.init = function () {
    v = { root: document.getElementById(rootId), travels: [], current: null, currentTravel: null, answered: false, playing: false,
          dictionary: null, interrupted: null };
    for (const b of v.root.querySelectorAll(".rec-btn")) b.addEventListener("click", () => act(b.dataset.button));
    const word = part(".rec-voice");
    word.addEventListener("click", () => S.playAudio(v.current));
    const dictionary = () => {
      if (CSearch.dictionary && CSearch.dictionary()) return CSearch.dictionary();
      if (!v.dictionary) {
        try {
          v.dictionary = new Dictionary();
        } catch (e) {
          Log.error("hover dictionary: %s", e.message);
        }
      }
      return v.dictionary;
    };
    v.closeHover = DictView.attachHover(part(".rec-answer"), dictionary, part(".dict-hover"), Learn.audio());
    document.addEventListener("keyup", onKey);
    const screen = {
      learn(cycle) {
        v.playing = false;
        v.travels = [];
        S.nextQuestion();
      },
      stop() {
        document.removeEventListener("keyup", onKey);
        if (v && v.closeHover) v.closeHover();
        if (v && v.dictionary) v.dictionary.destroy();
        if (v) v.playing = false;
      },
      autoPlay,
      // The interrupted word comes back as it was.
      stopAutoPlay() {
        v.playing = false;
        const was = v.interrupted;
        v.interrupted = null;
        if (!was || !was.current) return v.cycle.queue ? S.nextQuestion() : v.cycle.begin();
        v.current = was.current;
        v.answered = was.answered;
        showWord(was.current, !hidden || was.answered);
        if (was.answered) part(".rec-answer").classList.remove("hide");
        showButtons(was.buttons);
        renderTrack();
        setTimeout(fitWord, 10);
      },
      playFrom() {
        return v.current ? Math.max(0, v.cycle.indexOf(v.current.word_id)) : 0;
      },
    };
    v.cycle = Lesson.create(screen);
    S.cycle = v.cycle;
    Object.assign(v.cycle, { autoPlay: (p) => autoPlay(p), stopAutoPlay: screen.stopAutoPlay, playFrom: screen.playFrom });
    v.cycle.begin();
  };

  S.state = () => (v ? { current: v.current, travels: v.travels, answered: v.answered, playing: v.playing } : null);
  return S;
};

export const Recognize = makeRecognizeScreen("english-recognize", false);
English.Recognize = Recognize;

// The framework starts the page once its markup is shown.
export function show() {
  Recognize.init();
}
