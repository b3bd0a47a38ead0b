// Turns a request's options into URL, headers (with the method under
// "HttpMethod") and body.
#pragma once

#include <memory>
#include <string>

#include "System.Net.Curl/HttpMessage.h"
#include "System.Net.Curl/IHttpBody.h"
#include "engine/value.h"

class ProtoLoader;

struct NetRequest {
  std::string url;
  System::Net::Http::HttpMessage headers;
  std::unique_ptr<System::Net::IHttpBody> body;

  std::string method() const { return headers.header("HttpMethod"); }
};

// False when the options make no request (method, URL or body data of the
// wrong kind). A message body ("requestName") without a loader throws
// "not set proto path.", one that cannot be built "not found request
// message type." (std::runtime_error).
bool parseRequest(const ProtoLoader* loader, const engine::value& options, NetRequest& out);

// The body kind named by the "protocol" symbol, with its Content-Type; a
// plain string is no protocol. False for unusable data or an unknown kind.
bool buildBody(const engine::value& options, NetRequest& request);
