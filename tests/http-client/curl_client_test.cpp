// CurlHttpClient against the local content service: what arrives there for
// each kind of request, and what comes back for answers and failures.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "System.Net.Curl/BinaryHttpBody.h"
#include "System.Net.Curl/CurlHttpClient.h"
#include "System.Net.Curl/FormHttpBody.h"
#include "System.Net.Curl/RawHttpBody.h"
#include "content_service_process.h"

using namespace System::Net::Http;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Shared by the whole suite. It is started once in SetUpTestSuite and used by the helpers to build
// URLs and to read what the service recorded.
ContentServiceProcess* service = nullptr;

class CurlClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new ContentServiceProcess(); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  // Builds the request's header message. The method travels as a pseudo-header named "HttpMethod",
  // which the tests check never reaches the wire. Extra headers are set in the order given, so of
  // two names that differ only in case, the first value is kept.
  static HttpMessage method(const std::string& m, std::initializer_list<std::pair<std::string, std::string>> h = {}) {
    HttpMessage message;
    message.setHeader("HttpMethod", m);
    for (auto& [k, v] : h) message.setHeader(k, v);
    return message;
  }

  // What the service recorded last, read with a client of its own.
  static json lastRecorded() {
    httplib::Client cli("127.0.0.1", service->port());
    auto res = cli.Get("/_last");
    // An unreachable service gives a null json, so the field checks that follow fail instead of
    // the parse throwing.
    return res ? json::parse(res->body) : json();
  }
  static size_t recordedCount() {
    httplib::Client cli("127.0.0.1", service->port());
    auto res = cli.Get("/_all");
    // A missing answer counts as zero recorded requests.
    return res ? json::parse(res->body).size() : 0;
  }
};

// Binding to port 0 lets the system pick a free loopback port, and getsockname reads it back. The
// socket is then closed without ever listening, so a connect to that port is refused unless
// something else takes the port meanwhile.
int refusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);  // nobody listens there now
  return ntohs(a.sin_port);
}

// Returns a new body that the test never deletes; ownership passes to the request call.
System::Net::IHttpBody* rawBody(const std::string& text) {
  auto* b = new RawHttpBody;
  b->setText(text);
  return b;
}

}  // namespace

// Bodies without a type from the caller go without one (the library's own
// label would be "application/x-www-form-urlencoded").
TEST_F(CurlClientTest, WhatTheServiceReceivesForEachKindOfRequest) {
  // Returns a factory rather than a body, so each case gets a fresh body at request time. The
  // bytes are captured by value as a std::string, which keeps embedded zero bytes that a C string
  // would cut off.
  const auto binaryBody = [](std::string bytes) {
    return [bytes] {
      auto* b = new BinaryHttpBody;
      b->setData(bytes.data(), bytes.size());
      return b;
    };
  };
  struct Case {
    std::string name, method, query;
    std::function<System::Net::IHttpBody*()> body;
    std::string recordedBody;
  } cases[] = {
      {"get", "GET", "a=1&b=x%20y", nullptr, ""},
      {"delete", "DELETE", "", nullptr, ""},
      {"raw post", "POST", "", [] { return rawBody("{\"k\":\"v\"}"); }, "{\"k\":\"v\"}"},
      {"binary put", "PUT", "", binaryBody(std::string("b\0\xff", 3)), std::string("b\0\xff", 3)},
      {"binary post", "POST", "", binaryBody("a=1&b=2"), "a=1&b=2"},
  };
  // A new client per case, so nothing carries over between requests. "X-One" is set twice in
  // different case to check that only the first value, "first", is sent.
  for (auto& c : cases) {
    CurlHttpClient client;
    std::string url = service->url("/echo") + (c.query.empty() ? "" : "?" + c.query);
    auto response = client.request(url, method(c.method, {{"X-One", "first"}, {"x-one", "second"}}),
                                   c.body ? c.body() : nullptr, nullptr);
    EXPECT_EQ(response.status(), 200) << c.name;
    EXPECT_EQ(response.body(), "ok") << c.name;
    json r = lastRecorded();
    EXPECT_EQ(r["method"], c.method) << c.name;
    EXPECT_EQ(r["path"], "/echo") << c.name;
    EXPECT_EQ(r["query"], c.query) << c.name;
    EXPECT_EQ(r["headers"]["X-One"], "first") << c.name;
    EXPECT_FALSE(r["headers"].contains("HttpMethod")) << c.name;
    // The expected body is written as lowercase hex to match the service's "bodyHex" field, so
    // zero and high bytes compare exactly; for example "b\0\xff" gives "6200ff".
    std::string hex;
    for (unsigned char ch : c.recordedBody) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", ch);
      hex += two;
    }
    EXPECT_EQ(r["bodyHex"], hex) << c.name;
    EXPECT_FALSE(r["headers"].contains("Content-Type")) << c.name << " " << r["headers"].dump();
    // rfind at position 0 is a prefix test: the default User-Agent must start with "curl/".
    EXPECT_TRUE(r["headers"]["User-Agent"].get<std::string>().rfind("curl/", 0) == 0) << c.name;
  }
}

