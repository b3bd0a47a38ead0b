// Element look-up and the small element helpers pages use.
(function (global) {
  "use strict";
  const $ = (selector, root = document) => root.querySelector(selector);
  const $$ = (selector, root = document) => [...root.querySelectorAll(selector)];
  // The element a selector names, or null (also for a malformed selector).
  function selector(text) {
    try {
      return document.querySelector(String(text));
    } catch (e) {
      return null;
    }
  }
  const isElement = (x) => x instanceof Element;
  global.$ = $;
  global.$$ = $$;
  global.selector = selector;
  global.isElement = isElement;
})(window);
