// URLs reach the host percent-encoded (WebKit hands them over that way);
// archive items and database paths are plain text.
#pragma once

#include <string>

// Replaces each "%XX" (two hex digits) with its byte; a "%" not followed by
// two hex digits stays as it is, and "+" is not a space in a path.
std::string percentDecode(const std::string& text);
