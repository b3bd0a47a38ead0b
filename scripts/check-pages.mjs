// Reads every page script of the client (pc_app/) and of the updater
// (framework/src/launcher/ui/) with the TypeScript compiler in JavaScript
// mode and reports what a reader cannot follow: syntax errors, imports that
// resolve to no file, and names that nothing declares (no import, no
// declaration, neither the DOM/ES library nor pc_app/native.d.ts).
//
//   node scripts/check-pages.mjs            fails (exit 1) on any finding
//   node scripts/check-pages.mjs --report   lists the findings per file, exit 0
//
// A module is checked in its own scope. Classic scripts, still loaded with
// include() or <script>, share the page's one global scope, as they do in
// the page.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const FOLDERS = ["pc_app", "framework/src/launcher/ui"];
const SKIP = new Set(["vendor", "node_modules"]);
const CLIENT = path.join(ROOT, "pc_app");
const UPDATER = path.join(ROOT, "framework/src/launcher/ui");
// Module specifiers of pages' own scheme, by the folder they are served from.
const SCHEME = { "this://app/": CLIENT };
// Files the archives pack from npm, by the path pages import them at.
const PACKED = { "vendor/dompurify/purify.js": path.join(ROOT, "node_modules/dompurify/dist/purify.es.mjs") };

// What the checker reports, by the compiler's diagnostic code.
const UNRESOLVED_NAME = new Set([2304, 2552, 2581, 2582, 2585, 2591, 2592, 2593, 2693]);
const UNRESOLVED_IMPORT = new Set([2307, 2792]);

function pageScripts(folder) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      if (SKIP.has(entry.name)) continue;
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.name.endsWith(".js")) found.push(full);
    }
  };
  walk(path.join(ROOT, folder));
  return found;
}

export function check(files = FOLDERS.flatMap(pageScripts)) {
  const options = {
    allowJs: true,
    checkJs: true,
    noEmit: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    moduleDetection: ts.ModuleDetectionKind.Auto,
    lib: ["lib.es2022.d.ts", "lib.dom.d.ts", "lib.dom.iterable.d.ts"],
    types: [],
    skipLibCheck: true,
  };
  const host = ts.createCompilerHost(options);
  host.resolveModuleNameLiterals = (literals, containingFile) =>
    literals.map((literal) => {
      let name = literal.text;
      for (const [prefix, folder] of Object.entries(SCHEME)) {
        if (name.startsWith(prefix)) name = path.join(folder, name.slice(prefix.length));
      }
      const packed = Object.keys(PACKED).find((p) => path.resolve(path.dirname(containingFile), name).endsWith(path.sep + p));
      if (packed) name = PACKED[packed];
      const found = ts.resolveModuleName(name, containingFile, options, host);
      // The updater's archive also packs client files at their own paths.
      if (found.resolvedModule || !containingFile.startsWith(UPDATER + path.sep)) return found;
      const served = path.resolve(path.dirname(containingFile), name);
      if (!served.startsWith(UPDATER + path.sep)) return found;
      return ts.resolveModuleName(path.join(CLIENT, path.relative(UPDATER, served)), containingFile, options, host);
    });
  const declarations = path.join(ROOT, "pc_app", "native.d.ts");
  const program = ts.createProgram([...files, declarations], options, host);

  const findings = new Map(); // file -> [{kind, line, text, name}]
  const add = (diagnostic, kind) => {
    const file = diagnostic.file;
    if (!file || file.fileName.endsWith(".d.ts")) return;
    const { line } = file.getLineAndCharacterOfPosition(diagnostic.start || 0);
    const text = ts.flattenDiagnosticMessageText(diagnostic.messageText, " ");
    const name = kind === "name" ? file.text.substr(diagnostic.start, diagnostic.length) : null;
    const relative = path.relative(ROOT, file.fileName);
    if (!findings.has(relative)) findings.set(relative, []);
    findings.get(relative).push({ kind, line: line + 1, text, name });
  };
  const pages = program.getSourceFiles().filter((f) => !f.fileName.includes("node_modules") && !f.fileName.endsWith(".d.ts"));
  const exported = new Set(pages.flatMap((f) => [...f.text.matchAll(/^export (?:const|let|var|function|class) ([\w$]+)/gm)].map((m) => m[1])));
  const checker = program.getTypeChecker();
  for (const file of pages) {
    for (const d of program.getSyntacticDiagnostics(file)) add(d, "syntax");
    for (const d of program.getSemanticDiagnostics(file)) {
      if (UNRESOLVED_NAME.has(d.code)) add(d, "name");
      else if (UNRESOLVED_IMPORT.has(d.code)) add(d, "import");
    }
    for (const d of hiddenGlobals(file, checker, exported)) add(d, "name");
  }
  return { files: files.length, findings };
}

// Names the compiler resolves although no script declares them: a name
// whose only "declarations" are assignments to its members elsewhere
// (`English.Course = ...`, which JavaScript mode takes for a global), and
// a page module's name read without its import that the browser also has
// (`File`).
function hiddenGlobals(file, checker, exported) {
  const found = [];
  const visit = (node) => {
    if (ts.isIdentifier(node) && !isPropertyName(node)) {
      const symbol = checker.getSymbolAtLocation(node);
      const declarations = (symbol && symbol.declarations) || [];
      const expando = declarations.length > 0 && declarations.every((d) => ts.isIdentifier(d) || ts.isPropertyAccessExpression(d));
      const browsers = exported.has(node.text) && declarations.length > 0 &&
        declarations.every((d) => d.getSourceFile().fileName.includes("node_modules/typescript/lib"));
      if (expando || browsers) found.push({ file, start: node.getStart(file), length: node.text.length, messageText: "Cannot find name '" + node.text + "'." });
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

function isPropertyName(node) {
  const parent = node.parent;
  return (ts.isPropertyAccessExpression(parent) && parent.name === node) || (ts.isPropertyAssignment(parent) && parent.name === node) ||
    (ts.isMethodDeclaration(parent) && parent.name === node) || (ts.isPropertyDeclaration(parent) && parent.name === node);
}

function print({ files, findings }, report) {
  let count = 0;
  for (const [file, list] of [...findings].sort(([a], [b]) => a.localeCompare(b))) {
    count += list.length;
    const names = [...new Set(list.filter((f) => f.kind === "name").map((f) => f.name))].sort();
    const others = list.filter((f) => f.kind !== "name");
    console.log(file + ":");
    for (const f of others) console.log(`  ${f.line}: ${f.kind}: ${f.text}`);
    if (names.length) console.log("  unresolved names: " + names.join(" "));
  }
  const mode = report ? " (report mode: not a failure)" : "";
  console.log(`check-pages: ${files} scripts, ${count} findings in ${findings.size} files${mode}`);
  return report || count === 0 ? 0 : 1;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const report = process.argv.includes("--report");
  process.exitCode = print(check(), report);
}
