// What a transfer gives back: headers, body (empty when the caller had its own
// sink), status (the final HTTP status, or the failure code when the
// transfer did not complete), the URL after redirects, the time taken and
// the transfer error.
#pragma once

#include <string>

#include "HttpError.h"
#include "HttpMessage.h"

namespace System::Net::Http {

class HttpResponse {
 public:
  // A request refused before the transfer: status is the error's code.
  explicit HttpResponse(HttpError error) : status_(error.code), error_(std::move(error)) {}
  HttpResponse(HttpMessage message, std::string body, int32_t status, std::string effectiveUrl, double totalTime,
               HttpError error)
      : message_(std::move(message)),
        body_(std::move(body)),
        status_(status),
        effectiveUrl_(std::move(effectiveUrl)),
        totalTime_(totalTime),
        error_(std::move(error)) {}

  HttpMessage message() const { return message_; }
  std::string body() const { return body_; }
  int32_t status() const { return status_; }
  std::string effectiveUrl() const { return effectiveUrl_; }
  double totalTime() const { return totalTime_; }
  HttpError error() const { return error_; }

 private:
  HttpMessage message_;
  std::string body_;
  int32_t status_ = 0;
  std::string effectiveUrl_;
  double totalTime_ = 0;
  HttpError error_{0, ""};
};

// The text a failed request reports: the answer's body when the server
// answered (an HTTP error status), else the transfer's error text. A
// transfer that failed midway (cancelled, timed out, cut) reports its error,
// never the part of the body that had arrived.
inline std::string errorText(const HttpResponse& response) {
  if (response.error().code != 0) return response.error().message;
  std::string body = response.body();
  return body.empty() ? response.error().message : body;
}

}  // namespace System::Net::Http
