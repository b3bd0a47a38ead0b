/*
 * Implements the Compression script object. compress and decompress share run(), which picks a
 * back-end from the options' type symbol. It then works file to file when inPath and outPath are
 * both text, or otherwise on an in-memory bytes value. installPackage gathers the options into a
 * PackageRequest for the library's installPackage. Each outcome is raised as a "success" or
 * "error" event on the options and is also returned. Option values of the wrong type throw script
 * errors instead of raising events.
 */
#include "compression/Compression.h"

#include <memory>

#include "FileUtil.h"
#include "System.Compression/GzipImpl.h"
#include "System.Compression/PackageInstall.h"
#include "System.Compression/ZSTDImpl.h"
#include "System.Compression/ZipImpl.h"
#include "script-symbol/ScriptSymbol.h"

using namespace System::Compression;

namespace {

// The type is matched by symbol name; an unknown or missing type throws, so run() stops before any
// compression work.
std::unique_ptr<ICompression> backEndFor(const engine::value& type) {
  if (script_symbol::is(type, "gzip")) return std::make_unique<GzipImpl>();
  if (script_symbol::is(type, "zstd")) return std::make_unique<ZSTDImpl>();
  if (script_symbol::is(type, "zip")) return std::make_unique<ZipImpl>();
  throw engine::script_error("unkonw compression type(gzip, zip, zstd)");
}

}  // namespace

const engine::om::passport_t& Compression::passport() {
  // Built once, on first use, as a function-local static; it registers the three script methods.
  static const engine::om::passport_t p =
      runtime::scriptObjectPassport(engine::om::passport_builder<Compression>("Compression")
                                        .method("compress", &Compression::compress)
                                        .method("decompress", &Compression::decompress)
                                        .method("installPackage", &Compression::installPackage));
  return p;
}

// Takes no arguments, so argv is ignored.
engine::value Compression::create(const engine::value*) { return engine::value::make_asset(new Compression()); }

engine::value Compression::compress(engine::value options) { return run(options, true); }
engine::value Compression::decompress(engine::value options) { return run(options, false); }
namespace {

// Treats undefined or null as an empty string, which makes these keys optional; any other non-text
// value throws with the key named.
std::string textItem(const engine::value& options, const char* key) {
  const engine::value v = options.get_item(key);
  if (v.is_undefined() || v.is_null()) return "";
  if (!v.is_string()) throw engine::script_error(std::string("installPackage: ") + key + " must be a text");
  return v.str();
}

}  // namespace

// Slow (it unpacks whole packages): pages run it on a worker through
// "threadTask"; the outcome comes as the events either way.
engine::value Compression::installPackage(engine::value options) {
  PackageRequest request;
  const engine::value outPath = options.get_item("outPath");
  if (!outPath.is_string()) throw engine::script_error("installPackage: outPath must be a text");
  request.target = outPath.str();
  request.within = textItem(options, "within");
  request.versionFile = textItem(options, "versionFile");
  request.versionText = textItem(options, "version");
  const engine::value parts = options.get_item("parts");
  if (!parts.is_array()) throw engine::script_error("installPackage: parts must be a list");
  // Parts keep their list order; each one must have inPath text, and folder reads as empty when it
  // is absent.
  for (size_t i = 0; i < parts.length(); ++i) {
    const engine::value part = parts.get_item(i);
    if (!part.get_item("inPath").is_string()) throw engine::script_error("installPackage: a part needs its inPath");
    request.archives.push_back({part.get_item("inPath").str(), textItem(part, "folder")});
  }
  const System::Runtime::IError result = System::Compression::installPackage(request);
  // A nonzero code fails the whole install: the library's message is raised with -1, and -1 is
  // returned.
  if (result.code != 0) {
    runtime::raise(life(), options, "error", script_symbol::of(result.message), engine::value(-1));
    return engine::value(-1);
  }
  runtime::raise(life(), options, "success", outPath, engine::value(0));
  return engine::value(0);
}

engine::value Compression::run(const engine::value& options, bool compressing) {
  const engine::value data = options.get_item("data");
  const engine::value inPath = options.get_item("inPath"), outPath = options.get_item("outPath");
  std::unique_ptr<ICompression> backEnd = backEndFor(options.get_item("type"));

  // The event always carries -1, while the caller chooses the returned value.
  const auto fail = [&](const System::Runtime::IError& e, engine::value returned) {
    runtime::raise(life(), options, "error", script_symbol::of(e.message), engine::value(-1));
    return returned;
  };

  // File mode takes precedence: when both paths are text, data is ignored.
  if (inPath.is_string() && outPath.is_string()) {
    // When decompressing, outPath is a directory and is created if missing; a failed creation
    // throws instead of raising an error event.
    if (!compressing && !FileUtil::exists(outPath.str()) && !FileUtil::createDirectories(outPath.str()))
      throw engine::script_error("create output dir failed.");
    const auto result = compressing ? backEnd->compressFile(inPath.str(), outPath.str())
                                    : backEnd->decompressFile(inPath.str(), outPath.str());
    if (result.code != 0) return fail(result, engine::value(-1));
    runtime::raise(life(), options, "success", outPath, engine::value(0));
    return engine::value(0);
  }

  // In memory mode, data must be a bytes value.
  if (!data.is_bytes()) throw engine::script_error("params error");
  std::vector<uint8_t> out;
  const auto& in = data.bytes();
  const auto result = compressing ? backEnd->compress(in.data(), in.size(), out)
                                  : backEnd->decompress(in.data(), in.size(), out);
  // A failed decompress returns null and a failed compress returns -1; the error event carries -1
  // in both cases.
  if (result.code != 0) return fail(result, compressing ? engine::value(-1) : engine::value::null());
  engine::value bytes = engine::value::make_bytes(std::move(out));
  // The same bytes value is both raised and returned.
  runtime::raise(life(), options, "success", bytes, engine::value(0));
  return bytes;
}
