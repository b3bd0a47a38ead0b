// The script object "MsgQueue" ("MQ_create"): publishes learning records
// and log lines to the message queue with the settings the page took from
// the online configuration.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "MsgQueue/IBaseProducer.h"
#include "runtime/ScriptObject.h"
#include "engine/asset.h"

class MsgQueue : public engine::om::asset<MsgQueue>, public runtime::ScriptObject {
 public:
  // Used when the settings carry no usable "sendTimeout".
  static constexpr std::chrono::milliseconds kDefaultSendTimeout{10000};

  struct Settings {
    std::string endpoint, accessKey, secretKey, topic, instanceID, tag;
    std::chrono::milliseconds sendTimeout = kDefaultSendTimeout;
  };
  // Reads the settings object as the page gives it.
  static Settings readSettings(const engine::value& settings);

  explicit MsgQueue(const Settings& settings);
  ~MsgQueue() override;

  static engine::value create(const engine::value* argv);
  static const engine::om::passport_t& passport();

  // options: {data: bytes, timeout (ms, optional: the settings'), success,
  // error}. Blocks for the whole publish.
  engine::value send(const engine::value& options);

 private:
  Settings settings_;
  std::unique_ptr<IBaseProducer> producer_;
};
