// The shell's side of the network library: the popups, the loading picture,
// the header's network mark, the log, the timers and the signed-in pupil
// that Net asks for. Net knows no screen; these handlers are its only way
// to the pupil. Screens of other folders are read when a handler runs, so
// they may come later than this module.
import { Net } from "../library/net.js";
import { Log } from "../library/log.js";
import { Crontab } from "../library/crontab.js";
import { APP, Footer } from "./containers.js";
import { CTip } from "../modules/components/tip/tip.js";
import { Session } from "./session.js";
import { View } from "../runtime/view.js";
import { Init } from "../modules/common/init.js";
import { Framework } from "../framework/framework.js";
import { CHeader } from "../modules/components/header/header.js";

const tip = () => (CTip);
const session = () => Session;

// A question with buttons {text, func, param}: the "normal" popup, or the
// window's message box while the popup layer is not there yet.
function ask(data) {
  const t = tip();
  if (t) t.showTip("normal", Object.assign({ tipDetails: "", close: false }, data));
  else View.msgbox(String(data.tip), data.title, data.buttons.map((b) => b.text), (text) => {
    const chosen = data.buttons.find((b) => b.text === text);
    if (chosen) chosen.func(chosen.param);
  });
}

function hidePopup() {
  const t = tip();
  if (t) t.hiddenTip();
}

// Logs out through the start-up script, which ends with the login page;
// until that script offers it, the pupil is forgotten and the login page
// shown here.
function logout() {
  if (Init && typeof Init.reload === "function") return Init.reload();
  const g = session();
  if (g) {
    g["user"] = null;
    g["userCache"] = null;
  }
  Framework.module(APP, "Login");
}

// The pupil's session ended on the service's side: one popup over nothing
// else, then the login page without the footer.
function tokenExpired(message) {
  const t = tip();
  if (t) t.clearPopup();
  ask({
    title: "提示",
    tip: message,
    buttons: [{
      text: "确定",
      func: () => {
        const current = tip();
        if (current) current.clearPopup();
        logout();
        hidePopup();
        Footer.innerHTML = "";
      },
    }],
  });
}

Net.connect({
  log: (level, ...args) => Log[level](...args),
  later: (ms, callback) => Crontab.push(ms, callback, true),
  // Logout removes every timer: the network mark's poll with them.
  every: (ms, callback) => Crontab.push(ms, callback),
  running: (id) => Crontab.running(id),
  userToken() {
    const user = session() && session()["user"];
    return user && user.token ? String(user.token) : "";
  },
  signedIn: () => !!(session() && session()["user"]),
  showLoading() {
    const t = tip();
    if (t) t.showLoading();
  },
  hideLoading() {
    const t = tip();
    if (t) t.hiddenLoading();
  },
  ask,
  hidePopup,
  flash(title) {
    const t = tip();
    if (t) t.showFlash({ title });
  },
  tokenExpired,
  logout,
  networkState(ready) {
    if (CHeader && typeof CHeader.setNetworkEnable === "function")
      CHeader.setNetworkEnable(ready);
  },
});
