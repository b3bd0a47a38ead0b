// Every module page by route name. `path` is the markup; `module`, when
// given, the screen's module (imported before the markup is shown).
import { expose } from "../runtime/modules.js";

export const routerList = {
  Login: { path: "modules/login/login.html", icon: "", hidden: true, title: "登录", sort: 1, type: "window", level: 1 },
  English: { path: "modules/english/index/index.html", icon: "english.svg", hidden: false, title: "学习中心", sort: 2, type: "window", level: 1 },
  Learn: { path: "modules/learn/learn.html", icon: "english.svg", hidden: false, title: "学习中心", sort: 2, type: "window", level: 1 },
  Service: { path: "modules/service/service.html", icon: "english.svg", hidden: false, title: "服务中心", sort: 2, type: "window", level: 1 },
  Memo: { path: "modules/memo/memo.html", icon: "english.svg", hidden: false, title: "备忘本", sort: 2, type: "window", level: 1 },
  Dict: { path: "modules/dict/dict.html", icon: "english.svg", hidden: false, title: "词典", sort: 2, type: "window", level: 1 },
  Composition: { path: "modules/composition/index/index.html", icon: "english.svg", hidden: false, title: "作文", sort: 2, type: "window", level: 1 },
  Test: { path: "modules/test/test.html", icon: "recite.svg", hidden: true, title: "测试", sort: 3, type: "window", level: 2 },
  TestResult: { path: "modules/testResult/testResult.html", icon: "recite.svg", hidden: true, title: "测试结果", sort: 3, type: "window", level: 2 },
  TestPaper: { path: "modules/testPaper/testPaper.html", icon: "recite.svg", hidden: true, title: "试卷生成", sort: 3, type: "window", level: 2 },
  Vocabulary: { path: "modules/vocabulary/vocabulary.html", icon: "recite.svg", hidden: true, title: "词汇量测试", sort: 3, type: "window", level: 2 },
  Statistic: { path: "modules/statistic/statistic.html", icon: "recite.svg", hidden: true, title: "统计", sort: 3, type: "window", level: 2 },
  Setting: { path: "modules/setting/setting.html", icon: "recite.svg", hidden: true, title: "个人中心", sort: 3, type: "window", level: 2 },
};

expose({ routerList });
