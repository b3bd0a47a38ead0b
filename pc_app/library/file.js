// Files for pages, over the window functions (page scripts have no file
// system of their own). Nothing here throws: a file that cannot be used
// answers the empty text or false, and a path that is no text says so on
// the console.
// Whether the page scripts and resources come from the built-in archive
// (the updater's always do) rather than from a folder on disk.
import { expose } from "../runtime/modules.js";
import { DataNotation } from "../runtime/notation.js";
import { QuillmarRuntime } from "../runtime/include.js";

let fromArchive = null;
export function scriptsFromArchive() {
  if (fromArchive === null) {
    try {
      fromArchive = view.globalConfig().FilePrefix === "this://app/";
    } catch (e) {
      fromArchive = true;
    }
  }
  return fromArchive;
}

export const File = (function () {
  const decoder = new TextDecoder("utf-8");

  function isPath(path, caller) {
    if (typeof path === "string" && path !== "") return true;
    console.log("File." + caller + ": the path must be a non-empty text, not " + String(path));
    return false;
  }

  // A window function's answer, or fallback when it raises.
  function call(fallback, run) {
    try {
      return run();
    } catch (e) {
      console.log("File: " + (e && e.message ? e.message : e));
      return fallback;
    }
  }

  // The file's text, each line ended by "\n"; "" when it cannot be read.
  function read(path) {
    if (!isPath(path, "read")) return "";
    const bytes = call(null, () => view.fileRead(path));
    if (!bytes) return "";
    const text = decoder.decode(bytes);
    if (text === "") return "";
    const lines = text.split("\n");
    if (lines[lines.length - 1] === "") lines.pop();
    return lines.map((line) => line + "\n").join("");
  }

  // The file read in the data notation (JSON and its extensions); "" when
  // it cannot be read or parsed.
  function readJson(path) {
    const text = read(path);
    if (text === "") return "";
    try {
      return DataNotation.parse(text);
    } catch (e) {
      console.log("File.readJson: " + path + ": " + e.message);
      return "";
    }
  }

  // A page of the resource database as text (null when missing); from disk
  // when the scripts do not run from the built-in archive.
  function loadFile(path) {
    if (scriptsFromArchive())
      return QuillmarRuntime.readText("this://db/" + path);
    return read(path);
  }

  // Replaces the file with the content: a text (written as UTF-8) or bytes.
  function write(path, content = "") {
    if (!isPath(path, "write")) return false;
    // bytes by their tag: they may come from another frame of the page
    const bytes = Object.prototype.toString.call(content) === "[object Uint8Array]";
    const data = bytes ? content : String(content);
    return call(false, () => view.fileWrite(path, data)) === true;
  }

  // As write, for secrets: the file is left readable by the user alone.
  function writePrivate(path, content = "") {
    if (!isPath(path, "writePrivate")) return false;
    const bytes = Object.prototype.toString.call(content) === "[object Uint8Array]";
    return call(false, () => view.fileWritePrivate(path, bytes ? content : String(content))) === true;
  }

  // A byte-for-byte copy; an existing target is replaced only once complete.
  function copy(from, to) {
    if (!isPath(from, "copy") || !isPath(to, "copy")) return false;
    return call(false, () => view.fileCopy(from, to)) === true;
  }

  function isExists(path) {
    if (typeof path !== "string" || path === "") return false;
    return call(false, () => view.fileExists(path)) === true;
  }

  // Makes the folder and the ones above it; true when it exists afterwards
  // as far as this call could tell.
  function mkdir(path) {
    if (!isPath(path, "mkdir")) return false;
    const folder = path.length > 1 ? path.replace(/\/+$/, "") : path;
    if (isExists(folder)) return true;
    const slash = folder.lastIndexOf("/");
    if (slash > 0) mkdir(folder.slice(0, slash));
    return call(false, () => view.fileMakeDir(folder)) === true;
  }

  // Removes the folder with everything in it. Symbolic links inside are
  // removed as links and never followed, so nothing outside is touched.
  function rmdir(path) {
    if (!isPath(path, "rmdir")) return false;
    return call(false, () => view.fileRemoveDir(path)) === true;
  }

  function unlink(path) {
    if (!isPath(path, "unlink")) return false;
    return call(false, () => view.fileUnlink(path)) === true;
  }

  // Copies a damaged file aside as "<path>.damaged-<UTC time>" for a later
  // look; answers the copy's path, or null when it could not be made.
  function keepAside(path) {
    const aside = path + ".damaged-" + new Date().toISOString().replace(/[-:.]/g, "").replace("T", "-").slice(0, 15);
    return copy(path, aside) ? aside : null;
  }

  return { read, readJson, loadFile, write, writePrivate, copy, keepAside, isExists, exists: isExists, mkdir, rmdir, unlink };
})();

expose({ File });
