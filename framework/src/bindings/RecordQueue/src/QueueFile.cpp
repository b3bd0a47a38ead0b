/*
 * Reads, salvages and writes the queue file, a JSON object whose "message_list" holds each record
 * as Base64 text, with an optional "send_timeouts" array running parallel to it. readQueueFile
 * loads the bytes and tries a strict parse first. If that fails, it falls back to a
 * bracket-and-comma salvage that marks the result damaged and counts the entries it could not
 * decode. An intact file then has its SentJournal folded in, which drops taken records and raises
 * learned time-outs. queueFileText builds text of the same shape, writeQueueFile replaces the file
 * and then deletes the journal that described the old text, and keepAside copies a file under a
 * UTC-stamped name.
 */
#include "record-queue/QueueFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>

#include "FileUtil.h"
#include "record-queue/RecordText.h"
#include "record-queue/SentJournal.h"

namespace record_queue {

namespace {

// Larger learned time-outs are read as this (the sender keeps them far
// lower); a hostile number cannot overflow.
constexpr int64_t kLongestKept = int64_t(24) * 3600 * 1000;

// Returns an empty string when the path cannot be opened or is not a regular file, which the
// parser treats as an empty queue. Reads are retried on EINTR and stop at end of file or on any
// other error, keeping whatever bytes were read so far.
std::string readWhole(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, size_t(n));
    }
  }
  ::close(fd);
  return bytes;
}

// A well-formed file: a list of texts that are all records.
bool parseWhole(const std::string& text, QueueFile& out) {
  // Parsing without exceptions: bad JSON comes back as a discarded value, so damage is detected
  // here rather than thrown.
  const auto data = nlohmann::json::parse(text, nullptr, false);
  if (data.is_discarded() || !data.is_object()) return false;
  const auto list = data.find("message_list");
  if (list == data.end() || !list->is_array()) return false;
  for (const auto& item : *list) {
    if (!item.is_string()) return false;
    auto bytes = recordBytes(item.get<std::string>());
    // One undecodable entry rejects the whole strict parse; the caller then salvages entry by
    // entry and keeps the good ones.
    if (!bytes) return false;
    out.records.push_back(std::move(*bytes));
  }
  // learned always has one entry per record, defaulting to nothing learned, so indexes line up
  // even when send_timeouts is absent or refused.
  out.learned.assign(out.records.size(), Learned{});
  // what was learned is worth keeping, not worth refusing the records for
  const auto timeouts = data.find("send_timeouts");
  // Time-outs are applied all or none: a count mismatch or any entry that is not an unsigned
  // number leaves every record at its default.
  if (timeouts == data.end() || !timeouts->is_array() || timeouts->size() != out.records.size()) return true;
  for (const auto& t : *timeouts)
    if (!t.is_number_unsigned()) return true;
  // Each value is clamped before converting to a signed count; for example, a stored 999999999999
  // becomes 86400000 ms.
  for (size_t i = 0; i < out.records.size(); ++i)
    out.learned[i].timeout =
        std::chrono::milliseconds(int64_t(std::min((*timeouts)[i].get<uint64_t>(), uint64_t(kLongestKept))));
  return true;
}

}  // namespace

