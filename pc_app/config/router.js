// Every module page by route name. `path` is the markup; `module`, when
// given, the screen's module (imported before the markup is shown).
import { expose } from "../runtime/modules.js";

export const routerList = {
  Login: { path: "modules/login/login.html", script: ["modules/login/login.js"], icon: "", hidden: true, title: "登录", sort: 1, type: "window", level: 1 },
  English: { path: "modules/english/index/index.html", script: [], icon: "english.svg", hidden: false, title: "学习中心", sort: 2, type: "window", level: 1 },
  Learn: { path: "modules/learn/learn.html", script: ["modules/learn/learn.js"], icon: "english.svg", hidden: false, title: "学习中心", sort: 2, type: "window", level: 1 },
  Service: { path: "modules/service/service.html", script: ["modules/service/service.js"], icon: "english.svg", hidden: false, title: "服务中心", sort: 2, type: "window", level: 1 },
  Memo: { path: "modules/memo/memo.html", script: ["modules/memo/memo.js"], icon: "english.svg", hidden: false, title: "备忘本", sort: 2, type: "window", level: 1 },
  Dict: { path: "modules/dict/dict.html", script: ["modules/dict/dict.js"], icon: "english.svg", hidden: false, title: "词典", sort: 2, type: "window", level: 1 },
  Composition: { path: "modules/composition/index/index.html", script: ["modules/composition/index/index.js"], icon: "english.svg", hidden: false, title: "作文", sort: 2, type: "window", level: 1 },
  Test: { path: "modules/test/test.html", script: ["modules/test/test.js"], icon: "recite.svg", hidden: true, title: "测试", sort: 3, type: "window", level: 2 },
  TestResult: { path: "modules/testResult/testResult.html", script: ["modules/testResult/testResult.js"], icon: "recite.svg", hidden: true, title: "测试结果", sort: 3, type: "window", level: 2 },
  TestPaper: { path: "modules/testPaper/testPaper.html", script: ["modules/testPaper/testPaper.js"], icon: "recite.svg", hidden: true, title: "试卷生成", sort: 3, type: "window", level: 2 },
  Vocabulary: { path: "modules/vocabulary/vocabulary.html", script: ["modules/vocabulary/vocabulary.js"], icon: "recite.svg", hidden: true, title: "词汇量测试", sort: 3, type: "window", level: 2 },
  Statistic: { path: "modules/statistic/statistic.html", script: ["modules/statistic/statistic.js"], icon: "recite.svg", hidden: true, title: "统计", sort: 3, type: "window", level: 2 },
  Setting: { path: "modules/setting/setting.html", script: ["modules/setting/setting_theme.js", "modules/setting/setting_security.js", "modules/setting/setting.js"], icon: "recite.svg", hidden: true, title: "个人中心", sort: 3, type: "window", level: 2 },
};

expose({ routerList });
