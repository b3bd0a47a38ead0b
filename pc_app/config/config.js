// The client's fixed settings: data folders, key codes, environment,
// version, service addresses.
import { expose } from "../runtime/modules.js";
import { View } from "../runtime/view.js";

export const QMR_OK = 0;
export const QMR_ERROR = -1;

export const HOME = View.home();
export const QMRDATA_ROOT = HOME + "data/";
export const QMRDATA_USER = HOME + "data/user_data/";
export const QMRDATA_APP = HOME + "data/app_data/";
export const QMRDATA_SYS = HOME + "data/system/";
export const QMRDATA_CACHE = HOME + "data/cache/";
export const QMRDATA_MODULE = HOME + "modules/";
export const QMRDATA_VIDEO = HOME + "data/video/";
export const QMRDATA_VIDEO_1080P = HOME + "data/video/1080p/";
export const QMRDATA_VIDEO_720P = HOME + "data/video/720p";
export const QMRDATA_VIDEO_480P = HOME + "data/video/480p";
export const QMRDATA_TEMPLATE = HOME + "data/static/template/";
export const QMRDATA_UPDATE = HOME + "data/update/";
export const QMRDATA_THEME = HOME + "data/static/setting/theme/";
export const USER_DESKTOP_DIR = view.desktopDir() + "/";

// Windows virtual-key codes, which WebKit reports in keyCode as well.
export const KEY_CORRENT = [49, 97, 90, 48, 96, 188]; // 1, numpad 1, Z, 0, numpad 0, ","
export const KEY_NEXT = KEY_CORRENT;
export const KEY_ANSWER = KEY_CORRENT;
export const KEY_WRONG = [50, 98, 88, 109, 189, 87, 110]; // 2, numpad 2, X, numpad -, -, W, numpad .
export const KEY_REPEAT = [51, 99, 67, 187, 192, 111]; // 3, numpad 3, C, =, `, numpad /
export const KEY_SPELL_NEXT = [82, 77, 86, 79]; // R, M, V, O
export const KEY_SPELL_REPEAT = [81, 192, 111, 90, 221]; // Q, `, numpad /, Z, ]
export const KEY_SELECT_UP = [51, 99, 76, 68, 48, 96]; // 3, numpad 3, L, D, 0, numpad 0
export const KEY_SELECT_DOWN = [87, 110, 190, 88, 219]; // W, numpad ., ".", X, [
export const KEY_SELECT_BACK = [69, 188, 67, 80]; // E, ",", C, P
export const KEY_SELECT_MISS = [72]; // H
export const KEY_SELECT_CLEAR = [32]; // space

export let ENV = "";
export let ENV_ZH = "";
// quillmar.conf may name other online-configuration servers (tests on
// free ports do).
export const ONLINE_URL_DEV = view.appSettings().ONLINE_URL_DEVELOPMENT || "127.0.0.1:50052";
export const ONLINE_URL_PRO = view.appSettings().ONLINE_URL_PRODUCTION || "127.0.0.1:50051";
export let ONLINE_URL = "";

export const MAJOR_VERSION = 1;
export const MINOR_VERSION = 0;
export const FIXED_VERSION = 4;
export const VERSION_INFO = "PC home " + MAJOR_VERSION + "." + MINOR_VERSION + "." + FIXED_VERSION;
export let VERSION_INFO_ZH = "";
export const APP_ID = 6;

export function versionInfoZh() {
  return "QuillmarHome" + ENV_ZH + " v" + MAJOR_VERSION + "." + MINOR_VERSION + "." + FIXED_VERSION;
}
VERSION_INFO_ZH = versionInfoZh();

// The AES key and IV and the database passwords are settings of the
// installation ("quillmar.conf", window function "appSettings"), never
// texts of the pages. A missing one is said on the console and is empty.
export const APP_SETTINGS = view.appSettings();
export function appSetting(name) {
  const value = APP_SETTINGS[name];
  if (typeof value === "string" && value !== "") return value;
  console.log("quillmar.conf holds no " + name);
  return "";
}

