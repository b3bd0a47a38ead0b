#include "RequestSignature.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "System.Security.Cryptopp/Base64Impl.h"

std::string requestSignature(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (!EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_md5(), nullptr))
    throw std::runtime_error("md5 digest failed");
  // Sixteen bytes encode to 24 characters: shorter than a line, so no line feed.
  std::string encoded;
  System::Security::Cryptography::Cryptopp::Base64Impl().encrypt(
      std::string(reinterpret_cast<const char*>(digest), digestLength), encoded);
  return encoded;
}
