// The client's start-up (folders, template pictures, the version file, the
// online configuration, the dictionaries) and the login state of the
// accounts (their databases, logout and exit).
import { expose } from "../../runtime/modules.js";
import { APP, Footer } from "../../shell/containers.js";
import { Cloud } from "./cloud.js";
import { CTip } from "../components/tip/tip.js";
import { View } from "../../runtime/view.js";
import { Log } from "../../library/log.js";
import { APP_ID, CONFIG, ENV, HOME, QMRDATA_APP, QMRDATA_CACHE, QMRDATA_ROOT, QMRDATA_SYS, QMRDATA_THEME, QMRDATA_USER, QMRDATA_VIDEO, QMRDATA_VIDEO_1080P, QMRDATA_VIDEO_480P, QMRDATA_VIDEO_720P, setVersionConfig, forgetEnvironment } from "../../config/config.js";
import { Session } from "../../shell/session.js";
import { Net } from "../../library/net.js";
import { DataNotation } from "../../runtime/notation.js";
import { SQLite } from "../../library/sqlite.js";
import { Framework } from "../../framework/framework.js";
import { WordSound } from "../../library/wordsound.js";
import { CHeader } from "../components/header/header.js";
import { Crontab } from "../../library/crontab.js";
import { File } from "../../library/file.js";

