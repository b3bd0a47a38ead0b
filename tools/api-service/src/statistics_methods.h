// StatisticsCenter of appApi.Engine: the period figures (total, today,
// week, month) of one subject, as the analysis pages ask them per subject
// and the statistics page for all subjects together.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "course_state.h"
#include "method_table.h"

namespace api_service {

// Project 0 answers the data's "StatisticsCenter" (every subject); another
// project its own entry of "StatisticsCenterBySubject" (keyed by the
// project id as text), and a subject with no entry answers zeros rather
// than another subject's figures. The courses learned ("sc") are counted
// from the pupil's own state: the bound courses of the subject with a
// learned lesson, all of them for "total", those learned since the start
// of the day, the week (Monday) or the month for the other periods.
void add_statistics_methods(MethodTable& table, const nlohmann::json& data, std::shared_ptr<CourseService> courses);

}  // namespace api_service
