#include "course_methods.h"

#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "json_message.h"

namespace api_service {
namespace {

using nlohmann::json;

constexpr int kNotLoggedIn = 16;
constexpr int kNotFound = 5;
constexpr int kInternal = 13;

// The package list file. A package's course may carry what the pupil's
// state starts from: "detail" (merged over the empty detail), "wrong" (the
// wrong-word texts) and "exams" ({"": course test, "c_l": lesson test}).
// Those stay on the service side; the rest is what the client sees.
// Top level "rank": {"cvt", "rank"} for GetEntityRank and the vocabulary.
json read_courses(const std::string& path) {
  if (path.empty()) return json{{"packages", json::array()}};
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the package list " + path);
  json j = json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.contains("packages") || !j["packages"].is_array())
    throw std::runtime_error("the package list " + path + " is not {\"packages\": [...]}");
  return j;
}

json empty_detail() {
  return {{"s", 0}, {"course_is_unlock", false}, {"course_is_finished", false}, {"rl", 0}, {"st_before", -1},
          {"st_after", -1}, {"strl_before", -1}, {"strl_after", -1}, {"lp", ""}};
}

std::string number_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  return "0";
}

// The key of a course: pack id and course id as the request carries them
// (64-bit fields arrive as texts in the JSON mapping).
std::string course_key(const json& r) {
  return number_text(r.value("pack_id", json("0"))) + "/" + number_text(r.value("course_id", json("0")));
}

// "chapter_lesson" of a request that names a lesson, else "".
std::string lesson_key(const json& r) {
  const std::string chapter = number_text(r.value("chapter_id", json("0")));
  const std::string lesson = number_text(r.value("lesson_id", json("0")));
  return chapter == "0" && lesson == "0" ? "" : chapter + "_" + lesson;
}

struct CourseState {
  json detail;
  json wrong = json::array();
  json exams = json::object();
};

struct Pupil {
  std::map<std::string, CourseState> courses;  // by course_key
  bool vocabulary_set = false;
  long long vocabulary = 0;
};

class CourseService {
 public:
  CourseService(std::string file, AccountOfCall account_of) : file_(std::move(file)), account_of_(std::move(account_of)) {}

  // The pupil of the call, or nullptr (not logged in).
  Pupil* pupil(const RequestHeaders& headers) {
    const std::string account = account_of_(headers);
    return account.empty() ? nullptr : &pupils_[account];
  }

  // The course's state, started from the package list the first time;
  // nullptr when the list holds no such course.
  CourseState* course(Pupil& p, const json& r) {
    const std::string key = course_key(r);
    auto known = p.courses.find(key);
    if (known != p.courses.end()) return &known->second;
    const json courses = read_courses(file_);
    const json* seed = find_course(courses, key);
    if (!seed) return nullptr;
    CourseState s;
    s.detail = empty_detail();
    if (seed->contains("detail")) s.detail.update((*seed)["detail"]);
    if (seed->contains("wrong")) s.wrong = (*seed)["wrong"];
    if (seed->contains("exams")) s.exams = (*seed)["exams"];
    return &(p.courses[key] = std::move(s));
  }

  json packages(int subject) const {
    json list = json::array();
    const json courses = read_courses(file_);
    for (json package : courses["packages"]) {
      if (subject != 0 && package.value("subjectId", 0) != subject) continue;
      for (auto& c : package["courseLists"])
        for (const char* own : {"detail", "wrong", "exams"}) c.erase(own);
      list.push_back(std::move(package));
    }
    return list;
  }

  json rank() const { return read_courses(file_).value("rank", json{{"cvt", 0}, {"rank", 0}}); }

  std::vector<std::pair<std::string, std::string>> bound_courses(int subject) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& package : packages(subject))
      for (const auto& c : package["courseLists"]) out.emplace_back(number_text(package["id"]), number_text(c["id"]));
    return out;
  }

 private:
  static const json* find_course(const json& courses, const std::string& key) {
    for (const auto& package : courses["packages"]) {
      if (!package.contains("courseLists")) continue;
      for (const auto& c : package["courseLists"])
        if (number_text(package.value("id", json(0))) + "/" + number_text(c.value("id", json(0))) == key) return &c;
    }
    return nullptr;
  }

  std::string file_;
  AccountOfCall account_of_;
  std::map<std::string, Pupil> pupils_;
};

