// The popup layer over the shell: queued modal popups (one at a time), a
// self-closing flash and the loading popup. Every page shows its messages
// through it.
import { expose } from "../../../runtime/modules.js";
import { Tip } from "../../../shell/containers.js";
import { Log } from "../../../library/log.js";
import { Behaviour } from "../../../runtime/behaviour.js";
import { Binding } from "../../../runtime/binding.js";
import { Session } from "../../../shell/session.js";
import { Net } from "../../../library/net.js";
import { Theme } from "../../../config/theme.js";
import { selector } from "../../../runtime/element.js";

const FLASH_TIME = 2000;

// Each popup's model, fresh for every showing: fields a caller leaves out
// must not keep the values (buttons above all) of an earlier popup.
const MODELS = {
  normal: () => ({ title: "操作提示", close: true, tip: "", tipDetails: "", againTip: false, againChecked: false, buttons: [] }),
  introduce: () => ({
    introduce_title: "课程简介", close: true, id: 0, title: "", cover: "", status: "", study_progress: 0, download_progress: 0,
    funcA: null, size: 0, sizeText: "", expiryTime: "", summary: "", isFormal: 1, buttons: [],
  }),
  study: () => ({ img: "", bg: "", close: false, closeFunc: null, closeParma: null, result: "", tip: "", tipOther: "", buttons: [] }),
  grade: () => ({
    title: "操作提示", tip: "登陆成功！", tipDetails: "请选择你所在的年级", grades: [],
    current_grade: { selectedStage: -1, selectedGrade: -1, selectedTitle: "", grade: [] }, buttons: [],
  }),
  export: () => ({
    ranges: [
      { text: "所有", type: 1, count: 0 }, { text: "今天", type: 2, count: 0 }, { text: "近两天", type: 3, count: 0 },
      { text: "本周", type: 4, count: 0 }, { text: "本月", type: 5, count: 0 },
    ],
    currentType: 1,
    export_type: [{ text: "词句", type: 1 }, { text: "词句+释义", type: 2 }, { text: "词句+释义+例句", type: 3 }],
    exportType: 1,
    tip: "", buttons: [],
  }),
  vocabulary: () => ({
    close: true, name: "", avatar: "", stage: "", type: 0, vocabulary: 0, coverage: 0, stars: 0, QRcode: "", created: "",
    duration: "", tip: "", buttons: [],
  }),
  loading: () => ({}),
};
const flashModel = () => ({ img: "", title: "", content: "", time: FLASH_TIME });

let root = null;
const popups = {}; // name -> {el, model, refresh}
let flash = null;
const queue = []; // {name, data}
let showing = null; // the name of the popup on screen
let flashTimer = null;
let loadingHolds = true; // whether the loading popup holds the page (dimmed, taking its clicks and keys)

const layer = () => Tip;
const note = (text) => (Log && Log.error ? Log.error(text) : console.log(text));

function attach(element) {
  root = element;
  Behaviour.upgrade(root);
  for (const el of root.querySelectorAll("[data-popup]")) {
    const name = el.dataset.popup;
    const entry = { el, model: MODELS[name](), refresh: null };
    entry.refresh = Binding.bind(el, entry.model);
    const close = el.querySelector("[data-close]");
    if (close) close.addEventListener("click", () => closePressed(entry));
    popups[name] = entry;
  }
  const flashEl = root.querySelector("#tip-flash");
  flash = { el: flashEl, model: flashModel(), refresh: null };
  flash.refresh = Binding.bind(flashEl, flash.model);
  const grade = popups.grade;
  grade.el.querySelector(".grade-select").addEventListener("click", showSelectBox);
  queue.length = 0;
  showing = null;
  updateLayer();
}

function closePressed(entry) {
  const m = entry.model;
  if (entry === popups.study && typeof m.closeFunc === "function") callBack(m.closeFunc, m.closeParma);
  else if (entry === popups.introduce && typeof m.funcA === "function") callBack(m.funcA);
  else hiddenTip();
}

