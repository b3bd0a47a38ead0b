/*
 * Registers the appApi.Engine course calls on the method table, each wrapped by course_method so
 * it runs with the logged-in pupil and the one shared CourseService. A handler reads its request
 * as JSON and fetches the pupil's CourseState through CourseService::course, which starts it from
 * the package list on first use. It then fills the reply from that state or changes the state in
 * place; a course the list lacks answers no_course(). Lesson-level calls pick their lesson with
 * lesson_key, where an empty key means the call applies to the whole course.
 */
#include "course_methods.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_message.h"

namespace api_service {
namespace {

using nlohmann::json;

// "chapter_lesson" of a request that names a lesson, else "".
std::string lesson_key(const json& r) {
  // Missing ids count as "0", and number_text turns a text or whole number into text. Example:
  // chapter_id 3 and lesson_id "12" give "3_12", both missing give "", but chapter 0 with lesson 5
  // still gives "0_5".
  const std::string chapter = number_text(r.value("chapter_id", json("0")));
  const std::string lesson = number_text(r.value("lesson_id", json("0")));
  return chapter == "0" && lesson == "0" ? "" : chapter + "_" + lesson;
}

// Starting again: the course's learning records and scores of this round
// go and a new round of tests begins; the unlocked lessons and the course's
// own unlock stay, as the pupil is told when asked.
void relearn_course(CourseState& c) {
  json& d = c.detail;
  c.learned = json::object();
  d["ct"] = 0;
  // The round counter starts from 0 when absent, so a first relearn sets it to 1. "lesson_unlock"
  // and "course_is_unlock" are not touched here, which is how the unlocks survive.
  d["rl"] = d.value("rl", 0) + 1;
  d["strl_before"] = -1;
  d["strl_after"] = -1;
  d["s"] = 0;
  d["lp"] = "";
  d["course_is_finished"] = false;
  // Each map is replaced by an empty object whether or not it existed.
  for (const char* map : {"chapter_lp", "right", "wrong", "rl_before", "rl_after", "lesson_game"})
    d[map] = json::object();
  d["temporary_words"] = json::array();
}

// Only this lesson's entries go; the round counter, learned_at and the lesson's unlock stay.
void relearn_lesson(CourseState& c, const std::string& lesson) {
  json& d = c.detail;
  c.learned.erase(lesson);
  // The contains check matters: d[map] on a missing key would insert null, and erasing a key from
  // null throws.
  for (const char* map : {"chapter_lp", "right", "wrong"})
    if (d.contains(map)) d[map].erase(lesson);
}

}  // namespace

std::shared_ptr<CourseService> add_course_methods(MethodTable& table, const std::string& courses_file,
                                                  std::shared_ptr<Accounts> accounts) {
  // Every handler holds a copy of this shared_ptr; the caller gets it too, so other method sets
  // can read the same pupils' state.
  auto service = std::make_shared<CourseService>(courses_file, std::move(accounts));
  auto add = [&](const char* name, CourseHandler h) { table.add_unary(std::string("appApi.Engine.") + name, course_method(service, h)); };

  add("UserBindCourseLists", [](CourseService& s, Pupil&, const json& r, google::protobuf::Message& reply) {
    // subjectId missing or 0 lists the bound packages of every subject.
    fill_reply(reply, {{"lists", s.packages(r.value("subjectId", 0))}});
    return UnaryReply{};
  });

  add("GetEntityRank", [](CourseService& s, Pupil& p, const json&, google::protobuf::Message& reply) {
    json rank = s.rank();
    // Once CalcCurrentVocabulary has fixed the pupil's vocabulary, it replaces the list's figure;
    // mastered words are added on top. Example: list cvt 500, vocabulary unset, mastered 20 gives
    // 520.
    if (p.vocabulary_set) rank["cvt"] = p.vocabulary;
    rank["cvt"] = rank.value("cvt", 0LL) + p.mastered;
    fill_reply(reply, rank);
    return UnaryReply{};
  });

  add("CalcCurrentVocabulary", [](CourseService& s, Pupil& p, const json&, google::protobuf::Message& reply) {
    // Only the first call copies the list's figure, so later rewrites of the list no longer move
    // this pupil's vocabulary.
    if (!p.vocabulary_set) {
      p.vocabulary = s.rank().value("cvt", 0LL);
      p.vocabulary_set = true;
    }
    fill_reply(reply, {{"cvt", p.vocabulary + p.mastered}});
    return UnaryReply{};
  });

  add("CourseDetail", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message& reply) {
    CourseState* c = s.course(p, r);
    if (!c) return no_course();
    fill_reply(reply, {{"detail", c->detail}});
    return UnaryReply{};
  });

