/*
 * Registers the methods that change a pupil's account. Each handler first finds the caller's
 * account from the request headers and refuses when there is none. It then reads the request as
 * JSON (or, for the avatar, field by field through reflection) and edits the account's JSON in
 * place through the pointer Accounts returns. Phone checks, phone changes and password resets by
 * phone all need a code accepted by take_code. The avatar upload names the picture by its content
 * hash and answers its address under the share host.
 */
#include "settings_methods.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace api_service {
namespace {

constexpr int kExists = 6;        // the new phone belongs to another account
constexpr int kWrongOld = 9;      // the old password does not match
constexpr size_t kMaxAvatar = 1024 * 1024;

// Accepts the key as a JSON number or as decimal text, so 12 and "12" both give 12. An absent key,
// another JSON type, or text strtoll cannot read gives 0.
int64_t number(const nlohmann::json& r, const char* key) {
  const auto v = r.find(key);
  if (v == r.end()) return 0;
  if (v->is_number()) return v->get<int64_t>();
  if (v->is_string()) return std::strtoll(v->get<std::string>().c_str(), nullptr, 10);
  return 0;
}

bool good_password(const std::string& p) {
  // Passing the byte as unsigned char keeps bytes above 127 from becoming negative arguments to
  // isalnum. In the C locale, only ASCII letters and digits pass.
  return p.size() >= 6 && p.size() <= 16 && std::all_of(p.begin(), p.end(), [](unsigned char c) { return std::isalnum(c); });
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr)) throw std::runtime_error("sha256 failed");
  // n is the digest length OpenSSL reports, 32 bytes for SHA-256, so the hex text has 64 digits.
  return hex(digest, n);
}

// ".png", ".jpg" or ".jpeg" of the file name, in lower case; "" for others.
std::string picture_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  // substr from the last dot keeps the dot itself, so "Me.PNG" gives ".png" and "a.tar.jpg" gives
  // ".jpg".
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" ? ext : "";
}


}  // namespace

