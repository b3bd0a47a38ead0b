#include <gtest/gtest.h>

#include <string>

#include "quillmar_app_archive.h"
#include "engine/archive.h"

TEST(ClientArchive, HoldsThePagesAndNoBuildFiles) {
  engine::archive a;
  ASSERT_TRUE(a.open(quillmar_app_archive, quillmar_app_archive_size));
  EXPECT_TRUE(a.get("modules/facade/movie-player.js"));
  EXPECT_TRUE(a.get("main.htm"));
  EXPECT_TRUE(a.get("boot.html"));
  EXPECT_TRUE(a.get("runtime/include.js"));
  EXPECT_TRUE(a.get("modules/main.js"));
  EXPECT_FALSE(a.get("CMakeLists.txt"));
  // The screens' markup beside their scripts is read from "res", not from here.
  EXPECT_FALSE(a.get("modules/dict/dict.html"));
  EXPECT_FALSE(a.get("modules/components/tip/tip.html"));
  // The sanitiser installed by npm is packed under the pages' own path.
  auto purify = a.get("vendor/dompurify/purify.js");
  ASSERT_TRUE(purify);
  EXPECT_NE(std::string(purify->begin(), purify->end()).find("DOMPurify"), std::string::npos);
}