// The name of a popup given as its name, its element or an element in it.
function nameOf(element) {
  if (typeof element === "string") return popups[element] ? element : null;
  for (const [name, entry] of Object.entries(popups)) {
    if (element === entry.el || (element && element.nodeType === 1 && entry.el.contains(element))) return name;
  }
  return null;
}

// The layer shows while a popup or a flash is up; it is dimmed only for a
// popup, so a flash over a modal popup leaves the dimming alone. A
// loading popup that holds nothing lets clicks and typing through.
function updateLayer() {
  const l = layer();
  if (!l) return;
  const passive = showing === "loading" && !loadingHolds;
  l.classList.toggle("hide", !showing && !flashTimer);
  l.classList.toggle("dim", !!showing && !passive);
  l.classList.toggle("passive", passive);
}

// Whether loading popups hold the page. While the client loads its
// configuration they do not: the login page stays usable (its calls wait
// for the configuration themselves).
function loadingHoldsPage(holds) {
  loadingHolds = !!holds;
  updateLayer();
}

function renderButtons(entry) {
  const row = entry.el.querySelector(".tip-buttons");
  if (!row) return;
  row.replaceChildren();
  for (const b of entry.model.buttons || []) {
    const button = document.createElement("button");
    button.textContent = b.text;
    // the study popup's buttons carry "parma"
    const param = "param" in b ? b.param : b.parma;
    button.addEventListener("click", () => callBack(b.func, param));
    row.append(button);
  }
}

