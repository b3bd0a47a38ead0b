// The script object that compresses and unpacks bytes and files through
// the client library's back-ends (#gzip, #zip, #zstd). Outcomes arrive as
// "success"/"error" events on the options before the method returns.
#pragma once

#include "runtime/ScriptObject.h"
#include "engine/asset.h"

class Compression : public engine::om::asset<Compression>, public runtime::ScriptObject {
 public:
  static const engine::om::passport_t& passport();
  static engine::value create(const engine::value* argv);

  engine::value compress(engine::value options);
  engine::value decompress(engine::value options);
  // options: {parts: [{inPath, folder}], outPath, within, versionFile,
  // version}: the package installed whole into outPath (PackageInstall.h).
  engine::value installPackage(engine::value options);

 private:
  engine::value run(const engine::value& options, bool compressing);
};
