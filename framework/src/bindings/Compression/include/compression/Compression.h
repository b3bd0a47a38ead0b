// The script object that compresses and unpacks bytes and files through
// the client library's back-ends (#gzip, #zip, #zstd). Outcomes arrive as
// "success"/"error" events on the options before the method returns.
#pragma once

#include "runtime/ScriptEvents.h"
#include "sciter/asset.h"

class Compression : public sciter::om::asset<Compression> {
 public:
  ~Compression() override;
  static const sciter::om::passport_t& passport();
  static sciter::value create(const sciter::value* argv);

  sciter::value compress(sciter::value options);
  sciter::value decompress(sciter::value options);
  // options: {parts: [{inPath, folder}], outPath, within, versionFile,
  // version}: the package installed whole into outPath (PackageInstall.h).
  sciter::value installPackage(sciter::value options);
  sciter::value destroy();

 private:
  sciter::value run(const sciter::value& options, bool compressing);
  const runtime::LifeToken life_ = runtime::ObjectLife::make();
};
