/*
 * Checks percentDecode against a table: each %XX pair becomes its byte, in either hex case, while
 * a lone or incomplete %, non-hex digits and + pass through unchanged, and %00 yields a NUL.
 */
#include <gtest/gtest.h>

#include "percent_decode.h"

TEST(PercentDecode, Table) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"this://app/main.htm", "this://app/main.htm"},
      {"this://db/data/a%20b.png", "this://db/data/a b.png"},
      {"this://db/%E5%AD%97.txt", "this://db/\xE5\xAD\x97.txt"},
      {"this://db/%2e%2E", "this://db/.."},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"a+b", "a+b"},
      {"%00x", std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, percentDecode(c.in)) << c.in;
}
