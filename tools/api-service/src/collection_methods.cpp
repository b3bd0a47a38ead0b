/*
 * Keeps each pupil's collects (kept course items) in memory in a Collections instance shared by
 * five appApi.Engine methods. Each of those calls passes through notes_method, which checks the
 * token and the request's userId and then hands the handler that account's vector to read or
 * change. CourseView and Views read the course package list to name courses, chapters and items,
 * reading it once per course per call. SetVideoPoint and SetLearnPoint go through course_method
 * instead and write play and learning positions into the pupil's CourseState.
 */
#include "collection_methods.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_message.h"

namespace api_service {
namespace {

using nlohmann::json;

// 5 answers an unknown course; 13 answers an exception thrown inside a handler.
constexpr int kNotFound = 5;
constexpr int kInternal = 13;

// type 1 items (blackboard lines) are grouped per chapter in the notes list; any other type is
// listed one by one; created is std::time in seconds.
struct Collect {
  long long id = 0;
  int type = 0;
  std::string course;  // ids as their decimal text
  std::string chapter;
  std::string target;
  long long created = 0;
};

// Collect ids are unique across pupils, so one pupil naming another's id
// can be told from a typo and is simply not theirs.
struct Collections {
  // One counter for all accounts, starting at 1, so 0 is never a collect id.
  long long next_id = 1;
  std::map<std::string, std::vector<Collect>> by_account;
};

UnaryReply refused(const std::string& why) { return UnaryReply{{kRefused, why}}; }

// A positive whole number (as the JSON mapping writes 64-bit ids), else "".
std::string positive_id(const json& v) {
  // Rejects empty text, more than 18 digits (so std::stoll always fits), a leading zero (which
  // covers "0") and any non-digit such as a sign: "42" stays "42", while "-3" and "007" become "".
  const std::string t = number_text(v);
  if (t.empty() || t.size() > 18 || t[0] == '0') return "";
  return std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }) ? t : "";
}

// A missing key defaults to "0" and so to "".
std::string field_id(const json& r, const char* key) { return positive_id(r.value(key, json("0"))); }

// The package list's view of one course: its titles and what can be kept.
class CourseView {
 public:
  // Holds a copy of the course entry, or null for an unknown course id.
  CourseView(const CourseService& s, const std::string& course_id) : course_(s.course_by_id(course_id).first) {}
  bool known() const { return !course_.is_null(); }
  std::string title() const { return known() ? course_.value("title", "") : ""; }
  std::string chapter_title(const std::string& chapter) const {
    if (!known()) return "";
    // A chapter is a bulletin entry with pid 0 and the given id; lessons, whose pid is not 0, are
    // never matched.
    for (const auto& e : course_.value("bulletin", json::array()))
      if (number_text(e.value("pid", json(0))) == "0" && number_text(e.value("id", json(0))) == chapter) return e.value("title", "");
    return "";
  }
  // The item of that type and id, or null.
  json item(int type, const std::string& target) const {
    // Looks up notes[type as text][target]; a missing or non-object level at any step gives null.
    if (!known()) return nullptr;
    const json notes = course_.value("notes", json::object());
    const json of_type = notes.value(std::to_string(type), json::object());
    return of_type.is_object() && of_type.contains(target) && of_type[target].is_object() ? of_type[target] : json(nullptr);
  }

 private:
  json course_;
};

// Each call reads the package list once per course it names.
class Views {
 public:
  explicit Views(const CourseService& s) : s_(s) {}
  // try_emplace builds a view only for a course not seen before; std::map keeps the returned
  // references valid as more are added.
  const CourseView& of(const std::string& course) { return views_.try_emplace(course, s_, course).first->second; }

 private:
  const CourseService& s_;
  std::map<std::string, CourseView> views_;
};

json collect_entry(Views& views, const Collect& c) {
  const CourseView& v = views.of(c.course);
  const json item = v.item(c.type, c.target);
  // An item that is no longer in the package list still gives an entry, with an empty Title and
  // Description.
  const auto text = [&](const char* key) { return item.is_object() ? item.value(key, "") : std::string(); };
  return {{"type", c.type}, {"collectId", c.id}, {"targetId", c.target}, {"productId", c.course}, {"columnId", c.chapter},
          {"Title", text("title")}, {"Description", text("description")}, {"courseTitle", v.title()},
          {"lessonTitle", v.chapter_title(c.chapter)}, {"count", 1}, {"created", c.created}};
}

// The notes: each exercise is one, a chapter's blackboard lines of a course
// are one (named by its first line, its lines' collect ids in targetIds);
// the newest first.
json notes_of(Views& views, const std::vector<Collect>& mine, int type) {
  std::vector<json> notes;
  std::map<std::string, size_t> line_groups;  // course/chapter -> index in notes
  for (const Collect& c : mine) {
    if (type != 0 && c.type != type) continue;
    if (c.type == 1) {
      const auto [group, fresh] = line_groups.try_emplace(c.course + "/" + c.chapter, notes.size());
      if (!fresh) {
        json& note = notes[group->second];
        note["count"] = note["count"].get<int>() + 1;
        note["targetIds"] = note["targetIds"].get<std::string>() + "," + std::to_string(c.id);
        continue;
      }
    }
    json note = collect_entry(views, c);
    note["targetIds"] = c.type == 1 ? std::to_string(c.id) : "";
    notes.push_back(std::move(note));
  }
  // Newest first by created, ties broken by the higher collect id; a group's created is that of
  // its first line in mine.
  std::stable_sort(notes.begin(), notes.end(), [](const json& a, const json& b) {
    return std::make_pair(a["created"].get<long long>(), a["collectId"].get<long long>()) >
           std::make_pair(b["created"].get<long long>(), b["collectId"].get<long long>());
  });
  return notes;
}

