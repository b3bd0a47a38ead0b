// Zip and gzip for pages, over one native Compression object made when
// this script is included. Byte forms answer the native result (the bytes,
// or null on failure). File forms and installPackage run on a worker (an
// archive can take seconds to unpack, and the page must not stop) and
// answer later through done(ok, message).
import { expose } from "../runtime/modules.js";

export const Compress = (function () {
  const native = view.Compression_create();
  const ZIP = Symbol.for("zip"), GZIP = Symbol.for("gzip");
  const bytes = (method, type, data) => native[method]({ type, data });
  const textOf = (m) => (typeof m === "symbol" ? m.description : String(m === undefined ? "" : m));
  function onWorker(method, options, done) {
    const answer = done || (() => {});
    view.threadTask(native, method, Object.assign({}, options, {
      success: () => answer(true, ""),
      error: (message) => answer(false, textOf(message)),
    }));
  }
  const file = (method, type, inPath, outPath, done) => onWorker(method, { type, inPath, outPath }, done);
  return {
    zip: (data) => bytes("compress", ZIP, data),
    unzip: (data) => bytes("decompress", ZIP, data),
    gzip: (data) => bytes("compress", GZIP, data),
    ungzip: (data) => bytes("decompress", GZIP, data),
    zipFile: (source, destination, done) => file("compress", ZIP, source, destination, done),
    unzipFile: (source, destination, done) => file("decompress", ZIP, source, destination, done),
    gzipFile: (source, destination, done) => file("compress", GZIP, source, destination, done),
    ungzipFile: (source, destination, done) => file("decompress", GZIP, source, destination, done),
    // The one door for packages (courses, themes): request {parts: [{inPath,
    // folder}], outPath, within, versionFile, version}. The package is
    // unpacked beside outPath, checked and swapped in whole with its version
    // file written last; a failure leaves outPath as it was.
    installPackage: (request, done) => onWorker("installPackage", request, done),
  };
})();

expose({ Compress });
