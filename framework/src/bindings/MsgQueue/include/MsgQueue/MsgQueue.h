// The script object "MsgQueue" ("MQ_create"): publishes learning records
// and log lines to the message queue with the settings the page took from
// the online configuration.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "MsgQueue/IBaseProducer.h"
#include "runtime/ScriptEvents.h"
#include "sciter/asset.h"

class MsgQueue : public sciter::om::asset<MsgQueue> {
 public:
  // Used when the settings carry no usable "sendTimeout".
  static constexpr std::chrono::milliseconds kDefaultSendTimeout{10000};

  struct Settings {
    std::string endpoint, accessKey, secretKey, topic, instanceID, tag;
    std::chrono::milliseconds sendTimeout = kDefaultSendTimeout;
  };
  // Reads the settings object as the page gives it.
  static Settings readSettings(const sciter::value& settings);

  explicit MsgQueue(const Settings& settings);
  ~MsgQueue() override;

  static sciter::value create(const sciter::value* argv);
  static const sciter::om::passport_t& passport();

  // options: {data: bytes, timeout (ms, optional: the settings'), success,
  // error}. Blocks for the whole publish.
  sciter::value send(const sciter::value& options);
  sciter::value destroy();

 private:
  Settings settings_;
  std::unique_ptr<IBaseProducer> producer_;
  runtime::LifeToken life_;
};
