#include "RequestSignature.h"

#include <openssl/evp.h>

#include <stdexcept>

std::string requestSignature(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (!EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_md5(), nullptr))
    throw std::runtime_error("md5 digest failed");
  // EVP_EncodeBlock writes one line of standard Base64 and a terminating NUL.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(encoded, digest, int(digestLength));
  return std::string(reinterpret_cast<const char*>(encoded), size_t(n));
}
