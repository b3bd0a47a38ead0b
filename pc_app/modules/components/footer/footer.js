// The footer bar: the main modules and, over "学习中心", the two subjects.
// Loaded with `Framework.component(Footer, "footer", project)`.
import { expose } from "../../../runtime/modules.js";
import { APP } from "../../../shell/containers.js";
import { Framework } from "../../../framework/framework.js";

const IMG = "this://db/data/static/components/footer/img/";
const MODULES = [
  { text: "服务中心", module: "Service" },
  { text: "备忘本", module: "Memo" },
  { text: "学习中心", module: "LearnCenter" },
  { text: "学习统计", module: "Statistic" },
  { text: "词典", module: "Dict" },
];
const PROJECTS = [
  { text: "英语", module: "English" },
  { text: "语文", module: "Composition" },
];

let root = null;
let currentModule = "LearnCenter";
let currentProject = "English";
let hovered = false;

function attach(element) {
  root = element;
  currentProject = Framework.getParam("footer") || currentProject;
  currentModule = "LearnCenter";
  hovered = false;
  const items = root.querySelector(".footer-items");
  items.replaceChildren();
  for (const entry of MODULES) {
    const item = document.createElement("div");
    item.className = "footer-item";
    item.dataset.module = entry.module;
    if (entry.module === "LearnCenter") {
      item.append(document.createElement("img"));
      item.addEventListener("mouseenter", () => setCover(true));
      item.addEventListener("mouseleave", () => setCover(false));
    }
    const label = document.createElement("span");
    label.textContent = entry.text;
    item.append(label);
    item.addEventListener("click", () => toModule(entry.module));
    items.append(item);
  }
  const cover = root.querySelector(".footer-cover");
  cover.replaceChildren();
  for (const p of PROJECTS) {
    const b = document.createElement("button");
    b.textContent = p.text;
    b.dataset.project = p.module;
    b.addEventListener("click", () => toProject(p.module));
    cover.append(b);
  }
  cover.addEventListener("mouseenter", () => setCover(true));
  cover.addEventListener("mouseleave", () => setCover(false));
  render();
}

function setCover(open) {
  hovered = open;
  if (root) root.querySelector(".footer-cover").classList.toggle("hide", !open);
  render();
}

function render() {
  if (!root) return;
  for (const item of root.querySelectorAll(".footer-item")) {
    const selected = item.dataset.module === currentModule;
    item.classList.toggle("selected", selected);
    const img = item.querySelector("img");
    if (img) img.src = IMG + currentProject + (hovered || selected ? "_ed.png" : ".png");
  }
  for (const b of root.querySelectorAll(".footer-cover button")) b.classList.toggle("selected", b.dataset.project === currentProject);
}

function toModule(module, params = null) {
  if (module === "LearnCenter") {
    currentModule = module;
    Framework.module(APP, currentProject, params);
  } else {
    currentModule = module;
    Framework.module(APP, module, params);
  }
  render();
}

function toProject(project) {
  currentProject = project;
  currentModule = "LearnCenter";
  setCover(false);
  Framework.module(APP, project);
}

export const CFooter = Object.freeze({
  attach,
  toModule,
  toProject,
  currentModule: () => currentModule,
  currentProject: () => currentProject,
});
expose({ CFooter });
