/*
 * Tests the settings that come from "quillmar.conf" in the working directory: line parsing, the
 * key of "res" with its environment override, and the list given to pages with its order and which
 * entries may come from the environment. Each test makes its own folder, changes into it and
 * changes back at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "keyed_db.h"
#include "page_settings.h"
#include "res_key.h"
#include "settings_file.h"

// Lines starting with '#' and lines without '=' are skipped. Name and value are trimmed, including
// a trailing "\r", and only the first '=' splits. An empty value stays "", while a missing file
// yields no values at all.
TEST(SettingsFile, ReadsNameValueLines) {
  TempDir dir("settings");
  std::ofstream(dir / "quillmar.conf") << "# comment=ignored\n"
                                          "res_key=PDV_NIM\n"
                                          "  spaced  =  a value with = inside \r\n"
                                          "no equals sign\n"
                                          "empty=\n";
  const auto s = SettingsFile::load(dir / "quillmar.conf");
  EXPECT_EQ("PDV_NIM", s.get("res_key"));
  EXPECT_EQ("a value with = inside", s.get("spaced"));
  EXPECT_EQ("", s.get("empty"));
  EXPECT_EQ(std::nullopt, s.get("# comment"));
  EXPECT_EQ(std::nullopt, s.get("no equals sign"));
  EXPECT_EQ(std::nullopt, SettingsFile::load(dir / "missing.conf").get("res_key"));
}

// The working directory's settings file gives the key; the environment
// variable overrides it.
TEST(ResourceDbKey, SettingsFileThenEnvironment) {
  // Without a settings file there is no key.
  TempDir dir("res-key");
  const std::string previous = std::filesystem::current_path().string();
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  ::unsetenv("QUILLMAR_RES_KEY");
  EXPECT_EQ(std::nullopt, resourceDbKey());
  std::ofstream(dir / "quillmar.conf") << "res_key=PDV_NIM\n";
  EXPECT_EQ("PDV_NIM", resourceDbKey());
  ::setenv("QUILLMAR_RES_KEY", "from-env", 1);
  EXPECT_EQ("from-env", resourceDbKey());
  ::setenv("QUILLMAR_RES_KEY", "", 1);
  // An empty variable does not override: the file's key applies again.
  EXPECT_EQ("PDV_NIM", resourceDbKey());
  ::unsetenv("QUILLMAR_RES_KEY");
  std::ofstream(dir / "quillmar.conf") << "res_key=\n";
  // Unlike SettingsFile::get, which returns "" for an empty value, an empty res_key means no key.
  EXPECT_EQ(std::nullopt, resourceDbKey());
  ASSERT_EQ(0, ::chdir(previous.c_str()));
}

// The pages get their keys and passwords under their own names, in a fixed
// order, and never the key of "res".
TEST(PageSettings, TheListedSettingsOnly) {
  // No file gives an empty list. Names are upper-cased, AES_KEY comes before LOG_PASSWORD whatever
  // the file's order, and res_key and unknown names are left out.
  TempDir dir("page-settings");
  const std::string previous = std::filesystem::current_path().string();
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  EXPECT_TRUE(pageSettings().empty());
  std::ofstream(dir / "quillmar.conf") << "res_key=PDV_NIM\nlog_password=907381\naes_key=k\nother=x\n";
  const std::vector<std::pair<std::string, std::string>> expected = {{"AES_KEY", "k"}, {"LOG_PASSWORD", "907381"}};
  EXPECT_EQ(expected, pageSettings());
  ASSERT_EQ(0, ::chdir(previous.c_str()));
}

// The addresses (and only they) may come from the environment, which wins
// over the file; an empty variable leaves the file's value.
TEST(PageSettings, AddressesFromTheEnvironment) {
  // The environment wins for the three addresses. ONLINE_URL_DEVELOPMENT comes from the
  // environment alone, the empty WORD_SOUND_URL keeps the file's value, and QUILLMAR_LOG_PASSWORD
  // is ignored.
  TempDir dir("page-settings-env");
  const std::string previous = std::filesystem::current_path().string();
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  std::ofstream(dir / "quillmar.conf") << "online_url_production=127.0.0.1:1\nword_sound_url=http://file/\n"
                                          "log_password=907381\n";
  ::setenv("QUILLMAR_ONLINE_URL_PRODUCTION", "127.0.0.1:2", 1);
  ::setenv("QUILLMAR_ONLINE_URL_DEVELOPMENT", "127.0.0.1:3", 1);
  ::setenv("QUILLMAR_WORD_SOUND_URL", "", 1);
  ::setenv("QUILLMAR_LOG_PASSWORD", "not-a-password-source", 1);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"LOG_PASSWORD", "907381"}, {"ONLINE_URL_PRODUCTION", "127.0.0.1:2"},
      {"ONLINE_URL_DEVELOPMENT", "127.0.0.1:3"}, {"WORD_SOUND_URL", "http://file/"}};
  const auto settings = pageSettings();
  // The variables are removed before the checks, so later tests in this process do not see them.
  for (const char* name : {"QUILLMAR_ONLINE_URL_PRODUCTION", "QUILLMAR_ONLINE_URL_DEVELOPMENT", "QUILLMAR_WORD_SOUND_URL",
                           "QUILLMAR_LOG_PASSWORD"})
    ::unsetenv(name);
  EXPECT_EQ(expected, settings);
  ASSERT_EQ(0, ::chdir(previous.c_str()));
}
