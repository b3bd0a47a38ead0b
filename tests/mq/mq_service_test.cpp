// The mq-service stand-in refuses what the real service refuses: each case
// changes one thing in an otherwise valid signed publish.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>

#include "MqStandIn.h"
#include "MsgQueue/HttpProducer.h"
#include "System.Net.MQ/MessageXml.h"
#include "System.Net.MQ/RequestSignature.h"

namespace sdk = mq::http::sdk;

namespace {

// The defaults form one valid signed publish. The date is the current time, so it passes the skew
// check. signedResource lets the signed resource differ from the one sent.
struct Request {
  std::string resource = "/topics/checked/messages?ns=I1";
  std::string contentType = "text/xml;charset=UTF-8";
  std::string date = sdk::httpDate(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
  std::string version = "2015-06-06";
  std::string id = mq_test::kAccessId;
  std::string key = mq_test::kAccessKey;
  std::string connection = "keep-alive";
  std::string body = sdk::publishRequestXml(HttpProducer::packMessage(reinterpret_cast<const uint8_t*>("abc"), 3), "");
  std::string signedResource;  // when set, signed instead of resource
};

// Each request uses a new client and signs with r.key over r.resource, or over signedResource when
// that is set. The Authorization header carries "MQ id:signature".
httplib::Result send(int port, const Request& r) {
  httplib::Client client("127.0.0.1", port);
  std::string sign = sdk::signature(
      r.key, sdk::textToSign("POST", r.contentType, r.date, {{"x-mq-version", r.version}},
                             r.signedResource.empty() ? r.resource : r.signedResource));
  httplib::Headers headers = {{"Date", r.date},
                              {"x-mq-version", r.version},
                              {"Authorization", "MQ " + r.id + ":" + sign},
                              {"Connection", r.connection}};
  return client.Post(r.resource.c_str(), headers, r.body, r.contentType.c_str());
}

}  // namespace

// Each case changes one field of an otherwise valid request, so only the "valid" case is stored.
// The records for "checked" therefore hold exactly one message.
TEST(MqService, RefusesWhatTheServiceRefuses) {
  mq_test::MqStandIn service;
  auto packed = HttpProducer::packMessage(reinterpret_cast<const uint8_t*>("abc"), 3);
  std::string badCrc = packed;
  // Base64 character 2 encodes bits of packed bytes 1 and 2, both part of the CRC, so changing it
  // breaks the CRC check while the body stays valid Base64.
  badCrc[2] = badCrc[2] == 'A' ? 'B' : 'A';
  // A right CRC over bytes that are no Zstandard frame.
  std::string plain = "hello";
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(plain.data()), uInt(plain.size()));
  // Prefixes "hello" with its own CRC in big-endian order, so the CRC check passes and only the
  // Zstandard decoding can fail.
  std::string notZstd = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  notZstd = System::Security::Cryptography::Cryptopp::toBase64Line(notZstd + plain);
  // A payload containing kRefusedMarker is refused with MessageRejected even though it is packed
  // correctly.
  const std::string markedPayload = std::string("a ") + mq_test::kRefusedMarker + " b";
  auto marked = HttpProducer::packMessage(reinterpret_cast<const uint8_t*>(markedPayload.data()), markedPayload.size());
  struct Case {
    std::string name;
    std::function<void(Request&)> change;
    int status;
    std::string code;
  } cases[] = {
      {"valid", [](Request&) {}, 201, ""},
      {"wrong version", [](Request& r) { r.version = "2016-01-01"; }, 400, "InvalidArgument"},
      {"wrong content type", [](Request& r) { r.contentType = "text/plain"; }, 400, "InvalidArgument"},
      {"no keep-alive", [](Request& r) { r.connection = "close"; }, 400, "InvalidArgument"},
      {"old date", [](Request& r) { r.date = "Thu, 17 Mar 2016 08:00:00 GMT"; }, 403, "RequestTimeTooSkewed"},
      {"unknown id", [](Request& r) { r.id = "someone"; }, 403, "InvalidAccessKeyId"},
      {"wrong key", [](Request& r) { r.key = "other"; }, 403, "SignatureDoesNotMatch"},
      {"query not signed", [](Request& r) { r.signedResource = "/topics/checked/messages"; }, 403,
       "SignatureDoesNotMatch"},
      {"not a Message", [](Request& r) { r.body = "<Other/>"; }, 400, "InvalidArgument"},
      {"bad CRC", [&](Request& r) { r.body = sdk::publishRequestXml(badCrc, ""); }, 400, "InvalidMessageBody"},
      {"wrapped Base64", [&](Request& r) { r.body = sdk::publishRequestXml(packed.substr(0, 4) + "\n" + packed.substr(4), ""); },
       400, "InvalidMessageBody"},
      {"not Zstandard", [&](Request& r) { r.body = sdk::publishRequestXml(notZstd, ""); }, 400,
       "InvalidMessageBody"},
      {"marked payload", [&](Request& r) { r.body = sdk::publishRequestXml(marked, ""); }, 400, "MessageRejected"},
  };
  for (const auto& c : cases) {
    Request r;
    c.change(r);
    auto res = send(service.port(), r);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
    auto doc = sdk::parseXmlDocument(res->body);
    ASSERT_TRUE(doc) << c.name;
    // A 201 answer is a Message document with a MessageId. Every refusal is an Error document with
    // the expected Code and a RequestId.
    if (c.status == 201) {
      EXPECT_EQ(doc->root, "Message");
      EXPECT_FALSE(doc->fields["MessageId"].empty());
    } else {
      EXPECT_EQ(doc->root, "Error") << c.name;
      EXPECT_EQ(doc->fields["Code"], c.code) << c.name;
      EXPECT_FALSE(doc->fields["RequestId"].empty()) << c.name;
    }
  }
  auto r = service.records("checked");
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].payload, "abc");
  // The instance comes from the ns=I1 query in the resource.
  EXPECT_EQ(r.messages[0].instance, "I1");
}
