// The api-service's wire form, seen by a raw HTTP/2 client (libnghttp2):
// what gRPC itself hides from the application (the reply's grpc-encoding,
// the compressed flag, the server's own deadline handling, HTTP's own
// answers), and its command line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "api_service_process.h"
#include "grpc-zstd/zstd_codec.h"
#include "h2_client.h"
#include "test_protos.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// All tests of this suite share one service process, started before the first test and deleted
// after the last. call() frames the message and sends it with the default gRPC headers plus any
// changes.
class ApiServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new ApiServiceProcess(); }
  static void TearDownTestSuite() { delete service_; }
  static H2Reply call(const std::string& path, const std::string& message, const Headers& changes = {}) {
    return h2_call(service_->port(), grpc_headers(service_->port(), path, changes), grpc_frame(message));
  }
  static ApiServiceProcess* service_;
  TestProtos protos_;
};
ApiServiceProcess* ApiServiceTest::service_ = nullptr;

// The reply must carry grpc-encoding zstdcompressor and list identity,zstdcompressor as accepted.
// The first body byte, the compressed flag, must be 1, and the payload must decode as zstd.
TEST_F(ApiServiceTest, RepliesGoOutCompressedAsTheRealServiceSendsThem) {
  auto request = protos_.make("appApi.OnlineConfigRequest", "appId: 6 client: 'windows'");
  H2Reply r = call("/appApi.Engine/OnlineConfig", request->SerializeAsString());
  EXPECT_EQ(r.headers[":status"], "200");
  EXPECT_EQ(r.headers["content-type"], "application/grpc");
  EXPECT_EQ(r.headers["grpc-encoding"], "zstdcompressor");
  EXPECT_EQ(r.headers["grpc-accept-encoding"], "identity,zstdcompressor");
  EXPECT_EQ(r.trailers.at("grpc-status"), "0");
  ASSERT_GT(r.body.size(), 5u);
  EXPECT_EQ(r.body[0], 1);  // compressed flag
  std::string payload = r.body.substr(5);
  EXPECT_TRUE(grpc_zstd::is_transformed_frame(payload));
  std::string plain;
  ASSERT_EQ(grpc_zstd::zstd_decode({payload}, 1 << 20, plain), grpc_zstd::decode_status::ok);
  auto reply = protos_.make("appApi.OnlineConfigResponse");
  ASSERT_TRUE(reply->ParseFromString(plain));
  // field(0) is the reply's first field, whose text is a JSON object of configuration entries.
  auto config = nlohmann::json::parse(reply->GetReflection()->GetString(*reply, reply->GetDescriptor()->field(0)));
  EXPECT_EQ(config["BASE_API"], service_->address());
  EXPECT_TRUE(config["ALIMQ"].is_string());  // values are texts
  // entries naming the content service are left out while it has no address
  EXPECT_FALSE(config.contains("DICT"));
  EXPECT_FALSE(config.contains("WORD_SOUND_URL"));
}

TEST_F(ApiServiceTest, StatusesAndDeadlinesGoInTrailers) {
  // The message mixes non-ASCII bytes and '%' to exercise grpc-message percent-encoding. The bytes
  // E4 BB A4 become "%E4%BB%A4", '%' becomes "%25", and spaces stay literal.
  auto status = protos_.make("appApi.test.StatusRequest", "code: 16 message: 'bad token \xe4\xbb\xa4 100%'");
  H2Reply r = call("/appApi.test.Test/Status", status->SerializeAsString());
  EXPECT_EQ(r.status("grpc-status"), "16");
  EXPECT_EQ(r.status("grpc-message"), "bad token %E4%BB%A4 100%25");
  // A status-only reply has no message frame.
  EXPECT_TRUE(r.body.empty());

  // The service ends a call at its grpc-timeout even when the client waits.
  auto delay = protos_.make("appApi.test.DelayRequest", "ms: 3000");
  auto t0 = steady_clock::now();
  // grpc-timeout 200m means 200 ms, against a requested 3000 ms delay. Status 4
  // (DEADLINE_EXCEEDED) after at least 190 ms but under 2 s shows the server cut the call short
  // rather than the delay finishing.
  r = call("/appApi.test.Test/Delay", delay->SerializeAsString(), {{"grpc-timeout", "200m"}});
  auto took = steady_clock::now() - t0;
  EXPECT_EQ(r.status("grpc-status"), "4");
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 2s);

  // An unknown method gets 12 (UNIMPLEMENTED).
  r = call("/appApi.Engine/Nothing", "");
  EXPECT_EQ(r.status("grpc-status"), "12");
}

