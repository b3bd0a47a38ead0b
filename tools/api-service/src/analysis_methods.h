// The learning analysis methods of appApi.Engine (GetLessonBulletinByCourseID):
// a course's chapters and lessons from the package list, answered to the
// pupils of the course methods' state.
#pragma once

#include <memory>

#include "course_state.h"
#include "method_table.h"

namespace api_service {

void add_analysis_methods(MethodTable& table, std::shared_ptr<CourseService> courses);

}  // namespace api_service
