#include "call_failures.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace api_service {

void add_call_failures(MethodTable& table, const nlohmann::json& data) {
  const nlohmann::json fails = data.value("CallFails", nlohmann::json::object());
  if (!fails.is_object()) throw std::runtime_error("\"CallFails\" is not an object of method names and counts");
  for (const auto& [name, count] : fails.items()) {
    const std::string full = "appApi.Engine." + name;
    UnaryHandler answer = table.unary_handler(full);
    if (!answer) throw std::runtime_error("\"CallFails\" names " + name + ", which is no method of appApi.Engine");
    if (!count.is_number_integer() || count.get<long long>() < 0)
      throw std::runtime_error("\"CallFails\" of " + name + " is no count");
    auto left = std::make_shared<std::atomic<long long>>(count.get<long long>());
    table.add_unary(full, [answer, left, name](const google::protobuf::Message& request, google::protobuf::Message& reply,
                                               const RequestHeaders& headers) {
      if (left->fetch_sub(1) > 0) return UnaryReply{{13, name + " fails on purpose"}};
      return answer(request, reply, headers);
    });
  }
}

}  // namespace api_service
