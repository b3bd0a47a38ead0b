/*
 * Decodes just enough of a protobuf-encoded learning record to find its user id (field 5) and its
 * exam entries (field 3). It then stores each exam and the whole record as numbered files in a
 * spool folder. Each file is written under a .part name and renamed into place, so a reader of the
 * folder sees only complete entries. A mutex serializes writes, and the running counter next_
 * numbers the files in the order they were taken.
 */
#include "ExamSpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace mq_service {

namespace {

bool varint(const std::string& s, size_t& at, uint64_t& value) {
  value = 0;
  // Little-endian base 128: bytes 0x96 0x01 give 0x16 + (1 << 7) = 150. Running out of bytes, or
  // going past ten bytes, counts as malformed.
  for (int shift = 0; shift < 64 && at < s.size(); shift += 7) {
    const auto byte = static_cast<unsigned char>(s[at++]);
    value |= uint64_t(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

bool writeAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

bool readLearnRecordExams(const std::string& payload, LearnRecordExams& out) {
  out = {};
  size_t at = 0;
  while (at < payload.size()) {
    uint64_t key, value;
    // The key packs the field number above three wire-type bits, and field 0 is invalid; unknown
    // fields are skipped according to their wire type.
    if (!varint(payload, at, key) || (key >> 3) == 0) return false;
    switch (key & 7) {
      case 0:  // varint
        if (!varint(payload, at, value)) return false;
        if ((key >> 3) == 5) out.userId = static_cast<long long>(value);
        break;
      case 1:  // 64-bit
        if (payload.size() - at < 8) return false;
        at += 8;
        break;
      case 2:  // length-delimited
        if (!varint(payload, at, value) || value > payload.size() - at) return false;
        if ((key >> 3) == 3) out.exams.push_back(payload.substr(at, size_t(value)));
        at += size_t(value);
        break;
      case 5:  // 32-bit
        if (payload.size() - at < 4) return false;
        at += 4;
        break;
      default:
        return false;
    }
  }
  return true;
}

bool ExamSpool::take(const std::string& payload, std::string& error) {
  LearnRecordExams record;
  // Payloads that do not decode, or that carry no positive user id, are dropped and still reported
  // as taken.
  if (!readLearnRecordExams(payload, record) || record.userId <= 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& exam : record.exams)
    if (!write(record.userId, ".exam", exam, error)) return false;
  return write(record.userId, ".record", payload, error);
}

bool ExamSpool::write(long long userId, const char* suffix, const std::string& bytes, std::string& error) {
  // Entries left by an earlier run in the same folder keep their numbers.
  for (;; ++next_) {
    if (next_ > kMaxEntries) return error = "the exam spool " + folder_ + " is full", false;
    const std::string name = folder_ + "/" + std::to_string(next_) + "-" + std::to_string(userId) + suffix;
    if (std::filesystem::exists(name)) continue;
    const std::string part = name + ".part";
    // O_EXCL makes creation fail when the .part name already exists, and then the next number is
    // tried.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return error = "cannot create " + part + ": " + std::strerror(errno), false;
    const bool written = writeAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(part.c_str(), name.c_str()) != 0) {
      error = "cannot write " + name + ": " + std::strerror(errno);
      std::remove(part.c_str());
      return false;
    }
    ++next_;
    return true;
  }
}

}  // namespace mq_service
