/*
 * Publishes records to the message queue through one client and producer built at construction.
 * Packed publishes pass through packMessage, which compresses with Zstandard, adds a CRC-32 prefix
 * and encodes the result as Base64. Every publish ends in publishWith, which records the text and
 * kind of each thrown failure under errorMutex_ and prints a line to the error stream. An empty
 * tag pointer sends an empty tag, and a zero timeout leaves the client's limit in place.
 */
#include "MsgQueue/HttpProducer.h"

#include <zlib.h>
#include <zstd.h>

#include <iostream>
#include <memory>

#include "System.Security.Cryptopp/Base64Text.h"

namespace {
constexpr int kZstdLevel = 5;
}

HttpProducer::HttpProducer(const std::string& endpoint, const std::string& accessId, const std::string& accessKey,
                           const std::string& topic, const std::string& instanceId,
                           std::chrono::milliseconds timeout)
    : client_(endpoint, accessId, accessKey, kPoolSize, timeout, kConnectTimeout),
      producer_(instanceId.empty() ? client_.getProducerRef(topic) : client_.getProducerRef(instanceId, topic)) {}

std::string HttpProducer::packMessage(const uint8_t* payload, size_t size) {
  // Reserves four bytes for the CRC, then Zstandard's worst-case output size for the payload.
  std::string packed(4 + ZSTD_compressBound(size), '\0');
  // One context per thread: setting up level 5's tables costs more than
  // compressing a typical record.
  thread_local std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  // If no context could be made, the empty result makes the caller treat the message as refused.
  if (!context) return {};
  size_t compressed = ZSTD_compressCCtx(context.get(), &packed[4], packed.size() - 4, payload, size, kZstdLevel);
  if (ZSTD_isError(compressed)) return {};
  packed.resize(4 + compressed);
  // The checksum covers only the compressed bytes, not the four-byte prefix.
  uLong crc = crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(&packed[4]), compressed);
  // Stores the CRC high byte first: a CRC of 0x12345678 becomes the bytes 12 34 56 78.
  for (int i = 0; i < 4; ++i) packed[size_t(i)] = char((crc >> (24 - 8 * i)) & 0xFF);
  return System::Security::Cryptography::Cryptopp::toBase64Line(packed);
}

bool HttpProducer::publishPacked(const uint8_t* payload, size_t size, const std::string& tag) {
  return publishPackedWith(payload, size, &tag, std::chrono::milliseconds::zero());
}

bool HttpProducer::publishPacked(const uint8_t* payload, size_t size) {
  return publishPackedWith(payload, size, nullptr, std::chrono::milliseconds::zero());
}

bool HttpProducer::publishPacked(const uint8_t* payload, size_t size, const std::string& tag,
                                 std::chrono::milliseconds timeout) {
  return publishPackedWith(payload, size, &tag, timeout);
}

bool HttpProducer::publishPackedWith(const uint8_t* payload, size_t size, const std::string* tag,
                                     std::chrono::milliseconds timeout) {
  // An empty body can only mean that packing failed, because even an empty payload yields a
  // Zstandard frame and its prefix.
  std::string body = packMessage(payload, size);
  if (body.empty()) {
    std::cerr << "Use ZSTD to Compress Message Error." << std::endl;
    std::lock_guard<std::mutex> lock(errorMutex_);
    lastFailure_ = Failure::kRefused;
    return false;
  }
  return publishWith(body, tag, timeout);
}

std::string HttpProducer::lastError() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return lastError_;
}

IBaseProducer::Failure HttpProducer::lastFailure() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return lastFailure_;
}

bool HttpProducer::publish(const std::string& body, const std::string& tag) {
  return publishWith(body, &tag, std::chrono::milliseconds::zero());
}

bool HttpProducer::publish(const std::string& body) { return publishWith(body, nullptr, std::chrono::milliseconds::zero()); }

bool HttpProducer::publishWith(const std::string& body, const std::string* tag, std::chrono::milliseconds timeout) {
  using namespace mq::http::sdk;
  try {
    PublishMessageResponse resp;
    // A null tag is sent as an empty string.
    producer_->publishMessage(body, tag ? *tag : std::string(), resp, timeout);
    // Only status 201 counts as published. Any other status returns false without changing
    // lastError_ or lastFailure_.
    return resp.GetHttpStatus() == 201;
  } catch (const MQServerException& e) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    lastError_ = e.GetErrorCode() + ":" + e.GetErrorMessage();
    lastFailure_ = Failure::kRefused;
    std::cerr << "Request Failed: " << e.GetErrorCode() << ", requestId is:" << e.GetRequestId() << std::endl;
  } catch (const MQExceptionBase& e) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    lastError_ = e.ToString();
    const auto* transfer = dynamic_cast<const MQTransferException*>(&e);
    // Transfer failures are split by whether the request went out: one that was sent may have been
    // taken (kUnknown), one that was not sent was not (kNotSent). Every other exception counts as
    // refused.
    lastFailure_ = !transfer ? Failure::kRefused : transfer->requestSent() ? Failure::kUnknown : Failure::kNotSent;
    std::cerr << "Request Failed: " << lastError_ << std::endl;
  }
  return false;
}
