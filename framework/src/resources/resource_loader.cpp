#include "resource_loader.h"

#include "app_archive.h"
#include "content_type.h"
#include "data_folder.h"
#include "executable_resource.h"
#include "page_nonce.h"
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

}  // namespace

void onLoadData(const std::string& url, engine::resource_responder responder) {
  if (!startsWith(url, kDbPrefix)) return responder.answer(loadAppResource(url));
  ResourceDbReader::shared().read(url.substr(sizeof kDbPrefix - 1), std::move(responder));
}

void openResourceDb() { ResourceDbReader::shared(); }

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
