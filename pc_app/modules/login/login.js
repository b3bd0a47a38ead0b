// The login page ("登录"): saved accounts for one-click login, the login
// form, the forced new password, and the way into the shell.
import { expose } from "../../runtime/modules.js";
import { Header, APP, Footer } from "../../shell/containers.js";
import { PASSWORD_RULE, PASSWORD_RULE_TEXT } from "../setting/account_rules.js";
import { Framework } from "../../framework/framework.js";
import { Init } from "../common/init.js";
import { CTip } from "../components/tip/tip.js";
import { Net } from "../../library/net.js";
import { APP_ID, QMRDATA_USER, VERSION_INFO } from "../../config/config.js";
import { Session } from "../../shell/session.js";
import { Theme } from "../../config/theme.js";
import { File } from "../../library/file.js";

export const Login = function () {
  Login.root = document.getElementById("module-Login");
};

Login.PASSWORD_RULE = PASSWORD_RULE;
Login.PASSWORD_RULE_TEXT = PASSWORD_RULE_TEXT;
Login.WEEK_SECONDS = 7 * 24 * 60 * 60;
Login.NOT_KEPT_TEXT = "该账号无法在本机登录";
Login.NEW_AVATAR = "this://db/data/static/login/img/avatar-new.png";
Login.AVATAR = "this://db/data/static/login/img/avatar.png";
Login.OK_IMG = "this://db/data/static/components/tip/img/ok.png";
Login.RESET_DONE_TEXT = "重置成功！";
Login.NO_GRADE_TEXT = "请选择你所在的年级";

Login.init = function () {
  const root = Login.root;
  // The window is full screen without a frame of its own: the header's
  // minimise and close stay within reach before login (close asks
  // "确定"/"取消" while nobody is logged in).
  Framework.component(Header, "header", { tools: [] });
  Login.current = "login";
  Login.lastCurrent = ["login"];
  Login.users = [{ source: "add", avatar: "this://db/data/static/login/img/add.png", nickname: "添加新账号", account: "" }];
  Login.currentUser = Login.emptyUser();
  Login.codeReply = null;
  Login.codeTimer = null;
  Login.waiting = new Set();
  root.querySelectorAll("input").forEach((input) => input.addEventListener("input", () => Login.readForm()));
  root.addEventListener("click", (event) => {
    const button = event.target.closest("[data-action]");
    if (!button || button.disabled) return;
    const action = Login.actions[button.dataset.action];
    if (action) action(button);
  });
  root.querySelector('input[name="password"]').addEventListener("keydown", (e) => {
    if (e.key === "Enter") Login.login();
  });
  // The saved accounts come in one by one; with two entries or more (the
  // "add" entry among them) the page opens on them.
  Init.loadLocalUser((entry) => {
    Login.users.push(entry);
    Login.renderTiles();
    if (Login.users.length >= 2 && Login.current === "login" && Login.lastCurrent.length === 1) Login.show("quickLogin", true);
  });
  Login.renderTiles();
  Login.show(Login.users.length >= 2 ? "quickLogin" : "login", true);
};

Login.destroy = function () {
  Login.stopCodeWait();
};

Login.emptyUser = function () {
  return { nickname: "", account: "", password: "", avatar: Login.NEW_AVATAR, phone: "", code: "", newPassword: "",
           passwordAgain: "", isExceedLimit: false, savePassword: false };
};

Login.field = function (name) {
  return Login.root.querySelector('[name="' + name + '"]');
};

// Form -> currentUser, and the buttons that need every field filled.
Login.readForm = function () {
  const u = Login.currentUser;
  u.account = Login.field("account").value.trim();
  u.password = Login.field("password").value;
  u.savePassword = Login.field("savePassword").checked;
  u.phone = Login.field("phone").value.trim();
  u.code = Login.field("code").value.trim();
  u.newPassword = Login.field("newPassword").value;
  Login.renderButtons();
};

// The buttons that need every field filled stay inactive while their call
// waits for the API service.
Login.renderButtons = function () {
  const u = Login.currentUser;
  const waiting = (action) => Login.waiting.has(action);
  Login.button("login").disabled = waiting("login") || !(u.account && u.password);
  Login.button("reset").disabled = waiting("reset") || !(u.phone && u.code && u.newPassword);
  Login.button("code").disabled = waiting("code") || Login.codeTimer !== null;
};