// The largest values a grpc-timeout can carry (eight digits) are far
// deadlines, not ones that overflow into the past.
TEST_F(ApiServiceTest, TheLongestTimeoutsLeaveTheCallRunning) {
  auto delay = protos_.make("appApi.test.DelayRequest", "ms: 50 text: 'late'");
  // Eight digits is the largest value a grpc-timeout header can carry. 99999999 hours is about
  // 3.6e20 nanoseconds, beyond int64's 9.2e18. A 50 ms call must still finish with status 0 and a
  // real reply frame.
  for (const char* timeout : {"99999999H", "99999999M", "99999999S"}) {
    H2Reply r = call("/appApi.test.Test/Delay", delay->SerializeAsString(), {{"grpc-timeout", timeout}});
    EXPECT_EQ(r.status("grpc-status"), "0") << timeout;
    EXPECT_GT(r.body.size(), 5u) << timeout;
  }
}

// Requests compressed with the encoding the service advertises are
// accepted; other encodings, flags and malformed compressed data get
// gRPC's answers.
TEST_F(ApiServiceTest, RequestEncodingsAndFlagsGetGrpcsAnswers) {
  auto delay = protos_.make("appApi.test.DelayRequest", "ms: 1 text: 'packed'");
  std::string plain = delay->SerializeAsString(), packed;
  // The request is compressed once with zstd_encode. The cases below frame either this result or
  // the plain bytes with different flag bytes.
  ASSERT_TRUE(grpc_zstd::zstd_encode(plain, packed));
  struct Case {
    const char* name;
    // Each case pairs a grpc-encoding header, a framed body, and the expected status. A compressed
    // flag of 1 needs a supported grpc-encoding, while flag 0 is accepted as plain under any
    // supported one. The short cases cut the compressed data to 9 bytes, or the frame to 7 bytes
    // (5-byte prefix plus 2 of the message).
    std::string encoding;  // grpc-encoding header, empty for none
    std::string body;
    const char* status;
  } cases[] = {
      {"zstdcompressor, compressed", "zstdcompressor", grpc_frame(packed, 1), "0"},
      {"zstdcompressor, sent plain", "zstdcompressor", grpc_frame(plain, 0), "0"},
      {"identity, plain", "identity", grpc_frame(plain, 0), "0"},
      {"unsupported encoding", "gzip", grpc_frame(plain, 1), "12"},
      {"compressed without an encoding", "", grpc_frame(packed, 1), "13"},
      {"flag 2", "", grpc_frame(plain, 2), "13"},
      {"flag 255", "zstdcompressor", grpc_frame(packed, 255), "13"},
      {"compressed data that does not decode", "zstdcompressor", grpc_frame(packed.substr(0, 9), 1), "13"},
      {"a stream that ends inside a message", "", grpc_frame(plain).substr(0, 7), "13"},
  };
  for (const auto& c : cases) {
    Headers changes;
    if (!c.encoding.empty()) changes.emplace_back("grpc-encoding", c.encoding);
    // The body is sent as built, unlike call(), which would frame it again.
    H2Reply r = h2_call(service_->port(), grpc_headers(service_->port(), "/appApi.test.Test/Delay", changes), c.body);
    EXPECT_EQ(r.headers[":status"], "200") << c.name;
    EXPECT_EQ(r.status("grpc-status"), c.status) << c.name << ": " << r.status("grpc-message");
    // Only an unsupported encoding (12) must also tell the client which encodings it may use.
    if (std::string(c.status) == "12")
      EXPECT_EQ(r.headers["grpc-accept-encoding"], "identity,zstdcompressor") << c.name;
    if (std::string(c.status) == "0") {
      ASSERT_GT(r.body.size(), 5u) << c.name;
      std::string reply_plain;
      ASSERT_EQ(grpc_zstd::zstd_decode({r.body.substr(5)}, 1 << 20, reply_plain), grpc_zstd::decode_status::ok);
      auto reply = protos_.make("appApi.test.DelayReply");
      ASSERT_TRUE(reply->ParseFromString(reply_plain));
      // The reply's debug text must contain 'packed', the request's text field. This shows the
      // request body was decoded on every accepted path.
      EXPECT_NE(reply->DebugString().find("packed"), std::string::npos) << c.name;
    }
  }
}

