// Round-trip time and calls per second of a small unary call (OnlineConfig)
// through the whole bridge, as a ratio against a bare GenericStub client
// making the same call to the same local api-service in the same run.
//
// Bridge: script value -> message -> GrpcHelper -> codec -> script value,
// with "success" and "complete" delivered on the script thread.
// Bare: serialised request -> GenericStub -> codec -> parsed message, with
// the same headers.
#include <google/protobuf/message.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <vector>

#include "api_service_process.h"
#include "grpc-zstd/byte_buffer_codec.h"
#include "TestScriptThread.h"
#include "test_protos.h"
#include "grpc-bridge/grpc_object.h"

using engine::value;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRoundTrips = 2000;
constexpr int kThroughputCalls = 5000;
constexpr int kInFlight = 64;
const char kMethod[] = "/appApi.Engine/OnlineConfig";
// The headers a page sends with the call; the bare client sends them too,
// so that both put the same call on the wire.
const std::pair<const char*, const char*> kHeaders[] = {
    {"publickey", "123456"}, {"requestid", "12345"}, {"sign", "x"}, {"grpc-accept-encoding", "zstdcompressor"}};

void addHeaders(grpc::ClientContext& context) {
  for (const auto& [key, text] : kHeaders) context.AddMetadata(key, text);
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// CPU time (user + system) of this process, every thread, in microseconds.
// Per call it is a figure that load on the machine hardly moves, unlike
// calls per second.
double processCpuUs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// Calls per second and client CPU per call of one throughput round.
struct Rate {
  double callsPerSecond, cpuUsPerCall;
};

struct Figures {
  double medianUs, p90Us, callsPerSecond;
};

Figures summarise(std::vector<double> rtt, double callsPerSecond) {
  std::sort(rtt.begin(), rtt.end());
  return {rtt[rtt.size() / 2], rtt[rtt.size() * 9 / 10], callsPerSecond};
}

// Counts finished calls and wakes the waiting thread once the count it
// waits for is reached: woken for every call, that thread would take CPU
// from the client being measured (a bare client has no such thread).
class Latch {
 public:
  void done() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (++count_ >= target_) reached_.notify_all();
  }
  void waitFor(long n) {
    std::unique_lock<std::mutex> lock(mutex_);
    target_ = n;
    reached_.wait(lock, [&] { return count_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  long count_ = 0;
  long target_ = std::numeric_limits<long>::max();
};

// ---------------------------------------------------------------- bare

class BareClient {
 public:
  BareClient(const std::string& address, TestProtos& protos)
      : channel_(grpc::CreateChannel(address, grpc::InsecureChannelCredentials())), stub_(channel_) {
    channel_->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(5));
    request_ = protos.make("appApi.OnlineConfigRequest", "appId: 6 client: 'windows' env: 'production' version: 1")
                   ->SerializeAsString();
    response_ = protos.make("appApi.OnlineConfigResponse");
  }

  // One call from serialised request to parsed reply.
  bool call(grpc::CompletionQueue& cq, google::protobuf::Message& response) {
    grpc::ClientContext context;
    addHeaders(context);
    grpc::Slice slice(request_);
    grpc::ByteBuffer request(&slice, 1), reply;
    grpc::Status status;
    auto reader = stub_.PrepareUnaryCall(&context, kMethod, request, &cq);
    reader->StartCall();
    reader->Finish(&reply, &status, &reply);
    void* tag;
    bool ok;
    cq.Next(&tag, &ok);
    std::string plain;
    return status.ok() && grpc_zstd::decode_reply(reply, 4 << 20, plain) && response.ParseFromString(plain);
  }

  void roundTrips(int n, std::vector<double>& rtt) {
    for (int i = 0; i < n; ++i) {
      auto t0 = Clock::now();
      if (!call(cq_, *response_)) std::fprintf(stderr, "bare call failed\n");
      rtt.push_back(micros(Clock::now() - t0));
    }
  }

  ~BareClient() {
    cq_.Shutdown();
    void* tag;
    bool ok;
    while (cq_.Next(&tag, &ok)) {
    }
  }

  // kInFlight calls outstanding on one queue until kThroughputCalls ended.
  Rate throughput() {
    struct Call {
      grpc::ClientContext context;
      grpc::ByteBuffer reply;
      grpc::Status status;
      std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader;
    };
    grpc::CompletionQueue cq;
    auto start = [&] {
      auto* c = new Call;
      grpc::Slice slice(request_);
      grpc::ByteBuffer request(&slice, 1);
      addHeaders(c->context);
      c->reader = stub_.PrepareUnaryCall(&c->context, kMethod, request, &cq);
      c->reader->StartCall();
      c->reader->Finish(&c->reply, &c->status, c);
    };
    auto t0 = Clock::now();
    double cpu0 = processCpuUs();
    int started = 0;
    for (; started < kInFlight; ++started) start();
    for (int finished = 0; finished < kThroughputCalls; ++finished) {
      void* tag;
      bool ok;
      cq.Next(&tag, &ok);
      std::unique_ptr<Call> c(static_cast<Call*>(tag));
      std::string plain;
      if (!c->status.ok() || !grpc_zstd::decode_reply(c->reply, 4 << 20, plain) || !response_->ParseFromString(plain))
        std::fprintf(stderr, "bare call failed\n");
      if (started < kThroughputCalls) {
        start();
        ++started;
      }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = processCpuUs() - cpu0;
    cq.Shutdown();
    return {kThroughputCalls / seconds, cpu / kThroughputCalls};
  }

 private:
  std::shared_ptr<grpc::Channel> channel_;
  grpc::GenericStub stub_;
  grpc::CompletionQueue cq_;
  std::string request_;
  std::unique_ptr<google::protobuf::Message> response_;
};

// -------------------------------------------------------------- bridge

value fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return value::make_bytes(std::move(bytes));
}

class BridgeClient {
 public:
  BridgeClient(const std::string& address, TestScriptThread& script) : script_(script) {
    value protos = value::make_map({{"app_api.proto", fileBytes(std::string(QM_PROTO_DIR) + "/app_api.proto")},
                                    {"struct.proto", fileBytes(std::string(QM_PROTO_DIR) + "/struct.proto")}});
    script_.run([&] {
      grpc_ = Grpc::create(&protos);
      call("connect", value::make_map({{"url", address}}));
      return 0;
    });
  }
  ~BridgeClient() {
    script_.run([&] {
      grpc_ = value();
      return 0;
    });
  }

  // Timed on the script thread, as a page sees it: from calling "request"
  // to its "complete" handler. Asynchronous calls are chained, each
  // "complete" starting the next.
  void roundTrips(int n, bool async, std::vector<double>& rtt) {
    Latch latch;
    Clock::time_point t0;
    std::function<void()> next;
    int left = n;
    auto options = this->options(latch, async);
    options.set_item("complete", value::make_function([&](const engine::value_array&) {
                       rtt.push_back(micros(Clock::now() - t0));
                       if (--left == 0) latch.done();
                       else if (async) next();
                       return value();
                     }));
    next = [&] {
      t0 = Clock::now();
      call("request", options);
    };
    script_.post([&] {
      if (async) {
        next();
      } else {
        while (left > 0) next();
      }
    });
    latch.waitFor(1);
    script_.flush();
  }

 private:
  value call(const char* method, value arg) {
    value result;
    engine::om::call_method(grpc_.get_asset(), *grpc_.get_asset()->get_passport()->find_method(method), &arg, 1,
                            result);
    return result;
  }

  // The options object a page passes; "complete" counts the call.
  value options(Latch& latch, bool async) {
    value noop = value::make_function([](const engine::value_array&) { return value(); });
    value headers = value::make_map({});
    for (const auto& [key, text] : kHeaders) headers.set_item(key, text);
    return value::make_map(
        {{"method", kMethod},
         {"headers", headers},
         {"requestName", "appApi.OnlineConfigRequest"},
         {"request", value::make_map({{"appId", 6}, {"client", "windows"}, {"env", "production"}, {"version", 1}})},
         {"responseName", "appApi.OnlineConfigResponse"},
         {"timeout", 10000},
         {"async", async},
         {"success", noop},
         {"error", value::make_function([](const engine::value_array& a) {
            std::fprintf(stderr, "bridge call failed: %s\n", a.at(0).str().c_str());
            return value();
          })},
         {"complete", value::make_function([&latch](const engine::value_array&) {
            latch.done();
            return value();
          })}});
  }

  // kInFlight requests outstanding, each completion starting the next.
 public:
  Rate throughput() {
    Latch latch;
    std::atomic<int> started{0};
    std::function<void()> startOne = [&] {
      if (started.fetch_add(1) >= kThroughputCalls) return;
      value o = options(latch, true);
      o.set_item("complete", value::make_function([&](const engine::value_array&) {
                   latch.done();
                   startOne();
                   return value();
                 }));
      call("request", o);
    };
    auto t0 = Clock::now();
    double cpu0 = processCpuUs();
    script_.post([&] {
      for (int i = 0; i < kInFlight; ++i) startOne();
    });
    latch.waitFor(kThroughputCalls);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = processCpuUs() - cpu0;
    script_.flush();
    return {kThroughputCalls / seconds, cpu / kThroughputCalls};
  }

  TestScriptThread& script_;
  value grpc_;
};

void print(const char* name, const Figures& f, const Figures& base) {
  std::printf("%-28s median %7.1f us (x%.2f)  p90 %7.1f us (x%.2f)", name, f.medianUs, f.medianUs / base.medianUs,
              f.p90Us, f.p90Us / base.p90Us);
  if (f.callsPerSecond > 0)
    std::printf("  %8.0f calls/s (x%.2f)", f.callsPerSecond, base.callsPerSecond / f.callsPerSecond);
  std::printf("\n");
}

// "bare" or "bridge": only that client's throughput rounds, each printed,
// for a profiler to look at one client alone.
void profileOne(const std::string& which, ApiServiceProcess& service, TestProtos& protos, TestScriptThread& script) {
  {
    BareClient bare(service.address(), protos);
    BridgeClient bridge(service.address(), script);
    for (int r = 0; r < 10; ++r) {
      Rate rate = which == "bare" ? bare.throughput() : bridge.throughput();
      std::printf("%s: %.0f calls/s, %.1f us CPU a call\n", which.c_str(), rate.callsPerSecond, rate.cpuUsPerCall);
    }
  }
  engine::main_thread::install(nullptr);
  script.stop();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (!only.empty() && only != "bare" && only != "bridge") {
    std::fprintf(stderr, "usage: bench_grpc_bridge [bare|bridge]\n");
    return 2;
  }
  ApiServiceProcess service;
  TestProtos protos;
  auto script = TestScriptThread::start();
  if (!only.empty()) {
    profileOne(only, service, protos, *script);
    return 0;
  }
  constexpr int kRounds = 10, kRateRounds = 9;
  std::vector<double> bareRtt, asyncRtt, blockingRtt;
  std::vector<double> bareRate, bridgeRate, bareCpu, bridgeCpu;
  {
    BareClient bare(service.address(), protos);
    BridgeClient bridge(service.address(), *script);
    std::vector<double> warm;
    bare.roundTrips(200, warm);
    bridge.roundTrips(200, true, warm);
    // Rounds alternate between the clients so that load on the machine
    // falls on both alike.
    for (int r = 0; r < kRounds; ++r) {
      bare.roundTrips(kRoundTrips / kRounds, bareRtt);
      bridge.roundTrips(kRoundTrips / kRounds, true, asyncRtt);
      bridge.roundTrips(kRoundTrips / kRounds, false, blockingRtt);
    }
    for (int r = 0; r < kRateRounds; ++r) {
      Rate b = bare.throughput(), g = bridge.throughput();
      bareRate.push_back(b.callsPerSecond);
      bareCpu.push_back(b.cpuUsPerCall);
      bridgeRate.push_back(g.callsPerSecond);
      bridgeCpu.push_back(g.cpuUsPerCall);
    }
  }
  engine::main_thread::install(nullptr);
  script->stop();
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  Figures bare = summarise(bareRtt, median(bareRate));
  Figures bridgeAsync = summarise(asyncRtt, median(bridgeRate));
  Figures bridgeBlocking = summarise(blockingRtt, 0);
  std::printf("OnlineConfig over loopback: %d sequential calls per client; %d calls with %d in flight, median of %d\n",
              kRoundTrips, kThroughputCalls, kInFlight, kRateRounds);
  print("bare GenericStub", bare, bare);
  print("bridge, async (pages)", bridgeAsync, bare);
  print("bridge, blocking (launcher)", bridgeBlocking, bare);
  double bareCpuUs = median(bareCpu), bridgeCpuUs = median(bridgeCpu);
  double cpuRatio = bridgeCpuUs / bareCpuUs;
  std::printf("client CPU per call with %d in flight: bare %.1f us, bridge %.1f us (x%.2f, target 1.3): %s\n",
              kInFlight, bareCpuUs, bridgeCpuUs, cpuRatio, cpuRatio <= 1.3 ? "met" : "NOT met");
  double rateRatio = bare.callsPerSecond / bridgeAsync.callsPerSecond;
  std::printf("throughput ratio with %d in flight %.2f (target 1.2): %s\n", kInFlight, rateRatio,
              rateRatio <= 1.2 ? "met" : "NOT met");
  double ratio = bridgeAsync.medianUs / bare.medianUs;
  std::printf("median round trip ratio %.2f (target 1.5): %s\n", ratio, ratio <= 1.5 ? "met" : "NOT met");
  std::printf("figure: gRPC bridge throughput with %d in flight, bare GenericStub against it: %.2fx (target 1.2); "
              "%.0f vs %.0f calls/s\n",
              kInFlight, rateRatio, bridgeAsync.callsPerSecond, bare.callsPerSecond);
  std::printf("figure: gRPC bridge client CPU a call against bare GenericStub: %.2fx (target 1.3); %.1f vs %.1f us\n",
              cpuRatio, bridgeCpuUs, bareCpuUs);
}
