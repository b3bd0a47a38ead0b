#include "statistics_methods.h"

#include <string>

#include "json_message.h"

namespace api_service {
namespace {

nlohmann::json periods_of(const nlohmann::json& data, const nlohmann::json& request) {
  const auto id = request.find("project_id");
  const std::string project = id == request.end() ? "0" : id->is_string() ? id->get<std::string>() : id->dump();
  if (project == "0") return data.value("StatisticsCenter", nlohmann::json::object());
  const nlohmann::json subjects = data.value("StatisticsCenterBySubject", nlohmann::json::object());
  return subjects.contains(project) ? subjects[project] : nlohmann::json::object();
}

}  // namespace

void add_statistics_methods(MethodTable& table, const nlohmann::json& data, std::shared_ptr<Accounts> accounts) {
  table.add_unary("appApi.Engine.StatisticsCenter", [accounts, data](const auto& request, google::protobuf::Message& reply,
                                                                     const auto& headers) {
    if (!accounts->by_token(headers)) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    fill_reply(reply, periods_of(data, request_json(request)));
    return UnaryReply{};
  });
}

}  // namespace api_service
