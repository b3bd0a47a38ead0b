// Every component's module. They come with the boot, so that
// `Framework.component` shows any of them at once and its caller can use
// it as soon as the call returns. The shell's three come first: the tip
// shows at boot, the header and footer with the first screen. A
// component's `start(root)` runs once its markup is shown (root: its
// element, "component-<name>").
import { CTip } from "./tip/tip.js";
import { CHeader } from "./header/header.js";
import { CFooter } from "./footer/footer.js";
import "./chart/chart.js";
import "./calendar/calendar.js";
import "./game/game.js";
import { CFillGame } from "./game/fill/fill.js";
import { CSortGame } from "./game/sort/sort.js";
import { CClearGame } from "./game/clear/clear.js";
import { CSearch } from "./search/search.js";
import "./setCourse/setCourse.js";
import "./setRange/setRange.js";
import "./test/test.js";
import "./testResultDetails/testResultDetails.js";
import { AnalyseEnglish } from "./analyseEnglish/analyseEnglish.js";
import { AnalyseComposition } from "./analyseComposition/analyseComposition.js";
import { componentsList } from "./setting.js";
import { Framework } from "../../framework/framework.js";

const starts = {
  tip: (root) => CTip.attach(root),
  header: (root) => CHeader.attach(root),
  footer: (root) => CFooter.attach(root),
  fillGame: (root) => CFillGame.attach(root),
  sortGame: (root) => CSortGame.attach(root),
  clearGame: (root) => CClearGame.attach(root),
  search: (root) => CSearch.attach(root),
  analyseEnglish: (root) => AnalyseEnglish.start(root, Framework.getParam("analyseEnglish")),
  analyseComposition: (root) => AnalyseComposition.start(root, Framework.getParam("analyseComposition")),
};
for (const [name, start] of Object.entries(starts)) componentsList[name].start = start;
