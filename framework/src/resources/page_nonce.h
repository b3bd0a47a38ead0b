// Our HTML pages carry the placeholder "{{nonce}}" where their content
// security policy names the nonce of the scripts it lets run and on those
// scripts; each time a page is served, it becomes a fresh random value.
// Markup that slips into a page (and the documents it could make, such as a
// srcdoc frame) cannot guess it, so it cannot carry a script that runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kNoncePlaceholder[] = "{{nonce}}";

// 128 random bits as 32 hexadecimal digits.
std::string freshNonce();

// The page with every placeholder replaced by one fresh nonce.
std::vector<uint8_t> withFreshNonce(const std::vector<uint8_t>& page);
