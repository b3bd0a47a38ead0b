// The sample accounts of the data file, shared by the account and the
// personal-settings methods: tokens of logged-in pupils, code requests,
// salted password hashes.
#pragma once

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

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
// The request as protobuf's JSON mapping (field names as declared; 64-bit
// integers come as texts).
nlohmann::json request_json(const google::protobuf::Message& request);
void fill(google::protobuf::Message& reply, const nlohmann::json& j);

}  // namespace api_service
