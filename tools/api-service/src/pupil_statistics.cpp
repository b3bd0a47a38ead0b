/*
 * Computes the StatisticsCenter and EntityCountList answers from the pupil's own records. For each
 * named period, periods() gives [from, to) day texts for that period and for the one before it.
 * figures() sums the pupil's duration records and schedule progress inside a range and asks the
 * course service for the courses learned. The StatisticsCenter handler writes each period's
 * rounded figures and their change against the earlier period. EntityCountList instead adds up the
 * per-day counts in the pupil's daily map, filtered by subject.
 */
#include "pupil_statistics.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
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

// This only adds to the fields, and day_text's mktime folds any overflow. So the 31st of January
// shifted by one day prints as the 1st of February, and January shifted by month -1 prints as
// December of the year before.
std::tm shifted(std::tm tm, int days, int months = 0) {
  tm.tm_mday += days;
  tm.tm_mon += months;
  return tm;
}

// The period and the one before it, for "today", "week" (from Monday) and
// "month"; "total" has none before it.
std::pair<Period, Period> periods(const std::string& name) {
  const std::tm today = today_tm();
  // For a today D, the current period is [D, D+1) and the earlier one is [D-1, D).
  if (name == "today") return {{day_text(today), day_text(shifted(today, 1))}, {day_text(shifted(today, -1)), day_text(today)}};
  if (name == "week") {
    // (tm_wday + 6) % 7 counts the days since Monday: Sunday (0) gives 6, Monday (1) gives 0 and
    // Wednesday (3) gives 2.
    const std::tm monday = shifted(today, -((today.tm_wday + 6) % 7));
    return {{day_text(monday), day_text(shifted(monday, 7))}, {day_text(shifted(monday, -7)), day_text(monday)}};
  }
  if (name == "month") {
    std::tm first = today;
    first.tm_mday = 1;
    // Moving to day 1 before shifting by a month keeps the result exact. From day 31, a month
    // shift into a shorter month would roll past that month's end.
    return {{day_text(first), day_text(shifted(first, 0, 1))}, {day_text(shifted(first, 0, -1)), day_text(first)}};
  }
  // For total, "" sorts before every day text and "9999" after any day of an earlier year, so all
  // records fall inside. The empty `to` of the earlier period makes figures() return zeros.
  return {{"", "9999"}, {"", ""}};
}

// The local time (seconds) of a day's start, for the courses learned in a
// period.
long long day_start(const std::string& day) {
  std::tm tm{};
  // A day text that strptime cannot parse gives 0.
  if (strptime(day.c_str(), "%Y-%m-%d", &tm) == nullptr) return 0;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm));
}

// Project "0" stands for every subject, so each record passes.
bool of_project(const json& item, const std::string& project) { return project == "0" || item.value("project", "") == project; }

struct Figures {
  double sd = 0, open = 0, sc = 0, ts = 0;
  double se() const { return efficiency(sd, open); }
};

// Effective and open time, courses learned and progress gained within a
// period; progress is the courses' gain in `s` over the bound courses'
// count. The courses learned are counted as the course state counts them
// for every period alike, so a change never exceeds the count it changes.
Figures figures(CourseService& courses, Pupil& p, const std::string& project, const Period& when, size_t bound_courses) {
  Figures f;
  // An empty `to` marks the earlier period of total, which does not exist, so every figure stays
  // 0.
  if (when.to.empty()) return f;
  for (const auto& t : p.durations) {
    const std::string day = t.value("day", "");
    if (!of_project(t, project) || day < when.from || day >= when.to) continue;
    f.sd += t.value("ms", 0.0);
    f.open += t.value("open", 0.0);
  }
  std::map<std::string, double> before, last;
  // For each course, later schedules overwrite earlier ones. So `before` keeps the s latest in
  // p.schedules ahead of the period, and `last` keeps the latest s inside it.
  for (const auto& s : p.schedules) {
    if (!of_project(s, project)) continue;
    const std::string day = s.value("day", "");
    if (day < when.from) before[s.value("course", "")] = s.value("s", 0.0);
    else if (day < when.to) last[s.value("course", "")] = s.value("s", 0.0);
  }
  double gained = 0;
  // Gain counts only courses with a schedule inside the period, and a course with none before
  // starts from 0. Example: s 0.2 before and 0.5 last adds 0.3.
  for (const auto& [course, s] : last) gained += s - (before.count(course) ? before[course] : 0.0);
  const bool total = when.from.empty();
  // The -1 bounds mean unbounded for total; other periods pass their start days as local seconds.
  // The handler has already made sure that stoi sees a non-negative number text.
  f.sc = courses.learned_courses(p, std::stoi(project), total ? -1 : day_start(when.from), total ? -1 : day_start(when.to));
  // Example: 1.5 gained over 4 bound courses gives 0.375, rounded to 0.38. With no bound courses,
  // progress is 0.
  f.ts = bound_courses ? std::round(100 * gained / double(bound_courses)) / 100 : 0;
  return f;
}

