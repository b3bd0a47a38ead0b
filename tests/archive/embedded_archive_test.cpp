/*
 * Checks that the archive the build embeds opens with three items, serves main.htm byte for byte,
 * finds names in any ASCII case, and leaves out CMakeLists.txt.
 */
#include <gtest/gtest.h>

#include "engine/archive.h"
#include "test_fixture_archive.h"

TEST(EmbeddedArchive, TheBuildPacksAndLinksTheFolder) {
  engine::archive a;
  ASSERT_TRUE(a.open(test_fixture_archive, test_fixture_archive_size));
  EXPECT_EQ(3u, a.item_count());
  const auto page = a.get("main.htm");
  ASSERT_TRUE(page);
  EXPECT_EQ("<html><body>main</body></html>\n", std::string(page->begin(), page->end()));
  EXPECT_TRUE(a.get("modules/common/wordSound.js"));
  EXPECT_TRUE(a.get("MODULES/COMMON/WORDSOUND.JS"));
  EXPECT_FALSE(a.get("CMakeLists.txt"));  // excluded
}
