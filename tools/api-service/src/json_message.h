// Requests and replies as JSON (protobuf's JSON mapping, field names as the
// proto files write them), for methods answered from sample data.
#pragma once

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

namespace api_service {

nlohmann::json request_json(const google::protobuf::Message& request);

// Every field, those at their defaults included (stored results and
// learning records read back).
nlohmann::json message_json(const google::protobuf::Message& message);

// Throws when the JSON does not fit the reply's type (sample data at fault).
void fill_reply(google::protobuf::Message& reply, const nlohmann::json& j);

}  // namespace api_service
