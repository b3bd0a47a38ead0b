// Publishes messages to one topic (of one instance, when given).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "System.Net.MQ/MQException.h"
#include "System.Net.MQ/PublishMessageResponse.h"

namespace mq {
namespace http {
namespace sdk {

class MQTransport;

class MQProducer {
 public:
  MQProducer(std::shared_ptr<MQTransport> transport, std::string instanceId, std::string topic);

  // Fills resp on success (HTTP 201 with a message id). Throws
  // MQServerException for the service's error document, MQExceptionBase for
  // any other failure. timeout limits each request instead of the client's
  // time-out (zero: the client's).
  void publishMessage(const std::string& body, PublishMessageResponse& resp);
  void publishMessage(const std::string& body, const std::string& tag, PublishMessageResponse& resp,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());

  const std::string& instanceId() const { return instanceId_; }
  const std::string& topic() const { return topic_; }
  // "/topics/{topic}/messages" with "?ns={instance}" when there is one.
  const std::string& resource() const { return resource_; }

 private:
  std::shared_ptr<MQTransport> transport_;
  std::string instanceId_, topic_, resource_;
};

}  // namespace sdk
}  // namespace http
}  // namespace mq