function renderSpecial(name, entry) {
  const m = entry.model;
  const el = entry.el;
  const close = el.querySelector("[data-close]");
  if (close) close.classList.toggle("hide", !m.close);
  if (name === "normal") el.querySelector(".tip-again").classList.toggle("hide", !m.againTip);
  if (name === "study") {
    setPicture(el.querySelector(".study-img"), m.img);
    // the result's background picture fills the popup behind its texts
    el.style.backgroundImage = m.bg ? "url(\"" + String(m.bg).replace(/["\\]/g, "\\$&") + "\")" : "";
    el.style.backgroundSize = m.bg ? "cover" : "";
  }
  if (name === "introduce") {
    setPicture(el.querySelector(".introduce-cover"), m.cover);
    el.querySelector(".introduce-expiry").classList.toggle("hide", m.isFormal === -1);
    const progress = el.querySelector(".introduce-progress");
    progress.textContent = m.status === "Loading" ? "共" + m.sizeText + "，已下载" + m.download_progress + "%" : "";
  }
  if (name === "loading") showLoadingPicture(el);
  if (name === "grade") renderGrades(entry);
  if (name === "vocabulary") renderVocabulary(entry);
  if (name === "export") renderExport(entry);
}

// The export choices: a range (`currentType`) with its count and an
// export type (`exportType`); choosing the chosen one again unchooses it
// (0), which the caller refuses.
function renderExport(entry) {
  const m = entry.model;
  const row = (selector, list, field, label) => {
    const box = entry.el.querySelector(selector);
    box.replaceChildren();
    for (const item of list || []) {
      const b = document.createElement("button");
      b.textContent = label(item);
      b.dataset.type = item.type;
      b.classList.toggle("selected", m[field] === item.type);
      b.addEventListener("click", () => {
        m[field] = m[field] === item.type ? 0 : item.type;
        renderExport(entry);
      });
      box.append(b);
    }
  };
  row(".export-ranges", m.ranges, "currentType", (r) => r.text + "（" + r.count + "）");
  row(".export-types", m.export_type, "exportType", (t) => t.text);
}

// The vocabulary result: its tab or the share tab (shown only with a
// share code and a vocabulary above 0), the stars lit up to the rating.
function renderVocabulary(entry) {
  const m = entry.model;
  const el = entry.el;
  const canShare = !!m.QRcode && m.vocabulary > 0;
  if (!canShare) m.type = 0;
  el.querySelector(".vocabulary-level").textContent = "Quillmar词汇测试：" + m.stage;
  el.querySelector(".vocabulary-count").textContent = m.vocabulary > 0 ? m.vocabulary + "个" : "较少";
  el.querySelector(".vocabulary-coverage").textContent = "覆盖率" + m.coverage + "%（" + m.stage + "）";
  el.querySelector(".vocabulary-created").textContent = "测试时间：" + m.created;
  el.querySelector(".vocabulary-duration").textContent = "用时：" + m.duration;
  el.querySelectorAll(".vocabulary-stars .star").forEach((star, i) => star.classList.toggle("lit", i + 1 <= m.stars));
  setPicture(el.querySelector(".vocabulary-qrcode"), canShare ? m.QRcode : "");
  const tabs = el.querySelectorAll(".vocabulary-tabs button");
  tabs[1].classList.toggle("hide", !canShare);
  tabs.forEach((tab, i) => {
    tab.classList.toggle("selected", i === m.type);
    tab.onclick = () => { m.type = i; renderVocabulary(entry); };
  });
  el.querySelector(".vocabulary-result").classList.toggle("hide", m.type !== 0);
  el.querySelector(".vocabulary-share").classList.toggle("hide", m.type !== 1);
}

// The theme's picture when it loads, else the drawn spinner.
function showLoadingPicture(el) {
  const img = el.querySelector(".loading-img");
  const spinner = el.querySelector(".loading-spinner");
  const url = Session.theme ? Session.theme.loading : "";
  if (!url || img.getAttribute("src") === url) return;
  img.onload = () => { img.classList.remove("hide"); spinner.classList.add("hide"); };
  img.onerror = () => { img.classList.add("hide"); spinner.classList.remove("hide"); };
  img.src = url;
}

// a service's picture (a package cover) comes through the network library
function setPicture(img, url) {
  Net.showPicture(img, url);
}

function showNext() {
  if (showing) return;
  const next = queue.shift();
  if (next) {
    const entry = popups[next.name];
    // The model keeps its identity: the bound elements hold on to it.
    const m = entry.model;
    for (const key of Object.keys(m)) delete m[key];
    Object.assign(m, MODELS[next.name](), next.data || {});
    if (next.name === "normal" && (!next.data || !("close" in next.data))) m.close = true;
    if (next.name === "study" && m.close && typeof m.closeFunc !== "function") m.closeFunc = hiddenTip;
    entry.refresh();
    renderSpecial(next.name, entry);
    renderButtons(entry);
    entry.el.classList.remove("hide");
    showing = next.name;
  }
  updateLayer();
}

function showTip(element, data) {
  const name = nameOf(element);
  if (!name || name === "loading") {
    note("tip: unknown popup " + String(element));
    return;
  }
  queue.push({ name, data });
  showNext();
}

function hideAll() {
  for (const entry of Object.values(popups)) entry.el.classList.add("hide");
  showing = null;
}

function hiddenTip() {
  hideAll();
  showNext();
}

function showLoading() {
  if (showing === "loading" || queue.some((e) => e.name === "loading")) return;
  queue.push({ name: "loading", data: null });
  showNext();
}

// A loading popup that is still waiting is taken out of the queue, so it
// never shows after its work ended; a shown one gives way to the next.
function hiddenLoading() {
  const waiting = queue.findIndex((e) => e.name === "loading");
  if (waiting !== -1) queue.splice(waiting, 1);
  if (showing === "loading") {
    popups.loading.el.classList.add("hide");
    showing = null;
    showNext();
  }
}

function showFlash(data) {
  Object.assign(flash.model, flashModel(), data || {});
  flash.refresh();
  setPicture(flash.el.querySelector(".flash-img"), flash.model.img);
  flash.el.classList.remove("hide");
  if (flashTimer) clearTimeout(flashTimer);
  const time = Number.isFinite(flash.model.time) && flash.model.time >= 0 ? flash.model.time : FLASH_TIME;
  flashTimer = setTimeout(() => {
    flashTimer = null;
    flash.el.classList.add("hide");
    updateLayer();
  }, time);
  updateLayer();
}

function clearPopup() {
  queue.length = 0;
}

// Button handlers get their parameter whenever there is one, 0 and ""
// included.
function callBack(func, param) {
  if (typeof func !== "function") {
    note("button callback not is function!");
    return;
  }
  if (param !== undefined && param !== null) func(param);
  else func();
}

// The study popup of a course's steps: its close button only when the
// caller has something to undo on closing (`onClose`).
function studyDialog(result, tip, buttons, tipOther = "", onClose = null) {
  const closable = typeof onClose === "function";
  showTip("study", { close: closable, closeFunc: closable ? onClose : null, result, tip, tipOther, buttons });
}

// ---- grade popup ----

function renderGrades(entry) {
  const m = entry.model;
  const stages = entry.el.querySelector(".grade-stages");
  const grades = entry.el.querySelector(".grade-grades");
  stages.replaceChildren();
  grades.replaceChildren();
  for (const item of m.grades || []) {
    const b = document.createElement("button");
    b.textContent = item.stage.title;
    b.classList.toggle("selected", item.stage.id === m.current_grade.selectedStage);
    b.addEventListener("click", () => checkGrade(item));
    stages.append(b);
  }
  for (const g of m.current_grade.grade || []) {
    const b = document.createElement("button");
    b.textContent = g.title;
    b.classList.toggle("selected", g.id === m.current_grade.selectedGrade);
    b.addEventListener("click", () => checkLevel(g));
    grades.append(b);
  }
}

function checkGrade(item) {
  const entry = popups.grade;
  const current = entry.model.current_grade;
  current.selectedStage = item.stage.id;
  current.selectedGrade = -1;
  current.grade = item.grade || [];
  current.stageTitle = item.stage.title;
  renderGrades(entry);
  entry.refresh();
}

function checkLevel(levelData) {
  const entry = popups.grade;
  const current = entry.model.current_grade;
  current.selectedGrade = levelData.id;
  current.selectedTitle = (current.stageTitle || "") + levelData.title;
  entry.el.querySelector(".grade-box").classList.add("hide");
  entry.el.querySelector(".grade-select").classList.remove("open");
  renderGrades(entry);
  entry.refresh();
}

function showSelectBox() {
  const open = popups.grade.el.querySelector(".grade-box").classList.toggle("hide") === false;
  popups.grade.el.querySelector(".grade-select").classList.toggle("open", open);
}

// A test result's picture in the study popup (one of the theme's three
// for the score's class: "good", "normal" or "bad") and its background,
// wherever a score shows.
function scorePictures(scoreType) {
  const key = scoreType + "_passed";
  const theme = Session.theme && Array.isArray(Session.theme[key]) ? Session.theme : Theme.Default;
  const pictures = theme[key] || [];
  return {
    img: pictures[Math.floor(Math.random() * pictures.length)] || "",
    bg: pictures.length ? "this://db/data/static/components/tip/img/" + key + "_bg.png" : "",
  };
}

export const CTip = Object.freeze({
  attach,
  showTip,
  hiddenTip,
  showFlash,
  showLoading,
  hiddenLoading,
  loadingHoldsPage,
  clearPopup,
  callBack,
  checkGrade,
  checkLevel,
  showSelectBox,
  scorePictures,
  studyDialog,
  selector: (text) => selector(text),
  // The model of a popup as shown now (the grade popup's choice, for example).
  model: (name) => (popups[name] ? popups[name].model : null),
  showing: () => showing,
  queued: () => queue.map((e) => e.name),
});
expose({ CTip });
