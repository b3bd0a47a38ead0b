// Loads module pages and components into containers by name.
include(FilePrefix + "framework/formation.js");
include(FilePrefix + "config/router.js");
include(FilePrefix + "modules/components/setting.js");

var Framework = {
  DEV: true,
  routers: null,
  components: null,
  params: {},
  currentModule: null,
  lastModule: null,
  // Page texts by path: the resource database does not change while the
  // program runs, and each read is a round trip to the window process.
  pages: new Map(),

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

  module(container, route, parameter = null) {
    try {
      const entry = this.route(route);
      if (this.currentModule) this.lastModule = this.currentModule;
      this.params[route] = parameter;
      this.show(container, entry.path);
      this.currentModule = route;
    } catch (e) {
      this.report(e);
    }
  },

  back(container, route = this.lastModule) {
    try {
      const entry = this.route(route);
      console.log("[back]load file:" + entry.path);
      this.show(container, entry.path);
      this.currentModule = route;
    } catch (e) {
      this.report(e);
    }
  },

  component(container, name, parameter = null) {
    try {
      if (!this.components) throw new Error("ERROR : componentRouters is null!");
      const entry = this.components[name];
      if (!entry) throw new Error("ERROR : unknown component " + name);
      for (const script of entry.script) {
        const url = FilePrefix + script;
        if (QuillmarRuntime.included(url)) continue;
        console.log("[component]include file:" + url);
        include(url);
      }
      if (parameter !== null) this.params[name] = parameter;
      if (entry.path) {
        console.log("[component] load" + entry.path);
        this.show(container, entry.path);
      }
    } catch (e) {
      this.report(e);
    }
  },

  // The value stored for a route or component, handed over once.
  getParam(name) {
    if (!(name in this.params)) return null;
    const value = this.params[name];
    delete this.params[name];
    return value;
  },

  destroy() {
    console.log("Framework::destroy");
    if (!this.currentModule) return;
    try {
      window[this.currentModule].destroy();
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

function backLastModule(route = "") {
  Footer.classList.remove("hide");
  Framework.back(APP, route || Framework.lastModule);
}
