// Fills a document template with data: text with <% statement %> and
// <% expression %> markers, the model reached as `this`. Templates come from
// our own resource database; model values are only ever data.
import { expose } from "../runtime/modules.js";
import { USER_DESKTOP_DIR } from "../config/config.js";
import { File } from "./file.js";
import { Log } from "./log.js";
import { QuillmarRuntime } from "../runtime/include.js";

export const Doc = (function () {
  let exports = 0;
  const STATEMENT = /^\s?(if|for|else|switch|case|break|\{|\})/;
  const state = { template: "", model: null, name: "" };

  // The script of a template: literal text (double quotes shown as single
  // quotes) and expression values pushed in order, statements in between.
  function generate(template) {
    const lines = ["(function () {", "const out = [];"];
    const parts = template.split(/<%|%>/);
    parts.forEach((part, k) => {
      if (k % 2 === 0) {
        if (part) lines.push("out.push(" + JSON.stringify(part.replace(/"/g, "'")) + ");");
      } else if (STATEMENT.test(part)) {
        lines.push(part);
      } else {
        lines.push("out.push(" + part + ");");
      }
    });
    lines.push("return out.join('');", "})");
    return lines.join("\n");
  }

  function compile(template, model) {
    const slot = "__qmDocTemplate" + ++exports;
    QuillmarRuntime.runScript("window." + slot + " = " + generate(template) + ";", null);
    try {
      return window[slot].call(model);
    } finally {
      delete window[slot];
    }
  }

  function Doc(template, model) {
    // A template file saved with a byte-order mark must not pass it on.
    state.template = String(template).replace(/^\uFEFF/, "");
    state.model = model;
    state.name = "codes_" + ++exports;
    return Doc;
  }
  Doc.compile = () => compile(state.template, state.model);

  // path + ".doc", or the first free "path（n）.doc".
  Doc.validOutPath = (path) => {
    if (!File.isExists(path + ".doc")) return path + ".doc";
    for (let n = 1; ; n++) {
      const candidate = path + "（" + n + "）" + ".doc";
      if (!File.isExists(candidate)) return candidate;
    }
  };

  Doc.out = (path) => {
    const log = (level, ...a) => Log[level](...a);
    log("info", "saving %s", path);
    try {
      if (typeof state.model !== "object" || state.model === null) return false;
      const text = Doc.compile();
      if (typeof text !== "string") return false;
      return File.write(path, text) === true;
    } catch (e) {
      log("error", String(e));
      return false;
    }
  };
  // A text as markup shows it: documents are markup, and model texts
  // (course words, titles) are data.
  Doc.escape = (text) => String(text === undefined || text === null ? "" : text)
    .replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");

  // A document of the resource database's template `templatePath` filled
  // with `model`, written to the desktop as `name`.doc (numbered when taken;
  // an existing file is never replaced). `name` usually holds a course title
  // from the service, so it must be one plain file name: no separator, no
  // "..", no control character, at most 200 bytes. Answers the path, or null.
  Doc.plainFileName = (name) => typeof name === "string" && name !== "" && !name.includes("..")
    && !/[\/\\\x00-\x1f\x7f]/.test(name) && new TextEncoder().encode(name).length <= 200;
  Doc.toDesktop = (templatePath, model, name) => {
    if (!Doc.plainFileName(name)) {
      Log.error("not a file name: %s", JSON.stringify(name));
      return null;
    }
    const template = File.loadFile(templatePath);
    if (template === null) return null;
    if (!File.isExists(USER_DESKTOP_DIR)) File.mkdir(USER_DESKTOP_DIR);
    const path = Doc.validOutPath(USER_DESKTOP_DIR + name);
    Doc(template, model);
    return Doc.out(path) ? path : null;
  };
  return Doc;
})();

expose({ Doc });
