// Small helpers: time stamps, type tests, showing and hiding elements.
import { expose } from "../runtime/modules.js";
import { SQLite } from "./sqlite.js";
import { isElement } from "../runtime/element.js";

export const Time = {
  // The first `precision` digits of the time in milliseconds (10: seconds).
  timestamp: (precision = 10) => String(Date.now()).slice(0, precision),
};

export const Is = {
  array: (x) => Array.isArray(x),
  object: (x) => typeof x === "object" && x !== null,
  func: (x) => typeof x === "function",
  element: (x) => isElement(x),
  // Pages hold their databases as the data layer's `SQLite.DB`.
  db: (x) => x instanceof SQLite.DB,
  string: (x) => typeof x === "string" && x.length > 0,
};

// Only elements that change are touched: adding a class an element already
// has still rewrites its attribute, which restyles it.
export function hide(elements) {
  for (const el of elements) if (isElement(el) && !el.classList.contains("hide")) el.classList.add("hide");
}
export function show(elements) {
  for (const el of elements) if (isElement(el) && el.classList.contains("hide")) el.classList.remove("hide");
}

expose({ Time, Is, hide, show });