// Requests that are not gRPC get HTTP's answers, never a gRPC status.
TEST_F(ApiServiceTest, MethodsAndContentTypesOtherThanGrpcGetHttpAnswers) {
  // Each case changes one header. Only application/grpc+proto is accepted, while
  // application/grpcx, which merely starts with application/grpc, is refused with 415.
  auto delay = protos_.make("appApi.test.DelayRequest", "ms: 1");
  struct Case {
    Headers changes;
    const char* status;
  } cases[] = {
      {{{":method", "GET"}}, "405"},
      {{{":method", "PUT"}}, "405"},
      {{{"content-type", "text/plain"}}, "415"},
      {{{"content-type", "application/grpcx"}}, "415"},
      {{{"content-type", "application/json"}}, "415"},
      {{{"content-type", "application/grpc+proto"}}, "200"},
  };
  for (const auto& c : cases) {
    H2Reply r = call("/appApi.test.Test/Delay", delay->SerializeAsString(), c.changes);
    EXPECT_EQ(r.headers[":status"], c.status) << c.changes[0].first << ": " << c.changes[0].second;
    // Refused requests must carry no grpc-status at all, only the HTTP status.
    if (std::string(c.status) != "200") EXPECT_EQ(r.status("grpc-status"), "") << c.changes[0].second;
  }
  // No content type at all.
  Headers h = grpc_headers(service_->port(), "/appApi.test.Test/Delay");
  // Drops the header at index 4 of the list grpc_headers builds. The expected 415 holds only if
  // that entry is content-type.
  h.erase(h.begin() + 4);
  EXPECT_EQ(h2_call(service_->port(), h, grpc_frame(delay->SerializeAsString())).headers[":status"], "415");
}

// Runs the program with arguments; answers its exit code and output.
std::pair<int, std::string> run_service(const std::string& args) {
  // stderr is merged into the captured output so usage and error messages are seen. stdin is
  // /dev/null so the program cannot wait on input.
  std::string cmd = std::string(QM_API_SERVICE_BIN) + " " + args + " 2>&1 </dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A normal exit yields its exit code; a process ended by a signal yields -1.
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(ApiServiceCommandLine, HelpAndPortsThatAreNotWholeNumbers) {
  auto [code, out] = run_service("--help");
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("usage: api-service"), std::string::npos) << out;
  EXPECT_NE(out.find("--port"), std::string::npos) << out;

  // Every argument is single-quoted so the empty string still reaches the program as a --port
  // value. Each one must end with exit code 2 and the range message.
  for (const char* port : {"abc", "-1", "70000", "12a", "0x10", "99999999999999999999", ""}) {
    auto [c, o] = run_service(std::string("--port '") + port + "'");
    EXPECT_EQ(c, 2) << port;
    EXPECT_NE(o.find("is not a whole number from 0 to 65535"), std::string::npos) << port << ": " << o;
  }
}

