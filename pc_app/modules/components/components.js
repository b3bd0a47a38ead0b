// Every component's module. They come with the boot, so that
// `Framework.component` shows any of them at once and its caller can use
// it as soon as the call returns. The shell's three come first: the tip
// shows at boot, the header and footer with the first screen.
import "./tip/tip.js";
import "./header/header.js";
import "./footer/footer.js";
import "./chart/chart.js";
import "./calendar/calendar.js";
import "./game/game.js";
import "./game/fill/fill.js";
import "./game/sort/sort.js";
import "./game/clear/clear.js";
import "./search/search.js";
import "./setCourse/setCourse.js";
import "./setRange/setRange.js";
import "./test/test.js";
import "./testResultDetails/testResultDetails.js";
import "./analyseEnglish/analyseEnglish.js";
import "./analyseComposition/analyseComposition.js";
