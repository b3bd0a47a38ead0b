/*
 * Builds a NetRequest from script options in two steps. parseRequest sets the method
 * pseudo-header, the URL, the script's headers and an optional protobuf body. buildBody may then
 * replace the body and set Content-Type according to the "protocol" symbol. Method and protocol
 * names are matched exactly; an unknown one yields false instead of an exception.
 */
#include "NetRequestParser.h"

#include <stdexcept>
#include <unordered_map>

#include "ScriptJson.h"
#include "System.Net.Curl/BinaryHttpBody.h"
#include "System.Net.Curl/FormHttpBody.h"
#include "System.Net.Curl/RawHttpBody.h"
#include "System.Net.Curl/UrlEncode.h"
#include "net-asset/ProtoLoader.h"
#include "net-asset/ScriptObjectPairs.h"
#include "net-asset/ScriptText.h"

using namespace System::Net::Http;
using engine::value;

namespace {

// Script type name to HTTP verb, compared case-sensitively, so "GET" or "Post" is not a known
// type.
const char* const kMethods[][2] = {{"get", "GET"}, {"post", "POST"}, {"put", "PUT"}, {"delete", "DELETE"},
                                   {"head", "HEAD"}};

// Serialises the "request" value as a protobuf message of the "requestName" type into a binary
// body.
std::unique_ptr<System::Net::IHttpBody> messageBody(const ProtoLoader* loader, const value& options) {
  if (!loader) throw std::runtime_error("not set proto path.");
  auto message = ProtoLoader::createMessage(loader, simpleText(options.get_item("requestName")),
                                            options.get_item("request"));
  if (!message) throw std::runtime_error("not found request message type.");
  std::string bytes = message->SerializeAsString();
  auto body = std::make_unique<BinaryHttpBody>();
  body->setData(bytes.data(), bytes.size());
  return body;
}

}  // namespace

bool parseRequest(const ProtoLoader* loader, const value& options, NetRequest& out) {
  std::string type = simpleText(options.get_item("type"));
  bool known = false;
  for (const auto& m : kMethods) {
    if (type == m[0]) {
      // The verb travels as a header entry that NetRequest::method reads back.
      out.headers.setHeader("HttpMethod", m[1]);
      known = true;
      break;
    }
  }
  if (!known) return false;
  value url = options.get_item("url");
  if (!url.is_string()) return false;
  out.url = url.str();
  for (const auto& [name, text] : ScriptObjectPairs::enumerate(options.get_item("headers")))
    out.headers.setHeader(name, text);
  // A protobuf body set here is replaced when the protocol is multipart, json, raw or binary. With
  // "basic" it is kept, and only the query string is added.
  if (options.get_item("requestName").is_string()) out.body = messageBody(loader, options);
  return buildBody(options, out);
}

bool buildBody(const value& options, NetRequest& request) {
  value protocol = options.get_item("protocol");
  if (!protocol.is_symbol()) return true;
  value params = options.get_item("params");
  std::unordered_map<std::string, std::string> fields;
  // insert keeps the first of duplicate keys. The unordered_map also drops the object's order, so
  // form fields are added in hash order.
  for (auto& pair : ScriptObjectPairs::enumerate(params)) fields.insert(std::move(pair));
  const std::string& kind = protocol.str();
  if (kind == "basic") {
    request.headers.setHeader("Content-Type", "application/x-www-form-urlencoded");
    // basic puts the params into the URL query and leaves the body as parseRequest set it.
    request.url = buildQueryString(request.url, fields);
  } else if (kind == "multipart") {
    request.headers.setHeader("Content-Type", "multipart/form-data");
    auto form = std::make_unique<FormHttpBody>();
    for (const auto& [name, text] : fields) form->addField(name, text);
    request.body = std::move(form);
  } else if (kind == "json") {
    request.headers.setHeader("Content-Type", "application/json");
    auto raw = std::make_unique<RawHttpBody>();
    // json serialises the whole params value, so an array or number params becomes its JSON text
    // as well.
    raw->setText(scriptJson(params));
    request.body = std::move(raw);
  } else if (kind == "raw") {
    if (!params.is_string()) return false;
    request.headers.setHeader("Content-Type", "text/plain");
    auto raw = std::make_unique<RawHttpBody>();
    raw->setText(params.str());
    request.body = std::move(raw);
  } else if (kind == "binary") {
    // No Content-Type is set for binary; only the headers the script gave apply.
    if (!params.is_bytes()) return false;
    auto binary = std::make_unique<BinaryHttpBody>();
    binary->setData(params.bytes().data(), params.bytes().size());
    request.body = std::move(binary);
  } else {
    return false;
  }
  return true;
}
