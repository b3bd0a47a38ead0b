/*
 * Reads the spool folder anew on each call, with nothing cached in between. spool_files lists the
 * entries of one kind sorted by n, and read_spool_file loads each one up to the size cap.
 * ExamSpool::entries then parses each ".exam" entry as a LearnExam and copies the result's fields
 * out by reflection. An entry that fails any step is reported on the error stream and skipped, so
 * one bad file does not hide the others.
 */
#include "exam_spool.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "json_message.h"

namespace api_service {
namespace {

namespace fs = std::filesystem;

// A decimal number of 1..digits digits filling text, or false.
bool decimal(const std::string& text, size_t digits, long long& out) {
  // Only the digits 0-9 are accepted, so signs, spaces and an empty text fail before from_chars.
  // With at most 18 digits, the value always fits in a long long.
  if (text.empty() || text.size() > digits || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed, not just a leading number.
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

constexpr size_t kMaxEntryBytes = ExamSpool::kMaxEntryBytes;
const char* const kKinds[] = {".exam", ".record"};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// n and the user id of "<n>-<user id><kind>".
bool parse_name(const std::string& name, const std::string& kind, long long& n, long long& user) {
  // The name must be longer than the kind, so a file named just ".exam" is rejected.
  if (name.size() <= kind.size() || !ends_with(name, kind)) return false;
  const std::string stem = name.substr(0, name.size() - kind.size());
  const size_t dash = stem.find('-');
  if (dash == std::string::npos) return false;
  // The split is at the first dash: "12-345.exam" gives n 12 and user 345, while "12-3-4.exam"
  // fails on the user part. n must be above 0, but a user id of 0 is accepted.
  return decimal(stem.substr(0, dash), 9, n) && n > 0 && decimal(stem.substr(dash + 1), 18, user);
}

void report(const fs::path& file, const std::string& why) {
  std::fprintf(stderr, "api-service: stored entry %s left out: %s\n", file.string().c_str(), why.c_str());
}

}  // namespace

std::vector<SpoolFile> spool_files(const std::string& folder, const std::string& kind) {
  std::vector<SpoolFile> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    std::fprintf(stderr, "api-service: cannot read the stored entries in %s: %s\n", folder.c_str(), ec.message().c_str());
    return out;
  }
  for (const auto& file : it) {
    const std::string name = file.path().filename().string();
    // Unfinished ".part" entries are skipped silently, before any name check.
    if (ends_with(name, ".part")) continue;
    SpoolFile f;
    f.path = file.path();
    if (!parse_name(name, kind, f.n, f.user_id)) {
      // A file of the other kind is skipped without a report; only names that match no kind are
      // reported.
      const bool other_kind = std::any_of(std::begin(kKinds), std::end(kKinds),
                                          [&](const char* k) { return k != kind && ends_with(name, k); });
      if (!other_kind) report(file.path(), "not named <n>-<user id>" + kind);
      continue;
    }
    out.push_back(std::move(f));
  }
  // std::sort is not stable, so entries with equal n come in no set order.
  std::sort(out.begin(), out.end(), [](const SpoolFile& a, const SpoolFile& b) { return a.n < b.n; });
  return out;
}

bool read_spool_file(const SpoolFile& f, std::string& bytes) {
  std::error_code ec;
  const auto size = fs::file_size(f.path, ec);
  // A directory, or an entry that vanished since listing, fails here before any bytes are read.
  if (ec || !fs::is_regular_file(f.path, ec)) {
    report(f.path, "not a readable file");
    return false;
  }
  if (size > kMaxEntryBytes) {
    report(f.path, std::to_string(size) + " bytes, more than " + std::to_string(kMaxEntryBytes));
    return false;
  }
  std::ifstream in(f.path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching end of file is the expected stop. Only a failure that is not an end-of-file failure
  // counts as a read error.
  if (!in.good() && !in.eof()) {
    report(f.path, "cannot be read");
    return false;
  }
  return true;
}

std::vector<SpooledExam> ExamSpool::entries() const {
  std::vector<SpooledExam> out;
  for (const SpoolFile& file : spool_files(folder_, ".exam")) {
    SpooledExam e;
    e.user_id = file.user_id;
    if (!read_spool_file(file, e.bytes)) continue;
    // Each entry is still read first, so size and read faults are reported even without the
    // definitions.
    if (learn_exam_ == nullptr) {
      report(file.path, "no learning-record definitions");
      continue;
    }
    std::unique_ptr<google::protobuf::Message> exam(factory_.GetPrototype(learn_exam_)->New());
    if (!exam->ParseFromString(e.bytes)) {
      report(file.path, "not a serialised LearnExam");
      continue;
    }
    const auto* r = exam->GetReflection();
    auto field = [&](const char* name) { return learn_exam_->FindFieldByName(name); };
    // All seven fields are checked before any is read, because reflection getters need a non-null
    // field.
    if (!field("pack_id") || !field("course_id") || !field("chapter_id") || !field("lesson_id") || !field("score") ||
        !field("correct_num") || !field("error_num")) {
      report(file.path, "the learning-record definitions lack a result's fields");
      continue;
    }
    // n has at most 9 digits, so spooled ids fall in 1,000,000,001..1,999,999,999.
    e.exam_id = kSpooledExamIds + file.n;
    e.pack_id = r->GetInt64(*exam, field("pack_id"));
    e.course_id = r->GetInt64(*exam, field("course_id"));
    e.chapter_id = r->GetInt64(*exam, field("chapter_id"));
    e.lesson_id = r->GetInt64(*exam, field("lesson_id"));
    e.score = r->GetDouble(*exam, field("score"));
    e.correct_num = r->GetInt32(*exam, field("correct_num"));
    e.error_num = r->GetInt32(*exam, field("error_num"));
    // The JSON form of the message, with its defaults, becomes the result's row in the list.
    e.fields = message_json(*exam);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace api_service