TEST_F(CurlClientTest, FormBodyArrivesAsMultipartParts) {
  CurlHttpClient client;
  // The same field is added twice, and only the first value, "apple", must arrive, so the map of
  // parts ends with exactly two entries.
  auto* form = new FormHttpBody;
  form->addField("word", "apple");
  form->addField("word", "ignored");
  form->addField("lang", "en");
  auto response = client.request(service->url("/echo"), method("POST"), form, nullptr);
  EXPECT_EQ(response.status(), 200);
  json r = lastRecorded();
  EXPECT_NE(r["headers"]["Content-Type"].get<std::string>().find("multipart/form-data"), std::string::npos);
  std::map<std::string, std::string> parts;
  for (auto& p : r["form"]) parts[p["name"]] = p["content"];
  EXPECT_EQ(parts, (std::map<std::string, std::string>{{"lang", "en"}, {"word", "apple"}}));
}

// A 404 is a completed answer: error code 0, an empty message and the body kept. The second client
// checks that an empty error body stays empty.
TEST_F(CurlClientTest, ErrorStatusesAreAnswersNotFailures) {
  CurlHttpClient withBody;
  auto r = withBody.request(service->url("/echo?status=404&body=not%20here"), method("GET"), nullptr, nullptr);
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.error().code, 0);
  EXPECT_EQ(r.error().message, "");
  EXPECT_EQ(r.body(), "not here");
  CurlHttpClient empty;
  r = empty.request(service->url("/echo?status=404&body="), method("GET"), nullptr, nullptr);
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.body(), "");
}

TEST_F(CurlClientTest, TransferFailuresCarryTheLibraryCode) {
  struct Case {
    std::string name, url;
    int64_t timeoutMs;
    int status;
  } cases[] = {
      {"refused port", "http://127.0.0.1:" + std::to_string(refusedPort()) + "/", 0, 7},
      {"unknown host", "http://no-such-host.invalid/", 0, 6},
      {"time-out", service->url("/echo?delay_ms=3000"), 1, 28},
  };
  // Each case expects the libcurl code both as the status and as the error code: 7 for a refused
  // connection, 6 for the reserved ".invalid" name that does not resolve, and 28 for a 1 ms
  // timeout against an answer delayed 3000 ms.
  for (auto& c : cases) {
    CurlHttpClient client;
    if (c.timeoutMs) client.setTimeout(c.timeoutMs);
    auto r = client.request(c.url, method("GET"), nullptr, nullptr);
    EXPECT_EQ(r.status(), c.status) << c.name;
    EXPECT_EQ(r.error().code, c.status) << c.name;
    EXPECT_FALSE(r.error().message.empty()) << c.name;
  }
}

