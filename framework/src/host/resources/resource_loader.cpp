#include "resource_loader.h"

#include "app_archive.h"
#include "executable_resource.h"
#include "resource_db.h"

namespace {

constexpr char kDbPrefix[] = "this://db/";
constexpr char kAppPrefix[] = "this://app/";
constexpr char kResPrefix[] = "res:";

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A missing item and an empty item both count as not found.
LoadResult deliver(const std::optional<std::vector<uint8_t>>& bytes, const DataReady& dataReady) {
  if (!bytes || bytes->empty()) return LOAD_DISCARD;
  dataReady(bytes->data(), bytes->size());
  return LOAD_OK;
}

}  // namespace

LoadResult onLoadData(const std::string& url, const DataReady& dataReady) {
  // Taken before the prefix test, so the first request of any kind opens "res".
  ResourceDb& db = ResourceDb::shared();
  if (!startsWith(url, kDbPrefix)) return loadAppResource(url, dataReady);
  const bool delivered = db.read(url.substr(sizeof kDbPrefix - 1), dataReady);
  return delivered ? LOAD_OK : LOAD_DISCARD;
}

LoadResult loadAppResource(const std::string& url, const DataReady& dataReady) {
  if (startsWith(url, kResPrefix)) {
    const auto resource = executableResourceName(url.substr(sizeof kResPrefix - 1));
    return resource ? deliver(findExecutableResource(*resource), dataReady) : LOAD_DISCARD;
  }
  if (startsWith(url, kAppPrefix)) {
    std::string item = url.substr(sizeof kAppPrefix - 1);
    if (startsWith(item, "//")) item.erase(0, 2);
    const auto archive = appArchive();
    return archive ? deliver(archive->get(item), dataReady) : LOAD_DISCARD;
  }
  return LOAD_OK;
}
