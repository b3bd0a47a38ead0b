/*
 * Reads the package list file and keeps every pupil's state in their courses. The list is read
 * from disk again by each call that needs it, so a rewritten file takes effect while the service
 * runs. A course's state, once started from its package entry, stays in Pupil::courses and no
 * longer follows the file. pupil() finds the account from the request headers and folds new
 * learning records in; course_method requires that pupil before a handler runs and turns a thrown
 * exception into an internal status.
 */
#include "course_state.h"

#include "engine_methods.h"
#include "json_message.h"
#include "learning_records.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace api_service {

using nlohmann::json;

namespace {

// gRPC status codes NOT_FOUND and INTERNAL.
constexpr int kNotFound = 5;
constexpr int kInternal = 13;

json empty_detail() {
  // The starting detail. A package entry's own "detail" is merged over it key by key, at the top
  // level.
  return {{"s", 0}, {"course_is_unlock", false}, {"course_is_finished", false}, {"rl", 0}, {"st_before", -1},
          {"st_after", -1}, {"strl_before", -1}, {"strl_after", -1}, {"lp", ""}};
}

// The returned pointer points into `courses`, so it is valid only while the caller's copy of the
// list lives.
const json* find_course(const json& courses, const std::string& key) {
  for (const auto& package : courses["packages"]) {
    if (!package.contains("courseLists")) continue;
    for (const auto& c : package["courseLists"])
      if (number_text(package.value("id", json(0))) + "/" + number_text(c.value("id", json(0))) == key) return &c;
  }
  return nullptr;
}

// A package without "bound" counts as bound.
bool is_bound(const json& package) { return package.value("bound", true); }

}  // namespace

json read_courses(const std::string& path) {
  // An empty path means no file is touched at all.
  if (path.empty()) return json{{"packages", json::array()}};
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the package list " + path);
  // Parsing without exceptions yields a discarded value on bad JSON, which the next check turns
  // into the service's own error.
  json j = json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.contains("packages") || !j["packages"].is_array())
    throw std::runtime_error("the package list " + path + " is not {\"packages\": [...]}");
  return j;
}

double efficiency(double effective, double open) {
  // Example: effective 300 and open 800 give 10000*300/800 = 3750, rounded and divided by 100 to
  // 37.5. Effective above open is capped at 100, and open 0 or negative gives 0.
  return open > 0 ? std::round(std::min(10000.0, 10000 * effective / open)) / 100 : 0;
}

double course_efficiency(const json& detail) {
  const auto sum = [&](const char* name) {
    double total = 0;
    // A missing or non-object map counts 0, and non-numeric entries are skipped.
    if (detail.contains(name) && detail[name].is_object())
      for (const auto& [frame, ms] : detail[name].items())
        if (ms.is_number()) total += ms.get<double>();
    return total;
  };
  return efficiency(sum("valid") + sum("review"), sum("total"));
}

std::string number_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  // Floats, booleans, null and objects all become "0".
  return "0";
}

long long id_number(const json& j, const char* key) {
  try {
    // stoll throws on text that does not start with a number, giving 0; "12abc" gives 12.
    return std::stoll(number_text(j.value(key, json("0"))));
  } catch (const std::exception&) {
    return 0;
  }
}

std::string course_key(const json& r) {
  // Missing ids give "0/0".
  return number_text(r.value("pack_id", json("0"))) + "/" + number_text(r.value("course_id", json("0")));
}

const std::vector<const char*>& CourseService::own_fields() {
  // packages() strips these from every course so the client never sees them.
  static const std::vector<const char*> fields{"detail", "wrong", "exams", "bulletin", "notes"};
  return fields;
}

Pupil* CourseService::pupil(const RequestHeaders& headers) {
  const json* account = accounts_->by_token(headers);
  if (!account) return nullptr;
  // Pupils are keyed by account name and created on first sight. all_unlocked is refreshed from
  // the account on each call.
  Pupil& p = pupils_[account->value("account", "")];
  p.all_unlocked = account->value("courses_unlocked", false);
  if (records_) {
    // An account whose id is not a whole number reads its records as user 0.
    const long long user = (*account)["id"].is_number_integer() ? (*account)["id"].get<long long>() : 0;
    for (const json& record : records_->take_new(user, p.records_folded)) fold_record(*this, p, record);
  }
  return &p;
}