TEST_F(CurlClientTest, RequestsRefusedBeforeAnythingIsSent) {
  // Counted first, so the final equality proves that none of the refused requests reached the
  // service.
  size_t before = recordedCount();
  struct Case {
    std::string name, url;
    HttpMessage headers;
    std::string message;
  } cases[] = {
      {"line feed in a value", service->url("/echo"), method("GET", {{"X-Bad", "a\nInjected: 1"}}), "invalid header"},
      {"carriage return in a name", service->url("/echo"), method("GET", {{"X-Bad\r", "a"}}), "invalid header"},
      {"no method", service->url("/echo"), HttpMessage(), "not set http method"},
      {"invalid url", "http://h:x/", method("GET"), "invalid url"},
  };
  // The client refuses each case itself, with status -1 and a fixed message. A line feed or
  // carriage return would break the request head. A message without the HttpMethod header has no
  // method. The port "x" makes the URL invalid.
  for (auto& c : cases) {
    CurlHttpClient client;
    // The body is destroyed by the client either way (the sanitizer build
    // would report a leak).
    auto r = client.request(c.url, c.headers, rawBody("payload"), nullptr);
    EXPECT_EQ(r.status(), -1) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  EXPECT_EQ(recordedCount(), before);
}

TEST_F(CurlClientTest, EmptyHeaderValueIsSentAsAnEmptyHeader) {
  // The content service's HTTP library drops empty headers, so the request
  // head is read off the wire here.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  listen(listener, 1);
  std::string head;
  // The thread accepts one connection, reads until the blank line that ends the request head,
  // answers a fixed two-byte "ok" and closes the connection.
  std::thread server([&] {
    int c = accept(listener, nullptr, nullptr);
    char buf[4096];
    ssize_t n;
    while (head.find("\r\n\r\n") == std::string::npos && (n = read(c, buf, sizeof buf)) > 0) head.append(buf, n);
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    (void)!write(c, answer, sizeof answer - 1);
    close(c);
  });
  CurlHttpClient client;
  auto r = client.request("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/wire",
                          method("GET", {{"X-Empty", ""}, {"X-Full", "v"}}), nullptr, nullptr);
  // Join before reading head, so the thread's writes to it are complete and visible.
  server.join();
  close(listener);
  EXPECT_EQ(r.status(), 200);
  // A header with an empty value goes out as "X-Empty:" with no space after the colon, and the
  // method pseudo-header never appears.
  EXPECT_NE(head.find("\r\nX-Empty:\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Full: v\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("HttpMethod"), std::string::npos) << head;
}

TEST_F(CurlClientTest, GzipAnswersAreDecoded) {
  CurlHttpClient client;
  // The answer's body is decoded, while its content-encoding header still says gzip, and the
  // service saw the Accept-Encoding the client asked for.
  ASSERT_TRUE(client.setAcceptEncoding("gzip"));
  auto r = client.request(service->url("/gzip?body=packed%20text"), method("GET"), nullptr, nullptr);
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(r.body(), "packed text");
  EXPECT_EQ(r.message().header("content-encoding"), "gzip");
  EXPECT_EQ(lastRecorded()["headers"]["Accept-Encoding"], "gzip");
}

TEST_F(CurlClientTest, ThreeRedirectsCarryTheCookieAndKeepTheFirstHeaderValues) {
  CurlHttpClient client;
  // Three hops end at /echo?body=done, which effectiveUrl reports, and the cookie reaches that
  // last hop.
  auto r = client.request(service->url("/redirect?n=3"), method("GET"), nullptr, nullptr);
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(r.body(), "done");
  EXPECT_EQ(r.effectiveUrl(), service->url("/echo?body=done"));
  EXPECT_EQ(r.message().header("X-Hop"), "3");
  json rec = lastRecorded();
  EXPECT_EQ(rec["path"], "/echo");
  EXPECT_EQ(rec["headers"]["Cookie"], "hop=first");

  // With a limit of two, the same three-hop chain fails with 47, libcurl's too-many-redirects
  // code.
  CurlHttpClient limited;
  limited.setMaxRedirects(2);
  EXPECT_EQ(limited.request(service->url("/redirect?n=3"), method("GET"), nullptr, nullptr).status(), 47);
}

TEST_F(CurlClientTest, HeadGivesTheHeaderMapAndNoBody) {
  CurlHttpClient client;
  // A HEAD on a missing file still yields its status. The second client shows that the headers of
  // the 12-byte answer ("twelve bytes") arrive while the body stays empty.
  auto r = client.request(service->url("/files/none?x=1"), method("HEAD"), nullptr, nullptr);
  EXPECT_EQ(r.status(), 404);
  CurlHttpClient head;
  r = head.request(service->url("/echo?body=twelve%20bytes"), method("HEAD"), nullptr, nullptr);
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(r.body(), "");
  EXPECT_EQ(r.message().header("x-answer"), "yes");
  EXPECT_EQ(r.message().header("Content-Length"), "12");
  EXPECT_EQ(lastRecorded()["method"], "HEAD");
}

TEST_F(CurlClientTest, CancelStopsATrickledBodyWithTheWriteError) {
  CurlHttpClient client;
  // The trickle sends 1000 chunks of 100 bytes, 20 ms apart, which is about 20 s in all. A cancel
  // at 300 ms therefore leaves the body short, and the transfer ends with 23, libcurl's
  // write-error code.
  auto token = std::make_shared<System::Runtime::CancelToken>();
  std::thread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token->cancel("test");
  });
  auto r = client.request(service->url("/trickle?size=100000&chunk=100&interval_ms=20"), method("GET"), nullptr,
                          token);
  canceller.join();
  EXPECT_EQ(r.status(), 23);
  EXPECT_EQ(r.error().code, 23);
  EXPECT_LT(r.body().size(), 100000u);
}

TEST_F(CurlClientTest, CancelStopsAStalledTransferWithinASecond) {
  // No body chunk arrives after the first, so only the progress hook and the
  // waits notice the token.
  for (bool withProgress : {false, true}) {
    CurlHttpClient client;
    int calls = 0;
    // The loop runs once without a user hook and once with a hook that only counts calls. With the
    // hook, the cancel must still work and the hook must still be called.
    if (withProgress)
      client.setProgressCallback(&calls, [](void* n, double, double, double, double) {
        ++*static_cast<int*>(n);
        return 0;
      });
    auto token = std::make_shared<System::Runtime::CancelToken>();
    Clock::time_point cancelledAt;
    // cancelledAt is written by the thread and read only after the join below.
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      cancelledAt = Clock::now();
      token->cancel("test");
    });
    auto r = client.request(service->url("/stall?size=100000&sent=1000&hold_ms=20000"), method("GET"), nullptr,
                            token);
    auto ended = Clock::now();
    canceller.join();
    EXPECT_EQ(r.status(), 23) << withProgress;
    // Measured from the moment of the cancel, not from the start, so the 20000 ms hold must be cut
    // within a second.
    EXPECT_LT(ended - cancelledAt, std::chrono::seconds(1)) << withProgress;
    if (withProgress) EXPECT_GT(calls, 0);
  }
}

