// Every screen: the routes by name, and the pages without a route (shown
// inside a screen or in its place) by the path of their markup. `path` is
// the markup; `module` the screen's module, imported before the markup is
// shown, whose `show(container, parameter)` starts it.
import { expose } from "../runtime/modules.js";

export const routerList = {
  Login: { path: "modules/login/login.html", module: "modules/login/login.js", icon: "", hidden: true, title: "登录", sort: 1, type: "window", level: 1 },
  English: { path: "modules/english/index/index.html", module: "modules/english/index/index.js", icon: "english.svg", hidden: false, title: "学习中心", sort: 2, type: "window", level: 1 },
  Learn: { path: "modules/learn/learn.html", module: "modules/learn/learn.js", icon: "english.svg", hidden: false, title: "学习中心", sort: 2, type: "window", level: 1 },
  Service: { path: "modules/service/service.html", module: "modules/service/service.js", icon: "english.svg", hidden: false, title: "服务中心", sort: 2, type: "window", level: 1 },
  Memo: { path: "modules/memo/memo.html", module: "modules/memo/memo.js", icon: "english.svg", hidden: false, title: "备忘本", sort: 2, type: "window", level: 1 },
  Dict: { path: "modules/dict/dict.html", module: "modules/dict/dict.js", icon: "english.svg", hidden: false, title: "词典", sort: 2, type: "window", level: 1 },
  Composition: { path: "modules/composition/index/index.html", module: "modules/composition/index/index.js", icon: "english.svg", hidden: false, title: "作文", sort: 2, type: "window", level: 1 },
  Test: { path: "modules/test/test.html", module: "modules/test/test.js", icon: "recite.svg", hidden: true, title: "测试", sort: 3, type: "window", level: 2 },
  TestResult: { path: "modules/testResult/testResult.html", module: "modules/testResult/testResult.js", icon: "recite.svg", hidden: true, title: "测试结果", sort: 3, type: "window", level: 2 },
  TestPaper: { path: "modules/testPaper/testPaper.html", module: "modules/testPaper/testPaper.js", icon: "recite.svg", hidden: true, title: "试卷生成", sort: 3, type: "window", level: 2 },
  Vocabulary: { path: "modules/vocabulary/vocabulary.html", module: "modules/vocabulary/vocabulary.js", icon: "recite.svg", hidden: true, title: "词汇量测试", sort: 3, type: "window", level: 2 },
  Statistic: { path: "modules/statistic/statistic.html", module: "modules/statistic/statistic.js", icon: "recite.svg", hidden: true, title: "统计", sort: 3, type: "window", level: 2 },
  Setting: { path: "modules/setting/setting.html", module: "modules/setting/setting.js", icon: "recite.svg", hidden: true, title: "个人中心", sort: 3, type: "window", level: 2 },
};

export const pageList = {
  // the course pages of the learning container, and an English course
  // page's lessons
  "modules/english/course/course.html": { module: "modules/english/course/course.js" },
  "modules/composition/course/course.html": { module: "modules/composition/course/course.js" },
  "modules/english/recognize/recognize.html": { module: "modules/english/recognize/recognize.js" },
  "modules/english/defensive/defensive.html": { module: "modules/english/defensive/defensive.js" },
  "modules/english/spell/spell.html": { module: "modules/english/spell/spell.js" },
  // in place of a centre or the statistics
  "modules/english/analysis/analysis.html": { module: "modules/english/analysis/analysis.js" },
  "modules/composition/analysis/analysis.html": { module: "modules/composition/analysis/analysis.js" },
  "modules/composition/note/note.html": { module: "modules/composition/note/note.js" },
  "modules/composition/noteDetails/noteDetails.html": { module: "modules/composition/noteDetails/noteDetails.js" },
};

expose({ routerList, pageList });
