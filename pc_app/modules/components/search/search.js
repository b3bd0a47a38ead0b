// The search component ("英汉互译词典") of the English lessons: the
// dictionary's guesses and entries beside a lesson, with a history that
// lives only as long as the component. The lesson's screens use its
// dictionary for their own hover words too.
import { expose } from "../../../runtime/modules.js";
import { Framework } from "../../../framework/framework.js";
import { Dictionary } from "../../common/dictionary.js";
import { Log } from "../../../library/log.js";
import { DictView } from "../../common/dictview.js";

const GUESS_LIMIT = 10;

let root = null;
let dictionary = null;
let guesses = [];
let history = [];
let options = {}; // {searchBox: the lesson's search box, audio: the lesson's audio element}
let closeHover = null;

const part = (selector) => root.querySelector(selector);

// Framework.component(container, "search", {searchBox, audio}) shows it.
function attach(element) {
  destroy();
  root = element;
  options = (Framework.getParam("search")) || {};
  guesses = [];
  history = [];
  try {
    dictionary = new Dictionary();
  } catch (e) {
    Log.error("CSearch: %s", e.message);
    dictionary = null;
  }
  const input = part(".dict-input");
  input.addEventListener("input", () => onInput(input.value));
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && guesses.length) search(guesses[0]);
    if (e.key === "Escape") part(".dict-guess").classList.add("hide");
  });
  closeHover = DictView.attachHover(part(".dict-result"), () => dictionary, part(".dict-hover"), options.audio);
  renderHistory();
}

function onInput(value) {
  const keyword = value.trim();
  const list = part(".dict-guess");
  guesses = keyword && dictionary ? dictionary.guess(keyword, GUESS_LIMIT, 0) : [];
  DictView.guessList(list, guesses, keyword, search, keyword ? DictView.NOTHING_FOUND : "");
  list.classList.toggle("hide", !keyword);
}

function search(item) {
  if (!dictionary || !item) return null;
  const plain = { id: item.id, word: item.word, form: item.form, basic_explaination: item.basic_explaination };
  const result = dictionary.search(plain);
  if (!result) return null;
  const at = history.findIndex((h) => h.id === plain.id && h.form === plain.form);
  if (at !== -1) history.splice(at, 1);
  history.unshift(plain);
  renderHistory();
  part(".dict-guess").classList.add("hide");
  part(".dict-input").value = item.word;
  if (options.searchBox) options.searchBox.value = item.word;
  const container = part(".dict-result");
  if (Number(plain.form) === 2) DictView.chinese(container, result, search);
  else DictView.english(container, result, { audio: options.audio, allPhrases: true });
  return result;
}

function renderHistory() {
  part(".search-history").replaceChildren(...history.map((item) => {
    const li = document.createElement("li");
    li.textContent = item.word;
    li.addEventListener("click", () => search(item));
    return li;
  }));
}

function destroy() {
  if (closeHover) closeHover();
  closeHover = null;
  if (dictionary) dictionary.destroy();
  dictionary = null;
  root = null;
}

export const CSearch = Object.freeze({
  attach, search, destroy,
  guess: (keyword) => onInput(String(keyword)),
  // the lessons' hover look-ups
  dictionary: () => dictionary,
  history: () => history.slice(),
});
expose({ CSearch });