// Without --proto-dir and --data it finds its own copies beside the program,
// from any working directory.
TEST(ApiServiceCommandLine, DefaultDataTravelsWithTheProgram) {
  // default_data runs the service without --proto-dir and --data, relying on the copies beside the
  // program.
  ApiServiceProcess::Options o;
  o.default_data = true;
  ApiServiceProcess service(o);
  TestProtos protos;
  auto request = protos.make("appApi.OnlineConfigRequest", "appId: 6 client: 'windows'");
  H2Reply r = h2_call(service.port(), grpc_headers(service.port(), "/appApi.Engine/OnlineConfig"),
                      grpc_frame(request->SerializeAsString()));
  EXPECT_EQ(r.status("grpc-status"), "0") << r.status("grpc-message");
}

// With the content service's address the configuration names its sample
// dictionary and word sounds there; a refusing configuration service
// answers every request with its status.
TEST(ApiServiceCommandLine, ContentAddressAndRefusedConfiguration) {
  const auto data = std::filesystem::temp_directory_path() / ("api-config-" + std::to_string(::getpid()) + ".json");
  // The data file makes OnlineConfig answer with status 13, and CheckUpdate is present but empty.
  std::ofstream(data) << nlohmann::json{{"OnlineConfig", {{"config", {{"BASE_API", "${SELF}"}}}, {"status", 13}}},
                                        {"CheckUpdate", nlohmann::json::object()}}.dump();
  TestProtos protos;
  auto request = protos.make("appApi.OnlineConfigRequest", "appId: 6 client: 'windows'");
  // Sends the same OnlineConfig request to whichever service is passed in, so both configurations
  // are compared on an identical call.
  const auto online_config = [&](const ApiServiceProcess& service) {
    return h2_call(service.port(), grpc_headers(service.port(), "/appApi.Engine/OnlineConfig"),
                   grpc_frame(request->SerializeAsString()));
  };
  {
    ApiServiceProcess::Options o;
    o.default_data = true;
    o.extra_args = {"--content-url", "http://127.0.0.1:9"};
    ApiServiceProcess service(o);
    H2Reply r = online_config(service);
    ASSERT_EQ(r.status("grpc-status"), "0") << r.status("grpc-message");
    std::string plain;
    ASSERT_EQ(grpc_zstd::zstd_decode({r.body.substr(5)}, 1 << 20, plain), grpc_zstd::decode_status::ok);
    auto reply = protos.make("appApi.OnlineConfigResponse");
    ASSERT_TRUE(reply->ParseFromString(plain));
    auto config = nlohmann::json::parse(reply->GetReflection()->GetString(*reply, reply->GetDescriptor()->field(0)));
    EXPECT_EQ(config["WORD_SOUND_URL"], "http://127.0.0.1:9/files/sound/");
    auto dict = nlohmann::json::parse(config["DICT"].get<std::string>());
    EXPECT_EQ(dict.at(0).at("url"), "http://127.0.0.1:9/files/dict/qm_en_zh.db");
  }
  {
    ApiServiceProcess::Options o;
    o.extra_args = {"--data", data.string()};
    ApiServiceProcess service(o);
    // The configured status 13 must reach the client unchanged.
    EXPECT_EQ(online_config(service).status("grpc-status"), "13");
  }
  std::filesystem::remove(data);
}

// A slow configuration service answers with its configuration, that much
// later.
TEST(ApiServiceCommandLine, SlowConfiguration) {
  const auto data = std::filesystem::temp_directory_path() / ("api-slow-config-" + std::to_string(::getpid()) + ".json");
  // delayMs 700 holds the OnlineConfig answer back, so the call must take at least 700 ms and
  // still succeed.
  std::ofstream(data) << nlohmann::json{{"OnlineConfig", {{"config", {{"BASE_API", "${SELF}"}}}, {"delayMs", 700}}},
                                        {"CheckUpdate", nlohmann::json::object()}}.dump();
  ApiServiceProcess::Options o;
  o.extra_args = {"--data", data.string()};
  ApiServiceProcess service(o);
  TestProtos protos;
  auto request = protos.make("appApi.OnlineConfigRequest", "appId: 6 client: 'windows'");
  const auto t0 = steady_clock::now();
  H2Reply r = h2_call(service.port(), grpc_headers(service.port(), "/appApi.Engine/OnlineConfig"),
                      grpc_frame(request->SerializeAsString()));
  const auto took = steady_clock::now() - t0;
  std::filesystem::remove(data);
  EXPECT_EQ(r.status("grpc-status"), "0") << r.status("grpc-message");
  EXPECT_GE(took, 700ms);
}

