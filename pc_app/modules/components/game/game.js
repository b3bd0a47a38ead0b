// `CGame`: what the three word games share. The rules are plain functions
// (`CGame.rules`, `CGame.Tally`); `CGame.frame` builds a game's frame around
// its stage: the start page, the countdown bar, the track with its counts,
// the close button with its question, the end page, the background music
// and the answer effects.
//
// A game is opened with `Framework.component(box, name, {questions,
// questionType, lessonTitle, close(finished), restart()})`: "完成" calls
// close(true), "退出" during play close(false), "换游戏玩" restart() (the
// caller reports the game finished and opens another kind of game).
import { expose } from "../../../runtime/modules.js";
import "../../../widgets/audioelement.js";
import { CTip } from "../tip/tip.js";
import { Log } from "../../../library/log.js";
import { Framework } from "../../../framework/framework.js";
import { Behaviour } from "../../../runtime/behaviour.js";
import { Algorithm } from "../../../library/algorithm.js";

const AUDIO = "this://db/data/static/components/game/audio/";
const STEP = 40;
const BLINK_AT = 2000;
// Where the fill game's four options start (units of 1/1100 of the stage
// height from its top) and how far they rise over the question's time.
const FILL_OFFSETS = [600, 800, 700, 650];
const FILL_RISE = 1100;

const log = (level, ...a) => (Log && Log[level] ? Log[level](...a) : console.log(...a));

// ---- rules ----

const rules = {
  blinking: (remaining) => remaining <= BLINK_AT,
  // The option that answers a fill question: the word for the Chinese
  // prompt (type 2), the expected text for the others (type 1).
  fillCorrectOption: (question, questionType) => (Number(questionType) === 2 ? question.word : question.answer),
  fillIsRight: (question, option, questionType) =>
    option !== null && option !== undefined && option === rules.fillCorrectOption(question, questionType),
  // The prompt with its blanks filled by the option.
  fillPrompt: (prompt, option) => String(prompt).split("_").join(option),
  // The vertical place of option `index` (same units as FILL_OFFSETS).
  fillOffset: (index, elapsed, total) =>
    FILL_OFFSETS[index % FILL_OFFSETS.length] - FILL_RISE * Math.min(1, Math.max(0, total > 0 ? elapsed / total : 1)),
  FILL_RISE,
  // A clear group's tiles: each pair's two sides, shuffled.
  clearTiles(group, shuffle) {
    const tiles = [];
    group.forEach((pair) => {
      tiles.push({ key: tiles.length, word_id: pair.word_id, side: "left", text: String(pair.left) });
      tiles.push({ key: tiles.length, word_id: pair.word_id, side: "right", text: String(pair.right) });
    });
    return shuffle(tiles);
  },
  samePair: (a, b) => a.word_id === b.word_id && a.side !== b.side,
  // The first tile (in the shown order) whose word is unresolved, with its
  // partner; null when every word is resolved.
  nextUnresolved(tiles, resolved) {
    const first = tiles.find((t) => !resolved.has(t.word_id));
    if (!first) return null;
    return [first, tiles.find((t) => t !== first && rules.samePair(first, t))];
  },
  // The tokens a sort question asks for, in order.
  sortExpected: (question, questionType) =>
    (Number(questionType) === 1 ? question.sequence_zh : question.answer || question.sequence_en) || [],
  sortIsRight: (chosen, expected) => chosen.length === expected.length && chosen.every((t, k) => t === expected[k]),
};

// Counts the first result of each item only; that result enters the
// track (newest first).
function Tally() {
  const seen = new Set();
  const tally = { correctNum: 0, errorNum: 0, track: [] };
  tally.note = (key, right, entry) => {
    if (seen.has(key)) return false;
    seen.add(key);
    if (right) tally.correctNum++;
    else tally.errorNum++;
    tally.track.unshift(Object.assign({}, entry, { result: right ? "correct" : "error" }));
    return true;
  };
  tally.counted = (key) => seen.has(key);
  return tally;
}

// ---- time ----

// The real clock; tests may put in one of their own.
const realClock = {
  now: () => Date.now(),
  every: (ms, fn) => setInterval(fn, ms),
  after: (ms, fn) => setTimeout(fn, ms),
  cancel: (h) => { clearInterval(h); clearTimeout(h); },
};
let clock = realClock;

// A countdown in steps of 40 ms; the time that really passed is taken
// off at each step, so a late timer does not stretch the question.
function Countdown(total, onStep, onEnd) {
  const c = { total, remaining: total, state: "idle", timer: null, last: 0 };
  const take = () => {
    const now = clock.now();
    c.remaining = Math.max(0, c.remaining - (now - c.last));
    c.last = now;
  };
  const step = () => {
    if (c.state !== "running") return;
    take();
    onStep(c.remaining);
    if (c.remaining <= 0) {
      c.halt("ended");
      onEnd();
    }
  };
  c.halt = (state) => {
    if (c.timer !== null) clock.cancel(c.timer);
    c.timer = null;
    c.state = state;
  };
  c.start = () => {
    c.last = clock.now();
    c.state = "running";
    c.timer = clock.every(STEP, step);
    onStep(c.remaining);
  };
  // Keeps the remaining time; only a running countdown pauses.
  c.pause = () => {
    if (c.state !== "running") return;
    take();
    c.halt("paused");
    onStep(c.remaining);
  };
  c.resume = () => {
    if (c.state === "paused") c.start();
  };
  c.stop = () => {
    if (c.state === "running") take();
    c.halt("stopped");
  };
  return c;
}

