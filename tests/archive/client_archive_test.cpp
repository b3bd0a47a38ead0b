#include <gtest/gtest.h>

#include "quillmar_app_archive.h"
#include "sciter/archive.h"

TEST(ClientArchive, HoldsThePagesAndNoBuildFiles) {
  sciter::archive a;
  ASSERT_TRUE(a.open(quillmar_app_archive, quillmar_app_archive_size));
  EXPECT_EQ(3u, a.item_count());
  EXPECT_TRUE(a.get("modules/facade/movie-player.js"));
  EXPECT_TRUE(a.get("main.htm"));
  EXPECT_TRUE(a.get("boot.html"));
  EXPECT_FALSE(a.get("CMakeLists.txt"));
}
