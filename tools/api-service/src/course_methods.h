// The English course methods of appApi.Engine (UserBindCourseLists,
// CourseDetail, GetWordList, ChangeLocker, Relearn, ...): the packages come
// from a package list file (tools/english-course/make_english_packages.py
// writes one), the pupil's state in each course is kept in memory per
// account, so what a lesson records or unlocks is seen by the next call.
#pragma once

#include <memory>
#include <string>

#include "course_state.h"
#include "login_methods.h"
#include "method_table.h"

namespace api_service {

// courses_file: {"packages": [...], "rank": {...}}, read at every call that
// lists packages (a test may rewrite it while the service runs); "" offers
// no packages. Answers the pupils' course state for the other methods that
// read it.
std::shared_ptr<CourseService> add_course_methods(MethodTable& table, const std::string& courses_file,
                                                  std::shared_ptr<Accounts> accounts);

}  // namespace api_service
