// Downloads into files. The body goes to a temporary file beside the target,
// which replaces the target only when the whole answer arrived with status
// 200; on any other end the temporary file is removed and an existing
// target stays exactly as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "NetProgress.h"
#include "NetRequestParser.h"
#include "NetResponse.h"
#include "net/Net.h"

using namespace System::Net::Http;
using engine::value;

namespace {

// The open temporary file; removed unless kept.
class PartFile {
 public:
  explicit PartFile(const std::string& target) : path_(target + ".part-XXXXXX") {
    int fd = mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("create local file failed.");
    fchmod(fd, 0644);  // as an ordinary new file, not mkstemp's 0600
    file_ = fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      std::remove(path_.c_str());
      throw std::runtime_error("create local file failed.");
    }
  }
  ~PartFile() {
    if (file_) std::fclose(file_);
    if (!kept_) std::remove(path_.c_str());
  }
  FILE* file() const { return file_; }
  // False when a byte could not be written.
  bool close() {
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }
  bool replace(const std::string& target) {
    kept_ = std::rename(path_.c_str(), target.c_str()) == 0;
    return kept_;
  }

 private:
  std::string path_;
  FILE* file_ = nullptr;
  bool kept_ = false;
};

}  // namespace

void Net::downloadToFile(const value& options, int id) {
  std::string target = options.get_item("toFile").str();
  PartFile part(target);
  NetRequest parsed;
  if (!parseRequest(nullptr, options, parsed)) throw std::runtime_error("parse request failed.");
  CurlHttpClient client;
  client.setStallTimeout(kStallSeconds);
  client.setReceiveBufferSize(kDownloadReadBytes);
  NetProgressContext progress{life(), options};
  if (options.get_item("progress").is_function()) client.setProgressCallback(&progress, &onStreamProgress);
  client.setWriteCallback(part.file(), &CurlHttpClient::onFileBody);
  // The token found now: "cancel" and "destroy" both silence the download.
  CancelTokenPtr token = requests_.find(id);
  HttpResponse response = client.request(parsed.url, parsed.headers, parsed.body.release(), token);
  bool written = part.close();
  if (response.status() == 200 && !(token && token->cancelled())) {
    if (!written || !part.replace(target)) {
      response = HttpResponse(HttpError(-1, "write local file failed."));
    }
  }
  deliverResponse(life(), parsed.method(), options, response, token);
}
