// The update flow: the installed version, a running client ended, the
// online configuration, the update offer, then either the client at once or
// the update card, the download, the installation and the client.
var FilePrefix = "this://app/";
include(FilePrefix + "modules/config.js");
include(FilePrefix + "library/file.js");

var Launcher = (function () {
  const CLIENT_PROGRAM = "QUILLMAR.exe";
  // The fixed identification headers: the same values as the client's
  // network library (library/net.js), as agreed with the service.
  const PUBLIC_KEY = "123456";
  const REQUEST_ID = "12345";
  // Each call to the service; the connection itself waits at most 5 s.
  const CALL_TIMEOUT_MS = 10000;
  const CLOSE_DELAY_MS = 3000;
  const VERSION_FILE = HOME + "version.json";

  let versionData = null;
  let remoteVersion = null;
  // Held while it downloads: a Net object the page lets go of is released,
  // and its events with it.
  let downloader = null;

  // Texts from the native objects may arrive as symbols.
  const text = (v) => (typeof v === "symbol" ? v.description : v === undefined || v === null ? "" : String(v));
  const $ = (selector) => document.querySelector(selector);
  const show = (el, on) => el.classList.toggle("hide", !on);

  function protoFiles() {
    const pb = {};
    for (const name of ["app_api.proto", "struct.proto"]) pb[name] = QuillmarRuntime.readText("this://db/proto/" + name);
    return pb;
  }

  function headers(grpc) {
    return {
      publickey: PUBLIC_KEY,
      requestid: REQUEST_ID,
      sign: text(grpc.sign(PUBLIC_KEY + REQUEST_ID)),
      "grpc-accept-encoding": "zstdcompressor",
    };
  }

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

  // 345088 -> "337 KB", 1536 -> "1.5 KB", 0 -> "0 B".
  function formatFileSize(size) {
    const units = [[1073741824, "GB"], [1048576, "MB"], [1024, "KB"], [1, "B"]];
    for (const [unit, name] of units) {
      if (size < unit) continue;
      if (size % unit === 0) return Integer.div(size, unit) + " " + name;
      return (size / unit).toFixed(1) + " " + name;
    }
    return Math.trunc(size) + " B";
  }

  function timestamp(d) {
    const two = (n) => String(n).padStart(2, "0");
    return d.getFullYear().toString().padStart(4, "0") + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + " " +
      two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
  }

  function connect(grpc, url) {
    let connected = false;
    grpc.connect({ url, success() { connected = true; }, error() { connected = false; } });
    return connected;
  }

  function call(grpc, method, requestName, request, responseName, onSuccess, onError) {
    grpc.request({
      method, requestName, request, responseName,
      headers: headers(grpc),
      timeout: CALL_TIMEOUT_MS,
      async: false,
      success: (response) => onSuccess(response),
      error: (response, status) => onError(response, status),
    });
  }

  function getOnlineConf() {
    const grpc = view.Grpc_create(protoFiles());
    if (!connect(grpc, CONFIG.ONLINE_URL)) {
      console.log("connect failed");
      alertAndClose("无法连接到服务器，请检查你的网络！");
      return;
    }
    console.log("connect success");
    const local = versionData[ENV];
    call(grpc, "/appApi.Engine/OnlineConfig", "appApi.OnlineConfigRequest",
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

  function getRemoteVersion(address) {
    const grpc = view.Grpc_create(protoFiles());
    console.log(connect(grpc, address) ? "connect success" : "connect failed");
    const local = versionData[ENV];
    const request = { client: "windows", version: local.versionNo, appId: APP_ID };
    console.log(JSON.stringify(request));
    call(grpc, "/appApi.Engine/CheckUpdate", "appApi.CheckUpdateRequest", request, "appApi.CheckUpdateResponse",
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
    downloader = view.Net_create(protoFiles());
    view.threadTask(downloader, "request", {
      type: Symbol.for("get"),
      url: text(remote.downloadUrl),
      toFile: QMRDATA_UPDATE + "pc_app.zip",
      progress(received, total) {
        const percent = total > 0 ? Math.trunc((received / total) * 100) : 0;
        $("#loading progress").value = percent;
        setProgressText("共" + formatFileSize(kilobytes * 1024) + "，已下载" + percent + "%");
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

  return { formatFileSize };
})();
