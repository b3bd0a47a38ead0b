// Replies travel through a real gRPC server and client on loopback as raw
// bytes (grpc::GenericStub), the way the client receives the service's
// messages; the codec runs above the core on both ends.
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "grpc-zstd/byte_buffer_codec.h"
#include "grpc-zstd/zstd_codec.h"

// The system gRPC and Abseil are not built for ThreadSanitizer: it cannot
// see their synchronisation, so every access ordered only by them (their own,
// and the reactor's deletion after gRPC's last use) looks like a race.
// Reports with their frames are dropped; the codec itself is single-threaded.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libgrpc.so\n"
         "race:libgrpc++.so\n"
         "race:libgpr.so\n"
         "race:libabsl_\n";
}
#endif

namespace {

grpc::ByteBuffer raw(std::string_view bytes) {
  grpc::Slice slice(bytes.data(), bytes.size());
  return grpc::ByteBuffer(&slice, 1);
}

// Answers each call with the request, sent as the method name says:
// "/test.Echo/Compressed" (codec), "/test.Echo/Plain" or "/test.Echo/Broken"
// (a compressed reply cut short).
class EchoService : public grpc::CallbackGenericService {
  class Reactor : public grpc::ServerGenericBidiReactor {
   public:
    explicit Reactor(std::string method) : method_(std::move(method)) { StartRead(&request_); }

    void OnReadDone(bool ok) override {
      if (!ok) return Finish(grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no request"));
      std::string plain;
      grpc_zstd::decode_reply(request_, 1 << 20, plain);
      if (method_ == "/test.Echo/Compressed") {
        grpc_zstd::encode_reply(plain, reply_);
      } else if (method_ == "/test.Echo/Broken") {
        std::string frame;
        grpc_zstd::zstd_encode(plain, frame);
        reply_ = raw(std::string_view(frame).substr(0, frame.size() - 5));
      } else {
        reply_ = raw(plain);
      }
      StartWriteAndFinish(&reply_, grpc::WriteOptions(), grpc::Status::OK);
    }
    void OnDone() override { delete this; }

   private:
    std::string method_;
    grpc::ByteBuffer request_, reply_;
  };

 public:
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* context) override {
    return new Reactor(context->method());
  }
};

class LoopbackReply : public testing::Test {
 protected:
  void SetUp() override {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    builder.RegisterCallbackGenericService(&service_);
    server_ = builder.BuildAndStart();
    ASSERT_TRUE(server_);
    ASSERT_GT(port_, 0);
    channel_ = grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials());
  }
  void TearDown() override {
    if (server_) server_->Shutdown();
  }

  grpc::Status call(const std::string& method, std::string_view request, grpc::ByteBuffer& reply) {
    grpc::GenericStub stub(channel_);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    grpc::ByteBuffer body = raw(request);
    std::promise<grpc::Status> done;
    stub.UnaryCall(&context, method, grpc::StubOptions(), &body, &reply,
                   [&done](grpc::Status status) { done.set_value(status); });
    return done.get_future().get();
  }

  EchoService service_;
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
  std::shared_ptr<grpc::Channel> channel_;
};

TEST_F(LoopbackReply, ClientDecodesCompressedAndPlainRepliesAndRefusesBrokenOnes) {
  std::string message;
  for (int i = 0; i < 2000; ++i) message += "\x0a\x05" "apple\x10" + std::string(1, char(i % 100));

  struct Case {
    const char* method;
    bool decodes;
    bool compressed;
  };
  const Case cases[] = {
      {"/test.Echo/Compressed", true, true},
      {"/test.Echo/Plain", true, false},
      {"/test.Echo/Broken", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    grpc::ByteBuffer reply;
    grpc::Status status = call(c.method, message, reply);
    ASSERT_TRUE(status.ok()) << status.error_message();
    std::string out;
    bool compressed = false;
    ASSERT_EQ(grpc_zstd::decode_reply(reply, 4 << 20, out, &compressed), c.decodes);
    EXPECT_EQ(compressed, c.compressed);
    if (c.decodes) {
      EXPECT_EQ(out, message);
    }
    if (c.compressed) {
      EXPECT_LT(reply.Length(), message.size() / 4);
    }
  }
}

}  // namespace
