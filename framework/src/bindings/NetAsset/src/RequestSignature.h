// The request signature: standard Base64 (with padding, no line breaks) of
// the MD5 digest of a text, always 24 characters.
#pragma once

#include <string>

std::string requestSignature(const std::string& text);
