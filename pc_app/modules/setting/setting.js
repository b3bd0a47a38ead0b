// The personal centre ("个人中心"): the profile and avatar, themes
// (setting_theme.js), password and phone (setting_security.js) and the
// version. Changes go to the API service and, once it accepts them, into
// Session.user, which is stored with the account at logout.
import { expose } from "../../runtime/modules.js";
import { SettingTheme } from "./setting_theme.js";
import { SettingSecurity } from "./setting_security.js";
import { maskPhone, validBirthday } from "./account_rules.js";
import { CONFIG, VERSION_INFO_ZH } from "../../config/config.js";
import { View } from "../../runtime/view.js";
import { CTip } from "../components/tip/tip.js";
import { Session } from "../../shell/session.js";
import { Net } from "../../library/net.js";
import { hide, show } from "../../library/kit.js";
import { Log } from "../../library/log.js";
import { CHeader } from "../components/header/header.js";
import { File } from "../../library/file.js";

export const Setting = function () {
  Setting.root = document.getElementById("module-Setting");
};

Setting.AREA = "data/static/setting/area.json";
Setting.STOCK = "this://db/data/static/setting/avater/";
Setting.AVATAR_FILTER = "IMG Files (*.png,*.jpg)|*.PNG;*.JPEG;*.JPG|All Files (*.*)|*.*";
Setting.MAX_AVATAR_BYTES = 1024 * 1024;
Setting.MAX_AVATAR_PIXELS = 1024;
Setting.OK_IMG = "this://db/data/static/components/tip/img/ok.png";

Setting.init = function () {
  const root = Setting.root;
  Setting.avatar = null; // {bytes, name, url} once the pupil picked a new one
  Setting.stockChoice = 0;
  Setting.timers = [];
  root.addEventListener("click", (event) => {
    const tab = event.target.closest("[data-tab]");
    if (tab) return Setting.showTab(tab.dataset.tab);
    const button = event.target.closest("[data-action]");
    if (!button || button.disabled) return;
    const action = Setting.actions[button.dataset.action];
    if (action) action(button);
  });
  Setting.field("province").addEventListener("change", () => Setting.fillCities());
  Setting.field("city").addEventListener("change", () => Setting.fillDistricts());
  Setting.fillForm();
  Setting.buildStock();
  SettingTheme.init(root);
  SettingSecurity.init(root);
  root.querySelector(".set-version").textContent = VERSION_INFO_ZH;
  const site = root.querySelector(".set-site");
  site.textContent = CONFIG.WEB_SITE;
  site.addEventListener("click", () => View.openUrl(CONFIG.WEB_SITE));
  Setting.showTab("profile");
};

Setting.destroy = function () {
  Setting.timers.forEach((t) => clearTimeout(t));
  Setting.timers = [];
  Setting.dropAvatarUrl();
  SettingSecurity.close();
};

Setting.field = (name) => Setting.root.querySelector('[name="' + name + '"]');

Setting.flash = function (title, extra) {
  CTip.showFlash(Object.assign({ title }, extra || {}));
};

Setting.popup = function (text) {
  CTip.showTip("normal", { title: "提示", tip: text, buttons: [{ text: "确定", func: () => CTip.hiddenTip() }] });
};

Setting.showTab = function (tab) {
  for (const b of Setting.root.querySelectorAll("[data-tab]")) b.classList.toggle("selected", b.dataset.tab === tab);
  for (const p of Setting.root.querySelectorAll("[data-panel]")) p.classList.toggle("hide", p.dataset.panel !== tab);
};

Setting.maskPhone = maskPhone;

Setting.showPhone = function () {
  const phone = Setting.maskPhone(((Session["user"] || {}).basic || {}).phone);
  for (const el of Setting.root.querySelectorAll(".set-phone")) el.textContent = phone;
};

// ---- profile ----

Setting.validBirthday = (text) => validBirthday(text);

