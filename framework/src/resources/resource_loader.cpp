#include "resource_loader.h"

#include <memory>
#include <mutex>

#include "app_archive.h"
#include "content_type.h"
#include "data_folder.h"
#include "executable_resource.h"
#include "page_nonce.h"
#include "res_key.h"
#include "resource_db_reader.h"

namespace {

constexpr char kDbPrefix[] = "this://db/";
constexpr char kAppPrefix[] = "this://app/";
constexpr char kDataPrefix[] = "this://data/";
constexpr char kResPrefix[] = "res:";

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Items without bytes count as missing.
engine::resource_answer answerWith(std::optional<std::vector<uint8_t>> bytes, const std::string& path) {
  if (!bytes || bytes->empty()) return engine::resource_answer::not_found();
  return engine::resource_answer::found(std::move(*bytes), contentTypeOf(path));
}

// The reader of "res" in the working directory, made on first use. It is
// closed before the process ends, never by an exit-time destructor: the
// crypto library's exit handlers run before those, and a read still
// decrypting then would hang or crash the ending process.
std::mutex g_readerMutex;
std::unique_ptr<ResourceDbReader> g_reader;
bool g_readerClosed = false;

ResourceDbReader* readerLocked() {
  if (!g_reader && !g_readerClosed) g_reader = std::make_unique<ResourceDbReader>("res", resourceDbKey);
  return g_reader.get();
}

}  // namespace

void onLoadData(const std::string& url, engine::resource_responder responder) {
  if (!startsWith(url, kDbPrefix)) return responder.answer(loadAppResource(url));
  {
    std::lock_guard<std::mutex> lock(g_readerMutex);
    if (ResourceDbReader* reader = readerLocked())
      return reader->read(url.substr(sizeof kDbPrefix - 1), std::move(responder));
  }
  responder.answer(engine::resource_answer::not_found());
}

void openResourceDb() {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  readerLocked();
}

void closeResourceDb() {
  std::unique_ptr<ResourceDbReader> reader;
  {
    std::lock_guard<std::mutex> lock(g_readerMutex);
    g_readerClosed = true;
    reader.swap(g_reader);
  }
  // Waits for the read in hand; the queued ones are answered not found.
  reader.reset();
}

engine::resource_answer loadAppResource(const std::string& url) {
  if (startsWith(url, kResPrefix)) {
    const auto resource = executableResourceName(url.substr(sizeof kResPrefix - 1));
    return resource ? answerWith(findExecutableResource(*resource), url) : engine::resource_answer::not_found();
  }
  if (startsWith(url, kDataPrefix)) {
    const std::string relative = url.substr(sizeof kDataPrefix - 1);
    return answerWith(readInsideFolder("data", relative), relative);
  }
  if (startsWith(url, kAppPrefix)) {
    std::string item = url.substr(sizeof kAppPrefix - 1);
    if (startsWith(item, "//")) item.erase(0, 2);
    const auto archive = appArchive();
    if (!archive) return engine::resource_answer::not_found();
    auto bytes = archive->get(item);
    // Each page gets its own script nonce as it is served.
    if (bytes && contentTypeOf(item).rfind("text/html", 0) == 0) bytes = withFreshNonce(*bytes);
    return answerWith(std::move(bytes), item);
  }
  return engine::resource_answer::not_found();
}
