// The view's functions pages call. Window-side ones are window functions of
// the program (`view.*`); the message box is drawn in the page.
const native = window.view || {};
const call = (name, ...args) => {
  if (typeof native[name] !== "function") throw new Error("view." + name + " is not available");
  return native[name](...args);
};

// A modal message box; `onDismiss(button)` runs once when it is closed.
function msgbox(text, title = "", buttons = ["OK"], onDismiss = null) {
  const dialog = document.createElement("dialog");
  dialog.className = "qm-msgbox";
  const head = document.createElement("h3");
  head.textContent = title;
  const body = document.createElement("p");
  body.textContent = text;
  const row = document.createElement("div");
  let answered = false;
  const dismiss = (button) => {
    if (answered) return;
    answered = true;
    dialog.close();
    dialog.remove();
    if (onDismiss) onDismiss(button);
  };
  for (const label of buttons) {
    const b = document.createElement("button");
    b.textContent = label;
    b.addEventListener("click", () => dismiss(label));
    row.append(b);
  }
  dialog.addEventListener("cancel", (e) => { e.preventDefault(); dismiss(null); });
  dialog.append(head, body, row);
  document.body.append(dialog);
  dialog.showModal();
  return dialog;
}

// Web addresses open in the user's browser: the window turns a top-level
// navigation to http(s) into a browser start and never loads it, while
// the pages' policy refuses web addresses in frames.
function openUrl(url) {
  window.top.location.assign(String(url));
}
document.addEventListener("click", (event) => {
  const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
  if (!link || !/^https?:$/i.test(link.protocol)) return;
  event.preventDefault();
  openUrl(link.href);
}, true);

export const View = Object.freeze({
  openUrl,
  WINDOW_FULL_SCREEN: "fullscreen",
  msgbox,
  close: () => call("close"),
  // (x, y) or (x, y, width, height)
  move: (...place) => call("move", ...place),
  fullScreen: (on = true) => call("fullscreen", on),
  transparent: (on = true) => call("transparent", on),
  // [x, y, width, height] of the screen the window is on.
  screenBox: () => [screen.availLeft || 0, screen.availTop || 0, screen.width, screen.height],
  home: () => call("home"),
  print: (...parts) => console.log(parts.map(String).join(" ")),
});