bool matches(const Collect& c, const std::string& course, int type, const std::string& chapter) {
  // A type of 0 and an empty chapter both match anything.
  return c.course == course && (type == 0 || c.type == type) && (chapter.empty() || c.chapter == chapter);
}

// A course's collects: of its kind and chapter when given (a chapter of 0
// is every chapter).
UnaryReply course_collects(const CourseService& s, const std::vector<Collect>& mine, const json& r, const char* type_key,
                           bool detailed, google::protobuf::Message& reply) {
  const std::string course = field_id(r, "productId");
  const int type = r.value(type_key, 0);
  // type_key differs between the list and the detailed method; the detailed one needs type 1 or 2.
  if (course.empty() || type < 0 || type > 2 || (detailed && type == 0)) return refused("bad course or type");
  const std::string chapter_text = number_text(r.value("columnId", json("0")));
  // A columnId of "0" or none means every chapter; any other value must be a positive id.
  const std::string chapter = chapter_text == "0" ? "" : positive_id(chapter_text);
  if (chapter_text != "0" && chapter.empty()) return refused("bad chapter");
  Views views(s);
  // The course is checked only after the request's fields have passed, so a malformed request is
  // refused with 3 even for an unknown course.
  if (!views.of(course).known()) return UnaryReply{{kNotFound, "no such course"}};
  json lists = json::array();
  for (const Collect& c : mine) {
    if (!matches(c, course, type, chapter)) continue;
    json e = collect_entry(views, c);
    if (detailed)
      e = {{"collectId", e["collectId"]}, {"targetId", e["targetId"]}, {"columnId", e["columnId"]},
           {"courseTitle", e["courseTitle"]}, {"lessonTitle", e["lessonTitle"]}};
    lists.push_back(std::move(e));
  }
  fill_reply(reply, {{"lists", lists}});
  return UnaryReply{};
}

// Ids of a repeated field, each positive; empty when one is not or none is given.
std::vector<std::string> id_list(const json& r, const char* key) {
  std::vector<std::string> ids;
  for (const auto& v : r.value(key, json::array())) {
    const std::string id = positive_id(v);
    // One non-positive id empties the whole list, so the caller refuses the request instead of
    // acting on part of it.
    if (id.empty()) return {};
    ids.push_back(id);
  }
  return ids;
}

using NotesHandler = std::function<UnaryReply(std::vector<Collect>& mine, const json& r, google::protobuf::Message& reply)>;

// The notes are the logged-in pupil's own, and the userId of the request
// must be that pupil's.
UnaryHandler notes_method(std::shared_ptr<Accounts> accounts, std::shared_ptr<Collections> all, NotesHandler handler) {
  return [accounts, all, handler](const google::protobuf::Message& request, google::protobuf::Message& reply,
                                  const RequestHeaders& headers) {
    const json* a = accounts->by_token(headers);
    if (!a) return UnaryReply{{kNotLoggedIn, "not logged in"}};
    const json r = request_json(request);
    // userId and the account's id are compared as number text; a missing userId gives "0", which
    // no account id from the counter can be.
    if (number_text(r.value("userId", json("0"))) != number_text(a->value("id", json(0)))) return refused("not this pupil");
    try {
      // operator[] creates an empty list on an account's first call; any exception from the
      // handler becomes status 13.
      return handler(all->by_account[a->value("account", "")], r, reply);
    } catch (const std::exception& e) {
      return UnaryReply{{kInternal, e.what()}};
    }
  };
}

// A play position as the page sends it: seconds, a finite number not below 0.
bool is_position(const std::string& t) {
  // strtod would skip leading white space, so that is refused first; the whole text must be
  // consumed and give a finite value of at least 0: "12.5" and "1e3" pass, " 3" and "inf" do not.
  if (t.empty() || std::isspace(static_cast<unsigned char>(t[0]))) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size() && std::isfinite(v) && v >= 0;
}

}  // namespace