double hundredths(double v) { return std::round(100 * v) / 100; }

}  // namespace

void add_pupil_statistics(MethodTable& table, std::shared_ptr<CourseService> courses) {
  table.add_unary("appApi.Engine.StatisticsCenter",
                  course_method(courses, [](CourseService& s, Pupil& p, const json& request, google::protobuf::Message& reply) {
                    const std::string project = number_text(request.value("project_id", json("0")));
                    json out = json::object();
                    // An empty or negative project answers an empty object before stoi is reached.
                    if (project.empty() || project[0] == '-') {
                      fill_reply(reply, out);
                      return UnaryReply{};
                    }
                    size_t bound = 0;
                    // bound counts the course lists of every package of the project, and it is the
                    // progress divisor for all periods.
                    for (const auto& package : s.packages(std::stoi(project)))
                      bound += package.value("courseLists", json::array()).size();
                    for (const char* name : {"total", "today", "week", "month"}) {
                      const auto [now, earlier] = periods(name);
                      const Figures mine = figures(s, p, project, now, bound);
                      json& period = out[name];
                      // The *_incr fields start at 0, and total keeps them there because it has no
                      // earlier period.
                      period = {{"sd", std::llround(mine.sd)}, {"se", hundredths(mine.se())}, {"sc", std::llround(mine.sc)},
                                {"ts", hundredths(mine.ts)}, {"sd_incr", 0}, {"se_incr", 0}, {"sc_incr", 0}, {"ts_incr", 0}};
                      if (std::string(name) == "total") continue;
                      const Figures before = figures(s, p, project, earlier, bound);
                      period["sd_incr"] = std::llround(mine.sd - before.sd);
                      // Each change is taken from the unrounded figures and rounded only after
                      // subtracting.
                      period["se_incr"] = hundredths(mine.se() - before.se());
                      period["sc_incr"] = std::llround(mine.sc - before.sc);
                      period["ts_incr"] = hundredths(mine.ts - before.ts);
                    }
                    fill_reply(reply, out);
                    return UnaryReply{};
                  }));

  table.add_unary("appApi.Engine.EntityCountList",
                  course_method(courses, [](CourseService&, Pupil& p, const json& request, google::protobuf::Message& reply) {
                    const std::string project = number_text(request.value("project_id", json("0")));
                    std::map<std::string, std::pair<double, double>> days;
                    // daily maps day to subject to counts. Project "0" sums all subjects of a day;
                    // any other project keeps only the subject key equal to it.
                    for (const auto& [day, subjects] : p.daily.items())
                      for (const auto& [subject, counts] : subjects.items())
                        if (project == "0" || subject == project) {
                          days[day].first += counts.value("n", 0.0);
                          days[day].second += counts.value("r", 0.0);
                        }
                    json list = json::array();
                    // std::map yields the days in ascending text order of their keys.
                    for (const auto& [day, nr] : days)
                      list.push_back({{"day", day}, {"n", std::llround(nr.first)}, {"r", std::llround(nr.second)}});
                    fill_reply(reply, {{"entity_count_list", list}});
                    return UnaryReply{};
                  }));
}

}  // namespace api_service
