/*
 * Turns each request into a JSON entry: method, path, raw query, headers, body as text and as hex,
 * form parts and client port. Entries are kept in arrival order behind one mutex, so server worker
 * threads can record while other requests read the last entry or all entries, or clear them.
 */
#include "request_log.h"

using nlohmann::json;

namespace {

// Bodies may hold any bytes; "body" is only readable when they are UTF-8.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // High nibble first: byte 0x2f becomes "2f", two characters per byte.
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

void RequestLog::record(const httplib::Request& req) {
  json headers = json::object();
  for (const auto& [name, value] : req.headers) {
    // Names as the client spelled them are kept; repeated names as an array.
    if (!headers.contains(name)) {
      headers[name] = value;
    } else if (headers[name].is_array()) {
      headers[name].push_back(value);
    } else {
      headers[name] = json::array({headers[name], value});
    }
  }
  json form = json::array();
  for (const auto& [name, part] : req.files) form.push_back({{"name", name}, {"content", part.content}});
  // The query is kept raw from the target: everything after the first '?', or empty when there is
  // none.
  size_t question = req.target.find('?');
  json entry = {{"method", req.method},
                {"path", req.path},
                {"query", question == std::string::npos ? "" : req.target.substr(question + 1)},
                {"headers", headers},
                {"body", req.body},
                {"bodyHex", hex(req.body)},
                {"form", form},
                {"remotePort", req.remote_port}};
  // Only the append is locked; the entry is built outside the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(entry));
}

json RequestLog::last() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.empty() ? json(nullptr) : entries_.back();
}

json RequestLog::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return json(entries_);
}

void RequestLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}
