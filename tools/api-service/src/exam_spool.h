// The test results the message queue's stand-in stored for this service
// (mq-service --exam-spool DIR): files "<n>-<user id>.exam" holding one
// serialised "mqComsumerV1.LearnExam" each, n ordering them. Read again at
// every call, so results sent while the service runs are seen at once.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace api_service {

// One entry "<n>-<user id><kind>" of the spool folder.
struct SpoolFile {
  long long n = 0, user_id = 0;
  std::filesystem::path path;
};

// The folder's entries of one kind (".exam", ".record"), by n. Misnamed
// files are reported on the error stream and left out; the other kind's
// entries and entries still being written ("….part") are passed over.
std::vector<SpoolFile> spool_files(const std::string& folder, const std::string& kind);

// An entry's bytes; false, reported on the error stream, when it is too
// large or cannot be read.
bool read_spool_file(const SpoolFile& file, std::string& bytes);

// A stored result's exam id is this plus its n (n has at most 9 digits),
// apart from the ids of the data file's results and within the 31 bits the
// client's pages hold of an integer.
constexpr long long kSpooledExamIds = 1'000'000'000LL;

struct SpooledExam {
  long long exam_id = 0;
  long long user_id = 0;
  long long pack_id = 0, course_id = 0, chapter_id = 0, lesson_id = 0;
  double score = 0;
  int correct_num = 0, error_num = 0;
  std::string bytes;  // as the queue received them
  nlohmann::json fields;  // the result's fields, defaults included (a row of the results list)
};

class ExamSpool {
 public:
  // learn_exam: the decoded form that each entry must parse as.
  ExamSpool(std::string folder, const google::protobuf::Descriptor* learn_exam, google::protobuf::MessageFactory& factory)
      : folder_(std::move(folder)), learn_exam_(learn_exam), factory_(factory) {}

  // The entries in their order. An entry that is misnamed, too large or
  // not a LearnExam is reported on the error stream and left out; entries
  // still being written ("….part") are not there yet.
  std::vector<SpooledExam> entries() const;

  static constexpr size_t kMaxEntryBytes = 16u << 20;

 private:
  std::string folder_;
  const google::protobuf::Descriptor* learn_exam_;
  google::protobuf::MessageFactory& factory_;
};

}  // namespace api_service
