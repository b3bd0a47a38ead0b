/*
 * Backs the Utils script object. Each method reads its source: the power-supply tree, the screen
 * density given at creation, or the volume layer. It then raises success or error on the options
 * object and returns null. make picks the power-supply root and takes the environment override
 * when it is set and not empty.
 */
#include "utils/Utils.h"

#include <cstdlib>

#include "System.Media/PulseMasterVolume.h"
#include "utils/PowerStatus.h"
#include "utils/ScreenScale.h"

namespace {

// A page must not be told of a change the system volume layer refused (no
// sound server, no default device).
constexpr const char* kNoVolumeControl = "volume control is not available";

// succeed raises "success" with the result and 0; fail raises "error" with the message and -1.
void succeed(const runtime::LifeToken& life, const engine::value& options, const engine::value& result) {
  runtime::raise(life, options, "success", result, engine::value(0));
}
void fail(const runtime::LifeToken& life, const engine::value& options, const std::string& message) {
  runtime::raise(life, options, "error", engine::value(message), engine::value(-1));
}

}  // namespace

Utils::Utils(std::string powerSupplyRoot, engine::value screenDpi, std::shared_ptr<System::Media::IMasterVolume> volume)
    : powerSupplyRoot_(std::move(powerSupplyRoot)), screenDpi_(std::move(screenDpi)), volume_(std::move(volume)) {}

const engine::om::passport_t& Utils::passport() {
  static const engine::om::passport_t p =
      runtime::scriptObjectPassport(engine::om::passport_builder<Utils>("Utils")
                                        .method("powerStatus", &Utils::powerStatus)
                                        .method("soundDeviceStatus", &Utils::soundDeviceStatus)
                                        .method("setVolume", &Utils::setVolume)
                                        .method("setMute", &Utils::setMute)
                                        .method("getDeviceCaps", &Utils::getDeviceCaps));
  return p;
}

// QUILLMAR_POWER_SUPPLY_ROOT names another power-supply tree: machines
// without a battery test the pages' battery display with a made-up one.
engine::value Utils::make(const engine::value& extensionData) {
  const char* root = std::getenv("QUILLMAR_POWER_SUPPLY_ROOT");
  // An empty variable counts as unset and falls back to the kernel's tree.
  return engine::value::make_asset(new Utils(root && *root ? root : "/sys/class/power_supply",
                                             extensionData.get_item("screenDpi"),
                                             std::make_shared<System::Media::PulseMasterVolume>()));
}

engine::value Utils::powerStatus(engine::value options) {
  const auto status = utils::readPowerStatus(powerSupplyRoot_);
  if (!status) {
    // An unreadable tree is reported as an error with an empty message.
    fail(life(), options, "");
    return engine::value::null();
  }
  succeed(life(), options,
          engine::value::make_map({{"ac", status->ac},
                                   {"battery", status->battery},
                                   {"percent", status->percent},
                                   {"lifetime", status->lifetime}}));
  return engine::value::null();
}

engine::value Utils::soundDeviceStatus(engine::value options) {
  succeed(life(), options, engine::value::make_map({{"mute", 0}, {"volume", 0}}));
  return engine::value::null();
}

engine::value Utils::setVolume(engine::value options) {
  const engine::value volume = options.get_item("volume");
  // A value that is not an integer fails before the volume layer is asked. success is raised only
  // when setVolume returns true; a refusal raises an error.
  if (!volume.is_int())
    fail(life(), options, "not set volume");
  else if (volume_->setVolume(volume.get_int()))
    succeed(life(), options, engine::value(10));
  else
    fail(life(), options, kNoVolumeControl);
  return engine::value::null();
}

engine::value Utils::setMute(engine::value options) {
  const engine::value mute = options.get_item("mute");
  // Only a real boolean is accepted, so 1 or "true" fail the same way as a missing mute.
  if (!mute.is_bool())
    fail(life(), options, "not set mute[true or false]");
  else if (volume_->setMute(mute.get_bool()))
    succeed(life(), options, engine::value(true));
  else
    fail(life(), options, kNoVolumeControl);
  return engine::value::null();
}

engine::value Utils::getDeviceCaps(engine::value options) {
  engine::value caps = engine::value::make_map();
  // The "dpi" key holds the scale, not the density: 120 gives 125. An unknown density leaves the
  // map empty, and it is still raised as success.
  if (screenDpi_.is_int())
    if (auto scale = utils::scalePercentOfDpi(screenDpi_.get_int())) caps.set_item("dpi", *scale);
  succeed(life(), options, caps);
  return engine::value::null();
}

