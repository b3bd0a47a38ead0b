#pragma once

#include <string>

// Levenshtein distance over bytes: insertion, deletion and substitution
// each cost 1.
size_t editDistance(const std::string& a, const std::string& b);
