// `CSetCourse`: choosing one course of the pupil's downloaded packages, for
// a course test (setType 0) or a test paper (setType 1, English courses
// only). `func(package, course)` gets the choice.
import { expose } from "../../../runtime/modules.js";
import { CTip } from "../tip/tip.js";
import { Doc } from "../../../library/doc.js";
import { CONFIG, QMRDATA_APP } from "../../../config/config.js";
import { Session } from "../../../shell/session.js";
import { Net } from "../../../library/net.js";
import { File } from "../../../library/file.js";

const SHOW_AFTER = 200;
let state = null;

const $in = (sel) => document.querySelector("#component-setCourse " + sel);

// A package folder name from the service becomes part of a path: it must
// be one plain name.
const plainName = (name) => Doc.plainFileName(name);
const downloaded = (pack) => plainName(pack.identity) && File.isExists(QMRDATA_APP + pack.identity + "/version.json");

// Newest binding first; a pair where either has no date keeps its order.
function byBindDate(packages) {
  const dated = (p) => typeof p.bindDate === "string" && p.bindDate !== "";
  return packages.map((p, k) => [p, k]).sort(([a, i], [b, j]) => {
    if (!dated(a) || !dated(b)) return i - j;
    return a.bindDate < b.bindDate ? 1 : a.bindDate > b.bindDate ? -1 : i - j;
  }).map(([p]) => p);
}

function courses(packages, setType) {
  const list = [];
  for (const pack of byBindDate(packages)) {
    if (!downloaded(pack)) continue;
    for (const course of pack.courseLists || []) {
      if (setType === 1 && !CONFIG.COURSE.english.learn_model.includes(Number(course.typeId))) continue;
      list.push({ pack, course });
    }
  }
  return list;
}

function render() {
  const box = $in(".course-list");
  if (!box) return;
  box.textContent = "";
  const shown = state.list.filter((e) => state.search === "" || String(e.course.title).includes(state.search));
  for (const entry of shown) {
    const item = document.createElement("button");
    item.className = "course-item" + (entry === state.selected ? " selected" : "");
    item.dataset.courseId = entry.course.id;
    const title = document.createElement("span");
    title.className = "course-title";
    title.textContent = entry.course.title;
    const pack = document.createElement("span");
    pack.className = "course-pack";
    pack.textContent = entry.pack.title;
    item.append(title, pack);
    item.addEventListener("click", () => { state.selected = entry; render(); });
    box.appendChild(item);
  }
  $in(".course-empty").classList.toggle("hide", shown.length > 0);
  $in(".course-next").disabled = !state.selected;
}

export function CSetCourse(setType, func, selectedCourseId) {
  const root = document.getElementById("component-setCourse");
  if (!root) return;
  state = { setType: Number(setType) || 0, func, list: [], selected: null, search: "" };
  const mine = state;
  $in(".course-heading").textContent = state.setType === 1 ? "生成试卷" : "课程测试";
  $in(".course-search").addEventListener("input", (e) => { mine.search = e.target.value; render(); });
  $in(".course-next").addEventListener("click", () => {
    if (mine.selected && typeof mine.func === "function") mine.func(mine.selected.pack, mine.selected.course);
  });
  $in(".course-list").classList.add("hide");
  CTip.showLoading();
  const user = Session.user && Session.user.basic ? Session.user.basic : {};
  Net.GRPC({
    method: "/appApi.Engine/UserBindCourseLists", requestName: "appApi.UserBindCourseListsRequest",
    responseName: "appApi.UserBindCourseListsResponse", request: { userId: user.id },
    success(reply) {
      if (state !== mine) return;
      mine.list = courses((reply && reply.lists) || [], mine.setType);
      mine.selected = mine.list.find((e) => String(e.course.id) === String(selectedCourseId)) || mine.list[0] || null;
    },
    complete() {
      CTip.hiddenLoading();
      setTimeout(() => {
        if (state !== mine) return;
        $in(".course-list").classList.remove("hide");
        render();
      }, SHOW_AFTER);
    },
  });
}
CSetCourse.plainName = plainName;
expose({ CSetCourse });
