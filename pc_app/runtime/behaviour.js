// Class behaviours attached to elements by selector: every element that
// matches (now or when it appears later) gets `attached(el)` once; when it
// leaves the document, `detached(el)`.
const rules = [];
const attached = new WeakMap(); // element -> set of rules applied

function apply(el) {
  for (const rule of rules) {
    if (!el.matches(rule.selector)) continue;
    let set = attached.get(el);
    if (!set) attached.set(el, (set = new Set()));
    if (set.has(rule)) continue;
    set.add(rule);
    if (rule.behaviour.attached) rule.behaviour.attached.call(el, el);
  }
}
function walk(node, fn) {
  if (!(node instanceof Element)) return;
  fn(node);
  for (const child of node.querySelectorAll("*")) fn(child);
}
function detach(el) {
  const set = attached.get(el);
  if (!set) return;
  attached.delete(el);
  for (const rule of set) if (rule.behaviour.detached) rule.behaviour.detached.call(el, el);
}

new MutationObserver((records) => {
  for (const r of records) {
    for (const n of r.removedNodes) if (!n.isConnected) walk(n, detach);
    for (const n of r.addedNodes) if (n.isConnected) walk(n, apply);
  }
}).observe(document, { childList: true, subtree: true });

// Behaviour.attach(selector, {attached(el), detached(el)})
function attach(selector, behaviour) {
  const rule = { selector, behaviour };
  rules.push(rule);
  for (const el of document.querySelectorAll(selector)) apply(el);
}
// Applies pending behaviours at once (the observer runs after the script).
function upgrade(root = document) {
  if (root instanceof Element) walk(root, apply);
  else for (const el of root.querySelectorAll("*")) apply(el);
}

export const Behaviour = Object.freeze({ attach, upgrade });
