// Test results handed on to the API stand-in, as the real queue's consumer
// stores them where the API reads them: each "mqComsumerV1.LearnExam" of a
// received learning record ("mqComsumerV1.Record": exams are field 3, the
// pupil's id field 5) becomes a file "<n>-<user id>.exam" of the spool
// folder holding the exam's bytes as they arrived; n counts from 1 and
// orders the entries (at most kMaxEntries: the API turns n into an exam id
// that must stay within 31 bits). A file appears whole (written as "….part", then
// renamed), so a reader never sees half an entry. The whole record goes
// beside them as "<n>-<user id>.record" (after its exams), so the API
// stand-in keeps each pupil's progress, wrong words and times from what
// the client sent.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace mq_service {

struct LearnRecordExams {
  long long userId = 0;
  std::vector<std::string> exams;  // each exam's bytes
};

// The exams of a payload read as a learning record; false when the payload
// is no well-formed record (other messages are no error: they hold none).
bool readLearnRecordExams(const std::string& payload, LearnRecordExams& out);

class ExamSpool {
 public:
  explicit ExamSpool(std::string folder) : folder_(std::move(folder)) {}
  // Writes the payload (a learning record of a pupil) and its exams; false
  // (with the reason) when one could not be written.
  bool take(const std::string& payload, std::string& error);
  static constexpr unsigned long long kMaxEntries = 999'999'999;

 private:
  // One entry "<n>-<user id><suffix>" holding bytes, at the next free n.
  bool write(long long userId, const char* suffix, const std::string& bytes, std::string& error);

  std::string folder_;
  std::mutex mutex_;
  unsigned long long next_ = 1;
};

}  // namespace mq_service