export const Init = (function () {
  const TEMPLATE_PICTURES = ["export_logo.png", "wordout1.png", "wordout2.png", "wordout3.png", "wordout4.png", "wordout5.png"];
  const USER_TABLE_SQL = "CREATE TABLE basic (id\tINTEGER NOT NULL UNIQUE, text\tTEXT, PRIMARY KEY(id AUTOINCREMENT))";
  // The accounts' databases are keyed with this installation's own random
  // key, kept readable by the user alone (the account name would be no
  // secret at all). A database keyed with its account name, as older
  // clients stored it, still opens and is re-keyed.
  const USER_KEY_FILE = "user.key";
  const ACCOUNT_REBUILT_TEXT = "本机保存的账号数据已损坏，已从服务器重新获取";
  const SETTING_NOT_SAVED_TEXT = "设置未能保存到本机，请稍后重试";
  const DEFAULT_AVATAR = "this://db/data/static/login/img/avatar.png";

  const nowSeconds = () => Math.floor(Date.now() / 1000);

  // A "this://db/" picture as bytes (null when it cannot be read).
  async function resourceBytes(url) {
    try {
      const answer = await fetch(url);
      return answer.ok ? new Uint8Array(await answer.arrayBuffer()) : null;
    } catch (e) {
      return null;
    }
  }

  function showPopup(data) {
    CTip.showTip("normal", Object.assign({ close: false, tipDetails: "" }, data));
  }

  function quitPopup() {
    showPopup({ title: "错误", tip: "请先更新软件，然后使用本软件。", buttons: [{ text: "退出", func: () => destroy() }] });
  }

  // ---- start-up ----

  function init() {
    Log.info("Init::init");
    for (const folder of [QMRDATA_ROOT, QMRDATA_USER, QMRDATA_APP, QMRDATA_SYS, QMRDATA_CACHE, QMRDATA_VIDEO,
      QMRDATA_VIDEO_1080P, QMRDATA_VIDEO_720P, QMRDATA_VIDEO_480P, QMRDATA_THEME]) {
      if (!File.isExists(folder)) File.mkdir(folder);
    }
    const version = File.readJson(HOME + "version.json");
    if (version && typeof version === "object") {
      Session["localVersion"] = version;
      setVersionConfig(version);
    } else {
      Session["localVersion"] = {};
      // Without the file there is no address to go on with: the start
      // stops here (the network part sees no environment).
      forgetEnvironment();
      Log.error("not found or parse failed version.json file");
      showPopup({ title: "提示", tip: "软件包损坏，请重新下载安装包安装程序！", buttons: [{ text: "确定", func: () => View.close() }] });
    }
    // The word sounds start only when the start goes on: without a version
    // file there is no configuration and nothing to fetch them for.
    if (ENV) {
      WordSound.init();
      WordSound.cacheAllLetters();
    }
  }

  // The export templates' pictures into the cache folder, byte for byte.
  // Only exports read them, so the boot calls this once the first screen
  // is shown: their reads then queue behind nothing the screen waits for.
  async function copyTemplatePictures() {
    for (const name of TEMPLATE_PICTURES) {
      const bytes = await resourceBytes("this://db/data/static/template/" + name);
      if (!bytes || !File.write(QMRDATA_CACHE + name, bytes)) Log.error("copy template %s failed", name);
    }
  }

  // Until the online configuration is applied and the API service's
  // channel connected, the shared channel leads to the configuration
  // service: calls meant for the API service wait for it here.
  let apiReady = false;
  let waitingForApi = [];

  function whenApiReady(work) {
    if (apiReady) work();
    else waitingForApi.push(work);
  }

  function apiConnected() {
    apiReady = true;
    CTip.loadingHoldsPage(true);
    const due = waitingForApi;
    waitingForApi = [];
    for (const work of due) work();
  }

  function initNetwork() {
    if (!ENV || !CONFIG.ONLINE_URL) {
      Log.error("Init::initNetwork: no environment, the network is not started");
      return;
    }
    // The local copy holds the service's secrets: it exists only while
    // DEBUG is on.
    if (!CONFIG.DEBUG && File.isExists(CONFIG.ONLINE_CONFIG_PATH)) File.unlink(CONFIG.ONLINE_CONFIG_PATH);
    Net.ConnectStatusChanged();
    Net.CreateGRPC(CONFIG.ONLINE_URL, fetchOnlineConfig);
  }

  function fetchOnlineConfig() {
    // the login page's calls wait for the configuration: its loading
    // leaves the page usable
    CTip.loadingHoldsPage(false);
    const active = Session["localVersion"] && Session["localVersion"][ENV];
    Net.GRPC({
      method: "/appApi.Engine/OnlineConfig",
      requestName: "appApi.OnlineConfigRequest",
      request: { appId: APP_ID, client: "windows", env: ENV, version: (active && active.versionNo) || 0 },
      responseName: "appApi.OnlineConfigResponse",
      async: true,
      showLoading: true,
      retryInterval: 0,
      success(reply) {
        const text = reply && reply.config;
        if (!text || !applyConfig(text)) return quitPopup();
        if (CONFIG.DEBUG && !File.writePrivate(CONFIG.ONLINE_CONFIG_PATH, text)) Log.error("write %s failed", CONFIG.ONLINE_CONFIG_PATH);
      },
      error() {
        Log.error("request OnlineConfig dict failed.");
        const local = CONFIG.DEBUG ? File.read(CONFIG.ONLINE_CONFIG_PATH) : "";
        if (!local || !applyConfig(local)) quitPopup();
      },
    });
  }

  // The configuration's values are texts in the data notation.
  function configValue(name) {
    const v = Session["onlineConfig"] && Session["onlineConfig"][name];
    if (typeof v !== "string") return v;
    try {
      return DataNotation.parse(v);
    } catch (e) {
      Log.error("online config %s: %s", name, e.message);
      return null;
    }
  }

  function applyConfig(text) {
    let config;
    try {
      config = DataNotation.parse(String(text));
    } catch (e) {
      Log.error("online config cannot be read: %s", e.message);
      return false;
    }
    if (!config || typeof config !== "object" || typeof config.BASE_API !== "string" || !config.BASE_API) {
      Log.error("online config holds no BASE_API");
      return false;
    }
    Session["onlineConfig"] = config;
    CONFIG.API_URL = config.BASE_API;
    if (CONFIG.API_URL === CONFIG.ONLINE_URL) {
      Log.always("online and api url is same");
      apiConnected();
      checkDict();
    } else {
      Net.CreateGRPC(CONFIG.API_URL, () => {
        apiConnected();
        checkDict();
      });
    }
    Log.initMQ();
    return true;
  }

  // A file name taken from a download address must stay a name inside
  // the system folder.
  function safeFileName(name) {
    return typeof name === "string" && name !== "" && name !== "." && name !== ".." && !/[\\/\x00-\x1f]/.test(name);
  }

  // The dictionary files being downloaded, by name.
  const dictDownloads = new Set();
  const dictVersionFile = (name) => QMRDATA_SYS + name.split(".")[0] + ".version";

  function checkDict() {
    const list = configValue("DICT");
    if (!Array.isArray(list)) return;
    list.forEach((item, index) => {
      if (!item || typeof item.url !== "string") return;
      const name = item.url.split("?")[0].split("/").pop();
      if (!safeFileName(name)) {
        Log.error("dictionary address without a usable file name: %s", item.url);
        return;
      }
      item.path = QMRDATA_SYS + name;
      item.index = index;
      const versionFile = dictVersionFile(name);
      const local = File.readJson(versionFile);
      if (dictDownloads.has(name) || (File.isExists(item.path) && local && local.version === item.version)) return;
      Log.always("download %s", item.url);
      dictDownloads.add(name);
      Net.G({
        url: item.url,
        toFile: item.path,
        success() {
          dictDownloads.delete(name);
          Log.info("download dict success.");
          File.write(versionFile, JSON.stringify({ version: item.version }));
        },
        error(result) {
          dictDownloads.delete(name);
          Log.error("%s", String(result));
          Log.error("download dict failed.");
        },
      });
    });
  }

  // A dictionary file found damaged: forgetting its version makes the
  // check fetch it again.
  function fetchDictAgain(name) {
    if (!safeFileName(name)) return;
    File.unlink(dictVersionFile(name));
    checkDict();
  }

  // Whether the named dictionary is on its way (not to be opened yet).
  const fetchingDict = (name) => dictDownloads.has(name);

  // ---- accounts ----

  // The account folder's name comes from the service: it must be one plain
  // name that the file system can hold.
  function safeAccountName(account) {
    return safeFileName(account) && new TextEncoder().encode(account).length <= 200;
  }

  function userKey() {
    const path = QMRDATA_SYS + USER_KEY_FILE;
    const stored = File.read(path).trim();
    if (/^[0-9a-f]{64}$/.test(stored)) return stored;
    const bytes = crypto.getRandomValues(new Uint8Array(32));
    const key = [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
    if (!File.isExists(QMRDATA_SYS)) File.mkdir(QMRDATA_SYS);
    return File.writePrivate(path, key) ? key : "";
  }

  function userDbPath(account) {
    return QMRDATA_USER + account + "/" + CONFIG.USER.DB_NAME;
  }

  // The account's existing database, opened with the install key, else
  // with the account name and then re-keyed to the install key; null when
  // neither opens it (a lost key file, a damaged file).
  function openUserDb(account) {
    const path = userDbPath(account);
    const key = userKey();
    const db = key ? SQLite.open(path, key) : null;
    if (db) return db;
    const old = SQLite.open(path, account);
    if (!old) return null;
    // the key is 64 hexadecimal digits (userKey), safe inside the statement
    const rekeyed = key && Array.isArray(old.exec("PRAGMA rekey = '" + key + "'"));
    if (rekeyed) Log.always("user.db of %s re-keyed to the install key", account);
    else Log.error("user.db of %s: re-keying failed, it stays keyed with the account name", account);
    return old;
  }

  // A database that does not open is kept aside under a new name; the
  // account's other files (unsent learning records) stay where they are.
  function setAsideUserDb(account) {
    const path = userDbPath(account);
    const aside = File.keepAside(path);
    const moved = aside !== null && File.unlink(path);
    if (moved) Log.error("open %s failed: kept as %s, the account's data is rebuilt from this login", path, aside);
    else Log.error("open %s failed, and it could not be kept aside", path);
    return moved;
  }

  function initialRecord(password) {
    return {
      password,
      last_login_time: nowSeconds(),
      currentProject: "English",
      learnProgress: { lastSaveTime: 0, english: {}, composition: {} },
      dict: { searchHistory: {} },
      playControl: { pronunciationType: 1 },
      learn: { english: { expendedMenu: true }, composition: { expendedMenu: true } },
      theme: "Default",
    };
  }

  function readRecord(db) {
    const rows = db.select("basic", "text", ["id = ?", 1]).asObject();
    if (!rows || !rows.length) return null;
    try {
      return JSON.parse(rows[0].text);
    } catch (e) {
      return null;
    }
  }

  // The saved accounts, newest first: the first at once, the others one
  // per 100 ms; each(entry) for every account that has a saved password.
  function loadLocalUser(each) {
    const entries = (view.fileList(QMRDATA_USER) || []).filter((e) => e.folder && File.isExists(userDbPath(e.name)));
    const found = entries.map((e) => ({ account: e.name, modified: view.fileModifyDateTime(userDbPath(e.name)) || e.modified }));
    found.sort((a, b) => b.modified - a.modified);
    if (!found.length) return 0;
    const loadOne = (item) => {
      if (!safeAccountName(item.account)) return;
      const db = openUserDb(item.account);
      if (!db) return Log.error("open db[%s] failed.", item.account);
      const record = readRecord(db);
      SQLite.close(db);
      if (!record) return Log.error("query basic.text failed.");
      if (!record.password) return;
      const basic = record.basic || {};
      each({
        nickname: basic.nickname || "", name: basic.name || "", account: item.account, password: record.password,
        avatar: basic.avatar || DEFAULT_AVATAR, last_login_time: record.last_login_time || 0,
        isExceedLimit: nowSeconds() - (record.last_login_time || 0) < 7 * 24 * 60 * 60,
      });
    };
    found.forEach((item, i) => (i === 0 ? loadOne(item) : setTimeout(() => loadOne(item), 100 * i)));
    return found.length;
  }

  // After a successful login: the account's database, Session.user, the cache.
  // false when the login cannot complete.
  function initUser(account, password, savePassword, reply) {
    if (!safeAccountName(account)) {
      Log.error("refused account folder name");
      return false;
    }
    const folder = QMRDATA_USER + account + "/";
    if (!File.isExists(folder)) File.mkdir(folder);
    const path = userDbPath(account);
    const key = userKey();
    // a database that does not open is set aside and made again: the
    // login reply rebuilds the record
    let db = File.isExists(path) ? openUserDb(account) : null;
    const rebuilt = !db && File.isExists(path) && setAsideUserDb(account);
    let record;
    if (db) {
      record = readRecord(db);
      if (!record) {
        Log.error("query basic.text failed.");
        record = {};
      }
    } else if (!File.isExists(path)) {
      db = key ? SQLite.create(path, USER_TABLE_SQL, key) : null;
      record = initialRecord(savePassword ? password : "");
      if (db) db.insert("basic", { id: 1, text: JSON.stringify(record) });
    }
    if (!db) {
      Log.error("open %s failed", path);
      return false;
    }
    record.password = savePassword ? password : "";
    record.last_login_time = nowSeconds();
    if (reply.basic && !reply.basic.avatar) reply.basic.avatar = DEFAULT_AVATAR;
    Session["user"] = Object.assign(record, reply);
    db.update("basic", { text: JSON.stringify(Session["user"]) }, ["id = ?", 1]);
    SQLite.close(db);
    if (rebuilt) CTip.showFlash({ title: ACCOUNT_REBUILT_TEXT });
    const subject = () => ({ loaded: false, learnProgress: {}, coursesData: {} });
    Session["userCache"] = { learn: { english: subject(), composition: subject() }, downloadQueue: {} };
    CHeader.setDataTimeFromServer();
    Cloud.init();
    return true;
  }

  // Writes Session.user back to its account's database; false when it
  // could not be written.
  function saveUser() {
    const user = Session["user"];
    const account = user && user.basic && user.basic.account;
    if (!account || !safeAccountName(account)) return false;
    const db = openUserDb(account);
    if (!db) {
      Log.error("open %s failed", userDbPath(account));
      return false;
    }
    const written = Array.isArray(db.update("basic", { text: JSON.stringify(user) }, ["id = ?", 1]));
    SQLite.close(db);
    if (!written) Log.error("write the record of %s failed", account);
    return written;
  }

  // A personal setting of the logged-in pupil (the theme, the
  // pronunciation, the saved password, the dictionary's history, the
  // subject last entered) is the account's: it is written at once, so a
  // client that is killed before logout or exit still keeps it. A write
  // that fails keeps the setting as stored, tells the pupil and answers
  // false.
  function setUserSetting(name, value) {
    const user = Session["user"];
    if (!user) return false;
    const had = Object.prototype.hasOwnProperty.call(user, name), before = user[name];
    user[name] = value;
    if (saveUser()) return true;
    if (had) user[name] = before;
    else delete user[name];
    CTip.showFlash({ title: SETTING_NOT_SAVED_TEXT });
    return false;
  }

  // A password changed at the login page replaces the saved one, so that
  // a remembered account keeps logging in with one click.
  function updateSavedPassword(account, password) {
    if (!account || !safeAccountName(account) || !File.isExists(userDbPath(account))) return false;
    const db = openUserDb(account);
    if (!db) return false;
    const record = readRecord(db);
    const saved = !!(record && record.password);
    if (saved) {
      record.password = password;
      db.update("basic", { text: JSON.stringify(record) }, ["id = ?", 1]);
    }
    SQLite.close(db);
    return saved;
  }

  // Asks about unsent learning records (when the service centre offers
  // it), then goes on.
  function afterUnsentQuestion(next) {
    if (Session["user"]) return Cloud.haveUnsyncMessage(next);
    next();
  }

  // Logout: back to the login page with a fresh online configuration.
  function reload() {
    afterUnsentQuestion(() => {
      CTip.clearPopup();
      Framework.destroy();
      if (Session["user"]) Cloud.destroy();
      saveUser();
      Session["userCache"] = null;
      Session["user"] = null;
      SQLite.destroy();
      Crontab.removeAll();
      Log.uninit();
      Log.init();
      WordSound.clearnNotExistsQueue();
      // The start's letter pre-fetch goes on if the removal cut it short.
      WordSound.cacheAllLetters();
      Net.ConnectStatusChanged();
      apiReady = false;
      waitingForApi = [];
      if (ENV && CONFIG.ONLINE_URL) Net.CreateGRPC(CONFIG.ONLINE_URL, fetchOnlineConfig);
      APP.innerHTML = "";
      // The login page brings its own header (minimise and close only).
      Framework.module(APP, "Login");
      // The footer area is shown again (a module may have hidden it), but
      // empty: its entries lead to pages that need a logged-in pupil; the
      // login brings them back.
      Footer.innerHTML = "";
      Footer.classList.remove("hide");
    });
  }

  // Exit: everything closed in order, then the window.
  function destroy() {
    afterUnsentQuestion(() => {
      Framework.destroy();
      WordSound.uninit();
      if (Session["user"]) Cloud.destroy();
      saveUser();
      Crontab.removeAll();
      SQLite.destroy();
      Log.uninit();
      view.closeScheduler();
      View.close();
    });
  }

  return { init, copyTemplatePictures, initNetwork, whenApiReady, applyConfig, checkDict, fetchDictAgain, fetchingDict, loadLocalUser, initUser, saveUser, setUserSetting, updateSavedPassword, reload, destroy, exit: destroy };
})();

expose({ Init });