void add_settings_methods(MethodTable& table, const nlohmann::json& data, std::shared_ptr<Accounts> accounts,
                          const Addresses& addresses) {
  table.add_unary("appApi.Engine.UpdateUserInfo", [accounts](const auto& request, google::protobuf::Message&, const auto& headers) {
    nlohmann::json* a = accounts->by_token(headers);
    if (!a) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    const auto r = request_json(request);
    // A token may only edit its own profile: userId must equal the account's id, and a missing
    // userId reads as 0.
    if (number(r, "userId") != a->value("id", int64_t(0))) return UnaryReply{{kRefused, "not this pupil"}};
    (*a)["nickname"] = r.value("nickname", "");
    if (!r.value("avatar", "").empty()) (*a)["avatar"] = r.value("avatar", "");
    auto& p = (*a)["profile"];
    p["sex"] = number(r, "sex");
    p["birthday"] = r.value("birthday", "");
    p["country"] = r.value("country", "");
    // Region codes are stored as the decimal text of the number read, so an absent code becomes
    // "0".
    for (const char* key : {"province", "city", "district"}) p[key] = std::to_string(number(r, key));
    return UnaryReply{};
  });

  // The share host is resolved once here through with_addresses, and the handler captures that
  // text.
  const std::string share_host = with_addresses(data.value("OnlineConfig", nlohmann::json::object())
                                                    .value("config", nlohmann::json::object())
                                                    .value("SHARE_HOST", ""),
                                                addresses);
  // The variable is read once at registration. When it is unset, nothing is written to disk and
  // only the address is answered.
  const char* folder = std::getenv("API_SERVICE_UPLOAD_DIR");
  const std::string upload_dir = folder ? folder : "";
  table.add_unary("appApi.Engine.UploadAvatar", [accounts, share_host, upload_dir](const auto& request,
                                                                                  google::protobuf::Message& reply,
                                                                                  const auto& headers) {
    if (!accounts->by_token(headers)) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    // Fields are read by name through reflection, so the request message must have string fields
    // named body and name.
    const auto* d = request.GetDescriptor();
    const std::string body = request.GetReflection()->GetString(request, d->FindFieldByName("body"));
    const std::string ext = picture_extension(request.GetReflection()->GetString(request, d->FindFieldByName("name")));
    if (body.empty() || ext.empty()) return UnaryReply{{kRefused, "a PNG or JPEG picture is needed"}};
    if (body.size() > kMaxAvatar) return UnaryReply{{kRefused, "picture over 1 MiB"}};
    // The name is the first 32 hex digits of the picture's SHA-256. The same picture therefore
    // always gets the same name, and uploading it again rewrites identical bytes.
    const std::string name = sha256_hex(body).substr(0, 32) + ext;
    if (!upload_dir.empty()) {
      std::filesystem::create_directories(upload_dir);
      std::ofstream out(std::filesystem::path(upload_dir) / name, std::ios::binary | std::ios::trunc);
      out.write(body.data(), std::streamsize(body.size()));
      // The stream state after flush reflects a failed open as well as a failed write.
      if (!out.flush()) return UnaryReply{{13, "cannot store the picture"}};
    }
    fill_reply(reply, {{"path", share_host + "/files/avatar/" + name}});
    return UnaryReply{};
  });

  table.add_unary("appApi.Engine.CheckPhone", [accounts](const auto& request, google::protobuf::Message&, const auto& headers) {
    nlohmann::json* a = accounts->by_token(headers);
    if (!a) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    const auto r = request_json(request);
    const std::string phone = r.value("phone", "");
    // Only the account's current phone is accepted, and a different phone is refused before any
    // code is checked.
    if (phone != a->value("phone", "") || !accounts->take_code(r.value("requestId", ""), phone, r.value("code", "")))
      return UnaryReply{{kRefused, "wrong code"}};
    return UnaryReply{};
  });

  table.add_unary("appApi.Engine.UpdateUserPassword", [accounts](const auto& request, google::protobuf::Message&, const auto& headers) {
    nlohmann::json* a = accounts->by_token(headers);
    if (!a) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    const auto r = request_json(request);
    const std::string password = r.value("password", "");
    if (!good_password(password)) return UnaryReply{{kRefused, "password of 6 to 16 letters or digits needed"}};
    // Type 1 resets by a code sent to the phone and type 2 by the old password. Any other type,
    // including an absent one read as 0, is refused.
    if (number(r, "type") == 1) {
      const std::string phone = r.value("phone", "");
      nlohmann::json* owner = accounts->find(phone);
      // The phone must belong to the caller's own account; a phone of another account gets the
      // same no-account answer.
      if (!owner || owner != a) return UnaryReply{{kNoAccount, "no account with this phone"}};
      if (!accounts->take_code(r.value("requestId", ""), phone, r.value("code", "")))
        return UnaryReply{{kRefused, "wrong code"}};
    } else if (number(r, "type") == 2) {
      if (!Accounts::password_matches(*a, r.value("oldPwd", ""))) return UnaryReply{{kWrongOld, "原密码错误"}};
    } else {
      return UnaryReply{{kRefused, "unknown type"}};
    }
    // This is reached only after the check chosen by type has passed.
    Accounts::set_password(*a, password);
    return UnaryReply{};
  });

  table.add_unary("appApi.Engine.UpdateUserPhone", [accounts](const auto& request, google::protobuf::Message&, const auto& headers) {
    nlohmann::json* a = accounts->by_token(headers);
    if (!a) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    const auto r = request_json(request);
    const std::string phone = r.value("phone", "");
    nlohmann::json* owner = accounts->find(phone);
    // A phone already on this same account passes, so binding the current phone again needs only a
    // valid code.
    if (owner && owner != a) return UnaryReply{{kExists, "该手机号已绑定其他账号"}};
    // Ownership is checked before take_code, so a phone taken by another account is refused
    // without the code being tried.
    if (!accounts->take_code(r.value("requestId", ""), phone, r.value("code", ""))) return UnaryReply{{kRefused, "wrong code"}};
    (*a)["phone"] = phone;
    return UnaryReply{};
  });

}

}  // namespace api_service
