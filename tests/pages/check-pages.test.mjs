import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { check } from "../../scripts/check-pages.mjs";

// Small pages in a folder of their own: what the checker must report, and
// what it must let through (imports, DOM and ES names, the native `view`,
// a classic script's global read by another classic script).
test("the checker reports syntax errors, unresolved imports and undeclared names only", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "check-pages-"));
  const pages = {
    "good.js": 'import { helper } from "./helper.js";\nexport const Good = () => helper(document.title, view.home(), new Map(), Integer);\n' +
      "function Integer() {}\n",
    "helper.js": "export function helper(...parts) { return parts.length; }\n",
    "broken.js": "export function broken( {\n",
    "lost.js": 'import { gone } from "./gone.js";\nexport const lost = gone;\n',
    "stranger.js": "export function stranger() { return NotDeclaredAnywhere.run() + alsoMissing; }\n",
    "classic-a.js": "var SharedGlobal = 1;\n",
    "classic-b.js": "function readsShared() { return SharedGlobal + 1; }\n",
    // names the compiler would otherwise take from elsewhere: a global made
    // by assigning to its members, a page name the browser has as a value
    // (`File`) or as a type (`Algorithm`)
    "expando.js": "export function hang() { Namespace.part = 1; return Namespace.part; }\n",
    "file.js": "export const File = { read() {} };\nexport const Algorithm = { shuffle() {} };\n",
    "shadowed.js": "export const read = () => [File.read(), Algorithm.shuffle()];\n",
  };
  for (const [name, text] of Object.entries(pages)) fs.writeFileSync(path.join(dir, name), text);
  try {
    const { files, findings } = check(Object.keys(pages).map((name) => path.join(dir, name)));
    assert.equal(files, 10);
    const byFile = Object.fromEntries([...findings].map(([file, list]) => [path.basename(file), list]));
    assert.deepEqual(Object.keys(byFile).sort(), ["broken.js", "expando.js", "lost.js", "shadowed.js", "stranger.js"]);
    assert.ok(byFile["broken.js"].every((f) => f.kind === "syntax"));
    assert.deepEqual(byFile["lost.js"].map((f) => [f.kind, f.line]), [["import", 1]]);
    assert.deepEqual(byFile["stranger.js"].map((f) => f.name).sort(), ["NotDeclaredAnywhere", "alsoMissing"]);
    assert.deepEqual([...new Set(byFile["expando.js"].map((f) => f.name))], ["Namespace"]);
    assert.deepEqual(byFile["shadowed.js"].map((f) => f.name).sort(), ["Algorithm", "File"]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