Login.button = function (action) {
  return Login.root.querySelector('[data-action="' + action + '"]');
};

// The page's calls go to the API service, which the online configuration
// names: pressed before it has, the call goes out once it has (the shared
// channel leads to the configuration service until then), its button
// inactive meanwhile, so a second press is no second call.
Login.whenApiReady = function (action, call) {
  if (Login.waiting.has(action)) return;
  Login.waiting.add(action);
  Login.renderButtons();
  Init.whenApiReady(() => {
    Login.waiting.delete(action);
    Login.renderButtons();
    call();
  });
};

// currentUser -> form.
Login.fillForm = function () {
  const u = Login.currentUser;
  Login.field("account").value = u.account;
  Login.field("password").value = u.password;
  Login.field("savePassword").checked = !!u.savePassword;
  Login.field("phone").value = u.phone;
  Login.field("code").value = u.code;
  Login.field("newPassword").value = u.newPassword;
  Login.readForm();
};

Login.show = function (view, replace = false) {
  if (replace) Login.lastCurrent = [view];
  else if (Login.lastCurrent[Login.lastCurrent.length - 1] !== view) Login.lastCurrent.push(view);
  Login.current = view;
  Login.root.querySelectorAll(".login-view").forEach((el) => el.classList.toggle("hide", el.dataset.view !== view));
  Login.root.querySelector(".login-back").classList.toggle("hide", Login.lastCurrent.length <= 1);
};

Login.back = function () {
  if (Login.lastCurrent.length <= 1) return;
  Login.lastCurrent.pop();
  const previous = Login.lastCurrent[Login.lastCurrent.length - 1];
  if (previous === "quickLogin") Login.currentUser = Login.emptyUser();
  Login.currentUser.savePassword = false;
  Login.currentUser.isExceedLimit = false;
  Login.fillForm();
  Login.show(previous);
};

Login.flash = function (title, img) {
  CTip.showFlash(img ? { title, img } : { title });
};

Login.renderTiles = function () {
  const tiles = Login.root.querySelector(".login-tiles");
  tiles.replaceChildren();
  Login.users.forEach((user, index) => {
    const tile = document.createElement("div");
    tile.className = "login-tile";
    tile.dataset.account = user.account;
    const img = document.createElement("img");
    img.className = "login-avatar";
    img.alt = "";
    // An uploaded avatar is an http address of the service, which the
    // pages may not show directly: the network library fetches it.
    Net.showPicture(img, user.avatar, Login.AVATAR);
    const name = document.createElement("div");
    name.textContent = user.nickname || user.name;
    tile.append(img, name);
    if (index > 0) {
      const remove = document.createElement("button");
      remove.className = "login-delete";
      remove.textContent = "×";
      remove.addEventListener("click", (e) => {
        e.stopPropagation();
        Login.removeUser(index);
      });
      tile.append(remove);
    }
    tile.addEventListener("click", () => Login.toLogin(index));
    tiles.append(tile);
  });
};

Login.toLogin = function (index) {
  if (index === 0) {
    Login.currentUser = Login.emptyUser();
    Login.fillForm();
    return Login.show("login");
  }
  const saved = Login.users[index];
  const u = Login.emptyUser();
  Object.assign(u, { nickname: saved.nickname, account: saved.account, avatar: saved.avatar, savePassword: true });
  // A password saved a week ago or longer must be typed again.
  u.isExceedLimit = Math.floor(Date.now() / 1000) - saved.last_login_time < Login.WEEK_SECONDS;
  u.password = u.isExceedLimit ? saved.password : "";
  Login.currentUser = u;
  Login.fillForm();
  if (!u.isExceedLimit) return Login.show("login");
  Login.login();
};

