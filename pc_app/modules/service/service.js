// The service centre ("服务中心"): the entries to the tests, results, test
// papers, vocabulary test, cloud sync and personal settings.
import { expose } from "../../runtime/modules.js";
import { WayBack } from "../common/wayback.js";
import { CTip } from "../components/tip/tip.js";
import { Cloud } from "../common/cloud.js";

export const Service = function () {
  Service.root = document.getElementById("module-Service");
};

// In order; list6 belongs to a statistics entry that is not offered here.
Service.entries = [
  { title: "课程测试", module: "Test", img: "list1.png" },
  { title: "测试成绩", module: "TestResult", img: "list2.png" },
  { title: "生成试卷", module: "TestPaper", img: "list3.png" },
  { title: "词汇量测试", module: "Vocabulary", img: "list4.png" },
  { title: "云同步", module: "Cloud", img: "list5.png" },
  { title: "个人中心", module: "Setting", img: "list7.png" },
];
Service.IMG = "this://db/data/static/service/img/";

Service.init = function () {
  const list = Service.root.querySelector(".service-list");
  list.replaceChildren();
  for (const entry of Service.entries) {
    const button = document.createElement("button");
    button.className = "service-entry";
    button.dataset.module = entry.module;
    const img = document.createElement("img");
    img.src = Service.IMG + entry.img;
    img.alt = "";
    const title = document.createElement("span");
    title.textContent = entry.title;
    button.append(img, title);
    button.addEventListener("click", () => Service.toModule(entry.module));
    list.append(button);
  }
};

// "Cloud" asks about the waiting records; any other entry opens its module
// in place of the centre, without the footer, with the way back to it.
Service.toModule = function (Module) {
  if (Module === "Cloud") return Service.cloudSync();
  WayBack.open(Module);
};

Service.cloudSync = function () {
  const close = () => CTip.hiddenTip();
  if (Cloud.haveUnsyncMessage())
    return Cloud.unsentPopup([
      { text: "取消", func: close },
      { text: "一键同步", func: () => { close(); Cloud.sendFrontMessage(true); } },
    ]);
  CTip.showTip("normal", {
    title: "操作提示",
    close: false,
    tip: `<img src="${Cloud.PICTURE}" width="96" height="96" alt=""><p>你没有未同步的学习记录</p>`,
    buttons: [{ text: "确定", func: close }],
  });
};

Service.destroy = function () {};

expose({ Service });

// The framework starts the screen once its markup is shown and stops it at
// logout, exit or its way back.
export function show() {
  Service();
  Service.init();
}
export function destroy() {
  Service.destroy();
}
