#include "System.Security.Cryptopp/FileDigest.h"

#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

namespace System {
namespace Security {

std::string sha256OfFile(const std::string& path) {
  std::string digest;
  try {
    CryptoPP::SHA256 sha;
    CryptoPP::FileSource source(path.c_str(), true,
                                new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), false)));
  } catch (const CryptoPP::Exception&) {
    return "";
  }
  return digest;
}

}  // namespace Security
}  // namespace System
