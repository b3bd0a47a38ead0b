#include "composition_methods.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "course_state.h"
#include "json_message.h"

namespace api_service {
namespace {

using nlohmann::json;

constexpr int kNotLoggedIn = 16;
constexpr int kInternal = 13;

using Handler = std::function<void(const json& summary, google::protobuf::Message& reply)>;

// Read at every call, as the course methods read the same file; a logged-in
// pupil only, and a broken file fails the call instead of the service.
UnaryHandler summary_method(const std::string& file, AccountOfCall account_of, Handler handler) {
  return [file, account_of, handler](const google::protobuf::Message&, google::protobuf::Message& reply,
                                     const RequestHeaders& headers) {
    if (account_of(headers).empty()) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    try {
      const json list = read_courses(file);
      const json summary = list.contains("composition") && list["composition"].is_object() ? list["composition"] : json::object();
      handler(summary, reply);
      return UnaryReply{};
    } catch (const std::exception& e) {
      return UnaryReply{{kInternal, e.what()}};
    }
  };
}

}  // namespace

void add_composition_methods(MethodTable& table, const std::string& courses_file, AccountOfCall account_of) {
  table.add_unary("appApi.Engine.GetMaxScoreRank",
                  summary_method(courses_file, account_of, [](const json& s, google::protobuf::Message& reply) {
                    fill_reply(reply, {{"score", s.value("score", 0.0)}, {"rank", s.value("rank", 0.0)}});
                  }));
}

}  // namespace api_service
