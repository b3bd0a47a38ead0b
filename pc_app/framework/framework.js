// Loads screens and components into containers by name. A screen (a route,
// or a page shown inside a screen or in its place) is its markup and its
// module: the module is imported, the markup shown, then the module's
// exported `show(container, parameter)` starts it; its exported `destroy`
// stops it when the shell leaves it (`destroy`). A component shows its
// markup and runs its `start(root)` at once.
import { expose } from "../runtime/modules.js";
import { QuillmarRuntime } from "../runtime/include.js";
import { QuillmarPage } from "../runtime/page.js";
import { APP, Footer } from "../shell/containers.js";
import { routerList, pageList } from "../config/router.js";
import { componentsList } from "../modules/components/setting.js";
import "./formation.js";
import { File } from "../library/file.js";

export const Framework = {
  DEV: true,
  routers: null,
  components: null,
  // The pages without a route, by the path of their markup.
  inner: {},
  params: {},
  currentModule: null,
  lastModule: null,
  // Page texts by path: the resource database does not change while the
  // program runs, and each read is a round trip to the window process.
  pages: new Map(),
  // The imported module of each screen shown, by route, component or path.
  screens: new Map(),
  // The latest navigation into each container, numbered over all of them:
  // a screen whose module arrives after a newer navigation into its
  // container, or into one holding it, is not shown.
  navigations: new WeakMap(),
  navigated: 0,

  register(routers, components, inner = {}) {
    this.routers = routers;
    this.components = components;
    this.inner = inner;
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

  // Whether the navigation is still the pupil's: none newer went into the
  // container or into one holding it (the screen it is part of is being
  // left), and the container is still shown.
  latest(container, navigation) {
    if (this.navigations.get(container) !== navigation || !container.isConnected) return false;
    for (let outer = container.parentElement; outer; outer = outer.parentElement) {
      if ((this.navigations.get(outer) || 0) > navigation) return false;
    }
    return true;
  },

  // A screen: its module, then its markup, then its `show`. `enter()` runs
  // once the markup is shown, before the start, and answers how to undo
  // it. A start that fails leaves the container and the current screen as
  // they were. Answers whether the screen was shown.
  async showScreen(container, name, entry, parameter, enter = () => () => {}) {
    const navigation = ++this.navigated;
    this.navigations.set(container, navigation);
    const latest = () => this.latest(container, navigation);
    try {
      const screen = entry.module ? await import(QuillmarRuntime.resolve(entry.module)) : {};
      if (!latest()) return false;
      const before = [...container.childNodes];
      if (entry.path) this.show(container, entry.path);
      const undo = enter();
      try {
        if (typeof screen.show === "function") await screen.show(container, parameter);
      } catch (e) {
        if (latest()) {
          undo();
          container.replaceChildren(...before);
        }
        throw e;
      }
      this.screens.set(name, screen);
      return true;
    } catch (e) {
      this.report(e);
      return false;
    }
  },

  // Shows a route's screen; answers a promise of whether it was shown.
  module(container, route, parameter = null) {
    try {
      const entry = this.route(route);
      return this.showScreen(container, route, entry, parameter, () => this.enter(route, parameter));
    } catch (e) {
      this.report(e);
      return Promise.resolve(false);
    }
  },

  // The route becomes current as its screen starts (which reads
  // `lastModule` and its parameter), the one it replaces the last.
  enter(route, parameter) {
    const was = { current: this.currentModule, last: this.lastModule, had: route in this.params, parameter: this.params[route] };
    if (this.currentModule) this.lastModule = this.currentModule;
    this.params[route] = parameter;
    this.currentModule = route;
    return () => {
      this.currentModule = was.current;
      this.lastModule = was.last;
      if (was.had) this.params[route] = was.parameter;
      else delete this.params[route];
    };
  },

  // A route shown again; `lastModule` and the parameters stay as they are.
  back(container, route = this.lastModule) {
    try {
      const entry = this.route(route);
      console.log("[back]load file:" + entry.path);
      return this.showScreen(container, route, entry, null, () => {
        const was = this.currentModule;
        this.currentModule = route;
        return () => {
          this.currentModule = was;
        };
      });
    } catch (e) {
      this.report(e);
      return Promise.resolve(false);
    }
  },

  // A page without a route (a course page inside the learning container,
  // a subject's notes in place of its centre), started by its module as a
  // route's screen is; the current route stays. Answers a promise of
  // whether it was shown.
  page(container, path, parameter = null) {
    const entry = Object.assign({}, this.inner[path], { path });
    return this.showScreen(container, path, entry, parameter);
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

  // The current screen stops through its module's `destroy`.
  destroy() {
    console.log("Framework::destroy");
    if (!this.currentModule) return;
    const screen = this.screens.get(this.currentModule);
    try {
      if (screen && typeof screen.destroy === "function") screen.destroy();
    } catch (e) {
      // a screen that cannot clean up must not stop the others
    }
    this.currentModule = null;
  },

  mix(members) {
    Object.assign(this, members);
  },
};

Framework.register(routerList, componentsList, pageList);

export function backLastModule(route = "") {
  Footer.classList.remove("hide");
  return Framework.back(APP, route || Framework.lastModule);
}

expose({ Framework, backLastModule });
