// The update flow: the installed version, a running client ended, the
// online configuration, the update offer, then either the client at once or
// the update card, the download, the installation and the client.
import { HOME, QMRDATA_UPDATE, CONFIG, ENV, APP_ID, setVersionConfig } from "../config/config.js";
import { File } from "../library/file.js";
import { formatFileSize } from "../library/format.js";
import { Net } from "../library/net.js";
import { View } from "../runtime/view.js";
import { Integer } from "../runtime/integer.js";
import { DataNotation } from "../runtime/notation.js";

(function () {
  const CLIENT_PROGRAM = "QUILLMAR.exe";
  const CLOSE_DELAY_MS = 3000;
  const VERSION_FILE = HOME + "version.json";

  let versionData = null;
  let remoteVersion = null;

  // Texts from the native objects may arrive as symbols.
  const text = (v) => (typeof v === "symbol" ? v.description : v === undefined || v === null ? "" : String(v));
  const $ = (selector) => document.querySelector(selector);
  const show = (el, on) => el.classList.toggle("hide", !on);

  function startClientAndClose() {
    view.runProcess();
    View.close();
  }

  function alertAndClose(message) {
    View.msgbox(message, "错误", ["确定"], () => View.close());
  }

  function setProgressText(line) {
    $(".text").textContent = line;
    console.log(line);
  }

  function resizeView() {
    const [x, y, w, h] = View.screenBox();
    View.move(Integer.div(x + w, 2) - 300, Integer.div(y + h, 2) - 320, 600, 640);
  }

  function timestamp(d) {
    const two = (n) => String(n).padStart(2, "0");
    return d.getFullYear().toString().padStart(4, "0") + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + " " +
      two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
  }

  // The network library connects on a worker and sends without blocking;
  // this page hands it no shell, so every failure comes back here.
  function call(method, requestName, request, responseName, onSuccess, onError) {
    Net.GRPC({
      method, requestName, request, responseName,
      success: (response) => onSuccess(response),
      error: (response, status) => onError(response, status),
    });
  }

  function getOnlineConf() {
    Net.CreateGRPC(CONFIG.ONLINE_URL, () => {
      console.log("connect success");
      askOnlineConf();
    }, () => {
      console.log("connect failed");
      alertAndClose("无法连接到服务器，请检查你的网络！");
    });
  }

  function askOnlineConf() {
    const local = versionData[ENV];
    call("/appApi.Engine/OnlineConfig", "appApi.OnlineConfigRequest",
      { appId: APP_ID, client: "windows", env: ENV, version: local.versionNo },
      "appApi.OnlineConfigResponse",
      (response) => {
        let config = null;
        try {
          config = DataNotation.parse(text(response && response.config));
        } catch (e) {
          config = null;
        }
        if (config === null || config === undefined || config === "") {
          console.log("online response is invalid");
          console.log("response", text(response && response.config));
          startClientAndClose();
          return;
        }
        getRemoteVersion(text(config.BASE_API));
      },
      (response, status) => {
        console.log("OnlineConfig failed");
        console.log(text(response), status);
        setTimeout(startClientAndClose, CLOSE_DELAY_MS);
      });
  }

  // A failed connection is only noted: the call then fails too, and the
  // client starts.
  function getRemoteVersion(address) {
    Net.CreateGRPC(address, () => {
      console.log("connect success");
      checkUpdate();
    }, () => {
      console.log("connect failed");
      checkUpdate();
    });
  }

  function checkUpdate() {
    const local = versionData[ENV];
    const request = { client: "windows", version: local.versionNo, appId: APP_ID };
    console.log(JSON.stringify(request));
    call("/appApi.Engine/CheckUpdate", "appApi.CheckUpdateRequest", request, "appApi.CheckUpdateResponse",
      (response) => {
        console.log("CheckUpdateResponse", JSON.stringify(response));
        const offered = Number(response.versionNo);
        if (offered === 0 || offered === Number(local.versionNo)) {
          startClientAndClose();
          return;
        }
        remoteVersion = response;
        resizeView();
        show($(".loading"), false);
        show($(".updata"), true);
        // Service texts are shown as text, or as sanitised HTML: this page
        // can start and end processes.
        $("#version").textContent = text(response.versionStr);
        $(".remark").value = "<p>" + text(response.summary) + "</p>";
      },
      (response, status) => {
        console.log("CheckUpdate failed");
        console.log(text(response), status);
        setTimeout(startClientAndClose, CLOSE_DELAY_MS);
      });
  }

  // The pupil is never locked out by an update that fails: the client still
  // starts, and the offer comes again at the next start.
  function failAndStartClient(message) {
    setProgressText(message);
    setTimeout(startClientAndClose, CLOSE_DELAY_MS);
  }

  function install(remote) {
    const done = $(".text");
    done.style.color = "#02A855";
    $("#loading progress").style.accentColor = "#02A855";
    setProgressText("正在安装...");
    const record = Object.assign({}, remote, { updateDate: timestamp(new Date()) });
    for (const key of Object.keys(record)) record[key] = typeof record[key] === "symbol" ? text(record[key]) : record[key];
    const updated = Object.assign({}, versionData, { [ENV]: Object.assign({}, versionData[ENV], record) });
    // The installer writes the new version file with the files, so they
    // change together whatever stops the install.
    view.runUpdate({
      sha: text(remote.sha),
      version: JSON.stringify(updated, null, 2),
      success() {
        console.log("update success");
        setProgressText("安装完成");
        versionData = updated;
        setTimeout(startClientAndClose, CLOSE_DELAY_MS);
      },
      error() {
        console.log("update failed");
        failAndStartClient("安装失败");
      },
    });
  }

  function download(remote) {
    console.log("download....");
    const kilobytes = Number(remote.fileSize);
    setProgressText("共" + Integer.div(kilobytes, 1024) + "M，已下载0 %");
    // The library holds its HTTP object while it downloads, and runs the
    // transfer on a worker.
    Net.G({
      url: text(remote.downloadUrl),
      toFile: QMRDATA_UPDATE + "pc_app.zip",
      progress(received, total) {
        const percent = total > 0 ? Math.trunc((received / total) * 100) : 0;
        $("#loading progress").value = percent;
        setProgressText("共" + formatFileSize(kilobytes * 1024, 1) + "，已下载" + percent + "%");
      },
      success() {
        install(remote);
      },
      error(response, status) {
        console.log(text(response), status);
        failAndStartClient("下载失败，请稍后重试");
      },
    });
  }

  function start() {
    console.log("launcher running.");
    if (!File.isExists(QMRDATA_UPDATE)) File.mkdir(QMRDATA_UPDATE);
    versionData = File.readJson(VERSION_FILE);
    if (!versionData || typeof versionData !== "object") {
      console.log("not found or parse failed version.json file");
      alertAndClose("软件包损坏，请重新下载安装包安装程序！");
      return;
    }
    if (setVersionConfig(versionData) === null) return;  // the pupil was told
    const configured = view.onlineConfigAddress();
    if (configured) CONFIG.ONLINE_URL = configured;
    if (view.appIsRunning(CLIENT_PROGRAM)) view.killApp(CLIENT_PROGRAM);
    setTimeout(getOnlineConf, 500);
  }

  document.addEventListener("DOMContentLoaded", () => {
    $("#updata").addEventListener("click", () => {
      show($("#updata"), false);
      show($("#loading"), true);
      download(remoteVersion);
    });
    start();
  });

})();
