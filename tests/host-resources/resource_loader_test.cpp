#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "executable_resource.h"
#include "keyed_db.h"
#include "resource_loader.h"
#include "engine/archive.h"

namespace {

// Every test of this program runs in a working directory with a keyed "res"
// and the settings file that names its key, as the client's does.
class WorkingDirectory : public ::testing::Environment {
 public:
  // gtest runs this once, before the first test. "res" gets three entries, one of them with a
  // quote in its name. Unsetting the variable makes the key come from the settings file. The chdir
  // comes last so the relative "res" is found from the new directory.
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
  // Runs once after the last test. It closes "res", then leaves the folder, then deletes it, so
  // the folder is neither open nor the working directory when it is removed.
  void TearDown() override {
    closeResourceDb();
    ::chdir("/");
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
};
// Registering through a namespace-scope initializer puts the environment in place before
// RUN_ALL_TESTS. gtest takes ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WorkingDirectory);

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The archive bytes stay alive for the whole process, as embedded ones do.
const std::vector<uint8_t>& uiArchive() {
  // main.htm is 6 + 300 + 7 = 313 bytes. empty.css has no bytes and is expected to be "not found".
  // policy.html and note.txt carry the nonce placeholder, which only pages get replaced.
  static const std::vector<uint8_t> packed = engine::pack_archive({
      {"main.htm", bytesOf("<html>" + std::string(300, 'm') + "</html>")},
      {"modules/common/wordSound.js", bytesOf("function wordSound() {}")},
      {"empty.css", {}},
      {"policy.html", bytesOf("<meta content=\"script-src 'nonce-{{nonce}}'\"><script nonce=\"{{nonce}}\"></script>")},
      {"note.txt", bytesOf("{{nonce}}")},
  });
  return packed;
}

const std::vector<uint8_t>& otherArchive() {
  static const std::vector<uint8_t> packed = engine::pack_archive({{"other.htm", bytesOf("other")}});
  return packed;
}

// deliveries counts the responder's calls, so a duplicate answer shows up as 2.
struct Answer {
  int status = 0;
  std::string type;
  std::string bytes;
  int deliveries = 0;
  bool beforeReturn = false;  // answered before onLoadData returned
};

// Asks the loader and waits for its answer, however late it comes.
Answer load(const std::string& url) {
  // The shared_ptr copy held by the responder keeps this state alive even if the answer arrives
  // after load has timed out and returned.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    Answer answer;
  };
  auto shared = std::make_shared<Shared>();
  onLoadData(url, engine::resource_responder([shared](engine::resource_answer a) {
               std::lock_guard<std::mutex> lock(shared->mutex);
               shared->answer.status = a.status;
               shared->answer.type = a.mime_type;
               shared->answer.bytes.assign(a.body.begin(), a.body.end());
               ++shared->answer.deliveries;
               shared->done.notify_all();
             }));
  std::unique_lock<std::mutex> lock(shared->mutex);
  // Checked right after onLoadData returns and before any wait, so a non-zero count means the
  // answer was given on the asking thread.
  const bool beforeReturn = shared->answer.deliveries > 0;
  // The predicate form returns false only after 20 s with no delivery. EXPECT lets the test go on
  // and report the URL.
  EXPECT_TRUE(shared->done.wait_for(lock, std::chrono::seconds(20), [&] { return shared->answer.deliveries > 0; }))
      << url;
  // The copy is taken under the lock, so a late second delivery cannot tear it.
  Answer a = shared->answer;
  a.beforeReturn = beforeReturn;
  return a;
}

// The cases pass "" for "not found", so the body is checked to be empty as well.
struct Case {
  std::string url;
  int status;
  std::optional<std::string> delivered;  // nothing: no body expected
  std::string type = "";                  // empty: not checked
};

void expectAnswers(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Answer a = load(c.url);
    EXPECT_EQ(c.status, a.status);
    EXPECT_EQ(1, a.deliveries);
    if (c.delivered) EXPECT_EQ(*c.delivered, a.bytes);
    if (!c.type.empty()) EXPECT_EQ(c.type, a.type);
  }
}

constexpr int OK = 200;
constexpr int NOT_FOUND = 404;

}  // namespace

