// The header bar: logo, user, a clock that follows the service's time, the
// network, battery and volume tools, minimise and close. Loaded with
// `Framework.component(container, "header", {tools})`; loading it again
// starts afresh.
import { expose } from "../../../runtime/modules.js";
import { APP } from "../../../shell/containers.js";
import { CTip } from "../tip/tip.js";
import { Log } from "../../../library/log.js";
import { Crontab } from "../../../library/crontab.js";
import { Framework } from "../../../framework/framework.js";
import { Binding } from "../../../runtime/binding.js";
import { APP_ID, CONFIG } from "../../../config/config.js";
import { Session } from "../../../shell/session.js";
import { Utils } from "../../../library/utils.js";
import { SDL } from "../../../library/sdl.js";
import { Net } from "../../../library/net.js";
import { Init } from "../../common/init.js";
import { View } from "../../../runtime/view.js";

const IMG = "this://db/data/static/components/header/img/";
const CLOCK_TICK = 5000;
const POWER_TICK = 10000;

const state = {
  diffLocalAndServer: 0,
  timeText: "",
  power: 100,
  volume: 20,
  tools: [],
  user: { name: "", account: "" },
};
let root = null;
let refresh = () => {};
let timers = [];
let watchingClicks = false;

const log = (level, ...args) => (Log && Log[level] ? Log[level](...args) : console.log(...args));
const pad = (n, width = 2) => String(n).padStart(width, "0");
const $in = (sel) => (root ? root.querySelector(sel) : null);

function serverDate() {
  return new Date(Date.now() + state.diffLocalAndServer * 1000);
}

function minuteText(d) {
  return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " " + pad(d.getHours()) + ":" + pad(d.getMinutes());
}

function stopTimers() {
  for (const id of timers) Crontab.remove(id);
  timers = [];
}

function attach(element) {
  stopTimers();
  root = element;
  const options = Framework.getParam("header") || {};
  state.tools = Array.isArray(options.tools) ? options.tools.slice() : [];
  refresh = Binding.bind(root, state);
  $in(".header-logo").src = IMG + (APP_ID === 1 ? "logo.svg" : "logo_1.svg");
  $in(".header-logo").addEventListener("click", home);
  for (const el of root.querySelectorAll("[data-tool]")) el.classList.toggle("hide", !state.tools.includes(el.dataset.tool));
  $in(".header-min").addEventListener("click", min);
  $in(".header-close").addEventListener("click", close);
  $in(".header-volume").addEventListener("click", () => $in(".header-volume-box").classList.toggle("hide"));
  if (!watchingClicks) document.addEventListener("click", closeVolumeOutside, true);
  watchingClicks = true;
  $in(".header-volume-slider").addEventListener("input", (e) => setVolume(Number(e.target.value)));
  setNetworkEnable(true);
  showPower();
  readVolume();
  // a header loaded after a logout shows nobody's name
  if (Session["user"]) setUserInfo();
  else Object.assign(state.user, { name: "", account: "" });
  state.timeText = minuteText(new Date());
  refresh();
  timers.push(Crontab.push(CLOCK_TICK, tick));
  timers.push(Crontab.push(POWER_TICK, readPower));
}

// The text has minutes: most ticks find it unchanged and touch nothing.
function tick() {
  const text = minuteText(serverDate());
  if (text === state.timeText) return;
  state.timeText = text;
  refresh();
}

function showPower() {
  if (!root) return;
  const meter = $in("#power");
  const percent = $in(".header-percent");
  if (meter.value !== state.power) meter.value = state.power;
  if (percent.textContent !== state.power + "%") percent.textContent = state.power + "%";
}

// The reading marks charging itself (the "power" and "charge" elements);
// -1 is an unknown charge and keeps the last one.
function readPower() {
  if (typeof Utils.getPower !== "function") return;
  try {
    Utils.getPower((percent) => {
      if (percent === -1 || typeof percent !== "number") return;
      state.power = Math.min(100, Math.trunc(percent));
      showPower();
    });
  } catch (e) {
    log("error", "read power failed: %s", String(e && e.message ? e.message : e));
  }
}

