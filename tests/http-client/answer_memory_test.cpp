// What an answer read into memory may cost the process: a huge answer and a
// gzip answer that decodes to a gigabyte both end with the body-limit error
// while the process's peak stays near the limit. The peak is this process's
// own (ru_maxrss); ctest runs each test in a process of its own.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "System.Net.Curl/CurlHttpClient.h"
#include "content_service_process.h"

using namespace System::Net::Http;

namespace {

// Sanitizers keep shadow memory (ThreadSanitizer about four bytes for each
// byte written) and hold freed blocks back.
#if defined(__SANITIZE_THREAD__)
constexpr long kScale = 6;
#elif defined(__SANITIZE_ADDRESS__)
constexpr long kScale = 3;
#else
constexpr long kScale = 1;
#endif
// The bound below follows the limit; a limit raised past what a test
// machine holds would take the bound with it.
static_assert(CurlHttpClient::kDefaultBodyLimit <= (size_t(256) << 20), "a limit a test machine can hold");
// Room beyond the limit: the library's buffers, the allocator, the test.
constexpr long kMarginKiB = 24 * 1024;

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The test's own bound: should the client's limit break, the answers here
// would take all the memory the machine has before the test could fail. A
// watcher cancels the request once the process's peak has grown past the
// bound (the request then ends with 23, not 63, and the test fails), and
// ends the process should the peak still reach twice the bound.
class MemoryBound {
 public:
  MemoryBound(long baseKiB, long boundKiB)
      : base_(baseKiB), bound_(boundKiB), token_(std::make_shared<System::Runtime::CancelToken>()) {
    watcher_ = std::thread([this] { watch(); });
  }
  ~MemoryBound() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }
  const CancelTokenPtr& token() const { return token_; }
  bool passed() const { return token_->cancelled(); }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return done_; })) {
      const long growth = peakKiB() - base_;
      if (growth > 2 * bound_) {
        std::fprintf(stderr, "the answer took %ld KiB, twice the test's bound of %ld KiB, and went on: stopped\n",
                     growth, bound_);
        std::_Exit(1);
      }
      if (growth > bound_ && !token_->cancelled()) token_->cancel("past the test's memory bound");
    }
  }

  const long base_, bound_;
  const CancelTokenPtr token_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watcher_;
};

HttpMessage get() {
  HttpMessage m;
  m.setHeader("HttpMethod", "GET");
  return m;
}

void expectBoundedFailure(const std::string& path, const char* what) {
  ContentServiceProcess service;
  long before = peakKiB();
  long limitKiB = long(CurlHttpClient::kDefaultBodyLimit / 1024);
  const long boundKiB = (limitKiB + kMarginKiB) * kScale;
  CurlHttpClient client;
  client.setAcceptEncoding("gzip");
  bool passed = false;
  const HttpResponse r = [&] {
    MemoryBound bound(before, boundKiB);
    HttpResponse answer = client.request(service.url(path), get(), nullptr, bound.token());
    passed = bound.passed();
    return answer;
  }();
  long peak = peakKiB();
  std::printf("%s: peak %ld KiB before, %ld KiB after (growth %ld KiB, limit %ld KiB)\n", what, before, peak,
              peak - before, limitKiB);
  EXPECT_FALSE(passed) << what << ": the answer passed the test's bound of " << boundKiB << " KiB";
  EXPECT_EQ(r.status(), 63) << what;
  EXPECT_EQ(r.error().message, "answer larger than " + std::to_string(CurlHttpClient::kDefaultBodyLimit) + " bytes");
  EXPECT_LT(peak - before, boundKiB) << what;
}

}  // namespace

TEST(AnswerMemory, AHugeAnswerStopsAtTheLimit) {
  // 16 GiB without a length, as fast as loopback carries it.
  expectBoundedFailure("/trickle?size=17179869184&chunk=1048576&interval_ms=0&chunked=1", "16 GiB answer");
}

TEST(AnswerMemory, AGzipBombStopsAtTheLimit) {
  // About 1 MiB on the wire, 1 GiB decoded.
  expectBoundedFailure("/gzip?zeros=1073741824", "gzip of 1 GiB");
}
