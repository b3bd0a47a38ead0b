/*
 * Turns a finished HttpResponse into script events. A "success" or "error" event and then
 * "complete" are raised together in one call, so the script receives them in that order.
 */
#include "NetResponse.h"

#include "ScriptJson.h"

using engine::value;

namespace {

value successValue(const std::string& method, const value& options, const std::string& body,
                   const System::Net::Http::HttpMessage& message) {
  if (method == "HEAD") {
    value headers = value::make_map();
    for (const auto& [name, text] : message.headers()) headers.set_item(name, value(text));
    return headers;
  }
  value output = options.get_item("output");
  // A non-symbol output, such as a plain string, counts as no kind and falls through to the symbol
  // case at the end.
  const std::string kind = output.is_symbol() ? output.str() : std::string();
  if (kind == "string") return value(body);
  if (kind == "stream") return value();
  if (kind == "bytes") return value::make_bytes(body.data(), body.size());
  if (kind == "json") return value(jsonStringLiteral(body));
  return value::symbol(body);
}

}  // namespace

void deliverResponse(const runtime::LifeToken& life, const std::string& method, const value& options,
                     const System::Net::Http::HttpResponse& response,
                     const System::Net::Http::CancelTokenPtr& token) {
  // A cancelled request raises neither event, not even "complete".
  if (token && token->cancelled()) return;
  int status = response.status();
  runtime::Event result;
  if (status == 200) {
    result = {"success", successValue(method, options, response.body(), response.message()), status};
  } else {
    result = {"error", value(System::Net::Http::errorText(response)), status};
  }
  runtime::raise(life, options, {result, {"complete", value::null(), status}});
}
