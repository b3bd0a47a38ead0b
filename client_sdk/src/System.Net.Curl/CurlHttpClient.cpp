#include "CurlHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "FormHttpBody.h"
#include "UrlParts.h"

namespace System::Net::Http {

struct CurlHttpClient::CurlHolder {
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
};

namespace {

const char kCaBundle[] = "cacert.pem";
// Longest wait between two looks at the cancel token.
const int kCancelPollMs = 100;
// Answers up to this size are collected without reserving their limit.
const size_t kSmallBody = size_t(1) << 20;

void releaseHolder(CurlHttpClient::CurlHolder* h) {
  if (!h) return;
  if (h->easy) curl_easy_cleanup(h->easy);
  curl_slist_free_all(h->headerList);
  curl_mime_free(h->mime);
  delete h;
}

void initialiseLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Made once: a small request costs little more than making its handle.
const std::string& userAgent() {
  static const std::string agent = std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;
  return agent;
}

// The thread's multi handle, kept for its life: its connection cache lets
// the next request of the thread to the same server reuse the connection,
// and its wake-up socket pair is made once (making and closing both cost a
// small request more than its transfer). Each request's own easy handle
// keeps its cookies and options to itself.
CURLM* threadMulti() {
  struct Multi {
    CURLM* handle = curl_multi_init();
    ~Multi() {
      if (handle) curl_multi_cleanup(handle);
    }
  };
  thread_local Multi multi;
  return multi.handle;
}

bool holdsLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

bool isCancelled(const System::Runtime::CancelToken* token) { return token && token->cancelled(); }

// Only http and https, for the URL given and for every redirect: libcurl
// would otherwise read local files (file://) or talk ftp, dict, gopher...
void restrictToHttp(CURL* h) {
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(h, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
}

// The progress hook of every transfer: the token first, then the caller's.
struct ProgressContext {
  const System::Runtime::CancelToken* token;
  ProgressFunction progress;
  void* userData;
};

int onTransferInfo(void* p, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  auto* ctx = static_cast<ProgressContext*>(p);
  if (isCancelled(ctx->token)) return 1;
  if (!ctx->progress) return 0;
  return ctx->progress(ctx->userData, double(dlTotal), double(dlNow), double(ulTotal), double(ulNow));
}

}  // namespace

CurlHttpClient::CurlHttpClient() : holder_(new CurlHolder, &releaseHolder) {
  initialiseLibraryOnce();
  CURL* h = curl_easy_init();
  holder_->easy = h;
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent().c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 50L);
  restrictToHttp(h);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, holder_->errorBuffer);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Looked for at every request: the bundle may be put beside the program
  // while the client runs.
  struct stat st;
  if (stat(kCaBundle, &st) == 0) curl_easy_setopt(h, CURLOPT_CAINFO, kCaBundle);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  // Scripts run in a long-lived process; a signal from a name look-up time-out
  // must not reach it.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

CurlHttpClient::~CurlHttpClient() = default;

System::Runtime::IError CurlHttpClient::lastError() const { return System::Runtime::IError(0, ""); }

bool CurlHttpClient::setAcceptEncoding(const std::string& encoding) {
  if (!holder_->easy) return false;
  return curl_easy_setopt(holder_->easy, CURLOPT_ACCEPT_ENCODING, encoding.c_str()) == CURLE_OK;
}

void CurlHttpClient::setTimeout(int64_t milliseconds) {
  if (holder_->easy) curl_easy_setopt(holder_->easy, CURLOPT_TIMEOUT_MS, long(milliseconds));
}

void CurlHttpClient::setMaxRedirects(long count) {
  maxRedirects_ = count;
  if (holder_->easy) curl_easy_setopt(holder_->easy, CURLOPT_MAXREDIRS, count);
}

void CurlHttpClient::setUserAgent(const std::string& agent) {
  if (holder_->easy) curl_easy_setopt(holder_->easy, CURLOPT_USERAGENT, agent.c_str());
}

void CurlHttpClient::setProxy(const ProxySettings& proxy) {
  CURL* h = holder_->easy;
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.host.c_str());
  curl_easy_setopt(h, CURLOPT_PROXYPORT, long(proxy.port));
  curl_easy_setopt(h, CURLOPT_PROXYAUTH, proxy.authMethods);
  curl_easy_setopt(h, CURLOPT_PROXYTYPE, long(proxy.type));
  if (!proxy.user.empty() && !proxy.password.empty())
    curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, (proxy.user + ":" + proxy.password).c_str());
}

