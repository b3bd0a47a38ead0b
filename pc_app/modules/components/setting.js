// Every component by name. `script` lists the classic scripts it includes;
// `start(root)`, set by components.js, runs once its markup is shown;
// `module`, when given, its module (imported before the markup is shown).
import { expose } from "../../runtime/modules.js";

export const componentsList = {
  header: { path: "modules/components/header/header.html", title: "头部栏" },
  footer: { path: "modules/components/footer/footer.html", title: "底部栏" },
  tip: { path: "modules/components/tip/tip.html", title: "提示框" },
  test: { path: "modules/components/test/test.html", title: "测试页" },
  chart: { path: "modules/components/chart/chart.html", title: "统计图" },
  fillGame: { path: "modules/components/game/fill/fill.html", title: "填空游戏" },
  sortGame: { path: "modules/components/game/sort/sort.html", title: "排序游戏" },
  clearGame: { path: "modules/components/game/clear/clear.html", title: "消消消游戏" },
  search: { path: "modules/components/search/search.html", title: "英汉互译词典" },
  calendar: { path: "modules/components/calendar/calendar.html", title: "日历" },
  setCourse: { path: "modules/components/setCourse/setCourse.html", title: "选择课程" },
  setRange: { path: "modules/components/setRange/setRange.html", title: "选择课程测试范围" },
  testResultDetails: { path: "modules/components/testResultDetails/testResultDetails.html", title: "测试成绩详情" },
  analyseEnglish: { path: "modules/components/analyseEnglish/analyseEnglish.html", title: "英语统计课程详情样式" },
  analyseComposition: { path: "modules/components/analyseComposition/analyseComposition.html", title: "作文统计课程详情样式" },
};

expose({ componentsList });
