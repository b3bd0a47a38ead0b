// The queue's request signature: Authorization "MQ {id}:{signature}" with
// signature = Base64(HMAC-SHA1(key, text to sign)).
#pragma once

#include <map>
#include <string>

namespace mq {
namespace http {
namespace sdk {

// "POST\n" + content MD5 (empty) + "\n" + content type + "\n" + date + "\n"
// + each x-mq-* header as "name:value\n" in byte order of the names
// + resource (the path with its query). Names are taken in lower case.
std::string textToSign(const std::string& method, const std::string& contentType, const std::string& date,
                       const std::map<std::string, std::string>& mqHeaders, const std::string& resource);

std::string signature(const std::string& key, const std::string& textToSign);

// RFC 1123 date in GMT with English names whatever the locale:
// "Thu, 17 Mar 2016 08:00:00 GMT".
std::string httpDate(long long secondsSince1970);

}  // namespace sdk
}  // namespace http
}  // namespace mq
