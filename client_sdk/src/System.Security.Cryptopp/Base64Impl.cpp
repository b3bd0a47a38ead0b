/*
 * Fits the Base64 helpers to the keyed encrypt/decrypt interface. Only the keyless overloads do
 * anything; the rest return code -1.
 */
#include "System.Security.Cryptopp/Base64Impl.h"

#include "System.Security.Cryptopp/Base64Text.h"

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

using Runtime::IError;

IError Base64Impl::encrypt(const std::string&, const std::string&, const std::string&, std::string&) {
  return IError::Failure();
}

IError Base64Impl::encrypt(const std::string&, const std::string&, std::string&) { return IError(-1, ""); }

IError Base64Impl::encrypt(const std::string& data, std::string& out) {
  std::string text = toBase64Lines(data);
  // Drops the trailing line feed and replaces out: "abc" encodes to "YWJj" plus a line feed, which
  // gives "YWJj".
  if (!text.empty() && text.back() == '\n') text.pop_back();
  out = std::move(text);
  return IError(0, "");
}

IError Base64Impl::decrypt(const std::string&, const std::string&, const std::string&, std::string&) {
  return IError(-1, "");
}

IError Base64Impl::decrypt(const std::string&, const std::string&, std::string&) { return IError(-1, ""); }

IError Base64Impl::decrypt(const std::string& data, std::string& out) {
  // Appends the decoded bytes to out and reports success whatever the input.
  appendBase64Decoded(data, out);
  return IError::Success();
}

}  // namespace Cryptopp
}  // namespace Cryptography
}  // namespace Security
}  // namespace System