QueueFile parseQueueFile(const std::string& text) {
  QueueFile out;
  // Empty text means an empty queue that is not damaged, so a missing file is never kept aside.
  if (text.empty()) return out;
  if (parseWhole(text, out)) return out;
  // Whatever the strict parse pushed before failing is discarded, so no record is counted twice.
  out = QueueFile{};
  out.damaged = true;
  // Base64 holds no bracket: the list ends at the first "]", or where the
  // file was cut
  const size_t open = text.find('[');
  if (open == std::string::npos) return out;
  // With no closing bracket, everything after "[" is taken, so a file cut mid-write still yields
  // the records before the cut.
  const size_t close = text.find(']', open + 1);
  const std::string list = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  // Each comma-separated piece must be exactly one quoted Base64 string, with surrounding
  // whitespace allowed; a piece cut mid-string fails to match and counts as lost.
  static const std::regex quoted(R"re(^\s*"([A-Za-z0-9+/=]*)"\s*$)re");
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Whitespace-only pieces, such as the inside of "[]" or the space after a trailing comma,
    // count neither as records nor as losses.
    if (piece.find_first_not_of(" \t\r\n") != std::string::npos) {
      std::smatch m;
      std::optional<std::string> bytes;
      if (std::regex_match(piece, m, quoted)) bytes = recordBytes(m[1].str());
      if (bytes) out.records.push_back(std::move(*bytes));
      else ++out.lost;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Salvaged records keep no learned time-outs, because send_timeouts is not searched for here.
  out.learned.assign(out.records.size(), Learned{});
  return out;
}

// The raw text is kept even for damaged files; the journal header is checked against exactly these
// bytes.
QueueFile readQueueFile(const std::string& path) {
  const std::string text = readWhole(path);
  QueueFile out = parseQueueFile(text);
  out.text = text;
  // A damaged file's journal is not applied, since its positions refer to the list as written, not
  // the salvaged one.
  if (out.damaged) return out;
  const auto notes = SentJournal::read(path, text);
  std::vector<std::string> left;
  std::vector<Learned> learned;
  for (size_t i = 0; i < out.records.size(); ++i) {
    // Taken records are dropped together with their learned entries, so the two vectors stay
    // parallel.
    if (notes.taken.count(i)) continue;
    left.push_back(std::move(out.records[i]));
    learned.push_back(out.learned[i]);
    const auto sent = notes.sent.find(i);
    const bool unsettled = sent != notes.sent.end();
    // A send noted without an outcome keeps its time-out in unsettled; a settled note only ever
    // raises the stored time-out. Both are capped at kLongestKept.
    if (unsettled) learned.back().unsettled = std::min(sent->second, std::chrono::milliseconds(kLongestKept));
    const auto settled = notes.settled.find(i);
    const bool raised = settled != notes.settled.end() && settled->second > learned.back().timeout;
    if (raised) learned.back().timeout = std::min(settled->second, std::chrono::milliseconds(kLongestKept));
    // The counts tell the caller the file is out of date. For example, 5 records with positions 1
    // and 3 noted as taken leave 3 records and a takenNoted of 2.
    if (unsettled || raised) ++out.sendsNoted;
  }
  out.takenNoted = out.records.size() - left.size();
  out.records = std::move(left);
  out.learned = std::move(learned);
  return out;
}

// The returned text is what the journal's header hashes, so a caller must keep exactly these bytes
// as the file's known text.
std::string queueFileText(const std::vector<std::string>& records, const std::string& savedAt,
                          const std::vector<std::chrono::milliseconds>& timeouts) {
  // the form the page's JSON.stringify gave: Base64 and the time need no escapes
  std::string text = "{\"message_list\":[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) text += ',';
    text += '"';
    text += recordText(records[i]);
    text += '"';
  }
  text += "],\"last_save_time\":";
  text += nlohmann::json(savedAt).dump();
  // send_timeouts is written only when it has one entry per record and at least one is positive,
  // so a queue that learned nothing gets no field; negative values are written as 0.
  const bool learned = timeouts.size() == records.size() &&
                       std::any_of(timeouts.begin(), timeouts.end(), [](auto t) { return t.count() > 0; });
  if (learned) {
    text += ",\"send_timeouts\":[";
    for (size_t i = 0; i < timeouts.size(); ++i) {
      if (i) text += ',';
      text += std::to_string(std::max<int64_t>(0, timeouts[i].count()));
    }
    text += ']';
  }
  text += '}';
  return text;
}

bool writeQueueFile(const std::string& path, const std::string& text) {
  // When the write fails, the journal is left in place and still matches the old file.
  if (!FileUtil::writeFile(path, text)) return false;
  // the journal belonged to the text just replaced: a kill before it goes
  // leaves a journal that no longer matches, which is never read
  SentJournal::remove(path);
  return true;
}

// The stamp has one-second resolution, so two calls within the same second target the same name.
std::string keepAside(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::string aside = path + ".damaged-" + stamp;
  // Returns the copy's path, or an empty string when the copy failed.
  return FileUtil::copyFile(path, aside) ? aside : std::string();
}

}  // namespace record_queue
