// `CFillGame` ("填空小游戏"): a prompt with a blank and four rising options;
// one click (or the end of the time) answers.
import { expose } from "../../../../runtime/modules.js";
import { CGame } from "../game.js";

const QUESTION_TIME = 10000;
const RIGHT_PAUSE = 2000;
const BLINK_TIME = 2000;
const SHOW_CORRECT = 2000;
const UNANSWERED_DELAY = 1000;
const R = CGame.rules;

let game = null;
let s = null; // the question on screen

const $ = (sel) => game.stage.querySelector(sel);

// The track shows the whole answer with its meaning.
function entryOf(q) {
  return game.questionType === 1 ? { text: q.prompt, meaning: q.answer } : { text: q.answer, meaning: q.meaning || q.prompt };
}

function place(remaining, total) {
  const elapsed = total - remaining;
  s.buttons.forEach((b, k) => {
    b.style.top = (100 * R.fillOffset(k, elapsed, total)) / R.FILL_RISE + "%";
  });
}

function show(index) {
  if (index >= game.questions.length) return game.end();
  const q = game.questions[index];
  const options = CGame.shuffle((q.options || []).filter((o) => o !== null && o !== undefined && o !== "").map(String));
  s = { index, q, answered: false, chosen: null, buttons: [] };
  $(".fill-prompt").textContent = q.prompt || "";
  $(".fill-meaning").textContent = q.meaning || "";
  $(".fill-message").textContent = "";
  const box = $(".fill-options");
  box.replaceChildren();
  options.forEach((text, k) => {
    const b = document.createElement("button");
    b.className = "fill-option fill-option-" + k;
    b.textContent = text;
    b.dataset.option = text;
    b.addEventListener("click", () => answer(text, b));
    box.append(b);
    s.buttons.push(b);
  });
  game.countdown(QUESTION_TIME, () => answer(null, null), place);
}

function showCorrect() {
  const right = R.fillCorrectOption(s.q, game.questionType);
  for (const b of s.buttons) b.classList.toggle("correct", b.dataset.option === right);
  $(".fill-prompt").textContent = R.fillPrompt(s.q.prompt || "", right);
}

function answer(option, button) {
  if (!s || s.answered || !game.alive()) return;
  s.answered = true;
  s.chosen = option;
  game.stopCountdown();
  const right = R.fillIsRight(s.q, option, game.questionType);
  game.effect(right);
  $(".fill-message").textContent = right ? "Bingo,答对了！" : "Oh,no,答错了~";
  game.note(s.index, right, entryOf(s.q));
  if (option !== null) $(".fill-prompt").textContent = R.fillPrompt(s.q.prompt || "", option);
  const next = s.index + 1;
  if (right) {
    button.classList.add("correct");
    return game.after(RIGHT_PAUSE, () => show(next));
  }
  if (button) {
    button.classList.add("error", "blink");
    return game.after(BLINK_TIME, () => {
      button.classList.remove("blink");
      showCorrect();
      game.after(SHOW_CORRECT, () => show(next));
    });
  }
  game.after(UNANSWERED_DELAY, () => {
    showCorrect();
    game.after(SHOW_CORRECT, () => show(next));
  });
}

export const CFillGame = {
  GAME_TYPE: 1,
  attach(root) {
    s = null;
    game = CGame.frame(root, {
      name: "fillGame", title: "填空小游戏", hint: "请在画框中点击正确的答案", music: "fillGameBGM.wav", start: () => show(0),
    });
  },
  state: () => (game ? { game, question: s } : null),
};
expose({ CFillGame });
