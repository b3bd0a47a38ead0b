// A record's bytes as the queue file keeps them: Base64 with "=" padding,
// which reads back exactly.
#pragma once

#include <optional>
#include <string>

namespace record_queue {

std::string recordText(const std::string& bytes);

// The bytes of a stored record, read as a page's atob reads Base64 (padding
// optional, white space skipped); none when the text is no Base64 or holds
// no byte. Stricter than the forgiving fromBase64, which skips what is not
// Base64: a damaged entry must be told apart from a good one.
std::optional<std::string> recordBytes(const std::string& text);

}  // namespace record_queue
