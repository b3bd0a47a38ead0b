// The dictionary page ("词典"): guesses while the pupil types, the entry of
// a chosen word with hover words, and a search history of the latest 30
// look-ups per dictionary, kept with the account.
import { expose } from "../../runtime/modules.js";
import { Dictionary } from "../common/dictionary.js";
import { Log } from "../../library/log.js";
import { DictView } from "../common/dictview.js";
import { Session } from "../../shell/session.js";
import { Init } from "../common/init.js";
import { CHeader } from "../components/header/header.js";
import { CTip } from "../components/tip/tip.js";

export const Dict = function () {
  Dict.root = document.getElementById("module-Dict");
};

Dict.HISTORY_LIMIT = 30;
Dict.GUESS_LIMIT = 10;

Dict.part = function (selector) {
  return Dict.root.querySelector(selector);
};

Dict.init = function () {
  // Shown again after a trip through the footer (which leaves a screen
  // without stopping it): what the last showing opened is closed first.
  Dict.destroy();
  Dict.guesses = [];
  Dict.keyword = "";
  Dict.localHistory = {};
  Dict.closeHover = null;
  try {
    Dict.dictionary = new Dictionary();
  } catch (e) {
    // The page stops here: without its databases it has nothing to show.
    Log.error("Dict: %s", e.message);
    Dict.part(".dict-unavailable").classList.remove("hide");
    Dict.part(".dict-bar").classList.add("hide");
    return;
  }
  const input = Dict.part(".dict-input");
  input.addEventListener("input", () => Dict.onInput(input.value));
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") Dict.query();
    if (e.key === "Escape") Dict.closeGuess();
  });
  Dict.part(".dict-search").addEventListener("click", () => Dict.query());
  Dict.part(".dict-history-clear").addEventListener("click", () => Dict.askClearHistory());
  Dict.renderChoice();
  Dict.closeHover = DictView.attachHover(Dict.part(".dict-result"), () => Dict.dictionary, Dict.part(".dict-hover"),
    Dict.part(".dict-audio"));
  Dict.renderHistory();
  input.focus();
};

Dict.destroy = function () {
  if (Dict.closeHover) Dict.closeHover();
  Dict.closeHover = null;
  if (Dict.dictionary) Dict.dictionary.destroy();
  Dict.dictionary = null;
};

// More than one dictionary: the pupil chooses; each has its own history.
Dict.renderChoice = function () {
  const choice = Dict.part(".dict-choice");
  const list = Dict.dictionary.getLocalDictList();
  choice.replaceChildren(...list.map((item, i) => {
    const option = document.createElement("option");
    option.value = String(i);
    option.textContent = item.title || "词典" + (i + 1);
    return option;
  }));
  choice.classList.toggle("hide", list.length < 2);
  choice.addEventListener("change", () => {
    Dict.dictionary.selectDict(Number(choice.value));
    Dict.closeGuess();
    Dict.renderHistory();
  });
};

// ---- guessing ----

Dict.onInput = function (value) {
  const keyword = value.trim();
  Dict.keyword = keyword;
  const found = keyword ? Dict.dictionary.guess(keyword, Dict.GUESS_LIMIT, 0) : [];
  // Words already looked up come first, marked.
  const searched = new Set(Dict.history().map((h) => h.form + ":" + h.id));
  const marked = found.map((item) => Object.assign(item, { searched: searched.has(item.form + ":" + item.id) }));
  Dict.guesses = marked.filter((i) => i.searched).concat(marked.filter((i) => !i.searched));
  const list = Dict.part(".dict-guess");
  DictView.guessList(list, Dict.guesses, keyword, (item) => Dict.search(item));
  list.classList.toggle("hide", Dict.guesses.length === 0);
};

Dict.closeGuess = function () {
  Dict.part(".dict-guess").classList.add("hide");
};

// ---- looking up ----

