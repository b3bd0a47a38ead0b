// Inserting a page fragment as HTML and running its scripts in order, which
// the browser does not do for markup set through innerHTML. A script with a
// source is included (once per run); an inline script runs every time the
// fragment is shown; a module script (type="module") is handed to the
// browser, which runs it once its imports are loaded (a module runs once per
// run, an inline one each time). When a classic one fails, the container
// gets back what it showed before. A style sheet the fragment links from our
// own scheme is applied as it is shown, as an inline <style> at the link's
// place: a linked sheet would arrive after the fragment's scripts had
// already measured and drawn the unstyled page.
import { QuillmarRuntime as R } from "./include.js";

const sheets = new Map(); // sheet text by address: the archive does not change while the program runs

function sheetText(url) {
  if (!sheets.has(url)) sheets.set(url, R.readText(url));
  return sheets.get(url);
}

// As an inline <style>, a sheet's url() references resolve against the
// page, not the sheet: our sheets name pictures by their full address.
function inlineSheets(fragment) {
  for (const link of fragment.querySelectorAll('link[rel~="stylesheet" i][href]')) {
    const url = R.resolve(link.getAttribute("href"));
    if (!url.startsWith("this:")) continue;
    const text = sheetText(url);
    if (text === null) continue; // left to the browser, which reports it
    const style = document.createElement("style");
    style.textContent = text;
    link.replaceWith(style);
  }
}

function runModule(original, src) {
  const element = document.createElement("script");
  element.type = "module";
  element.nonce = R.nonce;
  if (src) element.src = src;
  else element.textContent = original.textContent;
  (document.head || document.documentElement).appendChild(element);
}

function loadHtml(container, html, baseUrl) {
  const template = document.createElement("template");
  template.innerHTML = html;
  const scripts = [...template.content.querySelectorAll("script")];
  for (const s of scripts) s.remove();
  inlineSheets(template.content);
  const before = [...container.childNodes];
  container.replaceChildren(template.content);
  try {
    for (const s of scripts) {
      const src = s.getAttribute("src");
      if (s.type === "module") runModule(s, src ? R.resolve(src, baseUrl) : null);
      else if (src) R.include(R.resolve(src, baseUrl));
      else R.runScript(s.textContent, baseUrl ? baseUrl + "#script" : null);
    }
  } catch (e) {
    // A page that fails while starting is not shown.
    container.replaceChildren(...before);
    throw e;
  }
}

export const QuillmarPage = Object.freeze({ loadHtml });
