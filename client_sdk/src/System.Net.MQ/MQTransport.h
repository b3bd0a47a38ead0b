// One signed POST of a publish document to the endpoint, with its answer
// read. A 5xx answer is tried again kRetriesOn5xx times after growing
// pauses (kRetryPause, then twice that, ...).
#pragma once

#include <chrono>
#include <string>

#include "System.Net.MQ/CurlHandlePool.h"
#include "System.Net.MQ/PublishMessageResponse.h"

namespace mq {
namespace http {
namespace sdk {

class MQTransport {
 public:
  static constexpr int kRetriesOn5xx = 2;
  static constexpr std::chrono::milliseconds kRetryPause{200};
  static constexpr const char* kContentType = "text/xml;charset=UTF-8";
  static constexpr const char* kVersion = "2015-06-06";

  MQTransport(const std::string& endpoint, std::string accessId, std::string accessKey, size_t poolSize,
              std::chrono::milliseconds timeout, std::chrono::milliseconds connectTimeout);

  // resource: path and query; timeout: the limit of each request, zero for
  // the client's. Throws as MQProducer::publishMessage.
  PublishMessageResponse post(const std::string& resource, const std::string& xml,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());

 private:
  struct Answer {
    int status = 0;
    std::string body;
    std::string requestId;  // x-mq-request-id header
  };
  Answer postOnce(const std::string& resource, const std::string& xml, std::chrono::milliseconds timeout);

  std::string baseUrl_;  // scheme://authority, no trailing slash
  std::string host_;     // authority, for the Host header
  std::string accessId_, accessKey_;
  std::chrono::milliseconds timeout_, connectTimeout_;
  CurlHandlePool handles_;
};

}  // namespace sdk
}  // namespace http
}  // namespace mq
