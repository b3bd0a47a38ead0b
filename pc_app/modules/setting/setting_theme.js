// The themes of the personal centre: two built in, five downloaded on
// demand from the content server into "data/static/setting/theme/".
import { expose } from "../../runtime/modules.js";
import { Session } from "../../shell/session.js";
import { QMRDATA_THEME } from "../../config/config.js";
import { CTip } from "../components/tip/tip.js";
import { Theme } from "../../config/theme.js";
import { Setting } from "./setting.js";
import { Net } from "../../library/net.js";
import { Compress } from "../../library/compress.js";
import { Log } from "../../library/log.js";
import { File } from "../../library/file.js";
import { Init } from "../common/init.js";

export const SettingTheme = (function () {
  "use strict";
  const THEMES = [
    { type: "Default", label: "默认主题", builtIn: true, colour: "linear-gradient(135deg, #e8f3fc, #9cc6ee)" },
    { type: "Cat", label: "好咪", builtIn: true, colour: "linear-gradient(135deg, #fff3e0, #f4b183)" },
    { type: "Rabbit", label: "兔子", colour: "linear-gradient(135deg, #fde7ef, #f29cb8)" },
    { type: "Horse", label: "木马", colour: "linear-gradient(135deg, #f3ecdf, #c9a36b)" },
    { type: "BlackCat", label: "猫", colour: "linear-gradient(135deg, #d7d9de, #4a4f5a)" },
    { type: "Pig", label: "丑猪", colour: "linear-gradient(135deg, #fde5e3, #ee9f97)" },
    { type: "GreyRabbit", label: "灰兔", colour: "linear-gradient(135deg, #eceff1, #a3acb5)" },
  ];
  const NOT_DOWNLOADED = 0, DOWNLOADING = 1, DOWNLOADED = 2;
  let box = null;
  const percent = {};

  const queue = () => {
    if (!Session["userCache"]) Session["userCache"] = {};
    if (!Session["userCache"].downloadQueue) Session["userCache"].downloadQueue = {};
    return Session["userCache"].downloadQueue;
  };
  const present = (t) => t.builtIn || File.isExists(QMRDATA_THEME + t.type);
  const state = (t) => (queue()[t.type] ? DOWNLOADING : present(t) ? DOWNLOADED : NOT_DOWNLOADED);
  const stateText = (t) => {
    const s = state(t);
    if (s === DOWNLOADING) return "下载中" + (percent[t.type] || 0) + "%";
    return s === DOWNLOADED ? "已下载" : "未下载";
  };

  // The packages lie on the content server named by the online
  // configuration ("SHARE_HOST"), one zip per theme type.
  function packageUrl(type) {
    const host = String((Session["onlineConfig"] && Session["onlineConfig"].SHARE_HOST) || "").replace(/\/+$/, "");
    return host + "/files/theme/" + encodeURIComponent(type) + ".zip";
  }

  function init(root) {
    box = root.querySelector(".set-themes");
    render();
  }

  function render() {
    if (!box || !box.isConnected) return;
    const current = (Session["user"] && Session["user"].theme) || "Default";
    box.replaceChildren(...THEMES.map((t) => {
      const card = document.createElement("div");
      card.className = "set-theme" + (t.type === current ? " current" : "");
      card.dataset.theme = t.type;
      const swatch = document.createElement("div");
      swatch.className = "swatch";
      swatch.style.background = t.colour;
      const label = document.createElement("div");
      label.textContent = t.label;
      const s = document.createElement("div");
      s.className = "state";
      s.textContent = stateText(t);
      card.append(swatch, label, s);
      card.addEventListener("click", () => choose(t.type));
      return card;
    }));
  }

  function choose(type) {
    const t = THEMES.find((x) => x.type === type);
    if (!t) return;
    const s = state(t);
    if (s === DOWNLOADING) return CTip.showFlash({ title: "该主题正在下载中,请稍后" });
    if (s === NOT_DOWNLOADED) {
      return CTip.showTip("normal", {
        title: "提示",
        tip: "该主题尚未下载，您确认需要下载吗？",
        close: false,
        buttons: [
          { text: "取消", func: () => CTip.hiddenTip() },
          { text: "下载", func: () => { CTip.hiddenTip(); download(t); } },
        ],
      });
    }
    if (!Init.setUserSetting("theme", type)) return;
    if (Theme[type]) Session["theme"] = structuredClone(Theme[type]);
    CTip.showFlash({ title: "选择主题「" + t.label + "」", img: Setting.OK_IMG });
    render();
  }

  function download(t) {
    const zip = QMRDATA_THEME + t.type + ".zip";
    if (!File.isExists(QMRDATA_THEME)) File.mkdir(QMRDATA_THEME);
    queue()[t.type] = true;
    percent[t.type] = 0;
    render();
    const finish = (unpacked) => {
      delete queue()[t.type];
      delete percent[t.type];
      if (!unpacked) CTip.showFlash({ title: "主题「" + t.label + "」下载失败，请稍后重试" });
      render();
    };
    Net.G({
      url: packageUrl(t.type),
      toFile: zip,
      progress(received, total) {
        percent[t.type] = total > 0 ? Math.trunc((received / total) * 100) : 0;
        render();
      },
      success() {
        // The package holds the theme's own folder and nothing else; it is
        // unpacked beside it and swapped in whole, so a failed one leaves
        // no folder (the theme stays "未下载") and no other theme is touched.
        Compress.installPackage({ parts: [{ inPath: zip }], outPath: QMRDATA_THEME + t.type, within: t.type }, (ok, message) => {
          if (!ok) Log.error("unzip file failed: %s", message);
          File.unlink(zip);
          finish(ok && present(t));
        });
      },
      error(message, status) {
        Log.error("theme %s download failed: %s, %d", t.type, String(message), Number(status) || 0);
        File.unlink(zip);
        finish(false);
      },
    });
  }

  return Object.freeze({ init, choose, render, state: (type) => state(THEMES.find((x) => x.type === type)), THEMES });
})();

expose({ SettingTheme });