TEST_F(CurlClientTest, AStalledTransferEndsWithTheTimeOutCode) {
  CurlHttpClient client;
  // With only a stall timeout set, the held answer ends with 28, the same code as an overall
  // time-out.
  client.setStallTimeout(1);
  auto r = client.request(service->url("/stall?size=100000&sent=1000&hold_ms=20000"), method("GET"), nullptr, nullptr);
  EXPECT_EQ(r.status(), 28);
}

TEST_F(CurlClientTest, AProgressHookThatRefusesStopsTheTransferWith42) {
  CurlHttpClient client;
  // The hook refuses as soon as its third argument is above zero, and libcurl then stops the
  // transfer with 42, its aborted-by-callback code.
  client.setProgressCallback(nullptr, [](void*, double, double now, double, double) { return now > 0 ? 1 : 0; });
  auto r = client.request(service->url("/trickle?size=100000&chunk=1000&interval_ms=10"), method("GET"), nullptr,
                          nullptr);
  EXPECT_EQ(r.status(), 42);
}

TEST_F(CurlClientTest, TlsTrustsTheCaInCacertPemAndNothingElse) {
  // The test changes into an empty temporary folder, so the first request finds no cacert.pem
  // there and fails verification with 60. The service's CA, copied there as cacert.pem, makes the
  // second request succeed.
  char tmpl[] = "/tmp/qm-tls-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string dir = tmpl;
  char previous[4096];
  ASSERT_TRUE(getcwd(previous, sizeof previous));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  int withoutCa = CurlHttpClient().request(service->tlsUrl("/echo"), method("GET"), nullptr, nullptr).status();
  {
    std::ifstream in(service->caFile(), std::ios::binary);
    std::ofstream out("cacert.pem", std::ios::binary);
    out << in.rdbuf();
  }
  CurlHttpClient trusting;
  auto r = trusting.request(service->tlsUrl("/echo?body=secure"), method("GET"), nullptr, nullptr);
  // The working directory is restored and the folder removed before any expectation is checked.
  ASSERT_EQ(chdir(previous), 0);
  std::system(("rm -rf " + dir).c_str());
  EXPECT_EQ(withoutCa, 60);
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(r.body(), "secure");
}

