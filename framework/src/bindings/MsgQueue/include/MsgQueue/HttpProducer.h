// Publishes records through our queue client; failures become the last
// error text and a line on the error stream.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "MsgQueue/IBaseProducer.h"
#include "System.Net.MQ/MQClient.h"

class HttpProducer : public IBaseProducer {
 public:
  // Idle connections kept, and the connect time-out.
  static constexpr size_t kPoolSize = 200;
  static constexpr std::chrono::seconds kConnectTimeout{35};

  // An empty instanceId publishes to the topic alone. timeout is the limit
  // of one request in milliseconds.
  HttpProducer(const std::string& endpoint, const std::string& accessId, const std::string& accessKey,
               const std::string& topic, const std::string& instanceId, std::chrono::milliseconds timeout);

  std::string lastError() const override;
  Failure lastFailure() const override;
  bool publish(const std::string& body, const std::string& tag) override;
  bool publish(const std::string& body) override;
  bool publishPacked(const uint8_t* payload, size_t size, const std::string& tag) override;
  bool publishPacked(const uint8_t* payload, size_t size) override;
  bool publishPacked(const uint8_t* payload, size_t size, const std::string& tag,
                     std::chrono::milliseconds timeout) override;

  // The queue's body format: Base64 of (big-endian CRC-32 of C, then C),
  // C being the payload compressed with Zstandard at level 5; one line.
  // Empty when compression fails.
  static std::string packMessage(const uint8_t* payload, size_t size);

 private:
  // timeout zero: the client's.
  bool publishWith(const std::string& body, const std::string* tag, std::chrono::milliseconds timeout);
  bool publishPackedWith(const uint8_t* payload, size_t size, const std::string* tag, std::chrono::milliseconds timeout);

  mq::http::sdk::MQClient client_;
  std::shared_ptr<mq::http::sdk::MQProducer> producer_;
  // Sends on one object may overlap (a page's retry beside its timer), so
  // the text is guarded; the client itself is safe to share.
  mutable std::mutex errorMutex_;
  std::string lastError_;
  Failure lastFailure_ = Failure::kNone;
};
