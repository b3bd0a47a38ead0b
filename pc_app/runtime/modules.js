// The page's modules by their exported names. Modules import what they use
// from each other; the registry is for what only has a name: a screen's
// module by its route (Framework.destroy). In the client's test mode it is
// the page's `QuillmarModules`, the one way tests reach what modules keep
// to themselves.
const registry = Object.create(null);

export function expose(exports) {
  for (const [name, value] of Object.entries(exports)) {
    registry[name] = value;
  }
}

// The module a name was exposed by, or undefined.
export const exposed = (name) => (Object.prototype.hasOwnProperty.call(registry, name) ? registry[name] : undefined);

const config = window.view && typeof window.view.globalConfig === "function" ? window.view.globalConfig() : null;
if (config && config.testMode) window.QuillmarModules = registry;
