/*
 * Turns the packed parameter text into a script array. unpackParams walks the letter head up to
 * the first NUL, parsing each number's text up to its comma with parseNumber, and takes texts in
 * order from the NUL-led tail. Any malformed piece (an unknown letter, a missing comma, a missing
 * or surplus text) gives no array at all rather than part of one.
 */
#include "PackedParams.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "engine/script_number.h"

namespace sqlite {

namespace {

std::optional<double> parseNumber(const char* first, const char* last) {
  const std::string_view text(first, size_t(last - first));
  // The non-finite forms JavaScript writes are matched exactly before from_chars sees the text.
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  double d = 0;
  // from_chars reads the shortest round-trip form JavaScript writes exactly,
  // whatever the process's locale.
  const auto [end, error] = std::from_chars(first, last, d);
  // An empty text fails, and so does one with unread characters left over, such as "1x".
  if (error != std::errc() || end != last) return std::nullopt;
  return d;
}

}  // namespace

std::optional<engine::value> unpackParams(const std::string& packed) {
  const char* at = packed.data();
  const char* const end = at + packed.size();
  const char* const head = at;
  // With no NUL, find gives npos and min clamps it to the size, so the whole text is head: "n1,t"
  // has a four-letter head and no texts.
  const char* const headEnd = head + std::min(packed.find('\0'), packed.size());
  // Points at the NUL that comes before the next unread text.
  const char* text = headEnd;  // each text starts after a NUL
  engine::value params = engine::value::make_array();
  for (at = head; at < headEnd; ++at) {
    switch (*at) {
      case 'n': {
        const char* comma = std::find(at + 1, headEnd, ',');
        if (comma == headEnd) return std::nullopt;
        const auto d = parseNumber(at + 1, comma);
        if (!d) return std::nullopt;
        params.append(engine::number_value(*d));
        // Lands on the comma, so the loop's ++at resumes at the next letter.
        at = comma;
        break;
      }
      case 's': {
        // For example, "ss\0a\0b": the first 's' takes "a" and stops on the second NUL, the second
        // takes "b" and stops at end.
        if (text >= end || *text != '\0') return std::nullopt;
        const char* from = text + 1;
        const char* to = std::find(from, end, '\0');
        params.append(engine::value(std::string(from, to)));
        text = to;
        break;
      }
      case 't': params.append(engine::value(true)); break;
      case 'f': params.append(engine::value(false)); break;
      case 'z': params.append(engine::value::null()); break;
      default: return std::nullopt;
    }
  }
  // After the head, every text must have been consumed, ending exactly at end.
  if (text != end) return std::nullopt;  // texts nobody asked for
  return params;
}

}  // namespace sqlite
