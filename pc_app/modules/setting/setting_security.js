// Account security of the personal centre: the password changed with a
// text-message code or with the old password, and the bound phone changed
// after the current one is verified.
import { expose } from "../../runtime/modules.js";
import { PASSWORD_RULE, PASSWORD_RULE_TEXT } from "./account_rules.js";
import { CTip } from "../components/tip/tip.js";
import { Session } from "../../shell/session.js";
import { hide, show } from "../../library/kit.js";
import { Net } from "../../library/net.js";
import { Init } from "../common/init.js";
import { Setting } from "./setting.js";

export const SettingSecurity = (function () {
  "use strict";
  const PHONE_RULE = /^\d{11}$/;
  const WAIT_SECONDS = 60;
  let root = null;
  let step = "changePW";
  let mode = "Phone";
  let codeReply = null;
  let codeTimer = null;

  const field = (name) => root.querySelector('.set-dialog [name="' + name + '"]');
  const value = (name) => field(name).value.trim();
  const flash = (title) => CTip.showFlash({ title });
  const user = () => Session["user"] || {};
  const boundPhone = () => String((user().basic || {}).phone || "");
  const userId = () => (user().basic && user().basic.id) || 0;

  function init(element) {
    root = element;
    stopWait();
    codeReply = null;
    for (const b of root.querySelectorAll(".set-dialog [data-mode]")) b.addEventListener("click", () => setMode(b.dataset.mode));
    setMode("Phone");
  }

  function setMode(m) {
    mode = m;
    for (const b of root.querySelectorAll(".set-dialog [data-mode]")) b.classList.toggle("selected", b.dataset.mode === m);
    for (const el of root.querySelectorAll(".set-dialog [data-by]")) el.classList.toggle("hide", el.dataset.by !== m);
  }

  function setStep(s) {
    step = s;
    for (const el of root.querySelectorAll(".set-dialog [data-step]")) el.classList.toggle("hide", el.dataset.step !== s);
  }

  function open(s) {
    for (const input of root.querySelectorAll(".set-dialog input")) input.value = "";
    setStep(s);
    show([root.querySelector(".set-dialog")]);
  }

  // Closing forgets the code reply and stops the wait.
  function close() {
    codeReply = null;
    stopWait();
    if (root) hide([root.querySelector(".set-dialog")]);
  }

  function codeButtons() {
    return root ? [...root.querySelectorAll('.set-dialog [data-action="code"]')] : [];
  }

  function stopWait() {
    if (codeTimer !== null) clearInterval(codeTimer);
    codeTimer = null;
    for (const b of codeButtons()) b.textContent = "获取验证码";
  }

  function startWait() {
    let left = WAIT_SECONDS;
    const showLeft = () => codeButtons().forEach((b) => (b.textContent = left + " s"));
    showLeft();
    codeTimer = setInterval(() => {
      left -= 1;
      if (left <= 0) return stopWait();
      showLeft();
    }, 1000);
  }

  function phoneOk(phone) {
    if (!phone) return flash("请输入手机号"), false;
    if (!PHONE_RULE.test(phone)) return flash("手机号格式不正确"), false;
    return true;
  }

  function passwordOk(password) {
    if (!password) return flash("密码不能位空"), false;
    if (!PASSWORD_RULE.test(password)) return flash(PASSWORD_RULE_TEXT), false;
    return true;
  }

  function phoneOfStep() {
    return value(step === "changePW" ? "phone" : step === "verificationPhone" ? "bindPhone" : "newPhone");
  }

  function getCode() {
    if (codeTimer !== null) return;
    const phone = phoneOfStep();
    if (!phoneOk(phone)) return;
    if (step !== "bindNewPhone" && phone !== boundPhone()) return flash("请输入有效的电话号");
    Net.GRPC({
      method: "/appApi.Engine/GenerateCode",
      requestName: "appApi.GenerateCodeRequest",
      request: { phone, is_login: false },
      responseName: "appApi.GenerateCodeResponse",
      success(reply) {
        codeReply = reply;
        startWait();
        flash("验证码已发送至" + phone);
      },
      error(message, status) {
        flash(status === 5 ? "请输入有效的手机号" : String(message));
      },
    });
  }

  function failed(message, status) {
    flash(status === 5 ? "此手机没有绑定用户，请重新输入" : status === 3 ? "验证码不正确，请重新输入" : String(message) + "，请重新输入");
  }

  function changePassword() {
    let request, password;
    if (mode === "Phone") {
      const phone = value("phone"), code = value("code");
      password = field("newPW").value;
      if (!phoneOk(phone)) return;
      if (!code) return flash("请输入验证码");
      if (!passwordOk(password)) return;
      if (!codeReply) return flash("请先获取验证码");
      request = { phone, requestId: codeReply.request_id, code, userId: userId(), password, type: 1 };
    } else {
      const old = field("oldPW").value;
      password = field("newPWForPW").value;
      if (!passwordOk(old) || !passwordOk(password)) return;
      request = { userId: userId(), password, oldPwd: old, type: 2 };
    }
    Net.GRPC({
      method: "/appApi.Engine/UpdateUserPassword",
      requestName: "appApi.UpdateUserPasswordRequest",
      request,
      responseName: "appApi.Empty",
      success() {
        // a saved password is the new one from now on, so quick login works;
        // one that cannot be written is told instead of the success
        const saved = Session["user"] && Session["user"].password;
        if (!saved || Init.setUserSetting("password", password)) CTip.showFlash({ title: "重置成功！", img: Setting.OK_IMG });
        close();
      },
      error: failed,
    });
  }

  function checkPhone() {
    const phone = value("bindPhone"), code = value("codeForPhone");
    if (!phoneOk(phone)) return;
    if (!code) return flash("请输入验证码");
    if (!codeReply) return flash("请先获取验证码");
    Net.GRPC({
      method: "/appApi.Engine/CheckPhone",
      requestName: "appApi.CheckPhoneRequest",
      request: { requestId: codeReply.request_id, phone, code },
      responseName: "appApi.Empty",
      success() {
        codeReply = null;
        stopWait();
        setStep("bindNewPhone");
      },
      error() {
        flash("验证码错误");
      },
    });
  }

  function bindPhone() {
    const phone = value("newPhone"), code = value("codeForNewPhone");
    if (!phoneOk(phone)) return;
    if (!code) return flash("请输入验证码");
    if (!codeReply) return flash("请先获取验证码");
    Net.GRPC({
      method: "/appApi.Engine/UpdateUserPhone",
      requestName: "appApi.UpdateUserPhoneRequest",
      request: { requestId: codeReply.request_id, phone, code, userId: userId() },
      responseName: "appApi.Empty",
      success() {
        Session["user"].basic.phone = phone;
        Init.saveUser();
        Setting.showPhone();
        flash("更新手机号成功");
        close();
      },
      error: failed,
    });
  }

  return Object.freeze({ init, open, close, getCode, changePassword, checkPhone, bindPhone, step: () => step });
})();

expose({ SettingSecurity });
