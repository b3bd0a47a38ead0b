// A client of one queue endpoint with one access key. It owns its
// connections (kept-alive curl handles, shared with its producers) and
// hands out producers.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "System.Net.MQ/MQProducer.h"

namespace mq {
namespace http {
namespace sdk {

class MQClient {
 public:
  // endpoint: "http://host:port" (a missing scheme means http); poolSize:
  // idle connections kept; timeout: the limit of one request;
  // connectTimeout: that of its connection; zero means none.
  MQClient(const std::string& endpoint, const std::string& accessId, const std::string& accessKey,
           size_t poolSize, std::chrono::milliseconds timeout, std::chrono::milliseconds connectTimeout);

  std::shared_ptr<MQProducer> getProducerRef(const std::string& topic);
  std::shared_ptr<MQProducer> getProducerRef(const std::string& instanceId, const std::string& topic);

 private:
  std::shared_ptr<MQTransport> transport_;
};

}  // namespace sdk
}  // namespace http
}  // namespace mq
