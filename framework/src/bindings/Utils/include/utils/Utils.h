// The script object for the machine's state: power status, screen scale and
// the system volume. Outcomes arrive as "success" or "error" events on the
// options object before each method returns; the methods return null.
#pragma once

#include <memory>
#include <string>

#include "System.Media/IMasterVolume.h"
#include "runtime/ScriptEvents.h"
#include "sciter/asset.h"

class Utils : public sciter::om::asset<Utils> {
 public:
  // screenDpi: the screen's logical pixels per inch, measured by the window
  // process (the web process has no display); anything but an integer
  // means unknown. volume: the system volume layer that the setters change.
  Utils(std::string powerSupplyRoot, sciter::value screenDpi, std::shared_ptr<System::Media::IMasterVolume> volume);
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
  const std::shared_ptr<System::Media::IMasterVolume> volume_;
  const runtime::LifeToken life_ = runtime::ObjectLife::make();
};
