// Failures of a publish. MQServerException is the service's own error
// document; MQExceptionBase alone is anything else (transport, an answer
// that is not the protocol's).
#pragma once

#include <stdexcept>
#include <string>

namespace mq {
namespace http {
namespace sdk {

class MQExceptionBase : public std::runtime_error {
 public:
  explicit MQExceptionBase(const std::string& text) : std::runtime_error(text) {}
  // The whole description, as logged and handed to scripts.
  std::string ToString() const { return what(); }
};

class MQServerException : public MQExceptionBase {
 public:
  MQServerException(int status, std::string code, std::string message, std::string requestId, std::string hostId);

  int GetStatus() const { return status_; }
  const std::string& GetErrorCode() const { return code_; }
  const std::string& GetErrorMessage() const { return message_; }
  const std::string& GetRequestId() const { return requestId_; }
  const std::string& GetHostId() const { return hostId_; }

 private:
  int status_;
  std::string code_, message_, requestId_, hostId_;
};

}  // namespace sdk
}  // namespace http
}  // namespace mq
