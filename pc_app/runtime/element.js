// Element look-up and the small element helpers pages use.
export const $ = (selector, root = document) => root.querySelector(selector);
export const $$ = (selector, root = document) => [...root.querySelectorAll(selector)];
// The element a selector names, or null (also for a malformed selector).
export function selector(text) {
  try {
    return document.querySelector(String(text));
  } catch (e) {
    return null;
  }
}
export const isElement = (x) => x instanceof Element;