Login.removeUser = function (index) {
  const user = Login.users[index];
  const name = user.nickname || user.name;
  const shown = document.createElement("span");
  shown.style.color = "#02A6D8";
  shown.textContent = "「" + name + "」";
  CTip.showTip("normal", {
    title: "提示",
    tip: "你确认要删除账号" + shown.outerHTML + "的快捷登录吗？",
    tipDetails: "删除后下次登录该账号时，需重新输入账号密码",
    buttons: [
      { text: "取消", func: () => CTip.hiddenTip() },
      {
        text: "确认删除",
        func: () => {
          CTip.hiddenTip();
          File.rmdir(QMRDATA_USER + user.account);
          Login.users.splice(index, 1);
          Login.renderTiles();
          Login.flash(name + " 的账号已删除");
          if (Login.users.length < 2) Login.show("login", true);
        },
      },
    ],
  });
};

Login.login = function () {
  Login.readForm();
  const u = Login.currentUser;
  if (!u.account || !u.password) return;
  Login.whenApiReady("login", () => Login.send(u));
};

Login.send = function (u) {
  Net.GRPC({
    method: "/appApi.Engine/Login",
    requestName: "appApi.LoginRequest",
    request: { key: u.account, password: u.password, appId: APP_ID, client: "windows", version: VERSION_INFO },
    responseName: "appApi.LoginResponse",
    timeout: 5000,
    showLoading: true,
    success(reply) {
      const basic = reply.basic || {};
      if (basic.should_modify_password) {
        Login.flash("为了你的安全，请重新设置密码。");
        Session["user"] = { token: reply.token };
        u.nickname = basic.nickname || "";
        u.account = basic.account || u.account;
        return Login.show("setPassword");
      }
      // An account this computer cannot keep (its name, its database) is
      // told, not left without an answer.
      if (!Init.initUser(basic.account, u.password, u.savePassword, reply)) return Login.flash(Login.NOT_KEPT_TEXT);
      Login.toDesktop();
    },
    error(message, status) {
      Login.flash(status === 5 ? "该账号不存在" : status === 7 ? "该账号被禁用" : "账号或密码错误");
      u.password = "";
      Login.fillForm();
      Login.show("login");
    },
  });
};

// The shell after login: the user's theme, header and footer, then the
// grade popup for a pupil without one, or the current subject.
Login.toDesktop = function () {
  const user = Session["user"];
  if (Theme[user.theme]) Session["theme"] = structuredClone(Theme[user.theme]);
  const open = () => {
    Framework.component(Header, "header", { tools: ["network", "power", "volume"] });
    Framework.component(Footer, "footer", user.currentProject);
    Framework.module(APP, user.currentProject);
  };
  if (!user.stage || !user.stage.id) return Login.askGrade(open);
  open();
};

Login.askGrade = function (open) {
  Net.GRPC({
    method: "/appApi.Engine/GetStageList",
    requestName: "appApi.Empty",
    request: {},
    responseName: "appApi.GetStageListReponse",
    success(reply) {
      CTip.showTip("grade", {
        grades: reply.list || [],
        buttons: [{
          text: "提交",
          func: () => {
            const chosen = CTip.model("grade").current_grade;
            // the popup stays, and says what is missing
            if (chosen.selectedStage < 0 || chosen.selectedGrade < 0) return Login.flash(Login.NO_GRADE_TEXT);
            Net.GRPC({
              method: "/appApi.Engine/SetUserStage",
              requestName: "appApi.SetUserStageRequest",
              request: { stage_id: chosen.selectedStage, grade_id: chosen.selectedGrade },
              responseName: "appApi.Empty",
              success() {
                CTip.hiddenTip();
                Session["user"].stage = { id: chosen.selectedStage };
                Session["user"].grade = { id: chosen.selectedGrade };
                Init.saveUser();
                open();
              },
              error(message) {
                CTip.hiddenTip();
                Login.flash(String(message));
              },
            });
          },
        }],
      });
    },
    error(message) {
      Login.flash(String(message));
    },
  });
};

// A remembered account keeps its one-click login after a password change.
Login.passwordChanged = function (account, password) {
  if (!Init.updateSavedPassword(account, password)) return;
  Login.users.forEach((user) => {
    if (user.account === account) user.password = password;
  });
};

