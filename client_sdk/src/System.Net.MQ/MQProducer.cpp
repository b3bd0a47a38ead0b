#include "System.Net.MQ/MQProducer.h"

#include <cctype>

#include "System.Net.MQ/MQTransport.h"
#include "System.Net.MQ/MessageXml.h"

namespace mq {
namespace http {
namespace sdk {

namespace {
// Names travel in the path and query: anything but unreserved characters
// is percent-encoded (the signature covers the encoded form).
std::string urlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
    else out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}
}  // namespace

MQProducer::MQProducer(std::shared_ptr<MQTransport> transport, std::string instanceId, std::string topic)
    : transport_(std::move(transport)), instanceId_(std::move(instanceId)), topic_(std::move(topic)) {
  resource_ = "/topics/" + urlEncode(topic_) + "/messages";
  if (!instanceId_.empty()) resource_ += "?ns=" + urlEncode(instanceId_);
}

void MQProducer::publishMessage(const std::string& body, PublishMessageResponse& resp) {
  publishMessage(body, "", resp);
}

void MQProducer::publishMessage(const std::string& body, const std::string& tag, PublishMessageResponse& resp,
                                std::chrono::milliseconds timeout) {
  resp = transport_->post(resource_, publishRequestXml(body, tag), timeout);
}

}  // namespace sdk
}  // namespace http
}  // namespace mq
