/*
 * Builds the server exception's text from status, code, message and request id, e.g.
 * "MQServerException: HTTP 404 X: m (RequestId r1)". The host id is kept in its field but left out
 * of the text.
 */
#include "System.Net.MQ/MQException.h"

namespace mq {
namespace http {
namespace sdk {

MQServerException::MQServerException(int status, std::string code, std::string message, std::string requestId,
                                     std::string hostId)
    : MQExceptionBase("MQServerException: HTTP " + std::to_string(status) + " " + code + ": " + message +
                      " (RequestId " + requestId + ")"),
      status_(status),
      code_(std::move(code)),
      message_(std::move(message)),
      requestId_(std::move(requestId)),
      hostId_(std::move(hostId)) {}

}  // namespace sdk
}  // namespace http
}  // namespace mq
