// The statistics of appApi.Engine, all of them from the pupil's own work
// (the learning records folded into the pupil's state, learning_records.h,
// and the course state): StatisticsCenter's effective time, efficiency,
// courses learned and progress of each period with their change against
// the period before, EntityCountList's new and reviewed items per day. A
// pupil who has done nothing has no history: every figure is 0 and there
// are no days, so no figure can contradict another.
#pragma once

#include <memory>

#include "course_state.h"
#include "method_table.h"

namespace api_service {

void add_pupil_statistics(MethodTable& table, std::shared_ptr<CourseService> courses);

}  // namespace api_service
