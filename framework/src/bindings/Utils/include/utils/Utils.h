// The script object for the machine's state: power status, screen scale and
// the sound device. Outcomes arrive as "success" or "error" events on the
// options object before each method returns; the methods return null.
#pragma once

#include <string>

#include "runtime/ScriptEvents.h"
#include "sciter/asset.h"

class Utils : public sciter::om::asset<Utils> {
 public:
  // screenDpi: the screen's logical pixels per inch, measured by the window
  // process (the web process has no display); anything but an integer
  // means unknown.
  Utils(std::string powerSupplyRoot, sciter::value screenDpi);
  ~Utils() override;
  static const sciter::om::passport_t& passport();
  // From the extension's start-up data ("screenDpi").
  static sciter::value make(const sciter::value& extensionData);

  sciter::value powerStatus(sciter::value options);
  sciter::value soundDeviceStatus(sciter::value options);
  sciter::value setVolume(sciter::value options);
  sciter::value setMute(sciter::value options);
  sciter::value getDeviceCaps(sciter::value options);
  sciter::value destroy();

 private:
  const std::string powerSupplyRoot_;
  const sciter::value screenDpi_;
  const runtime::LifeToken life_ = runtime::ObjectLife::make();
};