using CourseHandler = std::function<UnaryReply(CourseService&, Pupil&, const json&, google::protobuf::Message&)>;

// Every course method needs a logged-in pupil, and a broken package list
// fails the call instead of the service.
UnaryHandler course_method(std::shared_ptr<CourseService> service, CourseHandler handler) {
  return [service, handler](const google::protobuf::Message& request, google::protobuf::Message& reply,
                            const RequestHeaders& headers) {
    Pupil* p = service->pupil(headers);
    if (!p) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    try {
      return handler(*service, *p, request_json(request), reply);
    } catch (const std::exception& e) {
      return UnaryReply{{kInternal, e.what()}};
    }
  };
}

UnaryReply no_course() { return UnaryReply{{kNotFound, "no such course"}}; }

// Starting again: the course's scores of this round go, the lessons lock
// again, and a new round of tests begins.
void relearn_course(json& d) {
  d["rl"] = d.value("rl", 0) + 1;
  d["strl_before"] = -1;
  d["strl_after"] = -1;
  d["s"] = 0;
  d["lp"] = "";
  d["course_is_finished"] = false;
  for (const char* map : {"lesson_unlock", "chapter_lp", "right", "wrong", "rl_before", "rl_after", "lesson_game"})
    d[map] = json::object();
  d["temporary_words"] = json::array();
}

void relearn_lesson(json& d, const std::string& lesson) {
  for (const char* map : {"chapter_lp", "right", "wrong"})
    if (d.contains(map)) d[map].erase(lesson);
}

}  // namespace

nlohmann::json read_package_list(const std::string& path) { return read_courses(path); }

void add_course_methods(MethodTable& table, const std::string& courses_file, AccountOfCall account_of) {
  auto service = std::make_shared<CourseService>(courses_file, std::move(account_of));
  auto add = [&](const char* name, CourseHandler h) { table.add_unary(std::string("appApi.Engine.") + name, course_method(service, h)); };

  add("UserBindCourseLists", [](CourseService& s, Pupil&, const json& r, google::protobuf::Message& reply) {
    fill_reply(reply, {{"lists", s.packages(r.value("subjectId", 0))}});
    return UnaryReply{};
  });

  add("GetEntityRank", [](CourseService& s, Pupil& p, const json&, google::protobuf::Message& reply) {
    json rank = s.rank();
    if (p.vocabulary_set) rank["cvt"] = p.vocabulary;
    fill_reply(reply, rank);
    return UnaryReply{};
  });

  add("CalcCurrentVocabulary", [](CourseService& s, Pupil& p, const json&, google::protobuf::Message& reply) {
    if (!p.vocabulary_set) {
      p.vocabulary = s.rank().value("cvt", 0LL);
      p.vocabulary_set = true;
    }
    fill_reply(reply, {{"cvt", p.vocabulary}});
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
    if (c->exams.contains(key)) fill_reply(reply, {{"exists", true}, {"exam", c->exams[key]}});
    else fill_reply(reply, {{"exists", false}});
    return UnaryReply{};
  });

  add("Relearn", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message&) {
    CourseState* c = s.course(p, r);
    if (!c) return no_course();
    const std::string lesson = lesson_key(r);
    if (lesson.empty()) relearn_course(c->detail);
    else relearn_lesson(c->detail, lesson);
    return UnaryReply{};
  });

  add("ChangeLocker", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message&) {
    CourseState* c = s.course(p, r);
    if (!c) return no_course();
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
    if (!lesson.empty()) c->detail["lesson_game"][lesson] = 1;
    return UnaryReply{};
  });

  for (const char* name : {"CalcEfficiency", "SetLearnedCourseID"})
    add(name, [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message&) {
      return s.course(p, r) ? UnaryReply{} : no_course();
    });

  add("CourseSorted", [](CourseService& s, Pupil& p, const json& r, google::protobuf::Message& reply) {
    json list = json::array();
    for (const auto& [pack, id] : s.bound_courses(r.value("project_id", 0))) {
      const json ref = {{"pack_id", pack}, {"course_id", id}};
      CourseState* c = s.course(p, ref);
      list.push_back({{"pack_id", pack}, {"course_id", id}, {"s", c ? c->detail.value("s", 0.0) : 0.0}});
    }
    fill_reply(reply, {{"list", list}});
    return UnaryReply{};
  });
}

}  // namespace api_service