Login.setPassword = function () {
  const first = Login.field("setNewPassword").value;
  const again = Login.field("passwordAgain").value;
  if (first !== again) return Login.flash("两次输入密码不一致，请重新输入");
  if (!Login.PASSWORD_RULE.test(first)) return Login.flash(Login.PASSWORD_RULE_TEXT);
  Net.GRPC({
    method: "/appApi.Engine/SetPassword",
    requestName: "appApi.SetPasswordRequest",
    request: { password: first, password_confirm: again },
    responseName: "appApi.Empty",
    success() {
      // the pupil is told, then logs in with the new password
      Login.flash(Login.RESET_DONE_TEXT, Login.OK_IMG);
      Login.passwordChanged(Login.currentUser.account, first);
      Login.field("setNewPassword").value = "";
      Login.field("passwordAgain").value = "";
      Login.currentUser.password = "";
      Login.fillForm();
      Login.show("login");
    },
    error(message) {
      Login.flash(String(message));
    },
  });
};

// ---- forgotten password ----

Login.stopCodeWait = function () {
  if (Login.codeTimer !== null) clearInterval(Login.codeTimer);
  Login.codeTimer = null;
  const button = Login.root && Login.button("code");
  if (button) {
    button.disabled = Login.waiting.has("code");
    button.textContent = "获取验证码";
  }
};

Login.getCode = function (button) {
  if (Login.codeTimer !== null) return;
  Login.readForm();
  const phone = Login.currentUser.phone;
  if (!/^\d{11}$/.test(phone)) return Login.flash("手机号格式不正确");
  Login.whenApiReady("code", () => Login.sendCode(phone, button));
};

Login.sendCode = function (phone, button) {
  Net.GRPC({
    method: "/appApi.Engine/GenerateCode",
    requestName: "appApi.GenerateCodeRequest",
    request: { phone, is_login: false },
    responseName: "appApi.GenerateCodeResponse",
    success(reply) {
      Login.codeReply = reply;
      Login.flash("验证码已发送至" + phone);
      let left = 60;
      button.disabled = true;
      button.textContent = left + " s";
      Login.codeTimer = setInterval(() => {
        left -= 1;
        if (left <= 0) return Login.stopCodeWait();
        button.textContent = left + " s";
      }, 1000);
    },
    error(message, status) {
      Login.flash(status === 5 ? "请输入有效的手机号" : String(message));
    },
  });
};

Login.resetPassword = function () {
  Login.readForm();
  const u = Login.currentUser;
  if (!u.phone && !u.code && !u.newPassword) return;
  if (!Login.codeReply) return Login.flash("请先获取验证码");
  if (!Login.PASSWORD_RULE.test(u.newPassword)) return Login.flash(Login.PASSWORD_RULE_TEXT);
  Login.whenApiReady("reset", () => Login.sendReset(u));
};

Login.sendReset = function (u) {
  Net.GRPC({
    method: "/appApi.Engine/ForgetPassword",
    requestName: "appApi.ForgetPasswordRequest",
    request: { phone: u.phone, request_id: Login.codeReply.request_id, code: u.code, password: u.newPassword },
    responseName: "appApi.ForgetPasswordResponse",
    success(reply) {
      Login.flash(Login.RESET_DONE_TEXT, Login.OK_IMG);
      Login.passwordChanged(reply.account, u.newPassword);
      Object.assign(u, { avatar: reply.avatar || "this://db/data/static/login/img/avatar.png", account: reply.account || "",
                         password: "", savePassword: false, code: "", newPassword: "" });
      Login.stopCodeWait();
      Login.back();
      Login.fillForm();
    },
    error(message, status) {
      Login.flash(status === 5 ? "此手机没有绑定用户，请重新输入" : status === 3 ? "验证码不正确，请重新输入" : String(message) + "，请重新输入");
    },
  });
};

Login.actions = {
  login: () => Login.login(),
  back: () => Login.back(),
  forget: () => Login.show("resetPassword"),
  eye: () => {
    const input = Login.field("password");
    input.type = input.type === "password" ? "text" : "password";
  },
  code: (button) => Login.getCode(button),
  reset: () => Login.resetPassword(),
  setPassword: () => Login.setPassword(),
};

expose({ Login });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  Login();
  Login.init();
}
export function destroy() {
  Login.destroy();
}
