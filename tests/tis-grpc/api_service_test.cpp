// The api-service's wire form, seen by a raw HTTP/2 client (libnghttp2):
// what gRPC itself hides from the application (the reply's grpc-encoding,
// the compressed flag, the server's own deadline handling).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nghttp2/nghttp2.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <string>

#include "api_service_process.h"
#include "grpc-zstd/zstd_codec.h"
#include "test_protos.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// One gRPC call made by hand over h2c, prior knowledge.
struct RawReply {
  // Filled from HEADERS frames of category NGHTTP2_HCAT_RESPONSE; a reply that carries only one
  // HEADERS block (trailers-only) lands here too, which is why status() falls back to this map.
  std::map<std::string, std::string> headers;   // the response headers
  // Filled only from a second HEADERS block (category NGHTTP2_HCAT_HEADERS) that ends the stream
  // after the data.
  std::map<std::string, std::string> trailers;  // trailers (or trailers-only headers)
  // The raw DATA bytes in arrival order, 5-byte gRPC prefixes included, so a test can read the
  // compressed flag itself.
  std::string body;                             // length-prefixed messages

  // A status field from the trailers, or from the headers of a
  // trailers-only reply.
  std::string status(const std::string& key) const {
    // Trailers win over headers; a key found in neither gives "".
    auto it = trailers.find(key);
    if (it != trailers.end()) return it->second;
    it = headers.find(key);
    return it == headers.end() ? "" : it->second;
  }
};

