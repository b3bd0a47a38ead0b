// Data binding of markup to script data: an element with `model="a.b"`
// shows that member of the bound object; form fields write it back.
const FIELDS = new Set(["INPUT", "SELECT", "TEXTAREA"]);
const get = (data, path) => path.split(".").reduce((o, k) => (o == null ? undefined : o[k]), data);
function set(data, path, value) {
  const keys = path.split(".");
  const last = keys.pop();
  const target = keys.reduce((o, k) => (o[k] == null ? (o[k] = {}) : o[k]), data);
  target[last] = value;
}
// Writes only what differs: an equal write still replaces the text node
// and repaints, and periodic refreshes (the header's clock) mostly find
// nothing changed.
function show(el, value) {
  const text = value == null ? "" : String(value);
  if (el.type === "checkbox") {
    if (el.checked !== !!value) el.checked = !!value;
  } else if (FIELDS.has(el.tagName) || Object.getOwnPropertyDescriptor(el, "value")) {
    // a field, or an element class's own value
    if (el.value !== text) el.value = text;
  } else if (el.textContent !== text) el.textContent = text;
}

// Binds every `model` element under root to data; answers refresh().
function bind(root, data) {
  const elements = [...root.querySelectorAll("[model]")];
  for (const el of elements) {
    if (!FIELDS.has(el.tagName)) continue;
    el.addEventListener("input", () => {
      set(data, el.getAttribute("model"), el.type === "checkbox" ? el.checked : el.value);
      refresh();
    });
  }
  function refresh() {
    for (const el of elements) {
      if (el === document.activeElement && FIELDS.has(el.tagName)) continue;
      show(el, get(data, el.getAttribute("model")));
    }
  }
  refresh();
  return refresh;
}
export const Binding = Object.freeze({ bind });
