#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "executable_resource.h"
#include "keyed_db.h"
#include "resource_loader.h"
#include "sciter/archive.h"

namespace {

// Every test of this program runs in a working directory with a keyed "res"
// and the settings file that names its key, as the client's does.
class WorkingDirectory : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>("resource-loader");
    writeKeyedDb(*dir_ / "res", "PDV_NIM",
                 {{"proto/app_api.proto", "syntax = \"proto3\";"},
                  {"data/static/common/img/empty.png", "PNG bytes"},
                  {"it's.txt", "quoted"}});
    std::ofstream(*dir_ / "quillmar.conf") << "res_key=PDV_NIM\n";
    ::unsetenv("QUILLMAR_RES_KEY");
    ASSERT_EQ(0, ::chdir(dir_->path().c_str()));
  }
  void TearDown() override {
    ::chdir("/");
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WorkingDirectory);

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The archive bytes stay alive for the whole process, as embedded ones do.
const std::vector<uint8_t>& uiArchive() {
  static const std::vector<uint8_t> packed = sciter::pack_archive({
      {"main.htm", bytesOf("<html>" + std::string(300, 'm') + "</html>")},
      {"modules/common/tis/wordSound.tis", bytesOf("function wordSound() {}")},
      {"empty.css", {}},
  });
  return packed;
}

const std::vector<uint8_t>& otherArchive() {
  static const std::vector<uint8_t> packed = sciter::pack_archive({{"other.htm", bytesOf("other")}});
  return packed;
}

struct Answer {
  LoadResult result;
  int deliveries = 0;
  std::string bytes;
};

Answer load(const std::string& url) {
  Answer a{LOAD_OK};
  a.result = onLoadData(url, [&](const uint8_t* data, size_t size) {
    ++a.deliveries;
    a.bytes.assign(reinterpret_cast<const char*>(data), size);
  });
  return a;
}

struct Case {
  std::string url;
  LoadResult result;
  std::optional<std::string> delivered;  // nothing: no delivery at all
};

void expectAnswers(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Answer a = load(c.url);
    EXPECT_EQ(c.result, a.result);
    EXPECT_EQ(c.delivered ? 1 : 0, a.deliveries);
    if (c.delivered) EXPECT_EQ(*c.delivered, a.bytes);
  }
}

}  // namespace

TEST(ResourceLoader, AppUrlsComeFromTheArchiveIgnoringCase) {
  openAppArchive(uiArchive().data(), uiArchive().size());
  const std::string page = "<html>" + std::string(300, 'm') + "</html>";
  expectAnswers({
      {"this://app/main.htm", LOAD_OK, page},
      {"this://app/MAIN.HTM", LOAD_OK, page},
      {"this://app///main.htm", LOAD_OK, page},  // two extra slashes name the same item
      {"this://app//main.htm", LOAD_DISCARD, std::nullopt},
      {"this://app/modules/common/tis/wordSound.tis", LOAD_OK, "function wordSound() {}"},
      {"this://app/missing.htm", LOAD_DISCARD, std::nullopt},
      {"this://app/empty.css", LOAD_DISCARD, std::nullopt},  // nothing to deliver
      {"this://app/", LOAD_DISCARD, std::nullopt},
      {"This://app/main.htm", LOAD_OK, std::nullopt},  // not our scheme: the engine's
      {"this://APP/main.htm", LOAD_OK, std::nullopt},
  });
}

TEST(ResourceLoader, OpeningAnArchiveClosesThePreviousOne) {
  openAppArchive(uiArchive().data(), uiArchive().size());
  openAppArchive(otherArchive().data(), otherArchive().size());
  expectAnswers({{"this://app/other.htm", LOAD_OK, "other"}, {"this://app/main.htm", LOAD_DISCARD, std::nullopt}});
  const uint8_t garbage[16] = {'n', 'o', 'p', 'e'};
  openAppArchive(garbage, sizeof garbage);
  expectAnswers({{"this://app/other.htm", LOAD_DISCARD, std::nullopt}});
}

TEST(ResourceLoader, DbUrlsComeFromRes) {
  expectAnswers({
      {"this://db/proto/app_api.proto", LOAD_OK, "syntax = \"proto3\";"},
      {"this://db/  data/static/common/img/empty.png  ", LOAD_OK, "PNG bytes"},
      {"this://db/it's.txt", LOAD_OK, "quoted"},
      {"this://db/missing.png", LOAD_DISCARD, std::nullopt},
      {"this://db/x' or '1'='1", LOAD_DISCARD, std::nullopt},
      {"this://db/", LOAD_DISCARD, std::nullopt},
      {"this://DB/proto/app_api.proto", LOAD_OK, std::nullopt},
      {"this://db", LOAD_OK, std::nullopt},
  });
}

TEST(ResourceLoader, ResUrlsAreDiscardedAndOtherUrlsLeftToTheEngine) {
  expectAnswers({
      {"res:", LOAD_DISCARD, std::nullopt},
      {"res:main.htm", LOAD_DISCARD, std::nullopt},
      {"res:res://logo.png", LOAD_DISCARD, std::nullopt},
      {"res:" + std::string(300, 'n'), LOAD_DISCARD, std::nullopt},
      {"RES:main.htm", LOAD_OK, std::nullopt},
      {"http://127.0.0.1:8080/page.htm", LOAD_OK, std::nullopt},
      {"file:///tmp/x.htm", LOAD_OK, std::nullopt},
      {"", LOAD_OK, std::nullopt},
  });
}

TEST(ExecutableResourceName, NameRules) {
  constexpr int html = ExecutableResourceName::kHtmlType;
  struct NameCase {
    std::string rest;
    std::optional<std::tuple<std::string, int, std::string>> want;  // name, type id, type name
  } cases[] = {
      {"main.htm", std::make_tuple("main", html, "")},
      {"main.HTML", std::make_tuple("main", html, "")},
      {"main", std::make_tuple("main", html, "")},
      {"//main.htm", std::make_tuple("main", html, "")},
      {"res://main.htm", std::make_tuple("main", html, "")},
      {"logo.png", std::make_tuple("logo", 0, "png")},
      {"a.b.css", std::make_tuple("a.b", 0, "css")},
      {"", std::nullopt},
      {std::string(259, 'n'), std::make_tuple(std::string(259, 'n'), html, "")},
      {std::string(260, 'n'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    const auto got = executableResourceName(c.rest);
    ASSERT_EQ(c.want.has_value(), got.has_value());
    if (got) EXPECT_EQ(*c.want, std::make_tuple(got->name, got->typeId, got->typeName));
  }
}

// The first requests of a process may arrive on several threads at once:
// "res" opens once and every request is answered.
TEST(ResourceLoader, ConcurrentRequests) {
  openAppArchive(uiArchive().data(), uiArchive().size());
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (load("this://db/proto/app_api.proto").bytes != "syntax = \"proto3\";") ++wrong;
        if (load("this://app/modules/common/tis/wordsound.tis").result != LOAD_OK) ++wrong;
        if (t == 0 && i % 10 == 0) openAppArchive(uiArchive().data(), uiArchive().size());
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
}