// ---- sounds ----

const sounds = new Map();
function loadSound(name, use) {
  if (sounds.has(name)) return use(sounds.get(name));
  fetch(AUDIO + name).then((r) => (r.ok ? r.arrayBuffer() : null)).then((b) => {
    if (!b) return log("error", "game sound missing: %s", name);
    sounds.set(name, new Uint8Array(b));
    use(sounds.get(name));
  }).catch(() => log("error", "game sound missing: %s", name));
}
// The samples of a WAV file (the background player takes bare samples).
function wavSamples(bytes) {
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    const size = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) | (bytes[at + 7] << 24);
    if (id === "data") return bytes.subarray(at + 8, Math.min(bytes.length, at + 8 + size));
    at += 8 + size + (size & 1);
  }
  return bytes;
}

// ---- the frame ----

const FRAME = `
<div class="game-start">
<h2 class="game-lesson"></h2>
<h3 class="game-name"></h3>
<p class="game-over hide">小游戏练习结束</p>
<p class="game-result hide">正确：<b class="game-final-correct">0</b>　错误：<b class="game-final-error">0</b></p>
<div class="game-start-buttons">
  <button class="game-begin">立即开始</button>
  <button class="game-done hide">完成</button>
  <button class="game-change hide">换游戏玩</button>
</div>
</div>
<div class="game-play hide">
<div class="game-head">
  <span class="game-hint"></span>
  <button class="game-effects">音效：<span class="game-effects-state">开</span></button>
</div>
<div class="game-bar"><div class="game-bar-fill"></div></div>
<div class="game-main">
  <div class="game-stage-slot"></div>
  <div class="game-track">
    <div class="game-counts">正确：<b class="game-correct">0</b>　错误：<b class="game-error">0</b></div>
    <ul class="game-track-list"></ul>
  </div>
</div>
</div>
<button class="game-close" title="关闭">×</button>
<div class="game-music audio-element"></div>
<div class="game-sound audio-element"></div>`;

let current = null;

