/*
 * Hex text, comparison that does not stop at the first differing byte, and random tokens serve the
 * Accounts store. It finds an account by the token header or by account name or phone, keeps
 * passwords as salted SHA-256 hashes, and uses up a text-message code request once it matches.
 * account_of_call turns the token lookup into a function that other methods use to key their state
 * per account.
 */
#include "accounts.h"

#include <google/protobuf/util/json_util.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace api_service {
namespace {

// Passwords are kept as SHA-256 of salt + password, never as they are.
std::string password_hash(const std::string& salt, const std::string& password) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const std::string text = salt + password;
  // A failed digest throws rather than returning an empty hash.
  if (!EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr)) throw std::runtime_error("sha256 failed");
  return hex(digest, n);
}

}  // namespace

// Two lowercase digits per byte, high half first: 0xA3 becomes "a3", so n bytes give 2n
// characters.
std::string hex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

bool same_text(const std::string& a, const std::string& b) {
  // Different lengths return false at once; equal lengths are compared with CRYPTO_memcmp, which
  // runs over every byte.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string new_token() {
  unsigned char bytes[24];
  // 24 random bytes give a 48-character token; a failing RAND_bytes throws.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  return hex(bytes, sizeof bytes);
}

nlohmann::json* Accounts::by_token(const RequestHeaders& headers) {
  const auto token = headers.find("token");
  if (token == headers.end()) return nullptr;
  // Yields null when the header is missing, the token is unknown, or the token's account is no
  // longer in the list.
  const auto owner = tokens.find(token->second);
  return owner == tokens.end() ? nullptr : find(owner->second);
}

nlohmann::json* Accounts::find(const std::string& key) {
  for (auto& a : list)
    if (a.value("account", "") == key || (!key.empty() && a.value("phone", "") == key)) return &a;
  return nullptr;
}

void Accounts::set_password(nlohmann::json& a, const std::string& password) {
  unsigned char salt[8];
  // A fresh 8-byte salt (16 hex characters) on each call, so the same password is stored under a
  // different hash each time it is set.
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("no random bytes");
  a["salt"] = hex(salt, sizeof salt);
  a["password_sha256"] = password_hash(a["salt"], password);
}

bool Accounts::password_matches(const nlohmann::json& a, const std::string& password) {
  // An entry without a salt or hash compares a 64-character hash with "", which fails on length.
  return same_text(password_hash(a.value("salt", ""), password), a.value("password_sha256", ""));
}

bool Accounts::take_code(const std::string& request_id, const std::string& phone, const std::string& sent) {
  const auto issued = codes.find(request_id);
  // The request must exist, have been issued for this phone, a code must be configured, and the
  // sent code must equal it; only a success erases the request, so a wrong code leaves it usable.
  if (issued == codes.end() || issued->second != phone || code.empty() || !same_text(sent, code)) return false;
  codes.erase(issued);
  return true;
}

AccountOfCall account_of_call(std::shared_ptr<Accounts> accounts) {
  // The closure holds the shared_ptr, keeping Accounts alive for as long as the function exists.
  return [accounts](const RequestHeaders& headers) {
    const nlohmann::json* a = accounts->by_token(headers);
    return a ? a->value("account", "") : std::string();
  };
}

}  // namespace api_service
