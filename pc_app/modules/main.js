// The entry module: global configuration, the containers, the shared
// scripts in their order, then the first screens once the page is ready.
// Imported modules run before this module's body, in import order.
import "../runtime/runtime.js";
import { expose } from "../runtime/modules.js";
import { APP, Tip } from "../shell/containers.js";
import { Session } from "../shell/session.js";
import { Framework } from "../framework/framework.js";
import "../library/doc.js";
import "../config/config.js";
import "../config/error.js";
import "../library/sqlite.js";
import { Log } from "../library/log.js";
import "../library/crontab.js";
import { Theme } from "../config/theme.js";
import "../library/net.js";
import "../shell/network-ui.js";
import "../library/file.js";
import "../library/ctypto.js";
import "../library/utils.js";
import "../library/wordsound.js";
import "../library/kit.js";
import "../library/compress.js";
import { Algorithm } from "../library/algorithm.js";
import "../library/sdl.js";
import { Init } from "./common/init.js";
import { DemC } from "./common/demc.js";
import "./common/cloud.js";
import "./common/wayback.js";
// shared by several screens, loaded once for all of them
import "./common/learnrecords.js";
import "./common/dictionary.js";
import "./common/dictview.js";
import "./common/hints.js";
import "./common/coursepackages.js";
import "./common/analysis.js";
import "../widgets/draw.js";
import "../widgets/markup.js";
import "../widgets/drag.js";
import "../widgets/animations.js";
import "../widgets/audioelement.js";
import "./components/components.js";
import "./components/dom.js";
import { format } from "../library/format.js";
// Each screen's module comes when the screen is first shown (config/router.js),
// but the first one's comes with the boot, fetched beside the others: the
// start ends on the login page.
import "./login/login.js";

// the memory-curve queue logs through the client's log
DemC.useLog(Log);

expose({ Algorithm });
// the screens' shared formatter is pure (no window): exposed here
expose({ format });

// The first screens once the page is ready: the popup layer, the login
// page, then the network. What the login page does not need waits until it
// is shown and the page has loaded: opening the keyed log database (its
// records wait in memory until then) and copying the export templates'
// pictures.
function bootReady() {
  Log.always("init logging...");
  Log.always("start at %s", new Date().toString());
  Session.theme = structuredClone(Theme["Default"]);
  Framework.component(Tip, "tip");
  Init.init();
  const login = Framework.module(APP, "Login");
  Init.initNetwork();
  Promise.resolve(login).then(() => afterLoad(() => {
    Log.init();
    Init.copyTemplatePictures();
  }));
}

function afterLoad(work) {
  const later = () => setTimeout(work, 0);
  if (document.readyState === "complete") later();
  else window.addEventListener("load", later, { once: true });
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", bootReady);
else bootReady();
