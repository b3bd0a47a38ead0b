/*
 * Computes the signature the service expects and decodes message bodies. serviceSignature builds
 * the canonical text from the request and signs it with hmacSha1Base64, and knownAnswerHolds runs
 * that same HMAC over a fixed vector. unpackBody works in three stages: it strictly decodes the
 * Base64, checks a leading CRC-32, then stream-decompresses one Zstandard frame. Each stage stops
 * with a reason string at its first failure.
 */
#include "MqRequestCheck.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <map>
#include <memory>

namespace mq_service {

namespace {

// Works byte by byte; the unsigned char cast keeps std::tolower from being given a negative value
// for high bytes.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Accepts only Base64 characters in whole four-character groups, so whitespace and line breaks are
// refused. EVP_DecodeBlock counts each '=' as a zero byte in its length, so the padding is
// subtracted: "TWE=" decodes to 3, minus pad 1, leaving 2 bytes.
bool strictBase64(const std::string& text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return false;
  // Three bytes per group is the most EVP_DecodeBlock writes.
  out.assign(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]), reinterpret_cast<const unsigned char*>(text.data()),
                          int(text.size()));
  if (n < 0) return false;
  size_t pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : (!text.empty() && text.back() == '=' ? 1 : 0);
  out.resize(size_t(n) - pad);
  return true;
}

}  // namespace

std::string hmacSha1Base64(const std::string& key, const std::string& text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac,
       &n);
  // Four characters per three-byte group, plus one for the NUL that EVP_EncodeBlock appends and
  // the resize drops. For SHA-1's 20 bytes this is 4*7+1 = 29, and the result is 28 characters.
  std::string b64(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&b64[0]), mac, int(n));
  b64.resize(size_t(len));
  return b64;
}

std::string serviceSignature(const std::string& key, const httplib::Request& req) {
  // The map sorts the x-mq-* headers by lower-cased name, whatever their order of arrival. A
  // missing Content-MD5, Content-Type or Date still adds its empty line.
  std::map<std::string, std::string> mqHeaders;
  for (const auto& [name, value] : req.headers)
    if (lower(name).rfind("x-mq-", 0) == 0) mqHeaders[lower(name)] = value;
  std::string text = req.method + "\n" + req.get_header_value("Content-MD5") + "\n" +
                     req.get_header_value("Content-Type") + "\n" + req.get_header_value("Date") + "\n";
  for (const auto& [name, value] : mqHeaders) text += name + ":" + value + "\n";
  // The target is appended after the header lines, as in the known-answer vector, where it carries
  // its "?ns=" query.
  return hmacSha1Base64(key, text + req.target);
}

bool knownAnswerHolds() {
  // printf 'POST\n\ntext/xml;charset=UTF-8\nThu, 17 Mar 2016 08:00:00 GMT\n
  //   x-mq-version:2015-06-06\n/topics/learn_record/messages?ns=MQ_INST_1'
  //   | openssl dgst -sha1 -hmac 'test-secret-key' -binary | base64
  return hmacSha1Base64("test-secret-key",
                        "POST\n\ntext/xml;charset=UTF-8\nThu, 17 Mar 2016 08:00:00 GMT\nx-mq-version:2015-06-06\n"
                        "/topics/learn_record/messages?ns=MQ_INST_1") == "hyeqTAkig9QXqqMd9pDoiRF+6SA=";
}

bool unpackBody(const std::string& body, std::string& payload, std::string& reason) {
  std::string packed;
  if (!strictBase64(body, packed)) return reason = "the body is not one line of Base64", false;
  if (packed.size() < 4) return reason = "the body is shorter than its CRC", false;
  uint32_t stated = 0;
  // The first four bytes are read big-endian as the stated CRC, and the CRC is computed over the
  // rest.
  for (int i = 0; i < 4; ++i) stated = (stated << 8) | static_cast<unsigned char>(packed[size_t(i)]);
  uint32_t actual = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(packed.data() + 4), uInt(packed.size() - 4)));
  if (stated != actual) return reason = "the CRC-32 does not match", false;
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  ZSTD_inBuffer in{packed.data() + 4, packed.size() - 4, 0};
  payload.clear();
  std::string chunk(ZSTD_DStreamOutSize(), '\0');
  // Starting at 1 makes the loop run even for an empty frame. With only the four CRC bytes, the
  // first call consumes nothing and outputs nothing, so the check below reports the frame as cut
  // short.
  size_t left = 1;
  while (in.pos < in.size || left != 0) {
    ZSTD_outBuffer out{&chunk[0], chunk.size(), 0};
    left = ZSTD_decompressStream(ctx.get(), &out, &in);
    if (ZSTD_isError(left)) return reason = std::string("not a Zstandard frame: ") + ZSTD_getErrorName(left), false;
    payload.append(chunk.data(), out.pos);
    // A second frame or any trailing bytes are refused, not ignored.
    if (left == 0 && in.pos < in.size) return reason = "bytes after the Zstandard frame", false;
    // When all input is used, no output is produced and the frame is unfinished, more calls could
    // not progress.
    if (in.pos == in.size && out.pos == 0 && left != 0) return reason = "the Zstandard frame is cut short", false;
  }
  return true;
}

}  // namespace mq_service
