// Spelling (`English.Spell`, course type 3): the Chinese meaning is shown
// and the pupil builds the word letter by letter from two candidates a
// position, one right and one wrong. The word is verified a second after
// its last letter; wrong letters are corrected by clicking the right
// candidate, and a misoperation may then be declared.
import { FilePrefix } from "../../../shell/containers.js";
import { Learn } from "../../learn/learn.js";
import { Lesson } from "../course/lesson.js";
import { include } from "../../../runtime/include.js";
import { Log } from "../../../library/log.js";
import { WordSound } from "../../../library/wordsound.js";
import { KEY_SELECT_BACK, KEY_SELECT_CLEAR, KEY_SELECT_DOWN, KEY_SELECT_MISS, KEY_SELECT_UP, KEY_SPELL_NEXT, KEY_SPELL_REPEAT } from "../../../config/config.js";
import { Session } from "../../../shell/session.js";
import { CSearch } from "../../components/search/search.js";
import { Dictionary } from "../../common/dictionary.js";
import { DictView } from "../../common/dictview.js";
import { English } from "../index/model.js";

// still classic: the dictionaries of the search box, and the English
// course model whose global carries the course screens

export const Spell = (function () {
  const VERIFY_DELAY_MS = 1000;
  const VOWELS = "aeiou";
  const CONSONANTS = "bcdfghjklmnpqrstvwxyz";
  const MISTAKE_SOUND = "this://db/data/static/common/audio/mistake.mp3";
  const HIDDEN_WORD = "--";
  const SCROLL_FROM = 11;
  const OFFER_KNOWN = "操作失误，我会（H）";
  const OFFER_UNKNOWN = "操作失误，我不会（H）";

  const S = {};
  let v = null;
  let mistake = null;

  // Every random draw of the screen; a test seeds it for a fixed sequence.
  S.random = Math.random;
  S.seed = function (seed) {
    let a = seed >>> 0;
    S.random = function () {
      a = (a + 0x6d2b79f5) >>> 0;
      let t = a;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  };
  const pick = (text) => text[Math.floor(S.random() * text.length)];

  const Course = () => English.Course;
  const part = (selector) => (v && v.root ? v.root.querySelector(selector) : null);

  // The wrong candidate: another vowel for a vowel, else a consonant, in
  // the letter's case.
  S.decoy = function (letter) {
    const lower = letter.toLowerCase();
    const pool = VOWELS.includes(lower) ? VOWELS : CONSONANTS;
    let other = lower;
    while (other === lower) other = pick(pool);
    return letter !== lower ? other.toUpperCase() : other;
  };

  // A misoperation may be declared with k wrong letters out of n.
  S.misoperationAllowed = (n, k) => (n >= 7 && k <= 3) || (n <= 4 && k <= 1) || ((n === 5 || n === 6) && k <= 2);

  // ---- sound ----

  function playBytes(bytes, name) {
    const audio = Learn.audio();
    if (!audio || !audio.playAudio || !bytes) return;
    try {
      audio.playAudio(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), 1.0, () => {}, name);
    } catch (e) {
      Log.error("spell sound: %s", e.message);
    }
  }

  S.playAudio = function (q = v && v.current) {
    if (!v || !q) return;
    WordSound.soundLocal(Number(q.word_id), String(q.word), Course().pronunciationType(), v.cycle.course.db,
                         (bytes) => v && playBytes(bytes, q.word), () => {}, true);
  };

  function playLetter(letter) {
    if (!/[A-Za-z]/.test(letter)) return;
    WordSound.sound(letter.toLowerCase(), Course().pronunciationType(), (bytes) => v && playBytes(bytes, letter), () => {}, true);
  }

  S.playMistake = function () {
    v.mistakes = (v.mistakes || 0) + 1;
    if (mistake) return playBytes(mistake, "mistake");
    fetch(MISTAKE_SOUND).then((r) => (r.ok ? r.arrayBuffer() : null)).then((b) => {
      mistake = b ? new Uint8Array(b) : null;
      if (v) playBytes(mistake, "mistake");
    }).catch(() => {});
  };

  // ---- a word ----

  function prepare(q) {
    const letters = Array.from(String(q.word || ""));
    const w = { wordList: letters, optionA: [], optionB: [], selectList: [], errorNum: 0, misoperation: false, verified: false,
                correct: null, declared: false, timer: null };
    letters.forEach((letter, index) => {
      const other = S.decoy(letter);
      const rightUp = S.random() < 0.5;
      w.optionA.push({ index, letter: rightUp ? letter : other, check: index === 0 ? "check" : "" });
      w.optionB.push({ index, letter: rightUp ? other : letter, check: index === 0 ? "check" : "" });
    });
    v.word = w;
    part(".spell-answer").classList.add("hide");
    const meaning = part(".spell-meaning");
    meaning.textContent = String(q.basic_explaination || "").trim();
    meaning.style.color = q.fontColor || "";
    showButtons([]);
    render();
    S.playAudio(q);
  }

  function showButtons(names) {
    for (const b of v.root.querySelectorAll(".spell-btn")) b.classList.toggle("hide", !names.includes(b.dataset.button));
  }
  const buttonShown = (name) => {
    const b = part('.spell-btn[data-button="' + name + '"]');
    return !!b && !b.classList.contains("hide");
  };

  function render() {
    const w = v.word;
    const row = (name, options) => {
      const el = part(".spell-row-" + name);
      el.replaceChildren();
      for (const o of options) {
        const b = document.createElement("span");
        b.className = "spell-cand" + (o.check ? " " + o.check : "");
        b.dataset.index = o.index;
        b.dataset.row = name;
        b.textContent = o.letter;
        b.addEventListener("click", () => S.changeData(o.index, name, true));
        el.append(b);
      }
    };
    row("A", w.optionA);
    row("B", w.optionB);
    const chosen = part(".spell-chosen");
    chosen.replaceChildren();
    w.wordList.forEach((letter, i) => {
      const s = w.selectList[i];
      const b = document.createElement("span");
      b.className = "spell-box" + (s && s.class ? " " + s.class : "");
      b.textContent = s ? s.letter : "";
      chosen.append(b);
    });
    // measured at full size: measured small, boxes that fit only when
    // small would grow back at every other letter
    chosen.classList.remove("small");
    chosen.classList.toggle("small", chosen.scrollWidth > chosen.clientWidth);
    const at = focusIndex(w);
    for (const el of [part(".spell-row-A"), chosen, part(".spell-row-B")]) follow(el, at);
    renderTrack();
  }

  // The position the pupil acts on: the next to choose, or after the
  // verification the first still to correct (else the last).
  function focusIndex(w) {
    const n = w.wordList.length;
    if (!w.verified) return Math.min(w.selectList.length, n - 1);
    const wrong = w.selectList.findIndex((s) => s.class === "error");
    return wrong < 0 ? n - 1 : wrong;
  }

  // A long word's row moves one place a letter past SCROLL_FROM, so that
  // the position `at` stays where that one was with the following letters
  // after it; in a row narrower than that, `at` is kept at its right edge.
  function follow(el, at) {
    const boxes = el.children;
    if (at <= SCROLL_FROM || at >= boxes.length) {
      el.scrollLeft = 0;
      return;
    }
    const box = boxes[at];
    const x = box.offsetLeft - boxes[0].offsetLeft;
    const left = x - (boxes[SCROLL_FROM].offsetLeft - boxes[0].offsetLeft);
    el.scrollLeft = Math.max(left, x + box.offsetWidth - el.clientWidth);
  }

  const option = (row, index) => (row === "A" ? v.word.optionA : v.word.optionB)[index];
  const other = (row) => (row === "A" ? "B" : "A");

  // Choosing a candidate (`click` from the mouse, else a key for the next
  // free position).
  S.changeData = function (index, row, click) {
    if (!v || !v.word || v.playing) return;
    const w = v.word;
    const n = w.wordList.length;
    if (w.verified) {
      const o = option(row, index);
      if (o && o.check === "correct" && w.selectList[index].class === "error") return correct(index, row);
      return S.playMistake();
    }
    const next = w.selectList.length;
    if (index >= n) return;
    const o = option(row, index);
    if (index === next && o.check === "check") {
      w.selectList.push({ letter: o.letter, class: "", dataFrom: row });
    } else if (index < next && w.selectList[index].dataFrom !== row) {
      w.selectList[index] = { letter: o.letter, class: "", dataFrom: row };
    } else {
      if (click) S.playMistake();
      return;
    }
    o.check = "checked";
    option(other(row), index).check = "unchecked";
    playLetter(o.letter);
    if (w.selectList.length === n && index === n - 1) {
      w.timer = setTimeout(() => S.verificationWord(), VERIFY_DELAY_MS);
    } else if (index === next && next + 1 < n) {
      w.optionA[next + 1].check = "check";
      w.optionB[next + 1].check = "check";
    }
    render();
  };

  // Taking back the last letter or clearing all: not once the word is whole.
  S.back = function (all) {
    const w = v && v.word;
    if (!w || w.verified || w.selectList.length === 0 || w.selectList.length === w.wordList.length) return;
    const keep = all ? 0 : w.selectList.length - 1;
    w.selectList.length = keep;
    for (let i = keep; i < w.wordList.length; i++) {
      const mark = i === keep ? "check" : "";
      w.optionA[i].check = mark;
      w.optionB[i].check = mark;
    }
    render();
  };

  S.verificationWord = function () {
    const w = v && v.word;
    if (!w || w.verified) return;
    w.verified = true;
    let k = 0;
    w.wordList.forEach((letter, i) => {
      const s = w.selectList[i];
      if (s.letter === letter) {
        s.class = "correct";
        return;
      }
      k++;
      s.class = "error";
      s.letter = letter;
      const rightRow = w.optionA[i].letter === letter ? "A" : "B";
      option(rightRow, i).check = "correct";
      option(other(rightRow), i).check = "error";
    });
    w.errorNum = k;
    w.misoperation = S.misoperationAllowed(w.wordList.length, k);
    w.correct = k === 0;
    showAnswer();
    if (k === 0) {
      showButtons(["next", "repeat", "miss"]);
      part('.spell-btn[data-button="miss"]').textContent = OFFER_UNKNOWN;
    } else showButtons(["repeat"]);
    render();
  };

  function correct(index, row) {
    const w = v.word;
    w.selectList[index].class = "corrected";
    option(row, index).check = "checked";
    w.errorNum--;
    playLetter(w.wordList[index]);
    if (w.errorNum === 0) {
      S.playAudio();
      if (w.misoperation) {
        showButtons(["next", "repeat", "miss"]);
        part('.spell-btn[data-button="miss"]').textContent = OFFER_KNOWN;
      } else showButtons(["next", "repeat"]);
    }
    render();
  }

  // The pupil declares a misoperation: the result turns over.
  S.declare = function () {
    const w = v && v.word;
    if (!w || !w.verified || w.declared || !buttonShown("miss")) return;
    w.declared = true;
    w.correct = !w.correct;
    showButtons(["next", "repeat"]);
  };

  function showAnswer() {
    const q = v.current;
    v.cycle.fillAnswer({ basic: part(".spell-basic"), phrase: part(".spell-phrase"), example: part(".spell-example"),
                         extension: part(".spell-extension") }, q);
    part(".spell-word").textContent = q.word;
    part(".spell-answer").classList.remove("hide");
    v.currentTravel.revealed = true;
    S.playAudio(q);
  }

  // ---- moving on ----

  S.nextQuestion = function () {
    if (!v || v.cycle.closed) return;
    const w = v.word;
    if (w && w.verified && v.current) {
      clearTimeout(w.timer);
      const q = v.current;
      const travel = v.currentTravel;
      travel.studied = true;
      v.cycle.judge(q, w.correct);
      if (!w.correct || v.cycle.queue.haveWord(q.word_id)) v.travels.splice(v.travels.indexOf(travel), 1);
      v.word = null;
      const open = v.travels.find((t) => !t.studied);
      if (open) return reopen(open);
    }
    const { entry, color } = v.cycle.queue.next();
    if (entry === null) return learned();
    const id = String(entry).split("-")[0];
    const row = v.cycle.question(id);
    if (!row) {
      Log.error("no word %s in the lesson", id);
      return S.nextQuestion();
    }
    v.cycle.meet(id);
    const q = Object.assign({}, row, { fontColor: color, fromTrack: false });
    v.current = q;
    v.travels.unshift(Object.assign({}, q, { studied: false, revealed: false }));
    v.currentTravel = v.travels[0];
    prepare(q);
    const track = part(".spell-track");
    if (track) track.scrollTop = 0;
  };

  function learned() {
    const open = v.travels.find((t) => !t.studied);
    if (open) return reopen(open);
    v.current = null;
    v.word = null;
    v.cycle.endOfLearning();
  }

  function reopen(t) {
    if (v.word) clearTimeout(v.word.timer);
    v.currentTravel = t;
    t.studied = false;
    v.current = Object.assign({}, t, { fromTrack: true });
    prepare(v.current);
  }

  function renderTrack() {
    const track = part(".spell-track");
    track.replaceChildren();
    for (const t of v.travels) {
      const item = document.createElement("div");
      item.className = "spell-travel" + (t === v.currentTravel ? " current" : "");
      item.dataset.word = t.word_id;
      item.textContent = t.revealed ? t.word : HIDDEN_WORD;
      item.style.color = t.fontColor || "";
      item.addEventListener("click", () => !v.playing && reopen(t));
      track.append(item);
    }
  }

  // ---- keys ----

  function onKey(e) {
    if (!v || !v.word || Course().searchHasFocus()) return;
    const code = e.keyCode;
    const next = v.word.selectList.length;
    if (KEY_SPELL_NEXT.includes(code) && buttonShown("next")) S.nextQuestion();
    else if (KEY_SELECT_MISS.includes(code)) S.declare();
    else if (KEY_SELECT_UP.includes(code) && !v.word.verified) S.changeData(next, "A", false);
    else if (KEY_SELECT_DOWN.includes(code) && !v.word.verified) S.changeData(next, "B", false);
    else if (KEY_SELECT_BACK.includes(code)) S.back(false);
    else if (KEY_SELECT_CLEAR.includes(code)) S.back(true);
    else if (KEY_SPELL_REPEAT.includes(code)) S.playAudio();
  }

  // ---- life ----

  S.init = function () {
    // a test fixes the draw for the whole lesson, first word included
    if (Session.SPELL_SEED !== undefined) S.seed(Session.SPELL_SEED);
    v = { root: document.getElementById("english-spell"), travels: [], current: null, currentTravel: null, word: null, mistakes: 0,
          dictionary: null, playing: false };
    for (const b of v.root.querySelectorAll(".spell-btn")) {
      b.addEventListener("click", () => {
        if (b.dataset.button === "next") S.nextQuestion();
        else if (b.dataset.button === "miss") S.declare();
        else S.playAudio();
      });
    }
    part(".spell-meaning").addEventListener("click", () => S.playAudio());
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
    v.closeHover = DictView.attachHover(part(".spell-answer"), dictionary, part(".dict-hover"), Learn.audio());
    document.addEventListener("keyup", onKey);
    const screen = {
      learn() {
        v.travels = [];
        v.word = null;
        S.nextQuestion();
      },
      stop() {
        document.removeEventListener("keyup", onKey);
        if (v && v.word) clearTimeout(v.word.timer);
        if (v && v.closeHover) v.closeHover();
        if (v && v.dictionary) v.dictionary.destroy();
      },
    };
    v.cycle = Lesson.create(screen);
    S.cycle = v.cycle;
    v.cycle.begin();
  };

  S.state = () => (v ? { current: v.current, word: v.word, travels: v.travels, mistakes: v.mistakes } : null);
  return S;
})();

English.Spell = Spell;

// The framework starts the page once its markup is shown.
export function show() {
  Spell.init();
}