// One client, several requests in a row: each carries only its own body
// and method; a POST or PUT without a body sends none and no content type
// (unless the caller names one).
TEST_F(CurlClientTest, EachRequestOnOneClientCarriesOnlyItsOwnBody) {
  // A factory, so the form body is made fresh when its step runs.
  auto form = [] {
    auto* f = new FormHttpBody;
    f->addField("word", "apple");
    return f;
  };
  struct Step {
    std::string name, method;
    std::function<System::Net::IHttpBody*()> body;
    std::string contentType;  // given by the caller
    std::string recordedBody, recordedType;
  } steps[] = {
      {"raw post", "POST", [] { return rawBody("first body"); }, "text/plain", "first body", "text/plain"},
      {"get after it", "GET", nullptr, "", "", ""},
      {"post without body", "POST", nullptr, "", "", ""},
      {"form post", "POST", form, "", "", "multipart/form-data"},
      {"put without body", "PUT", nullptr, "", "", ""},
      {"delete after it", "DELETE", nullptr, "", "", ""},
      {"post without body, type named", "POST", nullptr, "application/x-www-form-urlencoded", "",
       "application/x-www-form-urlencoded"},
  };
  // One client serves every step, so a body, method or content type left over from an earlier step
  // would show up in a later one.
  CurlHttpClient client;
  for (auto& s : steps) {
    HttpMessage headers = method(s.method);
    if (!s.contentType.empty()) headers.setHeader("Content-Type", s.contentType);
    auto response = client.request(service->url("/echo"), headers, s.body ? s.body() : nullptr, nullptr);
    EXPECT_EQ(response.status(), 200) << s.name;
    json r = lastRecorded();
    EXPECT_EQ(r["method"], s.method) << s.name;
    std::string type = r["headers"].value("Content-Type", "");
    // Only a prefix is compared, because a multipart type carries a boundary after
    // "multipart/form-data". An empty expected type requires the header to be absent.
    EXPECT_EQ(type.substr(0, s.recordedType.size()), s.recordedType) << s.name;
    if (s.recordedType.empty()) EXPECT_EQ(type, "") << s.name;
    // The form's body holds boundary-delimited parts, so it is not compared as plain text.
    if (s.name != "form post") EXPECT_EQ(r["body"], s.recordedBody) << s.name;
    // A POST or PUT without a body must announce Content-Length 0. Other methods may omit the
    // header, which value() then reads as "0".
    if (s.method == "POST" || s.method == "PUT") {
      if (!s.body) EXPECT_EQ(r["headers"].value("Content-Length", ""), "0") << s.name;
    } else {
      EXPECT_EQ(r["headers"].value("Content-Length", "0"), "0") << s.name;
    }
  }
}

