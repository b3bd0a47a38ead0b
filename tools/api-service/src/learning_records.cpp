/*
 * Reads the learning records kept in the spool folder and folds them into a pupil's course state.
 * take_new lists the spool files, parses each file it has not met into JSON once, caches that
 * under the file's number in read_ while holding the mutex, and returns the pupil's entries past
 * the count the caller has already seen. fold_record then hands each record's schedule, entity,
 * exam and duration lists, in that order, to their fold functions. These functions find the course
 * through CourseService::course and update its detail JSON, learned maps, wrong words and times,
 * and the pupil's daily counts, durations and schedules.
 */
#include "learning_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>

#include "course_state.h"
#include "exam_spool.h"
#include "json_message.h"

namespace api_service {
namespace {

using nlohmann::json;

// Test types whose scores the course detail keeps.
constexpr int kCourseBefore = 4, kCourseAfter = 5, kLessonBefore = 2, kLessonAfter = 3, kKnowledge = 7;
// An after-course score at or above this marks the course finished.
constexpr double kPassScore = 80;

long long id(const json& j, const char* key) { return id_number(j, key); }

std::string id_text(const json& j, const char* key) { return std::to_string(id(j, key)); }

json course_ref(const json& item) { return {{"pack_id", id_text(item, "pack_id")}, {"course_id", id_text(item, "course_id")}}; }

// Gives "<chapter>_<lesson>", so chapter 2, lesson 15 gives "2_15". The detail's per-lesson maps
// are keyed by it.
std::string lesson_key(const json& item) { return id_text(item, "chapter_id") + "_" + id_text(item, "lesson_id"); }

// Takes the first ten characters of "created", its date part. A shorter text is kept whole, and an
// absent one gives "".
std::string day_of(const json& item) { return item.value("created", std::string()).substr(0, 10); }

// When the record was made ("YYYY-MM-DD HH:MM:SS", the client's local time),
// for the courses learned in a period; now when the text is no such time.
long long seconds_of(const json& item) {
  std::tm tm{};
  const std::string created = item.value("created", std::string());
  if (strptime(created.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return static_cast<long long>(std::time(nullptr));
  // Lets mktime decide whether daylight saving applies at that local time, rather than taking the
  // zero that strptime leaves.
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm));
}

// The detail's counts and times are whole numbers.
void add(json& map, const std::string& key, long long amount) {
  if (!map.is_object()) map = json::object();
  // A missing key counts from zero. Adding 3 to {"2_15":4} gives 7, and adding 3 to {} gives
  // {"2_15":3}.
  map[key] = map.value(key, 0LL) + amount;
}

std::vector<std::string> parts_of(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  // Splits at every underscore, so "a__b" gives three parts with an empty middle one. A stored
  // text counts only with exactly nine parts.
  for (std::string part; std::getline(in, part, '_');) parts.push_back(part);
  return parts;
}

// The course's wrong words as GetWordList answers them: texts of nine parts
// "project_pack_course_chapter_lesson_entity_reviews_last review_created";
// one per word, the newest state of it.
void keep_wrong_word(CourseState& c, const json& e, bool new_miss) {
  // The word's identity "chapter_lesson_entity" is matched against parts 3 to 5 of each stored
  // text.
  const std::string word = lesson_key(e) + "_" + id_text(e, "entity_id");
  std::string created = e.value("created", std::string());
  bool known = false;
  // Every stored text for this word is dropped and one fresh text is appended, so each word has
  // one entry, and the newest word is last.
  json kept = json::array();
  for (const auto& text : c.wrong) {
    const auto parts = text.is_string() ? parts_of(text.get<std::string>()) : std::vector<std::string>();
    if (parts.size() == 9 && parts[3] + "_" + parts[4] + "_" + parts[5] == word) {
      known = true;
      // A right answer keeps the creation time of the earlier miss. A new miss takes this record's
      // time.
      if (!new_miss) created = parts[8];
      continue;
    }
    kept.push_back(text);
  }
  // A word answered right on its first meeting is no wrong word.
  if (!known && !new_miss) return;
  // With project 3, pack 1, course 7, chapter 2, lesson 15, entity 40 and 2 reviews, this gives
  // "3_1_7_2_15_40_2_<last review>_<created>". The last review falls back to the creation time
  // when absent.
  kept.push_back(id_text(e, "project_id") + "_" + id_text(e, "pack_id") + "_" + id_text(e, "course_id") + "_" + word + "_" +
                 std::to_string(e.value("review_num", 0)) + "_" + e.value("last_review_date", created) + "_" + created);
  c.wrong = std::move(kept);
}

void fold_entity(CourseService& courses, Pupil& p, const json& e) {
  CourseState* c = courses.course(p, course_ref(e));
  // A course outside the package list has no state, so the record changes nothing.
  if (!c) return;
  json& d = c->detail;
  const std::string key = lesson_key(e), entity = id_text(e, "entity_id");
  const bool error = e.value("is_error", false), from_exam = e.value("is_from_exam", false);
  const bool exercise = e.value("is_comp_exercise", false);
  const int reviews = e.value("review_num", 0);
  const std::string project = id_text(e, "project_id");
  // Only plain learning moves the learn point "lp", the lesson's last item and its learned time.
  // Exam answers and composition-exercise answers do not.
  if (!from_exam && !exercise) {
    d["chapter_lp"][key] = id(e, "entity_id");
    d["lp"] = key + "_" + entity;
    c->learned_at[key] = seconds_of(e);
    c->worked_at = std::max(c->worked_at, seconds_of(e));
  }
  // The first answer of a round tells whether the pupil knew the item.
  json& seen = c->learned[key];
  // Counted once per item and lesson. The first unreviewed answer sets right or wrong, the total
  // "ct" and the day's new count "n" for the project. In project "3" a right first answer also
  // raises mastered.
  if (!from_exam && !exercise && reviews == 0 && !seen.contains(entity)) {
    seen[entity] = error;
    add(d[error ? "wrong" : "right"], key, 1);
    d["ct"] = d.value("ct", 0) + 1;
    add(p.daily[day_of(e)][project], "n", 1);
    if (!error && project == "3") ++p.mastered;
  } else if (reviews > 0) {
    add(p.daily[day_of(e)][project], "r", 1);
  }
  // Exam answers feed the wrong words too. Only composition exercises stay out.
  if (!exercise) keep_wrong_word(*c, e, error);
}

void fold_exam(CourseService& courses, Pupil& p, const json& x) {
  CourseState* c = courses.course(p, course_ref(x));
  if (!c) return;  // a vocabulary test belongs to no course
  json& d = c->detail;
  // While "rl" is positive, scores go to the relearning keys, so the first round's scores stay.
  const bool relearning = d.value("rl", 0) > 0;
  // For example, 79.9 is kept as 79, which stays below the pass score.
  const int score = int(std::trunc(x.value("score", 0.0)));  // the detail keeps whole scores
  const std::string key = lesson_key(x);
  switch (x.value("type", 0)) {
    case kCourseBefore:
      d[relearning ? "strl_before" : "st_before"] = score;
      break;
    case kCourseAfter:
      d[relearning ? "strl_after" : "st_after"] = score;
      // A lower later score does not clear this here.
      if (score >= kPassScore) d["course_is_finished"] = true;
      break;
    case kLessonBefore:
      d[relearning ? "rl_before" : "before"][key] = score;
      break;
    case kLessonAfter:
      d[relearning ? "rl_after" : "after"][key] = score;
      break;
    case kKnowledge:
      // Knowledge tests write the relearning after-lesson score whether or not the pupil is
      // relearning.
      d["rl_after"][key] = score;
      break;
    default:
      break;
  }
}

void fold_duration(CourseService& courses, Pupil& p, const json& t) {
  CourseState* c = courses.course(p, course_ref(t));
  if (!c) return;
  // An absent time frame counts as 4. Times are summed per frame.
  const std::string frame = std::to_string(t.value("time_frame", 4));
  const long long effective = id(t, "duration"), open = id(t, "total_duration");
  // Effective time goes to "review" or to "valid" by is_review. The open time always adds to
  // "total".
  add(c->detail[t.value("is_review", false) ? "review" : "valid"], frame, effective);
  add(c->detail["total"], frame, open);
  // the course's efficiency is always that of the times it answers
  c->detail["e"] = course_efficiency(c->detail);
  c->worked_at = std::max(c->worked_at, seconds_of(t));
  // The pupil's statistics get one entry per record, carrying both the effective and the open
  // time.
  p.durations.push_back({{"day", day_of(t)}, {"project", id_text(t, "project_id")}, {"course", course_key(course_ref(t))},
                         {"ms", effective}, {"open", open}});
}

void fold_schedule(CourseService& courses, Pupil& p, const json& s) {
  CourseState* c = courses.course(p, course_ref(s));
  if (!c) return;
  // The schedule "s" is overwritten, so the last record folded wins.
  c->detail["s"] = s.value("schedule", 0.0);
  c->worked_at = std::max(c->worked_at, seconds_of(s));
  const long long lesson = id(s, "lesson_id");
  const double exercises = s.value("exercise_schedule", 0.0);
  // Exercise progress per lesson is kept only for a nonzero lesson and a positive value.
  if (lesson != 0 && exercises > 0) c->detail["exercise_schedule"][std::to_string(lesson)] = exercises;
  p.schedules.push_back({{"day", day_of(s)}, {"project", id_text(s, "project_id")}, {"course", course_key(course_ref(s))},
                         {"s", s.value("schedule", 0.0)}});
}

void each(const json& record, const char* list, const std::function<void(const json&)>& f) {
  // An absent list, or one that is not an array, is passed over.
  if (record.contains(list) && record[list].is_array())
    for (const auto& item : record[list]) f(item);
}

}  // namespace

std::vector<json> LearningRecords::take_new(long long user_id, size_t& seen) {
  std::vector<json> out;
  // With no record type or a user id of 0, nothing is read and seen stays as it was.
  if (!record_type_ || user_id == 0) return out;
  std::lock_guard<std::mutex> lock(mutex_);
  size_t mine = 0;
  for (const SpoolFile& file : spool_files(folder_, ".record")) {
    if (file.user_id != user_id) continue;
    // Each file is parsed once for all pupils, and later calls reuse the cached value.
    auto known = read_.find(file.n);
    if (known == read_.end()) {
      std::string bytes;
      std::unique_ptr<google::protobuf::Message> record(factory_.GetPrototype(record_type_)->New());
      // A file that cannot be read or parsed is cached as null. It still takes a place in the
      // count but is never returned, and a parse failure is printed only on first sight.
      json value;  // null: left out
      if (read_spool_file(file, bytes)) {
        if (record->ParseFromString(bytes)) value = message_json(*record);
        else std::fprintf(stderr, "api-service: stored entry %s left out: not a serialised Record\n", file.path.c_str());
      }
      known = read_.emplace(file.n, std::make_pair(file.user_id, std::move(value))).first;
    }
    // mine counts this pupil's files, null ones included, so seen is a position. With seen 2 and
    // five files, the third to fifth are returned and seen becomes 5.
    if (++mine > seen && !known->second.second.is_null()) out.push_back(known->second.second);
  }
  // max keeps seen from going back when fewer files are listed than before.
  seen = std::max(seen, mine);
  return out;
}

void fold_record(CourseService& courses, Pupil& pupil, const json& record) {
  each(record, "schedule", [&](const json& s) { fold_schedule(courses, pupil, s); });
  each(record, "entity", [&](const json& e) { fold_entity(courses, pupil, e); });
  each(record, "exam", [&](const json& x) { fold_exam(courses, pupil, x); });
  each(record, "duration", [&](const json& t) { fold_duration(courses, pupil, t); });
}

}  // namespace api_service
