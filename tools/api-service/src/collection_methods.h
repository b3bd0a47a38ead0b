// The composition notes of appApi.Engine: what a pupil keeps from lesson
// videos (blackboard lines, type 1) and classroom practice (exercises,
// type 2) as collects (CompCollect, CompRemoveCollect), listed as notes or
// per course (CompCollectionLists, CompCollectionDetailed) and counted
// for the Chinese centre (CompStatistics); and the
// learning points a lesson leaves (SetVideoPoint, SetLearnPoint), kept in
// the pupil's course state where CourseDetail shows them.
//
// What can be kept comes from the package list: a course's "notes" maps a
// type ("1", "2") to its items by id, {"chapter": id, "title": markup,
// "description": markup}; chapter titles come from its "bulletin".
#pragma once

#include <memory>

#include "accounts.h"
#include "course_state.h"
#include "method_table.h"

namespace api_service {

void add_collection_methods(MethodTable& table, std::shared_ptr<CourseService> courses, std::shared_ptr<Accounts> accounts);

}  // namespace api_service
