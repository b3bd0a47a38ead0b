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

// A transfer that failed ("MQExceptionBase: curl error ..."). When no byte
// of the request went out (no connection, name not resolved, TLS handshake
// failed) the queue surely did not get it; otherwise it may have taken it
// without its answer coming back.
class MQTransferException : public MQExceptionBase {
 public:
  MQTransferException(const std::string& text, bool requestSent) : MQExceptionBase(text), requestSent_(requestSent) {}
  bool requestSent() const { return requestSent_; }

 private:
  bool requestSent_;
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
