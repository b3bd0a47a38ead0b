// `Hints`: a model answer revealed in five hints, one at a time with a
// pause for thought between them, or all at once. Shared by the classroom
// exercises and the kept exercises of the composition notes.
//
// Answers are course markup: they are sanitised, and split on their text
// rather than on the markup, so a hint never ends inside a tag or an
// entity, and an element cut between two hints is closed in the first and
// opened again in the next. For plain text the pieces are the same as
// cutting the string: the fifth part of the length, in whole characters,
// for each of the first four hints, the rest for the fifth.
import { expose } from "../../runtime/modules.js";
import { HINT_COUNT, hintBounds as bounds } from "./hint-cuts.js";
import { Markup } from "../../widgets/markup.js";
import { CTip } from "../components/tip/tip.js";
import { KEY_CORRENT } from "../../config/config.js";

export const Hints = (function () {
  const COUNT = HINT_COUNT;
  const LOCK_MS = 5000;
  const WAIT_TEXT = "请再思考一下，才能提示";
  const SHOW_ALL = "全部答案";
  const HIDE_ALL = "隐藏答案";
  const KEY_TEXT = "快捷键 1 Z 0 ,";
  const LOCKED_CLASS = "answerTiped";

  // ---- splitting ----

  // Where each node's text lies in the answer: [first, end) in characters
  // (code points, so a character outside the basic plane is never halved).
  function measure(node, at, spans) {
    let end = at;
    if (node.nodeType === Node.TEXT_NODE) end += Array.from(node.nodeValue).length;
    else for (const child of node.childNodes) end = measure(child, end, spans);
    spans.set(node, [at, end]);
    return end;
  }

  // A copy of the part of `node` within characters [a, b): text cut at
  // whole characters, elements copied around the part of their text that
  // falls within. Elements without text (pictures, line breaks) go with the
  // hint where they stand; `last` takes those at the very end too.
  function copyPart(node, a, b, last, spans) {
    const [s, e] = spans.get(node);
    if (node.nodeType === Node.TEXT_NODE) {
      const from = Math.max(s, a), to = Math.min(e, b);
      return from < to ? document.createTextNode(Array.from(node.nodeValue).slice(from - s, to - s).join("")) : null;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return null;
    if (s === e) return s >= a && (s < b || (last && s === b)) ? node.cloneNode(true) : null;
    if (e < a || s > b) return null;
    const copy = node.cloneNode(false);
    for (const child of node.childNodes) {
      const part = copyPart(child, a, b, last, spans);
      if (part) copy.append(part);
    }
    return copy.childNodes.length ? copy : null;
  }

  // The first "-" of the hints' text becomes a line break again (it stands
  // for the answer's first line break while the text is measured).
  function restoreLineBreak(spans) {
    for (const span of spans) {
      const walker = document.createTreeWalker(span, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const at = n.nodeValue.indexOf("-");
        if (at < 0) continue;
        const rest = n.splitText(at);
        rest.nodeValue = rest.nodeValue.slice(1);
        rest.before(document.createElement("br"));
        return;
      }
    }
  }

  // Five <span class="hint"> elements holding the answer's pieces.
  function split(answer) {
    const source = answer === null || answer === undefined ? "" : String(answer);
    const root = document.createElement("div");
    root.innerHTML = Markup.sanitize(source.replace("<br />", "-"));
    const spans = new Map();
    const length = measure(root, 0, spans);
    const pieces = bounds(length).map(([first, end], i) => {
      const last = i === COUNT - 1;
      const span = document.createElement("span");
      span.className = "hint";
      for (const child of root.childNodes) {
        const part = copyPart(child, first, end, last, spans);
        if (part) span.append(part);
      }
      return span;
    });
    restoreLineBreak(pieces);
    return pieces;
  }

  // ---- the hint box ----

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // Draws the hint box into `container`. `options.onAllShown()` runs each
  // time the fifth hint shows or all show at once (the classroom page makes
  // its record there); `options.flash(title)` says the button is locked
  // (default: the shell's flash).
  function create(container, options) {
    const opts = options || {};
    const state = { spans: [], shown: 0, locked: false, timer: null };

    const next = el("button", "hint-next");
    const count = el("span", "hint-count", "0");
    next.append("提示", count, " /", String(COUNT), el("span", "hint-key", KEY_TEXT));
    const all = el("button", "hint-all", SHOW_ALL);
    const bar = el("div", "hint-bar");
    bar.append(next, all);
    const answer = el("div", "hint-answer");
    const box = el("div", "hint-box");
    box.append(bar, answer);
    container.replaceChildren(box);

    const flash = (title) => {
      if (typeof opts.flash === "function") opts.flash(title);
      else if (CTip) CTip.showFlash({ title });
    };
    const stopTimer = () => {
      if (state.timer !== null) clearTimeout(state.timer);
      state.timer = null;
    };
    const lock = (on) => {
      state.locked = on;
      next.classList.toggle(LOCKED_CLASS, on);
    };
    const render = () => {
      state.spans.forEach((span, i) => { span.hidden = i >= state.shown; });
      count.textContent = String(state.shown);
      all.textContent = state.shown >= COUNT ? HIDE_ALL : SHOW_ALL;
    };
    const allShown = () => {
      if (typeof opts.onAllShown === "function") opts.onAllShown();
    };

    const H = {};

    H.setAnswer = function (text) {
      stopTimer();
      state.spans = split(text);
      answer.replaceChildren(...state.spans);
      state.shown = 0;
      lock(false);
      render();
    };

    H.showAnswer = function () {
      if (state.shown >= COUNT) return;
      if (state.locked) {
        flash(WAIT_TEXT);
        return;
      }
      state.shown += 1;
      lock(true);
      render();
      if (state.shown >= COUNT) {
        allShown();
        return;
      }
      stopTimer();
      state.timer = setTimeout(() => {
        state.timer = null;
        if (state.shown < COUNT) lock(false);
      }, LOCK_MS);
    };

    H.showAllAnswer = function () {
      stopTimer();
      state.shown = COUNT;
      lock(true);
      render();
      allShown();
    };

    H.hiddenAllAnswer = function () {
      stopTimer();
      state.shown = 0;
      lock(false);
      render();
    };

    // The key for the next hint; answers whether it was one.
    H.handleKey = function (keyCode) {
      if (!KEY_CORRENT.includes(keyCode)) return false;
      H.showAnswer();
      return true;
    };

    H.shown = () => state.shown;
    H.locked = () => state.locked;
    H.answerElement = () => answer;
    H.destroy = stopTimer;

    next.addEventListener("click", () => H.showAnswer());
    all.addEventListener("click", () => (state.shown >= COUNT ? H.hiddenAllAnswer() : H.showAllAnswer()));
    return H;
  }

  return { COUNT, LOCK_MS, WAIT_TEXT, bounds, split, create };
})();

expose({ Hints });