Setting.fillForm = function () {
  const user = Session["user"] || {};
  const basic = user.basic || {};
  const profile = user.profile || {};
  Setting.field("nickname").value = basic.nickname || "";
  Setting.root.querySelector(".set-name").textContent = basic.name || "";
  for (const r of Setting.root.querySelectorAll('[name="sex"]')) r.checked = Number(r.value) === Number(profile.sex);
  // an unreadable birthday shows as the first valid day
  Setting.field("birthday").value = /^\d{4}-\d{2}-\d{2}$/.test(profile.birthday || "") ? profile.birthday : "1970-01-01";
  Setting.showAvatar(basic.avatar);
  Setting.showPhone();
  Setting.loadAreas(profile);
};

Setting.dropAvatarUrl = function () {
  if (Setting.avatar && Setting.avatar.url) URL.revokeObjectURL(Setting.avatar.url);
};

// The pages may show "this:", "data:" and "blob:" pictures only; an avatar
// of the service (an http address) is fetched through the network library.
Setting.showAvatar = function (src) {
  const img = Setting.root.querySelector(".set-avatar");
  if (!src || /^this:|^blob:|^data:/.test(src)) {
    img.src = src || "this://db/data/static/login/img/avatar.png";
    return;
  }
  img.src = "this://db/data/static/login/img/avatar.png";
  Net.G({
    url: src,
    output: Symbol.for("bytes"),
    success(bytes) {
      if (Setting.avatar || !(bytes instanceof Uint8Array)) return;
      img.src = URL.createObjectURL(new Blob([bytes]));
    },
  });
};

Setting.setAvatar = function (bytes, name) {
  Setting.dropAvatarUrl();
  const url = URL.createObjectURL(new Blob([bytes]));
  Setting.avatar = { bytes, name, url };
  Setting.root.querySelector(".set-avatar").src = url;
};

// A picture from the pupil's files, measured by the window before anything
// is read or sent.
Setting.chooseLocalAvatar = function () {
  view.chooseFile("选择头像", Setting.AVATAR_FILTER, (file) => {
    if (!file) return;
    if (file.size > Setting.MAX_AVATAR_BYTES) return Setting.popup("图片大小不能超过1M");
    if (file.width > Setting.MAX_AVATAR_PIXELS || file.height > Setting.MAX_AVATAR_PIXELS)
      return Setting.popup("图片像素不能超过1024*1024");
    const bytes = view.fileRead(file.path);
    if (!bytes || !file.width) return Setting.popup("请选择PNG或JPG图片");
    Setting.setAvatar(bytes, file.path.split("/").pop());
  });
};

Setting.buildStock = function () {
  const box = Setting.root.querySelector(".set-stock");
  box.replaceChildren();
  for (let n = 1; n <= 16; n += 1) {
    const img = document.createElement("img");
    img.src = Setting.STOCK + n + ".png";
    img.dataset.stock = n;
    img.addEventListener("click", () => {
      Setting.stockChoice = n;
      for (const i of box.querySelectorAll("img")) i.classList.toggle("selected", i === img);
    });
    box.append(img);
  }
};

Setting.toggleStock = function () {
  const parts = Setting.root.querySelectorAll(".set-stock, .set-stock-confirm");
  if (parts[0].classList.contains("hide")) show(parts);
  else hide(parts);
};

Setting.confirmStock = async function () {
  const n = Setting.stockChoice;
  hide(Setting.root.querySelectorAll(".set-stock, .set-stock-confirm"));
  if (!n) return;
  try {
    const bytes = new Uint8Array(await (await fetch(Setting.STOCK + n + ".png")).arrayBuffer());
    Setting.setAvatar(bytes, n + ".png");
  } catch (e) {
    Log.error("stock avatar %d: %s", n, String(e && e.message ? e.message : e));
  }
};

// ---- regions ----

Setting.loadAreas = function (profile) {
  if (!Setting.areas) {
    try {
      Setting.areas = JSON.parse(File.loadFile(Setting.AREA) || "[]");
    } catch (e) {
      Setting.areas = [];
    }
  }
  Setting.fillSelect("province", Setting.areas);
  Setting.fillSelect("city", []);
  Setting.fillSelect("district", []);
  // each list is built from the one above it, so the saved choices are
  // re-applied one after the other
  const pick = (name, id, then) => {
    const select = Setting.field(name);
    if (!id || id === "0" || ![...select.options].some((o) => o.value === String(id))) return;
    select.value = String(id);
    then();
  };
  Setting.timers.push(setTimeout(() => pick("province", profile.province, Setting.fillCities), 500));
  Setting.timers.push(setTimeout(() => pick("city", profile.city, Setting.fillDistricts), 1000));
  Setting.timers.push(setTimeout(() => pick("district", profile.district, () => {}), 1500));
};