// Enter or "查询": the first guess of what is typed; a query that finds
// nothing says so instead of leaving the previous word's entry.
Dict.query = function () {
  if (!Dict.keyword) return;
  if (!Dict.guesses.length || !Dict.search(Dict.guesses[0])) {
    Dict.closeGuess();
    DictView.nothingFound(Dict.part(".dict-result"));
  }
};

Dict.search = function (item) {
  const plain = { id: item.id, word: item.word, form: item.form, basic_explaination: item.basic_explaination };
  const result = Dict.dictionary.search(plain);
  if (!result) return false;
  Dict.remember(plain);
  Dict.closeGuess();
  Dict.part(".dict-input").value = item.word;
  const container = Dict.part(".dict-result");
  if (Number(plain.form) === 2) DictView.chinese(container, result, (row) => Dict.search(row));
  else DictView.english(container, result, { audio: Dict.part(".dict-audio") });
  return true;
};

// ---- history ----

// The chosen dictionary's history (a copy: changes go through
// Dict.keepHistory).
Dict.history = function () {
  const index = Dict.dictionary ? Dict.dictionary.index : 0;
  const store = Session.user ? ((Session.user.dict || {}).searchHistory || {}) : Dict.localHistory;
  return Array.isArray(store[index]) ? store[index].slice() : [];
};

// The history as the account's setting, written at once; a write that
// fails leaves the list as it was (and the pupil is told).
Dict.keepHistory = function (list) {
  const index = Dict.dictionary ? Dict.dictionary.index : 0;
  if (Session.user) {
    const dict = Object.assign({}, Session.user.dict);
    dict.searchHistory = Object.assign({}, dict.searchHistory, { [index]: list });
    Init.setUserSetting("dict", dict);
  } else {
    Dict.localHistory[index] = list;
  }
  Dict.renderHistory();
};

// The item goes to the top (an earlier entry of it moves there with the
// new date); the list keeps the latest 30.
Dict.remember = function (item) {
  const list = Dict.history().filter((h) => !(h.id === item.id && h.form === item.form));
  const now = CHeader.getTimestampMS ? CHeader.getTimestampMS() : Math.floor(Date.now() / 1000);
  list.unshift(Object.assign({}, item, { dict_index: Dict.dictionary.index, search_date: now }));
  Dict.keepHistory(list.slice(0, Dict.HISTORY_LIMIT));
};

Dict.removeHistory = function (item) {
  Dict.keepHistory(Dict.history().filter((h) => !(h.id === item.id && h.form === item.form)));
};

Dict.askClearHistory = function () {
  CTip.showTip("normal", {
    title: "操作提示",
    tip: "你确定要把历史纪录全部移除吗？",
    tipDetails: "移除的数据将不可恢复",
    buttons: [
      { text: "取消", func: () => CTip.hiddenTip() },
      { text: "确认移除", func: () => { Dict.keepHistory([]); CTip.hiddenTip(); } },
    ],
  });
};

Dict.renderHistory = function () {
  const list = Dict.history();
  const box = Dict.part(".dict-history");
  box.classList.toggle("hide", list.length === 0);
  const ul = Dict.part(".dict-history-list");
  ul.replaceChildren(...list.map((item) => {
    const li = document.createElement("li");
    li.className = "dict-history-item";
    const word = document.createElement("b");
    word.textContent = item.word;
    const explain = document.createElement("span");
    explain.className = "dict-history-explain";
    explain.textContent = item.basic_explaination || "";
    const remove = document.createElement("button");
    remove.className = "dict-history-remove";
    remove.textContent = "×";
    remove.addEventListener("click", (e) => {
      e.stopPropagation();
      Dict.removeHistory(item);
    });
    li.append(word, explain, remove);
    li.addEventListener("click", () => Dict.search(item));
    return li;
  }));
};

expose({ Dict });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  Dict();
  Dict.init();
}
export function destroy() {
  Dict.destroy();
}
