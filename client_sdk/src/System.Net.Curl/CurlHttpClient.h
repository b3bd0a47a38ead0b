// The HTTP client over one libcurl easy handle. One client serves one
// thread; callers make one per request, configure it, run the request and
// drop it. The requests of one thread share a connection cache: a kept
// connection to the same server is used again (cookies and options stay
// with each client).
//
// A request's cancel token is read by the body sinks at every arriving chunk,
// by the progress hook and between waits of at most a tenth of a second, so a
// cancel stops even a stalled transfer at once; a cancelled request answers
// status 23 (the library's write error). TLS peers and host names are always
// verified, against "cacert.pem" in the working directory when it exists and
// the system's CA bundle otherwise.
#pragma once

#include <memory>
#include <string>

#include "IHttpClient.h"

namespace System::Net::Http {

class CurlHttpClient : public IHttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  // Refused with status -1 before anything is sent: an invalid URL, no
  // method, a header name or value holding CR or LF.
  HttpResponse request(const std::string& url, const HttpMessage& headers, System::Net::IHttpBody* body,
                       CancelTokenPtr token) override;
  System::Runtime::IError lastError() const override;
  bool setAcceptEncoding(const std::string& encoding) override;
  void setTimeout(int64_t milliseconds) override;
  void setMaxRedirects(long count) override;
  void setUserAgent(const std::string& agent) override;
  void setProxy(const ProxySettings& proxy) override;
  void setWriteCallback(void* userData, WriteFunction write) override;
  void setReadCallback(ReadFunction read) override;
  void setProgressCallback(void* userData, ProgressFunction progress) override;

  // Ends a transfer with status 28 once no byte has arrived for that many
  // seconds (0: never).
  void setStallTimeout(long seconds);
  // Bytes the library receives per read (its default is 16 KiB): a large
  // transfer into a file goes faster with fewer, larger reads and writes.
  void setReceiveBufferSize(long bytes);
  // The most body bytes a request may hold in memory through the default
  // sink; a longer answer ends with status 63 and "answer larger than N
  // bytes". Custom sinks (downloads into files) are not bounded here.
  void setBodyLimit(size_t bytes);
  static constexpr size_t kDefaultBodyLimit = size_t(64) << 20;

  // The default sink: appends to the client's body text.
  static size_t onBody(char* data, size_t size, size_t count, void* context);
  // The file sink for downloads; user data is an open FILE*.
  static size_t onFileBody(char* data, size_t size, size_t count, void* context);
  static size_t onHeader(char* data, size_t size, size_t count, void* headerText);

  struct CurlHolder;

 private:
  void applyHeaders(const HttpMessage& headers, bool untypedBody);
  void applyBody(System::Net::IHttpBody& body);
  HttpResponse perform(const CancelTokenPtr& token);

  std::unique_ptr<CurlHolder, void (*)(CurlHolder*)> holder_;
  std::string url_;
  WriteFunction write_ = &CurlHttpClient::onBody;
  void* writeData_ = nullptr;
  ReadFunction read_ = nullptr;
  ProgressFunction progress_ = nullptr;
  void* progressData_ = nullptr;
  long stallSeconds_ = 0;
  size_t bodyLimit_ = kDefaultBodyLimit;
  long maxRedirects_ = 50;
};

}  // namespace System::Net::Http
