// The sample accounts of the data file, shared by the account and the
// personal-settings methods: tokens of logged-in pupils, code requests,
// salted password hashes.
#pragma once

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "json_message.h"
#include "method_table.h"

namespace api_service {

// Status codes the client tells apart: no such account, account disabled,
// not logged in; a wrong password, a wrong code or a bad request is
// refused with 3.
constexpr int kNoAccount = 5;
constexpr int kRefused = 3;
constexpr int kDisabled = 7;
constexpr int kNotLoggedIn = 16;

struct Accounts {
  nlohmann::json list;                        // the data file's "Accounts"
  std::map<std::string, std::string> tokens;  // token -> account
  std::map<std::string, std::string> codes;   // code request id -> phone
  std::string code;                           // the text-message code every request "sends"

  nlohmann::json* by_token(const RequestHeaders& headers);
  nlohmann::json* find(const std::string& key);  // by account name or phone
  static void set_password(nlohmann::json& a, const std::string& password);
  static bool password_matches(const nlohmann::json& a, const std::string& password);
  // Whether request_id was issued for phone and code is the one sent; a
  // matching request is used up.
  bool take_code(const std::string& request_id, const std::string& phone, const std::string& code);
};

std::string hex(const unsigned char* bytes, size_t n);
std::string new_token();
bool same_text(const std::string& a, const std::string& b);
// The account name of a call's "token" header ("" when the token is
// unknown), so other methods can keep state per account.
using AccountOfCall = std::function<std::string(const RequestHeaders&)>;
AccountOfCall account_of_call(std::shared_ptr<Accounts> accounts);

}  // namespace api_service
