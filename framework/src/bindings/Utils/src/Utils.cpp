#include "utils/Utils.h"

#include "System.Media/PulseMasterVolume.h"
#include "utils/PowerStatus.h"
#include "utils/ScreenScale.h"

namespace {

// A page must not be told of a change the system volume layer refused (no
// sound server, no default device).
constexpr const char* kNoVolumeControl = "volume control is not available";

void succeed(const runtime::LifeToken& life, const sciter::value& options, const sciter::value& result) {
  runtime::raise(life, options, "success", result, sciter::value(0));
}
void fail(const runtime::LifeToken& life, const sciter::value& options, const std::string& message) {
  runtime::raise(life, options, "error", sciter::value(message), sciter::value(-1));
}

}  // namespace

Utils::Utils(std::string powerSupplyRoot, sciter::value screenDpi, std::shared_ptr<System::Media::IMasterVolume> volume)
    : powerSupplyRoot_(std::move(powerSupplyRoot)), screenDpi_(std::move(screenDpi)), volume_(std::move(volume)) {}

Utils::~Utils() { life_->end(); }

const sciter::om::passport_t& Utils::passport() {
  static const sciter::om::passport_t p = sciter::om::passport_builder<Utils>("Utils")
                                              .method("powerStatus", &Utils::powerStatus)
                                              .method("soundDeviceStatus", &Utils::soundDeviceStatus)
                                              .method("setVolume", &Utils::setVolume)
                                              .method("setMute", &Utils::setMute)
                                              .method("getDeviceCaps", &Utils::getDeviceCaps)
                                              .method("destroy", &Utils::destroy)
                                              .build();
  return p;
}

sciter::value Utils::make(const sciter::value& extensionData) {
  return sciter::value::make_asset(new Utils("/sys/class/power_supply", extensionData.get_item("screenDpi"),
                                             std::make_shared<System::Media::PulseMasterVolume>()));
}

sciter::value Utils::powerStatus(sciter::value options) {
  const auto status = utils::readPowerStatus(powerSupplyRoot_);
  if (!status) {
    fail(life_, options, "");
    return sciter::value::null();
  }
  succeed(life_, options,
          sciter::value::make_map({{"ac", status->ac},
                                   {"battery", status->battery},
                                   {"percent", status->percent},
                                   {"lifetime", status->lifetime}}));
  return sciter::value::null();
}

sciter::value Utils::soundDeviceStatus(sciter::value options) {
  succeed(life_, options, sciter::value::make_map({{"mute", 0}, {"volume", 0}}));
  return sciter::value::null();
}

sciter::value Utils::setVolume(sciter::value options) {
  const sciter::value volume = options.get_item("volume");
  if (!volume.is_int())
    fail(life_, options, "not set volume");
  else if (volume_->setVolume(volume.get_int()))
    succeed(life_, options, sciter::value(10));
  else
    fail(life_, options, kNoVolumeControl);
  return sciter::value::null();
}

sciter::value Utils::setMute(sciter::value options) {
  const sciter::value mute = options.get_item("mute");
  if (!mute.is_bool())
    fail(life_, options, "not set mute[true or false]");
  else if (volume_->setMute(mute.get_bool()))
    succeed(life_, options, sciter::value(true));
  else
    fail(life_, options, kNoVolumeControl);
  return sciter::value::null();
}

sciter::value Utils::getDeviceCaps(sciter::value options) {
  sciter::value caps = sciter::value::make_map();
  if (screenDpi_.is_int())
    if (auto scale = utils::scalePercentOfDpi(screenDpi_.get_int())) caps.set_item("dpi", *scale);
  succeed(life_, options, caps);
  return sciter::value::null();
}

// Nothing more reaches the page from this object.
sciter::value Utils::destroy() {
  life_->end();
  return sciter::value::null();
}
