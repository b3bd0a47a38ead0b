#include "pupil_statistics.h"

#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <string>

#include "json_message.h"

namespace api_service {
namespace {

using nlohmann::json;

// Days as the records write them ("YYYY-MM-DD", the client's synchronised
// local time), so periods compare as texts: [from, to).
struct Period {
  std::string from, to;
};

std::string day_text(std::tm tm) {
  std::mktime(&tm);  // normalises days past a month's end or before its start
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
  return out;
}

std::tm today_tm() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = 12;  // away from daylight-saving edges
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return tm;
}

std::tm shifted(std::tm tm, int days, int months = 0) {
  tm.tm_mday += days;
  tm.tm_mon += months;
  return tm;
}

// The period and the one before it, for "today", "week" (from Monday) and
// "month"; "total" has none before it.
std::pair<Period, Period> periods(const std::string& name) {
  const std::tm today = today_tm();
  if (name == "today") return {{day_text(today), day_text(shifted(today, 1))}, {day_text(shifted(today, -1)), day_text(today)}};
  if (name == "week") {
    const std::tm monday = shifted(today, -((today.tm_wday + 6) % 7));
    return {{day_text(monday), day_text(shifted(monday, 7))}, {day_text(shifted(monday, -7)), day_text(monday)}};
  }
  if (name == "month") {
    std::tm first = today;
    first.tm_mday = 1;
    return {{day_text(first), day_text(shifted(first, 0, 1))}, {day_text(shifted(first, 0, -1)), day_text(first)}};
  }
  return {{"", "9999"}, {"", ""}};
}

// A figure of a reply read back: 64-bit integers come as texts.
double figure(const json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number()) return it->get<double>();
  return it->is_string() ? std::stod(it->get<std::string>()) : 0;
}

bool of_project(const json& item, const std::string& project) { return project == "0" || item.value("project", "") == project; }

struct Figures {
  double sd = 0, sc = 0, ts = 0;
};

// Effective time, courses worked on and progress gained within a period;
// progress is the courses' gain in `s` over the bound courses' count.
Figures figures(const Pupil& p, const std::string& project, const Period& when, size_t bound_courses) {
  Figures f;
  if (when.to.empty()) return f;
  std::set<std::string> worked;
  for (const auto& t : p.durations) {
    const std::string day = t.value("day", "");
    if (!of_project(t, project) || day < when.from || day >= when.to) continue;
    f.sd += t.value("ms", 0.0);
    worked.insert(t.value("course", ""));
  }
  std::map<std::string, double> before, last;
  for (const auto& s : p.schedules) {
    if (!of_project(s, project)) continue;
    const std::string day = s.value("day", "");
    if (day < when.from) before[s.value("course", "")] = s.value("s", 0.0);
    else if (day < when.to) last[s.value("course", "")] = s.value("s", 0.0), worked.insert(s.value("course", ""));
  }
  double gained = 0;
  for (const auto& [course, s] : last) gained += s - (before.count(course) ? before[course] : 0.0);
  f.sc = double(worked.size());
  f.ts = bound_courses ? std::round(100 * gained / double(bound_courses)) / 100 : 0;
  return f;
}

// The data file's answer, then the pupil's own share added to it.
void extend(MethodTable& table, const char* name, std::shared_ptr<CourseService> courses,
            std::function<void(CourseService&, const Pupil&, const std::string& project, json& answer)> add) {
  const UnaryHandler before = table.unary_handler(std::string("appApi.Engine.") + name);
  table.add_unary(std::string("appApi.Engine.") + name, [before, courses, add](const google::protobuf::Message& request,
                                                                             google::protobuf::Message& reply,
                                                                             const RequestHeaders& headers) {
    UnaryReply answer = before ? before(request, reply, headers) : UnaryReply{};
    if (answer.status.code != 0) return answer;
    const Pupil* p = courses->pupil(headers);
    if (!p) return answer;
    try {
      json out = message_json(reply);
      add(*courses, *p, number_text(request_json(request).value("project_id", json("0"))), out);
      reply.Clear();
      fill_reply(reply, out);
    } catch (const std::exception& e) {
      return UnaryReply{{13, e.what()}};
    }
    return answer;
  });
}

}  // namespace

void add_pupil_statistics(MethodTable& table, std::shared_ptr<CourseService> courses) {
  extend(table, "StatisticsCenter", courses, [](CourseService& s, const Pupil& p, const std::string& project, json& out) {
    size_t bound = 0;
    for (const auto& package : s.packages(std::stoi(project))) bound += package.value("courseLists", json::array()).size();
    for (const char* name : {"total", "today", "week", "month"}) {
      const auto [now, earlier] = periods(name);
      const Figures mine = figures(p, project, now, bound), before = figures(p, project, earlier, bound);
      json& period = out[name];
      if (!period.is_object()) period = json::object();
      auto whole = [&](const char* key, double amount) { period[key] = std::llround(figure(period, key) + amount); };
      auto part = [&](const char* key, double amount) { period[key] = std::round(100 * (figure(period, key) + amount)) / 100; };
      whole("sd", mine.sd);
      // "sc" itself is already the pupil's own count (statistics_methods.cpp);
      // adding the records' courses again would pass the bound total.
      part("ts", mine.ts);
      if (std::string(name) != "total") {
        whole("sd_incr", mine.sd - before.sd);
        whole("sc_incr", mine.sc - before.sc);
        part("ts_incr", mine.ts - before.ts);
      }
    }
  });

  extend(table, "EntityCountList", courses, [](CourseService&, const Pupil& p, const std::string& project, json& out) {
    std::map<std::string, std::pair<double, double>> days;
    for (const auto& entry : out.value("entity_count_list", json::array()))
      days[entry.value("day", "")] = {figure(entry, "n"), figure(entry, "r")};
    for (const auto& [day, subjects] : p.daily.items())
      for (const auto& [subject, counts] : subjects.items())
        if (project == "0" || subject == project) {
          days[day].first += figure(counts, "n");
          days[day].second += figure(counts, "r");
        }
    json list = json::array();
    for (const auto& [day, nr] : days) list.push_back({{"day", day}, {"n", std::llround(nr.first)}, {"r", std::llround(nr.second)}});
    out["entity_count_list"] = list;
  });
}

}  // namespace api_service
