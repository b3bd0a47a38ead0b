// Elements of the class "markup" show bound text as HTML. Service and
// course texts can carry markup and our pages reach native code, so the
// HTML is sanitised first: no scripts, handlers or foreign frames survive.
import { expose } from "../runtime/modules.js";
import { Behaviour } from "../runtime/behaviour.js";
import DOMPurify from "../vendor/dompurify/purify.js";

// Pictures of the resource database ("this://db/", the client's own files)
// may show in markup, as popups put them beside their texts; any other
// "this:" address is still removed.
DOMPurify.addHook("uponSanitizeAttribute", (node, data) => {
  if (node.nodeName === "IMG" && data.attrName === "src" && /^this:\/\/db\/[\w\/.-]+$/.test(data.attrValue) &&
      !data.attrValue.includes(".."))
    data.forceKeepAttr = true;
});

export const Markup = {
  sanitize: (html) => DOMPurify.sanitize(String(html)),
  // The same, as nodes to insert.
  fragment: (html) => DOMPurify.sanitize(String(html), { RETURN_DOM_FRAGMENT: true }),
  attached(el) {
    Object.defineProperty(el, "value", {
      configurable: true,
      get: () => el.innerHTML,
      set: (text) => {
        if (typeof text === "string") el.innerHTML = Markup.sanitize(text);
      },
    });
  },
};
Behaviour.attach(".markup", Markup);
expose({ Markup });
