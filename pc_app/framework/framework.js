// Loads module pages and components into containers by name. An entry that
// names a `module` is a module screen: its module is imported, its markup
// shown, then the module's exported `show(container, parameter)` runs. An
// entry without one starts through its markup's inline start script.
import { expose, exposed } from "../runtime/modules.js";
import { QuillmarRuntime } from "../runtime/include.js";
import { QuillmarPage } from "../runtime/page.js";
import { APP, Footer } from "../shell/containers.js";
import { routerList } from "../config/router.js";
import { componentsList } from "../modules/components/setting.js";
import "./formation.js";
import { File } from "../library/file.js";

export const Framework = {
  DEV: true,
  routers: null,
  components: null,
  params: {},
  currentModule: null,
  lastModule: null,
  // Page texts by path: the resource database does not change while the
  // program runs, and each read is a round trip to the window process.
  pages: new Map(),
  // The imported module of each module screen shown, by route or name.
  screens: new Map(),
  // Counts navigations into a container: a module screen whose import
  // finishes after a newer navigation there is not shown.
  navigations: new WeakMap(),

  register(routers, components) {
    this.routers = routers;
    this.components = components;
  },

  report(error) {
    if (this.DEV) console.log(String(error && error.message ? error.message : error));
  },

  route(name) {
    if (!this.routers) throw new Error("ERROR : moduleRouters is null!");
    const entry = this.routers[name];
    if (!entry) throw new Error("ERROR : unknown route " + name);
    return entry;
  },

  // Reads a page and shows it in the container; on any failure the
  // container keeps what it showed.
  show(container, path) {
    let html = this.pages.get(path);
    if (html === undefined) {
      html = File.loadFile(path);
      if (html === null) throw new Error("ERROR : cannot read " + path);
      this.pages.set(path, html);
    }
    QuillmarPage.loadHtml(container, html, "this://db/" + path);
  },

  // A module screen: the import, then the markup, then its `show`. A failure
  // at any step leaves the container as it was. Answers whether it was shown.
  async showScreen(container, name, entry, parameter) {
    const navigation = (this.navigations.get(container) || 0) + 1;
    this.navigations.set(container, navigation);
    try {
      const screen = await import(QuillmarRuntime.resolve(entry.module));
      if (this.navigations.get(container) !== navigation) return false;
      const before = [...container.childNodes];
      if (entry.path) this.show(container, entry.path);
      try {
        if (typeof screen.show === "function") await screen.show(container, parameter);
      } catch (e) {
        container.replaceChildren(...before);
        throw e;
      }
      this.screens.set(name, screen);
      return true;
    } catch (e) {
      this.report(e);
      return false;
    }
  },

  // Answers a promise for a module screen (whether it was shown), nothing
  // for a page that starts through its markup.
  module(container, route, parameter = null) {
    try {
      const entry = this.route(route);
      this.navigations.set(container, (this.navigations.get(container) || 0) + 1);
      if (entry.module) return this.openScreen(container, route, entry, parameter);
      if (this.currentModule) this.lastModule = this.currentModule;
      this.params[route] = parameter;
      this.show(container, entry.path);
      this.currentModule = route;
    } catch (e) {
      this.report(e);
    }
    return undefined;
  },

  async openScreen(container, route, entry, parameter) {
    const shown = await this.showScreen(container, route, entry, parameter);
    if (shown) {
      if (this.currentModule) this.lastModule = this.currentModule;
      this.currentModule = route;
    }
    return shown;
  },

  back(container, route = this.lastModule) {
    try {
      const entry = this.route(route);
      console.log("[back]load file:" + entry.path);
      this.navigations.set(container, (this.navigations.get(container) || 0) + 1);
      if (entry.module) {
        return this.showScreen(container, route, entry, null).then((shown) => {
          if (shown) this.currentModule = route;
          return shown;
        });
      }
      this.show(container, entry.path);
      this.currentModule = route;
    } catch (e) {
      this.report(e);
    }
    return undefined;
  },

  component(container, name, parameter = null) {
    try {
      if (!this.components) throw new Error("ERROR : componentRouters is null!");
      const entry = this.components[name];
      if (!entry) throw new Error("ERROR : unknown component " + name);
      if (entry.module) return this.showScreen(container, name, entry, parameter);
      if (parameter !== null) this.params[name] = parameter;
      if (entry.path) {
        console.log("[component] load" + entry.path);
        this.show(container, entry.path);
        if (entry.start) entry.start(document.getElementById("component-" + name));
      }
    } catch (e) {
      this.report(e);
    }
    return undefined;
  },

  // The value stored for a route or component, handed over once.
  getParam(name) {
    if (!(name in this.params)) return null;
    const value = this.params[name];
    delete this.params[name];
    return value;
  },

  // The current screen cleans up: a module screen through its exported
  // `destroy`, a page through the object its script exposed (or, until
  // every screen is a module, left as a global).
  destroy() {
    console.log("Framework::destroy");
    if (!this.currentModule) return;
    const name = this.currentModule;
    const screen = this.screens.get(name) || exposed(name);
    try {
      screen.destroy();
    } catch (e) {
      // a module that cannot clean up must not stop the others
    }
    this.currentModule = null;
  },

  mix(members) {
    Object.assign(this, members);
  },
};

Framework.register(routerList, componentsList);

export function backLastModule(route = "") {
  Footer.classList.remove("hide");
  return Framework.back(APP, route || Framework.lastModule);
}

expose({ Framework, backLastModule });
