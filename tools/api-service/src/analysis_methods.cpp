#include "analysis_methods.h"

#include <nlohmann/json.hpp>

#include "json_message.h"

namespace api_service {

using nlohmann::json;

void add_analysis_methods(MethodTable& table, std::shared_ptr<CourseService> courses) {
  // The course's "bulletin" of the package list: chapters (pid 0) and their
  // lessons {id, pid, title, type, quantity, sort}; a course without one has
  // an empty list, an unknown course is 5.
  table.add_unary("appApi.Engine.GetLessonBulletinByCourseID",
                  course_method(courses, [](CourseService& s, Pupil&, const json& r, google::protobuf::Message& reply) {
                    const auto [course, pack] = s.course_by_id(number_text(r.value("course_id", json("0"))));
                    if (course.is_null()) return no_course();
                    fill_reply(reply, {{"list", course.value("bulletin", json::array())}});
                    return UnaryReply{};
                  }));
}

}  // namespace api_service