  add("GetWordList", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message& reply) {
    CourseState* c = s.course(p, r);
    if (!c) return no_course();
    fill_reply(reply, {{"wrong", c->wrong}});
    return UnaryReply{};
  });

  add("GetExamDetailByRelationID", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message& reply) {
    CourseState* c = s.course(p, r);
    if (!c) return no_course();
    const std::string key = lesson_key(r);
    // With no lesson named, the key is "" and an exam stored under "" is answered.
    if (c->exams.contains(key)) fill_reply(reply, {{"exists", true}, {"exam", c->exams[key]}});
    else fill_reply(reply, {{"exists", false}});
    return UnaryReply{};
  });

  add("Relearn", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message&) {
    CourseState* c = s.course(p, r);
    if (!c) return no_course();
    const std::string lesson = lesson_key(r);
    if (lesson.empty()) relearn_course(*c);
    else relearn_lesson(*c, lesson);
    return UnaryReply{};
  });

  add("ChangeLocker", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message&) {
    CourseState* c = s.course(p, r);
    if (!c) return no_course();
    // A request without is_lock unlocks. operator[] creates "lesson_unlock" when the detail has
    // none yet.
    const bool unlocked = !r.value("is_lock", false);
    const std::string lesson = lesson_key(r);
    if (lesson.empty()) c->detail["course_is_unlock"] = unlocked;
    else c->detail["lesson_unlock"][lesson] = unlocked;
    return UnaryReply{};
  });

  add("SetGameFinished", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message&) {
    CourseState* c = s.course(p, r);
    if (!c) return no_course();
    const std::string lesson = lesson_key(r);
    // Without a lesson the call changes nothing and still succeeds.
    if (!lesson.empty()) c->detail["lesson_game"][lesson] = 1;
    return UnaryReply{};
  });

  // Closing a course: its efficiency now, against the one of the close
  // before (`last_e`).
  add("CalcEfficiency", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message&) {
    CourseState* c = s.course(p, r);
    if (!c) return no_course();
    // The first close answers last_e 0, because closed_e starts at 0. Example: valid 300 plus
    // review 100 over total 800 gives e 50, and the next close answers last_e 50.
    const double now = course_efficiency(c->detail);
    c->detail["e"] = now;
    c->detail["last_e"] = c->closed_e;
    c->closed_e = now;
    return UnaryReply{};
  });

  add("SetLearnedCourseID", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message&) {
    // Only makes sure the course exists, which starts its state on first use; the reply stays
    // empty.
    return s.course(p, r) ? UnaryReply{} : no_course();
  });

  // The most advanced courses first, of equally advanced ones the one the
  // pupil worked on last (a video watched moves no progress); courses of
  // packages no longer bound are still ranked (the pupil learned them).
  add("CourseSorted", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message& reply) {
    // Pairs each reply entry with the course's worked_at. A course without state ranks with score
    // 0 and time 0.
    std::vector<std::pair<json, long long>> ranked;
    for (const auto& [pack, id] : s.sorted_courses(r.value("project_id", 0))) {
      const json ref = {{"pack_id", pack}, {"course_id", id}};
      CourseState* c = s.course(p, ref);
      ranked.push_back({{{"pack_id", pack}, {"course_id", id}, {"s", c ? c->detail.value("s", 0.0) : 0.0}}, c ? c->worked_at : 0});
    }
    // Higher "s" first, then the later worked_at. Example: two courses at s 40 worked at 100 and
    // 200 put 200 first. stable_sort keeps sorted_courses' order, bound before unbound, among full
    // ties.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      const double sa = a.first["s"].template get<double>(), sb = b.first["s"].template get<double>();
      return sa != sb ? sa > sb : a.second > b.second;
    });
    json list = json::array();
    for (auto& entry : ranked) list.push_back(std::move(entry.first));
    fill_reply(reply, {{"list", list}});
    return UnaryReply{};
  });
  return service;
}

}  // namespace api_service
