#pragma once

#include <string>

namespace mq {
namespace http {
namespace sdk {

// What the service answered to a publish.
struct PublishMessageResponse {
  int status = 0;
  std::string messageId;
  std::string messageBodyMD5;
  std::string requestId;

  int GetHttpStatus() const { return status; }
  const std::string& GetMessageId() const { return messageId; }
};

}  // namespace sdk
}  // namespace http
}  // namespace mq
