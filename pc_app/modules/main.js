// The entry module: global configuration, the containers, the shared
// scripts in their order, then the first screens once the page is ready.
// Imported modules run before this module's body, in import order.
import { expose } from "../runtime/modules.js";
import { GLOBAL_CONFIG, FilePrefix, Header, APP, Footer, Tip } from "../shell/containers.js";
// The composition namespace is read by the test and notebook screens, and
// the learning container reads the course page right after showing it.
import "./composition/index/model.js";
import "./composition/course/course.js";

expose({ GLOBAL_CONFIG, FilePrefix, Header, APP, Footer, Tip });

[
  "framework/framework.js",
  "widgets/draw.js",
  "widgets/markup.js",
  "widgets/drag.js",
  "widgets/animations.js",
  "library/doc.js",
  "config/config.js",
  "library/sqlite.js",
  "library/log.js",
  "library/crontab.js",
  "config/theme.js",
  "library/struct.js",
  "library/net.js",
  "library/file.js",
  "library/ctypto.js",
  "library/utils.js",
  "library/wordsound.js",
  "modules/common/init.js",
  "library/kit.js",
  "library/compress.js",
  "library/algorithm.js",
  "library/sdl.js",
  "modules/common/demc.js",
  "modules/common/cloud.js",
  "modules/common/wayback.js",
].forEach((path) => include(FilePrefix + path));

// Steps whose scripts are not written yet are skipped, so the shell starts
// while the libraries are filled in one by one. `typeof` also sees a
// library declared with `const` or `class`, which is not on `window`.
function bootReady() {
  const log = typeof Log !== "undefined" && typeof Log.init === "function" ? Log : null;
  const init = typeof Init !== "undefined" ? Init : null;
  if (log) {
    log.init();
    log.always("init logging...");
    log.always("start at %s", new Date().toString());
  }
  G["theme"] = structuredClone(Theme["Default"]);
  Framework.component(Tip, "tip");
  if (init && typeof init.init === "function") init.init();
  Framework.module(APP, "Login");
  if (init && typeof init.initNetwork === "function") init.initNetwork();
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", bootReady);
else bootReady();