// Matching ignores case in the path only: the scheme "This" and host "APP" are not served. Three
// slashes reach main.htm and two do not.
TEST(ResourceLoader, AppUrlsComeFromTheArchiveIgnoringCase) {
  openAppArchive(uiArchive().data(), uiArchive().size());
  const std::string page = "<html>" + std::string(300, 'm') + "</html>";
  expectAnswers({
      {"this://app/main.htm", OK, page, "text/html; charset=utf-8"},
      {"this://app/MAIN.HTM", OK, page, "text/html; charset=utf-8"},
      {"this://app///main.htm", OK, page},  // two extra slashes name the same item
      {"this://app//main.htm", NOT_FOUND, ""},
      {"this://app/modules/common/wordSound.js", OK, "function wordSound() {}", "text/javascript"},
      {"this://app/missing.htm", NOT_FOUND, ""},
      {"this://app/empty.css", NOT_FOUND, ""},  // nothing to deliver
      {"this://app/", NOT_FOUND, ""},
      {"This://app/main.htm", NOT_FOUND, ""},  // not one of our prefixes
      {"this://APP/main.htm", NOT_FOUND, ""},
  });
  // The archive answers at once, on the asking thread.
  EXPECT_TRUE(load("this://app/main.htm").beforeReturn);
}

TEST(ResourceLoader, EachPageServedGetsAFreshScriptNonce) {
  openAppArchive(uiArchive().data(), uiArchive().size());
  std::vector<std::string> nonces;
  for (int i = 0; i < 2; ++i) {
    const Answer a = load("this://app/policy.html");
    ASSERT_EQ(OK, a.status);
    const std::string& page = a.bytes;
    // Adding 6 skips "nonce-". The next 32 characters must all be lower-case hex, and the whole
    // page must equal the template with both placeholders set to that same value.
    const auto at = page.find("nonce-") + 6;
    const std::string nonce = page.substr(at, 32);
    EXPECT_EQ(std::string::npos, nonce.find_first_not_of("0123456789abcdef")) << page;
    EXPECT_EQ("<meta content=\"script-src 'nonce-" + nonce + "'\"><script nonce=\"" + nonce + "\"></script>", page);
    nonces.push_back(nonce);
  }
  // Two loads of the same page must get different nonces.
  EXPECT_NE(nonces[0], nonces[1]);
  // Only pages: other files keep their text.
  EXPECT_EQ("{{nonce}}", load("this://app/note.txt").bytes);
}

// Each open replaces the previous archive. After the 16-byte buffer (four letters, then zeros),
// the earlier archive's items are no longer served either.
TEST(ResourceLoader, OpeningAnArchiveClosesThePreviousOne) {
  openAppArchive(uiArchive().data(), uiArchive().size());
  openAppArchive(otherArchive().data(), otherArchive().size());
  expectAnswers({{"this://app/other.htm", OK, "other"}, {"this://app/main.htm", NOT_FOUND, ""}});
  const uint8_t garbage[16] = {'n', 'o', 'p', 'e'};
  openAppArchive(garbage, sizeof garbage);
  expectAnswers({{"this://app/other.htm", NOT_FOUND, ""}});
}

// Blanks around the path are trimmed. A name with a quote is found, and a string shaped like a
// query condition is just a missing name. The host "db" is case-sensitive and needs its trailing
// slash.
TEST(ResourceLoader, DbUrlsComeFromRes) {
  expectAnswers({
      {"this://db/proto/app_api.proto", OK, "syntax = \"proto3\";", "text/plain; charset=utf-8"},
      {"this://db/  data/static/common/img/empty.png  ", OK, "PNG bytes", "image/png"},
      {"this://db/it's.txt", OK, "quoted"},
      {"this://db/missing.png", NOT_FOUND, ""},
      {"this://db/x' or '1'='1", NOT_FOUND, ""},
      {"this://db/", NOT_FOUND, ""},
      {"this://DB/proto/app_api.proto", NOT_FOUND, ""},
      {"this://db", NOT_FOUND, ""},
  });
}

