// A publisher of message-queue records.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class IBaseProducer {
 public:
  // What a failed publish says of its message.
  enum class Failure {
    kNone,
    kRefused,  // the queue answered without taking it, or it could not be packed
    kNotSent,  // the request never went out (no connection): the queue has not got it
    kUnknown,  // it went out and no answer came: the queue may have taken it
  };

  virtual ~IBaseProducer() = default;
  // The text of the last failed publish (empty before the first failure).
  virtual std::string lastError() const = 0;
  // The kind of the last failed publish (kNone before the first failure).
  virtual Failure lastFailure() const = 0;
  virtual bool publish(const std::string& body, const std::string& tag) = 0;
  virtual bool publish(const std::string& body) = 0;
  // Packs the payload into the queue's body format, then publishes it.
  virtual bool publishPacked(const uint8_t* payload, size_t size, const std::string& tag) = 0;
  virtual bool publishPacked(const uint8_t* payload, size_t size) = 0;
  // As above with the request limited to timeout; an empty tag sends none.
  virtual bool publishPacked(const uint8_t* payload, size_t size, const std::string& tag,
                             std::chrono::milliseconds timeout) = 0;
};
