// A pupil's own work as the client sends it: the learning records
// ("mqComsumerV1.Record") the message-queue stand-in stored in the spool
// folder as "<n>-<user id>.record" (mq-service --exam-spool), read as the
// real queue's consumer reads them and folded into the pupil's course
// state: progress, learn points, right and wrong counts, wrong words,
// scores, times, and the daily counts and durations of the statistics.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace api_service {

class CourseService;
struct Pupil;

class LearningRecords {
 public:
  // record_type: "mqComsumerV1.Record"; nullptr reads none.
  LearningRecords(std::string folder, const google::protobuf::Descriptor* record_type,
                  google::protobuf::MessageFactory& factory)
      : folder_(std::move(folder)), record_type_(record_type), factory_(factory) {}

  // The pupil's records not folded yet (after the first `seen`), oldest
  // first; `seen` is advanced past them. An entry that is not a record is
  // reported once on the error stream and left out.
  std::vector<nlohmann::json> take_new(long long user_id, size_t& seen);

 private:
  std::string folder_;
  const google::protobuf::Descriptor* record_type_;
  google::protobuf::MessageFactory& factory_;
  std::mutex mutex_;
  std::map<long long, std::pair<long long, nlohmann::json>> read_;  // by n: user id, record (null: unreadable)
};

// Folds one record into the pupil's state (courses the package list does
// not hold are passed over).
void fold_record(CourseService& courses, Pupil& pupil, const nlohmann::json& record);

}  // namespace api_service
