/*
 * Keeps a side file at the queue path plus ".sent" that records, one line per note, which
 * positions of the current queue text were taken and which send time-outs were noted, so the queue
 * file need not be rewritten after every send. The first line holds the queue text's length and
 * CRC-32, and read ignores the journal unless that header matches the text it is given. append
 * truncates and reopens the file on first use, writing the header before any note. sync makes the
 * notes durable, and reset closes the file so the next note starts a fresh journal.
 */
#include "record-queue/SentJournal.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace record_queue {

namespace {

// For example, a 120-byte text gives "unsync_msg 120 " followed by its CRC in hex and a newline.
std::string header(const std::string& fileText) {
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(fileText.data()), uInt(fileText.size()));
  std::ostringstream out;
  out << "unsync_msg " << fileText.size() << ' ' << std::hex << crc << '\n';
  return out.str();
}

// Continues after short writes and EINTR; a write that returns 0 or another error ends it as a
// failure.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// A line's number: digits only, short enough for any size.
bool isNumber(const std::string& text) {
  // At most 18 digits keeps every value below 10^18, within range of stoull and stoll.
  return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

SentJournal::~SentJournal() { reset(); }

std::string SentJournal::pathFor(const std::string& queuePath) { return queuePath + ".sent"; }

SentJournal::Notes SentJournal::read(const std::string& queuePath, const std::string& fileText) {
  Notes notes;
  std::ifstream in(pathFor(queuePath), std::ios::binary);
  if (!in) return notes;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string first = header(fileText);
  if (all.compare(0, first.size(), first) != 0) return notes;
  size_t at = first.size();
  for (;;) {
    const size_t end = all.find('\n', at);
    if (end == std::string::npos) break;  // a line cut by a kill
    const std::string line = all.substr(at, end - at);
    at = end + 1;
    const size_t space = line.find(' ');
    const std::string position = line.substr(0, space);
    // A malformed line is skipped rather than ending the read, so later notes still count.
    if (!isNumber(position)) continue;
    // Line forms are "P" for taken, "P T" for a send with time-out T, and "P =T" for settled with
    // next time-out T. A settled note clears an earlier send note for the same position, and later
    // lines overwrite earlier ones.
    if (space == std::string::npos) {
      notes.taken.insert(size_t(std::stoull(position)));
      continue;
    }
    const size_t at = size_t(std::stoull(position));
    const std::string timeout = line.substr(space + 1);
    if (isNumber(timeout)) {
      notes.sent[at] = std::chrono::milliseconds(std::stoll(timeout));
    } else if (timeout[0] == '=' && isNumber(timeout.substr(1))) {
      notes.sent.erase(at);
      notes.settled[at] = std::chrono::milliseconds(std::stoll(timeout.substr(1)));
    }
  }
  return notes;
}

void SentJournal::remove(const std::string& queuePath) { ::unlink(pathFor(queuePath).c_str()); }

bool SentJournal::note(const std::string& queuePath, const std::string& fileText, size_t position) {
  return append(queuePath, fileText, std::to_string(position) + '\n');
}

bool SentJournal::noteSending(const std::string& queuePath, const std::string& fileText, size_t position,
                              std::chrono::milliseconds timeout) {
  return append(queuePath, fileText, std::to_string(position) + ' ' + std::to_string(timeout.count()) + '\n');
}

bool SentJournal::noteSettled(const std::string& queuePath, const std::string& fileText, size_t position,
                              std::chrono::milliseconds nextTimeout) {
  return append(queuePath, fileText, std::to_string(position) + " =" + std::to_string(nextTimeout.count()) + '\n');
}

bool SentJournal::append(const std::string& queuePath, const std::string& fileText, const std::string& line) {
  if (fd_ < 0) {
    // O_TRUNC drops any journal of an older text before the new header; O_APPEND keeps each line
    // at the end.
    fd_ = ::open(pathFor(queuePath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    const std::string first = header(fileText);
    if (!writeAll(fd_, first)) {
      reset();
      return false;
    }
    // size_ counts the header and every line; the sender compares it with the queue file's size to
    // decide when to fold the journal in.
    size_ = first.size();
  }
  // one write: a kill leaves the whole line or a cut one, which is skipped
  if (!writeAll(fd_, line)) {
    reset();
    return false;
  }
  unsynced_ = true;
  size_ += line.size();
  return true;
}

void SentJournal::sync() {
  // Notes become durable only here; until a sync, a crash may lose the most recent lines.
  if (fd_ >= 0 && unsynced_) ::fdatasync(fd_);
  unsynced_ = false;
}

// After a reset, the next append truncates the file and writes a fresh header.
void SentJournal::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  unsynced_ = false;
  size_ = 0;
}

}  // namespace record_queue
