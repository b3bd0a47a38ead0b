// The page's modules by their exported names. Until every screen imports
// what it uses, a module exposed here also keeps its old global name. In
// the client's test mode the registry is the page's `QuillmarModules`, the
// one way tests reach what modules keep to themselves.
const registry = Object.create(null);

export function expose(exports) {
  for (const [name, value] of Object.entries(exports)) {
    registry[name] = value;
    window[name] = value;
  }
}

// The module a name was exposed by, or undefined.
export const exposed = (name) => (Object.prototype.hasOwnProperty.call(registry, name) ? registry[name] : undefined);

const config = window.view && typeof window.view.globalConfig === "function" ? window.view.globalConfig() : null;
if (config && config.testMode) window.QuillmarModules = registry;
