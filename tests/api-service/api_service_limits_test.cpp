// The api-service against clients that try to run it out of memory,
// descriptors or threads: it keeps its memory bounded, answers or refuses
// new clients at once without spinning, and never needs a thread per client.
// Memory is the service's own peak (VmHWM), CPU its own user+system time,
// both from /proc, so other processes on the machine do not change them.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api_service_process.h"
#include "h2_client.h"
#include "service_sockets.h"
#include "test_protos.h"
#include "WaitUntil.h"

using namespace std::chrono_literals;

namespace {

// Sanitizers keep shadow memory of their own. AddressSanitizer also holds
// freed blocks back (256 MiB by default), which a service compressing each
// reply fills with freed codec buffers: the services started here keep 8.
// ThreadSanitizer's shadow is five to eight times what the program uses.
#if defined(__SANITIZE_THREAD__)
constexpr long kMemoryScale = 8;
#elif defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryScale = 4;
#else
constexpr long kMemoryScale = 1;
#endif
#if defined(__SANITIZE_ADDRESS__)
const bool kSmallQuarantine = [] {
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string value = std::string(options ? options : "") + ":quarantine_size_mb=8";
  return setenv("ASAN_OPTIONS", value.c_str(), 1) == 0;
}();
#endif
// What the service may grow by under one misbehaving connection: its
// windows (8 MiB of requests held) and send queues, with room for the
// allocator. Unbounded, these clients made it grow by hundreds of MiB.
constexpr long kGrowthBoundKiB = 48 * 1024 * kMemoryScale;
// The whole service's peak, however many connections: the bytes held for
// all of them together (128 MiB) and what each connection costs besides,
// as docs/api-service.md states it.
constexpr long kServiceBoundKiB = 256 * 1024 * kMemoryScale;

long status_value(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// User plus system time of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string f;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoul(f);
    if (i == 15) stime = std::stoul(f);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

bool alive(pid_t pid) { return kill(pid, 0) == 0 && status_value(pid, "VmRSS") > 0; }

// One ordinary call on a new connection: the status it got, "refused" when
// the service's GOAWAY closed the call unanswered, "ended" when the
// connection closed instead (also while the client was still writing), ""
// when nothing came in time.
std::string quick_call(int port, std::chrono::milliseconds limit) {
  TestProtos protos;
  auto request = protos.make("appApi.test.DelayRequest", "ms: 1 text: 'hello'");
  H2Client c(port);
  int32_t id = c.submit(grpc_headers(port, "/appApi.test.Test/Delay"), grpc_frame(request->SerializeAsString()));
  const auto end = std::chrono::steady_clock::now() + limit;
  c.run(limit, [&] { return c.closed(id) || c.ended(); });
  if (c.closed(id)) {
    const H2Reply& r = c.reply(id);
    return r.headers.empty() && r.trailers.empty() ? "refused" : r.status("grpc-status");
  }
  return c.ended() || std::chrono::steady_clock::now() < end ? "ended" : "";
}

TEST(ApiServiceLimits, LargeMessagesTrickledOnManyStreamsKeepMemoryBounded) {
  ApiServiceProcess service;
  long before = status_value(service.pid(), "VmRSS");
  // 100 unary calls, each declaring a 4 MiB message and sending it as
  // fast as the service lets it in.
  auto body = std::make_shared<const std::string>(grpc_frame(std::string(4 * 1024 * 1024, 'x')));
  H2Client c(service.port());
  for (int i = 0; i < 100; ++i) c.submit(grpc_headers(service.port(), "/appApi.test.Test/Delay"), body);
  c.run(4s);
  long peak = status_value(service.pid(), "VmHWM");
  std::printf("trickled 100 x 4 MiB: service RSS %ld KiB before, peak %ld KiB (growth %ld KiB, bound %ld KiB)\n",
              before, peak, peak - before, kGrowthBoundKiB);
  EXPECT_LT(peak - before, kGrowthBoundKiB);
  EXPECT_EQ(quick_call(service.port(), 5s), "0");
}

// An echo stream whose client keeps sending but takes no replies: the
// service stops reading that stream instead of queueing replies.
TEST(ApiServiceLimits, AnEchoStreamWhoseClientTakesNoRepliesKeepsMemoryBounded) {
  TestProtos protos;
  std::mt19937 random(7);
  std::string text(64 * 1024, ' ');
  for (char& ch : text) ch = char('a' + random() % 26);  // compresses little
  auto message = protos.make("appApi.test.EchoMessage");
  message->GetReflection()->SetString(message.get(), message->GetDescriptor()->FindFieldByName("text"), text);
  auto body = std::make_shared<const std::string>(grpc_frame(message->SerializeAsString()));

  struct Case {
    const char* name;
    H2Client::Options options;
    std::chrono::milliseconds reading;  // then it stops reading its socket
  } cases[] = {
      {"never opens its receive window", {false, false}, 4000ms},
      {"stops reading its socket", {true, true}, 300ms},
  };
  for (const auto& k : cases) {
    ApiServiceProcess service;
    long before = status_value(service.pid(), "VmRSS");
    H2Client c(service.port(), k.options);
    // 256 MiB of messages in all, far more than the service may hold.
    c.submit(grpc_headers(service.port(), "/appApi.test.Test/Echo"), body, 4096, false);
    c.run(k.reading);
    c.run(4000ms - k.reading, [] { return false; }, false);
    long peak = status_value(service.pid(), "VmHWM");
    std::printf("echo, client %s: service RSS %ld KiB before, peak %ld KiB (growth %ld KiB, bound %ld KiB)\n",
                k.name, before, peak, peak - before, kGrowthBoundKiB);
    EXPECT_LT(peak - before, kGrowthBoundKiB) << k.name;
    EXPECT_EQ(quick_call(service.port(), 5s), "0") << k.name;
  }
}

// With 64 descriptors and 80 idle connections, a new client is answered
// (an idle connection makes room) or refused at once (when every connection
// left is too young to count as idle), and the service does not spin. The second case lets the service try for more connections than
// descriptors, so accepting itself fails with EMFILE.
TEST(ApiServiceLimits, AtTheDescriptorLimitNewClientsAreServedWithoutSpinning) {
  for (const char* max_connections : {"256", "1000"}) {
    ApiServiceProcess::Options o;
    o.open_files = 64;
    o.extra_args = {"--max-connections", max_connections};
    ApiServiceProcess service(o);
    std::vector<std::unique_ptr<H2Client>> idle;
    for (int i = 0; i < 80; ++i) {
      idle.push_back(std::make_unique<H2Client>(service.port()));
      idle.back()->run(20ms);  // preface and settings, then nothing
    }
    double cpu0 = cpu_seconds(service.pid());
    auto t0 = std::chrono::steady_clock::now();
    std::string answer = quick_call(service.port(), 2s);
    auto took = std::chrono::steady_clock::now() - t0;
    std::this_thread::sleep_for(2s);
    double cpu = cpu_seconds(service.pid()) - cpu0;
    std::printf("fd limit 64, 80 idle connections, --max-connections %s: new client got '%s' in %lld ms, "
                "service CPU %.2f s over 2 s\n",
                max_connections, answer.c_str(),
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), cpu);
    EXPECT_TRUE(answer == "0" || answer == "refused" || answer == "ended") << max_connections << ": '" << answer << "'";
    EXPECT_LT(took, 1500ms) << max_connections;
    EXPECT_LT(cpu, 0.3) << max_connections;
    EXPECT_TRUE(alive(service.pid()));
  }
}

TEST(ApiServiceLimits, IdleConnectionsAreClosed) {
  ApiServiceProcess::Options o;
  o.extra_args = {"--idle-timeout", "1"};
  ApiServiceProcess service(o);
  H2Client c(service.port());
  auto t0 = std::chrono::steady_clock::now();
  c.run(5s, [&] { return c.ended(); });
  EXPECT_TRUE(c.ended());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

// The service serves every client from one thread: with no thread left to
// create for its user (RLIMIT_NPROC), many clients at once are still
// answered and it keeps running.
TEST(ApiServiceLimits, ServesManyClientsWithoutCreatingThreads) {
  ApiServiceProcess::Options o;
#if defined(__SANITIZE_THREAD__)
  o.processes = 2;  // ThreadSanitizer's own background thread
#else
  o.processes = 1;
#endif
  ApiServiceProcess service(o);
  long threads = status_value(service.pid(), "Threads");
  std::ifstream limits("/proc/" + std::to_string(service.pid()) + "/limits");
  std::string text((std::istreambuf_iterator<char>(limits)), std::istreambuf_iterator<char>());
  ASSERT_NE(text.find("Max processes             " + std::to_string(o.processes) + " "), std::string::npos) << text;

  TestProtos protos;
  auto request = protos.make("appApi.test.DelayRequest", "ms: 200 text: 'held'");
  std::vector<std::unique_ptr<H2Client>> clients;
  std::vector<int32_t> ids;
  for (int i = 0; i < 40; ++i) {
    clients.push_back(std::make_unique<H2Client>(service.port()));
    ids.push_back(clients.back()->submit(grpc_headers(service.port(), "/appApi.test.Test/Delay"),
                                         grpc_frame(request->SerializeAsString())));
    clients.back()->run(5ms);  // sent; the answers come 200 ms later, all pending at once
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i]->run(5s, [&] { return clients[i]->closed(ids[i]); });
    ASSERT_TRUE(clients[i]->closed(ids[i])) << i;
    EXPECT_EQ(clients[i]->reply(ids[i]).status("grpc-status"), "0") << i;
  }
  EXPECT_TRUE(alive(service.pid()));
  EXPECT_EQ(status_value(service.pid(), "Threads"), threads);
}

}  // namespace

