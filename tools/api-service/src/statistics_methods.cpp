/*
 * Answers StatisticsCenter from the data file's figures, replacing only each period's
 * courses-learned count with one from the pupil's course state. project_of reads the requested
 * project and periods_of picks the matching figures. period_start then gives the local start of
 * each period for learned_courses.
 */
#include "statistics_methods.h"

#include <ctime>
#include <string>

#include "json_message.h"

namespace api_service {
namespace {

int project_of(const nlohmann::json& request) {
  const auto id = request.find("project_id");
  if (id == request.end()) return 0;
  try {
    // Accepts the id as text or as a number. Text stoi cannot read, or any other JSON type, gives
    // -1, which the handler answers with sc 0. An absent id means all subjects.
    return id->is_string() ? std::stoi(id->get<std::string>()) : id->get<int>();
  } catch (const std::exception&) {
    return -1;
  }
}

nlohmann::json periods_of(const nlohmann::json& data, int project) {
  if (project == 0) return data.value("StatisticsCenter", nlohmann::json::object());
  const nlohmann::json subjects = data.value("StatisticsCenterBySubject", nlohmann::json::object());
  const std::string key = std::to_string(project);
  // An unknown subject gives an empty object, so its periods hold only the sc fields added by the
  // handler.
  return subjects.contains(key) ? subjects[key] : nlohmann::json::object();
}

// The starts of today, this week (Monday) and this month, local time.
long long period_start(const char* period) {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  // Weeks start on Monday, so a Sunday steps back 6 days. mktime then normalises a day below 1
  // into the month before.
  if (std::string(period) == "week") day.tm_mday -= (day.tm_wday + 6) % 7;
  if (std::string(period) == "month") day.tm_mday = 1;
  return static_cast<long long>(std::mktime(&day));
}

}  // namespace

void add_statistics_methods(MethodTable& table, const nlohmann::json& data, std::shared_ptr<CourseService> courses) {
  table.add_unary("appApi.Engine.StatisticsCenter",
                  course_method(courses, [data](CourseService& service, Pupil& pupil, const nlohmann::json& request,
                                                google::protobuf::Message& reply) {
                    const int project = project_of(request);
                    nlohmann::json periods = periods_of(data, project);
                    for (const char* period : {"total", "today", "week", "month"}) {
                      // -1 means no start, so total counts every learned course.
                      const long long since = std::string(period) == "total" ? -1 : period_start(period);
                      periods[period]["sc"] = project < 0 ? 0 : service.learned_courses(pupil, project, since);
                    }
                    fill_reply(reply, periods);
                    return UnaryReply{};
                  }));
}

}  // namespace api_service
