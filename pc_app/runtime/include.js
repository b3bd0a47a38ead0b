// Synchronous, ordered script loading for pages. Scripts are read with a
// synchronous request to our own scheme and run as classic scripts of the
// page, so their top-level names are global, exactly where `include` stands.
const APP = "this://app/";
const included = new Set();
const trace = [];

// The nonce of the page's content security policy: only scripts carrying
// it run, so inline handlers in inserted markup never do. A module has no
// current script: the page's first script with a nonce carries it.
const nonce = (() => {
  const own = document.querySelector("script[nonce]");
  return own ? own.nonce || own.getAttribute("nonce") || "" : "";
})();

function resolve(path, base) {
  return new URL(String(path), base || APP).href;
}

// Reads a "this://" resource as text; null when it is missing.
function readText(url) {
  const request = new XMLHttpRequest();
  request.open("GET", url, false);
  request.overrideMimeType("text/plain; charset=utf-8");
  try {
    request.send();
  } catch (e) {
    return null;
  }
  return request.status === 200 ? request.responseText : null;
}

// Runs script text as a classic script of this page, now.
function runScript(text, sourceUrl) {
  const element = document.createElement("script");
  element.nonce = nonce;
  element.textContent = sourceUrl ? text + "\n//# sourceURL=" + sourceUrl : text;
  let failure = null;
  const onError = (event) => { failure = event.error || new Error(event.message); };
  window.addEventListener("error", onError);
  try {
    (document.head || document.documentElement).appendChild(element).remove();
  } finally {
    window.removeEventListener("error", onError);
  }
  if (failure) throw failure;
}

// Includes a script once per run; answers false when it already ran.
function include(path) {
  const url = resolve(path);
  if (included.has(url)) return false;
  const text = readText(url);
  if (text === null) throw new Error("include: cannot read " + url);
  included.add(url);
  trace.push(url);
  runScript(text, url);
  return true;
}

export { include };
export const QuillmarRuntime = Object.freeze({
  APP, nonce, resolve, readText, runScript, include,
  included: (url) => included.has(resolve(url)),
  trace: () => trace.slice(),
});
