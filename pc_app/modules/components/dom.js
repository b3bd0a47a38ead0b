// Small element builders the screens draw their lists and tiles with.
import { expose } from "../../runtime/modules.js";

// An element of `tag` with a class and a text (none when not given).
export function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

// A button whose click stays its own: a tile around it does not get it.
export function button(text, className, onClick) {
  const b = el("button", className, text);
  b.addEventListener("click", (event) => {
    event.stopPropagation();
    onClick();
  });
  return b;
}

expose({ el, button });
