// Who the libraries may import: the network library knows no screen, and
// the updater's page reaches the services through it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("../../", import.meta.url));
const read = (path) => readFileSync(root + path, "utf-8");
const specifiers = (text) => [...text.matchAll(/^\s*import\s+(?:[^"';]*?\s+from\s+)?["']([^"']+)["']/gm)].map((m) => m[1]);
// The source without comments and string literals, where a name is a read.
const code = (text) => text.replace(/\/\/.*$/gm, "").replace(/"(?:[^"\\\n]|\\.)*"/g, '""');

const SHELL_NAMES = ["CTip", "CHeader", "Init", "Framework", "APP", "Footer", "Header", "Tip", "FilePrefix", "G", "Log", "Crontab"];

test("the network library imports only libraries, configuration and the runtime", () => {
  const text = read("pc_app/library/net.js");
  const imports = specifiers(text);
  assert.ok(imports.length > 0);
  for (const path of imports) assert.match(path, /^\.\.\/(config|runtime)\/|^\.\/[^/]+\.js$/, path);
  const body = code(text);
  for (const name of SHELL_NAMES) assert.doesNotMatch(body, new RegExp("(?<![.\\w])" + name + "\\b(?!\\s*:)"), name);
});

test("libraries never read the shell's script prefix", () => {
  for (const name of ["file", "utils", "doc", "log", "net", "wordsound"]) {
    assert.doesNotMatch(code(read("pc_app/library/" + name + ".js")), /(?<![.\w])FilePrefix\b/, name);
  }
});

test("the updater's page imports the network library and keeps no copy of its headers", () => {
  const text = read("framework/src/launcher/ui/modules/launcher.js");
  assert.ok(specifiers(text).includes("../library/net.js"));
  const body = code(text);
  for (const own of ["Grpc_create", "Net_create", "publickey", "requestid", "\\.sign\\(", "async:\\s*false"])
    assert.doesNotMatch(body, new RegExp(own), own);
  // the archive packs the library at the path the page imports
  assert.match(read("framework/src/launcher/CMakeLists.txt"), /library\/net\.js/);
});
