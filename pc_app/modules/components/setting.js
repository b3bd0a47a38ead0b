// Every component by name.
var componentsList = {
  header: { path: "modules/components/header/header.html", script: ["modules/components/header/header.js"], title: "头部栏" },
  footer: { path: "modules/components/footer/footer.html", script: ["modules/components/footer/footer.js"], title: "底部栏" },
  tip: { path: "modules/components/tip/tip.html", script: ["modules/components/tip/tip.js"], title: "提示框" },
  test: { path: "modules/components/test/test.html", script: ["modules/components/test/test.js"], title: "测试页" },
  chart: { path: "modules/components/chart/chart.html", script: ["modules/components/chart/chart.js"], title: "统计图" },
  fillGame: { path: "modules/components/game/fill/fill.html", script: ["modules/components/game/game.js", "modules/components/game/fill/fill.js"], title: "填空游戏" },
  sortGame: { path: "modules/components/game/sort/sort.html", script: ["modules/components/game/game.js", "modules/components/game/sort/sort.js"], title: "排序游戏" },
  clearGame: { path: "modules/components/game/clear/clear.html", script: ["modules/components/game/game.js", "modules/components/game/clear/clear.js"], title: "消消消游戏" },
  search: { path: "modules/components/search/search.html", script: ["modules/components/search/search.js"], title: "英汉互译词典" },
  calendar: { path: "modules/components/calendar/calendar.html", script: ["modules/components/calendar/calendar.js"], title: "日历" },
  setCourse: { path: "modules/components/setCourse/setCourse.html", script: ["modules/components/setCourse/setCourse.js"], title: "选择课程" },
  setRange: { path: "modules/components/setRange/setRange.html", script: ["modules/components/setRange/setRange.js"], title: "选择课程测试范围" },
  testResultDetails: { path: "modules/components/testResultDetails/testResultDetails.html", script: ["modules/components/testResultDetails/testResultDetails.js"], title: "测试成绩详情" },
  analyseEnglish: { path: "modules/components/analyseEnglish/analyseEnglish.html", script: ["modules/components/analyseEnglish/analyseEnglish.js"], title: "英语统计课程详情样式" },
  analyseComposition: { path: "modules/components/analyseComposition/analyseComposition.html", script: ["modules/components/analyseComposition/analyseComposition.js"], title: "作文统计课程详情样式" },
};