void CurlHttpClient::setStallTimeout(long seconds) { stallSeconds_ = seconds; }

void CurlHttpClient::setReceiveBufferSize(long bytes) {
  if (holder_->easy) curl_easy_setopt(holder_->easy, CURLOPT_BUFFERSIZE, bytes);
}

void CurlHttpClient::setBodyLimit(size_t bytes) { bodyLimit_ = bytes; }

void CurlHttpClient::setWriteCallback(void* userData, WriteFunction write) {
  writeData_ = userData;
  write_ = write;
}

void CurlHttpClient::setReadCallback(ReadFunction read) { read_ = read; }

void CurlHttpClient::setProgressCallback(void* userData, ProgressFunction progress) {
  progressData_ = userData;
  progress_ = progress;
}

size_t CurlHttpClient::onBody(char* data, size_t size, size_t count, void* context) {
  auto* ctx = static_cast<WriteContext*>(context);
  if (!ctx || isCancelled(ctx->token)) return 0;
  size_t n = size * count;
  if (auto* text = static_cast<std::string*>(ctx->sink)) {
    if (n > ctx->limit - std::min(ctx->limit, text->size())) {
      ctx->overLimit = true;
      return 0;
    }
    // A large answer gets room for the whole limit at once: only the pages
    // written are memory, and no growth step holds an old and a new copy
    // side by side (twice the limit at the end). A small one grows as
    // usual: mapping and unmapping the limit's room cost a small request
    // more than its transfer.
    if (text->size() + n > kSmallBody && text->capacity() < ctx->limit && ctx->limit != SIZE_MAX)
      text->reserve(ctx->limit);
    text->append(data, n);
  }
  return n;
}

size_t CurlHttpClient::onFileBody(char* data, size_t size, size_t count, void* context) {
  auto* ctx = static_cast<WriteContext*>(context);
  if (!ctx || isCancelled(ctx->token) || !ctx->sink) return 0;
  return fwrite(data, size, count, static_cast<FILE*>(ctx->sink));
}

size_t CurlHttpClient::onHeader(char* data, size_t size, size_t count, void* headerText) {
  static_cast<std::string*>(headerText)->append(data, size * count);
  return size * count;
}

HttpResponse CurlHttpClient::request(const std::string& url, const HttpMessage& headers,
                                     System::Net::IHttpBody* body, CancelTokenPtr token) {
  std::unique_ptr<System::Net::IHttpBody> ownedBody(body);
  UrlParts parts(url);
  if (!parts.isValid()) return HttpResponse(HttpError(-1, "invalid url"));
  std::string method = headers.header("HttpMethod");
  if (method.empty()) return HttpResponse(HttpError(-1, "not set http method"));
  // A line break would let a value add header lines or a body of its own.
  for (const auto& [name, value] : headers.headers())
    if (holdsLineBreak(name) || holdsLineBreak(value)) return HttpResponse(HttpError(-1, "invalid header"));
  CURL* h = holder_->easy;
  if (h) {
    url_ = url;
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    // The handle remembers the previous request's body; this one sends only
    // its own (or none).
    curl_easy_setopt(h, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, method == "HEAD" ? 1L : 0L);
    const bool emptyPost = !ownedBody && (method == "POST" || method == "PUT");
    // Bytes or text posted as they stand (an empty body too) have no type
    // of their own; a form's parts are typed by their encoding.
    const bool untyped = emptyPost || (ownedBody && ownedBody->kind() != System::Net::IHttpBody::Form);
    applyHeaders(headers, untyped);
    if (ownedBody) {
      applyBody(*ownedBody);
    } else if (emptyPost) {
      // An empty body with its length, as servers expect of these methods
      // (without one some wait for a body, others refuse with 411).
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, "");
    }
  }
  ownedBody.reset();
  return perform(token);
}

void CurlHttpClient::applyHeaders(const HttpMessage& headers, bool untypedBody) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers.headers()) {
    if (name == "HttpMethod") continue;
    // "Name;" is the library's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) break;
    list = grown;
  }
  // The library would label posted data a form
  // ("application/x-www-form-urlencoded"); such a body carries the type the
  // caller gave, or none.
  if (untypedBody && headers.header("Content-Type").empty()) {
    if (curl_slist* grown = curl_slist_append(list, "Content-Type:")) list = grown;
  }
  curl_easy_setopt(holder_->easy, CURLOPT_HTTPHEADER, list);
  curl_slist_free_all(holder_->headerList);
  holder_->headerList = list;
}