class RawCall {
 public:
  // Frames the message as one gRPC message: a flag byte of 0 (not compressed), then the length as
  // four big-endian bytes, then the bytes; a 300-byte message gets the prefix 00 00 00 01 2C.
  static RawReply run(int port, const std::string& path, const std::string& message,
                      const std::string& timeout = "") {
    RawCall c;
    c.body_.push_back('\0');
    uint32_t n = uint32_t(message.size());
    for (int shift : {24, 16, 8, 0}) c.body_.push_back(char(n >> shift));
    c.body_ += message;

    // A blocking TCP socket to loopback; every recv below waits until the service writes.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, (sockaddr*)&a, sizeof a) != 0) throw std::runtime_error("connect failed");
    c.fd_ = fd;

    nghttp2_session_callbacks* cbs;
    nghttp2_session_callbacks_new(&cbs);
    // nghttp2 hands each serialized frame to this callback, which writes it straight to the
    // socket; MSG_NOSIGNAL turns a peer that closed into an error return instead of SIGPIPE.
    nghttp2_session_callbacks_set_send_callback(cbs, [](nghttp2_session*, const uint8_t* d, size_t len, int,
                                                        void* u) -> ssize_t {
      return send(static_cast<RawCall*>(u)->fd_, d, len, MSG_NOSIGNAL);
    });
    nghttp2_session_callbacks_set_on_header_callback(
        cbs, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen, const uint8_t* value,
                size_t valuelen, uint8_t, void* u) -> int {
          auto* self = static_cast<RawCall*>(u);
          // The first HEADERS block of a response has category NGHTTP2_HCAT_RESPONSE; only a later
          // block, the trailers, has NGHTTP2_HCAT_HEADERS.
          bool trailer = f->headers.cat == NGHTTP2_HCAT_HEADERS;
          (trailer ? self->reply_.trailers : self->reply_.headers)[std::string((const char*)name, namelen)] =
              std::string((const char*)value, valuelen);
          return 0;
        });
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        cbs, [](nghttp2_session*, uint8_t, int32_t, const uint8_t* d, size_t len, void* u) -> int {
          static_cast<RawCall*>(u)->reply_.body.append((const char*)d, len);
          return 0;
        });
    // Closing the stream ends the receive loop below, after the trailers have been seen.
    nghttp2_session_callbacks_set_on_stream_close_callback(cbs, [](nghttp2_session*, int32_t, uint32_t,
                                                                   void* u) -> int {
      static_cast<RawCall*>(u)->closed_ = true;
      return 0;
    });
    nghttp2_session* session;
    // &c is the user data every callback above casts back to RawCall.
    nghttp2_session_client_new(&session, cbs, &c);
    nghttp2_session_callbacks_del(cbs);
    // An empty SETTINGS frame; with prior knowledge the client speaks HTTP/2 right away, with no
    // upgrade request.
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);

    std::string authority = "127.0.0.1:" + std::to_string(port);
    std::vector<std::pair<std::string, std::string>> h = {
        {":method", "POST"}, {":scheme", "http"}, {":path", path}, {":authority", authority},
        {"content-type", "application/grpc"}, {"te", "trailers"}};
    // gRPC timeouts are digits and a unit letter; "200m" means 200 milliseconds.
    if (!timeout.empty()) h.emplace_back("grpc-timeout", timeout);
    std::vector<nghttp2_nv> nva;
    // nva points into the strings of h, so h must stay alive until nghttp2_submit_request has
    // taken them.
    for (auto& [k, v] : h)
      nva.push_back({(uint8_t*)k.data(), (uint8_t*)v.data(), k.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
    nghttp2_data_provider prd;
    prd.source.ptr = &c;
    // Copies what is left of body_ from sent_; on the last piece it sets EOF, which ends the
    // request side of the stream. A 15-byte body with room for 16384 goes out in one piece, with
    // EOF.
    prd.read_callback = [](nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                           nghttp2_data_source* src, void*) -> ssize_t {
      auto* self = static_cast<RawCall*>(src->ptr);
      size_t k = std::min(length, self->body_.size() - self->sent_);
      memcpy(buf, self->body_.data() + self->sent_, k);
      self->sent_ += k;
      if (self->sent_ == self->body_.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
      return ssize_t(k);
    };
    nghttp2_submit_request(session, nullptr, nva.data(), nva.size(), &prd, nullptr);

    uint8_t buf[16384];
    // Each round flushes the pending frames, then blocks for more bytes and feeds them to nghttp2,
    // which fires the callbacks; it stops on stream close, a send or parse error, or a closed or
    // failed socket.
    while (!c.closed_ && nghttp2_session_send(session) == 0) {
      ssize_t got = recv(fd, buf, sizeof buf, 0);
      if (got <= 0 || nghttp2_session_mem_recv(session, buf, size_t(got)) < 0) break;
    }
    nghttp2_session_del(session);
    close(fd);
    // The reply is returned as far as it got, even when the loop stopped before the stream closed.
    return c.reply_;
  }

 private:
  int fd_ = -1;
  std::string body_;
  size_t sent_ = 0;
  bool closed_ = false;
  RawReply reply_;
};

class ApiServiceTest : public ::testing::Test {
 protected:
  // One service process serves every test of the suite on the same port.
  static void SetUpTestSuite() { service_ = new ApiServiceProcess(); }
  static void TearDownTestSuite() { delete service_; }
  static ApiServiceProcess* service_;
  TestProtos protos_;
};
ApiServiceProcess* ApiServiceTest::service_ = nullptr;

TEST_F(ApiServiceTest, RepliesGoOutCompressedAsTheRealServiceSendsThem) {
  auto request = protos_.make("appApi.OnlineConfigRequest", "appId: 6 client: 'windows'");
  RawReply r = RawCall::run(service_->port(), "/appApi.Engine/OnlineConfig", request->SerializeAsString());
  EXPECT_EQ(r.headers[":status"], "200");
  EXPECT_EQ(r.headers["content-type"], "application/grpc");
  EXPECT_EQ(r.headers["grpc-encoding"], "zstdcompressor");
  EXPECT_EQ(r.trailers.at("grpc-status"), "0");
  ASSERT_GT(r.body.size(), 5u);
  // body[0] is the flag byte of the first message and substr(5) drops its 5-byte prefix; the
  // decoder is allowed up to 1 << 20 bytes of output.
  EXPECT_EQ(r.body[0], 1);  // compressed flag
  std::string payload = r.body.substr(5);
  EXPECT_TRUE(grpc_zstd::is_transformed_frame(payload));
  std::string plain;
  ASSERT_EQ(grpc_zstd::zstd_decode({payload}, 1 << 20, plain), grpc_zstd::decode_status::ok);
  auto reply = protos_.make("appApi.OnlineConfigResponse");
  ASSERT_TRUE(reply->ParseFromString(plain));
  // The reply's first field holds the configuration as JSON text.
  auto config = nlohmann::json::parse(reply->GetReflection()->GetString(*reply, reply->GetDescriptor()->field(0)));
  EXPECT_EQ(config["BASE_API"], service_->address());
  EXPECT_TRUE(config["DICT"].is_string());  // values are texts
}

TEST_F(ApiServiceTest, StatusesAndDeadlinesGoInTrailers) {
  auto status = protos_.make("appApi.test.StatusRequest", "code: 16 message: 'bad token \xe4\xbb\xa4 100%'");
  RawReply r = RawCall::run(service_->port(), "/appApi.test.Test/Status", status->SerializeAsString());
  EXPECT_EQ(r.status("grpc-status"), "16");
  // grpc-message is percent-encoded: each non-ASCII byte becomes %XX and a literal % becomes %25.
  EXPECT_EQ(r.status("grpc-message"), "bad token %E4%BB%A4 100%25");
  EXPECT_TRUE(r.body.empty());

  // The service ends a call at its grpc-timeout even when the client waits.
  auto delay = protos_.make("appApi.test.DelayRequest", "ms: 3000");
  auto t0 = steady_clock::now();
  // "200m" gives 200 ms against a 3000 ms delay, so status 4 (DEADLINE_EXCEEDED) must come within
  // the window checked below.
  r = RawCall::run(service_->port(), "/appApi.test.Test/Delay", delay->SerializeAsString(), "200m");
  auto took = steady_clock::now() - t0;
  EXPECT_EQ(r.status("grpc-status"), "4");
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 2s);

  // An unknown method answers status 12 (UNIMPLEMENTED), with no message.
  r = RawCall::run(service_->port(), "/appApi.Engine/Nothing", "");
  EXPECT_EQ(r.status("grpc-status"), "12");
}

// The largest values a grpc-timeout can carry (eight digits) are far
// deadlines, not ones that overflow into the past.
TEST_F(ApiServiceTest, TheLongestTimeoutsLeaveTheCallRunning) {
  auto delay = protos_.make("appApi.test.DelayRequest", "ms: 50 text: 'late'");
  // Each unit is tried at its eight-digit maximum; each call must finish with status 0 and a
  // message longer than its 5-byte prefix.
  for (const char* timeout : {"99999999H", "99999999M", "99999999S"}) {
    RawReply r = RawCall::run(service_->port(), "/appApi.test.Test/Delay", delay->SerializeAsString(), timeout);
    EXPECT_EQ(r.status("grpc-status"), "0") << timeout;
    EXPECT_GT(r.body.size(), 5u) << timeout;
  }
}

}  // namespace
