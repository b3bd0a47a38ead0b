// `CSortGame` ("排序小游戏"): a sentence's tokens shuffled; the pupil clicks
// them in order. Only the first judgement of a sentence counts; a redo is
// practice.
import { expose } from "../../../../runtime/modules.js";
import { CGame } from "../game.js";
import { WordSound } from "../../../../library/wordsound.js";

const TOKEN_TIME = 3000;
const RIGHT_PAUSE = 1000;
const UK = 1;
const R = CGame.rules;

let game = null;
let s = null; // the sentence on screen

const $ = (sel) => game.stage.querySelector(sel);
const joiner = () => (game.questionType === 1 ? "" : " ");

function show(index) {
  if (index >= game.questions.length) return game.end();
  const q = game.questions[index];
  s = { index, q, expected: R.sortExpected(q, game.questionType).map(String), chosen: [], judged: false, redo: false };
  $(".sort-prompt").textContent = game.questionType === 1 ? q.example || "" : q.prompt || "";
  if (game.questionType === 1) pronounce(q.sequence_en || []);
  begin();
}

// Shuffled tokens and a fresh time (also for a redo).
function begin() {
  s.order = CGame.shuffle(s.expected.map((_, k) => k));
  s.chosen = [];
  s.judged = false;
  $(".sort-result").classList.add("hide");
  $(".sort-message").textContent = "";
  const box = $(".sort-tokens");
  box.replaceChildren(...s.order.map((k) => {
    const b = document.createElement("button");
    b.className = "sort-token";
    b.dataset.token = k;
    b.textContent = s.expected[k];
    b.addEventListener("click", () => click(k));
    return b;
  }));
  renderAnswer();
  game.countdown(TOKEN_TIME * s.expected.length, judge);
}

function renderAnswer() {
  $(".sort-answer").textContent = s.chosen.map((k) => s.expected[k]).join(joiner());
  for (const b of game.stage.querySelectorAll(".sort-token")) b.classList.toggle("chosen", s.chosen.includes(Number(b.dataset.token)));
}

function click(k) {
  if (!s || s.judged || !game.alive()) return;
  const at = s.chosen.indexOf(k);
  if (at >= 0) s.chosen.splice(at, 1);
  else s.chosen.push(k);
  renderAnswer();
  if (s.chosen.length === s.expected.length) {
    game.stopCountdown();
    judge();
  }
}

function judge() {
  if (s.judged) return;
  s.judged = true;
  const right = R.sortIsRight(s.chosen.map((k) => s.expected[k]), s.expected);
  if (!s.redo) game.note(s.index, right, { text: s.q.example || s.expected.join(joiner()), meaning: s.q.prompt || "" });
  game.effect(right);
  const next = s.index + 1;
  if (right) {
    $(".sort-message").textContent = "太棒了！";
    return game.after(RIGHT_PAUSE, () => show(next));
  }
  $(".sort-correct").textContent = s.expected.join(joiner());
  $(".sort-result").classList.remove("hide");
}

// The English words one after another (British voice); a word without
// a sound is passed over.
function pronounce(words) {
  const list = words.map(String).filter((w) => /[A-Za-z]/.test(w));
  const next = (k) => {
    if (k >= list.length || !game.alive()) return;
    WordSound.sound(list[k], UK, (bytes) => {
      if (game.alive()) game.sound.playAudio(new Uint8Array(bytes), 1.0, () => next(k + 1), list[k]);
    }, () => next(k + 1));
  };
  next(0);
}

export const CSortGame = {
  GAME_TYPE: 3,
  attach(root) {
    s = null;
    game = CGame.frame(root, {
      name: "sortGame", title: "排序小游戏", hint: "请按照正确的顺序依次点击每个色块按钮", music: "sortGameBGM.wav", start: () => show(0),
    });
    $(".sort-redo").addEventListener("click", () => {
      if (!s || !s.judged || !game.alive()) return;
      s.redo = true;
      begin();
    });
    $(".sort-next").addEventListener("click", () => {
      if (s && s.judged && game.alive()) show(s.index + 1);
    });
  },
  state: () => (game ? { game, sentence: s } : null),
};
expose({ CSortGame });
