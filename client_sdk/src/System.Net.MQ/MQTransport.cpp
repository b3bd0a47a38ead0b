/*
 * Signs and sends one publish POST over a curl handle from the pool, then turns the answer into a
 * response or an exception. post calls postOnce in a loop that retries only 5xx answers. A
 * transfer failure thrown by postOnce leaves post at once. The curl callbacks gather the body and
 * the x-mq-request-id header into an Answer.
 */
#include "System.Net.MQ/MQTransport.h"

#include <strings.h>

#include <thread>

#include "System.Net.MQ/MQException.h"
#include "System.Net.MQ/MessageXml.h"
#include "System.Net.MQ/RequestSignature.h"

namespace mq {
namespace http {
namespace sdk {

namespace {

// Write callback that appends each chunk to the body string. Returning the full byte count lets
// curl go on, since any other count aborts the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Header callback, called once per header line including the status line. It keeps the trimmed
// value of x-mq-request-id, matched without regard to case, e.g. "X-MQ-Request-Id:  ab1" ending in
// CR LF gives "ab1". A later matching line overwrites an earlier one.
size_t readRequestId(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  static const std::string name = "x-mq-request-id:";
  if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
    std::string value = line.substr(name.size());
    auto first = value.find_first_not_of(" \t");
    auto last = value.find_last_not_of(" \t\r\n");
    *static_cast<std::string*>(out) = first == std::string::npos ? "" : value.substr(first, last - first + 1);
  }
  return size * count;
}

// Frees the request's header list when postOnce leaves, also when it throws. A failed append
// returns null and leaves the old list, so list is replaced only on success and is still freed.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) throw MQExceptionBase("MQExceptionBase: out of memory");
    list = next;
  }
};

// Whether a failed transfer may have put its request on the wire: not
// when it never connected, nor when no byte of it was sent.
bool requestSent(CURL* curl, CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
      return false;
    default:
      break;
  }
  long headerBytes = 0;
  curl_off_t bodyBytes = 0;
  curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &headerBytes);
  curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &bodyBytes);
  return headerBytes > 0 || bodyBytes > 0;
}

}  // namespace

MQTransport::MQTransport(const std::string& endpoint, std::string accessId, std::string accessKey, size_t poolSize,
                         std::chrono::milliseconds timeout, std::chrono::milliseconds connectTimeout)
    : accessId_(std::move(accessId)),
      accessKey_(std::move(accessKey)),
      timeout_(timeout),
      connectTimeout_(connectTimeout),
      handles_(poolSize) {
  baseUrl_ = endpoint;
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
  auto scheme = baseUrl_.find("://");
  if (scheme == std::string::npos) {
    baseUrl_ = "http://" + baseUrl_;
    scheme = 4;
  }
  host_ = baseUrl_.substr(scheme + 3);
  host_ = host_.substr(0, host_.find('/'));
}

MQTransport::Answer MQTransport::postOnce(const std::string& resource, const std::string& xml,
                                          std::chrono::milliseconds timeout) {
  auto handle = handles_.take();
  CURL* curl = handle.get();
  // The signed text and the Date header take this one string, so the date they carry is the same.
  const std::string date = httpDate(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
  const std::string sign = signature(accessKey_, textToSign("POST", kContentType, date, {{"x-mq-version", kVersion}},
                                                            resource));
  HeaderList headers;
  headers.add("Host: " + host_);
  headers.add(std::string("Content-Type: ") + kContentType);
  headers.add("Date: " + date);
  headers.add(std::string("x-mq-version: ") + kVersion);
  headers.add("Content-Length: " + std::to_string(xml.size()));
  headers.add("Authorization: MQ " + accessId_ + ":" + sign);
  headers.add("Connection: keep-alive");
  headers.add("Expect:");  // no 100-continue round trip for larger bodies

  const std::string url = baseUrl_ + resource;
  Answer answer;
  char curlError[CURL_ERROR_SIZE] = {0};
  // An easy handle keeps its options from earlier transfers, so every option, the callback data
  // pointers included, is set again for this request.
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // POSTFIELDS points at xml without copying it, so xml has to outlive curl_easy_perform.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, xml.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(xml.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  // A positive per-call timeout wins, otherwise the client's applies: 0 gives timeout_, and 500 ms
  // gives 500.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long((timeout > timeout.zero() ? timeout : timeout_).count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeout_.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &readRequestId);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.requestId);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    // The error buffer's detail is used when curl filled it; otherwise the generic text for the
    // code is used.
    std::string text = curlError[0] ? curlError : curl_easy_strerror(rc);
    throw MQTransferException("MQExceptionBase: curl error " + std::to_string(int(rc)) + ": " + text,
                              requestSent(curl, rc));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  answer.status = int(status);
  return answer;
}

PublishMessageResponse MQTransport::post(const std::string& resource, const std::string& xml,
                                         std::chrono::milliseconds timeout) {
  Answer answer;
  for (int attempt = 0;; ++attempt) {
    answer = postOnce(resource, xml, timeout);
    // Only 5xx answers are retried. With kRetriesOn5xx at 2, a steady 503 is sent three times,
    // with pauses of 200 ms and then 400 ms, and the third answer is kept.
    if (answer.status < 500 || answer.status > 599 || attempt == kRetriesOn5xx) break;
    std::this_thread::sleep_for(kRetryPause * (attempt + 1));
  }
  auto doc = parseXmlDocument(answer.body);
  // Success needs status 201, a Message root and a non-empty MessageId. fields[] yields an empty
  // string for a missing child.
  if (answer.status == 201 && doc && doc->root == "Message" && !doc->fields["MessageId"].empty()) {
    PublishMessageResponse resp;
    resp.status = answer.status;
    resp.messageId = doc->fields["MessageId"];
    resp.messageBodyMD5 = doc->fields["MessageBodyMD5"];
    resp.requestId = answer.requestId;
    return resp;
  }
  if (doc && doc->root == "Error") {
    auto& f = doc->fields;
    // The RequestId in the error document takes precedence over the header's.
    std::string requestId = f.count("RequestId") ? f["RequestId"] : answer.requestId;
    throw MQServerException(answer.status, f["Code"], f["Message"], requestId, f["HostId"]);
  }
  // Anything else, such as a body that is not XML or a 201 without a MessageId, is reported with
  // its raw body.
  throw MQExceptionBase("MQExceptionBase: unexpected answer, HTTP " + std::to_string(answer.status) + ": " +
                        answer.body);
}

}  // namespace sdk
}  // namespace http
}  // namespace mq
