// The way back from a page that takes the footer's place (the service
// centre's entries): a "返回" bar above the page, and Esc or Backspace,
// lead to the module the pupil came from, with the footer again.
import { expose } from "../../runtime/modules.js";
import { APP, Footer } from "../../shell/containers.js";
import { Testing } from "../components/test/test.js";
import { CTip } from "../components/tip/tip.js";
import { Framework, backLastModule } from "../../framework/framework.js";
import { hide } from "../../library/kit.js";

export const WayBack = (function () {
  "use strict";
  let from = null; // the module the page was opened from

  const bar = () => APP.querySelector(":scope > .way-back");
  const testRunning = () => {
    const state = Testing && typeof Testing.state === "function" ? Testing.state() : null;
    return !!state && state.status !== Testing.STATUS.STOPPED;
  };
  const popupShown = () => CTip && (CTip.showing() !== null || CTip.queued().length > 0);
  const typing = (target) => !!target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));

  function addBar() {
    const box = document.createElement("div");
    box.className = "way-back";
    const button = document.createElement("button");
    button.className = "way-back-button";
    button.textContent = "返回";
    button.addEventListener("click", back);
    box.append(button);
    APP.prepend(box);
  }

  // Shows the route without the footer; a page that cannot be shown (or
  // one the pupil left before it came) leaves the pupil where they were,
  // footer and all. Answers a promise of whether it was shown.
  function open(route, parameter = null) {
    const origin = Framework.currentModule;
    return Framework.module(APP, route, parameter).then((shown) => {
      if (!shown) return false;
      hide([Footer]);
      from = origin;
      addBar();
      return true;
    });
  }

  // A running test is left the test's own way, with its question.
  function back() {
    if (!from || !bar()) return;
    if (testRunning()) return Testing.close();
    const to = from;
    from = null;
    Framework.destroy();
    backLastModule(to);
  }

  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" && event.key !== "Backspace") return;
    if (event.defaultPrevented || !from || !bar() || typing(event.target) || popupShown() || testRunning()) return;
    event.preventDefault();
    back();
  });

  return Object.freeze({ open, back, from: () => from });
})();

expose({ WayBack });