function showVolume() {
  if (!root) return;
  $in(".header-volume-slider").value = state.volume;
  $in(".header-volume-text").textContent = "当前音量：" + state.volume + "%";
}

// Read only for a header that shows the volume: the login page's header
// does not, and the sound object's native module then stays unloaded.
function readVolume() {
  if (!state.tools.includes("volume") || typeof SDL.getVolume !== "function") return showVolume();
  const take = (v) => {
    if (typeof v === "number" && Number.isFinite(v)) state.volume = Math.trunc(v);
    showVolume();
  };
  try {
    take(SDL.getVolume(take));
  } catch (e) {
    log("error", "read volume failed: %s", String(e && e.message ? e.message : e));
    showVolume();
  }
}

// A click anywhere but on the volume popup or its button closes it.
function closeVolumeOutside(event) {
  const box = $in(".header-volume-box");
  if (!box || box.classList.contains("hide")) return;
  if (box.contains(event.target) || $in(".header-volume").contains(event.target)) return;
  box.classList.add("hide");
}

function setVolume(volume) {
  state.volume = Math.trunc(volume);
  showVolume();
  try {
    if (typeof SDL.setVolume === "function") SDL.setVolume(state.volume);
  } catch (e) {
    log("error", "set volume failed: %s", String(e && e.message ? e.message : e));
  }
}

function setUserInfo() {
  const basic = (Session["user"] && Session["user"].basic) || {};
  state.user.name = basic.nickname || "";
  state.user.account = basic.account || "";
  refresh();
}

// Whole seconds of the service's clock.
function getTimestampMS() {
  return Math.floor(Date.now() / 1000 + state.diffLocalAndServer);
}

function getDatetimeText() {
  const d = serverDate();
  return pad(d.getFullYear(), 4) + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " " +
    pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds());
}

function setDataTimeFromServer() {
  Net.GRPC({
    method: "/appApi.Engine/GetTimestamp",
    requestName: "appApi.Empty",
    request: {},
    responseName: "appApi.GetTimestampResponse",
    success(reply) {
      const server = Number(reply.timestamp);
      state.diffLocalAndServer = server - Date.now() / 1000;
      log("info", "timestamp from server %d", server);
      log("info", "difference local and server %f ms", state.diffLocalAndServer * 1000);
    },
    error() {},
  });
}

// Told every 2 s by the connection poll: setting the same address again
// would load and repaint the picture each time.
function setNetworkEnable(enable) {
  const img = $in(".header-network");
  const src = IMG + (enable ? "wireless.png" : "Broken_network.png");
  if (img && img.getAttribute("src") !== src) img.src = src;
}

// The question goes first: leaving may ask about unsent records, and
// popups show one at a time.
function exit() {
  CTip.hiddenTip();
  if (Init && typeof Init.exit === "function") Init.exit();
  else View.close();
}

function close() {
  const loggedIn = Session["user"] && Framework.currentModule !== "Login";
  const buttons = loggedIn
    ? [
      { text: "完全退出", func: exit },
      {
        text: "退出至登录页面",
        func: () => {
          CTip.hiddenTip();
          APP.innerHTML = '<img class="logout-background" src="this://db/data/static/login/img/background.png" alt="">';
          Net.logout();
        },
      },
    ]
    : [{ text: "确定", func: exit }, { text: "取消", func: () => CTip.hiddenTip() }];
  CTip.showTip("normal", { title: "提示", tip: "您确定要退出吗？", buttons });
}

function min() {
  view.minimize();
}

function home() {
  View.openUrl(CONFIG.WEB_SITE);
}

export const CHeader = Object.freeze({
  attach,
  setUserInfo,
  getTimestampMS,
  getDatetimeText,
  setDataTimeFromServer,
  setNetworkEnable,
  readPower,
  close,
  min,
  home,
  watchTokenChanged() {},
  state: () => state,
});
expose({ CHeader });
