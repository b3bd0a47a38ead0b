// A synchronous HTTP(S) client: one request runs to its end on the calling
// thread and comes back as an HttpResponse; nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "HttpMessage.h"
#include "HttpResponse.h"
#include "IHttpBody.h"
#include "System.Runtime/CancelToken.h"
#include "System.Runtime/IError.h"

namespace System::Net::Http {

using CancelTokenPtr = std::shared_ptr<System::Runtime::CancelToken>;

// What every write function receives as its context: the request's token
// (may be null) and the sink (the user data given with the write function,
// or the client's own body text).
struct WriteContext {
  const System::Runtime::CancelToken* token = nullptr;
  void* sink = nullptr;
  // The default sink's bound on the body text, and whether an answer
  // went past it.
  size_t limit = SIZE_MAX;
  bool overLimit = false;
};

// The transfer library's write-function form; any count other than
// size * count aborts the transfer.
using WriteFunction = size_t (*)(char* data, size_t size, size_t count, void* context);
using ReadFunction = size_t (*)(char* buffer, size_t size, size_t count, void* userData);
// Totals and counts so far; a non-zero answer stops the transfer.
using ProgressFunction = int (*)(void* userData, double downloadTotal, double downloaded, double uploadTotal,
                                 double uploaded);

struct ProxySettings {
  long authMethods = 0;  // the transfer library's bit set
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  int type = 0;  // the transfer library's numbering
};

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  // headers holds the request headers and, under "HttpMethod", the method.
  // The client takes the body over and destroys it.
  virtual HttpResponse request(const std::string& url, const HttpMessage& headers, System::Net::IHttpBody* body,
                               CancelTokenPtr token) = 0;
  virtual System::Runtime::IError lastError() const = 0;
  virtual bool setAcceptEncoding(const std::string& encoding) = 0;
  virtual void setTimeout(int64_t milliseconds) = 0;
  virtual void setMaxRedirects(long count) = 0;
  virtual void setUserAgent(const std::string& agent) = 0;
  virtual void setProxy(const ProxySettings& proxy) = 0;
  virtual void setWriteCallback(void* userData, WriteFunction write) = 0;
  virtual void setReadCallback(ReadFunction read) = 0;
  virtual void setProgressCallback(void* userData, ProgressFunction progress) = 0;
};

}  // namespace System::Net::Http
