/*
 * Registers the account methods on the method table. They all share one Accounts object built from
 * the data file's "Accounts" list, which is returned for the other method groups. Login issues a
 * token tied to the account, and SetUserStage, SetPassword and GenerateCode for a new phone find
 * the caller by that token in the headers. GenerateCode stores a request id with the phone, and
 * ForgetPassword must present the id with the code before the password changes. The stage list and
 * the verification code come from the data file.
 */
#include "login_methods.h"

#include <memory>

#include "json_message.h"

namespace api_service {
namespace {

nlohmann::json login_reply(const nlohmann::json& a, const std::string& token) {
  // Missing account fields become zero, empty or false, so the reply has every field even for
  // sparse sample accounts.
  return {{"token", token},
          {"basic", {{"id", a.value("id", 0)}, {"account", a.value("account", "")}, {"name", a.value("name", "")},
                     {"nickname", a.value("nickname", "")}, {"avatar", a.value("avatar", "")}, {"phone", a.value("phone", "")},
                     {"school_id", a.value("school_id", 0)}, {"corp_id", a.value("corp_id", 0)},
                     {"should_modify_password", a.value("should_modify_password", false)}}},
          {"profile", a.value("profile", nlohmann::json::object())},
          {"stage", {{"id", a.value("stage", 0)}}},
          {"grade", {{"id", a.value("grade", 0)}}}};
}

}  // namespace

std::shared_ptr<Accounts> add_login_methods(MethodTable& table, const nlohmann::json& data) {
  auto accounts = std::make_shared<Accounts>();
  accounts->list = data.value("Accounts", nlohmann::json::array());

  table.add_unary("appApi.Engine.Login", [accounts](const auto& request, google::protobuf::Message& reply, const auto&) {
    const auto r = request_json(request);
    nlohmann::json* a = accounts->find(r.value("key", ""));
    // The checks run in order: unknown key, disabled account, wrong password. A token is made only
    // after all of them pass.
    if (!a) return UnaryReply{{kNoAccount, "account not found"}};
    if (a->value("disabled", false)) return UnaryReply{{kDisabled, "account disabled"}};
    if (!Accounts::password_matches(*a, r.value("password", "")))
      return UnaryReply{{kRefused, "wrong account or password"}};
    const std::string token = new_token();
    // Each login adds a token, and earlier tokens are kept.
    accounts->tokens[token] = a->value("account", "");
    fill_reply(reply, login_reply(*a, token));
    return UnaryReply{};
  });

  const nlohmann::json stages = data.value("GetStageList", nlohmann::json::object());
  table.add_unary("appApi.Engine.GetStageList", [stages](const auto&, google::protobuf::Message& reply, const auto&) {
    fill_reply(reply, stages);
    return UnaryReply{};
  });

  table.add_unary("appApi.Engine.SetUserStage", [accounts](const auto& request, google::protobuf::Message&, const auto& headers) {
    nlohmann::json* a = accounts->by_token(headers);
    if (!a) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    const auto r = request_json(request);
    // The ids arrive as strings. If either is "0" or absent the request is refused; otherwise both
    // are stored as numbers.
    if (r.value("stage_id", "0") == "0" || r.value("grade_id", "0") == "0")
      return UnaryReply{{kRefused, "a stage and a grade are needed"}};
    (*a)["stage"] = std::stoll(r.value("stage_id", "0"));
    (*a)["grade"] = std::stoll(r.value("grade_id", "0"));
    return UnaryReply{};
  });

  // This is the single verification code from the data file, empty when absent.
  accounts->code = data.value("VerificationCode", "");
  table.add_unary("appApi.Engine.GenerateCode", [accounts](const auto& request, google::protobuf::Message& reply, const auto& headers) {
    const auto r = request_json(request);
    const std::string phone = r.value("phone", "");
    // A logged-in pupil may ask for a code for any phone (binding a new
    // one); otherwise the phone must belong to an account.
    const bool for_new_phone = accounts->by_token(headers) && phone.size() == 11 &&
                               phone.find_first_not_of("0123456789") == std::string::npos;
    // An empty phone is always refused. An eleven-digit phone passes for a logged-in caller even
    // without an account.
    if (phone.empty() || (!for_new_phone && !accounts->find(phone)))
      return UnaryReply{{kNoAccount, "no account with this phone"}};
    const std::string id = new_token();
    // The request id is kept with the phone for the later take_code.
    accounts->codes[id] = phone;
    fill_reply(reply, {{"request_id", id}});
    return UnaryReply{};
  });

  table.add_unary("appApi.Engine.ForgetPassword", [accounts](const auto& request, google::protobuf::Message& reply, const auto&) {
    const auto r = request_json(request);
    nlohmann::json* a = accounts->find(r.value("phone", ""));
    if (!a) return UnaryReply{{kNoAccount, "no account with this phone"}};
    // The account is looked up before the code, so an unknown phone answers kNoAccount even with a
    // right code.
    if (!accounts->take_code(r.value("request_id", ""), r.value("phone", ""), r.value("code", "")))
      return UnaryReply{{kRefused, "wrong code"}};
    Accounts::set_password(*a, r.value("password", ""));
    fill_reply(reply, {{"account", a->value("account", "")}, {"avatar", a->value("avatar", "")}});
    return UnaryReply{};
  });

  table.add_unary("appApi.Engine.SetPassword", [accounts](const auto& request, google::protobuf::Message&, const auto& headers) {
    nlohmann::json* a = accounts->by_token(headers);
    if (!a) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    const auto r = request_json(request);
    // An empty password, or one unlike its confirmation, is refused. A successful change also
    // clears should_modify_password.
    if (r.value("password", "").empty() || r.value("password", "") != r.value("password_confirm", ""))
      return UnaryReply{{kRefused, "the passwords differ"}};
    Accounts::set_password(*a, r.value("password", ""));
    (*a)["should_modify_password"] = false;
    return UnaryReply{};
  });
  return accounts;
}

}  // namespace api_service
