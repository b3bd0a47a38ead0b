/*
 * Adds script headers to a ClientContext as call metadata. Each key is lowercased and must be
 * non-empty, must not start with ':', and may contain only a-z, 0-9, '-', '_' and '.'. Values
 * under keys not ending in "-bin" must be printable ASCII (0x20 to 0x7e). The first bad header
 * throws invalid_argument, and the headers added before it stay in the context.
 */
#include "grpc-bridge/metadata.h"

#include <grpcpp/client_context.h>

#include <stdexcept>

namespace {

std::string legalKey(const std::string& key) {
  std::string k = key;
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  bool ok = !k.empty() && k[0] != ':';
  for (char c : k) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.');
  if (!ok) throw std::invalid_argument("illegal header key \"" + key + "\"");
  return k;
}

// Needs more than the suffix itself, so "x-bin" counts as binary while "-bin" does not.
bool isBinaryKey(const std::string& k) { return k.size() > 4 && k.compare(k.size() - 4, 4, "-bin") == 0; }

void checkValue(const std::string& key, const std::string& value) {
  for (unsigned char c : value)
    if (c < 0x20 || c > 0x7e) throw std::invalid_argument("illegal value of header \"" + key + "\"");
}

}  // namespace

void addCallMetadata(grpc::ClientContext& context, const HeaderMap& headers) {
  for (const auto& [key, value] : headers) {
    std::string k = legalKey(key);
    if (!isBinaryKey(k)) checkValue(key, value);
    context.AddMetadata(k, value);
  }
}
