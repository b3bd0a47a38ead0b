// What the stand-in checks in a publish, written apart from the client so
// that a fault on one side is not mirrored on the other.
#pragma once

#include <httplib.h>

#include <string>

namespace mq_service {

// Signature of a request as the service computes it: HMAC-SHA1 over
// method, Content-MD5, Content-Type, Date, the x-mq-* headers (lower-case
// names, sorted) and the request target, in Base64.
std::string serviceSignature(const std::string& key, const httplib::Request& req);
std::string hmacSha1Base64(const std::string& key, const std::string& text);

// The known-answer vector (computed with `openssl dgst -sha1 -hmac`):
// checked at start so a wrong signer never serves.
bool knownAnswerHolds();

// Decodes a message body: strict one-line Base64, then a four-byte
// big-endian CRC-32 of the rest, then one Zstandard frame. On failure
// returns false with the reason.
bool unpackBody(const std::string& body, std::string& payload, std::string& reason);

}  // namespace mq_service
