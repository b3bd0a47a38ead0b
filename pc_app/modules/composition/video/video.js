// The lesson video (`Composition.Video`) in the composition course page's
// lesson frame: the lesson's first video on the movie element with
// descrambling on, in one of three qualities (the file on disk first, else
// the course server's, downloaded in the background a while later), the
// quality lowered when the stream starves, the time bar with its blackboard
// marks and frame preview, skipping ahead refused until the lesson is
// finished, the blackboard lines beside the picture (kept as notes at the
// service), and on leaving the play position, the learning point and the
// lesson's records.
import { Composition } from "../index/model.js";
import { APP_SETTINGS, KEY_SELECT_CLEAR, QMRDATA_CACHE, QMRDATA_VIDEO } from "../../../config/config.js";
import { Session } from "../../../shell/session.js";
import { CoursePackages } from "../../common/coursepackages.js";
import { Log } from "../../../library/log.js";
import { Net } from "../../../library/net.js";
import { CTip } from "../../components/tip/tip.js";
import { Learn } from "../../learn/learn.js";
import { Markup } from "../../../widgets/markup.js";
import "../../facade/movie-player.js";
import { File } from "../../../library/file.js";

Composition.Video = (function () {
  const V = {};
  const QUALITIES = [{ name: "1080p", suffix: "" }, { name: "720p", suffix: "_720" }, { name: "480p", suffix: "_480" }];
  const STOPPED = 0, PLAYING = 2, PAUSED = 3;
  const FRAME_W = 200, FRAME_H = 112, FRAMES_PER_ROW = 10;
  const STARVED_READINGS = 4; // zero "get_fps" readings in a row that lower the quality
  const SEEK_HINT = "视频学习完才能拖动进度条";
  const HIGHLIGHT = "#FF9F00";
  // The background download waits this long after the page opens
  // ("video_download_delay_ms" in quillmar.conf; tests shorten it).
  // Read when asked: this module is loaded before the settings.
  const downloadDelayMs = () => {
    const configured = Number(APP_SETTINGS ? APP_SETTINGS.VIDEO_DOWNLOAD_DELAY_MS : NaN);
    return configured > 0 ? configured : 60000;
  };

  let s = null; // the page's state while it shows

  const part = (selector) => (s && s.root ? s.root.querySelector(selector) : null);
  const userId = () => (Session.user && Session.user.basic ? Session.user.basic.id : Session.user ? Session.user.id || 0 : 0);
  const downloads = () => (Session.userCache ? (Session.userCache.downloadQueue = Session.userCache.downloadQueue || {}) : {});
  const clockText = (seconds) => {
    const t = Math.max(0, Math.floor(seconds));
    return Math.floor(t / 60) + ":" + String(t % 60).padStart(2, "0");
  };

  V.downloadDelayMs = downloadDelayMs;
  V.state = () => s;

  // ---- files and addresses ----

  // The file name comes from the course server's address: it names a file
  // of our video folders only when it is one plain name.
  const safeName = (name) => CoursePackages.isFolderName(name) && !/[?#%]/.test(name);

  function localPath(index) {
    if (!s.safeName) return null;
    return QMRDATA_VIDEO + QUALITIES[index].name + "/" + s.video.filename;
  }

  // The quality's suffix goes before the first "." of the file name.
  function remoteAddress(index) {
    const name = s.video.filename, suffix = QUALITIES[index].suffix;
    const dot = name.indexOf(".");
    const named = dot < 0 ? name + suffix : name.slice(0, dot) + suffix + name.slice(dot);
    return s.video.urlPrefix + "/" + named;
  }

  const onDisk = (index) => {
    const path = localPath(index);
    return !!path && File.isExists(path);
  };
  const playAddress = () => (onDisk(s.video.activeQuality) ? localPath(s.video.activeQuality) : remoteAddress(s.video.activeQuality));

  // Marked in the download queue at once; the transfer starts after the
  // delay, into the cache, and the finished file is copied into the video
  // folder. Goes on after the page closes.
  function startDownload(index) {
    const address = remoteAddress(index), target = localPath(index);
    if (!target) {
      Log.error("video file name is not a plain name: %s", String(s.video.url));
      return;
    }
    const queue = downloads();
    if (queue[address]) return;
    queue[address] = { video: true, target };
    // one cache file per quality: two qualities of a video may download at once
    const cache = QMRDATA_CACHE + QUALITIES[index].name + "_" + s.video.filename;
    const folder = QMRDATA_VIDEO + QUALITIES[index].name + "/";
    setTimeout(() => {
      Log.info("download video, %s %s %s", address, cache, target);
      File.mkdir(QMRDATA_CACHE);
      Net.G({
        url: address,
        toFile: cache,
        success() {
          File.mkdir(folder);
          if (File.copy(cache, target)) Log.info("download video success, %s", target);
          else Log.error("download video failed, %s %s %d", address, "copy", 0);
          File.unlink(cache);
          delete queue[address];
        },
        error(message, status) {
          Log.error("download video failed, %s %s %d", address, String(message), Number(status) || 0);
          File.unlink(cache);
          delete queue[address];
        },
      });
    }, downloadDelayMs());
  }

  // ---- service calls ----

  const EMPTY_REPLY = ["CompRemoveCollect", "SetVideoPoint", "SetLearnPoint"];
  function call(name, request, success) {
    s.course.call(name, request, success, () => Log.error("%s failed", name), EMPTY_REPLY.includes(name) ? "appApi.Empty" : null);
  }

  const isFinished = () => {
    const data = s.course.courseData();
    const unlocked = data && data.courseBasic && data.courseBasic.detail ? data.courseBasic.detail.lesson_unlock : null;
    return !!unlocked && Composition.findMapValue(unlocked, s.lesson.chapter_id, s.lesson.lesson_id) === true;
  };

  // ---- overlays, popups ----

  function showOverlay(kind) {
    for (const name of ["start", "paused", "ended"]) part(".video-" + name).classList.toggle("hide", name !== kind);
    part(".movie-toggle").textContent = kind === null ? "暂停" : "播放";
  }

  function failure() {
    CTip.hiddenLoading();
    s.failureShown = true;
    CTip.showTip("normal", {
      title: "提示", tip: "网络异常，播放失败请稍后重试", close: false,
      buttons: [{ text: "确定", func: () => {
        CTip.hiddenTip();
        if (!s) return;
        s.failureShown = false;
        showOverlay("start");
      } }],
    });
  }

  // ---- the blackboard lines ----

  function renderLines() {
    const list = part(".blackboard-list");
    if (!list) return;
    const notesOnly = s.nums.current === "note";
    list.replaceChildren();
    for (const line of s.video.blackboards || []) {
      if (notesOnly && !line.collect) continue;
      const item = document.createElement("li");
      item.className = "blackboard-line";
      item.dataset.line = String(line.video_blackboard_id);
      const mark = document.createElement("span");
      mark.className = "line-mark" + (line.collect ? " kept" : "");
      mark.textContent = line.collect ? "★" : "☆";
      mark.addEventListener("click", () => (line.collect ? V.removeNote(line) : V.addNote(line)));
      const text = document.createElement("span");
      text.className = "line-text";
      // blackboard text is markup of the course database; shown sanitised
      text.append(Markup.fragment(line.content || ""));
      item.append(mark, text);
      list.append(item);
    }
    part(".note-num").textContent = String(s.nums.noteNum);
    paintHighlight();
  }

  function paintHighlight() {
    for (const item of part(".blackboard-list").children) {
      const on = String(item.dataset.line) === String(s.highlighted);
      item.classList.toggle("highlight", on);
      item.style.color = on ? HIGHLIGHT : "rgba(255, 255, 255, 0.65)";
    }
  }

  // The line whose time point is within 1 s of the position (the nearest
  // of several); a highlighted line stays so until another one is due.
  // Lines without a time point never light up.
  function highlightAt(position) {
    let due = null;
    for (const line of s.video.blackboards || []) {
      const off = Math.abs(Number(line.time_point) - position);
      if (Number(line.time_point) > 0 && off <= 1 && (!due || off < Math.abs(Number(due.time_point) - position))) due = line;
    }
    if (!due || String(due.video_blackboard_id) === String(s.highlighted)) return;
    s.highlighted = due.video_blackboard_id;
    paintHighlight();
    const item = part('.blackboard-line[data-line="' + due.video_blackboard_id + '"]');
    if (item && item.scrollIntoView) item.scrollIntoView({ block: "nearest" });
  }

  V.addNote = function (line) {
    if (!s || line.collect) return;
    line.collect = true;
    line.collectId = -1; // until the service answers
    s.nums.noteNum += 1;
    renderLines();
    call("CompCollect", { userId: userId(), productId: s.courseId, type: 1, columnId: s.lesson.chapter_id,
                          targetId: [line.video_blackboard_id] }, (reply) => {
      const collected = reply && reply.collected ? reply.collected : {};
      const id = collected[line.video_blackboard_id];
      if (id === undefined || id === null) {
        line.collectId = -1;
        Log.error("server return added note collect error");
        return;
      }
      line.collectId = Number(id);
    });
  };

  V.removeNote = function (line) {
    if (!s || !line.collect) return;
    line.collect = false;
    s.nums.noteNum = Math.max(0, s.nums.noteNum - 1);
    renderLines();
    const id = line.collectId;
    Log.info("remove id: %d", Number(id));
    call("CompRemoveCollect", { userId: userId(), collectId: [id] });
    line.collectId = -1;
  };

  V.checkType = function (kind) {
    if (!s) return;
    s.nums.current = kind === "note" ? "note" : "blackboard";
    for (const tab of part(".blackboard-tabs").querySelectorAll("[data-kind]")) tab.classList.toggle("active", tab.dataset.kind === s.nums.current);
    renderLines();
  };

  // ---- the blackboard box ----

  const areaSize = () => {
    const area = part(".video-area");
    return { width: area.clientWidth, height: area.clientHeight };
  };

  // Keeps the box inside the video area (W x H).
  V.dargInspect = function (box, width, height) {
    if (!box) return;
    const open = box.classList.contains("open");
    if (box.offsetLeft + box.offsetWidth >= width)
      box.style.left = Math.max(0, open ? width - 0.24 * window.innerWidth : width - box.offsetWidth) + "px";
    if (box.offsetTop + box.offsetHeight >= height) box.style.top = Math.max(0, height - box.offsetHeight) + "px";
    if (box.offsetLeft < 0) box.style.left = "0px";
    if (box.offsetTop < 0) box.style.top = "0px";
  };

  V.keepBoxesInside = function () {
    if (!s) return;
    const { width, height } = areaSize();
    V.dargInspect(part(".video-blackboard"), width, height);
    V.dargInspect(part(".movie-preview"), width, height);
  };

  V.shwoDetails = function (kind) {
    if (!s) return;
    const box = part(".video-blackboard");
    box.classList.add("open");
    part(".blackboard-title").classList.add("hide");
    part(".blackboard-details").classList.remove("hide");
    V.checkType(kind);
    later(() => V.keepBoxesInside(), 200);
  };

  V.hideDetails = function (box) {
    if (!s) return;
    box = box || part(".video-blackboard");
    box.classList.remove("open");
    part(".blackboard-title").classList.remove("hide");
    part(".blackboard-details").classList.add("hide");
    box.style.left = Math.floor(areaSize().width * 0.8) + "px";
    V.keepBoxesInside();
  };

  function dragBox() {
    const box = part(".video-blackboard");
    let from = null;
    const grab = (e) => {
      if (e.target.closest(".blackboard-tabs [data-kind], .blackboard-close")) return;
      from = { x: e.clientX, y: e.clientY, left: box.offsetLeft, top: box.offsetTop, moved: false };
      e.preventDefault();
    };
    for (const handle of [part(".blackboard-title"), part(".blackboard-tabs")]) handle.addEventListener("mousedown", grab);
    s.listen(document, "mousemove", (e) => {
      if (!from) return;
      if (Math.abs(e.clientX - from.x) + Math.abs(e.clientY - from.y) > 3) from.moved = true;
      box.style.left = from.left + e.clientX - from.x + "px";
      box.style.top = from.top + e.clientY - from.y + "px";
      V.keepBoxesInside();
    });
    s.listen(document, "mouseup", () => {
      if (from && !from.moved && part(".blackboard-details").classList.contains("hide")) V.shwoDetails("blackboard");
      from = null;
    });
    for (const tab of part(".blackboard-tabs").querySelectorAll("[data-kind]")) tab.addEventListener("click", () => V.checkType(tab.dataset.kind));
    part(".blackboard-close").addEventListener("click", () => V.hideDetails(box));
  }

  // ---- the time bar ----

  const bar = () => part(".movie-time");
  const lessonSeconds = () => Number(s.video.duration) || 0;
  const barSeconds = () => {
    const playing = s.el ? Number(s.el.get_duration()) : 0;
    return playing > 0 ? playing : lessonSeconds();
  };

  function paintBar(position) {
    if (!s || !s.video) return;
    const range = bar(), max = barSeconds();
    range.max = String(max);
    if (!s.dragging && position !== undefined) range.value = String(position);
    const played = max > 0 ? (Number(range.value) / max) * 100 : 0;
    range.style.background = "linear-gradient(to right, " + HIGHLIGHT + " " + played + "%, rgba(255, 255, 255, 0.35) " + played + "%)";
    part(".movie-clock").textContent = clockText(Number(range.value)) + " / " + clockText(max);
  }

  // One mark per blackboard line with a time point.
  function drawMarks() {
    if (!s || !s.video) return;
    const marks = part(".movie-marks"), width = bar().clientWidth, duration = lessonSeconds();
    marks.replaceChildren();
    if (!(duration > 0)) return;
    for (const line of s.video.blackboards || []) {
      if (!(Number(line.time_point) > 0)) continue;
      const mark = document.createElement("span");
      mark.className = "movie-mark";
      mark.dataset.line = String(line.video_blackboard_id);
      mark.style.left = (Number(line.time_point) / duration) * width - 5 + "px";
      marks.append(mark);
    }
    V.keepBoxesInside();
  }

  // The frame of a second of the video on the preview sheet (url + ".png",
  // ten 200x112 frames per row), with the time and the anchors near it.
  function preview(e) {
    const now = Date.now();
    if (!s.video || now - s.lastPreview < 50) return;
    s.lastPreview = now;
    const range = bar(), rect = range.getBoundingClientRect(), duration = lessonSeconds();
    if (!(duration > 0) || !rect.width) return;
    const x = Math.min(Math.max(0, e.clientX - rect.left), rect.width);
    const position = Math.floor((duration * x) / rect.width);
    const column = position % FRAMES_PER_ROW, row = Math.floor(position / FRAMES_PER_ROW);
    const sheetHeight = Math.ceil(duration / FRAMES_PER_ROW) * FRAME_H;
    const box = part(".movie-preview"), frame = box.querySelector(".preview-frame");
    frame.style.backgroundImage = "url(" + JSON.stringify(String(s.video.url) + ".png") + ")";
    frame.style.backgroundPosition = -column * FRAME_W + "px " + (sheetHeight - row * FRAME_H) + "px";
    const near = (s.video.anchors || []).filter((a) => Math.abs(Number(a.time_point) - position) <= 1).map((a) => " " + a.title);
    box.querySelector(".preview-text").textContent = clockText(position) + near.join("");
    const area = part(".video-area").getBoundingClientRect();
    box.style.left = Math.max(0, e.clientX - area.left - FRAME_W / 2) + "px";
    box.style.top = Math.max(0, rect.top - area.top - FRAME_H - 30) + "px";
    box.dataset.position = String(position);
    box.classList.remove("hide");
  }

  // A bar value beyond the furthest point watched is not applied while
  // the lesson is unfinished.
  function seekTo(value) {
    const seconds = Math.floor(Number(value));
    if (!isFinished() && seconds > Number(s.video.maxPlayPosition)) {
      Log.info("seek to %d refused, furthest %d", seconds, Number(s.video.maxPlayPosition));
      s.dragging = false;
      paintBar(Number(s.video.lastPlayPosition));
      return false;
    }
    s.dragging = false;
    if (s.el) s.el.set_position(seconds);
    s.video.lastPlayPosition = seconds;
    paintBar(seconds);
    return true;
  }
  V.seek = (value) => (s ? seekTo(value) : false);

  function bindBar() {
    const range = bar();
    range.addEventListener("input", () => {
      s.dragging = true;
      paintBar();
    });
    range.addEventListener("change", () => seekTo(range.value));
    range.addEventListener("mousemove", preview);
    range.addEventListener("mouseleave", () => part(".movie-preview").classList.add("hide"));
    part(".movie-toggle").addEventListener("click", () => V.toggle());
    for (const overlay of s.root.querySelectorAll(".video-overlay")) overlay.addEventListener("click", () => V.toggle());
    for (const button of part(".movie-quality").querySelectorAll("button")) {
      button.addEventListener("click", () => V.switchQuality(Number(button.dataset.quality)));
    }
    const resized = () => later(() => {
      paintBar();
      drawMarks();
    }, 100);
    if (typeof ResizeObserver !== "undefined") {
      s.resize = new ResizeObserver(resized);
      s.resize.observe(part(".video-area"));
    }
  }

  function markQuality() {
    for (const button of part(".movie-quality").querySelectorAll("button"))
      button.classList.toggle("active", Number(button.dataset.quality) === Number(s.video.activeQuality));
  }

  // ---- playback ----

  const status = () => (s && s.el ? Number(s.el.get_status()) : STOPPED);

  function startPoll() {
    if (!s.poll) s.poll = setInterval(poll, 1000);
  }

  // Plays the element's source from the start with descrambling on and
  // the loading popup; then() once it plays, the failure popup otherwise.
  function startPlayback(then) {
    const el = s.el;
    el.set_encrypt(1);
    CTip.showLoading();
    el.play((ok) => {
      if (!s || s.el !== el) return;
      CTip.hiddenLoading();
      if (!ok) return failure();
      s.played = true;
      startPoll();
      if (then) then();
    });
  }

  // What space and clicks on the picture do.
  V.toggle = function () {
    if (!s || !s.el) return;
    const now = status();
    if (!s.played) V.play();
    else if (now === PLAYING) V.pause();
    else if (now === PAUSED) V.resume();
    else if (now === STOPPED) V.replay();
  };

  V.play = function () {
    if (!s || !s.el) return;
    showOverlay(null);
    const el = s.el, video = s.video;
    el.setAttribute("src", playAddress());
    Log.info("playing video %s", el.getAttribute("src"));
    if (status() === PAUSED) {
      el.resume();
      el.set_position(Math.floor(Number(video.lastPlayPosition) || 0));
      s.played = true;
      startPoll();
    } else {
      startPlayback(() => el.set_position(Math.floor(Number(video.lastPlayPosition) || 0)));
    }
    if (!isFinished()) bar().title = SEEK_HINT;
    V.shwoDetails("blackboard");
  };

  V.pause = function () {
    if (!s || !s.el) return;
    s.el.pause();
    showOverlay("paused");
  };

  V.resume = function () {
    if (!s || !s.el) return;
    s.el.resume();
    showOverlay(null);
  };

  V.replay = function () {
    if (!s || !s.el) return;
    showOverlay(null);
    s.el.setAttribute("src", playAddress());
    startPlayback(null);
    bar().title = "";
  };

  // Another quality; while playing the new file plays at once from the
  // same place, otherwise it waits for the next play. A quality not on
  // disk is downloaded in the background.
  V.switchQuality = function (index) {
    if (!s || !s.video || !(index >= 0 && index <= 2) || index === Number(s.video.activeQuality)) return false;
    s.video.activeQuality = index;
    s.fps = [];
    markQuality();
    if (!onDisk(index)) startDownload(index);
    if (!s.el || status() !== PLAYING) return true;
    const el = s.el, video = s.video;
    el.setAttribute("src", playAddress());
    Log.info("playing video %s", el.getAttribute("src"));
    startPlayback(() => el.set_position(Math.floor(Number(video.lastPlayPosition) || 0)));
    return true;
  };

  function poll() {
    if (!s || !s.el || !s.video) return;
    const el = s.el, video = s.video, now = status();
    if (now === STOPPED) {
      const end = barSeconds();
      const atEnd = s.played && end > 0 && Number(video.lastPlayPosition) >= end - 1;
      // a playback that stopped within a second of the end has been
      // watched to the end: the player's last position is whole seconds,
      // so it may be a second short of the length
      if (atEnd && lessonSeconds() > 0 && Number(video.lastPlayPosition) < lessonSeconds()) {
        video.lastPlayPosition = lessonSeconds();
        video.maxPlayPosition = Math.max(Number(video.maxPlayPosition) || 0, video.lastPlayPosition);
        s.course.calculateLearnProgress();
      }
      showOverlay(atEnd ? "ended" : "start");
      paintBar(atEnd ? end : undefined);
      return;
    }
    const position = Number(el.get_position()) || 0;
    paintBar(position);
    if (now === PLAYING) {
      s.fps.push(Number(el.get_fps()) || 0);
      if (s.fps.length > STARVED_READINGS) s.fps.shift();
      if (s.fps.length === STARVED_READINGS && s.fps.every((n) => n === 0)) {
        s.fps = [];
        const lower = Number(video.activeQuality) + 1;
        if (lower < QUALITIES.length) {
          Log.info("video stalls, quality %s", QUALITIES[lower].name);
          V.switchQuality(lower);
        }
      }
    }
    highlightAt(position);
    Learn.noteActivity(Date.now());
    video.lastPlayPosition = position;
    video.maxPlayPosition = Math.max(Number(video.maxPlayPosition) || 0, position);
    s.course.calculateLearnProgress();
    if (now === PLAYING) showOverlay(null);
    else if (now === PAUSED) showOverlay("paused");
  }

  // ---- life ----

  function later(fn, ms) {
    const mine = s;
    const id = setTimeout(() => {
      if (s === mine) fn();
    }, ms);
    s.timers.push(id);
    return id;
  }

  V.init = function (course, lesson) {
    const root = document.getElementById("composition-video");
    const video = lesson && lesson.questions && lesson.questions[0] ? lesson.questions[0] : null;
    s = { root, course, lesson, video, el: null, played: false, poll: null, fps: [], timers: [], listeners: [], highlighted: null,
          lastPreview: 0, dragging: false, closed: false, safeName: false, resize: null,
          nums: { current: "blackboard", noteNum: 0, blackboardNum: 0 } };
    s.listen = (target, name, fn) => {
      target.addEventListener(name, fn);
      s.listeners.push([target, name, fn]);
    };
    const data = course.courseData();
    s.courseId = data && data.courseBasic ? data.courseBasic.id : 0;
    Session["COMPOSITION_ACTIVE_LESSON"] = V;
    if (!video) return;
    const url = String(video.url || "");
    const cut = url.lastIndexOf("/");
    video.filename = url.slice(cut + 1);
    video.urlPrefix = cut < 0 ? "" : url.slice(0, cut);
    video.playStatus = 0;
    s.safeName = safeName(video.filename);
    if (!s.safeName) Log.error("video file name is not a plain name: %s", url);
    // the position at entry (the detail's), kept by the course page
    const entry = Number(lesson.currentLearnIndex);
    video.lastPlayPosition = entry > 0 ? entry : 0;
    video.maxPlayPosition = Math.max(Number(video.maxPlayPosition) || 0, video.lastPlayPosition);
    if (!(Number(video.activeQuality) >= 0 && Number(video.activeQuality) <= 2)) video.activeQuality = 0;
    s.nums.blackboardNum = (video.blackboards || []).length;
    s.nums.noteNum = (video.blackboards || []).filter((l) => l.collect).length;
    const mine = s;
    call("CompCollectionDetailed", { userId: userId(), productId: s.courseId, typeId: 1, columnId: lesson.chapter_id }, (reply) => {
      if (s !== mine) return;
      const kept = {};
      for (const entry of (reply && reply.lists) || []) kept[String(entry.targetId)] = entry.collectId;
      for (const line of video.blackboards || []) {
        const id = kept[String(line.video_blackboard_id)];
        line.collect = id !== undefined;
        line.collectId = line.collect ? Number(id) : -1;
      }
      s.nums.noteNum = (video.blackboards || []).filter((l) => l.collect).length;
      renderLines();
    });
  };

  V.afterLoadHtml = function () {
    if (!s) return;
    showOverlay("start");
    bindBar();
    dragBox();
    V.checkType("blackboard");
    const video = s.video;
    if (!video) return;
    markQuality();
    if (video.url) {
      const el = document.createElement("qmr-movie-player");
      el.id = "test";
      el.setAttribute("qmr", "");
      part(".video-area").prepend(el);
      s.el = el;
    }
    if (!onDisk(video.activeQuality) && !downloads()[remoteAddress(video.activeQuality)]) startDownload(video.activeQuality);
    if (s.el) {
      // the first frame at the saved position, paused
      const el = s.el, at = Math.floor(Number(video.lastPlayPosition) || 0);
      el.setAttribute("src", playAddress());
      el.set_encrypt(1);
      CTip.showLoading();
      el.seek(at, 500, (ok) => {
        if (!s || s.el !== el) return;
        CTip.hiddenLoading();
        if (!ok) return failure();
        el.set_position(at);
        paintBar(at);
      });
    }
    later(() => {
      if (bar()) bar().focus();
    }, 1000);
    later(() => {
      paintBar();
      drawMarks();
    }, 1000);
    s.listen(document, "keyup", (e) => {
      if (!s || s.closed) return;
      Learn.noteActivity(Date.now());
      if (KEY_SELECT_CLEAR.includes(e.keyCode)) V.toggle();
    });
    // space must not also press the focused button or move the bar
    s.listen(document, "keydown", (e) => {
      if (KEY_SELECT_CLEAR.includes(e.keyCode)) e.preventDefault();
    });
  };

  // Stops the keys; after playback the position goes to the service; the
  // learning point always; the lesson's records through the course page.
  V.close = function () {
    if (!s || s.closed) return;
    s.closed = true;
    const mine = s;
    for (const [target, name, fn] of s.listeners) target.removeEventListener(name, fn);
    for (const id of s.timers) clearTimeout(id);
    if (s.poll) clearInterval(s.poll);
    if (s.resize) s.resize.disconnect();
    const video = s.video, course = s.course, ref = course.ref;
    if (video && s.el) {
      if (s.played) {
        if (status() !== STOPPED) video.lastPlayPosition = Number(s.el.get_position()) || 0;
        call("SetVideoPoint", ref({ video_id: video.lesson_id, time: String(video.lastPlayPosition) }));
        course.calculateLearnProgress();
      }
      s.el.remove();
      s.el = null;
    }
    call("SetLearnPoint", ref({ chapter_id: s.lesson.chapter_id, lesson_id: s.lesson.lesson_id, entity_id: video ? video.video_id : 0 }));
    CTip.hiddenLoading();
    // the failure popup belongs to this lesson
    if (s.failureShown && CTip.showing() === "normal") CTip.hiddenTip();
    course.syncLearnRecord();
    if (Session["COMPOSITION_ACTIVE_LESSON"] === V) Session["COMPOSITION_ACTIVE_LESSON"] = null;
    if (s === mine) s = null;
  };
  V.destroy = () => V.close();

  return V;
})();

export { Composition };
