// What an answer read into memory may cost the process: a huge answer and a
// gzip answer that decodes to a gigabyte both end with the body-limit error
// while the process's peak stays near the limit. The peak is this process's
// own (ru_maxrss); ctest runs each test in a process of its own.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>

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
// Room beyond the limit: the library's buffers, the allocator, the test.
constexpr long kMarginKiB = 24 * 1024;

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

HttpMessage get() {
  HttpMessage m;
  m.setHeader("HttpMethod", "GET");
  return m;
}

void expectBoundedFailure(const std::string& path, const char* what) {
  ContentServiceProcess service;
  long before = peakKiB();
  CurlHttpClient client;
  client.setAcceptEncoding("gzip");
  auto r = client.request(service.url(path), get(), nullptr, nullptr);
  long peak = peakKiB();
  long limitKiB = long(CurlHttpClient::kDefaultBodyLimit / 1024);
  std::printf("%s: peak %ld KiB before, %ld KiB after (growth %ld KiB, limit %ld KiB)\n", what, before, peak,
              peak - before, limitKiB);
  EXPECT_EQ(r.status(), 63) << what;
  EXPECT_EQ(r.error().message, "answer larger than " + std::to_string(CurlHttpClient::kDefaultBodyLimit) + " bytes");
  EXPECT_LT(peak - before, (limitKiB + kMarginKiB) * kScale) << what;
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