// The update offer of a data file that names a package: its digest and
// size are the file's as it is at the call (tests build the package while
// the service runs).
TEST(ApiServiceUpdateOffer, DigestAndSizeComeFromThePackage) {
  const auto dir = std::filesystem::temp_directory_path() / ("api-offer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto package = dir / "pc_app.zip", data = dir / "engine.json";
  // CheckUpdate names a package file. Its digest and size are taken from that file when the call
  // is made, not when the service starts.
  nlohmann::json j = {{"OnlineConfig", {{"config", {{"BASE_API", "${SELF}"}}}}},
                      {"CheckUpdate",
                       {{"versionStr", "v2"}, {"versionNo", 2}, {"summary", "<b>notes</b>"},
                        {"downloadUrl", "http://127.0.0.1:1/files/pc_app.zip"}, {"appId", 6},
                        {"package", package.string()}}}};
  std::ofstream(data) << j.dump();
  ApiServiceProcess::Options o;
  o.extra_args = {"--data", data.string()};
  ApiServiceProcess service(o);
  TestProtos protos;
  const auto offer = [&] {
    auto request = protos.make("appApi.CheckUpdateRequest", "client: 'windows' version: 1 appId: 6");
    H2Reply r = h2_call(service.port(), grpc_headers(service.port(), "/appApi.Engine/CheckUpdate"),
                        grpc_frame(request->SerializeAsString()));
    return r;
  };
  struct Case {
    std::string bytes;
    const char* sha;
    int64_t kilobytes;
  };
  // The package is rewritten before each call. Only the three-byte case pins an exact digest; the
  // others check only the 64-hex-character length. fileSize is in KiB rounded up: 3 bytes give 1,
  // 2048 give 2, 2049 give 3.
  for (const Case& c : {Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 1},
                        Case{std::string(2048, 'x'), "", 2}, Case{std::string(2049, 'x'), "", 3}}) {
    std::ofstream(package, std::ios::binary) << c.bytes;
    H2Reply r = offer();
    ASSERT_EQ(r.status("grpc-status"), "0") << r.status("grpc-message");
    std::string plain;
    ASSERT_EQ(grpc_zstd::zstd_decode({r.body.substr(5)}, 1 << 20, plain), grpc_zstd::decode_status::ok);
    auto reply = protos.make("appApi.CheckUpdateResponse");
    ASSERT_TRUE(reply->ParseFromString(plain));
    const auto* d = reply->GetDescriptor();
    const auto* refl = reply->GetReflection();
    // An empty sha string means this case does not pin a digest.
    if (*c.sha) EXPECT_EQ(refl->GetString(*reply, d->FindFieldByName("sha")), c.sha);
    EXPECT_EQ(refl->GetString(*reply, d->FindFieldByName("sha")).size(), 64u);
    EXPECT_EQ(refl->GetInt64(*reply, d->FindFieldByName("fileSize")), c.kilobytes);
    EXPECT_EQ(refl->GetInt64(*reply, d->FindFieldByName("versionNo")), 2);
  }
  // A package that cannot be read fails the call instead of offering it.
  std::filesystem::remove(package);
  // Once the package is removed, the offer fails with 13 instead of being sent without a digest.
  EXPECT_EQ(offer().status("grpc-status"), "13");
  std::filesystem::remove_all(dir);
}

}  // namespace
