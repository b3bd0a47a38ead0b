// The statistics a pupil's own work adds to the data file's figures:
// StatisticsCenter's effective time, courses learned and progress of each
// period (and their change against the period before), EntityCountList's
// new and reviewed items per day; both from the learning records folded
// into the pupil's state (learning_records.h). Added after the statistics
// and settings methods, whose answers they extend.
#pragma once

#include <memory>

#include "course_state.h"
#include "method_table.h"

namespace api_service {

void add_pupil_statistics(MethodTable& table, std::shared_ptr<CourseService> courses);

}  // namespace api_service
