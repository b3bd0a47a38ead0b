// `CClearGame` ("消消消小游戏"): the words of a group and their meanings as
// shuffled tiles; two tiles of the same word clear each other.
import { expose } from "../../../../runtime/modules.js";
import { CGame } from "../game.js";

const WORD_TIME = 6000;
const NEXT_GROUP = 500;
const AUTO_EVERY = 3000;
const AUTO_SHOW = 1500;
const WRONG_SHOW = 500;
const R = CGame.rules;

let game = null;
let s = null; // the group on screen

const entryOf = (pair) => ({ text: pair.left, meaning: pair.right });
const pairOf = (wordId) => s.group.find((p) => p.word_id === wordId);
const tileEl = (tile) => game.stage.querySelector('.clear-tile[data-key="' + tile.key + '"]');

function show(index) {
  if (index >= game.questions.length) return game.end();
  const group = Array.isArray(game.questions[index]) ? game.questions[index] : [];
  s = { index, group, tiles: R.clearTiles(group, CGame.shuffle), resolved: new Set(), selected: null, timeUp: false, auto: null };
  const box = game.stage.querySelector(".clear-tiles");
  box.replaceChildren(...s.tiles.map((tile) => {
    const b = document.createElement("button");
    b.className = "clear-tile " + tile.side;
    b.dataset.key = tile.key;
    b.dataset.word = tile.word_id;
    b.textContent = tile.text;
    b.addEventListener("click", () => click(tile));
    return b;
  }));
  if (group.length === 0) return game.after(NEXT_GROUP, () => show(index + 1));
  game.countdown(WORD_TIME * group.length, timeOut);
}

function resolve(wordId) {
  s.resolved.add(wordId);
  for (const t of s.tiles) if (t.word_id === wordId) tileEl(t).classList.add("cleared");
  if (s.resolved.size < s.group.length) return;
  game.stopCountdown();
  game.cancel(s.auto);
  const next = s.index + 1;
  game.after(NEXT_GROUP, () => show(next));
}

function click(tile) {
  if (!s || s.timeUp || s.resolved.has(tile.word_id) || !game.alive()) return;
  const el = tileEl(tile);
  if (!s.selected) {
    s.selected = tile;
    el.classList.add("selected");
    return;
  }
  const first = s.selected;
  s.selected = null;
  tileEl(first).classList.remove("selected");
  if (first === tile) return;
  if (R.samePair(first, tile)) {
    game.effect(true);
    game.note(tile.word_id, true, entryOf(pairOf(tile.word_id)));
    return resolve(tile.word_id);
  }
  // The first tile's word was missed; both tiles come back.
  game.effect(false);
  game.note(first.word_id, false, entryOf(pairOf(first.word_id)));
  for (const e of [tileEl(first), el]) {
    e.classList.add("error");
    game.after(WRONG_SHOW, () => e.classList.remove("error"));
  }
}

// Out of time: the game shows the pairs itself, one every 3 s, each
// counted wrong.
function timeOut() {
  s.timeUp = true;
  if (s.selected) tileEl(s.selected).classList.remove("selected");
  s.selected = null;
  const pairUp = () => {
    const pair = R.nextUnresolved(s.tiles, s.resolved);
    if (!pair) return;
    const wordId = pair[0].word_id;
    s.resolved.add(wordId); // taken: the next pairing moves on
    for (const t of pair) if (t) tileEl(t).classList.add("shown");
    game.note(wordId, false, entryOf(pairOf(wordId)));
    game.after(AUTO_SHOW, () => {
      s.resolved.delete(wordId);
      resolve(wordId);
    });
  };
  pairUp();
  s.auto = game.every(AUTO_EVERY, pairUp);
}

export const CClearGame = {
  GAME_TYPE: 2,
  attach(root) {
    s = null;
    game = CGame.frame(root, {
      name: "clearGame", title: "消消消小游戏", hint: "请在画框中点击相应的词句和释义", music: "clearGameBGM.wav", start: () => show(0),
    });
  },
  state: () => (game ? { game, group: s } : null),
};
expose({ CClearGame });