// Calls that move nothing end after the call time-out: one that never ends
// by itself ends with 4, one whose client grants no window for its replies
// is reset.
TEST(ApiServiceLimits, CallsThatMakeNoProgressAreTimedOut) {
  ApiServiceProcess::Options o;
  o.extra_args = {"--call-timeout", "1"};
  ApiServiceProcess service(o);
  TestProtos protos;
  auto message = protos.make("appApi.test.EchoMessage", "text: 'hold on'");
  auto body = std::make_shared<const std::string>(grpc_frame(message->SerializeAsString()));

  H2Client holding(service.port());
  int32_t held = holding.submit(grpc_headers(service.port(), "/appApi.test.Test/Hold"), body, 1, false);
  H2Client noWindow(service.port(), {false, false});
  int32_t echoed = noWindow.submit(grpc_headers(service.port(), "/appApi.test.Test/Echo"), body, 100000, false);
  auto t0 = std::chrono::steady_clock::now();
  for (auto deadline = t0 + 20s; std::chrono::steady_clock::now() < deadline;) {
    holding.run(20ms, [&] { return holding.closed(held); });
    noWindow.run(20ms, [&] { return noWindow.closed(echoed) || noWindow.ended(); });
    if (holding.closed(held) && (noWindow.closed(echoed) || noWindow.ended())) break;
  }
  std::printf("held call ended after %lld ms\n",
              (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                  .count());
  EXPECT_TRUE(holding.closed(held));
  EXPECT_EQ(holding.reply(held).status("grpc-status"), "4");
  EXPECT_TRUE(noWindow.closed(echoed) || noWindow.ended());
  EXPECT_EQ(quick_call(service.port(), 5s), "0");
}

// Clients that each hold a call that never ends, one after another: the
// next connects once the service has read everything the last one will
// send, so the holders are quiet in the order they came, however slowly
// the service reads.
std::vector<std::unique_ptr<H2Client>> hold_calls(const ApiServiceProcess& service, int count) {
  TestProtos protos;
  auto held = std::make_shared<const std::string>(
      grpc_frame(protos.make("appApi.test.EchoMessage", "text: 'hold on'")->SerializeAsString()));
  std::vector<std::unique_ptr<H2Client>> holders;
  for (int i = 0; i < count; ++i) {
    holders.push_back(std::make_unique<H2Client>(service.port()));
    H2Client& h = *holders.back();
    h.submit(grpc_headers(service.port(), "/appApi.test.Test/Hold"), held, 1, false);
    EXPECT_TRUE(h.run(30s, [&] { return h.settled(); })) << "holder " << i;
    EXPECT_TRUE(waitUntil([&] { return unread_by_service(service.port(), h.local_port()) == 0; })) << "holder " << i;
  }
  // A holder gives way once nothing moved on it for a second: the service's
  // rule is a length of time, so this waits twice that (quiet time only
  // grows, and the service read the last bytes before this starts).
  std::this_thread::sleep_for(2s);
  return holders;
}

// Which holders the service sent away; false for those that still hold.
std::vector<bool> holders_gone(std::vector<std::unique_ptr<H2Client>>& holders) {
  std::vector<bool> gone;
  for (auto& h : holders) {
    h->run(50ms, [&] { return h->ended(); });
    gone.push_back(h->ended());
  }
  return gone;
}

// Every slot is held by calls that moved nothing for a while, and twenty
// clients connect at the same moment: each makes room by sending the
// quietest holder of calls (or a newcomer already answered) away, and none
// sends another newcomer away before its call was answered (one that has
// not yet had time to send its first call is not the quietest). Each
// newcomer's call is answered.
TEST(ApiServiceLimits, ClientsConnectingAtOnceWhileCallsHoldEverySlotAreServed) {
  constexpr int kSlots = 24, kNewcomers = 20;
  ApiServiceProcess::Options o;
  o.extra_args = {"--max-connections", std::to_string(kSlots)};
  ApiServiceProcess service(o);
  TestProtos protos;
  // The first holders are the quietest: they give way first.
  auto holders = hold_calls(service, kSlots);

  // all connected before any sends a byte, as clients starting together
  std::vector<std::unique_ptr<H2Client>> newcomers;
  for (int i = 0; i < kNewcomers; ++i) newcomers.push_back(std::make_unique<H2Client>(service.port()));
  auto request = protos.make("appApi.test.DelayRequest", "ms: 1 text: 'hello'");
  std::vector<int32_t> ids;
  for (auto& c : newcomers)
    ids.push_back(c->submit(grpc_headers(service.port(), "/appApi.test.Test/Delay"),
                            grpc_frame(request->SerializeAsString())));
  for (auto& c : newcomers) c->run(0ms);  // each sends its preface and call
  auto settled = [&](size_t i) { return newcomers[i]->closed(ids[i]) || newcomers[i]->ended(); };
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
    bool all = true;
    for (size_t i = 0; i < newcomers.size(); ++i)
      if (!settled(i)) all = false, newcomers[i]->run(10ms, [&] { return settled(i); });
    if (all) break;
  }
  // a newcomer sent away gets GOAWAY: its call closes unanswered, or the
  // connection ends
  int answered = 0, sentAway = 0;
  for (size_t i = 0; i < newcomers.size(); ++i) {
    if (newcomers[i]->closed(ids[i]) && newcomers[i]->reply(ids[i]).status("grpc-status") == "0") ++answered;
    else if (settled(i)) ++sentAway;
  }
  std::vector<bool> gone = holders_gone(holders);
  std::printf("%d newcomers while calls held all %d slots: %d answered, %d sent away; %d holders gave way\n",
              kNewcomers, kSlots, answered, sentAway, int(std::count(gone.begin(), gone.end(), true)));
  EXPECT_EQ(answered, kNewcomers);
  EXPECT_EQ(sentAway, 0);
  // The quietest holders gave way, at most one per newcomer (a newcomer
  // already answered, without calls, is closed before a holder is).
  int given = int(std::count(gone.begin(), gone.end(), true));
  EXPECT_GE(given, 1);
  EXPECT_LE(given, kNewcomers);
  for (int i = 0; i < kSlots; ++i) EXPECT_EQ(gone[size_t(i)], i < given) << "holder " << i;
  EXPECT_TRUE(alive(service.pid()));
}

