// How script values are read as numbers when they are written into message
// fields.
//
// "Read as a floating-point number": integers and floats (a boolean is not a
// number here). "Read as an integer": integers and booleans (a float is not an
// integer here, as the engine refuses it). Anything else gives the fallback.
//
// Truncation to 64 bits is toward zero and never undefined: NaN gives 0 and
// values beyond the range stop at its ends.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/value.h"

namespace ScriptNumbers {

inline double readDouble(const engine::value& v) {
  if (v.is_int()) return double(v.get_int());
  if (v.is_float()) return v.get_double();
  return 0;
}

inline bool readInteger(const engine::value& v, int64_t& out) {
  if (v.is_int()) {
    out = v.get_int();
    return true;
  }
  if (v.is_bool()) {
    out = v.get_bool() ? 1 : 0;
    return true;
  }
  return false;
}

inline int64_t truncToInt64(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exact as a double; every double below it fits.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(d);  // truncates toward zero
}

// Negative values wrap as two's complement (-1 gives all ones), so that they
// read back as the same low 32 bits.
inline uint64_t truncToUint64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  if (d < 0) return uint64_t(truncToInt64(d));
  return uint64_t(d);
}

inline float narrowToFloat(double d) {
  if (d > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  if (d < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
  return float(d);
}

// The low 32 bits, as the engine's integers hold them.
inline int low32(uint64_t u) { return int(int32_t(uint32_t(u))); }

// What a script value stores in a field of each numeric kind.
inline double doubleField(const engine::value& v) { return readDouble(v); }
inline float floatField(const engine::value& v) { return narrowToFloat(readDouble(v)); }
inline int64_t int64Field(const engine::value& v) { return truncToInt64(readDouble(v)); }
inline uint64_t uint64Field(const engine::value& v) { return truncToUint64(readDouble(v)); }
inline int32_t int32Field(const engine::value& v) { return low32(uint64_t(int64Field(v))); }
inline uint32_t uint32Field(const engine::value& v) { return uint32_t(int64Field(v)); }
inline bool boolField(const engine::value& v) {
  int64_t n = 0;
  return readInteger(v, n) && n != 0;
}
// Any number, also one the enum does not name; names are not accepted.
inline int enumField(const engine::value& v) {
  int64_t n = 0;
  return readInteger(v, n) ? int(n) : 0;
}

}  // namespace ScriptNumbers