// Any "res:" URL, whatever its length or case, and any http, file or empty URL answers 404.
TEST(ResourceLoader, ResUrlsAndOtherUrlsAreNotFound) {
  expectAnswers({
      {"res:", NOT_FOUND, ""},
      {"res:main.htm", NOT_FOUND, ""},
      {"res:res://logo.png", NOT_FOUND, ""},
      {"res:" + std::string(300, 'n'), NOT_FOUND, ""},
      {"RES:main.htm", NOT_FOUND, ""},
      {"http://127.0.0.1:8080/page.htm", NOT_FOUND, ""},
      {"file:///tmp/x.htm", NOT_FOUND, ""},
      {"", NOT_FOUND, ""},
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
  // 8 threads × 50 rounds × 2 loads make 800 requests. Thread 0 reopens the archive at i = 0, 10,
  // 20, 30 and 40 while the others read. The lower-case "wordsound.js" relies on case-insensitive
  // lookup.
  openAppArchive(uiArchive().data(), uiArchive().size());
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (load("this://db/proto/app_api.proto").bytes != "syntax = \"proto3\";") ++wrong;
        if (load("this://app/modules/common/wordsound.js").status != OK) ++wrong;
        if (t == 0 && i % 10 == 0) openAppArchive(uiArchive().data(), uiArchive().size());
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
}

// Files under "data" are served, and a link whose target stays inside the folder works. Links
// leading out, "..", an absolute path after "//", a folder, a missing file, an empty path and an
// embedded NUL all answer 404.
TEST(ResourceLoader, DataUrlsComeFromTheDataFolderOnly) {
  namespace fs = std::filesystem;
  const fs::path theme = fs::current_path() / "data/static/setting/theme/Rabbit";
  fs::create_directories(theme / "tip");
  std::ofstream(theme / "tip/loading.gif") << "GIF bytes";
  std::ofstream(fs::current_path() / "secret.txt") << "outside";
  fs::create_symlink(fs::current_path() / "secret.txt", theme / "escape.png");
  fs::create_symlink(theme / "tip/loading.gif", theme / "inside.gif");
  fs::create_directory_symlink(fs::current_path(), theme / "up");
  expectAnswers({
      {"this://data/static/setting/theme/Rabbit/tip/loading.gif", OK, "GIF bytes", "image/gif"},
      {"this://data/static/setting/theme/Rabbit/inside.gif", OK, "GIF bytes"},  // a link that stays inside
      {"this://data/static/setting/theme/Rabbit/escape.png", NOT_FOUND, ""},
      {"this://data/static/setting/theme/Rabbit/up/secret.txt", NOT_FOUND, ""},
      {"this://data/../secret.txt", NOT_FOUND, ""},
      {"this://data/static/../../secret.txt", NOT_FOUND, ""},
      {"this://data//" + (fs::current_path() / "secret.txt").string(), NOT_FOUND, ""},
      {"this://data/static/setting/theme/Rabbit/tip", NOT_FOUND, ""},  // a folder
      {"this://data/static/setting/theme/Rabbit/missing.png", NOT_FOUND, ""},
      {"this://data/", NOT_FOUND, ""},
      {std::string("this://data/static/setting/theme/Rabbit/tip/loading.gif\0x", 57), NOT_FOUND, ""},
  });
  // Data files are also answered on the asking thread.
  EXPECT_TRUE(load("this://data/static/setting/theme/Rabbit/tip/loading.gif").beforeReturn);
}

// The client ends while its pictures are still being read: the reading
// thread stops before the crypto library's exit handlers run, so the
// process ends at once and cleanly (it hung or crashed in them before).
TEST(ResourceLoader, AProcessEndsCleanlyWithReadsStillQueued) {
  // The picture is 2 << 20 = 2 097 152 bytes from a generator seeded with 7, so every run writes
  // the same bytes. Each of the 20 runs forks and executes the child program, which queues 3000
  // reads of it.
  TempDir dir("resource-exit");
  std::string picture(2 << 20, '\0');
  std::mt19937 noise(7);
  for (auto& byte : picture) byte = static_cast<char>(noise());
  writeKeyedDb(dir / "res", "PDV_NIM", {{"big.bin", picture}});
  std::ofstream(dir / "quillmar.conf") << "res_key=PDV_NIM\n";
  for (int run = 0; run < 20; ++run) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The alarm set before execl stays pending in the new program. _exit(127) reports a failed
    // execl as a non-zero exit.
    if (child == 0) {
      ::alarm(60);  // a hang ends as SIGALRM, not as a stuck test
      ::execl(RESOURCE_EXIT_CHILD, RESOURCE_EXIT_CHILD, dir.path().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    // The signal number means something only if the child was signalled, and it is printed only
    // when this check fails.
    ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "run " << run;
  }
}