// A TCP connection that never sends a byte.
class BareConnection {
 public:
  explicit BareConnection(int port) : fd_(connect_loopback(port)) {}
  ~BareConnection() { close(fd_); }
  BareConnection(const BareConnection&) = delete;
  BareConnection& operator=(const BareConnection&) = delete;
  // The service closed it (what it sent before is dropped).
  bool closed() {
    char buf[256];
    ssize_t n;
    while ((n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
    }
    return n == 0 || (n < 0 && errno != EAGAIN);
  }

 private:
  int fd_ = -1;
};

// Bare connections while calls hold every slot: they take no slot and send
// no holder away, callers that come while they wait are served (a holder
// gives way to each as before), and they are closed at the preface's
// deadline. Before, each bare connection sent a holder away and, counted
// as a newcomer, kept every caller out.
TEST(ApiServiceLimits, ConnectionsThatNeverSpeakSendNoHolderAwayAndKeepNoCallerOut) {
  constexpr int kSlots = 4, kBare = 4, kCallers = 5;
  ApiServiceProcess::Options o;
  o.extra_args = {"--max-connections", std::to_string(kSlots)};
  ApiServiceProcess service(o);
  auto holders = hold_calls(service, kSlots);
  ASSERT_EQ(service_connections(service.pid()), kSlots);

  std::vector<std::unique_ptr<BareConnection>> bare;
  for (int i = 0; i < kBare; ++i) bare.push_back(std::make_unique<BareConnection>(service.port()));
  // taken in beside the holders, none of which was sent away
  bool besides = waitUntil([&] {
    return waiting_to_be_accepted(service.port()) == 0 && service_connections(service.pid()) == kSlots + kBare;
  }, 10s);
  std::vector<bool> goneBefore = holders_gone(holders);
  EXPECT_TRUE(besides) << service_connections(service.pid()) << " connections";
  EXPECT_EQ(std::count(goneBefore.begin(), goneBefore.end(), true), 0);

  int served = 0;
  for (int i = 0; i < kCallers; ++i) served += quick_call(service.port(), 5s) == "0";
  std::vector<bool> gone = holders_gone(holders);
  int holdersGone = int(std::count(gone.begin(), gone.end(), true));

  // the preface's deadline: the bare connections end, the holders left stay
  int bareClosed = 0;
  for (auto& b : bare) bareClosed += waitUntil([&] { return b->closed(); }, 10s);
  bool holdersLeft = waitUntil([&] { return service_connections(service.pid()) == kSlots - holdersGone; }, 10s);
  std::printf("%d bare connections while calls held all %d slots: %d holders sent away before any caller, "
              "%d of %d callers served, %d holders gave way to them, %d bare connections closed\n",
              kBare, kSlots, int(std::count(goneBefore.begin(), goneBefore.end(), true)), served, kCallers,
              holdersGone, bareClosed);
  EXPECT_EQ(served, kCallers);
  EXPECT_GE(holdersGone, 1);
  EXPECT_EQ(bareClosed, kBare);
  EXPECT_TRUE(holdersLeft) << service_connections(service.pid()) << " connections";
}

// Fresh bare connections arriving again and again, more than there are
// slots, while callers come: every caller is served, and the bare
// connections are closed (the oldest first when more wait than there are
// slots, the others at the preface's deadline). Before, they filled every
// slot and, each counted as a newcomer, kept every caller out.
TEST(ApiServiceLimits, ConnectionsThatNeverSpeakArrivingAgainAndAgainKeepNoCallerOut) {
  constexpr int kSlots = 4, kRounds = 20;
  ApiServiceProcess::Options o;
  o.extra_args = {"--max-connections", std::to_string(kSlots)};
  ApiServiceProcess service(o);
  std::vector<std::unique_ptr<BareConnection>> bare;
  int served = 0, mostOpen = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kSlots; ++i) bare.push_back(std::make_unique<BareConnection>(service.port()));
    EXPECT_TRUE(waitUntil([&] { return waiting_to_be_accepted(service.port()) == 0; })) << round;
    mostOpen = std::max(mostOpen, service_connections(service.pid()));
    served += quick_call(service.port(), 5s) == "0";
  }
  int bareClosed = 0;
  for (auto& b : bare) bareClosed += waitUntil([&] { return b->closed(); }, 10s);
  bool none = waitUntil([&] { return service_connections(service.pid()) == 0; }, 10s);
  std::printf("%d rounds of %d bare connections and a caller: %d callers served, at most %d connections open, "
              "%d of %zu bare connections closed\n",
              kRounds, kSlots, served, mostOpen, bareClosed, bare.size());
  EXPECT_EQ(served, kRounds);
  // those not heard from wait beside the slots, no more than there are slots
  EXPECT_LE(mostOpen, 2 * kSlots);
  EXPECT_EQ(bareClosed, int(bare.size()));
  EXPECT_TRUE(none);
}