// Only http and https: other schemes given or reached by a redirect are
// refused by the library (code 1) and nothing of them is read.
TEST_F(CurlClientTest, OnlyHttpAndHttpsAreSpoken) {
  // Reads this machine's name so the check below can show that no file content leaked into a body.
  // If the file is unreadable, the name is empty and that check is skipped.
  std::string hostname = [] {
    std::ifstream in("/etc/hostname");
    std::string text;
    std::getline(in, text);
    return text;
  }();
  std::string refused = "127.0.0.1:" + std::to_string(refusedPort());
  // Every scheme other than http and https, given directly or reached through a redirect from the
  // service, must fail with 1 and a "not supported" message.
  for (std::string url : {std::string("file:///etc/hostname"), "ftp://" + refused + "/", "dict://" + refused + "/",
                          "gopher://" + refused + "/", service->url("/redirect?to=ftp://" + refused + "/x"),
                          service->url("/redirect?to=file:///etc/hostname")}) {
    CurlHttpClient client;
    auto r = client.request(url, method("GET"), nullptr, nullptr);
    EXPECT_EQ(r.status(), 1) << url;
    EXPECT_EQ(r.error().code, 1) << url;
    EXPECT_NE(r.error().message.find("not supported"), std::string::npos) << url << ": " << r.error().message;
    if (!hostname.empty()) EXPECT_EQ(r.body().find(hostname), std::string::npos) << url;
  }
}

TEST_F(CurlClientTest, ARedirectLoopSaysTooManyRedirects) {
  // No setter call is made for 50, so 50 is the client's default limit. The message must name
  // whichever limit is in force.
  for (long limit : {50L, 3L}) {
    CurlHttpClient client;
    if (limit != 50) client.setMaxRedirects(limit);
    auto r = client.request(service->url("/redirect?loop=1"), method("GET"), nullptr, nullptr);
    EXPECT_EQ(r.status(), 47) << limit;
    EXPECT_EQ(r.error().message, "too many redirects: more than " + std::to_string(limit)) << limit;
  }
}

// Small answers grow as they arrive; past 1 MiB the room for the whole
// limit is taken at once. Either way the body arrives byte for byte.
TEST_F(CurlClientTest, BodiesOnEitherSideOfTheReservedRoomArriveWhole) {
  auto trickled = [](size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char('a' + (i * 7 + i / 251) % 26);  // the service's pattern
    return bytes;
  };
  // The sizes sit around the 1 MiB switch point: empty, one byte, exactly 1 MiB, one byte past it,
  // and 5 MiB plus 3, which spans many 65536-byte chunks and ends with a remainder.
  for (size_t size : {size_t(0), size_t(1), size_t(1) << 20, (size_t(1) << 20) + 1, (size_t(5) << 20) + 3}) {
    CurlHttpClient client;
    auto r = client.request(service->url("/trickle?size=" + std::to_string(size) + "&chunk=65536&interval_ms=0"),
                            method("GET"), nullptr, nullptr);
    EXPECT_EQ(r.status(), 200) << size;
    // EXPECT_TRUE over == keeps a mismatch from printing megabytes of body.
    EXPECT_TRUE(r.body() == trickled(size)) << size;
  }
}