CourseState* CourseService::course(Pupil& p, const json& r) {
  const std::string key = course_key(r);
  auto known = p.courses.find(key);
  // A known course returns its kept state without reading the file. std::map nodes do not move, so
  // the pointer stays valid as other courses are added.
  if (known != p.courses.end()) return &known->second;
  const json courses = read_courses(file_);
  const json* seed = find_course(courses, key);
  if (!seed) return nullptr;
  CourseState s;
  s.detail = empty_detail();
  if (seed->contains("detail")) s.detail.update((*seed)["detail"]);
  if (seed->contains("wrong")) s.wrong = (*seed)["wrong"];
  if (seed->contains("exams")) s.exams = (*seed)["exams"];
  // An account that may see every screen: the course and all its lessons
  // are open from the start.
  if (p.all_unlocked) {
    s.detail["course_is_unlock"] = true;
    // Bulletin entries with pid 0 or missing are skipped. The key has lesson_key's form: pid 3 and
    // id 12 give "3_12".
    for (const auto& entry : seed->value("bulletin", json::array()))
      if (entry.value("pid", 0) != 0)
        s.detail["lesson_unlock"][std::to_string(entry.value("pid", 0)) + "_" + std::to_string(entry.value("id", 0))] = true;
  }
  return &(p.courses[key] = std::move(s));
}

json CourseService::packages(int subject) const {
  json list = json::array();
  const json courses = read_courses(file_);
  // Each package is a copy, so erasing "bound" and the own fields leaves the read list alone.
  for (json package : courses["packages"]) {
    if (!is_bound(package)) continue;
    if (subject != 0 && package.value("subjectId", 0) != subject) continue;
    package.erase("bound");
    for (auto& c : package["courseLists"])
      for (const char* own : own_fields()) c.erase(own);
    list.push_back(std::move(package));
  }
  // The list goes through text to substitute "${CONTENT}", while "${SELF}" becomes empty text.
  return json::parse(with_addresses(list.dump(), {"", content_url_}));
}

int CourseService::learned_courses(Pupil& p, int subject, long long from, long long to) {
  int count = 0;
  // Walks only bound packages and may start the state of courses the pupil never opened.
  for (const auto& package : packages(subject))
    for (const auto& c : package["courseLists"]) {
      const CourseState* state = course(p, {{"pack_id", package.value("id", json(0))}, {"course_id", c.value("id", json(0))}});
      if (!state) continue;
      bool learned = false;
      const json lessons = state->detail.value("chapter_lp", json::object());
      for (const auto& lesson : lessons.items()) {
        const auto at = state->learned_at.find(lesson.key());
        // Any lesson key in chapter_lp counts when from < 0. Otherwise its learned_at must lie in
        // [from, to): with from 100 and to 200, 150 counts and 200 does not. A course with no
        // chapter_lp entries never counts.
        learned = learned || from < 0 || (at != state->learned_at.end() && at->second >= from && at->second < to);
      }
      if (learned) count += 1;
    }
  return count;
}

// Without "rank" in the file, cvt and rank are 0.
json CourseService::rank() const { return read_courses(file_).value("rank", json{{"cvt", 0}, {"rank", 0}}); }

std::vector<std::pair<std::string, std::string>> CourseService::sorted_courses(int subject) const {
  std::vector<std::pair<std::string, std::string>> bound, unbound;
  const json courses = read_courses(file_);
  for (const auto& package : courses["packages"]) {
    if (subject != 0 && package.value("subjectId", 0) != subject) continue;
    if (!package.contains("courseLists")) continue;
    auto& out = is_bound(package) ? bound : unbound;
    for (const auto& c : package["courseLists"]) out.emplace_back(number_text(package["id"]), number_text(c["id"]));
  }
  // Unbound courses go after the bound ones, and each group keeps the file's order.
  bound.insert(bound.end(), unbound.begin(), unbound.end());
  return bound;
}

std::pair<json, std::string> CourseService::course_by_id(const std::string& course_id) const {
  const json courses = read_courses(file_);
  for (const auto& package : courses["packages"]) {
    if (!package.contains("courseLists")) continue;
    // The first package holding that course id wins if two hold it.
    for (const auto& c : package["courseLists"])
      if (number_text(c.value("id", json(0))) == course_id) return {c, number_text(package.value("id", json(0)))};
  }
  return {json(nullptr), ""};
}

UnaryHandler course_method(std::shared_ptr<CourseService> service, CourseHandler handler) {
  return [service, handler](const google::protobuf::Message& request, google::protobuf::Message& reply,
                            const RequestHeaders& headers) {
    // The login lookup sits outside the try, while failures of the handler, such as an unreadable
    // package list, become kInternal with the exception's message.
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

}  // namespace api_service
