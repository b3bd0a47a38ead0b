/*
 * Builds one MQTransport from the endpoint, credentials, pool size and timeouts, and shares it
 * with every producer the client hands out; a producer made with the topic alone gets an empty
 * instance id.
 */
#include "System.Net.MQ/MQClient.h"

#include "System.Net.MQ/MQTransport.h"

namespace mq {
namespace http {
namespace sdk {

MQClient::MQClient(const std::string& endpoint, const std::string& accessId, const std::string& accessKey,
                   size_t poolSize, std::chrono::milliseconds timeout, std::chrono::milliseconds connectTimeout)
    : transport_(std::make_shared<MQTransport>(endpoint, accessId, accessKey, poolSize, timeout, connectTimeout)) {}

std::shared_ptr<MQProducer> MQClient::getProducerRef(const std::string& topic) {
  // Each call makes a new producer; none are cached.
  return std::make_shared<MQProducer>(transport_, "", topic);
}

std::shared_ptr<MQProducer> MQClient::getProducerRef(const std::string& instanceId, const std::string& topic) {
  return std::make_shared<MQProducer>(transport_, instanceId, topic);
}

}  // namespace sdk
}  // namespace http
}  // namespace mq
