#include "login_methods.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "json_message.h"

namespace api_service {
namespace {

// Status codes the client tells apart: no such account, account disabled;
// a wrong password, a wrong code or a bad request is refused with 3.
constexpr int kNoAccount = 5;
constexpr int kRefused = 3;
constexpr int kDisabled = 7;
constexpr int kNotLoggedIn = 16;

std::string hex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Passwords are kept as SHA-256 of salt + password, never as they are.
std::string password_hash(const std::string& salt, const std::string& password) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const std::string text = salt + password;
  if (!EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr)) throw std::runtime_error("sha256 failed");
  return hex(digest, n);
}

bool same_text(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string new_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  return hex(bytes, sizeof bytes);
}

struct Accounts {
  nlohmann::json list;                        // the data file's "Accounts"
  std::map<std::string, std::string> tokens;  // token -> account
  std::map<std::string, std::string> codes;   // code request id -> phone
  std::string code;                           // the text-message code every request "sends"

  nlohmann::json* by_token(const RequestHeaders& headers) {
    const auto token = headers.find("token");
    if (token == headers.end()) return nullptr;
    const auto owner = tokens.find(token->second);
    return owner == tokens.end() ? nullptr : find(owner->second);
  }

  static void set_password(nlohmann::json& a, const std::string& password) {
    unsigned char salt[8];
    if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("no random bytes");
    a["salt"] = hex(salt, sizeof salt);
    a["password_sha256"] = password_hash(a["salt"], password);
  }

  nlohmann::json* find(const std::string& key) {
    for (auto& a : list)
      if (a.value("account", "") == key || (!key.empty() && a.value("phone", "") == key)) return &a;
    return nullptr;
  }
};

nlohmann::json login_reply(const nlohmann::json& a, const std::string& token) {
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

AccountOfCall add_login_methods(MethodTable& table, const nlohmann::json& data) {
  auto accounts = std::make_shared<Accounts>();
  accounts->list = data.value("Accounts", nlohmann::json::array());

  table.add_unary("appApi.Engine.Login", [accounts](const auto& request, google::protobuf::Message& reply, const auto&) {
    const auto r = request_json(request);
    nlohmann::json* a = accounts->find(r.value("key", ""));
    if (!a) return UnaryReply{{kNoAccount, "account not found"}};
    if (a->value("disabled", false)) return UnaryReply{{kDisabled, "account disabled"}};
    if (!same_text(password_hash(a->value("salt", ""), r.value("password", "")), a->value("password_sha256", "")))
      return UnaryReply{{kRefused, "wrong account or password"}};
    const std::string token = new_token();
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
    if (r.value("stage_id", "0") == "0" || r.value("grade_id", "0") == "0")
      return UnaryReply{{kRefused, "a stage and a grade are needed"}};
    (*a)["stage"] = std::stoll(r.value("stage_id", "0"));
    (*a)["grade"] = std::stoll(r.value("grade_id", "0"));
    return UnaryReply{};
  });

  accounts->code = data.value("VerificationCode", "");
  table.add_unary("appApi.Engine.GenerateCode", [accounts](const auto& request, google::protobuf::Message& reply, const auto&) {
    const auto r = request_json(request);
    const std::string phone = r.value("phone", "");
    if (phone.empty() || !accounts->find(phone)) return UnaryReply{{kNoAccount, "no account with this phone"}};
    const std::string id = new_token();
    accounts->codes[id] = phone;
    fill_reply(reply, {{"request_id", id}});
    return UnaryReply{};
  });

  table.add_unary("appApi.Engine.ForgetPassword", [accounts](const auto& request, google::protobuf::Message& reply, const auto&) {
    const auto r = request_json(request);
    nlohmann::json* a = accounts->find(r.value("phone", ""));
    if (!a) return UnaryReply{{kNoAccount, "no account with this phone"}};
    const auto sent = accounts->codes.find(r.value("request_id", ""));
    if (sent == accounts->codes.end() || sent->second != r.value("phone", "") || accounts->code.empty() ||
        !same_text(r.value("code", ""), accounts->code))
      return UnaryReply{{kRefused, "wrong code"}};
    accounts->codes.erase(sent);
    Accounts::set_password(*a, r.value("password", ""));
    fill_reply(reply, {{"account", a->value("account", "")}, {"avatar", a->value("avatar", "")}});
    return UnaryReply{};
  });

  table.add_unary("appApi.Engine.SetPassword", [accounts](const auto& request, google::protobuf::Message&, const auto& headers) {
    nlohmann::json* a = accounts->by_token(headers);
    if (!a) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    const auto r = request_json(request);
    if (r.value("password", "").empty() || r.value("password", "") != r.value("password_confirm", ""))
      return UnaryReply{{kRefused, "the passwords differ"}};
    Accounts::set_password(*a, r.value("password", ""));
    (*a)["should_modify_password"] = false;
    return UnaryReply{};
  });

  return [accounts](const RequestHeaders& headers) {
    const nlohmann::json* a = accounts->by_token(headers);
    return a ? a->value("account", "") : std::string();
  };
}

}  // namespace api_service
