// The one road from pages to the services: gRPC calls to the API service
// over one shared Grpc object, HTTP over one shared Net object. Adds the
// identification headers and the user's token and decides what a failure
// asks of the pupil. It knows no screen: whoever shows the loading popup,
// the questions, the network state and the log hands their handlers to
// `Net.connect` (the client's shell does at start, the updater does not).
//
// Nothing here blocks the page: calls that would wait on the script thread
// (connecting, blocking requests, closing a stream, HTTP requests) run on a
// pool worker through "threadTask" or as asynchronous calls, and their
// handlers run afterwards on the script thread in the order they always had.
import { expose } from "../runtime/modules.js";
import { ERROR_GIVEN_UP, ERROR_GRPC_MSG, ERROR_NET_MSG } from "../config/error.js";
import { QuillmarRuntime } from "../runtime/include.js";

// What Net does without a shell: the console for the log, the page's own
// timers, no user, no popups. Without `ask` a failure reaches the caller's
// "error" (or the connection's `failed`) instead of a question.
const QUIET = Object.freeze({
  log: (level, ...args) => console.log(level.toUpperCase() + ": " + format(args)),
  later: (ms, callback) => setTimeout(callback, ms),
  every: (ms, callback) => setInterval(callback, ms),
  running: (handle) => handle !== -1,
  userToken: () => "",
  signedIn: () => false,
  showLoading() {},
  hideLoading() {},
  ask: null,
  hidePopup() {},
  flash() {},
  tokenExpired: null,
  logout() {},
  networkState() {},
});

// printf-style placeholders, for the console.
function format([text, ...values]) {
  return String(text).replace(/%[sdf]/g, (mark) => (values.length ? String(values.shift()) : mark));
}