export const CONFIG = {
  DEBUG: APP_SETTINGS.DEBUG === "true", // "debug=true" in quillmar.conf
  TO_GMAE: false,
  ONLINE_CONFIG_PATH: QMRDATA_CACHE + "online.conf",
  VERSION: VERSION_INFO,
  WEB_SITE: "https://www.quillmar.example/",
  ONLINE_URL: "",
  API_URL: "xxx.xxx.xxx.xxx",
  // "word_sound_url" in quillmar.conf points the word sounds elsewhere.
  WORD_SOUND_URL: APP_SETTINGS.WORD_SOUND_URL || "https://content.quillmar.example/sound/",
  WORD_SOUND_PASSWORD: appSetting("WORD_SOUND_PASSWORD"),
  USER: { DB_NAME: "user.db" },
  AES_KEY: appSetting("AES_KEY"),
  AES_IV: appSetting("AES_IV"),
  LOG: { DIR: HOME + "data/log/", FILE: "app.db", PASSWORD: appSetting("LOG_PASSWORD"), PRINT_CONSOLE: true, LEVEL: "INFO" },
  ALIMQ: {
    tag: VERSION_INFO,
    sendTimeout: 5000,
    unsync: { file: "sync_msg.yml", syncTimeInterval: 5000, saveTimeInterval: 20000 },
  },
  PASS_SCORE: 80,
  COURSE: {
    english: { subject: 3, DBName: "course_data.db", DBPwd: appSetting("ENGLISH_DB_PASSWORD"), type_list: [1, 2, 3, 6], learn_model: [1, 2, 3, 5, 6, 7] },
    composition: { subject: 1, DBName: "composition_course_data.db", DBPwd: appSetting("COMPOSITION_DB_PASSWORD"), type_list: [4, 5, 7] },
  },
  COURSE_TYPE: { 1: "recognize", 2: "defensive", 3: "spell", 4: "composition", 5: "become literate", 6: "phonetic symbols", 7: "pinyin" },
};

// Chooses the environment from the local version file's content. Answers
// the environment, or null (after telling the user) when neither is active.
export function setVersionConfig(version) {
  const production = version && version.production;
  const development = version && version.development;
  // Neither member saying which is in use: production (also when the file
  // holds only one of them).
  const says = (member) => member && typeof member === "object" && "active" in member;
  if (production && typeof production === "object" && !says(production) && !says(development))
    production.active = true;
  let env = null;
  if (production && production.active === true) env = "production";
  else if (development && development.active === true) env = "development";
  if (env === null) {
    View.msgbox("版本文件中没有可用的环境，请重新安装程序！", "错误", ["确定"], () => View.close());
    return null;
  }
  console.log("============environment:" + env);
  ENV = env;
  if (env === "production") {
    ONLINE_URL = ONLINE_URL_PRO;
    ENV_ZH = "";
  } else {
    ONLINE_URL = ONLINE_URL_DEV;
    ENV_ZH = "开发环境";
  }
  CONFIG.ONLINE_URL = ONLINE_URL;
  VERSION_INFO_ZH = versionInfoZh();
  exposeEnvironment();
  console.log(VERSION_INFO_ZH);
  return env;
}

// Scripts not yet importing this module read the environment through their
// globals, which must follow each change.
function exposeEnvironment() {
  expose({ ENV, ENV_ZH, ONLINE_URL, VERSION_INFO_ZH });
}

// Without a version file there is no environment: the start stops and the
// network part sees none.
export function forgetEnvironment() {
  ENV = "";
  CONFIG.ONLINE_URL = "";
  exposeEnvironment();
}

expose({
  QMR_OK, QMR_ERROR, HOME, QMRDATA_ROOT, QMRDATA_USER, QMRDATA_APP,
  QMRDATA_SYS, QMRDATA_CACHE, QMRDATA_MODULE, QMRDATA_VIDEO, QMRDATA_VIDEO_1080P, QMRDATA_VIDEO_720P,
  QMRDATA_VIDEO_480P, QMRDATA_TEMPLATE, QMRDATA_UPDATE, QMRDATA_THEME, USER_DESKTOP_DIR, KEY_CORRENT,
  KEY_NEXT, KEY_ANSWER, KEY_WRONG, KEY_REPEAT, KEY_SPELL_NEXT, KEY_SPELL_REPEAT,
  KEY_SELECT_UP, KEY_SELECT_DOWN, KEY_SELECT_BACK, KEY_SELECT_MISS, KEY_SELECT_CLEAR, ENV,
  ENV_ZH, ONLINE_URL_DEV, ONLINE_URL_PRO, ONLINE_URL, MAJOR_VERSION, MINOR_VERSION,
  FIXED_VERSION, VERSION_INFO, VERSION_INFO_ZH, APP_ID, APP_SETTINGS,
  CONFIG, versionInfoZh, appSetting, setVersionConfig, forgetEnvironment,
});
