// Percent-encoding of form and query texts.
#pragma once

#include <string>
#include <unordered_map>

namespace System::Net::Http {

// Letters, digits and "-._~" stay; every other byte becomes "%" and two
// lower-case hex digits.
std::string urlEncode(const std::string& text);

// prefix + "?" + name=value pairs joined by "&" (a field with an empty value
// is its name alone); the prefix alone without fields.
std::string buildQueryString(const std::string& prefix, const std::unordered_map<std::string, std::string>& fields);

}  // namespace System::Net::Http
