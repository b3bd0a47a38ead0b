// The page's modules by their exported names. Until every screen imports
// what it uses, a module exposed here also keeps its old global name; the
// client's test mode reaches the modules through `QuillmarModules`.
const registry = Object.create(null);

export function expose(exports) {
  for (const [name, value] of Object.entries(exports)) {
    registry[name] = value;
    window[name] = value;
  }
}

export const modules = registry;
window.QuillmarModules = registry;
