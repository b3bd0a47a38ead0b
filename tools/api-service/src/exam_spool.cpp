#include "exam_spool.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace api_service {
namespace {

namespace fs = std::filesystem;

// A decimal number of 1..digits digits filling text, or false.
bool decimal(const std::string& text, size_t digits, long long& out) {
  if (text.empty() || text.size() > digits || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// n and the user id of "<n>-<user id>.exam".
bool parse_name(const std::string& name, long long& n, long long& user) {
  const std::string suffix = ".exam";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string stem = name.substr(0, name.size() - suffix.size());
  const size_t dash = stem.find('-');
  if (dash == std::string::npos) return false;
  return decimal(stem.substr(0, dash), 9, n) && n > 0 && decimal(stem.substr(dash + 1), 18, user);
}

void report(const fs::path& file, const std::string& why) {
  std::fprintf(stderr, "api-service: stored result %s left out: %s\n", file.string().c_str(), why.c_str());
}

}  // namespace

std::vector<SpooledExam> ExamSpool::entries() const {
  std::vector<SpooledExam> out;
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  if (ec) {
    std::fprintf(stderr, "api-service: cannot read the stored results in %s: %s\n", folder_.c_str(), ec.message().c_str());
    return out;
  }
  for (const auto& file : it) {
    const std::string name = file.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) continue;
    SpooledExam e;
    long long n = 0;
    if (!parse_name(name, n, e.user_id)) {
      report(file.path(), "not named <n>-<user id>.exam");
      continue;
    }
    const auto size = file.file_size(ec);
    if (ec || !file.is_regular_file()) {
      report(file.path(), "not a readable file");
      continue;
    }
    if (size > kMaxEntryBytes) {
      report(file.path(), std::to_string(size) + " bytes, more than " + std::to_string(kMaxEntryBytes));
      continue;
    }
    std::ifstream in(file.path(), std::ios::binary);
    e.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      report(file.path(), "cannot be read");
      continue;
    }
    if (learn_exam_ == nullptr) {
      report(file.path(), "no learning-record definitions");
      continue;
    }
    std::unique_ptr<google::protobuf::Message> exam(factory_.GetPrototype(learn_exam_)->New());
    if (!exam->ParseFromString(e.bytes)) {
      report(file.path(), "not a serialised LearnExam");
      continue;
    }
    const auto* r = exam->GetReflection();
    auto field = [&](const char* name) { return learn_exam_->FindFieldByName(name); };
    if (!field("pack_id") || !field("course_id") || !field("chapter_id") || !field("lesson_id") || !field("score") ||
        !field("correct_num") || !field("error_num")) {
      report(file.path(), "the learning-record definitions lack a result's fields");
      continue;
    }
    e.exam_id = kSpooledExamIds + n;
    e.pack_id = r->GetInt64(*exam, field("pack_id"));
    e.course_id = r->GetInt64(*exam, field("course_id"));
    e.chapter_id = r->GetInt64(*exam, field("chapter_id"));
    e.lesson_id = r->GetInt64(*exam, field("lesson_id"));
    e.score = r->GetDouble(*exam, field("score"));
    e.correct_num = r->GetInt32(*exam, field("correct_num"));
    e.error_num = r->GetInt32(*exam, field("error_num"));
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const SpooledExam& a, const SpooledExam& b) { return a.exam_id < b.exam_id; });
  return out;
}

}  // namespace api_service