void add_collection_methods(MethodTable& table, std::shared_ptr<CourseService> courses, std::shared_ptr<Accounts> accounts) {
  // All five methods share this one store.
  auto all = std::make_shared<Collections>();
  auto add = [&](const char* name, NotesHandler h) {
    table.add_unary(std::string("appApi.Engine.") + name, notes_method(accounts, all, std::move(h)));
  };

  add("CompCollectionLists", [courses](std::vector<Collect>& mine, const json& r, google::protobuf::Message& reply) {
    // A productId other than 0 lists one course's collects, read through "type"; without one, the
    // grouped notes list of every course is answered.
    if (number_text(r.value("productId", json("0"))) != "0") return course_collects(*courses, mine, r, "type", false, reply);
    const int type = r.value("type", 0);
    if (type < 0 || type > 2) return refused("bad type");
    Views views(*courses);
    fill_reply(reply, {{"lists", notes_of(views, mine, type)}});
    return UnaryReply{};
  });

  // The Chinese centre's note count: the notes as the list shows them.
  add("CompStatistics", [courses](std::vector<Collect>& mine, const json&, google::protobuf::Message& reply) {
    Views views(*courses);
    // Counts notes, not collects: three lines of one chapter and one exercise make 2.
    fill_reply(reply, {{"statistics", {{"CollectedNumber", notes_of(views, mine, 0).size()}}}});
    return UnaryReply{};
  });

  add("CompCollectionDetailed", [courses](std::vector<Collect>& mine, const json& r, google::protobuf::Message& reply) {
    return course_collects(*courses, mine, r, "typeId", true, reply);
  });

  // Keeping an item already kept answers its collect id again.
  add("CompCollect", [courses, all](std::vector<Collect>& mine, const json& r, google::protobuf::Message& reply) {
    const std::string course = field_id(r, "productId");
    const std::string chapter = field_id(r, "columnId");
    const int type = r.value("type", 0);
    const std::vector<std::string> targets = id_list(r, "targetId");
    if (course.empty() || chapter.empty() || (type != 1 && type != 2) || targets.empty())
      return refused("a course, a chapter, a type of 1 or 2 and positive target ids are needed");
    const CourseView view(*courses, course);
    if (!view.known()) return UnaryReply{{kNotFound, "no such course"}};
    // Every target is checked before any is stored, so one target outside the chapter leaves the
    // list unchanged.
    for (const std::string& t : targets) {
      const json item = view.item(type, t);
      if (item.is_null() || number_text(item.value("chapter", json(0))) != chapter)
        return refused("item " + t + " is not one of the chapter's");
    }
    json collected = json::object();
    for (const std::string& t : targets) {
      // An existing collect is found by type, course and target, without comparing the chapter,
      // and its id is answered again.
      auto kept = std::find_if(mine.begin(), mine.end(),
                               [&](const Collect& c) { return c.type == type && c.course == course && c.target == t; });
      if (kept == mine.end()) {
        mine.push_back({all->next_id++, type, course, chapter, t, static_cast<long long>(std::time(nullptr))});
        kept = mine.end() - 1;
      }
      // collected maps each target id text to its collect id.
      collected[t] = kept->id;
    }
    fill_reply(reply, {{"collected", collected}});
    return UnaryReply{};
  });

  // Ids that are not the pupil's (another's, or gone already) are left alone.
  add("CompRemoveCollect", [](std::vector<Collect>& mine, const json& r, google::protobuf::Message&) {
    const std::vector<std::string> ids = id_list(r, "collectId");
    if (ids.empty()) return refused("positive collect ids are needed");
    mine.erase(std::remove_if(mine.begin(), mine.end(),
                              [&](const Collect& c) {
                                // Compared as decimal text; ids that are not in this pupil's list
                                // match nothing and are skipped.
                                return std::find(ids.begin(), ids.end(), std::to_string(c.id)) != ids.end();
                              }),
               mine.end());
    return UnaryReply{};
  });

  table.add_unary("appApi.Engine.SetVideoPoint",
                  course_method(courses, [](CourseService& cs, Pupil& p, const json& r, google::protobuf::Message&) {
                    const std::string video = field_id(r, "video_id");
                    const std::string time = r.value("time", "");
                    if (video.empty() || !is_position(time)) return refused("a video id and a position in seconds are needed");
                    CourseState* c = cs.course(p, r);
                    if (!c) return no_course();
                    // The position is stored as the text sent, per video id.
                    c->detail["vp"][video] = time;
                    return UnaryReply{};
                  }));

  table.add_unary("appApi.Engine.SetLearnPoint",
                  course_method(courses, [](CourseService& cs, Pupil& p, const json& r, google::protobuf::Message&) {
                    const std::string chapter = field_id(r, "chapter_id");
                    const std::string lesson = field_id(r, "lesson_id");
                    // An entity_id of 0 is allowed; any other value must be a positive id, so
                    // std::stoll below always gets at most 18 digits.
                    const std::string entity = number_text(r.value("entity_id", json("0")));
                    if (chapter.empty() || lesson.empty() || (entity != "0" && positive_id(entity).empty()))
                      return refused("a chapter, a lesson and an item id are needed");
                    CourseState* c = cs.course(p, r);
                    if (!c) return no_course();
                    // Chapter 4, lesson 9 and entity 12 give chapter_lp["4_9"] = 12 and lp =
                    // "4_9_12"; learned_at records the time under "4_9".
                    const std::string key = chapter + "_" + lesson;
                    c->detail["chapter_lp"][key] = std::stoll(entity);
                    c->learned_at[key] = static_cast<long long>(std::time(nullptr));
                    c->detail["lp"] = key + "_" + entity;
                    return UnaryReply{};
                  }));
}

}  // namespace api_service