void CurlHttpClient::applyBody(System::Net::IHttpBody& body) {
  CURL* h = holder_->easy;
  switch (body.kind()) {
    case System::Net::IHttpBody::Raw: {
      std::string text = body.toString();
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(text.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, text.c_str());
      break;
    }
    case System::Net::IHttpBody::Form: {
      curl_mime* mime = curl_mime_init(h);
      for (const auto& [name, value] : static_cast<FormHttpBody&>(body).buildForm()) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
      }
      curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
      curl_mime_free(holder_->mime);
      holder_->mime = mime;
      break;
    }
    case System::Net::IHttpBody::Binary: {
      const char* data = nullptr;
      size_t size = 0;
      if (!body.getBuffer(&data, &size)) break;
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, size ? data : "");
      break;
    }
    default:
      break;
  }
}

HttpResponse CurlHttpClient::perform(const CancelTokenPtr& token) {
  CURL* h = holder_->easy;
  CURLM* multi = threadMulti();
  if (!h || !multi) return HttpResponse(HttpError(-1, "invalid curl handle"));
  holder_->errorBuffer[0] = '\0';
  std::string headerText, bodyText;
  WriteContext writeContext{token.get(), writeData_ ? writeData_ : &bodyText, bodyLimit_};
  ProgressContext progressContext{token.get(), progress_, progressData_};
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlHttpClient::onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &writeContext);
  if (read_) {
    curl_easy_setopt(h, CURLOPT_READFUNCTION, read_);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progressContext);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  CURLcode result = CURLE_OK;
  bool cancelledHere = false;
  bool stalled = false;
  curl_off_t movedBefore = -1;
  auto lastMove = std::chrono::steady_clock::now();
  curl_multi_add_handle(multi, h);
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    bool done = false;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (isCancelled(token.get())) {
      cancelledHere = true;
      break;
    }
    if (stallSeconds_ > 0) {
      curl_off_t down = 0, up = 0;
      curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &down);
      curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &up);
      auto now = std::chrono::steady_clock::now();
      if (down + up != movedBefore) {
        movedBefore = down + up;
        lastMove = now;
      } else if (now - lastMove >= std::chrono::seconds(stallSeconds_)) {
        stalled = true;
        break;
      }
    }
    curl_multi_poll(multi, nullptr, 0, kCancelPollMs, nullptr);
  }
  curl_multi_remove_handle(multi, h);
  // However the token stopped it (a sink, the progress hook or the wait),
  // a cancelled transfer ends as the write error.
  if (stalled) {
    result = CURLE_OPERATION_TIMEDOUT;
    std::snprintf(holder_->errorBuffer, CURL_ERROR_SIZE, "No data for %ld seconds", stallSeconds_);
  }
  if (cancelledHere || (result == CURLE_ABORTED_BY_CALLBACK && isCancelled(token.get()))) {
    result = CURLE_WRITE_ERROR;
    std::snprintf(holder_->errorBuffer, CURL_ERROR_SIZE, "%s", curl_easy_strerror(CURLE_WRITE_ERROR));
  } else if (writeContext.overLimit) {
    result = CURLE_FILESIZE_EXCEEDED;
    std::snprintf(holder_->errorBuffer, CURL_ERROR_SIZE, "answer larger than %zu bytes", bodyLimit_);
  } else if (result == CURLE_TOO_MANY_REDIRECTS) {
    // The library keeps the first text of a transfer, which may belong to
    // a connection it retried on the way.
    std::snprintf(holder_->errorBuffer, CURL_ERROR_SIZE, "too many redirects: more than %ld", maxRedirects_);
  }

  long httpCode = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &httpCode);
  int32_t status = result != CURLE_OK ? int32_t(result) : int32_t(httpCode);
  double totalTime = 0;
  curl_easy_getinfo(h, CURLINFO_TOTAL_TIME, &totalTime);
  const char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  std::string errorText = result == CURLE_OK ? std::string() : std::string(holder_->errorBuffer);
  if (result != CURLE_OK && errorText.empty()) errorText = curl_easy_strerror(result);
  return HttpResponse(HttpMessage::parseHeaderBlock(headerText), std::move(bodyText), status,
                      effective ? effective : "", totalTime, HttpError(int32_t(result), errorText));
}

}  // namespace System::Net::Http