// What an answer may hold in memory is bounded, decoded bytes counted: an
// answer of exactly the limit arrives, one byte more fails with 63, as
// does a small gzip answer that decodes to much more.
TEST_F(CurlClientTest, AnAnswerPastTheBodyLimitFailsWithAClearError) {
  const size_t limit = 1 << 20;
  struct Case {
    std::string name, path;
    int status;
  } cases[] = {
      {"exactly the limit", "/trickle?size=1048576&chunk=65536&interval_ms=0", 200},
      {"exactly the limit, chunked", "/trickle?size=1048576&chunk=65536&interval_ms=0&chunked=1", 200},
      {"one byte more", "/trickle?size=1048577&chunk=65536&interval_ms=0", 63},
      {"one byte more, chunked", "/trickle?size=1048577&chunk=65536&interval_ms=0&chunked=1", 63},
      {"gzip of 64 MiB", "/gzip?zeros=67108864", 63},
  };
  // Plain and chunked answers differ in whether the size is known in advance, so both paths are
  // checked against the 1 MiB limit. The gzip case's 67108864 decoded bytes exceed that limit.
  for (auto& c : cases) {
    CurlHttpClient client;
    client.setBodyLimit(limit);
    client.setAcceptEncoding("gzip");
    auto r = client.request(service->url(c.path), method("GET"), nullptr, nullptr);
    EXPECT_EQ(r.status(), c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(r.body().size(), limit) << c.name;
    } else {
      EXPECT_EQ(r.error().message, "answer larger than 1048576 bytes") << c.name;
      // After a failure, the part of the body that was kept still fits within the limit.
      EXPECT_LE(r.body().size(), limit) << c.name;
    }
  }
  // The default limit (64 MiB) lets an ordinary large answer through.
  CurlHttpClient byDefault;
  byDefault.setAcceptEncoding("gzip");
  // 16777216 decoded bytes (16 MiB) pass under the default limit.
  EXPECT_EQ(byDefault.request(service->url("/gzip?zeros=16777216"), method("GET"), nullptr, nullptr).body().size(),
            16777216u);
}

// The requests of a thread share kept connections: the next request finds
// the last one's connection, a connection cut mid-answer is not used again,
// another thread keeps its own, and a kept connection the server closed
// while it was idle gives way to a new one.
TEST_F(CurlClientTest, KeptConnectionsServeTheNextRequestsOfTheThread) {
  // Each request uses a new client object, so any reuse of connections must come from state kept
  // per thread, not per client.
  auto get = [](const std::string& url) {
    CurlHttpClient client;
    return client.request(url, method("GET"), nullptr, nullptr);
  };
  // The service records the client's source port, and the same port means the same TCP connection.
  auto port = [] { return lastRecorded()["remotePort"].get<int>(); };
  ASSERT_EQ(get(service->url("/echo?body=one")).body(), "one");
  const int first = port();
  HttpResponse second = get(service->url("/echo?body="));
  EXPECT_EQ(second.status(), 200);
  EXPECT_EQ(second.body(), "");
  EXPECT_EQ(port(), first);
  // 18 is libcurl's partial-file code: 1024 of the 4096 promised bytes arrive before the cut. The
  // request after it must come from a new port.
  EXPECT_EQ(get(service->url("/drop?size=4096&sent=1024")).status(), 18);
  HttpResponse after = get(service->url("/echo?body=after"));
  EXPECT_EQ(after.status(), 200);
  EXPECT_EQ(after.body(), "after");
  const int fresh = port();
  EXPECT_NE(fresh, first);
  int other = 0;
  // The thread is joined at once, so other is read only after it is set.
  std::thread([&] {
    EXPECT_EQ(get(service->url("/echo?body=there")).body(), "there");
    other = port();
  }).join();
  EXPECT_NE(other, fresh);

  httplib::Server server;
  // The second half uses a server of its own. stop() closes the connection the client keeps, and a
  // new server on the same port must then be reached on a fresh connection instead of the request
  // failing.
  server.set_keep_alive_timeout(1);
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("first", "text/plain"); });
  const int own = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });  // the socket listens from the bind on
  const std::string url = "http://127.0.0.1:" + std::to_string(own) + "/";
  EXPECT_EQ(get(url).body(), "first");
  server.stop();  // closes the connection the client keeps
  serving.join();
  httplib::Server again;
  again.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("again", "text/plain"); });
  // Rebinding the same port right after stop. The rest of the test needs it, hence ASSERT.
  ASSERT_TRUE(again.bind_to_port("127.0.0.1", own));
  std::thread serving_again([&] { again.listen_after_bind(); });
  HttpResponse restarted = get(url);
  EXPECT_EQ(restarted.status(), 200);
  EXPECT_EQ(restarted.body(), "again");
  again.stop();
  serving_again.join();
}
