/*
 * Turns protobuf messages into nlohmann JSON by printing them with protobuf's JSON mapping, with
 * proto field names kept, and parsing the text back. fill_reply goes the other way and throws a
 * runtime_error naming the reply type when the JSON does not fit.
 */
#include "json_message.h"

#include <google/protobuf/util/json_util.h>

#include <stdexcept>
#include <string>

namespace api_service {

nlohmann::json request_json(const google::protobuf::Message& request) {
  std::string text;
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  (void)google::protobuf::util::MessageToJsonString(request, &text, options);
  return nlohmann::json::parse(text.empty() ? "{}" : text);
}

nlohmann::json message_json(const google::protobuf::Message& message) {
  std::string text;
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  // Unlike request_json, this prints fields at their defaults too, so readers find zeros and empty
  // strings instead of absent keys.
  options.always_print_primitive_fields = true;
  (void)google::protobuf::util::MessageToJsonString(message, &text, options);
  return nlohmann::json::parse(text.empty() ? "{}" : text);
}

void fill_reply(google::protobuf::Message& reply, const nlohmann::json& j) {
  auto st = google::protobuf::util::JsonStringToMessage(j.dump(), &reply);
  if (!st.ok()) throw std::runtime_error("sample data does not fit " + reply.GetTypeName() + ": " + st.ToString());
}

}  // namespace api_service