Setting.fillSelect = function (name, list) {
  const select = Setting.field(name);
  const none = document.createElement("option");
  none.value = "0";
  none.textContent = "请选择";
  select.replaceChildren(none, ...list.map((item) => {
    const o = document.createElement("option");
    o.value = String(item.id);
    o.textContent = item.name;
    return o;
  }));
};

Setting.chosen = (list, name) => (list || []).find((item) => String(item.id) === Setting.field(name).value);

Setting.fillCities = function () {
  const province = Setting.chosen(Setting.areas, "province");
  Setting.fillSelect("city", (province && province.child) || []);
  Setting.fillSelect("district", []);
};

Setting.fillDistricts = function () {
  const city = Setting.chosen((Setting.chosen(Setting.areas, "province") || {}).child, "city");
  Setting.fillSelect("district", (city && city.child) || []);
};

// ---- saving ----

Setting.readForm = function () {
  const sex = [...Setting.root.querySelectorAll('[name="sex"]')].find((r) => r.checked);
  return {
    nickname: Setting.field("nickname").value.trim(),
    sex: sex ? Number(sex.value) : 0,
    birthday: Setting.field("birthday").value,
    country: ((Session["user"] || {}).profile || {}).country || "中国",
    province: Number(Setting.field("province").value) || 0,
    city: Number(Setting.field("city").value) || 0,
    district: Number(Setting.field("district").value) || 0,
  };
};

Setting.save = function () {
  const form = Setting.readForm();
  if (form.birthday && !Setting.validBirthday(form.birthday))
    return Setting.flash("请选择有效的出生日期", { content: "范围为1970-1-1至今" });
  if (!Setting.avatar) return Setting.updateUserInfo(form, "");
  Net.GRPC({
    method: "/appApi.Engine/UploadAvatar",
    requestName: "appApi.UploadAvatarRequest",
    request: { body: Setting.avatar.bytes, name: Setting.avatar.name },
    responseName: "appApi.UploadAvatarResponse",
    success(reply) {
      Setting.updateUserInfo(form, String(reply.path || ""));
    },
    error() {
      Setting.flash("保存失败");
    },
  });
};

Setting.updateUserInfo = function (form, avatar) {
  const user = Session["user"];
  const request = Object.assign({ userId: (user.basic && user.basic.id) || 0 }, form);
  if (avatar) request.avatar = avatar;
  Net.GRPC({
    method: "/appApi.Engine/UpdateUserInfo",
    requestName: "appApi.UpdateUserInfoRequest",
    request,
    responseName: "appApi.Empty",
    success() {
      user.basic = Object.assign(user.basic || {}, { nickname: form.nickname }, avatar ? { avatar } : {});
      user.profile = Object.assign(user.profile || {}, {
        sex: form.sex, birthday: form.birthday, country: form.country,
        province: String(form.province), city: String(form.city), district: String(form.district),
      });
      // the new avatar is on the service now; the next change starts afresh
      Setting.avatar = null;
      CHeader.setUserInfo();
      Setting.flash("保存成功");
    },
    error() {
      Setting.flash("保存失败");
    },
  });
};

Setting.actions = {
  localAvatar: () => Setting.chooseLocalAvatar(),
  stockAvatars: () => Setting.toggleStock(),
  stockConfirm: () => Setting.confirmStock(),
  save: () => Setting.save(),
  openPassword: () => SettingSecurity.open("changePW"),
  openPhone: () => SettingSecurity.open("verificationPhone"),
  closeDialog: () => SettingSecurity.close(),
  code: (button) => SettingSecurity.getCode(button),
  changePassword: () => SettingSecurity.changePassword(),
  checkPhone: () => SettingSecurity.checkPhone(),
  bindPhone: () => SettingSecurity.bindPhone(),
};

expose({ Setting });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back (kit's `show` is imported here).
function start() {
  Setting();
  Setting.init();
}
export function destroy() {
  Setting.destroy();
}
export { start as show };
