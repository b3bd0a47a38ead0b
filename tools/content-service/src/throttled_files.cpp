#include "throttled_files.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "served_file.h"

namespace {
constexpr long kStepMs = 100;  // one piece every step
}

// matches[1]: the rate in bytes per second, matches[2]: NAME. The answer
// keeps its length, so Range requests are answered (the HTTP library cuts
// the range out of the provider) at the same rate.
void serveThrottledFile(const std::string& dir, const httplib::Request& req, httplib::Response& res) {
  const long rate = std::max(1L, std::stol(req.matches[1]));
  ServedFile served = openServedFile(dir, req.matches[2]);
  if (!served.file) {
    res.status = 404;
    return;
  }
  const size_t piece = size_t(std::max(1L, rate * kStepMs / 1000));
  auto file = served.file;
  res.set_content_provider(served.size, "application/octet-stream",
                           [file, piece](size_t offset, size_t length, httplib::DataSink& sink) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
                             if (!sink.is_writable()) return false;
                             std::string bytes;
                             if (!readServedFile(file.get(), offset, std::min(length, piece), bytes)) return false;
                             return sink.write(bytes.data(), bytes.size());
                           });
}
