// The script object for the machine's state: power status, screen scale and
// the system volume. Outcomes arrive as "success" or "error" events on the
// options object before each method returns; the methods return null.
#pragma once

#include <memory>
#include <string>

#include "System.Media/IMasterVolume.h"
#include "runtime/ScriptObject.h"
#include "engine/asset.h"

class Utils : public engine::om::asset<Utils>, public runtime::ScriptObject {
 public:
  // screenDpi: the screen's logical pixels per inch, measured by the window
  // process (the web process has no display); anything but an integer
  // means unknown. volume: the system volume layer that the setters change.
  Utils(std::string powerSupplyRoot, engine::value screenDpi, std::shared_ptr<System::Media::IMasterVolume> volume);
  static const engine::om::passport_t& passport();
  // From the extension's start-up data ("screenDpi").
  static engine::value make(const engine::value& extensionData);

  engine::value powerStatus(engine::value options);
  engine::value soundDeviceStatus(engine::value options);
  engine::value setVolume(engine::value options);
  engine::value setMute(engine::value options);
  engine::value getDeviceCaps(engine::value options);

 private:
  const std::string powerSupplyRoot_;
  const engine::value screenDpi_;
  const std::shared_ptr<System::Media::IMasterVolume> volume_;
};
