// The English course methods of appApi.Engine (UserBindCourseLists,
// CourseDetail, GetWordList, ChangeLocker, Relearn, ...): the packages come
// from a package list file (tools/english-course/make_english_packages.py
// writes one), the pupil's state in each course is kept in memory per
// account, so what a lesson records or unlocks is seen by the next call.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "login_methods.h"
#include "method_table.h"

namespace api_service {

// courses_file: {"packages": [...], "rank": {...}}, read at every call that
// lists packages (a test may rewrite it while the service runs); "" offers
// no packages.
void add_course_methods(MethodTable& table, const std::string& courses_file, AccountOfCall account_of);

// The package list file's contents; "" gives an empty list. Throws
// std::runtime_error when it cannot be read or is not {"packages": [...]}.
nlohmann::json read_package_list(const std::string& path);

}  // namespace api_service