// 300 connections, each holding calls that never end and nearly whole 4 MiB
// messages that never complete: a new client is still answered, and the
// service's memory stays under its bound for all connections together
// (without it, each connection could hold 8 MiB: 2 GiB for 256).
TEST(ApiServiceLimits, ThreeHundredConnectionsHoldingCallsLeaveRoomAndMemory) {
  ApiServiceProcess service;
  // A message that declares 4 MiB and stops one byte short.
  std::string framed = grpc_frame(std::string(4 * 1024 * 1024, 'x'));
  framed.pop_back();
  auto body = std::make_shared<const std::string>(framed);
  std::vector<std::unique_ptr<H2Client>> clients;
  for (int i = 0; i < 300; ++i) {
    clients.push_back(std::make_unique<H2Client>(service.port()));
    for (int k = 0; k < 2; ++k) clients.back()->submit(grpc_headers(service.port(), "/appApi.test.Test/Hold"), body, 1, false);
    clients.back()->run(2ms);
  }
  // Each client pushes what the service lets in.
  for (int round = 0; round < 4; ++round)
    for (auto& c : clients)
      if (!c->ended()) c->run(5ms);
  size_t open = 0;
  for (auto& c : clients) open += !c->ended();
  // Answered once a quiet connection gave way; tried again until then.
  std::string answer;
  auto t0 = std::chrono::steady_clock::now();
  while (answer != "0" && std::chrono::steady_clock::now() - t0 < 20s) answer = quick_call(service.port(), 5s);
  long took = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  long peak = status_value(service.pid(), "VmHWM");
  std::printf("300 connections holding calls (%zu still open): new client got '%s' after %ld ms; service peak "
              "%ld KiB (bound %ld KiB)\n",
              open, answer.c_str(), took, peak, kServiceBoundKiB);
  EXPECT_EQ(answer, "0");
  EXPECT_LT(peak, kServiceBoundKiB);
  EXPECT_TRUE(alive(service.pid()));
}