// options: {name, title, hint, music, start(game)}. The element holds the
// game's stage (class "game-stage").
function frame(root, options) {
  if (current) current.leave();
  const params = (Framework.getParam(options.name)) || {};
  const stage = root.querySelector(".game-stage");
  root.insertAdjacentHTML("beforeend", FRAME);
  const $ = (sel) => root.querySelector(sel);
  $(".game-stage-slot").replaceWith(stage);
  $(".game-lesson").textContent = params.lessonTitle || "";
  $(".game-name").textContent = options.title;
  $(".game-hint").textContent = options.hint;
  Behaviour.upgrade(root);

  const timers = new Set();
  let countdown = null;
  const game = {
    root, stage, params, $,
    questions: Array.isArray(params.questions) ? params.questions : [],
    questionType: Number(params.questionType),
    tally: Tally(),
    audioEffectOn: true,
    complete: false,
    closed: false,
    playing: false,
  };

  const alive = () => !game.closed && root.isConnected;
  game.alive = () => {
    if (!alive() && !game.closed) game.leave();
    return alive();
  };
  // A timer that dies with the game.
  game.after = (ms, fn) => {
    const h = clock.after(ms, () => {
      timers.delete(h);
      if (game.alive()) fn();
    });
    timers.add(h);
    return h;
  };
  game.every = (ms, fn) => {
    const h = clock.every(ms, () => {
      if (game.alive()) fn();
    });
    timers.add(h);
    return h;
  };
  game.cancel = (h) => {
    if (h === null || h === undefined) return;
    clock.cancel(h);
    timers.delete(h);
  };

  const fill = $(".game-bar-fill"), bar = $(".game-bar");
  function showTime(remaining, total) {
    fill.style.width = (total > 0 ? (100 * remaining) / total : 0) + "%";
    bar.classList.toggle("blink", remaining > 0 && rules.blinking(remaining));
  }
  // A new countdown for the question; onStep(remaining, total) follows it.
  game.countdown = (total, onEnd, onStep = null) => {
    if (countdown) countdown.halt("stopped");
    countdown = Countdown(total, (remaining) => {
      if (!game.alive()) return;
      showTime(remaining, total);
      if (onStep) onStep(remaining, total);
    }, () => {
      bar.classList.remove("blink");
      if (game.alive()) onEnd();
    });
    countdown.start();
    return countdown;
  };
  game.stopCountdown = () => {
    if (countdown) countdown.stop();
    bar.classList.remove("blink");
  };
  game.remaining = () => (countdown ? countdown.remaining : 0);
  game.countdownState = () => (countdown ? countdown.state : "idle");

  // The window minimised hides the document: the countdown waits,
  // keeping its time, and goes on when the window shows again (a stopped
  // one, of an answered question, stays stopped).
  const visibility = () => {
    if (!game.alive() || !countdown) return;
    if (document.visibilityState === "hidden") countdown.pause();
    else countdown.resume();
  };
  document.addEventListener("visibilitychange", visibility);

  const music = $(".game-music"), sound = $(".game-sound");
  game.sound = sound;
  game.effect = (right) => {
    if (!game.audioEffectOn) return;
    loadSound(right ? "correct.mp3" : "wrong.mp3", (bytes) => {
      if (game.alive() && typeof sound.playAudio === "function") sound.playAudio(bytes, 1.0, null, right ? "correct" : "wrong");
    });
  };
  function startMusic() {
    loadSound(options.music, (bytes) => {
      if (game.alive() && game.playing && typeof music.mixPlayAudio === "function") music.mixPlayAudio(wavSamples(bytes));
    });
  }
  function stopMusic() {
    if (typeof music.stopMixPlayAudio === "function") music.stopMixPlayAudio();
  }

  function renderTrack() {
    $(".game-correct").textContent = game.tally.correctNum;
    $(".game-error").textContent = game.tally.errorNum;
    const list = $(".game-track-list");
    list.replaceChildren(...game.tally.track.map((e) => {
      const li = document.createElement("li");
      li.className = e.result;
      const text = document.createElement("span");
      text.className = "game-track-text";
      text.textContent = e.text;
      const meaning = document.createElement("span");
      meaning.className = "game-track-meaning";
      meaning.textContent = e.meaning || "";
      li.append(text, meaning);
      return li;
    }));
  }
  // Counts an item's first result; later ones change nothing.
  game.note = (key, right, entry) => {
    const counted = game.tally.note(key, right, entry);
    if (counted) renderTrack();
    return counted;
  };

  game.end = () => {
    if (!game.alive()) return;
    game.stopCountdown();
    game.complete = true;
    game.playing = false;
    stopMusic();
    $(".game-play").classList.add("hide");
    $(".game-close").classList.add("hide");
    $(".game-start").classList.remove("hide");
    $(".game-begin").classList.add("hide");
    for (const sel of [".game-over", ".game-result", ".game-done", ".game-change"]) $(sel).classList.remove("hide");
    $(".game-final-correct").textContent = game.tally.correctNum;
    $(".game-final-error").textContent = game.tally.errorNum;
  };

  // Stops everything the game runs; the page goes on without it.
  game.leave = () => {
    if (game.closed) return;
    game.closed = true;
    game.playing = false;
    if (countdown) countdown.halt("stopped");
    for (const h of timers) clock.cancel(h);
    timers.clear();
    stopMusic();
    if (typeof sound.stopPlayAudio === "function") sound.stopPlayAudio();
    document.removeEventListener("visibilitychange", visibility);
    if (current === game) current = null;
  };
  const report = (fn, ...args) => {
    if (typeof fn !== "function") return;
    try {
      fn(...args);
    } catch (e) {
      log("error", "game: the course page failed: %s", e && e.message ? e.message : e);
    }
  };
  game.close = (finished) => {
    game.leave();
    report(params.close, finished);
  };

  $(".game-begin").addEventListener("click", () => {
    if (game.playing || game.complete || !game.alive()) return;
    game.playing = true;
    $(".game-start").classList.add("hide");
    $(".game-play").classList.remove("hide");
    renderTrack();
    startMusic();
    options.start(game);
  });
  $(".game-done").addEventListener("click", () => game.close(true));
  $(".game-change").addEventListener("click", () => {
    game.leave();
    report(params.restart);
  });
  $(".game-effects").addEventListener("click", () => {
    game.audioEffectOn = !game.audioEffectOn;
    $(".game-effects-state").textContent = game.audioEffectOn ? "开" : "关";
  });
  $(".game-close").addEventListener("click", () => {
    if (!game.playing) return game.close(false);
    CTip.showTip("normal", {
      title: "提示", tip: "本次练习还未结束，你确定要退出吗？", tipDetails: "退出后系统将不会保存本次练习数据",
      buttons: [
        { text: "退出", func: () => {
          CTip.hiddenTip();
          game.close(false);
        } },
        { text: "取消", func: CTip.hiddenTip },
      ],
    });
  });

  current = game;
  return game;
}

export const CGame = {
  rules,
  Tally,
  Countdown,
  frame,
  wavSamples,
  shuffle: (list) => Algorithm.shuffle(list),
  current: () => current,
  // A clock {now(), every(ms, fn), after(ms, fn), cancel(handle)}; none: the real one.
  useClock(c) { clock = c || realClock; },
};
expose({ CGame });
