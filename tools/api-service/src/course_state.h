// The course package list and each pupil's state in its courses, shared by
// every method that answers from them (the course methods, the analysis):
// one list file, one state per pupil.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include "accounts.h"
#include "method_table.h"

namespace api_service {

// {"packages": [...]} of the file; "" offers none. Throws when the file
// cannot be read or is not such a list.
nlohmann::json read_courses(const std::string& path);

// 64-bit ids arrive as texts in the JSON mapping.
std::string number_text(const nlohmann::json& v);

// j[key] as a whole number (a text or a number), 0 when missing or none.
long long id_number(const nlohmann::json& j, const char* key);

// The key of a course: pack id and course id as the request carries them.
std::string course_key(const nlohmann::json& r);

// Effective time over the time the lessons were open, in percent (at most
// 100, in hundredths; 0 without open time): the statistics' `se` and a
// course's `e` are this one figure.
double efficiency(double effective, double open);

// A course detail's efficiency from its own times: valid and review over
// total.
double course_efficiency(const nlohmann::json& detail);

struct CourseState {
  nlohmann::json detail;
  nlohmann::json wrong = nlohmann::json::array();
  nlohmann::json exams = nlohmann::json::object();
  // When each lesson ("chapter_lesson") was learned on this service, in
  // seconds; lessons the package list starts as learned have no time.
  std::map<std::string, long long> learned_at;
  // The items met in this round by lesson key: item id -> missed at the
  // first meeting (which decides the lesson's right and wrong counts).
  nlohmann::json learned = nlohmann::json::object();
  // When the pupil's records last touched the course (seconds; 0: never):
  // of courses equally advanced, the one worked on last ranks first.
  long long worked_at = 0;
  // The efficiency when the pupil last closed the course (CalcEfficiency),
  // which the next close answers as `last_e`.
  double closed_e = 0;
};

struct Pupil {
  std::map<std::string, CourseState> courses;  // by course_key
  bool vocabulary_set = false;
  long long vocabulary = 0;
  // From the pupil's learning records (learning_records.h): how many were
  // folded in, English words known at their first meeting, new and
  // reviewed items per day and subject ({"n", "r"}), and the effective
  // times and progress as they were sent ({day, project, course, ms | s}).
  size_t records_folded = 0;
  long long mastered = 0;
  nlohmann::json daily = nlohmann::json::object();
  nlohmann::json durations = nlohmann::json::array();
  nlohmann::json schedules = nlohmann::json::array();
  bool all_unlocked = false;  // the account's "courses_unlocked"
};

class LearningRecords;

// A package's course may carry what the pupil's state starts from
// ("detail", "wrong", "exams"), its chapters and lessons ("bulletin") and
// what a pupil can keep as notes ("notes");
// those stay on the service side.
class CourseService {
 public:
  CourseService(std::string file, std::shared_ptr<Accounts> accounts) : file_(std::move(file)), accounts_(std::move(accounts)) {}

  // The pupil's learning records come from there (none without).
  void learn_from(std::shared_ptr<LearningRecords> records) { records_ = std::move(records); }
  // The content service's address, for "${CONTENT}" in the packages' texts
  // (their download and cover addresses).
  void name_content(std::string url) { content_url_ = std::move(url); }

  // The pupil of the call, or nullptr (not logged in), with the learning
  // records sent since the last call folded in.
  Pupil* pupil(const RequestHeaders& headers);

  // The course's state, started from the package list the first time;
  // nullptr when the list holds no such course.
  CourseState* course(Pupil& p, const nlohmann::json& r);

  // The packages bound to the pupil as the client sees them (subject 0: all).
  nlohmann::json packages(int subject) const;
  nlohmann::json rank() const;

  // Pack and course ids in the order the service ranks them: the bound
  // packages' courses, then the courses of packages no longer bound
  // ("bound": false), which the pupil once learned.
  std::vector<std::pair<std::string, std::string>> sorted_courses(int subject) const;

  // The package list's entry of a course found by its id alone, with its
  // package's id; {nullptr, ""} when there is none.
  std::pair<nlohmann::json, std::string> course_by_id(const std::string& course_id) const;

  // How many courses of the packages bound to the pupil (subject 0: every
  // subject) hold a learned lesson: a course counts once however many of
  // its lessons were learned. from >= 0 counts only lessons learned in
  // [from, to) (seconds); from < 0 every learned lesson.
  int learned_courses(Pupil& p, int subject, long long from, long long to);

  static const std::vector<const char*>& own_fields();

 private:
  std::string file_;
  std::shared_ptr<Accounts> accounts_;
  std::shared_ptr<LearningRecords> records_;
  std::string content_url_;
  std::map<std::string, Pupil> pupils_;
};

using CourseHandler =
    std::function<UnaryReply(CourseService&, Pupil&, const nlohmann::json&, google::protobuf::Message&)>;

// Every course method needs a logged-in pupil, and a broken package list
// fails the call instead of the service.
UnaryHandler course_method(std::shared_ptr<CourseService> service, CourseHandler handler);

UnaryReply no_course();

}  // namespace api_service