export const Net = (function () {
  // Identification of this client towards the API service; the updater
  // sends the same values and the local API service knows them.
  const PUBLIC_KEY = "123456";
  const REQUEST_ID = "12345";
  const DEFAULT_TIMEOUT = 10000;
  const RETRY_DELAY = 1000;
  const RECONNECT_DELAY = 5000;
  const STATUS_POLL = 2000;
  const CHANNEL_READY = 2;
  const TOKEN_STATUS = 16;
  const RETRY_STATUSES = new Set([2, 4, 14]);

  // The message definitions every Grpc and Net object is created with.
  const PROTOS = {};
  for (const name of ["app_api.proto", "struct.proto", "learn_record.proto"]) {
    const text = QuillmarRuntime.readText("this://db/proto/" + name);
    if (text !== null) PROTOS[name] = text;
  }

  let grpc = null;
  let http = null;
  let statusTimer = -1;
  let signature = null;
  let shell = QUIET;

  // The handlers of whoever shows what Net asks; a handler left out keeps
  // its quiet form.
  function connect(handlers) {
    shell = Object.freeze(Object.assign({}, QUIET, handlers));
  }

  // A failing log must not stop a call.
  function log(level, ...args) {
    try {
      return shell.log(level, ...args);
    } catch (e) {
      return QUIET.log(level, ...args);
    }
  }

  const isFunction = (f) => typeof f === "function";

  function userToken() {
    const token = shell.userToken();
    return token ? String(token) : "";
  }

  function sign(object) {
    if (signature === null) signature = String(object.sign(PUBLIC_KEY + REQUEST_ID));
    return signature;
  }

  function identification(object) {
    return { publickey: PUBLIC_KEY, requestid: REQUEST_ID, sign: sign(object) };
  }

  function callHeaders() {
    const headers = identification(grpc);
    headers["grpc-accept-encoding"] = "zstdcompressor";
    const token = userToken();
    if (token) headers.token = token;
    return headers;
  }

  function httpObject() {
    if (!http) http = view.Net_create(PROTOS);
    return http;
  }

  // ---- what a failure asks ----

  const hideLoading = () => shell.hideLoading();
  const showLoading = () => shell.showLoading();
  const hidePopup = () => shell.hidePopup();

  // Asks the pupil to try again, or to give up (while signed in); false
  // (nothing asked) without a shell.
  function retryPopup(text, retry, giveUp) {
    if (!shell.ask) return false;
    hideLoading();
    const buttons = [{ text: "重试", func: () => { hidePopup(); shell.later(RETRY_DELAY, retry); } }];
    if (shell.signedIn()) buttons.push({ text: "返回", func: () => { hidePopup(); giveUp(); } });
    shell.ask({ title: "错误", tip: text, buttons });
    return true;
  }

  // The shell tells the pupil and signs out; false without a shell. A call
  // sent with a token that is no longer the pupil's (its session already
  // ended, or another began) has nothing to end: its answer is dropped, so a
  // late one does not ask again over the login page.
  function tokenExpired(sentWith) {
    if (!shell.tokenExpired) return false;
    if (sentWith !== userToken()) return true;
    shell.tokenExpired(ERROR_GRPC_MSG[TOKEN_STATUS]);
    return true;
  }

  // A call ends once, whatever its attempts: the caller's "success" or
  // "error", then its "complete". "返回" ends it through "error" with
  // ERROR_GIVEN_UP and the text the pupil was shown; the token's end only
  // completes it (the caller's "error" is not called: the pupil is signed
  // out). Anything after the end is dropped.
  let unended = 0; // gRPC calls sent and not ended yet
  function callEnd(caller) {
    let open = true;
    unended += 1;
    const end = (name, a, status) => {
      if (!open) return;
      open = false;
      unended -= 1;
      try {
        if (name && isFunction(caller[name])) caller[name](a, status);
      } finally {
        if (isFunction(caller.complete)) caller.complete(null, status);
      }
    };
    return {
      open: () => open,
      success: (value, code) => end("success", value, code),
      error: (message, status) => end("error", message, status),
      givenUp: (text) => end("error", text, ERROR_GIVEN_UP),
      signedOut: (status) => end(null, null, status),
    };
  }

  // The standard answer to a failed call: the token's end, a question to
  // try again or give up, or else the caller's own "error".
  function answerFailure(end, message, status, retry, sentWith) {
    if (status === TOKEN_STATUS && tokenExpired(sentWith)) return end.signedOut(status);
    const text = ERROR_GRPC_MSG[status];
    if (RETRY_STATUSES.has(status) && retryPopup(text, retry, () => end.givenUp(text))) return;
    end.error(message, status);
  }

  // ---- gRPC ----

  function describe(caller) {
    return caller && caller.method ? String(caller.method) : "";
  }

  function logFailure(caller, message, status) {
    log("error", "%s: %s, %d", describe(caller), String(message), status);
  }

  // Sends one attempt of a call with the library's defaults under the
  // caller's map and the given handlers in place of the caller's; the
  // call's "complete" is the library's (callEnd). A call that cannot be
  // sent fails with -1 through the same "error", after the caller's own
  // statement as an answer would.
  function send(caller, handlers) {
    try {
      if (!grpc) throw new Error("no grpc connection, call Net.CreateGRPC first");
      const options = Object.assign({ headers: callHeaders(), timeout: DEFAULT_TIMEOUT }, caller, handlers);
      delete options.complete;
      // A blocking call would hold the page for up to its time-out; the
      // handlers run in the same order either way.
      options.async = true;
      grpc.request(options);
    } catch (e) {
      const text = String(e && e.message ? e.message : e);
      queueMicrotask(() => handlers.error(text, -1));
    }
  }

  function GRPC(caller) {
    const map = caller && typeof caller === "object" ? caller : {};
    attemptCall(map, callEnd(map));
    return REQUEST_ID;
  }

  function attemptCall(caller, end) {
    const loading = !!caller.showLoading;
    if (loading) showLoading();
    const sentWith = userToken();
    send(caller, {
      success(value, code) {
        if (loading) hideLoading();
        end.success(value, code);
      },
      error(message, status) {
        logFailure(caller, message, status);
        if (loading) hideLoading();
        answerFailure(end, message, status, () => attemptCall(caller, end), sentWith);
      },
    });
  }

  // A batch: one loading popup, one question for a round's failures, the
  // finished callback once when every call has succeeded. Every call ends
  // once (callEnd). "重试" sends again only the calls that failed, so a
  // success handler never runs twice; "返回" gives them up, and the calls
  // still under way that fail later are given up without asking. A batch
  // that can no longer finish (a call failed for good) asks nothing more:
  // its later failures reach their callers' "error".
  function GRPCSome(list, finished) {
    if (!Array.isArray(list) || list.length === 0) return REQUEST_ID;
    const maps = list.map((caller) => (caller && typeof caller === "object" ? caller : {}));
    const batch = { maps, finished, ends: maps.map(callEnd), succeeded: 0, waiting: new Map(), asking: false,
                    loading: false, over: null };
    sendBatch(batch, [...maps.keys()]);
    return REQUEST_ID;
  }

  function batchLoading(batch, on) {
    if (batch.loading === on) return;
    batch.loading = on;
    if (on) showLoading();
    else hideLoading();
  }

  function sendBatch(batch, due) {
    batchLoading(batch, true);
    for (const i of due) {
      const end = batch.ends[i];
      const sentWith = userToken();
      send(batch.maps[i], {
        success(value, code) {
          if (!end.open()) return;
          end.success(value, code);
          batch.succeeded += 1;
          if (batch.succeeded < batch.maps.length) return;
          batchLoading(batch, false);
          if (isFunction(batch.finished)) batch.finished();
        },
        error: (message, status) => batchFailed(batch, i, message, status, sentWith),
      });
    }
  }

  function batchFailed(batch, i, message, status, sentWith) {
    const end = batch.ends[i];
    logFailure(batch.maps[i], message, status);
    batchLoading(batch, false);
    if (batch.over === "signed out") return end.signedOut(status);
    if (status === TOKEN_STATUS && tokenExpired(sentWith)) {
      batch.over = "signed out";
      return end.signedOut(status);
    }
    const text = ERROR_GRPC_MSG[status];
    if (batch.over === "given up" && RETRY_STATUSES.has(status)) return end.givenUp(text);
    if (batch.over || !RETRY_STATUSES.has(status) || !shell.ask) {
      batch.over = batch.over || "failed";
      return end.error(message, status);
    }
    batch.waiting.set(i, text);
    if (batch.asking) return;
    batch.asking = true;
    const answered = () => {
      const waiting = [...batch.waiting];
      batch.waiting.clear();
      batch.asking = false;
      return waiting;
    };
    retryPopup(text, () => sendBatch(batch, answered().map(([k]) => k)), () => {
      batch.over = "given up";
      for (const [k, shown] of answered()) batch.ends[k].givenUp(shown);
    });
  }

  let connecting = 0; // the newest CreateGRPC; older ones' retries are dropped

  // Without `failed`, a connection that fails asks the pupil to try again
  // (when there is a shell to ask).
  function CreateGRPC(address, callback, failed) {
    const attempt = ++connecting;
    try {
      grpc = view.Grpc_create(PROTOS);
      const object = grpc;
      // Waiting for the channel (up to 5 s) happens on a worker.
      view.threadTask(object, "connect", {
        url: address,
        success() {
          if (object !== grpc) return;
          log("always", "connect server success");
          if (isFunction(callback)) callback();
        },
        error() {
          if (object !== grpc) return;
          log("always", "connect server failed");
          if (isFunction(failed)) return failed();
          if (!shell.ask) return;
          shell.ask({
            title: "错误",
            tip: "连接服务器失败，请检查你的网络！",
            buttons: [{
              text: "重试",
              func: () => {
                hidePopup();
                shell.later(RECONNECT_DELAY, () => {
                  if (attempt === connecting) CreateGRPC(address, callback, failed);
                });
              },
            }],
          });
        },
      });
    } catch (e) {
      log("error", "create grpc failed: %s", String(e && e.message ? e.message : e));
    }
  }

  function GRPCS(caller) {
    try {
      if (!grpc) throw new Error("no grpc connection, call Net.CreateGRPC first");
      grpc.initStream(Object.assign({ headers: callHeaders() }, caller));
    } catch (e) {
      log("error", "grpc stream failed: %s", String(e && e.message ? e.message : e));
    }
    return grpc;
  }

  function GRPCCS() {
    console.log("close grpc stream...");
    // Closing waits for the server's end (up to 5 s): on a worker.
    if (grpc) view.threadTask(grpc, "closeStream", {});
  }

  function ConnectStatusChanged() {
    log("info", "connectStatusChanged");
    // Logout removes every timer; the poll then starts again here.
    if (shell.running(statusTimer)) return;
    const poll = () => {
      if (!grpc) return;
      let ready;
      try {
        ready = grpc.getStatus() === CHANNEL_READY;
      } catch (e) {
        return; // the object was destroyed meanwhile
      }
      shell.networkState(ready);
    };
    statusTimer = shell.every(STATUS_POLL, poll);
  }

  function DESTROY() {
    for (const object of [grpc, http]) {
      try {
        if (object) object.destroy();
      } catch (e) {
        // already gone
      }
    }
    grpc = null;
    http = null;
  }

  // ---- HTTP ----

  function sendHttp(type, caller, identify) {
    try {
      const options = { type: Symbol.for(type) };
      if (identify) options.headers = identification(httpObject());
      Object.assign(options, caller);
      const token = userToken();
      if (token) options.headers = Object.assign({}, options.headers, { token });
      options.error = (text, status) => {
        if (status in ERROR_NET_MSG) shell.flash(ERROR_NET_MSG[status]);
        if (isFunction(caller.error)) caller.error(text, status);
      };
      // A transfer runs on a worker whether or not "async" is set: a
      // download must not hold the page.
      return view.threadTask(httpObject(), "request", options);
    } catch (e) {
      log("error", "http request failed: %s", String(e && e.message ? e.message : e));
      return undefined;
    }
  }

  // ---- pictures of the services ----

  // The pages' policy lets pictures come from "this:", "data:" and "blob:"
  // only, so a service's http(s) picture (a package cover) is fetched once
  // per run and shown from its bytes; the fallback shows meanwhile. A
  // failed fetch is not remembered, so the next showing tries again.
  const pictures = new Map();
  function showPicture(img, url, fallback) {
    const set = (src) => (src ? (img.src = src) : img.removeAttribute("src"));
    img.dataset.picture = url || "";
    if (!url || !/^https?:\/\//i.test(url)) return set(url || fallback);
    set(fallback);
    let pending = pictures.get(url);
    if (!pending) {
      pending = new Promise((done) => sendHttp("get", {
        url, output: Symbol.for("bytes"),
        success: (bytes) => done(bytes instanceof Uint8Array && bytes.length ? URL.createObjectURL(new Blob([bytes])) : null),
        error: () => done(null),
      }, false));
      pictures.set(url, pending);
    }
    pending.then((blob) => {
      if (!blob) pictures.delete(url);
      else if (img.dataset.picture === url) img.src = blob;
    });
  }

  return Object.freeze({
    PUBLIC_KEY,
    REQUEST_ID,
    DEFAULT_TIMEOUT,
    PROTOS,
    G: (caller) => sendHttp("get", caller, false),
    P: (caller) => sendHttp("post", caller, false),
    H: (caller) => sendHttp("head", caller, false),
    PB: (caller) => sendHttp("post", caller, true),
    C(id) {
      if (http) http.cancel(id);
    },
    CreateGRPC,
    GRPC,
    GRPCSome,
    GRPCS,
    GRPCCS,
    GRPCHandle: () => grpc,
    pending: () => unended,
    showPicture,
    ConnectStatusChanged,
    DESTROY,
    logout: () => shell.logout(),
    connect,
  });
})();

expose({ Net });
