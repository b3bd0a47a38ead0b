// `DictView`: how dictionary entries look on the dictionary page and in the
// lessons' search box: the guess list with its highlight, English and
// Chinese results, hover words and their pop-up entries, pronunciations.
//
// Dictionary texts are downloaded data that may carry markup: they are
// sanitised into nodes first, and hover words are made from text nodes
// only, so tag names, attributes and entities are never touched.
import { expose } from "../../runtime/modules.js";
import { Session } from "../../shell/session.js";
import { WordSound } from "../../library/wordsound.js";
import { Log } from "../../library/log.js";
import { Markup } from "../../widgets/markup.js";

export const DictView = (function () {
  const HOVER_DELAY_MS = 300;
  // Runs of ASCII letters; an apostrophe or underscore between letters
  // belongs to the word ("o'clock", "don't", "a_b" are headwords whole).
  const ASCII_WORD = /[A-Za-z]+(?:['\u2019_]+[A-Za-z]+)*/g;
  const NOTHING_FOUND = "暂未搜索到内容";

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  // The word with the first occurrence of the keyword (letter case aside)
  // in an output element of the class "tag".
  function highlight(word, keyword) {
    const text = String(word);
    const fragment = document.createDocumentFragment();
    const at = keyword ? text.toLowerCase().indexOf(String(keyword).toLowerCase()) : -1;
    if (at < 0) {
      fragment.append(text);
      return fragment;
    }
    const tag = el("output", "tag", text.substr(at, keyword.length));
    fragment.append(text.slice(0, at), tag, text.slice(at + keyword.length));
    return fragment;
  }

  // Every word of ASCII letters in the text nodes under `root` becomes a
  // <slippery> element holding the word; the text around it stays as it
  // was, so words keep their one blank between them.
  function wrapWords(root) {
    if (root.querySelector && root.querySelector("slippery")) return root;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const texts = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
    for (const node of texts) {
      const text = node.nodeValue;
      if (!/[A-Za-z]/.test(text)) continue;
      const pieces = document.createDocumentFragment();
      let last = 0;
      for (const m of text.matchAll(ASCII_WORD)) {
        pieces.append(text.slice(last, m.index), el("slippery", "", m[0]));
        last = m.index + m[0].length;
      }
      pieces.append(text.slice(last));
      node.replaceWith(pieces);
    }
    return root;
  }

  // A dictionary text as sanitised nodes with hover words; `lineBreak`
  // turns its first line break into a <br>.
  function hoverText(text, lineBreak) {
    let html = String(text === null || text === undefined ? "" : text);
    if (lineBreak) html = html.replace("\n", "<br>");
    const fragment = Markup.fragment(html);
    return wrapWords(fragment);
  }

  const pronunciationKind = () => {
    const kind = Session.user && Session.user.playControl ? Session.user.playControl.pronunciationType : 1;
    return kind === 2 ? 2 : 1;
  };

  // Plays a word through the page's audio element at full speed.
  function play(audio, word, kind = pronunciationKind()) {
    if (!audio || typeof audio.playAudio !== "function" || !word) return;
    WordSound.sound(word, kind, (bytes) => audio.playAudio(new Uint8Array(bytes), 1.0, null, word),
      () => Log.warning("no sound for %s", word), true);
  }

  // The lines of the phrase text after its first (heading) line; `all`
  // keeps the first line too.
  function phraseLines(phrase, all) {
    const lines = String(phrase || "").split("\n");
    return (all ? lines : lines.slice(1)).filter((l) => l.trim() !== "");
  }

  function english(container, entry, options = {}) {
    container.replaceChildren();
    const box = el("div", "dict-english");
    box.append(el("h2", "dict-word", entry.word));
    const phonetics = el("div", "dict-phonetics");
    for (const [label, field, kind] of [["英", "phonetic_uk", 1], ["美", "phonetic_us", 2]]) {
      if (!entry[field]) continue;
      const button = el("button", "dict-play", label + " " + entry[field] + " 🔊");
      button.dataset.kind = String(kind);
      button.addEventListener("click", () => play(options.audio, entry.word, kind));
      phonetics.append(button);
    }
    box.append(phonetics);
    box.append(el("div", "dict-explain", String(entry.all_explaination || entry.basic_explaination || "").replace("\n", "")));
    const phrases = phraseLines(entry.phrase, options.allPhrases);
    if (phrases.length) {
      box.append(el("h3", "", "词组短语"));
      const list = el("ul", "dict-phrases");
      for (const line of phrases) {
        const li = el("li");
        li.append(hoverText(line, false));
        list.append(li);
      }
      box.append(list);
    }
    for (const [title, field, className] of [["例句", "example", "dict-example"], ["参考", "reference", "dict-reference"]]) {
      if (!entry[field]) continue;
      box.append(el("h3", "", title));
      const part = el("div", className);
      part.append(hoverText(entry[field], true));
      box.append(part);
    }
    container.append(box);
  }

  // A query that found nothing: the entry shown before goes.
  function nothingFound(container) {
    container.replaceChildren(el("div", "dict-nothing", NOTHING_FOUND));
  }

  // A Chinese item's English words; pick(row) looks one up.
  function chinese(container, item, pick) {
    container.replaceChildren();
    const box = el("div", "dict-chinese");
    box.append(el("h2", "dict-word", item.word));
    const list = el("ul", "dict-english-list");
    for (const row of item.english_list || []) {
      const li = el("li", "dict-english-item");
      li.append(el("span", "dict-en", row.word), el("span", "dict-zh", row.basic_explaination));
      li.addEventListener("click", () => pick(row));
      list.append(li);
    }
    box.append(list);
    container.append(box);
  }

  // The guess list: items {id, word, form, basic_explaination, searched};
  // pick(item) searches one.
  function guessList(list, items, keyword, pick, emptyText) {
    list.replaceChildren();
    for (const item of items) {
      const li = el("li", "dict-guess-item" + (item.searched ? " searched" : ""));
      const word = el("span", "dict-guess-word");
      word.append(highlight(item.word, keyword));
      li.append(word, el("span", "dict-guess-explain", item.basic_explaination));
      li.addEventListener("click", () => pick(item));
      list.append(li);
    }
    if (!items.length && emptyText) list.append(el("li", "dict-guess-item empty", emptyText));
  }

  // Hover words under `container`: resting on one for 300 ms opens `popup`
  // with its entry; leaving closes it; a click plays the word and opens it.
  // The pop-up goes with its word: a word taken out of the container (the
  // entry replaced, nothing found) leaves no pointer to say it was left.
  function attachHover(container, dictionary, popup, audio) {
    let timer = 0;
    let shownFor = null;
    const close = () => {
      clearTimeout(timer);
      shownFor = null;
      popup.classList.add("hide");
    };
    new MutationObserver(() => {
      if (shownFor && !container.contains(shownFor)) close();
    }).observe(container, { childList: true, subtree: true });
    const open = (target) => {
      const d = dictionary();
      const entry = d ? d.searchWord(target.textContent) : null;
      if (!entry || !target.isConnected || !container.contains(target)) return;
      shownFor = target;
      popup.replaceChildren(el("b", "dict-hover-word", entry.word),
        el("span", "dict-hover-phonetic", entry.phonetic_uk || entry.phonetic_us || ""),
        el("div", "dict-hover-explain", entry.basic_explaination || ""));
      const box = target.getBoundingClientRect();
      popup.style.left = Math.round(box.left) + "px";
      popup.style.top = Math.round(box.bottom + 4) + "px";
      popup.classList.remove("hide");
    };
    container.addEventListener("mouseover", (e) => {
      const word = e.target.closest && e.target.closest("slippery");
      if (!word) return;
      clearTimeout(timer);
      timer = setTimeout(() => open(word), HOVER_DELAY_MS);
    });
    container.addEventListener("mouseout", (e) => {
      if (e.target.closest && e.target.closest("slippery")) close();
    });
    container.addEventListener("click", (e) => {
      const word = e.target.closest && e.target.closest("slippery");
      if (!word) return;
      clearTimeout(timer);
      play(audio, word.textContent);
      open(word);
    });
    return close;
  }

  return { NOTHING_FOUND, highlight, wrapWords, hoverText, play, phraseLines, english, chinese, nothingFound, guessList, attachHover };
})();

expose({ DictView });
